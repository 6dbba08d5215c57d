/*
 * Checks how a talk table is loaded and how its strings are looked up and decoded. Most tests have
 * a builder lay out header, entries and strings as bytes, then pass them to TlkReader::parse, or
 * write them to a temporary file for TlkReader::read; the table that comes back is queried by
 * strref. A lookup has three outcomes to tell apart: absent, present but empty, and text. Tests
 * that care about messages create a LogCapture before the read, since it has to be listening when
 * the reader runs. The last two tests use corpus files and skip when those are not there.
 */
#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/tlk_reader.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/log_capture.h"
#include "support/sparse_file.h"
#include "support/tlk_builder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using namespace brinmarch;
using fixtures::TlkEntry;
using fixtures::TlkHeader;

namespace {

// Brackets keep an empty string apart from a missing one: an engaged optional holding "" prints
// "[]", while nullopt prints "<absent>". Comparing the optionals' contents directly would lose
// that difference.
QString show(const std::optional<QString>& text) { return text ? "[" + *text + "]" : QStringLiteral("<absent>"); }

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

TEST(TlkTable, GetAnswersAbsentEmptyOrText)
{
    // The second field of an entry is its flags. 0xFFFFFFFE sets all bits but bit 0 and so counts
    // as no text, while 3 has bit 0 set and does carry text.
    const Bytes bytes = fixtures::build_tlk({{"first"}, {"no text flag", 0}, {"", 1}, {"flag bits", 0xFFFFFFFE}, {"last", 3}});
    const std::optional<TlkTable> table = TlkReader::parse(bytes, "t.tlk");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->count(), 5u);
    struct Case {
        // Signed and 64 bits wide, so that negative strrefs and values far above any 32-bit count
        // can be asked for without wrapping into a valid index.
        std::int64_t strref;
        QString expected;
    } cases[] = {
        {-1, "<absent>"},
        {0, "[first]"},
        {1, "[]"}, // flags 0: no text, though the bytes are there
        {2, "[]"},
        {3, "[]"}, // only bit 0 counts
        {4, "[last]"},
        {5, "<absent>"}, // count
        {CUSTOM_TLK_BASE, "<absent>"},
        {std::numeric_limits<std::int64_t>::max(), "<absent>"},
        {std::numeric_limits<std::int64_t>::min(), "<absent>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(table->get(c.strref)), c.expected) << c.strref;
    // The value is 2^24, so any strref from there on lies far outside this five-entry table.
    EXPECT_EQ(CUSTOM_TLK_BASE, 16777216);
}

TEST(TlkTable, DecodesWindows1252WithTheLatin1Fallback)
{
    // Two literals need care. "\x93" "a\x81" is split because a hex escape takes in all hex digits
    // that follow, so "\x93a" would be one oversized character. The string with a zero byte passes
    // its length, as a plain C string would end at the zero.
    struct Case {
        Bytes bytes;
        QString expected;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"\x93quoted\x94", u("\u201Cquoted\u201D")},
        {"\x80 \x85 \x8A\x8C\x8E \x99 \x9F", u("\u20AC \u2026 \u0160\u0152\u017D \u2122 \u0178")},
        {"caf\xE9 \xA0\xFF", u("caf\u00E9 \u00A0\u00FF")},
        // A byte Windows-1252 leaves undefined turns the whole string into Latin-1.
        {"\x93" "a\x81", u("\u0093a\u0081")},
        {"\x80\x8D", u("\u0080\u008D")},
        {"\x8F", u("\u008F")},
        {"\x90\x9F", u("\u0090\u009F")},
        {"\x9D\xE9", u("\u009D\u00E9")},
        {Bytes("a\0b", 3), QString("a") + QChar(0) + "b"},
    };
    std::vector<TlkEntry> entries;
    for (const Case& c : cases)
        entries.push_back({c.bytes});
    // Entries go in case order, so the case index doubles as the strref below.
    const std::optional<TlkTable> table = TlkReader::parse(fixtures::build_tlk(entries), "t.tlk");
    ASSERT_TRUE(table);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(show(table->get(std::int64_t(i))), show(cases[i].expected)) << i;
        // The same bytes also go straight to the decoder, which tells a decoding error from a
        // wrong lookup in the table.
        EXPECT_EQ(decode_windows_1252(cases[i].bytes), cases[i].expected) << i;
    }

    // Every byte from 0x80 to 0x9F: the five undefined ones stay Latin-1, the rest map elsewhere.
    for (int b = 0x80; b <= 0x9F; ++b) {
        const QString one = decode_windows_1252(Bytes(1, char(b)));
        ASSERT_EQ(one.size(), 1);
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        // Latin-1 maps a byte to the code point of equal value, so equality means the fallback was
        // used: 0x81 stays U+0081, while 0x80 becomes U+20AC and differs.
        EXPECT_EQ(one.at(0).unicode() == b, undefined) << b;
    }
}

TEST(TlkReader, HeaderChecks)
{
    // The header takes 20 bytes, so 19 is the longest input that is still too short. Short input
    // is refused silently; a full header with a wrong signature is refused with a message. The
    // version part does not decide, as "TLK V4.0" loads. The message shows the eight signature
    // bytes as a Python bytes literal: single quotes by default, double quotes if the bytes hold
    // only a single quote, an escaped single quote if they hold both. "it's   " has seven
    // characters, so a zero byte pads it and shows up as \x00.
    const Bytes valid = fixtures::build_tlk({{"text"}});
    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;
        QString warning; // after the path; empty: no message
    } cases[] = {
        {"V3.0", valid, true, {}},
        {"another version", fixtures::build_tlk({{"text"}}, TlkHeader{"TLK V4.0"}), true, {}},
        {"header only", fixtures::build_tlk({}), true, {}},
        {"19 bytes", valid.left(19), false, {}},
        {"empty", Bytes(), false, {}},
        {"XLK", fixtures::build_tlk({{"text"}}, TlkHeader{"XLK V3.0"}), false, " is not a TLK file (sig b'XLK V3.0')"},
        {"lower case", fixtures::build_tlk({}, TlkHeader{"tlk v3.0"}), false, " is not a TLK file (sig b'tlk v3.0')"},
        {"odd bytes", fixtures::build_tlk({}, TlkHeader{Bytes("\0\x01\\\xFF\t\n\x7F" "a", 8)}), false,
         " is not a TLK file (sig b'\\x00\\x01\\\\\\xff\\t\\n\\x7fa')"},
        {"a single quote", fixtures::build_tlk({}, TlkHeader{"it's   "}), false,
         " is not a TLK file (sig b\"it's   \\x00\")"},
        {"both quotes", fixtures::build_tlk({}, TlkHeader{"'\"      "}), false,
         " is not a TLK file (sig b'\\'\"      ')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.tlk");
        ASSERT_TRUE(erf_builder::write_file(path, c.bytes));
        LogCapture log("brinmarch.formats.tlk_reader");
        const std::optional<TlkTable> table = TlkReader::read(path);
        EXPECT_EQ(bool(table), c.loads);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        } else {
            // Comparing the whole list also proves that nothing else was logged.
            EXPECT_EQ(log.lines(), QStringList{path + c.warning});
        }
    }
}

TEST(TlkReader, UnreadableFileIsLogged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing.tlk");
    LogCapture log("brinmarch.formats.tlk_reader");
    EXPECT_FALSE(TlkReader::read(path));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("Could not read tlk " + path + ": ")) << log.lines()[0].toStdString();
    // The reason after the colon depends on the platform, so the test only demands that there is
    // one.
    EXPECT_GT(log.lines()[0].size(), ("Could not read tlk " + path + ": ").size());
}

TEST(TlkTable, EntriesOutsideTheFileAreAbsent)
{
    // Takes the bytes by value, so patching a case leaves the shared table as it was. Offset 12,
    // used below, is the header's entry count.
    const auto patched = [](Bytes b, qint64 at, std::uint32_t v) {
        patch_u32(b, at, v);
        return b;
    };
    // Header and two entries fill bytes 0 to 99 and the strings "zeroone" bytes 100 to 106. With
    // an inflated count, entry 2 would need bytes 100 to 139, which the file does not have.
    const Bytes two = fixtures::build_tlk({{"zero"}, {"one"}});
    // The 2^32-1 cases guard against 32-bit wraparound. With one entry the strings start at 60,
    // and 60 + 0xFFFFFFFF wraps to 59, a position inside the file, so a narrow sum would pass the
    // bounds check. In the cut case entry 1 needs bytes 60 to 99, but only 99 bytes are left. A
    // data offset of 0 is accepted: offset 0 with size 3 then reads the header's own "TLK".
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t strref;
        QString expected;
    } cases[] = {
        {"count 2^32-1, entry present", patched(two, 12, 0xFFFFFFFF), 1, "[one]"},
        {"count 2^32-1, entry missing", patched(two, 12, 0xFFFFFFFF), 2, "<absent>"},
        {"count 2^32-1, last strref", patched(two, 12, 0xFFFFFFFF), 0xFFFFFFFE, "<absent>"},
        {"entry cut by the end", fixtures::build_tlk({{""}, {"", 1}}).left(20 + 40 + 39), 1, "<absent>"},
        {"offset past the end", fixtures::build_tlk({{"x"}, {"y", 1, 1000}}), 1, "<absent>"},
        {"size past the end", fixtures::build_tlk({{"x"}, {"y", 1, std::nullopt, 2}}), 1, "<absent>"},
        {"size 2^32-1", fixtures::build_tlk({{"x", 1, std::nullopt, 0xFFFFFFFF}}), 0, "<absent>"},
        {"offset 2^32-1", fixtures::build_tlk({{"x", 1, 0xFFFFFFFF}}), 0, "<absent>"},
        {"data offset 2^32-1", fixtures::build_tlk({{"x", 1, 0xFFFFFFFF}}, TlkHeader{"TLK V3.0", 0, {}, 0xFFFFFFFF}),
         0, "<absent>"},
        {"data offset inside the header", fixtures::build_tlk({{"x", 1, 0, 3}}, TlkHeader{"TLK V3.0", 0, {}, 0}), 0,
         "[TLK]"},
        {"string ends at the last byte", fixtures::build_tlk({{"x"}, {"yz"}}), 1, "[yz]"},
        {"flags clear, entry past the end", patched(fixtures::build_tlk({{"", 0}}), 12, 2), 1, "<absent>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log("brinmarch.formats.tlk_reader");
        const std::optional<TlkTable> table = TlkReader::parse(c.bytes, "t.tlk");
        // Damaged entries do not fail the parse; they only show when their strref is looked up.
        ASSERT_TRUE(table);
        EXPECT_EQ(show(table->get(c.strref)), c.expected);
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

// A talk table followed by 3 GB of hole is read for its entries and strings alone, also when its
// count claims 2^32-1 entries: those end where the strings begin.
TEST(TlkReader, ATableBeforeAHugeHoleCostsOnlyItsEntriesAndStrings)
{
    const Bytes built = fixtures::build_tlk({{"zero"}, {"caf\xE9", 1}, {"hidden", 0}});
    Bytes huge_count = built;
    // Taken at its word, this count would put the end of the entries near 172 GB. The strings
    // start at 20 + 3 * 40 = 140, which leaves room for three entries, hence strref 3 is absent in
    // both cases.
    patch_u32(huge_count, 12, 0xFFFFFFFF);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {{"as built", built}, {"count 2^32-1", huge_count}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("dialog.tlk");
        if (!sparse_file::write(path, c.bytes))
            GTEST_SKIP() << "this file system keeps no holes";
        LogCapture log("brinmarch.formats.tlk_reader");
        const std::optional<TlkTable> table = TlkReader::read(path);
        ASSERT_TRUE(table);
        EXPECT_EQ(show(table->get(0)), "[zero]");
        EXPECT_EQ(show(table->get(1)), u("[caf\u00E9]"));
        EXPECT_EQ(show(table->get(2)), "[]");
        EXPECT_EQ(show(table->get(3)), "<absent>");
        EXPECT_EQ(table->bytes(), Bytes("zerocaf\xE9")); // the strings of entries with text, no more
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

// Entries running through a 1 GB hole read as the empty entries they are, without the hole being
// read or kept; entries and strings after it are found.
TEST(TlkReader, EntriesInAHoleAreEmptyAndCostNothing)
{
    constexpr qint64 HOLE = qint64(1) << 30;
    // A header claiming `count` entries, the strings after them all.
    const auto header = [](std::uint32_t count) {
        // The sum is formed in 64 bits and then narrowed. For the larger count used here it is
        // 1,073,741,940, which fits the 32-bit field.
        return TlkHeader{"TLK V3.0", 0, count, std::uint32_t(20 + 40 * qint64(count))};
    };
    // Rounds down: 2^30 / 40 gives 26,843,545 whole entries. A hole reads as zeros, so the flags
    // of these entries are 0 and a lookup gives empty text, not an absent one.
    constexpr std::uint32_t EMPTY = std::uint32_t(HOLE / 40);
    constexpr std::uint32_t AROUND = EMPTY + 3;
    // Only three entries are built, although the header claims AROUND of them and places the
    // strings behind them all. The cases below cut these bytes after the second entry so that the
    // hole can go in between.
    const Bytes around = fixtures::build_tlk({{"zero"}, {"one"}, {"last"}}, header(AROUND));
    const struct {
        const char* name;
        Bytes head;
        Bytes tail;
        std::uint32_t count;
        std::vector<std::pair<std::int64_t, QString>> expected;
        std::size_t kept;
    } cases[] = {
        {"only empty entries", fixtures::build_tlk({}, header(EMPTY)), {}, EMPTY,
         {{0, "[]"}, {EMPTY / 2, "[]"}, {EMPTY - 1, "[]"}, {EMPTY, "<absent>"}}, 0},
        // Entries 0 and 1, the hole, then the last entry and the strings.
        {"text on both sides of the hole", around.left(20 + 2 * 40), around.mid(20 + 2 * 40), AROUND,
         {{0, "[zero]"}, {1, "[one]"}, {2, "[]"}, {AROUND - 2, "[]"}, {AROUND - 1, "[last]"}, {AROUND, "<absent>"}},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("dialog.tlk");
        // Sized so that the entries end exactly where the header says the strings begin. A
        // non-empty tail starts with the last entry, whose 40 bytes must come off. Both cases end
        // up with 1,073,741,800 bytes.
        const qint64 hole = 20 + 40 * qint64(c.count) - c.head.size() - (c.tail.isEmpty() ? 0 : 40);
        if (!sparse_file::write_split(path, c.head, hole, c.tail))
            GTEST_SKIP() << "this file system keeps no holes";
        LogCapture log("brinmarch.formats.tlk_reader");
        const std::optional<TlkTable> table = TlkReader::read(path);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->count(), c.count);
        for (const auto& [strref, text] : c.expected)
            EXPECT_EQ(show(table->get(strref)), text) << strref;
        EXPECT_EQ(table->entries_kept(), c.kept);
        // "zero", "one" and "last" make 4 + 3 + 4 = 11 bytes.
        EXPECT_LE(table->bytes().size(), 11);
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

// A table of a few thousand strings in every kind of text, read from a file.
TEST(TlkTable, LargeTableIsHeldWholeAndDecodedOnDemand)
{
    constexpr int N = 5000;
    std::vector<TlkEntry> entries;
    std::vector<std::optional<QString>> expected;
    for (int i = 0; i < N; ++i) {
        const Bytes n = Bytes::number(i);
        // Five kinds in turn: Windows-1252 punctuation, accented text, a string that falls back to
        // Latin-1 because of 0x9D, an entry without the text flag, and plain runs of varying
        // length.
        switch (i % 5) {
        case 0:
            entries.push_back({"\x93" + n + "\x94 \x80"});
            expected.push_back(u("\u201C") + n + u("\u201D \u20AC"));
            break;
        case 1:
            entries.push_back({"caf\xE9 " + n});
            expected.push_back(u("caf\u00E9 ") + n);
            break;
        case 2:
            entries.push_back({"\x93" + n + "\x9D"});
            expected.push_back(u("\u0093") + n + u("\u009D"));
            break;
        case 3:
            entries.push_back({"hidden " + n, 0});
            // An engaged optional with an empty string: the entry exists but has no text, so
            // nullopt would be wrong here.
            expected.push_back(QString());
            break;
        default:
            // Lengths run from 4 to 699. Entry 704, for example, is 704 % 700 = 4 times the letter
            // 704 % 26 = 2, so "cccc".
            entries.push_back({Bytes(i % 700, 'a' + i % 26)});
            expected.push_back(QString(i % 700, QChar('a' + i % 26)));
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("big.tlk");
    ASSERT_TRUE(erf_builder::write_file(path, fixtures::build_tlk(entries)));
    const std::optional<TlkTable> table = TlkReader::read(path);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->count(), std::uint32_t(N));

    // The table keeps the file's bytes: changing the file afterwards changes nothing.
    ASSERT_TRUE(erf_builder::write_file(path, fixtures::build_tlk({{"replaced"}})));
    const TlkTable copy = *table;
    // Both sides are char pointers, so this compares addresses, not contents.
    EXPECT_EQ(copy.bytes().constData(), table->bytes().constData()); // copies share the bytes
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(show(table->get(i)), show(expected[i])) << i;
    // Walks backwards in steps of 7, which shares no factor with 5, so the copy is asked for all
    // five kinds and out of file order.
    for (int i = N - 1; i >= 0; i -= 7)
        ASSERT_EQ(show(copy.get(i)), show(expected[i])) << i;
    EXPECT_FALSE(table->get(N));
}

TEST(TlkReaderCorpus, SmallTablesRead)
{
    CORPUS_SKIP_IF_ABSENT("tlk");
    for (const QString& path : corpus::files({"tlk"}, {".tlk"})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        LogCapture log("brinmarch.formats.tlk_reader");
        const std::optional<TlkTable> table = TlkReader::read(path);
        ASSERT_TRUE(table);
        EXPECT_GT(table->count(), 0u);
        // Below the count a lookup must give a value, even for an entry without text; the count
        // itself is the first absent strref.
        for (std::uint32_t i = 0; i < table->count(); ++i)
            EXPECT_TRUE(table->get(i)) << i;
        EXPECT_FALSE(table->get(table->count()));
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST(TlkReaderCorpus, KnownStrings)
{
    const QString user = corpus::find("tlk/user.tlk");
    const QString dialog = corpus::find("tlk/small_dialog.tlk");
    if (user.isEmpty() || dialog.isEmpty())
        GTEST_SKIP() << "tlk/user.tlk or tlk/small_dialog.tlk is absent";

    const std::optional<TlkTable> u_table = TlkReader::read(user);
    ASSERT_TRUE(u_table);
    EXPECT_EQ(u_table->count(), 2u);
    EXPECT_EQ(show(u_table->get(0)), "[Hello world]");
    // These files hold UTF-8; read as the game reads them, each byte is one Windows-1252 character.
    EXPECT_EQ(show(u_table->get(1)), show(u("Caf\u00C3\u00A9 li\u00C3\u00A9geois")));

    const std::optional<TlkTable> d_table = TlkReader::read(dialog);
    ASSERT_TRUE(d_table);
    EXPECT_EQ(d_table->count(), 55u);
    EXPECT_EQ(show(d_table->get(0)), "[Bad Strref]");
    EXPECT_EQ(show(d_table->get(1)), "[Barbares]");
    EXPECT_EQ(show(d_table->get(4)), show(u("Pr\u00C3\u00AAtre")));
    // Each byte decodes to one character, so this is also the string's length in bytes. An absent
    // entry would count as 0 and fail the check without dereferencing an empty optional.
    EXPECT_EQ(d_table->get(36).value_or(QString()).size(), 892);
}
