/*
 * Checks KeyBifReader against game folders built in temporary directories, where a KEY file lists
 * BIF names and resource entries, and the id of an entry leads to one resource inside one of those
 * BIFs. A typical test writes the KEY and its BIFs first, then constructs a reader on the folder,
 * because construction already reads the KEY, and then compares lookups and contents with a table
 * of cases. A LogCapture opened ahead of the step under test collects its messages, so the tests
 * also settle which failures are logged and which stay silent. The corpus tests at the end use
 * real files and skip themselves when those are absent.
 */
#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "support/corpus.h"
#include "support/key_bif_builder.h"
#include "support/log_capture.h"
#include "support/sparse_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace brinmarch;
using fixtures::BifArchive;
using fixtures::BifResource;
using fixtures::KeyEntry;

namespace {

// Links (or copies, where links are not available) a real file into a temporary game folder.
bool place(const QString& source, const QString& target)
{
    // Neither link nor copy creates missing parent folders, so the target's folder has to exist
    // first.
    QDir().mkpath(QFileInfo(target).absolutePath());
    return QFile::link(source, target) || QFile::copy(source, target);
}

// Turns a missing result into a visible marker, so that one equality check tells an absent
// resource from one that exists with zero bytes.
Bytes text_of(const std::optional<Bytes>& data) { return data ? *data : Bytes("<absent>"); }

} // namespace

// for_install tries nwn_base.key, then nwn_retail.key, and returns a reader only for a key that
// has entries. Both archives store the same resref with different contents, so the text read back
// shows which key was chosen.
TEST(KeyBifReader, ForInstallPrefersBaseThenRetail)
{
    const std::vector<BifArchive> base = {{"data\\base.bif", {{"which", 2017, "base"}}}};
    const std::vector<BifArchive> retail = {{"data\\retail.bif", {{"which", 2017, "retail"}}}};
    struct Case {
        const char* name;
        std::function<void(const QString&)> setup;
        const char* expected; // nullptr: no reader
    } cases[] = {
        {"both keys",
         [&](const QString& g) {
             fixtures::write_install(g, base, "nwn_base.key");
             fixtures::write_install(g, retail, "nwn_retail.key");
         },
         "base"},
        {"only retail", [&](const QString& g) { fixtures::write_install(g, retail, "nwn_retail.key"); },
         "retail"},
        {"base without entries",
         [&](const QString& g) {
             // The KEY is well formed and names a BIF but lists no resources. That counts as
             // nothing to offer, so the retail key is used.
             fixtures::write_game_file(g, "data/nwn_base.key", fixtures::build_key({"data\\base.bif"}, {}));
             fixtures::write_install(g, retail, "nwn_retail.key");
         },
         "retail"},
        {"base of 63 bytes",
         [&](const QString& g) {
             // One byte short of the 64-byte KEY header, with the signature intact, so only the
             // length can rule it out.
             fixtures::write_game_file(g, "data/nwn_base.key", Bytes("KEY V1  ").leftJustified(63, '\0'));
             fixtures::write_install(g, retail, "nwn_retail.key");
         },
         "retail"},
        {"base is a folder",
         [&](const QString& g) {
             // Something exists under the name of the key but cannot be read as a file, so a mere
             // existence check would choose wrongly.
             QDir().mkpath(g + "/data/nwn_base.key");
             fixtures::write_install(g, retail, "nwn_retail.key");
         },
         "retail"},
        {"neither", [&](const QString& g) { QDir().mkpath(g + "/data"); }, nullptr},
        {"no data folder", [&](const QString&) {}, nullptr},
        {"empty retail only",
         [&](const QString& g) {
             fixtures::write_game_file(g, "data/nwn_retail.key", fixtures::build_key({}, {}));
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        c.setup(dir.path());
        // Opened after the setup and before for_install, so it covers the probing of both keys as
        // well as the read.
        LogCapture log("brinmarch.formats.key_bif_reader");
        const std::optional<KeyBifReader> reader = KeyBifReader::for_install(dir.path());
        if (!c.expected) {
            EXPECT_FALSE(reader);
        } else {
            // Must be an ASSERT: the lines after it dereference the optional.
            ASSERT_TRUE(reader);
            EXPECT_TRUE(reader->available());
            EXPECT_EQ(text_of(reader->read("which", RES_TYPE_2DA)), Bytes(c.expected));
        }
        // Passing over a missing or unusable key is normal here and leaves no message, unlike
        // constructing a reader directly on such a key, which logs one warning.
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
    // Without a game folder there is nowhere to look, and the answer is no reader rather than one
    // that is unavailable.
    EXPECT_FALSE(KeyBifReader::for_install(std::nullopt));
    EXPECT_FALSE(KeyBifReader::for_install(QString()));
}

// A key is the pair of resref and type, with case folded over the whole Latin-1 range and not just
// ASCII. Entries are stored under the number 2017 here and elsewhere read through RES_TYPE_2DA, so
// the two have to agree.
TEST(KeyBifReader, LooksUpResrefsIgnoringCase)
{
    QTemporaryDir dir;
    // The literal is split before "E" because a hex escape takes in every hex digit that follows:
    // "\xC9E" would be one oversized escape instead of two characters. The 16-character name fills
    // the resref field completely, leaving no terminator to rely on.
    const std::vector<BifArchive> archives = {{"data\\2da.bif",
                                               {{"baseitems", 2017, "items"},
                                                {"BaseItems", 2018, "other type"},
                                                {"exactly16chars__", 2017, "sixteen"},
                                                {QString::fromLatin1("\xC9P\xC9" "E"), 2017, "latin-1"},
                                                {"", 2017, "no name"}}}};
    ASSERT_TRUE(fixtures::write_install(dir.path(), archives));
    KeyBifReader reader(dir.path());
    EXPECT_EQ(reader.size(), 5u);

    // The near misses guard against loose matching. A 17-character name must not be cut to 16 and
    // then match, a character outside Latin-1 must not be replaced by some other one, and a
    // trailing null must not be taken for the padding of a stored name.
    struct Case {
        QString resref;
        std::uint16_t type;
        const char* expected;
    } cases[] = {
        {"BaseItems", 2017, "items"},
        {"BASEITEMS", 2017, "items"},
        {"baseitems", 2018, "other type"},
        {"baseitems", 2019, "<absent>"},
        {"baseitem", 2017, "<absent>"},
        {"EXACTLY16CHARS__", 2017, "sixteen"},
        {"exactly16chars__x", 2017, "<absent>"},
        {QString::fromUtf8("\xC3\xA9p\xC3\xA9" "e"), 2017, "latin-1"}, // stored upper-case
        {QString::fromUtf8("\xC3\x89P\xC3\x89" "E"), 2017, "latin-1"},
        {QString::fromUtf8("\xE2\x82\xAC"), 2017, "<absent>"}, // not Latin-1
        {QString("baseitems") + QChar(0), 2017, "<absent>"},
        {"", 2017, "no name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(reader.read(c.resref, c.type)), Bytes(c.expected)) << c.resref.toStdString();
}

// Holds the hand-made folding to Qt's for all 256 values. 0xC9 becomes 0xE9, for example, but
// 0xD7, the multiplication sign, lies among the upper-case letters and stays as it is, so adding
// 0x20 across the range would be wrong.
TEST(KeyBifReader, Latin1LowerMatchesQtForEveryByte)
{
    for (int b = 0; b < 256; ++b) {
        const QString lower = QString(QChar(b)).toLower();
        // Lower-casing can lengthen a string in Unicode; the comparison below looks at the first
        // character only, so it needs exactly one.
        ASSERT_EQ(lower.size(), 1);
        EXPECT_EQ(KeyBifReader::latin1_lower(static_cast<unsigned char>(b)), lower.at(0).unicode()) << b;
    }
}

// The upper 12 bits of an id are the position of the BIF in the KEY's file table, the lower 20
// bits the index inside that BIF. 3u << 20 | 5 is 0x300005: the fourth BIF, sixth resource.
// Resources are fetched by index alone, which is why the names in the KEY need not match those
// given to build_bif.
TEST(KeyBifReader, SplitsTheIdIntoBifPositionAndIndex)
{
    QTemporaryDir dir;
    const QStringList names = {"data\\a.bif", "data\\b.bif", "data\\c.bif", "data\\d.bif"};
    std::vector<BifResource> fourth;
    // Indexes 0 to 5 exist, so 6 is the first one past the end.
    for (int i = 0; i < 6; ++i)
        fourth.push_back({QString("r%1").arg(i), 2017, Bytes("entry ") + QByteArray::number(i)});
    // The other BIFs are real and readable, so a wrongly split id shows up as "wrong bif" and not
    // merely as absent.
    for (const QString& name : names.mid(0, 3))
        ASSERT_TRUE(fixtures::write_game_file(dir.path(), QString(name).replace('\\', '/'),
                                              fixtures::build_bif({{"x", 2017, "wrong bif"}})));
    ASSERT_TRUE(fixtures::write_game_file(dir.path(), "data/d.bif", fixtures::build_bif(fourth)));
    // Four BIFs take positions 0 to 3, which makes 4 the first invalid position. 0xFFFFF and 0xFFF
    // are the largest index and position an id can hold.
    ASSERT_TRUE(fixtures::write_game_file(dir.path(), "data/nwn_base.key",
                                          fixtures::build_key(names, {
                                                                             {"wanted", 2017, 3u << 20 | 5},
                                                                             {"first", 2017, 3u << 20 | 0},
                                                                             {"pastindex", 2017, 3u << 20 | 6},
                                                                             {"maxindex", 2017, 3u << 20 | 0xFFFFF},
                                                                             {"pastbif", 2017, 4u << 20},
                                                                             {"maxbif", 2017, 0xFFFu << 20},
                                                                             {"dup", 2017, 3u << 20 | 1},
                                                                             {"dup", 2017, 3u << 20 | 2},
                                                                         })));
    KeyBifReader reader(dir.path());
    // Names are returned as the KEY spells them, backslashes included; turning them into paths is
    // left to the read.
    EXPECT_EQ(reader.bif_names(), names);
    EXPECT_EQ(reader.resource_id("wanted", RES_TYPE_2DA), 3u << 20 | 5);

    LogCapture log("brinmarch.formats.key_bif_reader");
    struct Case {
        const char* resref;
        const char* expected;
    } cases[] = {
        {"wanted", "entry 5"},   {"first", "entry 0"},      {"pastindex", "<absent>"}, {"maxindex", "<absent>"},
        {"pastbif", "<absent>"}, {"maxbif", "<absent>"}, {"dup", "entry 2"}, // the later entry wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(reader.read(c.resref, RES_TYPE_2DA)), Bytes(c.expected)) << c.resref;
    // An id that points past the file table or past a BIF's count gives absent without a warning.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

// More keys than the index makes room for at first, alike but for a digit or their type, each
// named twice with the later id kept: every one is found after the index has grown, once.
TEST(KeyBifReader, EveryKeyOfALargeKeyIsFoundOnce)
{
    QTemporaryDir dir;
    constexpr std::uint32_t COUNT = 120000;
    std::vector<KeyEntry> entries;
    // Two neighbouring values of i share a name and differ in type: 6 and 7 give tex_3 with types
    // 3 and 4. That makes 120,000 distinct keys from 60,000 names.
    for (std::uint32_t i = 0; i < COUNT; ++i)
        entries.push_back({QByteArray("tex_") + QByteArray::number(i / 2), std::uint16_t(3 + i % 2), i});
    // Every seventh key comes again in upper case with its id raised by one. For i = 7, TEX_3 of
    // type 4 replaces id 7 with 8, and the size must not grow.
    for (std::uint32_t i = 0; i < COUNT; i += 7)
        entries.push_back({QByteArray("TEX_") + QByteArray::number(i / 2), std::uint16_t(3 + i % 2), i + 1});
    ASSERT_TRUE(fixtures::write_game_file(dir.path(), "data/nwn_base.key", fixtures::build_key({"data\\a.bif"}, entries)));
    KeyBifReader reader(dir.path());
    EXPECT_EQ(reader.size(), std::size_t(COUNT));
    // Mismatches are counted and checked once, so a broken index gives one failure instead of up
    // to 120,000.
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < COUNT; ++i)
        wrong += reader.resource_id(QString("tex_%1").arg(i / 2), std::uint16_t(3 + i % 2)) != (i % 7 == 0 ? i + 1 : i);
    EXPECT_EQ(wrong, 0u);
    // The highest stored name is tex_59999, and the types stored are 3 and 4, so neither of these
    // lookups may end on a neighbour in the index.
    EXPECT_EQ(reader.resource_id(QString("tex_%1").arg(COUNT), 3), std::nullopt);
    EXPECT_EQ(reader.resource_id("tex_0", 5), std::nullopt);
}

// The file table and the key table are read independently, each as far as the file reaches. Damage
// to one leaves the other usable, and counts from the header are only upper limits.
TEST(KeyBifReader, DamagedKeyGivesWhatLiesInsideTheFile)
{
    const Bytes good = fixtures::build_key({"data\\a.bif", "data\\b.bif"},
                                           {{"one", 2017, 0}, {"two", 2017, 1}, {"three", 2017, 1u << 20}});
    // Patches a copy, so each case has a single damaged field and good stays whole for the next.
    const auto with_u32 = [&](qint64 at, std::uint32_t v) {
        Bytes b = good;
        patch_u32(b, at, v);
        return b;
    };
    // The patched header fields are the BIF count at 8, the key count at 12, the file table offset
    // at 16 and the key table offset at 20. File entries start at 64 and take 12 bytes, so an
    // excessive BIF count yields as many whole 12-byte records as fit before the end, whatever
    // those bytes hold. A BIF whose name cannot be read still counts, since dropping it would
    // shift the positions of those after it.
    struct Case {
        const char* name;
        Bytes key;
        std::size_t keys;
        int bifs;
    } cases[] = {
        {"whole", good, 3, 2},
        {"63 bytes", good.left(63), 0, 0},
        {"64 bytes, tables outside", good.left(64), 0, 0},
        {"not a KEY", Bytes("KEZ ") + good.mid(4), 0, 0},
        {"last entry cut", good.left(good.size() - 1), 2, 2},
        {"key count 2^32-1", with_u32(12, 0xFFFFFFFF), 3, 2},
        {"bif count 2^32-1", with_u32(8, 0xFFFFFFFF), 3, int((good.size() - 64) / 12)}, // up to the end
        {"key table past the end", with_u32(20, 0xFFFFFFFF), 0, 2},
        {"file table past the end", with_u32(16, 0xFFFFFFF0), 3, 0},
        {"name past the end", with_u32(64 + 4, 0xFFFFFFFF), 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(fixtures::write_game_file(dir.path(), "data/nwn_base.key", c.key));
        LogCapture log("brinmarch.formats.key_bif_reader");
        KeyBifReader reader(dir.path());
        EXPECT_EQ(reader.size(), c.keys);
        // Availability depends on the keys alone: with the file table out of reach there are no
        // BIFs, yet the reader still counts as available.
        EXPECT_EQ(reader.available(), c.keys > 0);
        EXPECT_EQ(reader.bif_names().size(), c.bifs);
        // No BIF files exist: reads fail with a warning or give absent, never more.
        EXPECT_FALSE(reader.read("one", RES_TYPE_2DA));
        EXPECT_FALSE(reader.read("three", RES_TYPE_2DA));
        // The capture began before construction, so this also shows that a damaged KEY adds no
        // message of its own.
        for (const QString& line : log.lines())
            EXPECT_TRUE(line.startsWith("Could not read BIF ")) << line.toStdString();
    }
}

// A KEY followed by 3 GB of hole is read for its tables alone; a file table claiming 2^32-1 BIFs
// is read for the 4,096 a resource id can name.
TEST(KeyBifReader, AKeyBeforeAHugeHoleCostsOnlyItsTables)
{
    const std::vector<BifArchive> archives = {
        {"data\\2da.bif", {{"baseitems", 2017, "items"}, {"feat", 2017, "feats"}}},
        {"data\\art.bif", {{"portrait", 3, "picture"}}}};
    // An id has 32 - 20 = 12 bits for the BIF position, hence the limit of 2^12 = 4,096 names.
    struct Case {
        const char* name;
        std::uint32_t bif_count; // 0: as built
        int bifs;
    } cases[] = {
        {"a KEY followed by the hole", 0, 2},
        {"a BIF count of 2^32-1", 0xFFFFFFFF, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(fixtures::write_install(dir.path(), archives));
        const QString key_path = dir.path() + "/data/nwn_base.key";
        QFile built(key_path);
        // The KEY built by write_install is read back so that it can be patched and written again,
        // this time with the hole behind it.
        ASSERT_TRUE(built.open(QIODevice::ReadOnly));
        Bytes key = built.readAll();
        built.close();
        if (c.bif_count)
            patch_u32(key, 8, c.bif_count);
        if (!sparse_file::write(key_path, key))
            GTEST_SKIP() << "this file system keeps no holes";
        LogCapture log("brinmarch.formats.key_bif_reader");
        KeyBifReader reader(dir.path());
        EXPECT_EQ(reader.size(), 3u);
        ASSERT_EQ(reader.bif_names().size(), c.bifs);
        // Only the first two names are real. With the inflated count, the rest come from whatever
        // bytes follow the file table, so their text is not checked.
        EXPECT_EQ(reader.bif_names().mid(0, 2), QStringList({"data\\2da.bif", "data\\art.bif"}));
        EXPECT_EQ(text_of(reader.read("feat", RES_TYPE_2DA)), Bytes("feats"));
        EXPECT_EQ(text_of(reader.read("portrait", 3)), Bytes("picture"));
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
}

// Constructing a reader directly on a key that cannot be opened logs exactly one line and leaves
// an empty reader. The folder case also creates data, so missing.key is missing from a folder that
// exists.
TEST(KeyBifReader, UnreadableKeyIsLogged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/data/folder.key"));
    for (const char* name : {"missing.key", "folder.key"}) {
        SCOPED_TRACE(name);
        LogCapture log("brinmarch.formats.key_bif_reader");
        KeyBifReader reader(dir.path(), name);
        EXPECT_FALSE(reader.available());
        EXPECT_EQ(reader.size(), 0u);
        ASSERT_EQ(log.lines().size(), 1);
        const QString prefix = "Could not read KEY " + dir.path() + "/data/" + name + ": ";
        EXPECT_TRUE(log.lines()[0].startsWith(prefix)) << log.lines()[0].toStdString();
        EXPECT_GT(log.lines()[0].size(), prefix.size()); // the system's reason follows
    }
}

// Separates silent absence from logged failure. A wrong signature, an empty file or an index
// beyond the count is silent; a file that cannot be opened, or data cut off where the header or
// table promises more, gives one warning with its reason.
TEST(KeyBifReader, DamagedBifGivesAbsent)
{
    // The last resource is empty, so the final byte of the file belongs to "second", and cutting
    // one byte damages resource 1 alone.
    const Bytes good = fixtures::build_bif({{"a", 2017, "first"}, {"b", 2017, "second"}, {"c", 2017, ""}});
    const auto with_u32 = [&](qint64 at, std::uint32_t v) {
        Bytes b = good;
        patch_u32(b, at, v);
        return b;
    };
    // Start of the second table entry: a 20-byte header, then one 16-byte entry. Within an entry
    // the data offset is at 4 and the size at 8. "entry cut" keeps 46 bytes, which is entry 0
    // whole and 10 bytes of entry 1.
    const qint64 entry1 = 20 + 16;
    struct Case {
        const char* name;
        std::optional<Bytes> bif; // absent: no file
        const char* resref;
        const char* expected;
        const char* warning; // the reason after "Could not read BIF <path>: ", or nullptr
    } cases[] = {
        {"whole", good, "b", "second", nullptr},
        {"empty resource", good, "c", "", nullptr},
        {"not a BIF", Bytes("BIFX") + good.mid(4), "a", "<absent>", nullptr},
        {"empty file", Bytes(), "a", "<absent>", nullptr},
        {"missing", std::nullopt, "a", "<absent>", ""},
        {"header cut", good.left(12), "a", "<absent>", "the header is cut short"},
        {"index past the count", with_u32(8, 1), "b", "<absent>", nullptr},
        {"count 2^32-1", with_u32(8, 0xFFFFFFFF), "b", "second", nullptr},
        {"table past the end", with_u32(16, 0xFFFFFFFF), "a", "<absent>",
         "the entry of resource 0 lies past the end of the file"},
        {"entry cut", good.left(20 + 16 + 10), "b", "<absent>",
         "the entry of resource 1 lies past the end of the file"},
        {"offset 2^32-1", with_u32(entry1 + 4, 0xFFFFFFFF), "b", "<absent>",
         "resource 1 runs past the end of the file"},
        {"size 2^32-1", with_u32(entry1 + 8, 0xFFFFFFFF), "b", "<absent>",
         "resource 1 runs past the end of the file"},
        {"data cut short", good.left(good.size() - 1), "b", "<absent>", "resource 1 runs past the end of the file"},
        {"data cut short, earlier one whole", good.left(good.size() - 1), "a", "first", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(fixtures::write_game_file(
            dir.path(), "data/nwn_base.key",
            fixtures::build_key({"data\\x.bif"}, {{"a", 2017, 0}, {"b", 2017, 1}, {"c", 2017, 2}})));
        if (c.bif) {
            ASSERT_TRUE(fixtures::write_game_file(dir.path(), "data/x.bif", *c.bif));
        }
        KeyBifReader reader(dir.path());
        // Opened after the reader exists, so the single expected line can only come from the read.
        LogCapture log("brinmarch.formats.key_bif_reader");
        EXPECT_EQ(text_of(reader.read(c.resref, RES_TYPE_2DA)), Bytes(c.expected));
        if (!c.warning) {
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        } else {
            ASSERT_EQ(log.lines().size(), 1);
            const QString prefix = "Could not read BIF " + dir.path() + "/data/x.bif: ";
            EXPECT_TRUE(log.lines()[0].startsWith(prefix)) << log.lines()[0].toStdString();
            // An empty reason stands for one supplied by the system, whose wording varies; then
            // only the prefix is compared.
            if (*c.warning) {
                EXPECT_EQ(log.lines()[0], prefix + c.warning);
            }
        }
    }
}

// Names in a KEY are resolved against the game folder, and one that climbs out of it is refused
// with a warning even though the file it leads to exists.
TEST(KeyBifReader, BifNamesStayInsideTheGameFolder)
{
    QTemporaryDir dir;
    // The game folder sits one level down, so that outside.bif is a real file next to it and a
    // name that got out would read "outside" instead of failing.
    const QString game = dir.path() + "/game";
    ASSERT_TRUE(fixtures::write_game_file(dir.path(), "outside.bif", fixtures::build_bif({{"o", 2017, "outside"}})));
    ASSERT_TRUE(fixtures::write_game_file(game, "data/inside.bif", fixtures::build_bif({{"i", 2017, "inside"}})));
    // Where the file system tells case apart, data and Data are two folders that both match DATA,
    // so the lookup has to reach Mixed.bif although data exists too.
    ASSERT_TRUE(fixtures::write_game_file(game, "Data/Mixed.bif", fixtures::build_bif({{"m", 2017, "mixed"}})));
    // A ".." is fine as long as the path ends up inside, and a leading backslash means the game
    // folder, not the root of the drive.
    const QStringList names = {
        "..\\outside.bif",          "data\\..\\data\\inside.bif", "\\data\\inside.bif",
        "data\\..\\..\\outside.bif", "DATA\\MIXED.BIF",           "data\\missing.bif",
        "C:\\outside.bif",
    };
    std::vector<KeyEntry> keys;
    // Each resource is index 0 of the BIF at its own position, so r4 has id 0x400000 and leads to
    // names[4].
    for (int i = 0; i < names.size(); ++i)
        keys.push_back({"r" + QByteArray::number(i), 2017, std::uint32_t(i) << 20});
    ASSERT_TRUE(fixtures::write_game_file(game, "data/nwn_base.key", fixtures::build_key(names, keys)));
    KeyBifReader reader(game);

    struct Case {
        const char* resref;
        const char* expected;
        const char* warning;
    } cases[] = {
        {"r0", "<absent>", "the name leads outside the game folder"},
        {"r1", "inside", nullptr},
        {"r2", "inside", nullptr},
        {"r3", "<absent>", "the name leads outside the game folder"},
        {"r4", "mixed", nullptr}, // stored case differs from the install's
        {"r5", "<absent>", "Could not read BIF "},
        {"r6", "<absent>", "the name leads outside the game folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resref);
        // One reader serves all cases, but each gets a fresh capture, so the count of one line
        // below holds for that read alone.
        LogCapture log("brinmarch.formats.key_bif_reader");
        EXPECT_EQ(text_of(reader.read(c.resref, RES_TYPE_2DA)), Bytes(c.expected));
        if (!c.warning) {
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        } else {
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines()[0].startsWith("Could not read BIF ")) << log.lines()[0].toStdString();
            EXPECT_TRUE(log.lines()[0].contains(c.warning)) << log.lines()[0].toStdString();
        }
    }
}

// Each byte becomes the character of the same number: 0xE9 gives U+00E9, and 0x93 gives the
// control character U+0093, not the curly quote of Windows-1252. The bytes are not valid UTF-8, so
// decoding them that way would lose them.
TEST(KeyBifReader, Reads2daTextAsLatin1)
{
    QTemporaryDir dir;
    ASSERT_TRUE(fixtures::write_install(dir.path(), {{"data\\2da.bif", {{"t", 2017, "2DA V2.0\n\xE9\x93"}}}}));
    KeyBifReader reader(dir.path());
    EXPECT_EQ(reader.read_2da_text("T"), QString::fromUtf8("2DA V2.0\n\xC3\xA9\xC2\x93"));
    EXPECT_FALSE(reader.read_2da_text("absent"));
}

TEST(KeyBifReaderCorpus, EveryKeyIndexes)
{
    CORPUS_SKIP_IF_ABSENT("key");
    for (const QString& path : corpus::files({"key"}, {".key"})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        QTemporaryDir dir;
        // The file keeps its own name, which is then passed to the reader in place of the default
        // key.
        ASSERT_TRUE(place(path, dir.path() + "/data/" + QFileInfo(path).fileName()));
        LogCapture log("brinmarch.formats.key_bif_reader");
        KeyBifReader reader(dir.path(), QFileInfo(path).fileName());
        EXPECT_TRUE(reader.available());
        EXPECT_FALSE(reader.bif_names().isEmpty());
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
}

// Pins exact figures from a real KEY. Ids 0xA and 0x11 have zero in their upper 12 bits, so both
// resources lie in the first BIF, data\2da.bif, at indexes 10 and 17.
TEST(KeyBifReaderCorpus, ChitinKeyListsItsBifsAndKeys)
{
    const QString key = corpus::find("key/chitin.key");
    if (key.isEmpty())
        GTEST_SKIP() << "key/chitin.key is absent";
    QTemporaryDir dir;
    ASSERT_TRUE(place(key, dir.path() + "/data/chitin.key"));
    KeyBifReader reader(dir.path(), "chitin.key");
    EXPECT_EQ(reader.bif_names().size(), 26);
    EXPECT_EQ(reader.bif_names().value(0), "data\\2da.bif");
    EXPECT_EQ(reader.size(), 43871u);
    EXPECT_EQ(reader.resource_id("BaseItems", RES_TYPE_2DA), 0xAu);
    EXPECT_EQ(reader.resource_id("classes", RES_TYPE_2DA), 0x11u);
}

// A cut BIF is still useful: each read checks only its own entry and data against the file's
// length, so resources before the cut come back whole.
TEST(KeyBifReaderCorpus, TruncatedBifYieldsItsWholeResources)
{
    const QString key = corpus::find("key/chitin.key");
    const QString bif = corpus::find("key/bif-header-only.bif");
    if (key.isEmpty() || bif.isEmpty())
        GTEST_SKIP() << "key/chitin.key or key/bif-header-only.bif is absent";
    QTemporaryDir dir;
    ASSERT_TRUE(place(key, dir.path() + "/data/chitin.key"));
    // Placed under the name the KEY gives its first BIF, so that ids with position 0 lead to the
    // cut file.
    ASSERT_TRUE(place(bif, dir.path() + "/data/2da.bif"));
    KeyBifReader reader(dir.path(), "chitin.key");

    // The first four 2DAs of the BIF lie wholly inside the cut file.
    const std::pair<const char*, qsizetype> whole[] = {
        {"actions", 2608}, {"ambientmusic", 5220}, {"ambientsound", 17670}, {"ammunitiontypes", 4650}};
    for (const auto& [resref, size] : whole) {
        SCOPED_TRACE(resref);
        const std::optional<QString> text = reader.read_2da_text(resref);
        ASSERT_TRUE(text);
        // Latin-1 maps one byte to one character, so the length of the text equals the size of the
        // resource in bytes.
        EXPECT_EQ(text->size(), size);
        EXPECT_TRUE(text->startsWith("2DA V2.0"));
    }

    // Opened only now, so the count starts with the three failing reads.
    LogCapture log("brinmarch.formats.key_bif_reader");
    EXPECT_FALSE(reader.read_2da_text("appearance")); // starts inside the file, ends past it
    EXPECT_FALSE(reader.read_2da_text("appearancesndset")); // starts past the end
    EXPECT_FALSE(reader.read_2da_text("skills"));
    ASSERT_EQ(log.lines().size(), 3);
    EXPECT_EQ(log.lines()[0],
              "Could not read BIF " + dir.path() + "/data/2da.bif: resource 4 runs past the end of the file");
    // Another BIF of the table is not there at all.
    EXPECT_FALSE(reader.read("pfa2_bicepl011", 2002));
    // The same capture is still collecting: three lines from the cut BIF and one for the BIF that
    // could not be opened.
    EXPECT_EQ(log.lines().size(), 4);
}
