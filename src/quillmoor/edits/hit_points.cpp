/*
 * Computes the maximum hit points and the three save modifiers that a player's own scores, levels
 * and feats give, and shifts the stored fields when those terms move. The caller takes rule_terms
 * before its change and passes that snapshot to keep_rule_terms afterwards, which computes the
 * terms again and adds the difference. Whatever the stored fields hold beyond the rule therefore
 * stays in them.
 */
#include "quillmoor/edits/hit_points.h"

#include "brinmarch/rules/ability_breakdown.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/game_tables.h"

#include <array>

namespace quillmoor
{

using brinmarch::GffField;
using brinmarch::GffList;

namespace
{

struct OwnScores {
    int con = 10, dex = 10, wis = 10;
};

// The scores without what items add: the game counts the character's own. A record without a
// score counts no modifier for it.
OwnScores own_scores(SaveEditor& editor, const GffStruct& player)
{
    OwnScores out;
    const bool any = player.contains("Con") || player.contains("Dex") || player.contains("Wis");
    if (!any) return out;
    for (const brinmarch::AbilityTotal& t :
         brinmarch::ability_breakdown(player, session_races(editor), {}, session_classes(editor))) {
        int* into = t.field == u"Con"   ? &out.con
                    : t.field == u"Dex" ? &out.dex
                    : t.field == u"Wis" ? &out.wis
                                        : nullptr;
        // A score the record lacks stays at 10 here, even when the breakdown has race or class
        // amounts for it.
        if (!into || !player.contains(t.field.toLatin1())) continue;
        int score = t.base;
        // With a base of 14, a race component of 2 and a component of another kind worth 4, the
        // score is 16.
        for (const brinmarch::Component& c : t.components)
            if (c.kind == brinmarch::ComponentKind::Race || c.kind == brinmarch::ComponentKind::Class)
                score += c.amount;
        *into = score;
    }
    return out;
}

// For 80 rolled points, 12 levels, a modifier of 2, Toughness and two Epic Toughness feats this
// gives 80 + 24 + 12 + 40 = 156.
qint64 max_hit_points_with(const GffStruct& player, int con_modifier)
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
    const std::set<int> feats = feat_ids(player);
    const qint64 toughness = feats.count(TOUGHNESS_FEAT) ? levels : 0;
    qint64 epic = 0;
    for (int feat = EPIC_TOUGHNESS_FIRST; feat <= EPIC_TOUGHNESS_LAST; ++feat)
        if (feats.count(feat)) epic += EPIC_TOUGHNESS_HIT_POINTS;
    return rolls + levels * con_modifier + toughness + epic;
}

} // namespace

bool counts_in_max_hit_points(int feat)
{
    return feat == TOUGHNESS_FEAT || (feat >= EPIC_TOUGHNESS_FIRST && feat <= EPIC_TOUGHNESS_LAST);
}

qint64 max_hit_points_rule(SaveEditor& editor, const GffStruct& player)
{
    return rule_terms(editor, player).max_hit_points;
}

RuleTerms rule_terms(SaveEditor& editor, const GffStruct& player)
{
    const OwnScores own = own_scores(editor, player);
    const int con = brinmarch::ability_modifier(own.con);
    return {max_hit_points_with(player, con), con, brinmarch::ability_modifier(own.dex),
            brinmarch::ability_modifier(own.wis)};
}

void keep_rule_terms(SaveEditor& editor, GffStruct& player, const RuleTerms& before)
{
    const RuleTerms now = rule_terms(editor, player);
    const std::array<std::pair<const char*, qint64>, 4> moves{{
        {"MaxHitPoints", now.max_hit_points - before.max_hit_points},
        {"FortSaveThrow", qint64(now.fortitude) - before.fortitude},
        {"RefSaveThrow", qint64(now.reflex) - before.reflex},
        {"WillSaveThrow", qint64(now.will) - before.will},
    }};
    std::vector<std::pair<const char*, qint64>> values;
    // Every new value is checked before the second loop writes, so a refusal leaves the struct
    // untouched. A stored maximum of 170 whose rule goes from 156 to 168 becomes 182, keeping its
    // extra 14.
    for (const auto& [label, moved] : moves) {
        const GffField* f = player.field(label);
        if (moved == 0 || !f || !holds_int(*f)) continue;
        const qint64 value = stored_int(player, label) + moved;
        check_storable(QString::fromLatin1(label), f->type, value);
        values.push_back({label, value});
    }
    for (const auto& [label, value] : values)
        player.set_scalar(label, player.field(label)->type, std::int64_t(value));
}

} // namespace quillmoor
