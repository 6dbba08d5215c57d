/*
 * Pins down three things that edits to a save depend on: integers are checked against the field
 * type that will hold them, typed numbers parse the same under any locale, and copied items get
 * unused object ids. The first two tests are tables of cases fed to one function. The id tests
 * write a synthetic save into a temporary folder and open a SaveEditor on it, because the starting
 * id depends on what the save already holds. From there the editor counts upward, and a replay
 * sets the count back.
 */
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/session/save_editor.h"
#include "support/comma_locale.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace quillmoor;
using brinmarch::Bytes;
using brinmarch::GffType;

TEST(CheckStorable, RefusesWhatTheFieldCannotHoldAndNamesItsRange)
{
    struct Case {
        GffType type;
        std::int64_t value;
        // The CExoString row expects no complaint because a type without an integer range is not
        // range-checked here.
        const char* message; // empty when it fits
    } cases[] = {
        {GffType::Byte, 255, ""},
        {GffType::Byte, 256, "Strength must lie between 0 and 255 (a BYTE field), not 256"},
        {GffType::Byte, -1, "Strength must lie between 0 and 255 (a BYTE field), not -1"},
        {GffType::Char, -128, ""},
        {GffType::Char, 128, "Strength must lie between -128 and 127 (a CHAR field), not 128"},
        {GffType::Short, -32769, "Strength must lie between -32768 and 32767 (a SHORT field), not -32769"},
        {GffType::Dword, 4294967295, ""},
        {GffType::Dword, 4294967296,
         "Strength must lie between 0 and 4294967295 (a DWORD field), not 4294967296"},
        {GffType::Int, -2147483649,
         "Strength must lie between -2147483648 and 2147483647 (a INT field), not -2147483649"},
        {GffType::Dword64, -1,
         "Strength must lie between 0 and 18446744073709551615 (a DWORD64 field), not -1"},
        {GffType::CExoString, 1 << 30, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            check_storable(QStringLiteral("Strength"), c.type, c.value);
            // Reached only when nothing was thrown, so a row that expects a message fails here; a
            // row that expects none fails in the catch instead.
            EXPECT_STREQ(c.message, "");
        } catch (const SaveEditError& e) {
            EXPECT_EQ(e.message(), QLatin1String(c.message));
        }
    }
    // UINT64_MAX does not fit the table's int64_t column. It must reach the check unsigned: taken
    // as int64_t it would become -1, which Dword64 refuses and Int64 accepts, the reverse of both
    // expectations.
    EXPECT_NO_THROW(check_storable(QStringLiteral("Gold"), GffType::Dword64, UINT64_MAX));
    EXPECT_THROW(check_storable(QStringLiteral("Gold"), GffType::Int64, UINT64_MAX), SaveEditError);
}

// A real number reads as the program writes it, in the C library's grammar, whatever locale the
// program took from the environment: a comma is never its decimal point.
TEST(ParseReal, ReadsTheSameInEveryLocale)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* typed;
        // Empty means the text is refused. Overflow and underflow are not refusals: 1e999 reads as
        // infinity and -1e-999 as negative zero.
        std::optional<double> read;
    } cases[] = {
        {"1.5", 1.5},       {" -0.25 ", -0.25}, {"+3", 3.0},        {".5", 0.5},       {"5.", 5.0},
        {"1e-7", 1e-7},     {"1E3", 1000.0},    {"-1e+2", -100.0},  {"inf", inf},      {"-Infinity", -inf},
        {"1e999", inf},     {"-1e999", -inf},   {"0.0001e-999", 0}, {"1e-999", 0.0},   {"0e999", 0.0},
        {"-1e-999", -0.0},  {"2,5", {}},        {"1,000.5", {}},    {"", {}},          {"+-1", {}},
        {"++1", {}},        {"+", {}},          {"0x10", {}},       {"nan(1)", {}},    {"1_000.5", {}},
        {"1e", {}},         {"1.5.2", {}},      {"½", {}},
    };
    const auto run = [&](const char* locale) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + " under " + locale);
            const std::optional<double> read = parse_real(QString::fromUtf8(c.typed));
            // ASSERT leaves only this lambda, so a mismatch drops the remaining cases for this
            // locale but never dereferences an empty optional below.
            ASSERT_EQ(read.has_value(), c.read.has_value());
            if (!read) continue;
            EXPECT_EQ(*read, *c.read);
            // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign.
            EXPECT_EQ(std::signbit(*read), std::signbit(*c.read));
        }
        // NaN equals nothing, itself included, so it cannot be a table row; value_or(0) turns a
        // refusal into a plain failure.
        EXPECT_TRUE(std::isnan(parse_real(QStringLiteral("NaN")).value_or(0)));
        // What the screen shows reads back to the value it shows.
        for (const double v : {0.1, -2.5e-300, 1234.5, 3.4028234663852886e38, 1e16})
            EXPECT_EQ(parse_real(real_text(v)), v) << locale;
    };
    run("C");
    const CommaDecimalLocale comma;
    // The "C" run comes first so that its checks still count on a machine where no comma-decimal
    // locale can be set.
    if (!comma.active()) GTEST_SKIP() << comma.why_not.toStdString();
    run("a comma-decimal locale");
}

TEST(FreshIds, ACopyGetsNewIdsChildrenFirstAndTheSameOnReplay)
{
    QTemporaryDir dir;
    const QString folder =
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - Ids"),
                                 save_builder::synthetic_parts());
    SaveEditor ed(SaveGame{folder});
    const GffStruct bag =
        SaveEditor::item_at(SaveEditor::player_struct(ed.module_tree()), {{brinmarch::Bytes("ItemList"), 2}});
    // Lists the two contained items before their container, the order in which a copy is numbered.
    // It dereferences without checking, so the struct must hold at least two items with ids.
    auto ids = [](const GffStruct& s) {
        const auto& items = s.get_list("ItemList")->structs;
        return std::vector<std::int64_t>{*items[0].get_int("ObjectId"), *items[1].get_int("ObjectId"),
                                         *s.get_int("ObjectId")};
    };
    const GffStruct copy = copy_with_fresh_ids(ed, bag);
    const std::vector<std::int64_t> fresh = ids(copy);
    // Above every id of the save: module.ifo's run to 111, an area's chest holds 301.
    EXPECT_EQ(fresh[0], 302);
    EXPECT_EQ(fresh[1], fresh[0] + 1);
    EXPECT_EQ(fresh[2], fresh[0] + 2); // the bag after what it holds
    EXPECT_EQ(ids(bag), (std::vector<std::int64_t>{105, 106, 104}));
    EXPECT_EQ(*copy.get_list("ItemList")->structs[0].get_bytes("Tag"), Bytes("nw_it_mpotion001"));
    // Without the reset the next copy would continue at 305 instead of starting again at 302.
    ed.replay(); // a reset hands out the same ids again
    EXPECT_EQ(ids(copy_with_fresh_ids(ed, bag)), fresh);
}

TEST(FreshIds, StayAboveAnIdDeepInAnAreaNotYetOpenedAndIgnoreTheReservedRange)
{
    using brinmarch::GffField;
    using brinmarch::GffList;
    using brinmarch::GffStruct;
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct item(0);
    item.set("ObjectId", GffField::integer(GffType::Dword, 50000));
    GffStruct holder(0);
    // The item sits in a struct field inside a list entry, so the search for the highest id has to
    // descend through both kinds of nesting.
    holder.set("Item", GffField::structure(item));
    GffStruct reserved(0);
    // If this id counted, the first new one would be 0x7F000002 rather than 50001.
    reserved.set("ObjectId", GffField::integer(GffType::Dword, 0x7F000001));
    parts.areas.back().git.root.set("Deep List", GffField::list(GffList({holder, reserved})));
    QTemporaryDir dir;
    const QString folder =
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - Deep"), parts);
    SaveEditor ed(SaveGame{folder});
    EXPECT_EQ(ed.new_object_id(), 50001);
    // The count advances on each call, even though nothing carrying 50001 was added to the save in
    // between.
    EXPECT_EQ(ed.new_object_id(), 50002);
}
