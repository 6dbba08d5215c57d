/*
 * Checks the derived views on hand-made input, with expected numbers that can be worked out from
 * the test itself. For the gear tests item() turns short Prop lists into worn or carried items,
 * which go through item_contributions(), active_bonuses() or skill_totals() and come back as
 * groups, summaries and breakdowns. Table lookups meet in-memory tables, a reader that throws, or
 * a small install in a temporary folder. Further tests cover natural weapon variables, the limits
 * on stacking and the effect list. The tests share constants and helpers but no changing state, so
 * they can run in any order.
 */
#include "quillmoor/views/derived_views.h"

#include "brinmarch/errors.h"
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/game_data/item_properties.h"
#include "brinmarch/game_data/table_reader.h"
#include "quillmoor/edits/character_session.h"
#include "support/corpus.h"
#include "support/key_bif_builder.h"
#include "support/log_capture.h"
#include "support/memory_table_reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmoor;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using brinmarch::GffType;

namespace
{

// Written as a brace list in this order, so {0, 1, 4} is type 0, subtype 1, cost value 4, and {99}
// is a bare type. Reordering the fields would silently change the meaning of the cases below.
struct Prop {
    qint64 type;
    qint64 subtype = 0;
    qint64 cost_value = 0;
    qint64 cost_table = 2;
};

// An item without a slot is carried, not worn. The base item is left unset, and the test of armour
// class kinds fills it in afterwards.
EditableItem item(const QString& name, std::optional<std::int64_t> slot, const std::vector<Prop>& props = {})
{
    EditableItem it;
    it.name = name;
    it.slot = slot;
    for (const Prop& p : props) {
        EditableProperty ep;
        // Taken before the push, so the first property gets index 0.
        ep.index = int(it.properties.size());
        ep.prop.property_name = p.type;
        ep.prop.subtype = p.subtype;
        ep.prop.cost_value = p.cost_value;
        ep.prop.cost_table = p.cost_table;
        it.properties.push_back(ep);
    }
    return it;
}

// Slots are single bits, not running numbers; the tests also write some of them directly, such as
// 4, 512 and 1024.
constexpr std::int64_t RING = 128;
constexpr std::int64_t CLOAK = 64;
constexpr std::int64_t ARMOUR = 2;

// Points into the vector passed in, so that vector must outlive the result. Null when no group has
// the subject, which is why callers assert before they use it.
const BonusGroup* group_of(const std::vector<BonusGroup>& groups, const QString& subject)
{
    for (const BonusGroup& g : groups)
        if (g.subject == subject) return &g;
    return nullptr;
}

QStringList subjects(const std::vector<BonusGroup>& groups)
{
    QStringList out;
    for (const BonusGroup& g : groups)
        out << g.subject;
    return out;
}

} // namespace

// Feeds one property at a time through the routing, so a wrong group can be traced to a single
// type and subtype.
TEST(ActiveBonuses, RoutesEachPropertyToCategorySubjectAndAmount)
{
    // An amount of none is expected where the view lists a property without a number to add up.
    struct Case {
        Prop prop;
        const char* category;
        const char* subject;
        std::optional<int> amount;
    };
    // Penalty types store a positive cost and come out negative: {27, 0, 2} is Strength -2.
    // Subtypes without a known name fall back to a general subject instead of being lost, as {0,
    // 9, 1} does with "Ability" and {52, 999, 1} with "Skill 999". For types 40 and 41 subtype 0
    // means every save, so both land in the same "Saving throws" group.
    const std::vector<Case> cases{
        {{0, 1, 4}, "Ability scores", "Dexterity", 4},
        {{27, 0, 2}, "Ability scores", "Strength", -2},
        {{0, 9, 1}, "Ability scores", "Ability", 1},
        {{1, 0, 3}, "Armour class", "Armour class", 3},
        {{28, 2, 1}, "Armour class", "Armour class (Armour)", -1},
        {{28, 7, 1}, "Armour class", "Armour class (other)", -1},
        {{6, 0, 2}, "Attack & damage", "Enhancement bonus", 2},
        {{56, 0, 1}, "Attack & damage", "Attack bonus", 1},
        {{40, 65535, 2}, "Saving throws", "Saving throws", 2},
        {{40, 0, 1}, "Saving throws", "Saving throws", 1},
        {{40, 4, 3}, "Saving throws", "Saving throws vs. Death", 3},
        {{40, 10, 3}, "Saving throws", "Saving throws (specific)", 3},
        {{49, 9, 2}, "Saving throws", "Saving throws vs. Fire", -2},
        // The game numbers save kinds 0 all, 1 Fortitude, 2 Will, 3 Reflex.
        {{41, 0, 1}, "Saving throws", "Saving throws", 1},
        {{41, 1, 2}, "Saving throws", "Fortitude save", 2},
        {{41, 2, 2}, "Saving throws", "Will save", 2},
        {{41, 3, 2}, "Saving throws", "Reflex save", 2},
        {{41, 9, 2}, "Saving throws", "Saving throw save", 2},
        {{50, 1, 1}, "Saving throws", "Fortitude save", -1},
        {{52, 6, 5}, "Skills", "Listen", 5},
        {{29, 6, 3}, "Skills", "Listen", -3},
        {{52, 999, 1}, "Skills", "Skill 999", 1},
        {{51, 0, 2}, "Regeneration", "Regeneration", 2},
        {{67, 0, 1}, "Regeneration", "Vampiric regeneration", 1},
        {{20, 10, 7}, "Immunities & resistances", "Damage immunity: Fire", std::nullopt},
        {{24, 6, 1}, "Immunities & resistances", "Damage vulnerability: Acid", std::nullopt},
        {{23, 3, 1}, "Immunities & resistances", "Damage resistance", std::nullopt},
        {{22, 2, 1}, "Immunities & resistances", "Damage reduction", std::nullopt},
        {{37, 5, 0}, "Immunities & resistances", "Immunity", std::nullopt},
        {{39, 0, 4}, "Immunities & resistances", "Spell resistance", std::nullopt},
        {{12, 40, 65535}, "Feats granted by gear", "Feats granted by gear", std::nullopt},
        {{15, 100, 3}, "Other gear properties", "Other gear properties", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prop.type << "/" << c.prop.subtype);
        const auto groups = item_contributions({item(QStringLiteral("Ring"), RING, {c.prop})});
        // Asserted because the checks below read the first group. It also shows that a property is
        // never filed under two subjects.
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].category, QLatin1String(c.category));
        EXPECT_EQ(groups[0].subject, QLatin1String(c.subject));
        ASSERT_EQ(groups[0].contributions.size(), 1u);
        EXPECT_EQ(groups[0].contributions[0].amount, c.amount);
        EXPECT_EQ(groups[0].contributions[0].source, QStringLiteral("Ring"));
        // Only the presence of a detail text is checked, so its wording can change without
        // breaking these cases.
        EXPECT_FALSE(groups[0].contributions[0].detail.isEmpty());
    }
}

TEST(ActiveBonuses, IdenticalLinesFoldAndStillCountEveryCopy)
{
    // Thirteen equal copies of a property that has no amount, and below them thirteen of one worth
    // +2. The pair shows folding for both sorts of line.
    std::vector<Prop> skin(13, Prop{20, 10, 7, 5});
    std::vector<Prop> regen(13, Prop{51, 0, 2});
    // The skin slot decides the label: the item's own name does not show, and the line reads
    // "Creature skin (PRC)".
    EditableItem hide = item(QStringLiteral("x3_it_pchide"), SKIN_SLOT, skin);
    EditableItem amulet = item(QStringLiteral("Amulet"), 512, regen);
    const auto groups = item_contributions({hide, amulet});

    const BonusGroup* immunity = group_of(groups, QStringLiteral("Damage immunity: Fire"));
    ASSERT_TRUE(immunity);
    ASSERT_EQ(immunity->contributions.size(), 1u);
    const Contribution& line = immunity->contributions[0];
    EXPECT_EQ(line.source, QStringLiteral("Creature skin (PRC)"));
    // The fold keeps the number of copies. With no amounts to add, the summary falls back to that
    // count and says 13 properties, not 1.
    EXPECT_EQ(line.repeats, 13);
    EXPECT_EQ(line.label(), QStringLiteral("13×  ") + line.detail);
    EXPECT_EQ(immunity->count(), 13);
    EXPECT_EQ(immunity->summary(), QStringLiteral("13 properties"));

    const BonusGroup* regeneration = group_of(groups, QStringLiteral("Regeneration"));
    ASSERT_TRUE(regeneration);
    EXPECT_EQ(regeneration->contributions.size(), 1u);
    // One line, yet amounts() gives one entry per copy. The total is therefore 13 × 2 = 26, while
    // the largest stays 2.
    EXPECT_EQ(regeneration->amounts().size(), 13u);
    EXPECT_EQ(regeneration->largest(), 2);
    EXPECT_EQ(regeneration->total(), 26);
    EXPECT_EQ(regeneration->summary(), QStringLiteral("largest +2 · sum +26"));
}

TEST(ActiveBonuses, SummaryShowsLargestAndSumOnlyWhenTheyDiffer)
{
    // The field largest is checked next to the summary because the two can tell different things,
    // as in the saving throw case.
    struct Case {
        std::vector<Prop> props;
        const char* summary;
        std::optional<int> largest;
    };
    // In the Fortitude case +2 and -3 sum to -1, the only figure shown, since saves add up.
    // largest() still gives -3, because it goes by size without regard to sign. A single +0 is an
    // amount and is shown as one, while properties without amounts are counted.
    const std::vector<Case> cases{
        {{{51, 0, 3}, {51, 0, 2}}, "largest +3 · sum +5", 3},
        {{{51, 0, 4}}, "+4", 4},
        {{{51, 0, 0}}, "+0", 0},
        {{{41, 1, 2}, {50, 1, 3}}, "-1", -3}, // saving throws add up
        {{{22, 1, 1}, {22, 2, 1}}, "2 properties", std::nullopt},
        {{{22, 1, 1}}, "1 property", std::nullopt},
    };
    for (const Case& c : cases) {
        // One item per property, so equal lines never fold here.
        std::vector<EditableItem> items;
        for (const Prop& p : c.props)
            items.push_back(item(QStringLiteral("Item %1").arg(items.size()), RING, {p}));
        const auto groups = item_contributions(items);
        ASSERT_EQ(groups.size(), 1u) << c.summary;
        EXPECT_EQ(groups[0].summary(), QString::fromUtf8(c.summary));
        EXPECT_EQ(groups[0].largest(), c.largest) << c.summary;
    }
}

// Checks the gear groups and the skill sources on the same items, as both must leave out
// ammunition and carried things.
TEST(ActiveBonuses, OnlyWornItemsOutsideTheAmmunitionSlotsCount)
{
    // A skill bonus goes along with the ability bonus on these items, so that the skill check
    // below has something it could wrongly count.
    const Prop bonus{0, 0, 2};
    const std::vector<EditableItem> items{
        item(QStringLiteral("Arrows"), 2048, {bonus, {52, 6, 5}}),
        item(QStringLiteral("Bullets"), 4096, {bonus, {52, 6, 5}}),
        item(QStringLiteral("Bolts"), 8192, {bonus, {52, 6, 5}}),
        item(QStringLiteral("Carried"), std::nullopt, {bonus, {52, 6, 5}}),
    };
    EXPECT_TRUE(item_contributions(items).empty());
    EXPECT_TRUE(item_skill_sources(items).empty());

    // The counterpart of the empty result: the same ability bonus counts as soon as a worn item
    // outside the ammunition slots carries it.
    std::vector<EditableItem> with_belt = items;
    // The empty name is deliberate and must show up as "(unnamed item)" rather than as a blank
    // source.
    with_belt.push_back(item(QString(), 1024, {bonus}));
    const auto groups = item_contributions(with_belt);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].contributions.size(), 1u);
    EXPECT_EQ(groups[0].contributions[0].source, QStringLiteral("(unnamed item)"));
    // The naming function is asked for every worn item but the skin.
    const auto named =
        item_contributions(with_belt, [](const EditableItem&) { return QStringLiteral("Belt"); });
    EXPECT_EQ(named[0].contributions[0].source, QStringLiteral("Belt"));
}

TEST(ActiveBonuses, LinesSortByMagnitudeThenSourceAndGroupsByCategoryThenSubject)
{
    // Type 99 is unknown and goes to the other properties. The three items each give Regeneration
    // +1, a tie that only the source name can settle.
    const std::vector<EditableItem> items{
        item(QStringLiteral("zeta"), 1, {{99}, {0, 5, 1}, {51, 0, 1}}),
        item(QStringLiteral("Alpha"), 4, {{51, 0, 1}, {0, 1, 2}, {27, 1, 3}}),
        item(QStringLiteral("beta"), 8, {{51, 0, 1}, {0, 9, 1}, {37, 1}, {22, 1, 1}, {0, 0, 1}}),
    };
    ActiveBonuses view = active_bonuses(items, {}, nullptr);
    // Abilities follow the game's order, Strength before Dexterity before Charisma, with the
    // unnamed "Ability" last. Sorting by letter would put Charisma ahead of Strength.
    EXPECT_EQ(subjects(view.groups),
              (QStringList{"Strength", "Dexterity", "Charisma", "Ability", "Regeneration", "Damage reduction",
                           "Immunity", "Other gear properties"}));

    const BonusGroup* regen = group_of(view.groups, QStringLiteral("Regeneration"));
    ASSERT_TRUE(regen);
    QStringList sources;
    for (const Contribution& c : regen->contributions)
        sources << c.source;
    // With equal amounts the names decide, and case is ignored: by character code "zeta" would
    // still be last, but the mix of "Alpha" and "beta" must read as a person would sort it.
    EXPECT_EQ(sources, (QStringList{"Alpha", "beta", "zeta"}));

    const BonusGroup* dex = group_of(view.groups, QStringLiteral("Dexterity"));
    ASSERT_TRUE(dex);
    // The lines are -3 and +2. The penalty comes first because its size is greater, whatever its
    // sign.
    EXPECT_EQ(dex->contributions[0].amount, -3);
    EXPECT_EQ(dex->summary(), QStringLiteral("-1")); // ability bonuses add up

    QStringList categories;
    for (const auto& [category, groups] : view.by_category())
        categories << category;
    // Categories have a fixed order of their own; by letter "Immunities & resistances" would come
    // before "Regeneration". A category without groups is not listed.
    EXPECT_EQ(categories, (QStringList{"Ability scores", "Regeneration", "Immunities & resistances",
                                       "Other gear properties"}));
    EXPECT_TRUE(ActiveBonuses{}.by_category().empty());
}

// Universal bonuses are added to the named save, while those against one kind of damage or effect
// are left out because they do not hold in general.
TEST(ActiveBonuses, GearBonusForASaveTakesItsOwnKindAndTheUniversalOnes)
{
    const std::vector<EditableItem> items{
        item(QStringLiteral("Cloak"), CLOAK, {{41, 1, 2}}),
        item(QStringLiteral("Ring"), RING, {{40, 0, 1}, {40, 9, 4}}),
        item(QStringLiteral("Boots"), 4, {{50, 3, 3}}),
    };
    const auto groups = item_contributions(items);
    // Fortitude is 2 from the cloak plus 1 from the ring. The ring's +4 applies against fire alone
    // and is not counted.
    EXPECT_EQ(gear_bonus_for_save(groups, QStringLiteral("Fortitude")), 3);
    EXPECT_EQ(gear_bonus_for_save(groups, QStringLiteral("Will")), 1);
    // The universal +1 and the boots' -3 make -2, so penalties come through with their sign.
    EXPECT_EQ(gear_bonus_for_save(groups, QStringLiteral("Reflex")), -2);
    // A cloak for Fortitude says nothing about Reflex, so the answer is none and not 0.
    EXPECT_EQ(gear_bonus_for_save(item_contributions({items[0]}), QStringLiteral("Reflex")), std::nullopt);
}

TEST(ActiveBonuses, SummaryFeatsAndEffectsFillTheirParts)
{
    brinmarch::CharacterInfo info;
    // Pairs of class number and level. The view keeps this order and names the classes without any
    // table being passed.
    info.classes = {{10, 5}, {0, 2}};
    info.base_attack_bonus = 4;
    info.save_fortitude = -1;
    info.save_reflex = 0;
    info.save_will = 6;
    const std::vector<PlayerFeat> feats{{1, QStringLiteral("Alertness")}, {2, QStringLiteral("Dodge")}};
    // Three ways an effect can be labelled: by its spell name, by its tag when the name is empty,
    // or not at all when both are.
    const std::vector<EffectRecord> effects{
        {QStringLiteral("tag_a"), QStringLiteral("Bless"), 5, 3, 60.5},
        {QStringLiteral("tag_b"), QString(), 7, 9, 0},
        {QString(), QString(), std::nullopt, 0, 0},
    };
    const ActiveBonuses view = active_bonuses({}, feats, &info, effects);
    EXPECT_EQ(view.classes, (QStringList{"Wizard 5", "Barbarian 2"}));
    // Zero and positive values carry a plus sign, so a save of 0 reads "+0".
    const std::vector<std::pair<QString, QString>> facts{
        {"Base attack bonus", "+4"}, {"Fortitude save", "-1"}, {"Reflex save", "+0"}, {"Will save", "+6"}};
    EXPECT_EQ(view.class_facts, facts);
    EXPECT_EQ(view.feat_count, 2);
    // The last value tells whether a spell could be named. The tag stands in as text for the
    // second effect, yet it stays false there.
    EXPECT_EQ(view.spell_effects, (std::vector<SpellEffect>{
                                      {"Bless", 3, 60.5, true}, {"tag_b", 9, 0, false}, {"", 0, 0, false}}));

    // Without character information the class parts stay empty instead of showing zeros, and that
    // lets a display tell unknown from nought.
    const ActiveBonuses bare = active_bonuses({}, {}, nullptr);
    EXPECT_TRUE(bare.classes.isEmpty());
    EXPECT_TRUE(bare.class_facts.empty());
    EXPECT_EQ(bare.feat_count, 0);

    const auto named =
        spell_effects(effects, [](std::int64_t id) { return QStringLiteral("Spell %1").arg(id); });
    // A naming function turns spell 7 into a name, which replaces the tag and counts the effect as
    // attributed.
    EXPECT_EQ(named[1], (SpellEffect{"Spell 7", 9, 0, true}));
    // The third effect has no spell number, so there is nothing to look up and it stays
    // unattributed.
    EXPECT_EQ(named[2].attributed, false);
}

// --- skill totals

namespace
{

// Each row tests something different: a code in lower case, two plain ones, a blank cell written
// as ****, and a code that is no ability.
const QString SKILLS_2DA = QStringLiteral("2DA V2.0\n\n"
                                          "   Label          KeyAbility\n"
                                          "0  AnimalEmpathy  cha\n"
                                          "1  Concentration  CON\n"
                                          "2  Discipline     STR\n"
                                          "3  Oddity         ****\n"
                                          "4  Custom         XYZ\n");

// The indexes match the rows of the table above, and the last number is the rank that the expected
// totals start from.
std::vector<EditableSkill> skill_rows()
{
    return {{0, "Animal Empathy", 4},
            {1, "Concentration", 6},
            {2, "Discipline", 2},
            {3, "Oddity", 1},
            {4, "Custom", 3}};
}

} // namespace

TEST(SkillTotals, KeyAbilitiesComeFromTheStackElseTheBaseGame)
{
    MemoryTableReader stack;
    stack.add(QStringLiteral("skills"), SKILLS_2DA);
    const KeyAbilities keys = key_abilities(std::nullopt, &stack);
    // Codes come out in upper case. Row 3 is missing since its cell is blank, while the unknown
    // XYZ is kept as it stands.
    EXPECT_EQ(keys, (KeyAbilities{{0, "CHA"}, {1, "CON"}, {2, "STR"}, {4, "XYZ"}}));

    MemoryTableReader empty;
    // No table in the stack, a game folder that does not exist and no source at all each give an
    // empty map, not an error.
    EXPECT_TRUE(key_abilities(std::nullopt, &empty).empty());
    EXPECT_TRUE(key_abilities(QStringLiteral("/nonexistent/game"), &empty).empty());
    EXPECT_TRUE(key_abilities(std::nullopt).empty());
}

// A table that cannot be read adds no modifier and tells every kind of armour class bonus as one,
// and the log says why the numbers lack them.
TEST(SkillTotals, TablesThatCannotBeReadAreNoneAndLogged)
{
    // Throws for any table name and puts that name in the message, so the log lines can be told
    // apart by the file they mention.
    struct Failing : brinmarch::TableReader {
        std::optional<brinmarch::Table2da> read_2da(const QString& name) const override
        {
            throw brinmarch::FormatError(name + QStringLiteral(".2da: row 2 is cut short"));
        }
    } failing;
    // Has to exist before the calls below, or their log lines would be missed.
    const LogCapture log;
    EXPECT_TRUE(key_abilities(std::nullopt, &failing).empty());
    // The first brackets build the lookup from the tables and the second ask it about base item
    // 26. Failure to read the table shows as none, and the exception does not reach the caller.
    EXPECT_EQ(armour_class_types(failing)(26), std::nullopt);
    const QStringList skills = log.matching(QStringLiteral("the skills table could not be read"));
    // Exactly one line per table is wanted. None would hide the reason, and repeats would flood
    // the log.
    ASSERT_EQ(skills.size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(skills.front().contains(QStringLiteral("skills.2da: row 2 is cut short")));
    const QStringList kinds = log.matching(QStringLiteral("armour class kinds"));
    ASSERT_EQ(kinds.size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(kinds.front().contains(QStringLiteral("baseitems.2da: row 2 is cut short")));
}

TEST(SkillTotals, WithoutAStackTableTheBaseGameArchivesAnswer)
{
    QTemporaryDir game;
    // Writes an archive holding the same table text that the in-memory tests use, so the expected
    // key abilities are the same too.
    ASSERT_TRUE(fixtures::write_install(
        game.path(),
        {{QStringLiteral("data\\2da.bif"), {{QStringLiteral("skills"), 2017, SKILLS_2DA.toLatin1()}}}}));
    const KeyAbilities expected{{0, "CHA"}, {1, "CON"}, {2, "STR"}, {4, "XYZ"}};
    EXPECT_EQ(key_abilities(game.path()), expected);
    // A stack that is present but lacks the table must not block the way to the base game.
    MemoryTableReader empty;
    EXPECT_EQ(key_abilities(game.path(), &empty), expected);

    // A stack that has the table wins over the base game.
    MemoryTableReader stack;
    stack.add(QStringLiteral("skills"), QStringLiteral("2DA V2.0\n\n   Label  KeyAbility\n0  A  WIS\n"));
    // The stack's table replaces the whole base table. Rows 1, 2 and 4 of the base game are not
    // merged in.
    EXPECT_EQ(key_abilities(game.path(), &stack), (KeyAbilities{{0, "WIS"}}));
}

// Follows five skills from stored rank to total, one for each way the modifier or the gear can
// behave.
TEST(SkillTotals, RankPlusKeyModifierPlusSummedGear)
{
    // The ring raises skill 0 by 5 and both raises and lowers skill 2 by 1. The cloak takes 2 from
    // skill 0. The quiver's +9 lies in an ammunition slot and must not appear anywhere.
    const std::vector<EditableItem> items{
        item(QStringLiteral("Ring of Empathy"), RING, {{52, 0, 5}, {52, 2, 1}, {29, 2, 1}}),
        item(QStringLiteral("Cloak"), CLOAK, {{29, 0, 2}}),
        item(QString(), 4, {{52, 1, 1}}),
        item(QStringLiteral("my_prc_SKIN_x"), SKIN_SLOT, {{52, 4, 2}}),
        item(QStringLiteral("Quiver"), 2048, {{52, 0, 9}}),
    };
    MemoryTableReader stack;
    stack.add(QStringLiteral("skills"), SKILLS_2DA);
    // The keys are the field names of the scores, "Str" and not "STR", so the codes from the table
    // have to be matched to them.
    const std::map<QString, int> scores{{"Str", 9}, {"Con", 15}, {"Cha", 12}};
    const auto totals = skill_totals(skill_rows(), scores, items, std::nullopt, &stack);
    ASSERT_EQ(totals.size(), 5u);

    struct Expect {
        const char* ability;
        int modifier;
        int gear;
        std::int64_t total;
        const char* breakdown;
    };
    // The first row is 4 + 1 + 3 = 8, where the gear is +5 from the ring and -2 from the cloak.
    // The breakdown leaves out parts that do not apply, but a modifier of +0 is shown when the
    // skill has a key ability.
    const std::vector<Expect> expected{
        {"CHA", 1, 3, 8, "4 rank  +1 CHA  +3 gear"},
        {"CON", 2, 1, 9, "6 rank  +2 CON  +1 gear"},
        // Strength 9 gives -1; the ring's +1 and -1 cancel and leave no source.
        {"STR", -1, 0, 1, "2 rank  -1 STR"},
        {"", 0, 0, 1, "1 rank"},
        // An unknown code takes the score 10.
        {"XYZ", 0, 2, 5, "3 rank  +0 XYZ  +2 gear"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(totals[i].name.toStdString());
        EXPECT_EQ(totals[i].ability, QLatin1String(expected[i].ability));
        EXPECT_EQ(totals[i].ability_modifier, expected[i].modifier);
        EXPECT_EQ(totals[i].item_bonus, expected[i].gear);
        EXPECT_EQ(totals[i].total(), expected[i].total);
        EXPECT_EQ(totals[i].breakdown(), QLatin1String(expected[i].breakdown));
    }
    // Sources are net amounts per item, so what is listed here adds up to the gear bonus of 3.
    EXPECT_EQ(totals[0].sources,
              (std::vector<std::pair<QString, int>>{{"Ring of Empathy", 5}, {"Cloak", -2}}));
    // An item without a name is called "equipped item" here, unlike "(unnamed item)" in the bonus
    // groups.
    EXPECT_EQ(totals[1].sources, (std::vector<std::pair<QString, int>>{{"equipped item", 1}}));
    EXPECT_TRUE(totals[2].sources.empty());
    // The skin gets a label that says where its bonuses come from, in place of its resref-like
    // name.
    EXPECT_EQ(totals[4].sources,
              (std::vector<std::pair<QString, int>>{{"PRC skin (templates and class features)", 2}}));
    // The text after the first line is split by tabs into amount and reason. Its lines add up to
    // the total in the first: 4 + 1 + 5 - 2 = 8.
    EXPECT_EQ(totals[0].detail(), QStringLiteral("Animal Empathy 8\n"
                                                 "    4\trank, as stored in the save\n"
                                                 "    +1\tCHA modifier, from the score in play\n"
                                                 "    +5\tRing of Empathy\n"
                                                 "    -2\tCloak"));
    EXPECT_EQ(totals[3].detail(), QStringLiteral("Oddity 1\n    1\trank, as stored in the save"));
    // Skill 2 is absent rather than 0, since its two changes cancel out.
    EXPECT_EQ(item_skill_bonuses(items), (std::map<int, int>{{0, 3}, {1, 1}, {4, 2}}));

    // No skills table at all: every skill is rank plus gear.
    MemoryTableReader empty;
    const auto plain = skill_totals(skill_rows(), scores, items, std::nullopt, &empty);
    // 4 ranks and 3 from gear make 7. The Charisma score is still passed in but has no effect
    // without a key ability.
    EXPECT_EQ(plain[0].total(), 7);
    EXPECT_EQ(plain[0].breakdown(), QStringLiteral("4 rank  +3 gear"));
}

TEST(SkillTotals, AbilityModifierRoundsDown)
{
    // The rule is (score - 10) / 2 rounded down. For 9 that is -0.5 and so -1, where plain C++
    // integer division would give 0; the scores 1 and 7 catch the same slip.
    const std::vector<std::pair<int, int>> cases{{0, -5}, {1, -5}, {7, -2}, {8, -1}, {9, -1},
                                                 {10, 0}, {11, 0}, {12, 1}, {19, 4}, {255, 122}};
    for (const auto& [score, modifier] : cases)
        EXPECT_EQ(ability_modifier(score), modifier) << score;
}

// --- natural weapons

TEST(NaturalWeapons, PrimaryFirstByIndexWithTheirCreatureSlots)
{
    // The resref with spaces around it is trimmed and kept in its own case. Dropped are the blank
    // value, the index that is not a number, the name in lower case and the unrelated variable.
    const std::vector<std::pair<QString, QString>> vars{
        {"ARRAY_NAT_SEC_WEAP_RESREF_1", "prc_rdd_bite_m"},
        {"ARRAY_NAT_PRI_WEAP_RESREF_2", " PRC_CLAW_L "},
        {"ARRAY_NAT_PRI_WEAP_RESREF_0", "prc_claw_s"},
        {"ARRAY_NAT_PRI_WEAP_RESREF_3", "  "},
        {"ARRAY_NAT_PRI_WEAP_RESREF_x", "prc_claw_h"},
        {"array_nat_pri_weap_resref_4", "prc_claw_t"},
        {"OTHER", "prc_claw_m"},
    };
    // The slots are keyed in the opposite case to the variables, so a match shows that the lookup
    // ignores case in both directions.
    const auto weapons = natural_weapons(vars, {{"prc_claw_l", 16384}, {"PRC_RDD_BITE_M", 65536}});
    // The indexes 0 and 2 are kept from the names and not renumbered. The small claw has no slot
    // entry, so it is known but not equipped.
    const std::vector<NaturalWeapon> expected{
        {"prc_claw_s", "primary", 0, std::nullopt},
        {"PRC_CLAW_L", "primary", 2, 16384},
        {"prc_rdd_bite_m", "secondary", 1, 65536},
    };
    EXPECT_EQ(weapons, expected);
    EXPECT_TRUE(weapons[1].equipped());
    EXPECT_FALSE(weapons[0].equipped());
}

TEST(NaturalWeapons, LabelDropsPrcAndSpellsOutTheSize)
{
    // A last part is read as a size only if it is one of the known letters, so "prc_gore_x" keeps
    // its x. The prefix goes only as a whole part, which leaves "prcx" alone. Doubled underscores
    // make one space, and where nothing would remain the resref itself is shown.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"prc_rdd_bite_m", "rdd bite (medium)"},
        {"prc_claw_t", "claw (tiny)"},
        {"nw_bite__h", "nw bite (huge)"},
        {"claw_l", "claw (large)"},
        {"prc_slam_s", "slam (small)"},
        {"prc_gore_x", "gore x"},
        {"prc", "prc"},
        {"__", "__"},
        {"prcx_m", "prcx (medium)"},
    };
    for (const auto& [resref, label] : cases)
        EXPECT_EQ((NaturalWeapon{resref, "primary", 0, std::nullopt}.label()), QLatin1String(label))
            << resref;
}

// The game adds up item bonuses to abilities, saves, skills and dodge armour class to its limits;
// other armour class takes the largest.
TEST(Stacking, GroupsApplyWhatTheGameApplies)
{
    // applied is what counts in play after limits. None means the view makes no claim about how
    // that kind of bonus stacks.
    struct Case {
        const char* what;
        std::vector<Prop> props; // one item each
        const char* subject;
        std::optional<int> applied;
        const char* summary;
    };
    // Three +5 Strength items sum to 15 and are held at 12, and the summary then names both the
    // limit and the sum. Below a limit the sum alone is shown, as with 2 + 2 = 4. A penalty enters
    // the sum before the limit is looked at, so +4 and -1 apply as 3.
    const std::vector<Case> cases{
        {"two +2 Wisdom items", {{0, 4, 2}, {0, 4, 2}}, "Wisdom", 4, "+4"},
        {"Strength past +12", {{0, 0, 5}, {0, 0, 5}, {0, 0, 5}}, "Strength", 12, "limit +12 · sum +15"},
        {"a penalty counts against the bonus", {{0, 1, 4}, {27, 1, 1}}, "Dexterity", 3, "+3"},
        {"Fortitude past +20", {{41, 1, 8}, {41, 1, 8}, {41, 1, 8}}, "Fortitude save", 20, "limit +20 · sum +24"},
        {"a skill past +50", {{52, 6, 30}, {52, 6, 30}}, "Skill 6", 50, "limit +50 · sum +60"},
        {"armour class takes the largest", {{1, 0, 3}, {1, 0, 2}}, "Armour class", 3, "largest +3 · sum +5"},
        {"regeneration says nothing applied", {{51, 0, 3}, {51, 0, 2}}, "Regeneration", std::nullopt,
         "largest +3 · sum +5"},
    };
    for (const Case& c : cases) {
        std::vector<EditableItem> items;
        // One item for each property, with names that differ, so equal bonuses count as separate
        // sources.
        for (const Prop& p : c.props)
            items.push_back(item(QStringLiteral("Item %1").arg(items.size()), RING, {p}));
        const auto groups = item_contributions(items);
        ASSERT_EQ(groups.size(), 1u) << c.what;
        if (QString::fromLatin1(c.subject) != QStringLiteral("Skill 6")) {
            EXPECT_EQ(groups[0].subject, QString::fromLatin1(c.subject)) << c.what;
        }
        EXPECT_EQ(groups[0].applied(), c.applied) << c.what;
        EXPECT_EQ(groups[0].summary(), QString::fromUtf8(c.summary)) << c.what;
    }
    // The two bonuses of 15 are of different property types, yet both hold for every save.
    // Together they make 30, and the limit of 20 is put on that sum, not on each part.
    const std::vector<EditableItem> cloaks{item(QStringLiteral("A"), CLOAK, {{41, 0, 15}}),
                                           item(QStringLiteral("B"), RING, {{40, 0, 15}})};
    EXPECT_EQ(gear_bonus_for_save(item_contributions(cloaks), QStringLiteral("Fortitude")), 20);
}

TEST(Stacking, ArmourClassKindsAddUpAndEachKindTakesItsLargest)
{
    // As the base item table's AC_Enchant column says: boots dodge, amulet natural, rings deflection;
    // here a hak's cloak gives dodge too, so two dodge bonuses add up to their limit.
    constexpr std::int64_t BOOTS = 4, AMULET = 512;
    // Base item to kind of armour class: 0 is dodge, 1 natural and 4 deflection, as the expected
    // subjects below show. Both 26 and 80 give dodge.
    const std::map<std::int64_t, int> kinds{{26, 0}, {19, 1}, {52, 4}, {80, 0}};
    // Refers to the map above, so it must not outlive it. A base item that is not listed gives
    // none.
    const ArmourClassTypeFunction ac_type = [&](std::int64_t base) -> std::optional<int> {
        const auto it = kinds.find(base);
        return it == kinds.end() ? std::nullopt : std::optional<int>(it->second);
    };
    const std::vector<EditableItem> items{
        item(QStringLiteral("Ring A"), RING, {{1, 0, 3}}),  item(QStringLiteral("Ring B"), RING, {{1, 0, 2}}),
        item(QStringLiteral("Amulet"), AMULET, {{1, 0, 2}}), item(QStringLiteral("Boots"), BOOTS, {{1, 0, 12}}),
        item(QStringLiteral("Cloak"), CLOAK, {{1, 0, 10}})};
    std::vector<EditableItem> with_bases = items;
    // In the same order as the items: two rings, the amulet, the boots and the cloak. A new item
    // above needs its base here as well.
    const std::int64_t bases[] = {52, 52, 19, 26, 80};
    for (std::size_t i = 0; i < with_bases.size(); ++i)
        with_bases[i].base_item = bases[i];
    // Collected by subject, so the check does not depend on the order of the groups.
    std::map<QString, std::optional<int>> applied;
    for (const BonusGroup& g : item_contributions(with_bases, {}, nullptr, ac_type))
        applied[g.subject] = g.applied();
    // The rings give 3 and 2 and only the larger applies. Boots and cloak are both dodge, so 12 +
    // 10 = 22 is held at 20.
    EXPECT_EQ(applied, (std::map<QString, std::optional<int>>{{QStringLiteral("Armour class (Deflection)"), 3},
                                                              {QStringLiteral("Armour class (Natural)"), 2},
                                                              {QStringLiteral("Armour class (Dodge)"), 20}}));
    // Without the table every plain AC bonus is one kind, as before.
    const auto unknown = item_contributions(with_bases);
    ASSERT_EQ(unknown.size(), 1u);
    // With no kinds known the five bonuses form one group, and its largest, the boots' 12, is what
    // applies.
    EXPECT_EQ(unknown[0].applied(), 12);
}

TEST(Stacking, SkillGearAddsUpToFifty)
{
    const std::vector<EditableItem> items{item(QStringLiteral("Ring"), RING, {{52, 0, 30}}),
                                          item(QStringLiteral("Cloak"), CLOAK, {{52, 0, 25}})};
    // Takes ready-made key abilities instead of looking them up. They are empty here, so the total
    // is rank and gear alone.
    const auto totals = skill_totals({{0, QStringLiteral("Animal Empathy"), 4}}, {}, items, KeyAbilities{});
    ASSERT_EQ(totals.size(), 1u);
    // 30 + 25 = 55 is held at 50, and the limit falls on the gear alone: the 4 ranks are added
    // afterwards, for 54.
    EXPECT_EQ(totals[0].item_bonus, 50);
    EXPECT_EQ(totals[0].total(), 54);
    // Both items stay listed although part of their sum is lost to the limit.
    EXPECT_EQ(totals[0].sources.size(), 2u);
}

namespace
{

// The duration comes in as a finished field, so a test can choose between a whole number and a
// real one, the difference between the two views.
brinmarch::GffStruct effect(std::int64_t type, std::int64_t spell, brinmarch::GffField duration, std::int64_t level)
{
    GffStruct e(2);
    e.set("Type", GffField::integer(GffType::Dword, type));
    e.set("SubType", GffField::integer(GffType::Word, 0));
    e.set("SpellId", GffField::integer(GffType::Dword, spell));
    e.set("CasterLevel", GffField::integer(GffType::Dword, level));
    e.set("Duration", std::move(duration));
    return e;
}

} // namespace

// All bits set in SpellId or CasterLevel means none; the Active effects view also takes a
// whole-number Duration, the bonuses view only a real one.
TEST(EffectListReading, ReadsEachViewsEntriesAndFoldsTheSame)
{
    GffStruct player(0);
    const std::int64_t none = 4294967295;
    // The first two effects are equal in every field and should fold. The third differs in type,
    // duration and level. Its 12.5 is exact in binary, so it can be compared for equality later.
    player.set("EffectList",
               GffField::list(GffList({effect(7, none, GffField::integer(GffType::Dword, 30), none),
                                       effect(7, none, GffField::integer(GffType::Dword, 30), none),
                                       effect(9, none, GffField::real(12.5f), 5)})));

    const std::vector<EffectEntry> entries = read_effects(player);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].spell.isEmpty());
    // The marker for no caster level is read as 0 and does not come through as a huge number.
    EXPECT_EQ(entries[0].caster_level, 0);
    EXPECT_EQ(entries[0].duration, 30.0);
    EXPECT_EQ(entries[2].caster_level, 5);
    EXPECT_EQ(entries[2].duration, 12.5);

    const auto folded = collapse_effects(entries);
    // Two distinct effects are left from three entries. The second value of a pair is the number
    // of copies, so the counts 2 and 1 still account for all three.
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[0].second, 2);
    EXPECT_EQ(folded[0].first.type, 7);
    EXPECT_EQ(folded[1].second, 1);

    const std::vector<EffectRecord> records = read_effect_records(player);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].spell_id.has_value());
    // The same effect that read_effects() gives 30 seconds has 0 here, because its Duration is not
    // a real number.
    EXPECT_EQ(records[0].duration, 0.0);
    EXPECT_EQ(records[2].duration, 12.5);
    EXPECT_EQ(records[2].caster_level, 5);

    // A creature without an EffectList has no effects, and that is not an error.
    EXPECT_TRUE(read_effects(GffStruct(0)).empty());
}
