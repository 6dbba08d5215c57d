#include "quillmoor/edits/hit_points.h"

#include "brinmarch/rules/ability_breakdown.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/game_tables.h"

namespace quillmoor
{

using brinmarch::GffField;
using brinmarch::GffList;

namespace
{

// The score without what items add: the game counts the character's own Constitution.
int own_constitution(SaveEditor& editor, const GffStruct& player)
{
    if (!player.contains("Con")) return 10;
    for (const brinmarch::AbilityTotal& t :
         brinmarch::ability_breakdown(player, session_races(editor), {}, session_classes(editor))) {
        if (t.field != u"Con") continue;
        int score = t.base;
        for (const brinmarch::Component& c : t.components)
            if (c.kind == u"race" || c.kind == u"class") score += c.amount;
        return score;
    }
    return 10;
}

} // namespace

qint64 max_hit_points_rule(SaveEditor& editor, const GffStruct& player)
{
    qint64 rolls = 0;
    if (const GffList* history = player.get_list("LvlStatList"))
        for (const GffStruct& level : history->structs)
            rolls += stored_int(level, "LvlStatHitDie");
    else
        rolls = stored_int(player, "HitPoints");
    qint64 levels = 0;
    for (const auto& [cls, level] : brinmarch::character_classes(player))
        levels += level;
    const qint64 con = brinmarch::ability_modifier(own_constitution(editor, player));
    const qint64 toughness = feat_ids(player).count(TOUGHNESS_FEAT) ? levels : 0;
    return rolls + levels * con + toughness;
}

void keep_max_hit_points(SaveEditor& editor, GffStruct& player, qint64 before)
{
    const GffField* f = player.field("MaxHitPoints");
    if (!f || !holds_int(*f)) return;
    const qint64 moved = max_hit_points_rule(editor, player) - before;
    if (moved == 0) return;
    const qint64 value = stored_int(player, "MaxHitPoints") + moved;
    check_storable(QStringLiteral("MaxHitPoints"), f->type, value);
    player.set_scalar("MaxHitPoints", f->type, std::int64_t(value));
}

} // namespace quillmoor
