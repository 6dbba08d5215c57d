/*
 * Checks how a character's ability scores are split into a stored base and named components from
 * race, class and items. Small 2da texts served from memory feed RaceTable and ClassTable, and GFF
 * structs built in code serve as the character; ability_breakdown joins the two. The memory reader
 * counts reads per table, which lets the tests require that a table, even a missing one, is
 * fetched once. The last test runs the same path over real character files and needs the corpus.
 */
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/memory_table_reader.h"
#include "support/rules_fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;
using namespace rules_fixtures;

namespace {

// Columns in the game's own order (Int and Cha before Wis and Con), so a positional read fails.
const char* RACES = "2DA V2.0\n\n"
                    "   Label       StrAdjust DexAdjust IntAdjust ChaAdjust WisAdjust ConAdjust\n"
                    "0  Half_orc    2         0         -2        -2        0         ****\n"
                    "1  Stonekin    2         0         0         0         0         -2\n"
                    "2  ****        0         1         0         0         0         0\n";

// Row 0 names no gain table and row 2 names one that tables() does not add, so both ways of having
// no gains are covered.
const char* CLASSES = "2DA V2.0\n\n"
                      "   Label              StatGainTable\n"
                      "0  Fighter            ****\n"
                      "1  Red_Dragon_Disciple cls_stat_test\n"
                      "2  ****               cls_stat_gone\n";

// Each row is a step gained at its level and not a running sum: the Str cells at levels 2, 4 and
// 10 make 3 by level 10.
const char* STATS = "2DA V2.0\n\n"
                    "   Level Str Dex Con Wis Int Cha\n"
                    "0  2     1   **** **** **** **** ****\n"
                    "1  4     1   **** **** **** **** ****\n"
                    "2  ****  **** **** 1 **** **** ****\n"
                    "3  10    1   **** **** **** **** ****\n";

// Each call makes a new reader, so read counts start at zero in every test.
std::shared_ptr<MemoryTableReader> tables()
{
    auto r = std::make_shared<MemoryTableReader>();
    r->add("racialtypes", RACES).add("classes", CLASSES).add("cls_stat_test", STATS);
    return r;
}

// The result points into the given vector, so it is valid only as long as that vector is neither
// destroyed nor assigned. An unknown field throws, which fails the test at once.
const AbilityTotal& of(const std::vector<AbilityTotal>& totals, const char* field)
{
    for (const AbilityTotal& t : totals)
        if (t.field == QLatin1String(field)) return t;
    throw std::runtime_error("no field");
}

// Builds an equipped skin with one Con bonus (ability 2) and the variables that may explain where
// that bonus comes from.
GffStruct skin(int con_bonus, std::vector<GffStruct> vars)
{
    GffStruct item;
    set_text(item, "Tag", "prc_skin");
    set_list(item, "PropertiesList", {ability_property(2, con_bonus)});
    set_list(item, "VarTable", std::move(vars));
    return item;
}

} // namespace

TEST(RaceTable, ReadsAdjustmentsByColumnName)
{
    const RaceTable races(tables());
    EXPECT_TRUE(races.available());
    EXPECT_EQ(races.row_count(), 3);
    // The underscore of the table's label is shown as a space.
    EXPECT_EQ(races.label(0), "Half orc");
    // A "****" label and a row past the end both give an empty text.
    EXPECT_EQ(races.label(2), "");
    EXPECT_EQ(races.label(9), "");
    EXPECT_EQ(races.adjustments(1), (AbilityMap{{"Str", 2}, {"Con", -2}}));
    // Zero adjustments and "****" cells are left out of the map, so Dex, Wis and Con are absent
    // here.
    EXPECT_EQ(races.adjustments(0), (AbilityMap{{"Str", 2}, {"Int", -2}, {"Cha", -2}}));
    EXPECT_TRUE(races.adjustments(9).empty());
}

TEST(RaceTable, MissingTableIsReadOnce)
{
    auto reader = std::make_shared<MemoryTableReader>();
    const RaceTable races(reader);
    EXPECT_FALSE(races.available());
    EXPECT_FALSE(races.has_race(0));
    // Both questions above need the table, yet the failed read is not repeated.
    EXPECT_EQ(reader->reads("racialtypes"), 1);
}

TEST(ClassTable, GainsAreCumulativeUpToTheLevel)
{
    auto reader = tables();
    const ClassTable classes(reader);
    EXPECT_EQ(classes.label(1), "Red Dragon Disciple");
    EXPECT_EQ(classes.stat_gain_table(1), "cls_stat_test");
    EXPECT_EQ(classes.stat_gain_table(0), "");
    // Rows at 2 and 4 count at level 5; the "****" level is its row index + 1 = 3.
    EXPECT_EQ(classes.gains(1, 5), (AbilityMap{{"Str", 2}, {"Con", 1}}));
    // Level 2 takes the first row only; the Con row counts from level 3.
    EXPECT_EQ(classes.gains(1, 2), (AbilityMap{{"Str", 1}}));
    EXPECT_EQ(classes.gains(1, 10), (AbilityMap{{"Str", 3}, {"Con", 1}}));
    EXPECT_TRUE(classes.gains(1, 0).empty());
    EXPECT_TRUE(classes.gains(0, 10).empty());
    EXPECT_TRUE(classes.gains(2, 10).empty());
    // Asked twice on purpose of the count below: the missing table must be remembered as missing
    // and not looked for again.
    EXPECT_TRUE(classes.gains(2, 10).empty());
    EXPECT_EQ(reader->reads("cls_stat_test"), 1);
    EXPECT_EQ(reader->reads("cls_stat_gone"), 1);
    EXPECT_EQ(reader->reads("classes"), 1);
}

TEST(CharacterClasses, SkipsEntriesWithoutClassOrLevel)
{
    GffStruct player;
    GffStruct no_class;
    set_int(no_class, "ClassLevel", 3);
    // Class 7 has level 0 and the third entry has no class, so both drop out; the others keep
    // their order in the list.
    set_list(player, "ClassList", {class_entry(4, 5), class_entry(7, 0), no_class, class_entry(1, 2)});
    EXPECT_EQ(character_classes(player), (std::vector<std::pair<int, int>>{{4, 5}, {1, 2}}));
    EXPECT_TRUE(character_classes(GffStruct()).empty());
}

TEST(AbilityBreakdown, RaceClassAndItemComponents)
{
    auto reader = tables();
    const RaceTable races(reader);
    const ClassTable classes(reader);
    GffStruct player;
    // Row 1 is Stonekin, with Str +2 and Con -2.
    set_int(player, "Race", 1);
    set_int(player, "Str", 16);
    set_int(player, "Dex", 12);
    set_list(player, "ClassList", {class_entry(1, 10)});
    GffStruct ring;
    set_text(ring, "Tag", "ring_dex");
    // Two Dex bonuses on one item become a single component of 2 + 1 = 3.
    set_list(ring, "PropertiesList", {ability_property(1, 2), ability_property(1, 1)});
    set_list(player, "Equip_ItemList", {ring});

    // The empty third argument means no namer, so the ring is labelled with its tag.
    const auto totals = ability_breakdown(player, &races, {}, &classes);
    ASSERT_EQ(totals.size(), 6u);
    EXPECT_EQ(totals[0].field, "Str");
    EXPECT_EQ(totals[5].field, "Cha");
    const AbilityTotal& str = of(totals, "Str");
    EXPECT_EQ(str.base, 16);
    // Base 16, race +2, and +3 from the class steps at levels 2, 4 and 10.
    EXPECT_EQ(str.total(), 21);
    ASSERT_EQ(str.components.size(), 2u);
    EXPECT_EQ(str.components[0], (Component{"Stonekin", 2, ComponentKind::Race}));
    EXPECT_EQ(str.components[1], (Component{"Red Dragon Disciple 10", 3, ComponentKind::Class}));
    EXPECT_EQ(of(totals, "Con").total(), -1); // no stored Con: base 0, race -2, class +1
    const AbilityTotal& dex = of(totals, "Dex");
    ASSERT_EQ(dex.components.size(), 1u);
    EXPECT_EQ(dex.components[0], (Component{"ring_dex", 3, ComponentKind::Item}));
    EXPECT_TRUE(dex.attributed);

    // Tables not given leave their components out entirely.
    const auto bare = ability_breakdown(player);
    EXPECT_TRUE(of(bare, "Str").components.empty());
    // The item bonus stays, since it is read from the character and needs no table.
    EXPECT_EQ(of(bare, "Dex").components.size(), 1u);
}

// The sheet adds item bonuses to one ability as the game does, up to +12.
TEST(Stacking, ItemAbilityBonusesAddUpToTwelve)
{
    GffStruct amulet, helm;
    set_text(amulet, "Tag", "amulet");
    // Str gets 8 + 6 = 14 from the two items, over the limit of 12, while Wis gets 2 + 2 = 4 and
    // stays under it.
    set_list(amulet, "PropertiesList", {ability_property(4, 2), ability_property(0, 8)});
    set_text(helm, "Tag", "helm");
    set_list(helm, "PropertiesList", {ability_property(4, 2), ability_property(0, 6)});
    GffStruct player;
    set_int(player, "Str", 14);
    set_int(player, "Wis", 10);
    set_list(player, "Equip_ItemList", {amulet, helm});
    const auto totals = ability_breakdown(player);
    EXPECT_EQ(of(totals, "Wis").total(), 14);
    EXPECT_EQ(of(totals, "Wis").components.size(), 2u);
    const AbilityTotal& str = of(totals, "Str");
    EXPECT_EQ(str.total(), 14 + 12);
    ASSERT_EQ(str.components.size(), 3u);
    // Both items keep their full amounts and the excess is taken off as a component of its own: 8
    // + 6 - 2 = 12.
    EXPECT_EQ(str.components.back(), (Component{"Item bonus limit (+12)", -2, ComponentKind::Limit}));
}

TEST(AbilityBreakdown, RegistrySplitsASkinOnlyWhenItAddsUp)
{
    GffStruct player;
    set_int(player, "Con", 14);
    // Registry by index; the third name is empty and is skipped.
    const std::vector<GffStruct> vars = {var("PRC_CBon_Names", 3), var_text("PRC_CBon_Names_0", "Template_Saint_con"),
                                         var_text("PRC_CBon_Names_1", "Template_Half_troll_con"),
                                         var_text("PRC_CBon_Names_2", ""), var("Template_Saint_con", 2),
                                         var("Template_Half_troll_con", 6)};
    // The registered amounts 2 + 6 equal the skin's bonus of 8, so the skin is replaced by its
    // templates.
    set_list(player, "Equip_ItemList", {skin(8, vars)});
    auto totals = ability_breakdown(player);
    const AbilityTotal& con = of(totals, "Con");
    ASSERT_EQ(con.components.size(), 2u);
    // The name loses its "Template_" start and "_con" end, and its underscores become spaces. Half
    // troll comes first although the registry lists Saint first.
    EXPECT_EQ(con.components[0], (Component{"Half troll", 6, ComponentKind::Template}));
    EXPECT_EQ(con.components[1], (Component{"Saint", 2, ComponentKind::Template}));
    EXPECT_TRUE(con.of_kind(ComponentKind::Item).empty());
    EXPECT_TRUE(con.attributed);
    EXPECT_EQ(con.total(), 22);

    std::vector<GffStruct> short_vars = vars;
    // Now 2 + 4 = 6 falls short of 8, so the split is refused: the skin stays one item component
    // and the total is marked as not attributed.
    short_vars.back() = var("Template_Half_troll_con", 4);
    set_list(player, "Equip_ItemList", {skin(8, short_vars)});
    // This assignment destroys the elements that con refers to, so con must not be used from here
    // on.
    totals = ability_breakdown(player, nullptr, [](const GffStruct&) { return std::optional<QString>("Creature skin"); });
    const AbilityTotal& unsplit = of(totals, "Con");
    ASSERT_EQ(unsplit.components.size(), 1u);
    EXPECT_EQ(unsplit.components[0], (Component{"Creature skin", 8, ComponentKind::Item}));
    EXPECT_FALSE(unsplit.attributed);
}

TEST(AbilityBreakdown, ItemLabelFallsBackWhenTheNamerFails)
{
    GffStruct item;
    // The namer throws and the item has neither a tag nor a name, which leaves the given fallback.
    EXPECT_EQ(item_label(item, [](const GffStruct&) -> std::optional<QString> { throw std::runtime_error("x"); },
                         "item"),
              "item");
    set_text(item, "Tag", "tagged");
    // An empty text from the namer counts as no name, so the tag is taken.
    EXPECT_EQ(item_label(item, [](const GffStruct&) { return std::optional<QString>(""); }, "item"), "tagged");
    item.set("LocalizedName", GffField::locstring(LocString::of("Belt of Giant Strength")));
    // The item's own name goes before its tag, which is still set.
    EXPECT_EQ(item_label(item, {}, "item"), "Belt of Giant Strength");
}

TEST(AbilityBreakdownCorpus, RealCharactersAddUp)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    CORPUS_SKIP_IF_ABSENT("2da");
    // The folder of classes.2da has to hold racialtypes and the gain tables as well.
    auto reader = std::make_shared<FolderTableReader>(
        QFileInfo(corpus::find(QStringLiteral("2da/classes.2da"))).absolutePath());
    const RaceTable races(reader);
    const ClassTable classes(reader);
    ASSERT_TRUE(races.available());
    ASSERT_TRUE(classes.available());
    const QStringList files = corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")});
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        Gff gff;
        try {
            gff = read_gff(corpus::read(path));
        } catch (const std::exception&) {
            continue; // damaged samples belong to the reader's tests
        }
        const auto totals = ability_breakdown(gff.root, &races, {}, &classes);
        ASSERT_EQ(totals.size(), 6u);
        for (const AbilityTotal& t : totals) {
            // Comparing optionals also requires that the field is stored: a character without it
            // gives an empty value, which does not equal a base of 0.
            EXPECT_EQ(std::optional<std::int64_t>(t.base), gff.root.get_int(t.field.toLatin1())) << t.field.toStdString();
            int sum = t.base;
            for (const Component& c : t.components) sum += c.amount;
            EXPECT_EQ(t.total(), sum);
        }
    }
}
