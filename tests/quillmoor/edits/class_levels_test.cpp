/*
 * Adds and re-classes character levels in temporary saves and checks the class list, level
 * history, hit points, saves, skill points, spell books and pending rows that result. A test
 * shapes the parts of a save, usually through with_classes(), and gives them to SessionOver, which
 * writes them out and opens an editor on them; the level edits then run on that editor and the
 * staged trees are read back. Parts have to be finished before SessionOver is built, since later
 * changes to them do not reach the session. The module.ifo player and its player.bic mirror are
 * separate trees, so a fixture change must go into both where both outcomes depend on it.
 */
#include "quillmoor/edits/class_levels.h"

#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/level_history.h"
#include "quillmoor/edits/spellbook_edits.h"

#include "character_session.h"
#include "support/gff_fields.h"
#include "support/replay_check.h"

#include <functional>

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::LevelGains;

namespace
{

const Bytes CLASS_LIST("ClassList");

// Both levels default to 2, which describes a level in a class already held. Tests where it
// matters that the level is the first of its class, or the character's 21st, overwrite class_level
// or character_level on a copy.
LevelGains gains(int cls, int hit_die, int bab, int fort, int ref, int will, int skill_base = 2)
{
    LevelGains g;
    g.class_id = cls;
    g.class_level = 2;
    g.character_level = 2;
    g.hit_die = hit_die;
    g.bab_gain = bab;
    g.fort_gain = fort;
    g.ref_gain = ref;
    g.will_gain = will;
    g.skill_point_base = skill_base;
    return g;
}

// The expected numbers below rest on these two: a fighter level brings a d10, +1 attack and +1
// Fortitude, a wizard level a d4 and +1 Will. Changing a value here changes the sums in many
// tests.
const LevelGains FIGHTER = gains(4, 10, 1, 1, 0, 0);
const LevelGains WIZARD = gains(10, 4, 0, 0, 0, 1);

GffStruct level(int cls, int roll, int skill_points = 0)
{
    GffStruct e(0);
    e.set("LvlStatClass", byte(cls));
    e.set("LvlStatHitDie", byte(roll));
    e.set("EpicLevel", byte(0));
    e.set("SkillPoints", word(skill_points));
    GffList ranks;
    // A skill's id is its index in SkillList, so there has to be an entry even for a skill without
    // ranks. Eight entries cover the ids 0 to 7 that these tests use.
    for (int i = 0; i < 8; ++i)
        ranks.structs.push_back(GffStruct(0)), ranks.structs.back().set("Rank", byte(0));
    e.set("SkillList", GffField::list(ranks));
    e.set("FeatList", GffField::list({}));
    return e;
}

// The synthetic character with `classes` and one history entry per class id in `history`,
// in both trees.
save_builder::Parts with_classes(const std::vector<std::pair<int, int>>& classes,
                                 const std::vector<int>& history, std::uint32_t first_type = 2)
{
    // Builds on the synthetic character, so whatever is not set here keeps its synthetic value:
    // HitPoints and CurrentHitPoints start at 58 and RefSaveThrow at -1, which later expectations
    // count from.
    save_builder::Parts parts = save_builder::synthetic_parts();
    auto shape = [&](GffStruct& player) {
        // A copy, because the player's own class list is replaced further down while the spell
        // lists of the old entries are still wanted.
        const GffList old = *player.get_list(CLASS_LIST);
        GffList list;
        for (const auto& [cls, lvl] : classes) {
            GffStruct c(list.structs.empty() ? first_type : 2);
            for (const GffStruct& o : old.structs)
                if (o.get_int("Class") == cls) c = o; // keeps its spell lists
            // Set again after the copy above, which brings the old entry's struct type with it.
            // Only the first entry gets first_type; with a value other than 2 a test can tell
            // which type an added entry takes over.
            c.struct_type = list.structs.empty() ? first_type : 2;
            c.set("Class", integer(cls));
            c.set("ClassLevel", short_int(lvl));
            list.structs.push_back(c);
        }
        player.set(CLASS_LIST, GffField::list(list));
        // An empty history leaves the player without any LvlStatList, which is a different case
        // from having an empty list.
        if (!history.empty()) {
            GffList levels;
            // The recorded roll is the full die for fighters and wizards. Every other class also
            // gets 10, so re-classing a rogue level takes back 10 and not the 6 of a rogue's die.
            for (int cls : history)
                levels.structs.push_back(level(cls, cls == 10 ? 4 : 10));
            player.set("LvlStatList", GffField::list(levels));
        }
        // Known starting totals that leave room to go up and down. The synthetic player has no
        // FortSaveThrow at all, so a test that expects a Fortitude change needs it created here.
        player.set("BaseAttackBonus", byte(5));
        player.set("MaxHitPoints", short_int(58));
        player.set("FortSaveThrow", GffField::integer(GffType::Char, 4));
        player.set("WillSaveThrow", GffField::integer(GffType::Char, 3));
    };
    shape(parts_player(parts));
    edit_mirror(parts, shape);
    return parts;
}

// Flattens each row to one line, for example "class 10: Wizard / +1 level": kind, key, where and
// summary. Comparing the whole vector checks the order of the rows as well.
std::vector<QString> rows_of(SaveEditor& ed)
{
    std::vector<QString> out;
    for (const PendingChange& r : ed.pending_changes())
        out.push_back(r.kind + QLatin1Char(' ') + render_key(r.key) + QStringLiteral(": ") + r.where +
                      QStringLiteral(" / ") + r.summary);
    return out;
}

// Labels and types in stored order, without values. An equality check on this fails when a field
// is missing, added, moved or written with another type.
std::vector<std::pair<QString, GffType>> field_shape(const GffStruct& s)
{
    std::vector<std::pair<QString, GffType>> out;
    for (const GffStruct::Entry& e : s.fields)
        out.emplace_back(QString::fromLatin1(e.label), e.field.type);
    return out;
}

} // namespace

// The level crosses from 20 to 21, so one addition exercises a new class entry, the experience
// floor, the epic flag and the history entry together. Both trees are checked field by field, then
// the parsed entry, the pending row and the class list.
TEST(ClassLevels, AFighterOfTwentyTakesAWizardLevel)
{
    std::vector<int> history(20, 4);
    // The odd struct type 7 on the fighter entry shows below that the new wizard entry takes its
    // type from the list's first entry and not a fixed 2.
    save_builder::Parts parts = with_classes({{4, 20}}, history, 7);
    parts_player(parts).set("Experience", dword(190000));
    SessionOver s(parts);
    LevelGains wizard = WIZARD;
    wizard.character_level = 21;
    wizard.class_level = 1;
    AddLevelChoices choices;
    choices.int_modifier = 1;
    // These are the ranks to reach, not the ranks to add. Skill 3 goes from 8 to 10 and costs 2
    // points, skill 5 already has its 6 and costs nothing. The budget is 2 from the class plus 1
    // for Intelligence, so 1 point is left.
    choices.skill_ranks = {{3, 10}, {5, 6}}; // +2 on skill 3, skill 5 unchanged
    choices.feats = {41, 500, 501, 500};     // 41 is held already
    choices.ability = QStringLiteral("Int");
    // Spell level 2 has an empty choice. The expected layout of the history entry has a KnownList1
    // and no KnownList2, so an empty choice must not create a list.
    choices.spells_known = {{1, {50, 51}}, {2, {}}};
    add_class_level(s.ed(), 10, wizard, choices);

    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        SCOPED_TRACE(player == &s.module_player() ? "module.ifo" : "player.bic");
        const GffList& classes = *player->get_list(CLASS_LIST);
        ASSERT_EQ(classes.structs.size(), 2u);
        const GffStruct& added = classes.structs[1];
        EXPECT_EQ(added.struct_type, 7u);
        EXPECT_EQ(added.get_int("Class"), 10);
        EXPECT_EQ(added.get_int("ClassLevel"), 1);
        EXPECT_EQ(added.field("ClassLevel")->type, GffType::Short);
        EXPECT_EQ(added.get_list("KnownList1")->structs.size(), 2u);
        // Level 21 starts at 210000, so the 190000 the module player held is raised. The mirror
        // kept its lower synthetic value and must arrive at the same floor.
        EXPECT_EQ(player->get_int("Experience"), 210000);
        // The maximum rises by the die of 4 and a Constitution modifier of 2, while HitPoints
        // below takes the 4 alone.
        EXPECT_EQ(player->get_int("MaxHitPoints"), 58 + 6);
        EXPECT_EQ(player->get_int("HitPoints"), 58 + 4); // the die alone
        EXPECT_EQ(player->get_int("WillSaveThrow"), 4);
        EXPECT_EQ(player->get_int("BaseAttackBonus"), 5);
        const GffStruct& entry = player->get_list("LvlStatList")->structs.back();
        // The order is part of the expectation: the optional fields, here the ability point and
        // the spell list, come after the six that the fixture's own entries have too.
        EXPECT_EQ(field_shape(entry),
                  (std::vector<std::pair<QString, GffType>>{{"LvlStatClass", GffType::Byte},
                                                            {"LvlStatHitDie", GffType::Byte},
                                                            {"EpicLevel", GffType::Byte},
                                                            {"SkillPoints", GffType::Word},
                                                            {"SkillList", GffType::List},
                                                            {"FeatList", GffType::List},
                                                            {"LvlStatAbility", GffType::Byte},
                                                            {"KnownList1", GffType::List}}));
        EXPECT_EQ(entry.get_int("LvlStatHitDie"), 4);
        EXPECT_EQ(entry.get_int("EpicLevel"), 1);
        EXPECT_EQ(entry.get_int("SkillPoints"), 1); // a budget of 3, 2 spent
        EXPECT_EQ(entry.get_int("LvlStatAbility"), 3);
    }
    // Entries are counted from 0, so index 20 is the 21st level and index 21, checked further
    // down, gives no entry.
    const LevelEntry recorded = *level_entry(s.ed(), 20);
    EXPECT_EQ(recorded.skill_deltas, (std::map<int, qint64>{{3, 2}}));
    EXPECT_EQ(recorded.feats, (std::vector<int>{500, 501})); // what the character held is not recorded
    EXPECT_EQ(recorded.spells_known, (std::map<int, std::vector<int>>{{1, {50, 51}}}));
    EXPECT_TRUE(recorded.epic);
    EXPECT_EQ(recorded.character_level, 21);
    EXPECT_FALSE(level_entry(s.ed(), 21));
    EXPECT_EQ(rows_of(s.ed()), (std::vector<QString>{"class 10: Wizard / +1 level"}));
    EXPECT_EQ(player_classes(s.ed()), (std::vector<std::pair<int, int>>{{4, 20}, {10, 1}}));
    EXPECT_EQ(character_snapshot(s.ed()).class_ids, (std::set<int>{4, 10}));
}

TEST(ClassLevels, UnspentSkillPointsCarryForward)
{
    // The expected rest is previous + budget_base - spent, but not below 0. The cases give 4 + 6 -
    // 5 = 5, 4 + 3 - 5 = 2, 4 + 1 - 9 = -4 held at 0, and 0 + 2 - 0 = 2.
    struct Case {
        int previous, budget_base, spent, recorded;
    };
    // Ranks beyond the level's own budget spend what earlier levels left, as the game's own
    // histories do.
    for (const Case& c : std::vector<Case>{{4, 6, 5, 5}, {4, 3, 5, 2}, {4, 1, 9, 0}, {0, 2, 0, 2}}) {
        SCOPED_TRACE(c.budget_base);
        save_builder::Parts parts = with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10});
        // The points left over stand in two places, the newest history entry and the player
        // itself. Both get the same start here and both must show the new rest afterwards. Only
        // the module player is prepared, so only that one is checked.
        parts_player(parts).get_list("LvlStatList")->structs.back().set("SkillPoints", word(c.previous));
        parts_player(parts).set("SkillPoints", word(c.previous)); // what the game offers next
        SessionOver s(parts);
        AddLevelChoices choices;
        choices.skill_ranks = {{1, c.spent}}; // skill 1 holds rank 0
        add_class_level(s.ed(), 4, gains(4, 10, 1, 1, 0, 0, c.budget_base), choices);
        EXPECT_EQ(s.module_player().get_list("LvlStatList")->structs.back().get_int("SkillPoints"),
                  c.recorded);
        EXPECT_EQ(s.module_player().get_int("SkillPoints"), c.recorded);
    }
}

// A wizard level below the class's top re-classed to Fighter: the wizard loses its top level,
// so what that level learnt leaves the book, and the next wizard level, standing for the place
// the re-classed one held, records what it learnt; the wizard keeps what it memorized. The points
// the fighter level leaves unspent are recorded there, carried by the later levels and offered to
// the player, as the game keeps them.
TEST(ClassLevels, AReclassedLevelHandsItsSpellsToTheNextOfItsClassAndRecordsItsUnspentPoints)
{
    save_builder::Parts parts = with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10});
    auto shape = [](GffStruct& player) {
        // Index 6 is the second of the three wizard levels, which sit at 5, 6 and 7. There is one
        // before it and one after it, so the wizard entry survives and a later wizard level can
        // take over the record.
        GffStruct& entry = player.get_list("LvlStatList")->structs[6];
        GffList learnt;
        for (int spell : {107, 999}) { // the wizard no longer knows 999
            learnt.structs.push_back(GffStruct(0));
            learnt.structs.back().set("Spell", word(spell));
        }
        entry.set("KnownList1", GffField::list(learnt));
        // One point is already carried by the last level and offered to the player. The 2 points
        // that level 6 will leave must be added to it, giving 3, and not written over it.
        player.get_list("LvlStatList")->structs[7].set("SkillPoints", word(1));
        player.set("SkillPoints", word(1));
    };
    shape(parts_player(parts));
    edit_mirror(parts, shape);
    SessionOver s(parts);
    ReclassChoices choices;
    choices.int_modifier = 1;
    choices.skill_deltas = {{3, 1}};
    const LevelGains fighter = gains(4, 10, 1, 1, 0, 0, 2); // 2 + 1 points: 1 spent, 2 left
    reclass_level(s.ed(), 6, 4, fighter, WIZARD, choices);
    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        const GffList& levels = *player->get_list("LvlStatList");
        // The re-classed entry is a fighter's now and may hold no spells; its record 107, 999 has
        // to turn up at index 7 instead.
        EXPECT_TRUE(read_level_entry(levels.structs[6], 6).spells_known.empty());
        const GffStruct& wizard = player->get_list(CLASS_LIST)->structs[1];
        std::vector<std::int64_t> known, memorized;
        for (const GffStruct& spell : wizard.get_list("KnownList1")->structs)
            known.push_back(*spell.get_int("Spell"));
        for (const GffStruct& spell : wizard.get_list("MemorizedList1")->structs)
            memorized.push_back(*spell.get_int("Spell"));
        // The book ends as it began. 107 stays because the entry at index 7 records it now, and
        // 999, which the book did not hold, is not brought in by moving the record.
        EXPECT_EQ(known, (std::vector<std::int64_t>{44, 107, 167}));
        EXPECT_EQ(memorized, (std::vector<std::int64_t>{44, 107, 167}));
        EXPECT_EQ(read_level_entry(levels.structs[7], 7).spells_known,
                  (std::map<int, std::vector<int>>{{1, {107, 999}}}));
        EXPECT_EQ(levels.structs[6].get_int("SkillPoints"), 2);
        EXPECT_EQ(levels.structs[7].get_int("SkillPoints"), 3);
        EXPECT_EQ(player->get_int("SkillPoints"), 3);
    }
}

// A level records only the spells its class's book did not hold yet, and a re-class takes out of
// the book only what no other level of the class records.
TEST(ClassLevels, ABookKeepsTheSpellsItsOtherLevelsLearnt)
{
    // Reads the class entry at index 1, the wizard in both blocks below. The fighter stays at
    // index 0 throughout, so the index holds after each re-class.
    auto book = [](const GffStruct& player) {
        std::vector<std::int64_t> known;
        for (const GffStruct& spell : player.get_list(CLASS_LIST)->structs[1].get_list("KnownList1")->structs)
            known.push_back(*spell.get_int("Spell"));
        return known;
    };
    {
        SCOPED_TRACE("a level choosing a spell the book holds");
        SessionOver s(with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10}));
        AddLevelChoices choices;
        // The book holds 44 already and 60 is new, so the level may record 60 alone. That matters
        // for the re-class after it: had 44 been recorded too, taking the level back would remove
        // a spell the wizard knew before.
        choices.spells_known = {{1, {44, 60}}};
        add_class_level(s.ed(), 10, WIZARD, choices);
        for (GffStruct* player : {&s.module_player(), &s.bic_player()})
            EXPECT_EQ(read_level_entry(player->get_list("LvlStatList")->structs[8], 8).spells_known,
                      (std::map<int, std::vector<int>>{{1, {60}}}));
        reclass_level(s.ed(), 8, 4, FIGHTER, WIZARD);
        for (GffStruct* player : {&s.module_player(), &s.bic_player()})
            EXPECT_EQ(book(*player), (std::vector<std::int64_t>{44, 107, 167}));
    }
    {
        SCOPED_TRACE("two levels recording one spell");
        save_builder::Parts parts = with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10});
        auto shape = [](GffStruct& player) {
            // Both entries record 107. Re-classing index 6 takes one record away, but index 7
            // still has its own, so the spell must stay in the book.
            for (size_t level : {6, 7}) {
                GffList learnt;
                learnt.structs.push_back(GffStruct(0));
                learnt.structs.back().set("Spell", word(107));
                player.get_list("LvlStatList")->structs[level].set("KnownList1", GffField::list(learnt));
            }
        };
        shape(parts_player(parts));
        edit_mirror(parts, shape);
        SessionOver s(parts);
        reclass_level(s.ed(), 6, 4, FIGHTER, WIZARD);
        for (GffStruct* player : {&s.module_player(), &s.bic_player()})
            EXPECT_EQ(book(*player), (std::vector<std::int64_t>{44, 107, 167}));
    }
}

// A one-level wizard's level re-classed to Rogue takes the wizard's entry with it; re-classed
// back, the entry comes back where it stood, with what it memorized and its book less the
// level's spells, which the level learns again. The feats the move shifts between other levels
// are written in both trees.
TEST(ClassLevels, AClassEntryThatWentWithALevelComesBackWithIt)
{
    save_builder::Parts parts = with_classes({{10, 1}, {4, 5}}, {10, 4, 4, 4, 4, 4});
    auto learnt = [](GffStruct& player) {
        GffList spells;
        spells.structs.push_back(GffStruct(0));
        spells.structs.back().set("Spell", word(107));
        player.get_list("LvlStatList")->structs[0].set("KnownList1", GffField::list(spells));
        // A field that the choices for the way back do not supply. Finding it again at the end
        // shows that the old entry was restored and not built anew.
        player.get_list(CLASS_LIST)->structs[0].set("School", byte(3));
    };
    learnt(parts_player(parts));
    edit_mirror(parts, learnt);
    SessionOver s(parts);
    // A copy and not a reference, because the re-class below removes this very entry from the
    // list.
    const GffStruct wizard = s.module_player().get_list(CLASS_LIST)->structs[0];
    ReclassChoices away;
    // Maps a history index to the feats it is to have after the move: the entry at index 2 must
    // list 99 and 98 in that order, although the re-class itself is on index 0.
    away.moved_feats = {{2, {99, 98}}};
    reclass_level(s.ed(), 0, 8, gains(8, 6, 0, 0, 1, 0), WIZARD, away);
    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        // The wizard entry at index 0 is gone and the rogue stands at the end. That makes the way
        // back a real test of position: the wizard must return to index 0, not be appended behind
        // the fighter.
        EXPECT_EQ(player_classes(s.ed()), (std::vector<std::pair<int, int>>{{4, 5}, {8, 1}}));
        EXPECT_EQ(read_level_entry(player->get_list("LvlStatList")->structs[2], 2).feats,
                  (std::vector<int>{99, 98}));
    }
    ReclassChoices back;
    // The removed level had recorded 107, so the restored book lacks it until the level learns it
    // again. Without this choice the comparison of the known spells would come out one short.
    back.spells_known = {{1, {107}}};
    reclass_level(s.ed(), 0, 10, WIZARD, gains(8, 6, 0, 0, 1, 0), back);
    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        const GffStruct& entry = player->get_list(CLASS_LIST)->structs[0];
        // A multiset ignores order but still counts duplicates. The spell learnt again need not be
        // where it was, yet it must not appear twice; the memorized list is compared exactly
        // instead.
        auto ids = [](const GffStruct& c, const char* list) {
            std::multiset<std::int64_t> out;
            for (const GffStruct& spell : c.get_list(list)->structs)
                out.insert(*spell.get_int("Spell"));
            return out;
        };
        EXPECT_EQ(ids(entry, "KnownList1"), ids(wizard, "KnownList1"));
        EXPECT_EQ(*entry.get_list("MemorizedList1"), *wizard.get_list("MemorizedList1"));
        EXPECT_EQ(field_shape(entry), field_shape(wizard));
        EXPECT_EQ(entry.get_int("School"), 3);
        EXPECT_EQ(player->get_list(CLASS_LIST)->structs.size(), 2u);
    }
    EXPECT_EQ(player_classes(s.ed()), (std::vector<std::pair<int, int>>{{10, 1}, {4, 5}}));
}

// Skill 1 is cross-class for this character: its two ranks take four of the six points.
TEST(CrossClass, RanksCostTwoPointsInTheLevelHistory)
{
    save_builder::Parts parts = with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10});
    parts_player(parts).get_list("LvlStatList")->structs.back().set("SkillPoints", word(0));
    SessionOver s(parts);
    AddLevelChoices choices;
    choices.skill_ranks = {{1, 2}};
    // Only the skills listed here cost one point a rank. Skill 1 is not among them, so 2 ranks
    // cost 4 and 6 - 4 leaves 2.
    choices.class_skills = {0, 3};
    add_class_level(s.ed(), 4, gains(4, 10, 1, 1, 0, 0, 6), choices);
    EXPECT_EQ(s.module_player().get_list("LvlStatList")->structs.back().get_int("SkillPoints"), 2);
}

// A re-class prices the level's ranks by the new class, as a level-up does: skill 1 is
// cross-class, so its rank takes two of the three points.
TEST(CrossClass, AReclassedLevelPricesItsRanksByTheNewClass)
{
    save_builder::Parts parts = with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10});
    SessionOver s(parts);
    ReclassChoices choices;
    choices.int_modifier = 1;
    // A re-class takes rank increases where an added level takes the ranks to reach. One rank in
    // skill 1 costs 2 of the 2 + 1 points, which leaves 1.
    choices.skill_deltas = {{1, 1}};
    choices.class_skills = {0, 3};
    reclass_level(s.ed(), 6, 4, gains(4, 10, 1, 1, 0, 0, 2), WIZARD, choices);
    EXPECT_EQ(s.module_player().get_list("LvlStatList")->structs[6].get_int("SkillPoints"), 1);
}

// The old class is in no table (a hak's, not installed): the level's recorded roll is taken
// back, its attack bonus and saves are left as they are and the new class's are not added.
TEST(ClassLevels, ReclassingALevelOfAClassNoTableKnowsTakesBackOnlyItsRoll)
{
    save_builder::Parts parts = with_classes({{4, 5}, {200, 3}}, {4, 4, 4, 4, 4, 200, 200, 200});
    auto shape = [](GffStruct& player) {
        // A roll other than the fixture's 10 shows that the amount taken back is read from the
        // history entry, the only source left when no gains are given for the old class.
        player.get_list("LvlStatList")->structs[6].set("LvlStatHitDie", byte(6));
    };
    shape(parts_player(parts));
    edit_mirror(parts, shape);
    SessionOver s(parts);
    ReclassChoices choices;
    choices.con_modifier = 1;
    reclass_level(s.ed(), 6, 10, WIZARD, std::nullopt, choices);
    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        // The roll of 6 and the Constitution modifier of 1 go, the wizard's 4 and the same
        // modifier come: 58 - 7 + 5 = 56. The saves stay at 4 and 3 even though a wizard level
        // would otherwise bring +1 Will.
        EXPECT_EQ(player->get_int("MaxHitPoints"), 58 - (6 + 1) + (4 + 1));
        EXPECT_EQ(player->get_int("BaseAttackBonus"), 5);
        EXPECT_EQ(player->get_int("FortSaveThrow"), 4);
        EXPECT_EQ(player->get_int("WillSaveThrow"), 3);
    }
    EXPECT_EQ(player_classes(s.ed()), (std::vector<std::pair<int, int>>{{4, 5}, {200, 2}, {10, 1}}));
    EXPECT_EQ(s.ed().pending_changes().back().summary,
              QStringLiteral("Class 200 → Wizard  ·  attack bonus and saves left as they were"));
}

// The game records the race's feats in the first level's entry: a re-class leaves them there.
TEST(ClassLevels, AReclassedFirstLevelKeepsTheRaceFeatsItRecorded)
{
    save_builder::Parts parts = with_classes({{4, 2}}, {4, 4});
    auto shape = [](GffStruct& player) {
        GffList feats;
        // Of these only 235 is among the race feats given below, so 46 and 258 go with the old
        // class. The result is 235 followed by the chosen 171. 236 is a race feat as well, but the
        // entry had not recorded it, so it is not added.
        for (int feat : {235, 46, 258}) {
            feats.structs.push_back(GffStruct(0));
            feats.structs.back().set("Feat", word(feat));
        }
        player.get_list("LvlStatList")->structs[0].set("FeatList", GffField::list(feats));
    };
    shape(parts_player(parts));
    edit_mirror(parts, shape);
    SessionOver s(parts);
    ReclassChoices choices;
    choices.feats = {171};
    choices.race_feats = {235, 236};
    LevelGains wizard = WIZARD;
    wizard.class_level = wizard.character_level = 1;
    reclass_level(s.ed(), 0, 10, wizard, FIGHTER, choices);
    EXPECT_EQ(level_entry(s.ed(), 0)->feats, (std::vector<int>{235, 171}));
}

TEST(ClassLevels, WithoutAHistoryTheLevelStillCounts)
{
    SessionOver s(save_builder::synthetic_parts()); // fighter 5 / wizard 3, no LvlStatList
    add_class_level(s.ed(), 4, FIGHTER);
    add_class_level(s.ed(), 4, FIGHTER);
    // Two d10 levels bring HitPoints from 58 to 78. Fighter levels give no Reflex, so that save
    // stays at -1, and the missing Fortitude field is not created although each level has a gain
    // for it.
    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        EXPECT_EQ(player->get_list(CLASS_LIST)->structs[0].get_int("ClassLevel"), 7);
        EXPECT_EQ(player->get_int("HitPoints"), 78);
        EXPECT_EQ(player->get_int("FortSaveThrow"), std::nullopt); // absent fields stay absent
        EXPECT_EQ(player->get_int("RefSaveThrow"), -1);
        EXPECT_EQ(player->get_int("Experience"), 45000); // raised to level 10's floor
        EXPECT_FALSE(player->contains("LvlStatList"));
    }
    EXPECT_TRUE(level_history(s.ed()).empty());
    // Both additions share one row because a class row is keyed by class, but they remain separate
    // commands. Each undo takes back one level, and the experience goes down with it to level 9's
    // floor of 36000.
    EXPECT_EQ(rows_of(s.ed()), (std::vector<QString>{"class 4: Fighter / +2 levels"}));
    ASSERT_TRUE(s.ed().undo());
    EXPECT_EQ(rows_of(s.ed()), (std::vector<QString>{"class 4: Fighter / +1 level"}));
    EXPECT_EQ(s.module_player().get_int("Experience"), 36000);
    ASSERT_TRUE(s.ed().undo());
    EXPECT_TRUE(s.ed().pending_changes().empty());
}

// The floor is the game's own level table, which the character sheet reads too: past its last
// level the table holds, it rises no further.
TEST(ClassLevels, TheExperienceFloorIsTheGamesLevelTable)
{
    // Each case names the levels held before the addition, so 9 stands for reaching level 10 and
    // its 45000. The cases 59 and 64 reach levels 60 and 65 and share one floor, since the table
    // ends at 60.
    const struct {
        int fighter_levels;
        qint64 floor;
    } cases[] = {{2, 3000}, {9, 45000}, {19, 190000}, {20, 210000}, {59, 1770000}, {64, 1770000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fighter_levels);
        SessionOver s(with_classes({{4, c.fighter_levels}}, {}));
        add_class_level(s.ed(), 4, FIGHTER);
        // The save starts with 28000 experience, and a floor can raise it but not lower it. The
        // first case has a floor of only 3000, so 28000 is expected to stay.
        EXPECT_EQ(s.module_player().get_int("Experience"), std::max<qint64>(c.floor, 28000));
    }
}

TEST(ClassLevels, ExperienceAboveTheFloorIsKept)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    parts_player(parts).set("Experience", dword(99999));
    SessionOver s(parts);
    add_class_level(s.ed(), 4, FIGHTER);
    EXPECT_EQ(s.module_player().get_int("Experience"), 99999);
}

TEST(ClassLevels, ReclassingTheOnlyLevelOfAClassDropsItsEntryAndSpellRowsFollow)
{
    // Fighter 4, Rogue 1, Wizard 3; level 5 is the rogue's.
    SessionOver s(with_classes({{4, 4}, {8, 1}, {10, 3}}, {4, 4, 4, 4, 8, 10, 10, 10}));
    // The wizard is at index 2 while the rogue's entry exists. The re-class removes that entry and
    // moves the wizard to index 1, so this row's key has to change from 2 to 1 with it.
    add_spell(s.ed(), 2, QStringLiteral("KnownList1"), 300);
    ReclassChoices choices;
    choices.where = QStringLiteral("Level 5: Rogue → Fighter");
    reclass_level(s.ed(), 4, 4, FIGHTER, gains(8, 6, 0, 0, 1, 0), choices);

    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        const GffList& classes = *player->get_list(CLASS_LIST);
        ASSERT_EQ(classes.structs.size(), 2u);
        EXPECT_EQ(classes.structs[0].get_int("ClassLevel"), 5);
        EXPECT_EQ(classes.structs[1].get_int("Class"), 10);
        // What is taken back is the recorded roll of 10, not the rogue's die of 6, so the total
        // stays at 58.
        EXPECT_EQ(player->get_int("HitPoints"), 58 + 10 - 10); // a d10 level recorded as a roll of 10
        EXPECT_EQ(player->get_int("BaseAttackBonus"), 6);
        EXPECT_EQ(player->get_int("FortSaveThrow"), 5);
        // The rogue level's +1 Reflex is taken from the starting -1, and a fighter level gives
        // nothing back.
        EXPECT_EQ(player->get_int("RefSaveThrow"), -2);
        EXPECT_EQ(player->get_list("LvlStatList")->structs[4].get_int("LvlStatClass"), 4);
    }
    // The same wizard as in the first spell edit, now addressed by its new index 1.
    add_spell(s.ed(), 1, QStringLiteral("KnownList1"), 301);
    const auto rows = s.ed().pending_changes();
    ASSERT_EQ(rows.size(), 3u); // the list's rows are filed again after the re-class's
    EXPECT_EQ(rows[0].summary, QStringLiteral("Rogue → Fighter"));
    EXPECT_EQ(rows[1].key,
              (ChangeKey{qint64(1), QStringLiteral("KnownList1"), QStringLiteral("add"), qint64(300)}));
    EXPECT_EQ(rows[2].key,
              (ChangeKey{qint64(1), QStringLiteral("KnownList1"), QStringLiteral("add"), qint64(301)}));

    // Dropping the re-class would send the later spell edit to another class: refused whole.
    const auto before = s.trees();
    EXPECT_THROW(s.ed().discard_change(QStringLiteral("reclass"), {qint64(4)}), SaveEditError);
    EXPECT_EQ(s.trees(), before);
    // The first spell's row, moved by the re-class, still finds its command.
    EXPECT_TRUE(s.ed().discard_change(QStringLiteral("spell"), rows[1].key));
    EXPECT_EQ(s.ed().command_log().size(), 2u);
    EXPECT_EQ(s.ed().pending_changes().size(), 2u);
}

TEST(ClassLevels, KeepingThePreviousClassesBenefits)
{
    save_builder::Parts parts = with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10});
    // A fighter level with one of each thing a level can record: a feat, an ability point, a skill
    // rank and a spell list. Each is looked for after the first re-class, which keeps them, and
    // again after the second, which must clear them.
    GffStruct& entry = parts_player(parts).get_list("LvlStatList")->structs[3];
    entry.set("FeatList", GffField::list(GffList({[] {
                  GffStruct f(0);
                  f.set("Feat", word(106));
                  return f;
              }()})));
    entry.set("LvlStatAbility", byte(0));
    entry.get_list("SkillList")->structs[2].set("Rank", byte(1));
    entry.set("KnownList0", GffField::list({}));
    SessionOver s(parts);
    ReclassChoices choices;
    choices.keep_previous = true;
    // 106 is in the entry already. Keeping the benefits merges the two lists, so the old feat
    // stays first and is not repeated: 106, 300.
    choices.feats = {300, 106};
    // Increases are added to what the entry has: skill 2 goes from 1 to 2, and skill 4 from 0 to
    // 2.
    choices.skill_deltas = {{2, 1}, {4, 2}};
    reclass_level(s.ed(), 3, 10, WIZARD, FIGHTER, choices);

    const GffStruct& player = s.module_player();
    // Nothing is taken back, so the wizard's 4 is added on top of the fighter's roll. The attack
    // bonus stays at 5 because the fighter's +1 is kept and a wizard level brings none.
    EXPECT_EQ(player.get_int("HitPoints"), 58 + 4); // the whole new amount
    EXPECT_EQ(player.get_int("WillSaveThrow"), 4);
    EXPECT_EQ(player.get_int("BaseAttackBonus"), 5);
    const LevelEntry e = *level_entry(s.ed(), 3);
    EXPECT_EQ(e.class_id, 10);
    EXPECT_EQ(e.feats, (std::vector<int>{106, 300}));
    EXPECT_EQ(e.ability, QStringLiteral("Str"));
    EXPECT_EQ(e.skill_deltas, (std::map<int, qint64>{{2, 2}, {4, 2}}));
    EXPECT_TRUE(player.get_list("LvlStatList")->structs[3].contains("KnownList0"));
    EXPECT_EQ(s.ed().pending_changes().back().summary,
              QStringLiteral("Fighter → Wizard  ·  kept previous class's benefits"));
    // Keeping the benefits does not keep the level: the class levels still move by one from
    // fighter to wizard.
    EXPECT_EQ(player_classes(s.ed()), (std::vector<std::pair<int, int>>{{4, 4}, {10, 4}}));

    // Without it the level is rewritten whole.
    reclass_level(s.ed(), 3, 4, FIGHTER, WIZARD);
    const LevelEntry back = *level_entry(s.ed(), 3);
    EXPECT_TRUE(back.feats.empty());
    EXPECT_EQ(back.ability, std::nullopt);
    EXPECT_TRUE(back.skill_deltas.empty());
    EXPECT_FALSE(s.module_player().get_list("LvlStatList")->structs[3].contains("KnownList0"));
    EXPECT_EQ(s.ed().pending_changes().size(), 1u); // the second re-class replaced the row
}

TEST(ClassLevels, RefusedReclassesLeaveNoTrace)
{
    save_builder::Parts parts = with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10});
    // Sets up the last case. Taking a fighter's +1 attack from 0 gives -1, which the BYTE field
    // cannot hold. Only the module player is changed, and the refusal must leave the mirror alone
    // too.
    parts_player(parts).set("BaseAttackBonus", byte(0));
    SessionOver s(parts);
    // A real edit comes first, so that each refusal is checked against a session with a staged
    // level, a row and a logged command. It also brings the history to nine entries, which makes
    // index 9 the first one past the end.
    add_class_level(s.ed(), 10, WIZARD);
    const auto before = s.trees();
    const auto rows = s.ed().pending_changes();
    struct Case {
        int index, cls;
        LevelGains now, old;
        QString message;
    };
    // Indices count from 0 and the messages from 1, so index 9 is reported as level 10 and -1 as
    // level 0.
    for (const Case& c : std::vector<Case>{
             {9, 4, FIGHTER, WIZARD, QStringLiteral("level 10 is not in the level history")},
             {-1, 4, FIGHTER, WIZARD, QStringLiteral("level 0 is not in the level history")},
             {0, 4, FIGHTER, FIGHTER, QStringLiteral("Level 1 is already a Fighter level.")},
             {0, 10, WIZARD, FIGHTER,
              QStringLiteral("BaseAttackBonus must lie between 0 and 255 (a BYTE field), not -1")},
         }) {
        SCOPED_TRACE(c.message.toStdString());
        try {
            reclass_level(s.ed(), c.index, c.cls, c.now, c.old);
            ADD_FAILURE() << "accepted";
        } catch (const SaveEditError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // A refused call must be undone as a whole: trees, rows and the log, which still holds
        // only the addition made before the loop.
        EXPECT_EQ(s.trees(), before);
        EXPECT_EQ(s.ed().pending_changes(), rows);
        EXPECT_EQ(s.ed().command_log().size(), 1u);
    }
}

TEST(ClassLevels, ReclassingAnAddedLevelMovesItsClassRow)
{
    // Fighter 5 / Wizard 3; a level is added in one class and then re-classed to another.
    LevelGains ROGUE = gains(8, 6, 0, 0, 1, 0);
    ROGUE.class_level = 1; // the character's first Rogue level
    // The row texts are what tells the cases apart. The "+1 level" row must follow the level to
    // the class it ends in, and no row may remain for the class it was first added to.
    struct Case {
        const char* name;
        int added;
        LevelGains added_gains;
        int moved_to;
        LevelGains moved_gains;
        std::vector<QString> rows;
    };
    for (const Case& c : std::vector<Case>{
             {"between classes held",
              10,
              WIZARD,
              4,
              FIGHTER,
              {"class 4: Fighter / +1 level", "reclass 8: Level 9 / Wizard → Fighter"}},
             {"out of a class the level brought",
              8,
              ROGUE,
              4,
              FIGHTER,
              {"class 4: Fighter / +1 level", "reclass 8: Level 9 / Rogue → Fighter"}},
             {"into a class of its own",
              10,
              WIZARD,
              8,
              ROGUE,
              {"class 8: Rogue / +1 level", "reclass 8: Level 9 / Wizard → Rogue"}},
         }) {
        SCOPED_TRACE(c.name);
        SessionOver s(with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10}));
        const auto original = s.trees();
        const auto original_classes = player_classes(s.ed());
        add_class_level(s.ed(), c.added, c.added_gains);
        const auto leveled = s.trees();
        const std::vector<QString> leveled_rows = rows_of(s.ed());
        ASSERT_EQ(leveled_rows.size(), 1u);
        // The fixture has eight history entries, so the added level is at index 8. The class it
        // was added with supplies the gains to take back.
        reclass_level(s.ed(), 8, c.moved_to, c.moved_gains, c.added_gains);
        EXPECT_EQ(rows_of(s.ed()), c.rows);
        EXPECT_EQ(level_entry(s.ed(), 8)->class_id, c.moved_to);
        const auto both = s.trees();
        replay_check::expect_replays_alike(s.ed(), s.folder(), [&](SaveEditor&) { return s.trees(); });

        // Undo takes the steps back one by one; the rows follow.
        ASSERT_TRUE(s.ed().undo());
        EXPECT_EQ(rows_of(s.ed()), leveled_rows);
        EXPECT_EQ(s.trees(), leveled);
        ASSERT_TRUE(s.ed().undo());
        EXPECT_TRUE(s.ed().pending_changes().empty());
        EXPECT_EQ(s.trees(), original);
        EXPECT_EQ(player_classes(s.ed()), original_classes);
        ASSERT_TRUE(s.ed().redo());
        ASSERT_TRUE(s.ed().redo());
        EXPECT_EQ(rows_of(s.ed()), c.rows);
        EXPECT_EQ(s.trees(), both);

        // Discarding the re-class, through either of its rows, leaves the level as it was added.
        for (const PendingChange& row : s.ed().pending_changes()) {
            SCOPED_TRACE(row.kind.toStdString());
            SessionOver d(with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10}));
            add_class_level(d.ed(), c.added, c.added_gains);
            reclass_level(d.ed(), 8, c.moved_to, c.moved_gains, c.added_gains);
            ASSERT_TRUE(d.ed().discard_change(row.kind, row.key));
            EXPECT_EQ(rows_of(d.ed()), leveled_rows);
            EXPECT_EQ(d.trees(), leveled);
            // With the re-class gone the only row left is the plain addition, and discarding that
            // has to lead back to the original save.
            ASSERT_TRUE(
                d.ed().discard_change(d.ed().pending_changes()[0].kind, d.ed().pending_changes()[0].key));
            EXPECT_TRUE(d.ed().pending_changes().empty());
            EXPECT_EQ(d.trees(), original);
        }
    }
}

TEST(ClassLevels, ReclassingALevelTheSaveHadCountsForNoClass)
{
    SessionOver s(with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10}));
    add_class_level(s.ed(), 10, WIZARD);
    // Index 0 was in the save from the start. The rogue it becomes gets no "+1 level" row, because
    // no level was added, and only the re-class row reports the change.
    reclass_level(s.ed(), 0, 8, gains(8, 6, 0, 0, 1, 0), FIGHTER);
    EXPECT_EQ(rows_of(s.ed()),
              (std::vector<QString>{"class 10: Wizard / +1 level", "reclass 0: Level 1 / Fighter → Rogue"}));
    // The next addition counts from the classes as the re-class left them.
    add_class_level(s.ed(), 10, WIZARD);
    EXPECT_EQ(rows_of(s.ed()),
              (std::vector<QString>{"reclass 0: Level 1 / Fighter → Rogue", "class 10: Wizard / +2 levels"}));
    ASSERT_TRUE(s.ed().discard_change(QStringLiteral("reclass"), {qint64(0)}));
    EXPECT_EQ(rows_of(s.ed()), (std::vector<QString>{"class 10: Wizard / +2 levels"}));
}

TEST(ClassLevels, AnEditALaterLevelWasWorkedOutOverCannotBeDiscardedUnderIt)
{
    // A re-class worked out over a feat and an Intelligence the player gave earlier.
    SessionOver s(with_classes({{10, 1}, {4, 5}}, {10, 4, 4, 4, 4, 4}));
    add_feat(s.ed(), 6);
    set_character_field(s.ed(), QStringLiteral("Int"), 16);
    ReclassChoices choices;
    // The basis is taken after the feat and the Intelligence were set, so it contains both.
    // Dropping either edit would replay the re-class over a character that no longer matches,
    // which is why those discards throw.
    choices.basis = reclass_basis(s.module_player());
    reclass_level(s.ed(), 2, 8, gains(8, 6, 0, 0, 1, 0), FIGHTER, choices);
    const auto before = s.trees();
    const std::vector<PendingChange> rows = s.ed().pending_changes();
    ASSERT_EQ(rows.size(), 3u);
    for (const PendingChange& row : rows) {
        // The re-class's own row is left out, as the refusal concerns only the edits beneath it.
        if (row.kind == QLatin1String("reclass")) continue;
        SCOPED_TRACE(row.kind.toStdString());
        EXPECT_THROW(s.ed().discard_change(row.kind, row.key), SaveEditError);
        EXPECT_EQ(s.trees(), before);
        EXPECT_EQ(s.ed().pending_changes(), rows);
    }
    // One worked out with no basis replays over whatever it finds.
    SessionOver t(with_classes({{10, 1}, {4, 5}}, {10, 4, 4, 4, 4, 4}));
    // The same kind of feat edit under a re-class without a basis. There is nothing to compare on
    // replay, so the discard goes through.
    add_feat(t.ed(), 6);
    reclass_level(t.ed(), 2, 8, gains(8, 6, 0, 0, 1, 0), FIGHTER);
    EXPECT_TRUE(t.ed().discard_change(t.ed().pending_changes()[0].kind, t.ed().pending_changes()[0].key));

    // A second Cleric level over a first one a re-class made: without it, the level would
    // start a Cleric with no domains.
    SessionOver c(with_classes({{10, 1}, {4, 5}}, {10, 4, 4, 4, 4, 4}));
    // The re-class turns the only wizard level into a first Cleric level and supplies its domains.
    // The level added after it is a second one and brings none.
    LevelGains first = gains(2, 8, 0, 1, 0, 1);
    first.class_level = 1;
    first.pick_domains = true;
    ReclassChoices domains;
    domains.domains = {1, 2};
    reclass_level(c.ed(), 0, 2, first, WIZARD, domains);
    add_class_level(c.ed(), 2, gains(2, 8, 1, 1, 0, 1));
    const auto leveled = c.trees();
    // Replayed without the re-class, the addition would become the first Cleric level and lack its
    // two domains. The discard must be refused with a message that says so, and the trees must
    // stay as they were.
    try {
        c.ed().discard_change(QStringLiteral("reclass"), {qint64(0)});
        ADD_FAILURE() << "the re-class was discarded";
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("holds no Cleric level"))) << e.what();
    }
    EXPECT_EQ(c.trees(), leveled);
}

// HitPoints is the sum of the rolls the history records and CurrentHitPoints runs on that scale;
// only MaxHitPoints adds the Constitution modifier. The character starts at 58 / 58 / 58 and its
// level 7 (a fighter's) rolled 10.
TEST(ClassLevels, TheDieGoesIntoHitPointsAndConstitutionOnlyIntoTheMaximum)
{
    struct Case {
        const char* what;
        std::function<void(SaveEditor&)> edit;
        HitPoints want;
    };
    // Makes an edit for either setting of keep_previous. The inner lambda takes the flag by value
    // because it is stored in a case and runs after this call has returned.
    const auto reclass = [](bool keep) {
        return [keep](SaveEditor& ed) {
            ReclassChoices choices;
            choices.con_modifier = 2;
            choices.keep_previous = keep;
            reclass_level(ed, 6, 10, WIZARD, FIGHTER, choices);
        };
    };
    // The expected values are maximum, current and rolls. The added level gives 4 + 2 to the first
    // and 4 to the others. The plain re-class takes back 10 + 2 and gives 4 + 2, so all three fall
    // by 6. Keeping the benefits takes nothing back and matches the added level.
    const std::vector<Case> cases{
        {"a wizard level", [](SaveEditor& ed) { add_class_level(ed, 10, WIZARD); }, {58 + 6, 58 + 4, 58 + 4}},
        {"a fighter level re-classed to wizard", reclass(false), {58 - 6, 58 - 6, 58 - 6}},
        {"the same, keeping the fighter's benefits", reclass(true), {58 + 6, 58 + 4, 58 + 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionOver s(with_classes({{4, 7}, {10, 1}}, {4, 4, 4, 4, 4, 4, 4, 10}));
        c.edit(s.ed());
        EXPECT_EQ(hit_points_of(s.module_player()), c.want);
        EXPECT_EQ(hit_points_of(s.bic_player()), c.want);
    }
}

// A first level of a class that picks domains or a school is written with them, or refused.
TEST(ClassLevels, AFirstLevelOfADomainOrSchoolClassNeedsItsPicks)
{
    LevelGains cleric = gains(2, 8, 0, 2, 0, 2);
    cleric.class_name = QStringLiteral("Cleric");
    cleric.class_level = 1;
    cleric.pick_domains = true;
    LevelGains wizard = WIZARD;
    wizard.class_level = 1;
    wizard.pick_school = true;
    // The gains are pointed to, so the two locals above have to outlive the cases. An empty
    // refusal means that the picks suffice and the new class entry is inspected instead.
    struct Case {
        const char* what;
        const LevelGains* gains;
        std::vector<int> domains;
        std::optional<int> school;
        QString refusal; // empty when the level is taken
    };
    const std::vector<Case> cases{
        {"a cleric without domains",
         &cleric,
         {},
         std::nullopt,
         "A first Cleric level needs two different domains."},
        {"a cleric with one domain",
         &cleric,
         {20},
         std::nullopt,
         "A first Cleric level needs two different domains."},
        {"a cleric with the same domain twice",
         &cleric,
         {20, 20},
         std::nullopt,
         "A first Cleric level needs two different domains."},
        {"a cleric with War and Strength", &cleric, {20, 16}, std::nullopt, ""},
        {"a wizard without a school",
         &wizard,
         {},
         std::nullopt,
         "A first Wizard level needs a school of magic."},
        {"a wizard of Evocation", &wizard, {}, 5, ""},
    };
    // Both ways to a first level run through the same cases, since each takes its picks from a
    // choices type of its own and must refuse with the same words.
    for (bool reclassing : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (reclassing ? ", re-classed" : ", added"));
            // A character with fighter levels only, so the cleric or wizard level is the first of
            // its class whether it is added or put in place of the fifth fighter level.
            SessionOver s(with_classes({{4, 5}}, {4, 4, 4, 4, 4}));
            const std::vector<Bytes> before = s.trees();
            const auto take = [&] {
                if (reclassing) {
                    ReclassChoices choices;
                    choices.domains = c.domains;
                    choices.school = c.school;
                    reclass_level(s.ed(), 4, c.gains->class_id, *c.gains, FIGHTER, choices);
                } else {
                    AddLevelChoices choices;
                    choices.domains = c.domains;
                    choices.school = c.school;
                    add_class_level(s.ed(), c.gains->class_id, *c.gains, choices);
                }
            };
            if (!c.refusal.isEmpty()) {
                try {
                    take();
                    ADD_FAILURE() << "not refused";
                } catch (const SaveEditError& e) {
                    EXPECT_EQ(e.message(), c.refusal);
                }
                // The picks are checked before anything is staged for good: neither tree may
                // differ and no row may appear.
                EXPECT_EQ(s.trees(), before);
                EXPECT_TRUE(s.ed().pending_changes().empty());
                continue;
            }
            take();
            for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
                // A new class goes to the end of the list, so the last entry is the one to
                // inspect.
                const GffStruct& added = player->get_list(CLASS_LIST)->structs.back();
                EXPECT_EQ(added.get_int("Class"), c.gains->class_id);
                // The expected layout grows with the picks. Class and ClassLevel come first, then
                // two domains in the order chosen, 20 before 16, or the school. No spells were
                // chosen, so there is no spell list either.
                std::vector<std::pair<QString, GffType>> shape{{"Class", GffType::Int},
                                                               {"ClassLevel", GffType::Short}};
                if (!c.domains.empty()) {
                    shape.insert(shape.end(), {{"Domain1", GffType::Byte}, {"Domain2", GffType::Byte}});
                    EXPECT_EQ(added.get_int("Domain1"), c.domains[0]);
                    EXPECT_EQ(added.get_int("Domain2"), c.domains[1]);
                }
                if (c.school) {
                    shape.emplace_back("School", GffType::Byte);
                    EXPECT_EQ(added.get_int("School"), *c.school);
                }
                EXPECT_EQ(field_shape(added), shape);
            }
        }
    // A class the character has already is not asked again.
    SessionOver s(with_classes({{4, 5}, {10, 3}}, {}));
    LevelGains again = wizard;
    // The wizard has three levels, so this is the fourth. pick_school is still set from the copy,
    // yet the call must go through without a school and add no School field.
    again.class_level = 4;
    add_class_level(s.ed(), 10, again);
    EXPECT_FALSE(s.module_player().get_list(CLASS_LIST)->structs.back().contains("School"));
}

// The level's own ability point on Intelligence counts towards its own skill points, in a level
// added and in a level re-classed; a point elsewhere does not.
TEST(ClassLevels, TheLevelsOwnPointOnIntelligenceCountsAtThatLevel)
{
    struct Case {
        std::optional<QString> ability;
        bool reclassing;
        qint64 recorded; // base 2 with Int modifier 1, or 2 with the point
    };
    // With the point on Intelligence the level gets 2 + 2 = 4 points, otherwise 2 + 1 = 3. No
    // ranks are bought and no earlier points are left over, so the recorded number is the whole
    // budget.
    for (const Case& c : std::vector<Case>{{QStringLiteral("Int"), false, 4},
                                           {QStringLiteral("Str"), false, 3},
                                           {std::nullopt, false, 3},
                                           {QStringLiteral("Int"), true, 4},
                                           {QStringLiteral("Wis"), true, 3}}) {
        SCOPED_TRACE(testing::Message() << c.ability.value_or("none").toStdString() << c.reclassing);
        SessionOver s(with_classes({{4, 5}, {10, 3}}, {4, 4, 4, 4, 4, 10, 10, 10}));
        if (c.reclassing) {
            ReclassChoices choices;
            choices.int_modifier = 1;
            // The caller supplies the modifier for both outcomes, and the chosen ability decides
            // which one counts. The Strength and Wisdom cases show that any other choice leaves
            // the plain modifier in use.
            choices.int_modifier_with_point = 2;
            choices.ability = c.ability;
            reclass_level(s.ed(), 6, 4, gains(4, 10, 1, 1, 0, 0, 2), WIZARD, choices);
            EXPECT_EQ(s.module_player().get_list("LvlStatList")->structs[6].get_int("SkillPoints"),
                      c.recorded);
        } else {
            AddLevelChoices choices;
            choices.int_modifier = 1;
            choices.int_modifier_with_point = 2;
            choices.ability = c.ability;
            add_class_level(s.ed(), 4, gains(4, 10, 1, 1, 0, 0, 2), choices);
            EXPECT_EQ(s.module_player().get_list("LvlStatList")->structs.back().get_int("SkillPoints"),
                      c.recorded);
        }
    }
}
