/*
 * Fixes the wording that describe_property builds from a property's type, subtype and cost row,
 * and tests the helpers that recognise script powers, say which magnitudes can be edited and offer
 * templates for new properties. A line starts with the type's name, adds the subtype's name where
 * one is known, and ends with a magnitude or a label from the cost table. Most cases use an
 * invented vocabulary and invented cost tables, so the expected text shows which rule supplied
 * each word. A few use the shipped names to check that the real data fits those rules.
 */
#include "brinmarch/game_data/item_properties.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character_reference.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// The row number comes before the table, so prop(16, 10, 1, 7) means row 1 of cost table 7.
// Without a fourth argument the table is 0, for which FakeCosts has no rows.
ItemProperty prop(qint64 type, qint64 subtype, qint64 cost_value = 0, qint64 cost_table = 0)
{
    ItemProperty p;
    p.property_name = type;
    p.subtype = subtype;
    p.cost_table = cost_table;
    p.cost_value = cost_value;
    return p;
}

// The vocabulary holds its maps as shared, read-only pointers, so each literal has to be wrapped
// like this.
std::shared_ptr<const IdTextMap> map(IdTextMap m)
{
    return std::make_shared<const IdTextMap>(std::move(m));
}

// A vocabulary made in code: N is "N<type>" for every type, so each case shows its own rule.
PropertyVocabulary vocabulary(const CharacterReference& reference)
{
    IdTextMap names;
    for (int type = 0; type < 100; ++type)
        names[type] = QStringLiteral("N%1").arg(type);
    names[0] = QStringLiteral("Ability Bonus");
    // Gives a nameless type in the middle of the named range. Together with 200, which lies past
    // the end, it covers both ways of reaching the "Property N" fallback.
    names.erase(42);
    PropertyVocabulary v;
    v.names = map(names);
    // The maps are sparse on purpose: feat 2, on-hit spell 4 and skill 77 are missing, so cases
    // can show that an unknown subtype is left out and not printed as a number.
    v.feats = map({{1, "Alertness"}});
    v.spells = map({{10, "Fireball"}, {11, "Light"}, {12, "Bless"}});
    v.onhit_spells = map({{3, "Acid Splash"}});
    v.skills = map({{0, "Animal Empathy"}, {5, "Hide"}, {40, "PRC Skill"}});
    // Light, spell 11, has no level here, so its line must leave the level out: "Light (unlimited
    // use)" beside "Fireball (level 5, unlimited use)".
    v.spell_levels = map({{10, "5"}, {12, "1"}});
    // Only the address is stored, so the caller's reference must outlive the vocabulary that is
    // returned.
    v.reference = &reference;
    return v;
}

// Gives describe_property cost tables whose rows each have a label of a different shape, without
// any game files.
class FakeCosts : public CostOptionsSource
{
public:
    IdTextMap cost_options(qint64 cost_table) const override
    {
        // Acts as a table that cannot be read. The description must survive the exception and fall
        // back to the row number, so row 1 gives "N44 +1".
        if (cost_table == 99) throw std::runtime_error("table damaged");
        // Shaped like the game's weight, spell resistance and penalty tables: row numbers that
        // mean something else, labelled by the talk table ("10%") or by their own Label.
        if (cost_table == 10) return {{0, "Random"}, {1, "80%"}, {5, "10%"}};
        // Labels come with and without the leading word. Row 0, "Bonus 10", must be shown as 10,
        // just as row 2, "14", is shown as 14.
        if (cost_table == 11) return {{0, "Bonus 10"}, {1, "Bonus 12"}, {2, "14"}};
        // The minus sign has to come from the label. Row 3, "Penalty -3", gives "N60 -3", where
        // the row number alone would give a misleading +3.
        if (cost_table == 20) return {{0, "Random"}, {1, "Penalty -1"}, {2, "-2"}, {3, "Penalty -3"}};
        // Each label equals its row number, so these keep the plain "+N" form. Row 4 is missing
        // and still reads +4.
        if (cost_table == 25) return {{1, "1"}, {3, "3"}, {11, "11"}};
        if (cost_table != 7) return {};
        // One label of each shape: dice with stray spaces, a signed number, a percentage, a name,
        // text with its own colon, "Random", a negative fraction, a blank and a percentage with a
        // space. A new formatting rule should be checked against all of them.
        return {{1, " 1d6 "},  {2, "+5"},   {3, "50%"}, {4, "Fireball"}, {5, "Mode: Fast"},
                {6, "Random"}, {7, "-2.5"}, {8, "  "},  {9, "10 %"}};
    }
};

} // namespace

TEST(DescribeProperty, Rules)
{
    CharacterReference reference;
    // Class 150 is known only through this map, so it shows where names beyond the built-in
    // classes come from. Class 151 is in neither place and reads "Class 151".
    reference.prc_class_names = {{150, "Warblade"}};
    const PropertyVocabulary v = vocabulary(reference);
    const FakeCosts costs;
    // The fallback depends on the kind of property. For type 44, rows 6 (Random), 8 (blank) and 40
    // (missing) show the row as +6, +8 and +40. For damage bonus type 16, rows 6 and 40 show only
    // "Fire", because there a row number is not an amount.
    struct Case {
        ItemProperty p;
        const char* line;
    };
    // Row 0 means no magnitude, so prop(0, 1, 0) ends after "Dexterity" while row 8 adds "+8". An
    // unknown subtype is dropped but the magnitude stays: prop(0, 9, 2) gives "Ability Bonus +2".
    // Damage immunity keeps its own percentages, so prop(20, 6, 1, 7) reads 5% even though row 1
    // of table 7 says 1d6.
    const Case cases[] = {
        {prop(0, 1, 8), "Ability Bonus: Dexterity +8"},
        {prop(0, 1, 0), "Ability Bonus: Dexterity"},
        {prop(0, 9, 2), "Ability Bonus +2"},
        {prop(27, 4, 3), "N27: Wisdom +3"},
        {prop(200, 0, 0), "Property 200"},
        {prop(200, 0, 3), "Property 200 +3"},
        {prop(42, 0, 1), "Property 42 +1"},
        {prop(63, 4), "N63: Fighter"},
        {prop(63, 150), "N63: Warblade"},
        {prop(63, 151), "N63: Class 151"},
        {prop(13, 10, 3), "N13 3: Wizard"},
        {prop(78, 0, 4), "N78 4"},
        {prop(52, 5, 10), "N52: Hide +10"},
        {prop(29, 40, 2), "N29: PRC Skill +2"},
        {prop(52, 77, 1), "N52 +1"},
        {prop(16, 10, 6), "N16: Fire"},
        {prop(16, 3, 6), "N16"},
        // With the game's tables a damage bonus also shows its amount.
        {prop(16, 10, 1, 7), "N16: Fire 1d6"},
        {prop(33, 2, 2, 7), "N33: Slashing +5"},
        {prop(16, 10, 6, 7), "N16: Fire"},
        {prop(16, 10, 40, 7), "N16: Fire"},
        {prop(20, 6, 1, 7), "N20: Acid 5%"},
        {prop(23, 10, 3), "N23: Fire 15/-"},
        {prop(23, 10, 10), "N23: Fire 50/-"},
        {prop(23, 10, 11), "N23: Fire"},
        {prop(20, 6, 7), "N20: Acid 100%"},
        {prop(20, 6, 9), "N20: Acid"},
        {prop(24, 0, 1), "N24: Bludgeoning 5%"},
        {prop(12, 1), "N12: Alertness"},
        {prop(12, 2), "N12"},
        {prop(15, 359, 10), "Activate Item \u2014 3 uses/day"},
        {prop(15, 359, 0), "Activate Item"},
        {prop(15, 329, 1), "Unique Power \u2014 single use"},
        {prop(15, 10, 13), "N15: Fireball (level 5, unlimited use)"},
        {prop(15, 11, 13), "N15: Light (unlimited use)"},
        {prop(15, 12, 0), "N15: Bless (level 1)"},
        {prop(15, 11, 0), "N15: Light"},
        {prop(15, 500, 13), "N15"},
        {prop(82, 3, 1), "N82: Acid Splash"},
        {prop(82, 4, 1), "N82"},
        {prop(40, 0, 2), "N40: Universal +2"},
        {prop(49, 0, 2), "N49: Universal"},
        {prop(40, 65535, 2), "N40 +2"},
        {prop(49, 65535, 2), "N49"},
        {prop(37, 9), "N37: Death Magic"},
        {prop(28, 4, 2), "N28: Deflection"},
        {prop(4, 6, 2), "N4: Human +2"},
        {prop(64, 29), "N64: Ooze"},
        {prop(65, 4), "N65: True Neutral"},
        {prop(62, 0), "N62"},
        // The three charts numbered as the game's own tables number them.
        {prop(54, 0), "N54: Abjuration"},
        {prop(54, 7), "N54: Transmutation"},
        {prop(54, 8), "N54"},
        {prop(41, 1, 2), "N41: Fortitude +2"},
        {prop(41, 2, 1), "N41: Will +1"},
        {prop(41, 3, 3), "N41: Reflex +3"},
        {prop(50, 1, 2), "N50: Fortitude"},
        {prop(83, 5), "N83: Holy"},
        {prop(83, 6), "N83: Evil"},
        // Other types: the cost table's label when it names a thing.
        {prop(44, 0, 1, 7), "N44: 1d6"},
        {prop(44, 0, 4, 7), "N44: Fireball"},
        {prop(44, 0, 5, 7), "N44 \u2014 Mode: Fast"},
        // A magnitude whose table says something other than its row shows the table's value.
        {prop(44, 0, 2, 7), "N44 +5"},
        {prop(44, 0, 3, 7), "N44: 50%"},
        {prop(44, 0, 6, 7), "N44 +6"},
        {prop(44, 0, 7, 7), "N44 -2.5"},
        {prop(44, 0, 8, 7), "N44 +8"},
        {prop(44, 0, 9, 7), "N44: 10 %"},
        {prop(44, 0, 40, 7), "N44 +40"},
        {prop(44, 0, 1, 99), "N44 +1"},
        {prop(11, 0, 5, 10), "N11: 10%"},
        {prop(11, 0, 1, 10), "N11: 80%"},
        {prop(11, 0, 0, 10), "N11"},
        {prop(39, 0, 2, 11), "N39: 14"},
        {prop(39, 0, 0, 11), "N39: 10"},
        {prop(60, 0, 3, 20), "N60 -3"},
        {prop(29, 5, 3, 20), "N29: Hide -3"},
        {prop(27, 0, 2, 20), "N27: Strength -2"},
        {prop(52, 5, 3, 25), "N52: Hide +3"},
        {prop(52, 5, 11, 25), "N52: Hide +11"},
        {prop(52, 5, 4, 25), "N52: Hide +4"},
        // A chart without the bonus flag shows a penalty's value, never a bare number.
        {prop(28, 0, 2, 20), "N28: Dodge -2"},
        {prop(49, 0, 1, 20), "N49: Universal -1"},
        {prop(48, 1, 1, 11), "N48: Stun"},
        {prop(41, 1, 3, 20), "N41: Fortitude -3"},
        // Damage Penalty has no subtype table: its subtype 0 is no damage type.
        {prop(21, 0, 1, 20), "N21 -1"},
        // 65535 stands for no magnitude.
        {prop(35, 0, 65535), "N35"},
        {prop(35, 0, 65535, 7), "N35"},
        {prop(40, 0, 65535, 20), "N40: Universal"},
        {prop(0, 1, 65535), "Ability Bonus: Dexterity"},
        {prop(12, 1, 65535), "N12: Alertness"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe_property(c.p, v, &costs), QString::fromUtf8(c.line))
            << c.p.property_name << "/" << c.p.subtype << "/" << c.p.cost_value;
    // Without tables an "other" type simply shows its magnitude, and damage its type.
    EXPECT_EQ(describe_property(prop(44, 0, 1, 7), v), QStringLiteral("N44 +1"));
    // Without cost tables the amount is left out. Printing "+1" would be wrong, since row 1 of
    // table 7 stands for 1d6.
    EXPECT_EQ(describe_property(prop(16, 10, 1, 7), v), QStringLiteral("N16: Fire"));
}

// This overload takes only the type names. Subtypes still come from the built-in charts, so
// Charisma and Bard appear even though type 63 itself has no name here.
TEST(DescribeProperty, NamesOverloadKeepsTheSubtypeTables)
{
    const IdTextMap names = {{0, "Ability"}};
    EXPECT_EQ(describe_property(prop(0, 5, 1), names), QStringLiteral("Ability: Charisma +1"));
    EXPECT_EQ(describe_property(prop(63, 1), names), QStringLiteral("Property 63: Bard"));
}

TEST(DescribeProperty, ShippedNamesReadNaturally)
{
    // A Fortitude +2 item must read as Fortitude, with the names the program ships.
    EXPECT_EQ(describe_property(prop(41, 1, 2, 2)),
              QStringLiteral("Specific Saving Throw Bonus: Fortitude +2"));
    EXPECT_EQ(describe_property(prop(54, 4)), QStringLiteral("Spell School Immunity: Evocation"));
    EXPECT_EQ(describe_property(prop(52, 8, 5)), QStringLiteral("Skill Bonus: Move Silently +5"));
    // One line per property, in the order given. Keen has cost row 0 and so carries no number.
    EXPECT_EQ(describe_properties({prop(43, 0), prop(6, 0, 3)}),
              (QStringList{"Keen", "Enhancement Bonus +3"}));
}

// Returns text only for a label that names something. Row 2, "+5", is a magnitude and gives an
// empty string, as do a table that throws and a null source.
TEST(CostLabel, NamesOnlyWhatIsNotAMagnitude)
{
    const FakeCosts costs;
    // The table holds the label with spaces around it, and these must be trimmed.
    EXPECT_EQ(cost_label(prop(44, 0, 1, 7), &costs), QStringLiteral("1d6"));
    EXPECT_EQ(cost_label(prop(44, 0, 2, 7), &costs), QString());
    EXPECT_EQ(cost_label(prop(44, 0, 1, 99), &costs), QString());
    EXPECT_EQ(cost_label(prop(44, 0, 1, 7), nullptr), QString());
}

TEST(ScriptPowers, TruthTable)
{
    struct Case {
        qint64 type, subtype;
        bool activated, onhit;
    };
    // Type and subtype have to match together. Subtype 125 counts with type 82 but not with 15,
    // and subtype 359 does not count with type 16, so a check on one number alone would fail here.
    for (const Case& c :
         {Case{82, 125, false, true}, Case{15, 329, true, false}, Case{82, 124, false, false},
          Case{15, 537, true, false}, Case{15, 125, false, false}, Case{16, 359, false, false}}) {
        const ItemProperty p = prop(c.type, c.subtype);
        EXPECT_EQ(is_script_activated(p), c.activated) << c.type << "/" << c.subtype;
        EXPECT_EQ(is_onhit_unique_power(p), c.onhit) << c.type << "/" << c.subtype;
        // A tag script power is either of the two kinds, so this must stay in step with both
        // checks above.
        EXPECT_EQ(is_tag_script_power(p), c.activated || c.onhit) << c.type << "/" << c.subtype;
    }
    // Subtype 1 is the same in both calls, so the type is what decides the answer.
    EXPECT_TRUE(is_cast_spell(prop(15, 1)));
    EXPECT_FALSE(is_cast_spell(prop(82, 1)));
}

TEST(ScriptPowers, ActivationNote)
{
    // The note is kept in two halves because the tag goes between them, after a dash and in curly
    // quotes. Without a tag the halves join directly, leaving no dash or empty quotes behind.
    const QString base = QStringLiteral(
        "The module's own script decides what this does \u2014 it is not recorded on the item or anywhere in "
        "the "
        "save. Using the item fires the module's OnActivateItem event, which recognises it by its tag");
    const QString end = QStringLiteral(". Two items with this property can do entirely unrelated things.");
    EXPECT_EQ(activation_note(), base + end);
    EXPECT_EQ(activation_note(QStringLiteral("my_ring")),
              base + QStringLiteral(" \u2014 \u201Cmy_ring\u201D") + end);
}

TEST(EditableMagnitude, ByGroup)
{
    struct Case {
        qint64 type;
        bool editable;
    };
    // Types such as 16, 23 and 15 are not editable, since their number picks a row of dice,
    // resistances or uses and is not an amount. Type 49 differs from 40 and 41 although all three
    // name a saving throw. Type 200 is unknown and still editable, so a type is editable unless a
    // rule says otherwise.
    for (const Case& c : {Case{0, true}, Case{27, true}, Case{52, true}, Case{29, true}, Case{40, true},
                          Case{49, false}, Case{41, true}, Case{54, false}, Case{63, false}, Case{13, false},
                          Case{78, false}, Case{16, false}, Case{23, false}, Case{12, false}, Case{15, false},
                          Case{82, false}, Case{1, true}, Case{6, true}, Case{200, true}})
        EXPECT_EQ(editable_magnitude(prop(c.type, 0)), c.editable) << c.type;
}

TEST(AddableProperties, FourteenFreshTemplates)
{
    CharacterReference reference;
    PropertyVocabulary v = vocabulary(reference);
    std::vector<PropertyTemplate> templates = addable_properties(v);
    // Stops the test here on a wrong count, because the checks below index the list up to 13.
    ASSERT_EQ(templates.size(), 14u);
    // The order is part of the result: the checks below rely on position 4 being type 52 and
    // position 13 being type 26.
    const qint64 types[] = {0, 1, 56, 6, 52, 40, 51, 67, 35, 43, 71, 75, 38, 26};
    for (std::size_t i = 0; i < templates.size(); ++i)
        EXPECT_EQ(templates[i].property_name, types[i]) << i;
    EXPECT_EQ(templates[0].subtypes.size(), 6u);
    EXPECT_EQ(templates[0].magnitude, (std::pair<qint64, qint64>{1, 12}));
    EXPECT_EQ(templates[4].cost_table, 25);
    // The skill list comes from the vocabulary that was passed in, so added skills such as "PRC
    // Skill" are offered as well.
    EXPECT_EQ(templates[4].subtypes, *v.skills);
    EXPECT_EQ(templates[4].magnitude, (std::pair<qint64, qint64>{1, 50}));
    EXPECT_EQ(templates[13].label, QStringLiteral("Darkvision"));
    // A property without a strength has no range at all, which is different from a range of zero,
    // and its cost table is 0.
    EXPECT_EQ(templates[13].magnitude, std::nullopt);
    EXPECT_EQ(templates[13].cost_table, 0);
    // Empties the caller's list on purpose. If the templates shared their data, the next call
    // would return no ability subtypes.
    templates[0].subtypes.clear();
    EXPECT_EQ(addable_properties(v)[0].subtypes.size(), 6u); // each call hands out its own copy
}

TEST(SubtypeCharts, MatchTheirDeclaredSizes)
{
    // Listed in the same order as SUBTYPE_CHARTS. The loop runs over the charts and indexes this
    // array, so a new chart needs its size added here at the same position, or the loop would read
    // past the end.
    std::size_t sizes[] = {10, 25, 8, 7, 14, 4, 5, 9, 25, 5};
    for (std::size_t i = 0; i < SUBTYPE_CHARTS.size(); ++i)
        EXPECT_EQ(SUBTYPE_CHARTS[i].rows.size(), sizes[i]) << SUBTYPE_CHARTS[i].name;
}
