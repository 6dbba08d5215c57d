/*
 * Checks field_meaning, which turns the label and raw value of a character field into a readable
 * title and description, and is_reserved_label, which spots placeholder rows in tables. The label
 * decides the kind of id; names then come from a FieldNames object, from fixed lists and ranges,
 * or from a 2DA read through an optional TableReader. The fakes supply one known name per kind so
 * that expected titles can be spelled out. The last test swaps in names backed by an empty
 * CharacterReference.
 */
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/raw_field_meaning.h"
#include "brinmarch/game_data/table_reader.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace brinmarch;

namespace
{

// Ids other than the known one get a placeholder text, so a title is still produced for them. Base
// items are the exception: an unknown one gives no value, and field_meaning must then give no
// meaning.
class FakeNames final : public FieldNames
{
public:
    QString feat_name(int id) const override
    {
        return id == 2 ? QStringLiteral("Alertness") : QStringLiteral("Unknown feat %1").arg(id);
    }
    QString feat_description(int id) const override { return id == 2 ? QStringLiteral("Alert.") : QString(); }
    QString spell_name(int id) const override
    {
        return id == 0 ? QStringLiteral("Acid Fog") : QStringLiteral("Unknown spell %1").arg(id);
    }
    QString spell_description(int id) const override { return QStringLiteral("Spell text %1").arg(id); }
    QString skill_name(int id) const override
    {
        return id == 0 ? QStringLiteral("Animal Empathy") : QStringLiteral("Skill %1").arg(id);
    }
    QString class_name(int id) const override
    {
        return id == 27 ? QStringLiteral("Shadowdancer") : QStringLiteral("Class %1").arg(id);
    }
    QString race_name(int id) const override
    {
        return id == 6 ? QStringLiteral("Human") : QStringLiteral("Race %1").arg(id);
    }
    std::optional<QString> base_item_type(int id) const override
    {
        if (id == 1) return QStringLiteral("Longsword");
        return std::nullopt;
    }
};

// Serves tables from text, looked up by exact name. A name that was not put in gives no value,
// just like a table that is not installed.
class FakeTables final : public TableReader
{
public:
    QMap<QString, QString> texts;
    std::optional<Table2da> read_2da(const QString& name) const override
    {
        if (!texts.contains(name)) return std::nullopt;
        return parse_2da(texts.value(name));
    }
};

// Fixes the integer cases to a signed 64-bit value, so that other types in the case list stand out
// as deliberate.
GffValue i(std::int64_t v)
{
    return v;
}

} // namespace

TEST(FieldMeaning, NamesIdsOfKnownKinds)
{
    const FakeNames names;
    FakeTables tables;
    tables.texts["appearance"] =
        "2DA V2.0\n\n   LABEL        STRING_REF\n0  Dwarf_Male   ****\n1  ****         5\n";
    // Two columns differ only in the case of their name. The first must be taken, which gives
    // First Set and not Second.
    tables.texts["soundset"] = "2DA V2.0\n\n   RESREF  label     Label\n0  x       First_Set Second\n";
    tables.texts["phenotype"] = "2DA V2.0\n\n   Name  Label\n0  a\n"; // row too short for its label
    // The row exists but the table has no label column, so no name can be found for it.
    tables.texts["creaturesize"] = "2DA V2.0\n\n   NoLabelHere\n3  Huge\n";

    struct Case {
        const char* label;
        GffValue value;
        // Decides whether the tables are passed or a null pointer, since appearance and similar
        // ids can be named only through a table.
        bool with_stack;
        std::optional<FieldMeaning> expected;
    };
    const auto m = [](const char16_t* title, const char16_t* description = u"") {
        return std::optional<FieldMeaning>(
            FieldMeaning{QString::fromUtf16(title), QString::fromUtf16(description)});
    };
    // The alignment cases sit on the borders: 30 is still Evil and 31 Neutral, 69 is still Neutral
    // and 70 Lawful. The value 1 << 40 must be refused, because cut to 32 bits it would become 0
    // and be shown as a feat nobody stored. An unsigned integer is accepted like a signed one,
    // while text and floats never are.
    const Case cases[] = {
        {"Class", i(27), false, m(u"Class #27: Shadowdancer")},
        {"LvlStatClass", i(99), false, m(u"Class #99: Class 99")},
        {"Feat", i(2), false, m(u"Feat #2: Alertness", u"Alert.")},
        {"Feat", Bytes("2"), false, std::nullopt}, // a text is never an id
        {"Feat", float(2), false, std::nullopt},
        {"Feat", i(std::int64_t(1) << 40), false, std::nullopt},
        {"Feat", std::uint64_t(2), false, m(u"Feat #2: Alertness", u"Alert.")},
        {"Spell", i(0), false, m(u"Spell #0: Acid Fog", u"Spell text 0")},
        {"Race", i(6), false, m(u"Race #6: Human")},
        {"Subrace", i(6), false, m(u"Race #6: Human")},
        {"Skill", i(0), false, m(u"Skill #0: Animal Empathy")},
        {"BaseItem", i(1), false, m(u"Base item #1: Longsword")},
        {"BaseItem", i(500), false, std::nullopt},
        {"Gender", i(0), false, m(u"Gender: Male")},
        {"Gender", i(4), false, m(u"Gender: None")},
        {"Gender", i(5), false, std::nullopt},
        {"Gender", i(-1), false, std::nullopt},
        {"GoodEvil", i(85), false, m(u"Good\u2013Evil 85: Good")},
        {"GoodEvil", i(30), false, m(u"Good\u2013Evil 30: Evil")},
        {"GoodEvil", i(31), false, m(u"Good\u2013Evil 31: Neutral")},
        {"LawfulChaotic", i(69), false, m(u"Law\u2013Chaos 69: Neutral")},
        {"LawfulChaotic", i(70), false, m(u"Law\u2013Chaos 70: Lawful")},
        {"LvlStatAbility", i(5), false, m(u"Ability raised at this level: Charisma")},
        {"LvlStatAbility", i(6), false, std::nullopt},
        {"Appearance_Type", i(0), false, std::nullopt}, // no stack
        {"Appearance_Type", i(0), true, m(u"Appearance #0: Dwarf Male")},
        {"Appearance_Type", i(1), true, std::nullopt},               // "****"
        {"Appearance_Type", i(7), true, std::nullopt},               // no such row
        {"SoundSetFile", i(0), true, m(u"Sound set #0: First Set")}, // the first label column
        {"Phenotype", i(0), true, std::nullopt},
        {"CreatureSize", i(3), true, std::nullopt},
        {"Tag", i(3), true, std::nullopt},
        {"class", i(27), false, std::nullopt}, // labels are exact
    };
    for (const Case& c : cases) {
        const auto got =
            field_meaning(QString::fromLatin1(c.label), c.value, names, c.with_stack ? &tables : nullptr);
        // Presence is compared first, and the contents only if both sides have a value, so a
        // missing meaning is reported without a bad dereference.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.label;
        if (got && c.expected) {
            EXPECT_EQ(got->title, c.expected->title) << c.label;
            EXPECT_EQ(got->description, c.expected->description) << c.label;
        }
    }
    EXPECT_FALSE(field_meaning("Appearance_Type", i(0), names, &tables)->title.isEmpty());
    // A reader that lacks the table must act like no reader at all.
    const FakeTables none;
    EXPECT_FALSE(field_meaning("Appearance_Type", i(0), names, &none)); // table missing
}

TEST(ReservedLabel, OnlyExactMarkers)
{
    // A marker has to stand as a whole word, in any case, bounded by spaces, underscores or the
    // ends of the label. So xp2_padding is reserved, but paddings and unreserved are not. Blank
    // and absent labels count as reserved too.
    struct Case {
        std::optional<QString> label;
        bool reserved;
    } cases[] = {
        {QStringLiteral("****"), true},
        {QStringLiteral("   "), true},
        {QString(), true},
        {std::nullopt, true},
        {QStringLiteral("Reserved_12"), true},
        {QStringLiteral("xp2_padding"), true},
        {QStringLiteral("CEP_Padding"), true},
        {QStringLiteral("bio_reserved"), true},
        {QStringLiteral("bio reserved"), true},
        {QStringLiteral("DELETED_SPELL"), true},
        {QStringLiteral(" padding "), true},
        {QStringLiteral("Remove Disease"), false},
        {QStringLiteral("Padded Armor"), false},
        {QStringLiteral("Mind Blank"), false},
        {QStringLiteral("Point Blank Shot"), false},
        {QStringLiteral("Empty Body"), false},
        {QStringLiteral("paddings"), false},
        {QStringLiteral("unreserved"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_reserved_label(c.label), c.reserved) << c.label.value_or("<absent>").toStdString();
}

TEST(FieldMeaning, TheReferenceAndBuiltInTablesNameIds)
{
    // Must be declared before the names object that is built from it, so that it is also destroyed
    // after it.
    const brinmarch::CharacterReference reference; // empty: built-in names and placeholders
    const brinmarch::ReferenceFieldNames names(reference);
    // No table reader is passed, so only built-in names can answer. A missing meaning becomes an
    // empty string, which fails the checks below with a readable message.
    auto title = [&](const char* label, std::int64_t value) {
        const auto m = brinmarch::field_meaning(QString::fromLatin1(label), brinmarch::GffValue(value), names);
        return m ? m->title : QString();
    };
    EXPECT_EQ(title("Class", 10), QStringLiteral("Class #10: Wizard"));
    // Only the start is compared, which leaves room for further text after the race name.
    EXPECT_TRUE(title("Race", 1).startsWith(QStringLiteral("Race #1: Elf")));
    EXPECT_TRUE(title("GoodEvil", 80).contains(QStringLiteral("Good")));
    EXPECT_TRUE(title("LawfulChaotic", 10).contains(QStringLiteral("Chaotic")));
}
