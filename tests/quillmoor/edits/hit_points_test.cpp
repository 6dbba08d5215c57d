#include "quillmoor/edits/hit_points.h"

#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/class_levels.h"

#include "character_session.h"
#include "support/gff_fields.h"
#include "support/message_of.h"

#include <functional>

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::LevelGains;

namespace
{

LevelGains gains(int cls, int hit_die, int class_level, int character_level)
{
    LevelGains g;
    g.class_id = cls;
    g.class_level = class_level;
    g.character_level = character_level;
    g.hit_die = hit_die;
    g.skill_point_base = 2;
    return g;
}

GffStruct level(int cls, int roll, std::optional<int> ability = std::nullopt)
{
    GffStruct e(0);
    e.set("LvlStatClass", byte(cls));
    e.set("LvlStatHitDie", byte(roll));
    e.set("SkillList", GffField::list({}));
    e.set("FeatList", GffField::list({}));
    if (ability) e.set("LvlStatAbility", byte(*ability));
    return e;
}

// The synthetic fighter 5 / wizard 3 (Con 14, no table to add to it) with a history of rolls 10 and
// 4 (62 in all), its eighth level's point on Constitution, and a maximum of 90, some way above the
// rule's 62 + 8 x 2 = 78, as a DM's or a Pale Master's may be. `change` shapes it further.
save_builder::Parts character(const std::function<void(GffStruct&)>& change = {})
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    auto shape = [&](GffStruct& p) {
        GffList history;
        for (int i = 0; i < 8; ++i)
            history.structs.push_back(
                level(i < 5 ? 4 : 10, i < 5 ? 10 : 4, i == 7 ? std::optional(2) : std::nullopt));
        p.set("LvlStatList", GffField::list(history));
        p.set("HitPoints", short_int(62));
        p.set("CurrentHitPoints", short_int(50));
        p.set("MaxHitPoints", short_int(90));
        if (change) change(p);
    };
    shape(parts_player(parts));
    edit_mirror(parts, shape);
    return parts;
}

const LevelGains FIGHTER_6 = gains(4, 10, 6, 9);
const LevelGains FIGHTER_AT_8 = gains(4, 10, 6, 8);
const LevelGains WIZARD_3 = gains(10, 4, 3, 8);

void reclass_eighth_to_fighter(SaveEditor& ed)
{
    reclass_level(ed, 7, 4, FIGHTER_AT_8, WIZARD_3);
}

} // namespace

// What each edit moves the maximum by, from 90 (the rule's 78 plus its own 12): the rule's
// difference, so the character keeps its 12; CurrentHitPoints and HitPoints move with the rolls
// alone, as the game keeps them.
TEST(HitPoints, EachEditMovesTheMaximumByWhatItMovesTheRule)
{
    struct Case {
        const char* what;
        std::function<void(GffStruct&)> shape;
        std::function<void(SaveEditor&)> edit;
        HitPoints want;
    };
    const auto with_toughness = [](GffStruct& p) {
        p.get_list("FeatList")->structs.push_back(GffStruct(1));
        p.get_list("FeatList")->structs.back().set("Feat", word(TOUGHNESS_FEAT));
    };
    const auto con = [](qint64 score) {
        return [score](SaveEditor& ed) { set_character_field(ed, QStringLiteral("Con"), score); };
    };
    const std::vector<Case> cases{
        {"Toughness taken", {}, [](SaveEditor& ed) { add_feat(ed, TOUGHNESS_FEAT); }, {98, 50, 62}},
        {"Toughness given up",
         with_toughness,
         [](SaveEditor& ed) { remove_feat(ed, TOUGHNESS_FEAT); },
         {82, 50, 62}},
        {"another feat", {}, [](SaveEditor& ed) { add_feat(ed, 41); }, {90, 50, 62}},
        // Epic Toughness I to X give 20 each, whatever the level.
        {"Epic Toughness I taken",
         {},
         [](SaveEditor& ed) { add_feat(ed, EPIC_TOUGHNESS_FIRST); },
         {110, 50, 62}},
        {"Epic Toughness I and X taken",
         {},
         [](SaveEditor& ed) {
             add_feat(ed, EPIC_TOUGHNESS_FIRST);
             add_feat(ed, EPIC_TOUGHNESS_LAST);
         },
         {130, 50, 62}},
        {"Epic Toughness II given up",
         [](GffStruct& p) {
             p.get_list("FeatList")->structs.push_back(GffStruct(1));
             p.get_list("FeatList")->structs.back().set("Feat", word(EPIC_TOUGHNESS_FIRST + 1));
         },
         [](SaveEditor& ed) { remove_feat(ed, EPIC_TOUGHNESS_FIRST + 1); },
         {70, 50, 62}},
        {"Constitution to an even score", {}, con(16), {98, 50, 62}},
        {"Constitution to an odd score", {}, con(15), {90, 50, 62}},
        {"Constitution lowered", {}, con(12), {82, 50, 62}},
        {"a fighter level", {}, [](SaveEditor& ed) { add_class_level(ed, 4, FIGHTER_6); }, {90 + 12, 60, 72}},
        {"a fighter level with Toughness held",
         with_toughness,
         [](SaveEditor& ed) { add_class_level(ed, 4, FIGHTER_6); },
         {90 + 13, 60, 72}},
        {"a fighter level that takes Toughness, as the level-up stages it",
         {},
         [](SaveEditor& ed) {
             add_class_level(ed, 4, FIGHTER_6);
             add_feat(ed, TOUGHNESS_FEAT);
         },
         {90 + 12 + 9, 60, 72}},
        {"a wizard level re-classed to fighter", {}, reclass_eighth_to_fighter, {96, 56, 68}},
        // The eighth level's point moves from Con to Str: 14 to 13, and every level loses one.
        {"the same, its point moved off Constitution",
         [](GffStruct& p) { p.set("Con", byte(14)); },
         [](SaveEditor& ed) {
             reclass_eighth_to_fighter(ed);
             set_character_field(ed, QStringLiteral("Con"), 13);
         },
         {88, 56, 68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOver s(character(c.shape));
        c.edit(s.ed());
        EXPECT_EQ(hit_points_of(s.module_player()), c.want);
        EXPECT_EQ(hit_points_of(s.bic_player()), c.want);
        // What the rule moved is a function of the record: a replay lands where the first run did.
        s.ed().replay();
        EXPECT_EQ(hit_points_of(s.module_player()), c.want);
        while (s.ed().undo()) {
        }
        EXPECT_EQ(hit_points_of(s.module_player()), (HitPoints{90, 50, 62}));
    }
}

// Constitution edited twice in a row is one undo step; the maximum follows the last score.
TEST(HitPoints, ConstitutionEditedTwiceCountsItsLastScore)
{
    SessionOver s(character());
    set_character_field(s.ed(), QStringLiteral("Con"), 16);
    set_character_field(s.ed(), QStringLiteral("Con"), 18);
    EXPECT_EQ(s.ed().command_log().size(), 1u);
    EXPECT_EQ(stored_int(s.module_player(), "MaxHitPoints"), 90 + 16);
    set_character_field(s.ed(), QStringLiteral("Con"), 14);
    EXPECT_EQ(stored_int(s.module_player(), "MaxHitPoints"), 90);
    EXPECT_TRUE(s.ed().pending_changes().empty());
}

// A record without MaxHitPoints is given none; one whose maximum would pass what its field holds
// is refused and keeps everything as it was.
TEST(HitPoints, NoFieldIsAddedAndAMaximumPastItsFieldIsRefused)
{
    SessionOver without(character([](GffStruct& p) { p.remove("MaxHitPoints"); }));
    add_feat(without.ed(), TOUGHNESS_FEAT);
    EXPECT_FALSE(without.module_player().contains("MaxHitPoints"));

    SessionOver s(character([](GffStruct& p) { p.set("MaxHitPoints", short_int(32760)); }));
    const std::vector<Bytes> before = s.trees();
    EXPECT_FALSE(message_of([&] { add_feat(s.ed(), TOUGHNESS_FEAT); }).isEmpty());
    EXPECT_EQ(s.trees(), before);
    EXPECT_TRUE(s.ed().pending_changes().empty());
}
