/*
 * Parses 2DA text, or builds tables in code, and checks the resulting columns, rows, cell lookups
 * and integers. parse_2da produces a Table2da whose rows keep the order of their first appearance
 * under sparse indices; rows_of and show flatten it for comparison. Cell lookups return an
 * optional: a missing row, an unknown column or a row too short gives nothing, while a stored
 * "****" or empty cell comes back as it is. The corpus tests hold the parser against
 * count_row_lines, a separate and simpler reading of the same bytes, and against known cells.
 */
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/item_property_tables.h"

#include "support/corpus.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using namespace brinmarch;

namespace {

using Rows = std::vector<std::pair<int, QStringList>>;

// Keeps the table's own order, which is the order of first insertion and not of index, so
// comparing the result also checks the order.
Rows rows_of(const Table2da& table)
{
    Rows out;
    for (const Table2da::RowView row : table)
        out.emplace_back(row.index(), row.cells());
    return out;
}

// Gives one line such as "columns [A|B] 0:[a|b] 3:[c]", so a failed case shows the whole table at
// once.
std::string show(const QStringList& columns, const Rows& rows)
{
    QString out = QStringLiteral("columns [") + columns.join(QStringLiteral("|")) + QStringLiteral("]");
    for (const auto& [index, cells] : rows)
        out += QStringLiteral(" %1:[%2]").arg(index).arg(cells.join(QStringLiteral("|")));
    return out.toStdString();
}

// Text as a reader hands it over: bytes decoded as Latin-1.
Table2da parse(const char* latin1)
{
    // Latin-1 maps each byte to the code point of the same number, so the bytes 0x85, 0xA0 and
    // 0x1F in the cases reach the parser as U+0085, U+00A0 and U+001F.
    return parse_2da(QString::fromLatin1(latin1));
}

const QStringList AB{QStringLiteral("A"), QStringLiteral("B")};
const QStringList ABC{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

} // namespace

TEST(Parse2da, SplitsLinesHeaderColumnsAndRows)
{
    // One input and the complete table expected from it. Input without a usable header expects no
    // columns and no rows, not an error.
    struct Case {
        const char* name;
        const char* text;
        QStringList columns;
        Rows rows;
    };
    const QStringList label_name{QStringLiteral("Label"), QStringLiteral("Name")};
    // The number comes from the first word of the line. Row 1 has one cell for two columns and
    // stays short; it is not padded.
    const Rows foo_bar{{0, {"Foo", "12"}}, {1, {"Bar"}}};
    // A row containing a double quote is split like a shell command, otherwise at whitespace, so
    // O'Brien keeps its apostrophe. If the shell split fails, the row falls back to whitespace: 6
    // "Bob Smith **** gives three cells, the first with its quote mark. Lines are cut before
    // quotes are looked at, so NEL ends a row even inside them. A repeated index replaces the
    // cells but keeps the place: 12, 3, 12 gives rows 12 and 3. Literals are split after hex
    // escapes so that a following letter or digit is not absorbed.
    const Case cases[] = {
        {"one blank line", "2DA V2.0\n\n   Label Name\n0 Foo 12\n1 Bar\n", label_name, foo_bar},
        {"two blank lines", "2DA V2.0\n\n \t\nLabel Name\n0 Foo 12\n1 Bar\n", label_name, foo_bar},
        {"no blank line", "2DA V2.0\nLabel Name\n0 Foo 12\n1 Bar", label_name, foo_bar},
        {"CRLF and tabs", "2DA V2.0\r\n\r\n\tLabel\tName\r\n0\tFoo\t\t12\r\n1 \t Bar\r\n", label_name, foo_bar},
        {"bare CR", "2DA V2.0\r\rLabel Name\r0 Foo 12\r1 Bar\r", label_name, foo_bar},
        {"junk before the header", "junk 2DA\n  2DA V2.0  \n\nLabel Name\n0 Foo 12\n1 Bar", label_name, foo_bar},
        {"header word only needs the prefix", "2DAX\nLabel Name\n0 Foo 12\n1 Bar", label_name, foo_bar},
        {"rows before the header are not rows", "0 x y\n2DA\nLabel Name\n0 Foo 12\n1 Bar", label_name, foo_bar},
        {"no header", "Label Name\n0 Foo 12\n", {}, {}},
        {"empty text", "", {}, {}},
        {"header only", "\n2DA V2.0\n\n  \n", {}, {}},
        {"columns without rows", "2DA V2.0\n\nA B\n\n", AB, {}},
        // The line after the header is the column line whatever it holds.
        {"default line becomes the columns", "2DA V2.0\nDEFAULT: 5\n0 a b", {"DEFAULT:", "5"}, {{0, {"a", "b"}}}},
        {"digit line becomes the columns", "2DA V2.0\n0 x\n1 y", {"0", "x"}, {{1, {"y"}}}},
        {"column line is never shell split", "2DA\nA \"B C\"\n0 a b c", {"A", "\"B", "C\""}, {{0, {"a", "b", "c"}}}},
        {"double-quoted cell", "2DA\nA B\n5 \"Bob Smith\" ****", AB, {{5, {"Bob Smith", "****"}}}},
        {"unclosed quote falls back", "2DA\nA B C\n6 \"Bob Smith ****", ABC, {{6, {"\"Bob", "Smith", "****"}}}},
        {"trailing backslash falls back", "2DA\nA B C\n4 \"a b\" c\\", ABC, {{4, {"\"a", "b\"", "c\\"}}}},
        {"backslash ending a quote falls back", "2DA\nA B\n4 \"a\\", AB, {{4, {"\"a\\"}}}},
        {"apostrophe without double quote", "2DA\nA B\n7 O'Brien ****", AB, {{7, {"O'Brien", "****"}}}},
        {"standalone empty quotes", "2DA\nA B C\n3 \"\" x ''", ABC, {{3, {"", "x", ""}}}},
        {"shell escapes",
         "2DA\nA B C D E\n8 a\\ b \"c\\\"d\" 'e\\f' \"g\\h\" \"i\\\\j\"",
         {"A", "B", "C", "D", "E"},
         {{8, {"a b", "c\"d", "e\\f", "g\\h", "i\\j"}}}},
        {"adjacent quoted parts join", "2DA\nA B\n9 ab\"c d\"'e f'g \"\"x", AB, {{9, {"abc de fg", "x"}}}},
        {"quoted first word", "2DA\nA\n\"12\" a\n\"\" b\n\"x\" c", {"A"}, {{12, {"a"}}}},
        {"shell split keeps 0x1F and 0xA0 in words", "2DA\nA B\n1 a\x1f" "b\xa0" "c \"d\"", AB,
         {{1, {QString::fromLatin1("a\x1f" "b\xa0" "c"), "d"}}}},
        {"whitespace split at 0x1F and 0xA0", "2DA\nA B C\n1 a\x1f" "b\xa0" "c", ABC, {{1, {"a", "b", "c"}}}},
        {"same index twice keeps the first place", "2DA\nA B\n12 a b\n3 c\n12 d", AB,
         {{12, {"d"}}, {3, {"c"}}}},
        {"not digits", "2DA\nA\n1a x\n-1 x\n+1 x\n\xb9 x\n1.0 x\n 2 y", {"A"}, {{2, {"y"}}}},
        {"extra words dropped, short rows kept", "2DA\nA B\n0 a b c d\n1\n2 a", AB,
         {{0, {"a", "b"}}, {1, {}}, {2, {"a"}}}},
        {"index bounds", "2DA\nA\n2147483647 max\n2147483648 over\n123456789012345678901234567890 big\n007 seven\n"
                         "000000000000000000000000000009 nine",
         {"A"}, {{2147483647, {"max"}}, {7, {"seven"}}, {9, {"nine"}}}},
        {"NEL ends a line", "2DA\nA B\n0 Foo\x85" "1 Bar\n2 x\x85" "Baz y", AB,
         {{0, {"Foo"}}, {1, {"Bar"}}, {2, {"x"}}}},
        {"other line ends", "2DA\x0b" "A B\x0c" "0 a\x1c" "1 b\x1d" "2 c\x1e" "3 d", AB,
         {{0, {"a"}}, {1, {"b"}}, {2, {"c"}}, {3, {"d"}}}},
        {"NEL inside a quote ends the line first", "2DA\nA B\n0 \"a\x85" "b\" c", AB, {{0, {"\"a"}}}},
        {"duplicate column names stay in the list", "2DA\nA B A\n0 x y z", {"A", "B", "A"}, {{0, {"x", "y", "z"}}}},
    };
    for (const Case& c : cases) {
        const Table2da table = parse(c.text);
        EXPECT_EQ(show(table.columns(), rows_of(table)), show(c.columns, c.rows)) << c.name;
        // Checked apart from the text because a repeated index must count once.
        EXPECT_EQ(table.size(), qsizetype(c.rows.size())) << c.name;
    }
}

TEST(Parse2da, CharactersBeyondLatin1AreWordCharacters)
{
    // U+2028 does not end the line and U+3000 does not separate words, although Unicode classes
    // them as a line separator and a space. The third word is dropped because there are two
    // columns.
    const Table2da table = parse_2da(QStringLiteral(u"2DA\nA B\n0 \u2028x \u3000 \u00e9"));
    EXPECT_EQ(rows_of(table), (Rows{{0, {QStringLiteral(u"\u2028x"), QStringLiteral(u"\u3000")}}}));
}

TEST(Table2da, CellLookupByExactAndFoldedName)
{
    // Two column names differ only in case, row 1 is too short to reach the second of them, row 4
    // has a single cell, row 5 has none, and rows 2 and 3 do not exist.
    const Table2da table = parse("2DA\nLabel Cost LABEL\n0 a 1 c\n1 b 2\n4 ****\n5\n");
    EXPECT_EQ(table.cell(0, u"Label"), QStringView(u"a"));
    EXPECT_EQ(table.cell(0, u"LABEL"), QStringView(u"c"));
    EXPECT_EQ(table.cell(0, u"label"), std::nullopt);
    // Case-insensitive: the last matching column the row reaches.
    EXPECT_EQ(table.cell_ci(0, u"label"), QStringView(u"c"));
    // The last match is LABEL in column 2, but row 1 ends at column 1, so the lookup falls back to
    // Label in column 0.
    EXPECT_EQ(table.cell_ci(1, u"label"), QStringView(u"b"));
    EXPECT_EQ(table.cell_ci(1, u"COST"), QStringView(u"2"));
    EXPECT_EQ(table.cell(1, u"LABEL"), std::nullopt); // short row
    // The unset marker is returned as ordinary text; callers use is_unset to interpret it.
    EXPECT_EQ(table.cell(4, u"Label"), QStringView(u"****"));
    EXPECT_EQ(table.cell(4, u"Cost"), std::nullopt);
    EXPECT_EQ(table.cell(5, u"Label"), std::nullopt);
    // A row without cells still exists, so contains() tells it apart from a missing row where
    // cell() does not.
    EXPECT_TRUE(table.contains(5));
    EXPECT_FALSE(table.contains(2));
    EXPECT_EQ(table.cell(2, u"Label"), std::nullopt);
    EXPECT_EQ(table.cell(0, u"Missing"), std::nullopt);
    EXPECT_EQ(table.cell_ci(0, u"missing"), std::nullopt);
    EXPECT_EQ(table.cell(0, u""), std::nullopt);
    EXPECT_EQ(table.value(0, u"Cost"), QStringLiteral("1"));
    // value() turns a missing cell into an empty string, so use cell() where missing and empty
    // must be told apart.
    EXPECT_EQ(table.value(1, u"LABEL"), QString());
    EXPECT_EQ(table.value(9, u"Cost"), QString());
    EXPECT_EQ(table.column_index(u"LABEL"), 2);
    EXPECT_EQ(table.column_index(u"Label"), 0);
    // Answers for the table as a whole, so it names the last match whether or not a given row
    // reaches that column.
    EXPECT_EQ(table.column_index_ci(u"lAbEl"), 2);
    EXPECT_EQ(table.column_index(u"cost"), std::nullopt);
    EXPECT_EQ(table.row_indices(), (QList<int>{0, 1, 4, 5}));

    const std::optional<Table2da::RowView> row = table.row(1);
    // Stops here when the row is missing, because the lines below dereference the optional.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->index(), 1);
    EXPECT_EQ(row->cell_count(), 2);
    EXPECT_EQ(row->cell_at(1), QStringView(u"2"));
    EXPECT_EQ(row->cell(u"Cost"), QStringView(u"2"));
    EXPECT_EQ(row->cell_ci(u"LABEL"), QStringView(u"b"));
    EXPECT_FALSE(table.row(3));
}

TEST(Table2da, DuplicateColumnLaterWinsUnlessTheRowIsTooShort)
{
    // Columns 0, 2 and 3 share the name A. Row 1 has three cells, so column 3 is out of reach and
    // column 2 answers with "y"; row 2 has two cells and falls back to column 0 with "w".
    const Table2da table = parse("2DA\nA B A A\n0 w x y z\n1 w x y\n2 w x\n3 w\n4");
    EXPECT_EQ(table.cell(0, u"A"), QStringView(u"z"));
    EXPECT_EQ(table.cell(1, u"A"), QStringView(u"y"));
    EXPECT_EQ(table.cell(2, u"A"), QStringView(u"w"));
    EXPECT_EQ(table.cell(3, u"A"), QStringView(u"w"));
    EXPECT_EQ(table.cell(4, u"A"), std::nullopt);
    EXPECT_EQ(table.cell_ci(1, u"a"), QStringView(u"y"));
    EXPECT_EQ(table.cell(3, u"B"), std::nullopt);
}

TEST(Table2da, FoldsLatin1Names)
{
    // Folding has to go beyond ASCII: the capital and small umlaut match in cell_ci, while the
    // exact lookup still treats them as different names.
    Table2da table(QStringList{QStringLiteral(u"\u00c4rger"), QStringLiteral("Name")});
    table.add_row(0, {QStringLiteral("x"), QStringLiteral("y")});
    EXPECT_EQ(table.cell_ci(0, u"\u00e4RGER"), QStringView(u"x"));
    EXPECT_EQ(table.cell_ci(0, u"NAME"), QStringView(u"y"));
    EXPECT_EQ(table.cell(0, u"\u00e4rger"), std::nullopt);
}

TEST(Table2da, BuiltInCode)
{
    Table2da table(QStringList{"A", "B"});
    EXPECT_TRUE(table.empty());
    // add_row reports whether the row was accepted. A short row is kept as it is, cells beyond the
    // column count are dropped, and a negative index is refused without changing the table.
    EXPECT_TRUE(table.add_row(3, {QStringLiteral("x")}));
    EXPECT_TRUE(table.add_row(1, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("dropped")}));
    // Indices may be far apart: the table holds three rows afterwards, not a billion.
    EXPECT_TRUE(table.add_row(999999999, {QStringLiteral("far")}));
    EXPECT_FALSE(table.add_row(-1, {QStringLiteral("neg")}));
    EXPECT_EQ(rows_of(table), (Rows{{3, {"x"}}, {1, {"a", "b"}}, {999999999, {"far"}}}));

    // A copy behaves as a separate value, so changing `table` afterwards must leave it alone.
    const Table2da copy = table;
    // A view into the text held by `copy`. It is read again after `table` has changed, which would
    // fail if the replacement overwrote text that the copy still uses.
    const QStringView before = *copy.cell(3, u"A");
    // Replacing keeps the slot and replaces every cell; the copy does not see it.
    EXPECT_TRUE(table.add_row(3, {QStringLiteral("****"), QString()}));
    EXPECT_EQ(rows_of(table), (Rows{{3, {"****", ""}}, {1, {"a", "b"}}, {999999999, {"far"}}}));
    EXPECT_EQ(rows_of(copy), (Rows{{3, {"x"}}, {1, {"a", "b"}}, {999999999, {"far"}}}));
    EXPECT_EQ(before, QStringView(u"x"));
    // Row 3 now has two cells, and the empty one is a real cell: the lookup gives an empty view,
    // not nullopt.
    EXPECT_EQ(table.cell(3, u"B"), QStringView(u""));
    EXPECT_TRUE(Table2da::is_unset(*table.cell(3, u"A")));
    EXPECT_TRUE(Table2da::is_unset(*table.cell(3, u"B")));

    // Squeezing after many replacements keeps what is live.
    for (int i = 0; i < 100; ++i)
        table.add_row(1, {QString::number(i), QStringLiteral("****")});
    // A hundred replacements of row 1 leave discarded text behind. Squeezing must keep the last
    // version, "99" from i = 99, along with the row order.
    table.squeeze();
    EXPECT_EQ(rows_of(table), (Rows{{3, {"****", ""}}, {1, {"99", "****"}}, {999999999, {"far"}}}));

    const Table2da no_columns;
    EXPECT_TRUE(no_columns.columns().isEmpty());
    EXPECT_EQ(no_columns.size(), 0);
    EXPECT_EQ(no_columns.begin(), no_columns.end());
}

TEST(Table2da, AddRowFromItsOwnCells)
{
    // Cells built in code live in a buffer that grows; rows copied from the table itself must
    // survive that growth.
    Table2da table(QStringList{"A", "B"});
    table.add_row(0, {QStringLiteral("first"), QStringLiteral("second")});
    // Each row is copied from the one before it, so damage in any step would travel on to row 199,
    // which is why checking the last row is enough.
    for (int i = 1; i < 200; ++i) {
        const Table2da::RowView row = *std::as_const(table).row(i - 1);
        // These views point into the table that add_row is about to change, so add_row has to cope
        // with its arguments moving. They are fetched again on each pass and not used after the
        // call.
        const QStringView cells[] = {row.cell_at(0), row.cell_at(1)};
        ASSERT_TRUE(table.add_row(i, cells, 2));
    }
    EXPECT_EQ(table.value(199, u"A"), QStringLiteral("first"));
    EXPECT_EQ(table.value(199, u"B"), QStringLiteral("second"));
}

TEST(Table2da, IsUnset)
{
    // Exactly four asterisks, or no text at all, count as unset, and a null view is treated like
    // an empty one. A single space is content because nothing is trimmed here.
    EXPECT_TRUE(Table2da::is_unset(u"****"));
    EXPECT_TRUE(Table2da::is_unset(u""));
    EXPECT_TRUE(Table2da::is_unset(QStringView()));
    EXPECT_FALSE(Table2da::is_unset(u"***"));
    EXPECT_FALSE(Table2da::is_unset(u"*****"));
    EXPECT_FALSE(Table2da::is_unset(u"0"));
    EXPECT_FALSE(Table2da::is_unset(u" "));
}

TEST(Table2da, ParseIntCell)
{
    // Accepts surrounding whitespace, including U+00A0 and U+0085, one optional sign and then
    // ASCII digits, within the range of int. Anything else gives nullopt: there is no partial
    // result such as 1 for "1.5", and no clamping at the limits. The lowest int is written as
    // -2147483647 - 1 because 2147483648 is not an int literal. Leading zeros do not mean octal.
    struct Case {
        const char16_t* text;
        std::optional<int> value;
    } cases[] = {
        {u"0", 0},
        {u"42", 42},
        {u" 42 ", 42},
        {u"\t-7\n", -7},
        {u"\u00a012\u0085", 12},
        {u"+5", 5},
        {u"-0", 0},
        {u"007", 7},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"****", std::nullopt},
        {u"", std::nullopt},
        {u"  ", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"+-1", std::nullopt},
        {u"- 5", std::nullopt},
        {u"5 5", std::nullopt},
        {u"1_0", std::nullopt},
        {u"0x10", std::nullopt},
        {u"1.5", std::nullopt},
        {u"1e3", std::nullopt},
        {u"\u0663", std::nullopt},  // Arabic-Indic three
        {u"\uff11", std::nullopt},  // fullwidth one
        {u"\u00b9", std::nullopt},  // superscript one
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_int_cell(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

namespace {

// Counts row lines as plainly as possible: after the "2DA" line and the next non-blank line, the
// distinct first words that are all ASCII digits and fit an int.
qsizetype count_row_lines(const QByteArray& bytes)
{
    // Works on a copy because replace() changes the array in place.
    QByteArray text = bytes;
    // Maps the other line ends to '\n'. CRLF turns into two of them, which does no harm because
    // the blank line in between is skipped.
    for (const char c : {'\r', '\x0b', '\x0c', '\x1c', '\x1d', '\x1e', '\x85'})
        text.replace(c, '\n');
    // Holds the numbers and not the words, so a repeated index, or 7 next to 007, counts once, as
    // it does in the parser.
    std::set<long long> seen;
    // 0 looks for the header line, 1 waits for the column line and 2 counts rows. Blank lines do
    // not move it on.
    int stage = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray simple = line.simplified();
        if (simple.isEmpty())
            continue;
        if (stage == 0) {
            stage = simple.startsWith("2DA") ? 1 : 0;
            continue;
        }
        if (stage == 1) {
            // The column line is consumed whatever it holds, so one that starts with a digit is
            // not counted as a row.
            stage = 2;
            continue;
        }
        QByteArray first = simple.left(simple.indexOf(' ') < 0 ? simple.size() : simple.indexOf(' '));
        bool digits = !first.isEmpty();
        for (const char c : first)
            digits = digits && c >= '0' && c <= '9';
        // The length is tested first: at most ten digits cannot overflow long long, so the
        // comparison with the int limit is reliable.
        if (digits && first.size() <= 10 && first.toLongLong() <= 2147483647)
            seen.insert(first.toLongLong());
    }
    return qsizetype(seen.size());
}

// Gives an empty table when the corpus lacks the file, so callers first skip on a file they need.
Table2da parse_fixture(const QString& relative)
{
    const QString path = corpus::find(relative);
    return path.isEmpty() ? Table2da() : parse_2da(QString::fromLatin1(corpus::read(path)));
}

} // namespace

TEST(Parse2daCorpus, EveryTableParsesWithItsRowLines)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const QStringList files = corpus::files({QStringLiteral("2da")}, {QStringLiteral(".2da")});
    qsizetype total = 0;
    for (const QString& path : files) {
        const QByteArray bytes = corpus::read(path);
        const Table2da table = parse_2da(QString::fromLatin1(bytes));
        const std::string name = corpus::display_name(path).toStdString();
        // Two independent readings of the same bytes have to agree on the number of distinct rows.
        EXPECT_EQ(table.size(), count_row_lines(bytes)) << name;
        // Every row resolves every column it reaches through the name lookup too.
        for (const Table2da::RowView row : table) {
            ASSERT_LE(row.cell_count(), table.columns().size()) << name;
            for (qsizetype i = 0; i < row.cell_count(); ++i) {
                // With repeated names the name lookup answers for the last such column, so earlier
                // ones are passed over. For columns A B A A, index 0 is skipped because
                // column_index gives 3, and index 3 is compared.
                if (table.column_index(table.columns()[i]) == i) {
                    ASSERT_EQ(row.cell(table.columns()[i]), row.cell_at(i)) << name;
                }
            }
        }
        total += table.size();
    }
    // Guards against a pass in which no file was found or no row was read.
    EXPECT_GT(total, 0);
}

TEST(Parse2daCorpus, SpotValues)
{
    // The presence of one file decides for the whole test; the other tables are expected to be
    // there with it.
    if (corpus::find(QStringLiteral("2da/classes.2da")).isEmpty())
        GTEST_SKIP() << "no 2da/classes.2da in the corpus";

    const Table2da classes = parse_fixture(QStringLiteral("2da/classes.2da"));
    EXPECT_EQ(classes.value(10, u"Label"), QStringLiteral("Wizard"));
    EXPECT_EQ(classes.cell_ci(10, u"hitdie"), QStringView(u"4"));
    EXPECT_EQ(classes.columns().first(), QStringLiteral("Label"));

    const Table2da portraits = parse_fixture(QStringLiteral("2da/portraits.2da"));
    EXPECT_EQ(portraits.size(), 16001);
    EXPECT_EQ(portraits.value(996, u"BaseResRef"), QStringLiteral("PX2_E09_"));
    // Parsing the cell checks lookup and conversion together, and the dereference relies on row
    // 996 reaching that column.
    EXPECT_EQ(parse_int_cell(*portraits.cell(996, u"InanimateType")), 4);
    EXPECT_TRUE(Table2da::is_unset(*portraits.cell(0, u"BaseResRef")));

    const Table2da feat = parse_fixture(QStringLiteral("2da/feat.2da"));
    EXPECT_EQ(feat.value(0, u"LABEL"), QStringLiteral("Alertness"));
    EXPECT_EQ(parse_int_cell(feat.value(0, u"FEAT")), 289);

    // Quoted cells with spaces come out whole, without their quotes.
    const Table2da music = parse_fixture(QStringLiteral("2da/ambientmusic.2da"));
    EXPECT_EQ(music.value(96, u"DisplayName"), QStringLiteral("Tyrants - Main Theme"));
    EXPECT_EQ(music.value(96, u"Resource"), QStringLiteral("mus_tm_tyrants"));
}

TEST(Parse2daCorpus, EdgeCaseFiles)
{
    if (corpus::find(QStringLiteral("2da/_quoted_edgecase.2da")).isEmpty())
        GTEST_SKIP() << "no 2da edge-case files in the corpus";

    const Table2da empty = parse_fixture(QStringLiteral("2da/_empty_edgecase.2da"));
    EXPECT_TRUE(empty.columns().isEmpty());
    EXPECT_EQ(empty.size(), 0);

    const Table2da quoted = parse_fixture(QStringLiteral("2da/_quoted_edgecase.2da"));
    EXPECT_EQ(quoted.columns(), AB);
    EXPECT_EQ(rows_of(quoted),
              (Rows{{0, {"test string", "bval"}}, {1, {"****", "bval2"}}, {2, {"missing entry wooooo"}}}));
    // Row 2 has a single quoted cell with spaces in it. If the quotes were ignored, its second
    // word would land in column B and this lookup would find it.
    EXPECT_EQ(quoted.cell(2, u"B"), std::nullopt);
}
