/*
 * Tests the archive reader from listing to extraction, on small archives built in memory, patched
 * at chosen offsets and written to a temporary folder. The header gives the entry count at byte 16
 * and the places of the key list and resource list at bytes 24 and 28; a key names a resource and
 * points by id to an entry holding its offset and size. The tests follow that path with sound,
 * damaged, huge and foreign archives, and watch parse_count and the log to see when a file is
 * parsed again.
 */
#include "brinmarch/formats/erf_reader.h"
#include "erf_fixtures.h"
#include "support/erf_builder.h"
#include "support/sparse_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include <sys/stat.h>

using namespace brinmarch;
using erf_builder::Resource;
using namespace erf_fixtures;

// Each resource takes a 24-byte key and an 8-byte entry after the 160-byte header, so the data of
// three starts at 160 + 96 = 256. The next two follow without gaps, at 256 + 13 = 269 and 269 + 3
// = 272.
TEST_F(ErfTest, ListsKeysInOrderAndReadsEachResource)
{
    const QString path = write(erf_builder::build(THREE, erf_builder::TAG_SAV));
    ErfReader reader;
    const auto info = reader.read_info(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, path);
    EXPECT_EQ(info->tag, QStringLiteral("SAV "));
    EXPECT_EQ(info->version, QStringLiteral("V1.0"));
    ASSERT_EQ(info->resources.size(), 3);
    std::uint32_t expected_offset = 160 + 32 * 3;
    for (int i = 0; i < 3; ++i) {
        const ErfResource& r = info->resources[i];
        EXPECT_EQ(r.resref, THREE[i].resref);
        EXPECT_EQ(r.res_type, THREE[i].res_type);
        EXPECT_EQ(r.offset, expected_offset);
        EXPECT_EQ(r.size, THREE[i].data.size());
        EXPECT_EQ(reader.read_resource_bytes(path, r), THREE[i].data);
        expected_offset += THREE[i].data.size();
    }
    EXPECT_EQ(info->resources[0].filename(), QStringLiteral("module.ifo"));
    EXPECT_EQ(info->resources[2].filename(), QStringLiteral("area001.git"));
    // ErfResource compares by value, so the shorter call must give the same resources in the same
    // order as read_info.
    EXPECT_EQ(reader.list_resources(path), info->resources);
}

TEST_F(ErfTest, TagDecidesValidityButNeverListing)
{
    // The last tag spells ABC as escapes because A, B and C are hex digits: written as plain
    // letters after \xff they would be taken into that escape.
    const struct {
        QByteArray tag;
        bool valid;
    } cases[] = {{"ERF ", true}, {"HAK ", true},  {"MOD ", true},  {"NWM ", true},
                 {"SAV ", true}, {"XYZ ", false}, {"sav ", false}, {"\xff\x41\x42\x43", false}};
    for (const auto& c : cases) {
        const QString path = write(erf_builder::build(THREE, c.tag), QStringLiteral("t.erf"));
        ErfReader reader;
        const auto info = reader.read_info(path);
        ASSERT_TRUE(info) << c.tag.toStdString();
        EXPECT_EQ(info->is_valid(), c.valid) << c.tag.toStdString();
        EXPECT_EQ(info->resources.size(), 3) << c.tag.toStdString();
    }
    ErfReader reader;
    const QString path = write(erf_builder::build(THREE, "\xff\x41\x42\x43"), QStringLiteral("t.erf"));
    // A tag byte that cannot be decoded becomes U+FFFD, and the three letters after it survive.
    EXPECT_EQ(reader.read_info(path)->tag, QString(QChar(0xFFFD)) + QStringLiteral("ABC"));
}

TEST(ErfExtensions, KnownCodesAndTheRest)
{
    // The table must stay strictly ascending by code, which also rules out duplicates. A new type
    // has to go in at its sorted place, and both counts of 42 here must follow.
    EXPECT_EQ(RES_TYPE_EXTENSIONS.size(), 42u);
    std::set<int> codes;
    for (std::size_t i = 0; i < RES_TYPE_EXTENSIONS.size(); ++i) {
        codes.insert(RES_TYPE_EXTENSIONS[i].code);
        if (i > 0) {
            EXPECT_LT(RES_TYPE_EXTENSIONS[i - 1].code, RES_TYPE_EXTENSIONS[i].code);
        }
    }
    EXPECT_EQ(codes.size(), 42u);
    // A code the table lacks yields its own number as the extension, so 2077 gives "2077" and such
    // a resource still gets a usable file name.
    const struct {
        int code;
        const char* ext;
    } cases[] = {{1, "bmp"},     {2014, "ifo"}, {2015, "bic"}, {2017, "2da"},   {2066, "ptt"},
                 {2077, "2077"}, {0, "0"},      {2, "2"},      {65535, "65535"}};
    for (const auto& c : cases)
        EXPECT_EQ(extension_for_res_type(c.code), QString::fromLatin1(c.ext)) << c.code;
    const ErfResource r{QStringLiteral("name"), 2077, 0, 0};
    EXPECT_EQ(r.extension(), QStringLiteral("2077"));
    EXPECT_EQ(r.filename(), QStringLiteral("name.2077"));
}

// A name is cut at its last dot and only the stem is compared; the extension has no say. That is
// why "module.ifo" without a type finds module.are, the first key with that stem, and only type
// 2014 leads to the .ifo. "a.b.ifo" finds the stem "a.b", while "a.b" alone looks for "a" and
// finds nothing.
TEST_F(ErfTest, FindsByStemOrFileNameInAnyCase)
{
    // "module.are" stands before "module.ifo"; the capitals in the stored key are lower-cased.
    std::vector<Resource> res = {
        {QStringLiteral("module"), 2012, "ARE"}, {QStringLiteral("module"), 2014, "IFO"},
        {QStringLiteral("player"), 2015, "BIC"}, {QStringLiteral("odd"), 2077, "X"},
        {QStringLiteral("a.b"), 2014, "DOTTED"},
    };
    QByteArray bytes = erf_builder::build(res);
    // The name is overwritten in place with the same six characters in mixed case, so no offset in
    // the archive moves.
    bytes.replace(erf_builder::key_offset(2), 6, "PlAyEr");
    const QString path = write(bytes);
    ErfReader reader;
    EXPECT_EQ(reader.list_resources(path)[2].resref, QStringLiteral("player"));

    const struct {
        const char* name;
        std::optional<int> type;
        std::optional<int> found; // index in `res`
    } cases[] = {
        {"module", std::nullopt, 0},
        {"MODULE", std::nullopt, 0},
        {"module.ifo", std::nullopt, 0},
        {"module.ifo", 2014, 1},
        {"Module.IFO", 2014, 1},
        {"module", 2014, 1},
        {"module.bic", std::nullopt, 0},
        {"player.bic", std::nullopt, 2},
        {"PLAYER", 2015, 2},
        {"player", 2014, std::nullopt},
        {"odd.2077", std::nullopt, 3},
        {"odd.2077", 2077, 3},
        {"nothing", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"player.bic.x", std::nullopt, std::nullopt},
        {"a.b.ifo", std::nullopt, 4},
        {"A.B.IFO", 2014, 4},
        {"a.b", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = reader.find_resource(path, QString::fromLatin1(c.name), c.type);
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->res_type, res[*c.found].res_type) << c.name;
            EXPECT_EQ(reader.read_resource_bytes(path, *found), res[*c.found].data) << c.name;
        }
    }
    // One listing, all the lookups and the reads between them share a single parse of the
    // directory.
    EXPECT_EQ(reader.parse_count(), 1);
}

// Two outcomes are kept apart here. Counts and list positions that do not fit, cut files and ids
// out of range merely shorten the list, while a nameless key, data inside the directory or
// misplaced lists also set the damage text. The untouched archive is 288 bytes long: keys from
// 160, entries from 232, data from 256.
TEST_F(ErfTest, HostileDirectoriesShortenTheListNeverCrash)
{
    // Three resources; each case patches the archive and says how many resources are listed.
    const qint64 n = 3;
    // An entry is two 32-bit words, the data offset and, four bytes on, the size. The patches
    // below write to entry(i) or entry(i) + 4 accordingly.
    const auto entry = [n](qint64 i) { return erf_builder::entry_offset(n, i); };
    // An entry that cannot be real ends the list there, the archive reported damaged.
    const struct {
        const char* what;
        std::function<void(QByteArray&)> patch;
        // A negative number stands for a case where only an upper bound is checked, not an exact
        // count.
        int listed;
        // Null means the archive must not be reported as damaged, even when fewer resources than
        // claimed are listed.
        const char* damage = nullptr;
    } cases[] = {
        {"untouched", [](QByteArray&) {}, 3},
        {"entry count 2^31-1", [](QByteArray& b) { erf_builder::set_u32(b, 16, 0x7FFFFFFF); },
         -1 /* as many 24-byte keys as the file holds */},
        {"entry count -1", [](QByteArray& b) { erf_builder::set_u32(b, 16, 0xFFFFFFFF); }, 0},
        {"entry count 0", [](QByteArray& b) { erf_builder::set_u32(b, 16, 0); }, 0},
        {"key list past the end", [](QByteArray& b) { erf_builder::set_u32(b, 24, 0x7FFFFFF0); }, 0},
        {"resource list past the end", [](QByteArray& b) { erf_builder::set_u32(b, 28, 0x7FFFFFF0); }, 0},
        {"resource list negative", [](QByteArray& b) { erf_builder::set_u32(b, 28, 0xFFFFFF00); }, 0},
        {"most negative id",
         [](QByteArray& b) { erf_builder::set_u32(b, erf_builder::key_offset(1) + 16, 0x80000000); }, 2},
        {"id far past the list",
         [](QByteArray& b) { erf_builder::set_u32(b, erf_builder::key_offset(1) + 16, 0x7FFFFFFF); }, 2},
        {"id of a neighbour",
         [](QByteArray& b) { erf_builder::set_u32(b, erf_builder::key_offset(1) + 16, 2); }, 3},
        {"data offset 2^32-1", [&](QByteArray& b) { erf_builder::set_u32(b, entry(0), 0xFFFFFFFF); }, 3},
        {"negative size", [&](QByteArray& b) { erf_builder::set_u32(b, entry(0) + 4, 0xFFFFFFFB); }, 3},
        {"size 2^31-1", [&](QByteArray& b) { erf_builder::set_u32(b, entry(0) + 4, 0x7FFFFFFF); }, 3},
        {"cut inside the resource list", [&](QByteArray& b) { b.truncate(entry(1) + 3); }, 1},
        {"cut inside the key list", [](QByteArray& b) { b.truncate(erf_builder::key_offset(2) + 23); }, 0},
        {"a key without a name",
         [](QByteArray& b) { b.replace(erf_builder::key_offset(1), 16, QByteArray(16, '\0')); }, 1,
         "its directory breaks off at entry 2 of 3, which has no name"},
        {"data inside the header", [&](QByteArray& b) { erf_builder::set_u32(b, entry(0), 100); }, 0,
         "entry 1 of 3, module.ifo, whose 13 bytes at offset 100 lie inside the directory"},
        {"data inside the key list",
         [&](QByteArray& b) { erf_builder::set_u32(b, entry(1), std::uint32_t(erf_builder::key_offset(2))); }, 1,
         "lie inside the directory"},
        {"data running into the resource list",
         [&](QByteArray& b) {
             // Entry 3 now covers bytes 228 to 232: the last four of the key list and the first of
             // the resource list. The two entries before it are sound and stay listed.
             erf_builder::set_u32(b, entry(2), std::uint32_t(entry(0) - 4));
             erf_builder::set_u32(b, entry(2) + 4, 5);
         },
         2, "entry 3 of 3, area001.git, whose 5 bytes"},
        {"empty data at the key list",
         [&](QByteArray& b) {
             // A resource of size 0 covers no bytes, so an offset inside the directory does no
             // harm and all three stay listed.
             erf_builder::set_u32(b, entry(1), 160);
             erf_builder::set_u32(b, entry(1) + 4, 0);
         },
         3},
        {"lists on top of each other", [](QByteArray& b) { erf_builder::set_u32(b, 28, 160); }, 0,
         "its key list and resource list lie on top of each other (both at offset 160)"},
        {"key list inside the header", [](QByteArray& b) { erf_builder::set_u32(b, 24, 32); }, 0,
         "its key list starts inside the header (offset 32)"},
        {"resource list inside the header", [](QByteArray& b) { erf_builder::set_u32(b, 28, 8); }, 0,
         "its resource list starts inside the header (offset 8)"},
    };
    for (const auto& c : cases) {
        QByteArray bytes = erf_builder::build(THREE);
        c.patch(bytes);
        const QString path = write(bytes, QStringLiteral("h.erf"));
        ErfReader reader;
        const QList<ErfResource> listed = reader.list_resources(path);
        if (c.listed >= 0) {
            EXPECT_EQ(listed.size(), c.listed) << c.what;
        } else {
            // No more keys can be listed than whole 24-byte keys would fit into the file, which is
            // 288 / 24 = 12 here.
            EXPECT_LE(listed.size(), bytes.size() / 24) << c.what;
        }
        const std::optional<QString> damage = reader.read_info(path)->damage;
        // Checked both ways: damage that goes unreported fails, and so does a report where none is
        // due.
        EXPECT_EQ(damage.has_value(), c.damage != nullptr) << c.what << ": " << damage.value_or(QString()).toStdString();
        if (damage && c.damage) {
            EXPECT_TRUE(damage->contains(QLatin1String(c.damage))) << damage->toStdString();
        }
        // Every resource reads without crashing and never returns more than the file holds.
        for (const ErfResource& r : listed) {
            const Bytes data = reader.read_resource_bytes(path, r);
            // The bound is what lies between the offset and the end of the file. For module.ifo at
            // 256 with a size of 2^31-1 that is 288 - 256 = 32 bytes; for an offset of 2^32-1 the
            // difference is negative and max makes it 0. The offset is widened to 64 bits before
            // the subtraction.
            EXPECT_LE(data.size(), std::max<qint64>(0, bytes.size() - qint64(r.offset))) << c.what;
            if (r.size <= 0) {
                EXPECT_TRUE(data.isEmpty()) << c.what;
            }
        }
    }
}

// Sizes are read as signed and offsets as unsigned 32-bit numbers: 0xFFFFFFFB comes out as -5, but
// 0xFFFFFFFF stays 4294967295. The listing keeps both as stored, and the clamping happens when the
// bytes are read.
TEST_F(ErfTest, ReadingClampsSizesAndOffsets)
{
    QByteArray bytes = erf_builder::build(THREE);
    const qint64 e0 = erf_builder::entry_offset(3, 0), e2 = erf_builder::entry_offset(3, 2);
    erf_builder::set_u32(bytes, e0 + 4, 0xFFFFFFFB);                          // size -5
    // This resource is stored last, at 272 of 288 bytes, so reading to the end of the file yields
    // just its own 16 bytes.
    erf_builder::set_u32(bytes, e2 + 4, 0x7FFFFFFF);                          // far past the end
    erf_builder::set_u32(bytes, erf_builder::entry_offset(3, 1), 0xFFFFFFFF); // offset past the end
    const QString path = write(bytes);
    ErfReader reader;
    const auto res = reader.list_resources(path);
    ASSERT_EQ(res.size(), 3);
    EXPECT_EQ(res[0].size, -5);
    EXPECT_TRUE(reader.read_resource_bytes(path, res[0]).isEmpty());
    EXPECT_EQ(res[1].offset, 0xFFFFFFFFu);
    EXPECT_TRUE(reader.read_resource_bytes(path, res[1]).isEmpty());
    EXPECT_EQ(reader.read_resource_bytes(path, res[2]), THREE[2].data); // the bytes up to the end
}

TEST_F(ErfTest, AnEntryCountBeyondTheKeysYieldsTheKeysPresent)
{
    // Move the key list to the very end of the file, then claim ten keys; the last one is cut short.
    QByteArray bytes = erf_builder::build(THREE);
    const QByteArray keys = key_list(bytes);
    erf_builder::set_u32(bytes, 24, std::uint32_t(bytes.size()));
    bytes.append(keys);
    // The 72 bytes of real keys and these 23 make 95, which is three whole keys and one that lacks
    // a byte. A reader that rounded up would list a fourth.
    bytes.append(QByteArray(23, 'k'));
    erf_builder::set_u32(bytes, 16, 10);
    const QString path = write(bytes);
    ErfReader reader;
    const auto res = reader.list_resources(path);
    ASSERT_EQ(res.size(), 3);
    EXPECT_EQ(reader.read_resource_bytes(path, res[2]), THREE[2].data);
}

// Directories running through a hole of gigabytes: the tables' room bounds the keys read, and
// the first key of the hole, a key of zeros, ends the list and marks the archive damaged. Only a
// piece of each table is read, whatever the header claims.
TEST_F(ErfTest, ListsRunningThroughAHoleEndAtItsFirstKey)
{
    constexpr qint64 GB = qint64(1) << 30;
    // A key and an entry take 24 + 8 = 32 bytes, so 33554427 of each and the 160-byte header come
    // to exactly 2^30 bytes.
    const qint64 filling = (GB - 160) / 32; // keys and resource entries filling 1 GB
    // Builds an archive without resources and then lets its header claim a count and two list
    // positions; whatever it points at beyond those bytes is hole and reads as zeros.
    const auto header_only = [](qint64 count, qint64 keys, qint64 list) {
        QByteArray b = erf_builder::build({}, erf_builder::TAG_SAV);
        erf_builder::set_u32(b, 16, std::uint32_t(count));
        erf_builder::set_u32(b, 24, std::uint32_t(keys));
        erf_builder::set_u32(b, 28, std::uint32_t(list));
        return b;
    };
    const struct {
        const char* what;
        std::function<QByteArray()> bytes;
        qint64 size;
        qint64 count;
        int listed; // the three real resources, whole, or nothing
        const char* damage;
    } cases[] = {
        {"keys before the resource list",
         [] {
             QByteArray b = erf_builder::build(THREE);
             // The keys lie between 160 and the resource list at 232, which has room for 72 / 24 =
             // 3. The huge count is cut to that, with no damage to report.
             erf_builder::set_u32(b, 16, 0x7FFFFFFF);
             return b;
         },
         sparse_file::THREE_GB, 0x7FFFFFFF, 3, nullptr},
        // The keys run on into the hole, so the resource list before them has room for seven
        // entries: the data it would then hold cannot be data.
        {"keys after the data",
         [] {
             QByteArray b = erf_builder::build(THREE);
             const QByteArray keys = key_list(b);
             // The resource list at 232 now runs up to the keys at 288, and 56 / 8 = 7 entries fit
             // there. It then covers the data at 256, so the first entry is refused and nothing is
             // listed.
             erf_builder::set_u32(b, 24, std::uint32_t(b.size()));
             erf_builder::set_u32(b, 16, 0x7FFFFFFF);
             return b + keys;
         },
         sparse_file::THREE_GB, 0x7FFFFFFF, 0, "entry 1 of 2147483647, module.ifo, whose 13 bytes at offset 256"},
        {"keys after the data, the resource list after them",
         [] {
             QByteArray b = erf_builder::build(THREE);
             const QByteArray keys = key_list(b), list = b.mid(erf_builder::entry_offset(3, 0), 24);
             erf_builder::set_u32(b, 24, std::uint32_t(b.size()));
             // Places the resource list 16 keys behind the start of the key list. The three real
             // keys and 13 keys of zeros fill that room, so the list ends at the fourth key, for
             // want of a name, and not for want of space.
             erf_builder::set_u32(b, 28, std::uint32_t(b.size() + 24 * 16));
             erf_builder::set_u32(b, 16, 0x7FFFFFFF);
             return b + keys + QByteArray(24 * 13, '\0') + list;
         },
         sparse_file::THREE_GB, 0x7FFFFFFF, 3, "entry 4 of 2147483647, which has no name"},
        {"both lists filling 1 GB", [&] { return header_only(filling, 160, 160 + 24 * filling); }, GB, filling, 0,
         "entry 1 of 33554427, which has no name"},
        {"2^31-1 entries in 3 GB, the resource list past 2 GB",
         [&] { return header_only(0x7FFFFFFF, 160, 0x7FFFFFF0); }, sparse_file::THREE_GB, 0x7FFFFFFF, 0,
         "entry 1 of 2147483647, which has no name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = m_dir.filePath(QStringLiteral("huge.sav"));
        // Without holes the file would really take up gigabytes, so the whole test is skipped, not
        // just this case.
        if (!sparse_file::write(path, c.bytes(), c.size)) GTEST_SKIP() << "this file system keeps no holes";
        ErfReader reader;
        const auto info = reader.read_info(path);
        ASSERT_TRUE(info);
        // entry_count keeps what the header claims, however few resources were listed.
        EXPECT_EQ(info->entry_count, c.count);
        ASSERT_EQ(info->resources.size(), c.listed);
        for (int i = 0; i < c.listed; ++i) {
            EXPECT_EQ(info->resources[i].filename(),
                      THREE[i].resref + QLatin1Char('.') + extension_for_res_type(THREE[i].res_type));
            EXPECT_EQ(reader.read_resource_bytes(path, info->resources[i]), THREE[i].data);
        }
        EXPECT_EQ(info->damage.has_value(), c.damage != nullptr);
        if (info->damage && c.damage) {
            EXPECT_TRUE(info->damage->contains(QLatin1String(c.damage))) << info->damage->toStdString();
        }
    }
}

// A missing file has no size or time to cache a failure under, so each of the three calls tries
// and logs again. A file that exists but cannot be parsed is tried once, and later calls answer
// from the cached failure.
TEST_F(ErfTest, UnreadableArchivesLogOncePerFileVersionAndMissingFilesEveryTime)
{
    LogCapture log;
    const QString missing = m_dir.filePath(QStringLiteral("missing.sav"));
    ErfReader reader;
    EXPECT_FALSE(reader.read_info(missing));
    EXPECT_TRUE(reader.list_resources(missing).isEmpty());
    EXPECT_FALSE(reader.find_resource(missing, QStringLiteral("module.ifo"), 2014));
    EXPECT_EQ(count_containing(log, QStringLiteral("Unable to read ERF ") + missing + QStringLiteral(": ")),
              3);
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_EQ(log.types().back(), QtCriticalMsg);
    EXPECT_EQ(log.categories().back(), QStringLiteral("brinmarch.formats.erf_reader"));
    EXPECT_TRUE(log.lines().back().contains(QStringLiteral("No such file")));

    // Files that exist but cannot be parsed: the failure is cached with the file's identity.
    const struct {
        // The 31-byte file stops one byte short of the end of the resource list position at 28 to
        // 31.
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"31 bytes", QByteArray("ERF V1.0").leftJustified(31, '\0')},
        {"negative key list offset",
         [] {
             QByteArray b = erf_builder::build(THREE);
             // As a signed number this is -16. A negative key list position makes the whole
             // archive unreadable, whereas a negative resource list position only empties the
             // listing.
             erf_builder::set_u32(b, 24, 0xFFFFFFF0);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        log.clear();
        const QString path = write(c.bytes, QStringLiteral("bad.erf"));
        ErfReader r;
        EXPECT_FALSE(r.read_info(path)) << c.what;
        EXPECT_TRUE(r.list_resources(path).isEmpty()) << c.what;
        EXPECT_EQ(count_containing(log, QStringLiteral("Unable to read ERF ") + path), 1) << c.what;
        // The failed parse counts as one, and list_resources after read_info does not add a
        // second.
        EXPECT_EQ(r.parse_count(), 1) << c.what;
    }

    // A directory is not an archive, and opening a FIFO must not block.
    log.clear();
    EXPECT_FALSE(reader.read_info(m_dir.path()));
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.sav"));
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does here, so a plain open would hang the test. Where mkfifo fails, these two checks are
    // left out.
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0) {
        EXPECT_FALSE(reader.read_info(fifo));
        EXPECT_THROW(reader.read_resource_bytes(fifo, ErfResource{QStringLiteral("x"), 1, 0, 4}), IoError);
    }
}

namespace
{

// An archive as NWN2 writes one: V1.1, keys of 40 bytes holding names of up to 32 characters.
QByteArray nwn2_archive(const QByteArray& tag, const std::vector<Resource>& resources)
{
    const qint64 n = qint64(resources.size());
    QByteArray out = tag + "V1.1";
    // Appends a number as four bytes, lowest first: 160 becomes A0 00 00 00.
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    // The words start at byte 8, behind tag and version, so the count lands at 16, the key list
    // position at 24 and the resource list position at 28, the same places as in V1.0.
    for (const std::uint32_t word : {0u, 0u, std::uint32_t(n), 160u, 160u, std::uint32_t(160 + 40 * n), 0u, 0u,
                                     0xFFFFFFFFu})
        u32(word);
    out.append(QByteArray(160 - out.size(), '\0'));
    for (qint64 i = 0; i < n; ++i) {
        const QByteArray name = resources[size_t(i)].resref.toLatin1();
        out.append(name + QByteArray(32 - name.size(), '\0'));
        u32(std::uint32_t(i));
        u32(std::uint32_t(resources[size_t(i)].res_type));
    }
    // A key of 40 bytes and an entry of 8 make 48 per resource; with eight resources the data
    // starts at 160 + 384 = 544.
    qint64 at = 160 + 48 * n;
    for (const Resource& r : resources) {
        u32(std::uint32_t(at));
        u32(std::uint32_t(r.data.size()));
        at += r.data.size();
    }
    for (const Resource& r : resources)
        out.append(r.data);
    return out;
}

} // namespace

// An archive is read by its own version: read with V1.0's key widths, another version's names
// come cut from the middle of others. Its listing is empty, and the version is named once.
TEST_F(ErfTest, AnotherVersionListsNothingAndNamesIt)
{
    std::vector<Resource> eight;
    // Thirty characters fit the 32-byte name field but overrun the 16 bytes a V1.0 key has for a
    // name.
    for (int i = 0; i < 8; ++i)
        eight.push_back({QStringLiteral("a_resource_name_of_twenty_seven_%1").arg(i).left(30), 2012 + i % 3,
                         QByteArray(10 + i, char('a' + i))});
    // Only the version differs here and the layout is still that of V1.0, so it must be the
    // version text that stops the listing, not a list that fails to fit.
    QByteArray ee = erf_builder::build(THREE);
    ee.replace(4, 4, "E1.0");
    const struct {
        const char* what;
        QByteArray bytes;
        const char* version;
    } cases[] = {
        {"an NWN2 module", nwn2_archive("MOD ", eight), "V1.1"},
        {"an NWN:EE hak", ee, "E1.0"},
        {"a version never made", [] {
             QByteArray b = erf_builder::build(THREE);
             // The literal is split because the 1 would otherwise be read as part of the hex
             // escape. The byte FF cannot be decoded, so U+FFFD is expected in its place, written
             // below as its three UTF-8 bytes.
             b.replace(4, 4, "\xff" "1.0");
             return b;
         }(), "\xEF\xBF\xBD" "1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(c.bytes);
        LogCapture log;
        ErfReader reader;
        const auto info = reader.read_info(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->version, QString::fromUtf8(c.version));
        EXPECT_FALSE(info->version_read());
        EXPECT_TRUE(info->resources.isEmpty());
        EXPECT_TRUE(reader.list_resources(path).isEmpty());
        EXPECT_FALSE(reader.find_resource(path, QStringLiteral("module")));
        const QString named = QStringLiteral("of version '%1', which this program does not read").arg(info->version);
        // Three calls have asked about this archive by now, yet the warning comes from the one
        // parse.
        EXPECT_EQ(count_containing(log, named), 1) << log.lines().back().toStdString();
        EXPECT_EQ(log.types().back(), QtWarningMsg);
        reader.read_info(path);
        EXPECT_EQ(count_containing(log, named), 1); // cached: no second parse
    }
    // The version the game writes reads as ever.
    EXPECT_EQ(ErfReader().list_resources(write(erf_builder::build(THREE))).size(), 3);
}

// A cached directory holds as long as both the size and the modification time of the file stay the
// same. Each step below changes one of them and expects exactly one more parse.
TEST_F(ErfTest, CacheFollowsSizeAndNanosecondModificationTime)
{
    namespace fs = std::filesystem;
    const QString path = write(erf_builder::build(THREE));
    ErfReader reader;
    reader.read_info(path);
    reader.list_resources(path);
    reader.find_resource(path, QStringLiteral("module"));
    EXPECT_EQ(reader.parse_count(), 1);

    // New size.
    write(erf_builder::build({THREE[0]}), QStringLiteral("a.erf"));
    EXPECT_EQ(reader.list_resources(path).size(), 1);
    EXPECT_EQ(reader.parse_count(), 2);

    // Same size, modification time moved by one nanosecond.
    std::vector<Resource> other = {THREE[0]};
    // The new name is as long as the old one and the data is the same, so the size cannot give the
    // change away.
    other[0].resref = QStringLiteral("modulf");
    const fs::path p(QFile::encodeName(path).toStdString());
    // Taken before the file is written again, because that write sets a time of its own. Setting
    // the old time plus one nanosecond leaves a difference that a comparison in seconds or
    // milliseconds would miss.
    const auto before = fs::last_write_time(p);
    write(erf_builder::build(other), QStringLiteral("a.erf"));
    fs::last_write_time(p, before + std::chrono::nanoseconds(1));
    EXPECT_EQ(reader.list_resources(path)[0].resref, QStringLiteral("modulf"));
    EXPECT_EQ(reader.parse_count(), 3);
    EXPECT_EQ(reader.list_resources(path)[0].resref, QStringLiteral("modulf"));
    EXPECT_EQ(reader.parse_count(), 3);

    // A second reader has its own cache.
    ErfReader second;
    second.read_info(path);
    EXPECT_EQ(second.parse_count(), 1);
}

TEST_F(ErfTest, ReadingAMissingFileRaises)
{
    ErfReader reader;
    EXPECT_THROW(reader.read_resource_bytes(m_dir.filePath(QStringLiteral("gone.sav")),
                                            ErfResource{QStringLiteral("x"), 1, 0, 4}),
                 IoError);
}

// The parsing functions work on any open device, without a path or a reader's cache. The buffer
// only points at the byte array, which therefore has to outlive it.
TEST_F(ErfTest, ParsesFromMemory)
{
    QByteArray bytes = erf_builder::build(THREE);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const ErfInfo info = parse_erf_directory(buffer, QStringLiteral("memory"));
    ASSERT_EQ(info.resources.size(), 3);
    EXPECT_EQ(read_erf_resource(buffer, info.resources[1], QStringLiteral("memory")), THREE[1].data);
}

TEST_F(ErfTest, ExtractsIntoTheFolderOnly)
{
    const QString path = write(erf_builder::build(THREE));
    ErfReader reader;
    // Neither of the two folders exists yet, so extraction has to create the whole path.
    const QString folder = m_dir.filePath(QStringLiteral("out/deeper"));
    const auto written = reader.extract_resource(path, reader.list_resources(path)[0], folder);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, folder + QStringLiteral("/module.ifo"));
    EXPECT_EQ(read_file(*written), THREE[0].data);

    // The type filter lets only 2023 through, so area001.git is written and area001.are, which
    // shares its name, is not.
    const QStringList gits = reader.extract_all(path, m_dir.filePath(QStringLiteral("gits")), 2023);
    EXPECT_EQ(gits, QStringList{m_dir.filePath(QStringLiteral("gits/area001.git"))});
    EXPECT_EQ(reader.extract_all(path, m_dir.filePath(QStringLiteral("all"))).size(), 3);
}

TEST_F(ErfTest, ExtractionRefusesNamesThatLeaveTheFolder)
{
    // Covers path separators of both kinds, a drive prefix, an absolute path and control
    // characters including DEL. The names have at most 16 characters, so each fits into a V1.0 key
    // uncut.
    const char* names[] = {"../../../.bashrc", "..\\..\\evil", "c:evil",  "a/b",
                           "/etc/passwd",      "tab\there",    "nul\x01", "del\x7f"};
    for (const char* name : names) {
        std::vector<Resource> res = {{QString::fromLatin1(name), 10, "payload"},
                                     {QStringLiteral("ok"), 10, "fine"}};
        const QString path = write(erf_builder::build(res), QStringLiteral("x.erf"));
        ErfReader reader;
        const auto listed = reader.list_resources(path);
        // Such names are still listed; the refusal comes only when a file is to be written.
        ASSERT_EQ(listed.size(), 2) << name;
        const QString folder = m_dir.filePath(QStringLiteral("target/inner"));
        LogCapture log;
        EXPECT_FALSE(reader.extract_resource(path, listed[0], folder)) << name;
        EXPECT_EQ(count_containing(log, QStringLiteral("Unable to extract ") + listed[0].filename()), 1)
            << name;
        // One refused name must not end the run: the resource after it is still extracted, and the
        // returned list names only what was written.
        EXPECT_EQ(reader.extract_all(path, folder), QStringList{folder + QStringLiteral("/ok.txt")}) << name;
    }
    // Nothing landed outside the target folder.
    const QStringList top =
        QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Hidden entries are listed as well, or a stray dot file would go unnoticed. The archive is
    // rewritten under one name in each round, so it shows up once.
    EXPECT_EQ(top, (QStringList{QStringLiteral("target"), QStringLiteral("x.erf")}));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral(".bashrc"))));

    // An embedded NUL (the trailing ones are stripped) is refused too.
    QByteArray bytes = erf_builder::build({{QStringLiteral("abcdef"), 10, "p"}});
    // Turns "abcdef" into "ab", a NUL and "def". Text follows the NUL, so it is no trailing
    // padding and stays in the name.
    bytes[erf_builder::key_offset(0) + 2] = '\0';
    const QString path = write(bytes, QStringLiteral("nul.erf"));
    ErfReader reader;
    EXPECT_FALSE(
        reader.extract_resource(path, reader.list_resources(path)[0], m_dir.filePath(QStringLiteral("n"))));

    // A link planted in the folder is not followed.
    const QString linked = m_dir.filePath(QStringLiteral("linked"));
    QDir().mkpath(linked);
    const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
    erf_builder::write_file(victim, "keep");
    // Type 10 has the extension txt, so the resource "ok" would be written to this very path, and
    // a plain open for writing would go through the link and replace the contents of victim.txt.
    ASSERT_TRUE(QFile::link(victim, linked + QStringLiteral("/ok.txt")));
    const QString okpath =
        write(erf_builder::build({{QStringLiteral("ok"), 10, "over"}}), QStringLiteral("ok.erf"));
    EXPECT_FALSE(reader.extract_resource(okpath, reader.list_resources(okpath)[0], linked));
    EXPECT_EQ(read_file(victim), QByteArray("keep"));
}
