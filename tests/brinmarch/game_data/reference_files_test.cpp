/*
 * Checks the building blocks for reading reference files: decoding text by its byte order mark,
 * splitting it into lines, packing and unpacking gzip data, and turning JSON objects into maps
 * from id to text. The later tests join these steps on real files and then check which folder a
 * file is taken from: the environment override, the per-user folder or the source tree. Damaged
 * input has to raise an error, while a file that is absent just gives an empty map. The folder
 * tests change environment variables and the application name, which the whole process shares, so
 * they put the old values back.
 */
#include "brinmarch/game_data/reference_files.h"

#include "support/folder_tree.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// Writes the mark and then both bytes of each code unit in the chosen order: U+0416 becomes 16 04
// in little endian and 04 16 in big endian. The mark is built with an explicit length of 2.
Bytes utf16(const QString& text, bool little_endian)
{
    Bytes out = little_endian ? Bytes("\xFF\xFE", 2) : Bytes("\xFE\xFF", 2);
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out += little_endian ? lo : hi;
        out += little_endian ? hi : lo;
    }
    return out;
}

} // namespace

TEST(ReferenceText, DecodesByByteOrderMark)
{
    const QString text = QStringLiteral("Caf\u00e9 \u2026 \u0416");
    EXPECT_EQ(decode_reference_text(utf16(text, true)), text);
    EXPECT_EQ(decode_reference_text(utf16(text, false)), text);
    EXPECT_EQ(decode_reference_text(Bytes("\xEF\xBB\xBF") + text.toUtf8()), text);
    // Without a mark every byte is one character, whatever it is.
    EXPECT_EQ(decode_reference_text(Bytes("Caf\xE9 \x85", 6)), QStringLiteral("Caf\u00e9 \u0085"));
    // UTF-8 without a mark is not detected: the two bytes of the accented letter come out as two
    // characters.
    EXPECT_EQ(decode_reference_text(text.toUtf8()), QString::fromLatin1(text.toUtf8()));
}

TEST(ReferenceText, MarkedTextThatDoesNotDecodeRaises)
{
    // The literal is split after the mark because the "b" of "bad" is a hex digit and would be
    // taken into the \xBF escape.
    EXPECT_THROW(decode_reference_text(Bytes("\xEF\xBB\xBF"
                                             "bad \xFF byte")),
                 FormatError);
    // The length is given because the data holds a zero byte, where a plain C string would end.
    // Two bytes of mark and three of text leave half a code unit over.
    EXPECT_THROW(decode_reference_text(Bytes("\xFF\xFE"
                                             "a\x00"
                                             "b",
                                             5)),
                 FormatError); // odd length
    // Bytes 00 D8 are U+D800, the first half of a pair, and the "a" after it is not a second half.
    EXPECT_THROW(decode_reference_text(Bytes("\xFF\xFE\x00\xD8"
                                             "a\x00",
                                             6)),
                 FormatError); // lone surrogate
}

TEST(ReferenceText, SplitsAtEveryLineBreak)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    // A break ends a line and does not start a new one, so "a\n" is one line, "\n" is one empty
    // line and empty text has none. A carriage return with its line feed counts once. Tabs,
    // no-break spaces and the ellipsis do not split. The \x1c to \x1e literals are cut up because
    // d, e and f are hex digits.
    const Case cases[] = {
        {QStringLiteral("a\nb"), {"a", "b"}},
        {QStringLiteral("a\r\nb\rc"), {"a", "b", "c"}},
        {QStringLiteral("a\n\nb"), {"a", "", "b"}},
        {QStringLiteral("a\n"), {"a"}},
        {QStringLiteral("a\n\n"), {"a", ""}},
        {QStringLiteral("\n"), {""}},
        {QString(), {}},
        {QStringLiteral("a\vb\fc\x1c"
                        "d\x1d"
                        "e\x1e"
                        "f"),
         {"a", "b", "c", "d", "e", "f"}},
        {QStringLiteral("a\u0085b\u2028c\u2029d"), {"a", "b", "c", "d"}},
        {QStringLiteral("a\tb\u00a0c\u2026d"), {QStringLiteral("a\tb\u00a0c\u2026d")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_reference_lines(c.text), c.lines) << c.text.toStdString();
}

TEST(ReferenceText, EllipsisOnlyBreaksLatin1Text)
{
    // A Windows-1252 ellipsis is byte 0x85: read as Latin-1 it is NEL, a line break, and shifts
    // every later line. The same text written as UTF-8 with a mark stays one line.
    EXPECT_EQ(split_reference_lines(decode_reference_text(Bytes("Wait\x85 done\nnext"))).size(), 3);
    // Two lines here against three above ("Wait", " done" and "next"), as the encoder adds the
    // mark that makes the decoder choose UTF-8.
    EXPECT_EQ(split_reference_lines(
                  decode_reference_text(encode_reference_text(QStringLiteral("Wait\u2026 done\nnext"))))
                  .size(),
              2);
}

TEST(Gzip, RoundTripsAndReadsSeveralMembers)
{
    // The numbers and their spaces come to 588,890 bytes.
    Bytes big;
    for (int i = 0; i < 100000; ++i)
        big += QByteArray::number(i) + ' ';
    EXPECT_EQ(gunzip(gzip(big)), big);
    EXPECT_EQ(gunzip(gzip(Bytes())), Bytes());
    // Gzip data may consist of several members in a row, and their contents are joined.
    EXPECT_EQ(gunzip(gzip("ab") + gzip("cd")), Bytes("abcd"));
    EXPECT_EQ(gzip("same"), gzip("same")); // no time stamp
}

TEST(Gzip, DamagedStreamsRaise)
{
    const Bytes good = gzip(Bytes(5000, 'x') + "tail");
    Bytes flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55);
    // A gzip stream ends with four bytes of CRC and four of length, so the sixth byte from the end
    // lies in the CRC.
    Bytes bad_crc = good;
    bad_crc[good.size() - 6] = char(bad_crc[good.size() - 6] ^ 1);
    // The cuts fall one byte short of the end and just after the ten-byte header. Trailing "junk"
    // has to be refused although a second valid member would be read.
    const Bytes cases[] = {
        Bytes(), Bytes("plain text"), good.left(good.size() - 1), good.left(12), good + "junk", bad_crc,
    };
    for (const Bytes& data : cases)
        EXPECT_THROW(gunzip(data), FormatError) << data.size();
    EXPECT_ANY_THROW(gunzip(flipped)); // damaged deflate data or CRC: either way an error
    // A small stream that inflates past the limit stops there.
    EXPECT_THROW(gunzip(gzip(Bytes(1 << 20, 0)), QString(), 1000), FormatError);
}

TEST(JsonIdMap, KeepsIntegerKeysAndTextValues)
{
    const IdTextMap map = parse_json_id_map(
        R"({"52": "Ring", "x": "skip", "7": "Amulet", " 8 ": "padded", "-3": "neg", "1_0": "no",
            "9": 5, "10": 2.5, "11": null, "12": [1], "13": {"a": 1}, "14": true, "": "empty"})");
    // Spaces around a key are trimmed and numbers become text. Keys that are not whole numbers are
    // dropped, and so are null, lists, objects and booleans, without an error for the rest.
    const IdTextMap expected = {{-3, "neg"}, {7, "Amulet"}, {8, "padded"},
                                {9, "5"},    {10, "2.5"},   {52, "Ring"}};
    EXPECT_EQ(map, expected);
}

TEST(JsonIdMap, NotAnObjectRaises)
{
    for (const char* text : {"", "[1, 2]", "\"text\"", "{\"1\": ", "{1: \"a\"}"})
        EXPECT_THROW(parse_json_id_map(text), FormatError) << text;
}

TEST(JsonIdMap, WritesInIdOrderAndReadsBack)
{
    const IdTextMap map = {
        {2, "two"}, {10, "ten \u201Cquoted\u201D \"x\"\n"}, {-1, "minus"}, {100000, "\u2026"}};
    const Bytes bytes = json_id_map_bytes(map);
    // Ids are ordered as numbers; ordered as text, "10" would come before "2".
    EXPECT_LT(bytes.indexOf("\"2\""), bytes.indexOf("\"10\""));
    EXPECT_EQ(parse_json_id_map(bytes), map);
    // An empty map still has to be written as an object, since the parser raises on empty text.
    EXPECT_EQ(parse_json_id_map(json_id_map_bytes({})), IdTextMap{});
}

TEST(JsonIdMap, FilesMissingDamagedOrCompressed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("plain.json"), packed = dir.filePath("packed.json.gz"),
                  bad = dir.filePath("bad.json"), folder = dir.filePath("folder.json");
    folder_tree::put(plain, R"({"1": "one"})");
    folder_tree::put(packed, gzip(R"({"2": "two"})"));
    folder_tree::put(bad, "{not json");
    QDir().mkpath(folder);

    EXPECT_EQ(load_json_id_map(plain, false), (IdTextMap{{1, "one"}}));
    EXPECT_EQ(load_json_id_map(packed, true), (IdTextMap{{2, "two"}}));
    EXPECT_TRUE(load_json_id_map(dir.filePath("missing.json"), false).empty());
    EXPECT_TRUE(load_json_id_map(folder, false).empty()); // not a regular file
    EXPECT_THROW(load_json_id_map(bad, false), FormatError);
    // Asking for a compressed file is binding: plain JSON raises and is not read as it stands.
    EXPECT_THROW(load_json_id_map(plain, true), FormatError);

    LogCapture capture("brinmarch.test_logger");
    // The same two failures as above, now turned into an empty map and one log line each. The
    // capture starts only here, so earlier calls do not add to the count.
    EXPECT_TRUE(load_json_id_map_or_empty(bad, false, QStringLiteral("brinmarch.test_logger")).empty());
    EXPECT_TRUE(load_json_id_map_or_empty(plain, true, QStringLiteral("brinmarch.test_logger")).empty());
    ASSERT_EQ(capture.lines().size(), 2);
    EXPECT_TRUE(capture.lines()[0].contains(bad));
}

TEST(ReferenceDataDir, EnvironmentOverrideThenTheSourceTree)
{
    const QByteArray saved = qgetenv("BRINMARCH_DATA_DIR");
    // Kept apart from the value, because an unset variable and an empty one both read as empty.
    const bool had = qEnvironmentVariableIsSet("BRINMARCH_DATA_DIR");
    QTemporaryDir dir;
    qputenv("BRINMARCH_DATA_DIR", dir.path().toLocal8Bit());
    EXPECT_EQ(reference_data_dir(), QDir::cleanPath(dir.path()));
    qputenv("BRINMARCH_DATA_DIR", dir.filePath("missing").toLocal8Bit()); // not a folder: ignored
    // The quoted name is the environment variable; the bare one is a macro with the folder set at
    // build time.
    EXPECT_EQ(reference_data_dir(), QStringLiteral(BRINMARCH_DATA_DIR));
    qunsetenv("BRINMARCH_DATA_DIR");
    EXPECT_EQ(reference_data_dir(), QStringLiteral(BRINMARCH_DATA_DIR)); // no application object here
    // If the variable was not set before, the qunsetenv above has already restored that state.
    if (had) qputenv("BRINMARCH_DATA_DIR", saved);
}

namespace
{

// Sets an environment variable for one scope, restoring it afterwards.
class ScopedEnv
{
public:
    // A null value removes the variable for the scope. The old state is read in the initializers,
    // before the body changes it.
    ScopedEnv(const char* name, const QByteArray* value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name))
    {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had) qputenv(m_name, m_saved);
        else qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* m_name;
    bool m_had;
    QByteArray m_saved;
};

} // namespace

TEST(ReferenceDataOutFolder, PerUserFolderIsReadBeforeTheShippedOne)
{
    QTemporaryDir home;
    const QByteArray data_home = home.filePath("share").toLocal8Bit();
    // Qt takes the per-user data folder from this variable on Linux, which keeps the test out of
    // the real home folder.
    const ScopedEnv xdg("XDG_DATA_HOME", &data_home);
    const ScopedEnv no_override("BRINMARCH_DATA_DIR", nullptr);
    // QCoreApplication keeps references to argc and argv, so they are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "reference_test";
    char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    // A process may have only one application object, so an existing one is used.
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    const QString saved_name = QCoreApplication::applicationName();
    // The application name is part of the per-user path, so it has to be set before the folder is
    // asked for.
    QCoreApplication::setApplicationName(QString::fromLatin1(EDITOR_APPLICATION_NAME));

    // The generator's default output: the editor's app data folder, never the source tree.
    const QString user = user_reference_data_dir();
    EXPECT_EQ(user, home.filePath("share/Quillmoor/data"));
    EXPECT_FALSE(user.startsWith(QStringLiteral(BRINMARCH_DATA_DIR)));

    const QString shipped = QDir(QStringLiteral(BRINMARCH_DATA_DIR)).filePath("Skill Names.txt");
    EXPECT_EQ(reference_data_file("Skill Names.txt"), shipped);
    ASSERT_TRUE(QDir().mkpath(user));
    // An empty file is enough, as the lookup goes by presence and not by content.
    QFile generated(QDir(user).filePath("Skill Names.txt"));
    ASSERT_TRUE(generated.open(QIODevice::WriteOnly));
    generated.close();
    EXPECT_EQ(reference_data_file("Skill Names.txt"), generated.fileName());
    // Files the user folder lacks still come from the shipped data.
    EXPECT_EQ(reference_data_file("Base Item Names.json"),
              QDir(QStringLiteral(BRINMARCH_DATA_DIR)).filePath("Base Item Names.json"));

    QCoreApplication::setApplicationName(saved_name);
}
