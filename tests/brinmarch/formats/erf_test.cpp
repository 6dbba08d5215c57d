/*
 * Exercises reading, extracting, rebuilding and creating ERF archives, mostly on small archives
 * built in memory and then damaged by overwriting bytes at known offsets. Reader cases write the
 * bytes to a temporary folder and go through ErfReader, whose parse count and log lines show when
 * its cache answered. Rebuild cases compare the output of build_erf byte for byte with expected
 * bytes, and check that plan_erf followed by assemble_erf agrees with it. The arithmetic rests on
 * one layout: a 160-byte header, 24 bytes per key, 8 bytes per resource list entry, then data, so
 * data in a plainly built archive of n resources starts at 160 + 32 * n. The corpus cases at the
 * end repeat the main checks on real archives.
 */
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/quote.h"
#include "support/corpus.h"
#include "support/erf_builder.h"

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

namespace
{

// Captures the library's log lines while alive.
class LogCapture
{
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };
    // Clears the shared lines first, so counts start at zero for each capture. Captures must not
    // be nested, because an inner one would wipe what the outer one had collected.
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Puts back the handler that was active before. The collected lines stay in the static vector
    // until the next capture or an explicit clear.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Static because Qt takes a plain function pointer as its message handler, so the handler has
    // no object to store lines in. The function-local vector is created on first use and shared by
    // all captures.
    static std::vector<Line>& lines()
    {
        static std::vector<Line> l;
        return l;
    }
    // Counts lines, not occurrences: a line that holds the text twice still adds one.
    int count_containing(const QString& text) const
    {
        int n = 0;
        for (const Line& l : lines())
            n += l.text.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
    {
        lines().push_back({type, QString::fromUtf8(ctx.category), msg});
    }
    QtMessageHandler m_previous;
};

// The standard archive. Its data is 13, 3 and 16 bytes long, so the resources start at 256, 269
// and 272 and the file ends at 288. Two entries share the name area001 and differ only in type,
// which catches code that matches on the name alone.
const std::vector<Resource> THREE = {
    {QStringLiteral("module"), 2014, QByteArray("IFO-DATA-0123")},
    {QStringLiteral("area001"), 2012, QByteArray("ARE")},
    {QStringLiteral("area001"), 2023, QByteArray("GIT-BYTES-LONGER")},
};

class ErfTest : public ::testing::Test
{
protected:
    // Writes into the test's temporary folder and returns the full path. Repeated calls with the
    // same name overwrite the same file, which the cache test depends on. EXPECT is used because
    // the ASSERT macros of GoogleTest return without a value and cannot appear in a function that
    // returns one.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("a.erf"))
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(erf_builder::write_file(path, bytes));
        return path;
    }
    QTemporaryDir m_dir;
};

// Cuts the raw key list out of an archive, using the entry count at header offset 16 and the key
// list offset at 24. Comparing these bytes shows that a rebuild left names, ids, types and key
// order alone.
QByteArray key_list(const QByteArray& archive)
{
    const qint64 n = erf_builder::get_u32(archive, 16);
    return archive.mid(erf_builder::get_u32(archive, 24), 24 * n);
}

// Returns an empty array both for an empty file and for one that cannot be opened, so only a
// comparison with non-empty bytes proves that the file is there.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reader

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
    // The data start for three resources: 160 + 32 * 3 = 256. The loop adds each size in turn,
    // giving 256, 269 and 272, which holds because the builder stores the data in key order
    // without gaps.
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
    EXPECT_EQ(reader.list_resources(path), info->resources);
}

TEST_F(ErfTest, TagDecidesValidityButNeverListing)
{
    // Tags are compared with their case and trailing space, so "sav " is not valid. The letters
    // after \xff are written as hex escapes because A, B and C are hex digits themselves, and
    // "\xffABC" would be read as one oversized escape.
    const struct {
        QByteArray tag;
        bool valid;
    } cases[] = {{"ERF ", true}, {"HAK ", true},  {"MOD ", true},  {"NWM ", true},
                 {"SAV ", true}, {"XYZ ", false}, {"sav ", false}, {"\xff\x41\x42\x43", false}};
    for (const auto& c : cases) {
        const QString path = write(erf_builder::build(THREE, c.tag), QStringLiteral("t.erf"));
        // A new reader for each case, since the archives differ only in their tag and so have the
        // same size and path. A shared reader would depend on the modification time alone to
        // notice the change.
        ErfReader reader;
        const auto info = reader.read_info(path);
        ASSERT_TRUE(info) << c.tag.toStdString();
        EXPECT_EQ(info->is_valid(), c.valid) << c.tag.toStdString();
        EXPECT_EQ(info->resources.size(), 3) << c.tag.toStdString();
    }
    ErfReader reader;
    const QString path = write(erf_builder::build(THREE, "\xff\x41\x42\x43"), QStringLiteral("t.erf"));
    // The byte 0xFF cannot be decoded and becomes one U+FFFD, so the tag still has four characters
    // and nothing throws.
    EXPECT_EQ(reader.read_info(path)->tag, QString(QChar(0xFFFD)) + QStringLiteral("ABC"));
}

TEST(ErfExtensions, KnownCodesAndTheRest)
{
    EXPECT_EQ(RES_TYPE_EXTENSIONS.size(), 42u);
    std::set<int> codes;
    for (std::size_t i = 0; i < RES_TYPE_EXTENSIONS.size(); ++i) {
        codes.insert(RES_TYPE_EXTENSIONS[i].code);
        if (i > 0) {
            // Strictly ascending order also rules out duplicate codes, which the size of the set
            // confirms separately.
            EXPECT_LT(RES_TYPE_EXTENSIONS[i - 1].code, RES_TYPE_EXTENSIONS[i].code);
        }
    }
    EXPECT_EQ(codes.size(), 42u);
    // A code that is not in the table gets its own decimal number as extension. The pair 1 and 2
    // shows that this also holds right next to a known code.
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

TEST_F(ErfTest, FindsByStemOrFileNameInAnyCase)
{
    // "module.are" stands before "module.ifo"; the capitals in the stored key are lower-cased.
    std::vector<Resource> res = {
        {QStringLiteral("module"), 2012, "ARE"}, {QStringLiteral("module"), 2014, "IFO"},
        {QStringLiteral("player"), 2015, "BIC"}, {QStringLiteral("odd"), 2077, "X"},
        {QStringLiteral("a.b"), 2014, "DOTTED"},
    };
    // The new spelling has the same six bytes as "player", so replacing it in place shifts nothing
    // and the offsets in the archive stay right.
    QByteArray bytes = erf_builder::build(res);
    bytes.replace(erf_builder::key_offset(2), 6, "PlAyEr");
    const QString path = write(bytes);
    ErfReader reader;
    EXPECT_EQ(reader.list_resources(path)[2].resref, QStringLiteral("player"));

    // Lookup drops the last extension and compares the rest with the stored name; the extension
    // itself never selects a type. That is why "module.ifo" without a type finds index 0, the .are
    // entry, and only type 2014 leads to index 1. Dropping one extension turns "a.b.ifo" into
    // "a.b", which matches, while "a.b" becomes "a" and "player.bic.x" becomes "player.bic", which
    // do not.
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
        // Has to be an ASSERT: the lines below dereference the expected index whenever something
        // was found, and that is only valid if both sides agree.
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->res_type, res[*c.found].res_type) << c.name;
            EXPECT_EQ(reader.read_resource_bytes(path, *found), res[*c.found].data) << c.name;
        }
    }
    // The listing, the lookups and the reads above all shared one parse, since the file did not
    // change between them.
    EXPECT_EQ(reader.parse_count(), 1);
}

TEST_F(ErfTest, HostileDirectoriesShortenTheListNeverCrash)
{
    // Three resources; each case patches the archive and says how many resources are listed.
    const qint64 n = 3;
    const auto entry = [n](qint64 i) { return erf_builder::entry_offset(n, i); };
    // Patches write raw 32-bit words: header offset 16 holds the entry count, 24 the key list
    // offset and 28 the resource list offset. Within a key, the resource id is at byte 16; within
    // a list entry, the data offset comes first and the size 4 bytes later. A bad id drops just
    // that one key, so 2 remain. A bad data offset or size leaves the resource listed, and the
    // damage is dealt with when it is read. Cutting at entry(1) + 3 leaves one whole list entry,
    // hence 1.
    const struct {
        const char* what;
        std::function<void(QByteArray&)> patch;
        int listed;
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
    };
    for (const auto& c : cases) {
        QByteArray bytes = erf_builder::build(THREE);
        c.patch(bytes);
        const QString path = write(bytes, QStringLiteral("h.erf"));
        // Each case rewrites h.erf, so a fresh reader keeps the result of one case from answering
        // for the next.
        ErfReader reader;
        const QList<ErfResource> listed = reader.list_resources(path);
        if (c.listed >= 0) {
            EXPECT_EQ(listed.size(), c.listed) << c.what;
        } else {
            // With an absurd entry count, keys are also read from the bytes behind the real list,
            // so the exact number is not fixed. It can't exceed the whole 24-byte keys that fit in
            // the file: 288 / 24 = 12 for the standard archive.
            EXPECT_LE(listed.size(), bytes.size() / 24) << c.what;
        }
        // Every resource reads without crashing and never returns more than the file holds.
        for (const ErfResource& r : listed) {
            const Bytes data = reader.read_resource_bytes(path, r);
            // The subtraction must be signed. For the offset 2^32-1 it gives 288 - 4294967295, a
            // negative number that is raised to 0, so the read has to come back empty.
            EXPECT_LE(data.size(), std::max<qint64>(0, bytes.size() - qint64(r.offset))) << c.what;
            if (r.size <= 0) {
                EXPECT_TRUE(data.isEmpty()) << c.what;
            }
        }
    }
}

TEST_F(ErfTest, ReadingClampsSizesAndOffsets)
{
    QByteArray bytes = erf_builder::build(THREE);
    // Each of the three entries gets a different kind of damage, and all three stay listed with
    // the raw values kept. Only reading clamps them.
    const qint64 e0 = erf_builder::entry_offset(3, 0), e2 = erf_builder::entry_offset(3, 2);
    erf_builder::set_u32(bytes, e0 + 4, 0xFFFFFFFB);                          // size -5
    erf_builder::set_u32(bytes, e2 + 4, 0x7FFFFFFF);                          // far past the end
    erf_builder::set_u32(bytes, erf_builder::entry_offset(3, 1), 0xFFFFFFFF); // offset past the end
    const QString path = write(bytes);
    ErfReader reader;
    const auto res = reader.list_resources(path);
    ASSERT_EQ(res.size(), 3);
    // The size is read as a signed number: 0xFFFFFFFB is -5. The offset is unsigned, so 0xFFFFFFFF
    // stays 4294967295 below.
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
    // The keys are copied before the header is patched, because key_list finds them through the
    // very offset that changes next.
    const QByteArray keys = key_list(bytes);
    // The offset is taken before the append, so it names the place where the copied keys will
    // begin: 288.
    erf_builder::set_u32(bytes, 24, std::uint32_t(bytes.size()));
    bytes.append(keys);
    // One byte short of a whole key. The file then holds 72 + 23 = 95 bytes from the key list on,
    // which makes three complete keys, and the partial fourth must not be listed.
    bytes.append(QByteArray(23, 'k'));
    erf_builder::set_u32(bytes, 16, 10);
    const QString path = write(bytes);
    ErfReader reader;
    const auto res = reader.list_resources(path);
    ASSERT_EQ(res.size(), 3);
    EXPECT_EQ(reader.read_resource_bytes(path, res[2]), THREE[2].data);
}

TEST_F(ErfTest, UnreadableArchivesLogOncePerFileVersionAndMissingFilesEveryTime)
{
    LogCapture log;
    const QString missing = m_dir.filePath(QStringLiteral("missing.sav"));
    ErfReader reader;
    EXPECT_FALSE(reader.read_info(missing));
    EXPECT_TRUE(reader.list_resources(missing).isEmpty());
    EXPECT_FALSE(reader.find_resource(missing, QStringLiteral("module.ifo"), 2014));
    // Three calls give three lines. A missing file has no size or modification time to store a
    // failure under, so each call tries again and logs again.
    EXPECT_EQ(log.count_containing(QStringLiteral("Unable to read ERF ") + missing + QStringLiteral(": ")),
              3);
    ASSERT_FALSE(LogCapture::lines().empty());
    EXPECT_EQ(LogCapture::lines().back().type, QtCriticalMsg);
    EXPECT_EQ(LogCapture::lines().back().category, QStringLiteral("brinmarch.formats.erf_reader"));
    EXPECT_TRUE(LogCapture::lines().back().text.contains(QStringLiteral("No such file")));

    // Files that exist but cannot be parsed: the failure is cached with the file's identity.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"31 bytes", QByteArray("ERF V1.0").leftJustified(31, '\0')},
        {"negative key list offset",
         [] {
             QByteArray b = erf_builder::build(THREE);
             erf_builder::set_u32(b, 24, 0xFFFFFFF0);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        // Without this, lines from the previous case would be counted too, because all cases use
        // the path bad.erf and the same message.
        LogCapture::lines().clear();
        const QString path = write(c.bytes, QStringLiteral("bad.erf"));
        ErfReader r;
        EXPECT_FALSE(r.read_info(path)) << c.what;
        EXPECT_TRUE(r.list_resources(path).isEmpty()) << c.what;
        // Two calls but one log line and one parse: the failed result is cached like a good one
        // and is not reported again while the file stays the same.
        EXPECT_EQ(log.count_containing(QStringLiteral("Unable to read ERF ") + path), 1) << c.what;
        EXPECT_EQ(r.parse_count(), 1) << c.what;
    }

    // A directory is not an archive, and opening a FIFO must not block.
    LogCapture::lines().clear();
    EXPECT_FALSE(reader.read_info(m_dir.path()));
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.sav"));
    // If the platform or file system cannot create a FIFO, this part is skipped. Opening a FIFO
    // for reading normally waits for a writer, and there is none here, so a blocking open would
    // hang the test instead of failing it.
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0) {
        EXPECT_FALSE(reader.read_info(fifo));
        EXPECT_THROW(reader.read_resource_bytes(fifo, ErfResource{QStringLiteral("x"), 1, 0, 4}), IoError);
    }
}

TEST_F(ErfTest, OtherVersionsAreListedWithAWarning)
{
    QByteArray bytes = erf_builder::build(THREE);
    // The version is the four bytes after the tag. The replacement has the same length, so the
    // offsets stay valid and only the version differs.
    bytes.replace(4, 4, "V1.1");
    const QString path = write(bytes);
    LogCapture log;
    ErfReader reader;
    const auto info = reader.read_info(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, QStringLiteral("V1.1"));
    EXPECT_EQ(info->resources.size(), 3);
    EXPECT_EQ(log.count_containing(QStringLiteral("not V1.0")), 1);
    EXPECT_EQ(LogCapture::lines().back().type, QtWarningMsg);
    reader.read_info(path);
    // The warning is logged during parsing, so a cached answer does not repeat it.
    EXPECT_EQ(log.count_containing(QStringLiteral("not V1.0")), 1); // cached: no second parse
}

TEST_F(ErfTest, CacheFollowsSizeAndNanosecondModificationTime)
{
    namespace fs = std::filesystem;
    const QString path = write(erf_builder::build(THREE));
    ErfReader reader;
    reader.read_info(path);
    reader.list_resources(path);
    reader.find_resource(path, QStringLiteral("module"));
    // Three different entry points, one parse: they all go through the same cached directory.
    EXPECT_EQ(reader.parse_count(), 1);

    // New size.
    write(erf_builder::build({THREE[0]}), QStringLiteral("a.erf"));
    EXPECT_EQ(reader.list_resources(path).size(), 1);
    EXPECT_EQ(reader.parse_count(), 2);

    // Same size, modification time moved by one nanosecond.
    std::vector<Resource> other = {THREE[0]};
    // The name sits in a fixed 16-byte key field and the data is unchanged, so the file keeps its
    // size. Only the modification time can tell the reader that the content is different.
    other[0].resref = QStringLiteral("modulf");
    const fs::path p(QFile::encodeName(path).toStdString());
    // The old time has to be read before the rewrite, which sets a new one.
    const auto before = fs::last_write_time(p);
    write(erf_builder::build(other), QStringLiteral("a.erf"));
    // Replaces the time of the rewrite by the old time plus one nanosecond. A cache that compared
    // milliseconds or seconds would see no change and still answer "module". The file system has
    // to store nanoseconds for this to work.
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
    // Listing turns a missing file into an empty result and a log line, but reading throws. A
    // caller can therefore tell an empty resource from a file that has gone.
    EXPECT_THROW(reader.read_resource_bytes(m_dir.filePath(QStringLiteral("gone.sav")),
                                            ErfResource{QStringLiteral("x"), 1, 0, 4}),
                 IoError);
}

TEST_F(ErfTest, ParsesFromMemory)
{
    QByteArray bytes = erf_builder::build(THREE);
    // QBuffer works on the caller's array through a pointer, so the array must outlive the buffer
    // and stay unchanged while it is open.
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const ErfInfo info = parse_erf_directory(buffer, QStringLiteral("memory"));
    ASSERT_EQ(info.resources.size(), 3);
    // Reads the second resource right after the directory, so the function must move to the
    // entry's own offset and can't rely on where the device was left.
    EXPECT_EQ(read_erf_resource(buffer, info.resources[1], QStringLiteral("memory")), THREE[1].data);
}

TEST_F(ErfTest, ExtractsIntoTheFolderOnly)
{
    const QString path = write(erf_builder::build(THREE));
    ErfReader reader;
    // Neither folder exists yet, so extraction has to create the whole path and not just its last
    // part.
    const QString folder = m_dir.filePath(QStringLiteral("out/deeper"));
    const auto written = reader.extract_resource(path, reader.list_resources(path)[0], folder);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, folder + QStringLiteral("/module.ifo"));
    EXPECT_EQ(read_file(*written), THREE[0].data);

    // The type filter picks area001.git and leaves out area001.are, which has the same stem.
    // Without a filter, the call below writes all three.
    const QStringList gits = reader.extract_all(path, m_dir.filePath(QStringLiteral("gits")), 2023);
    EXPECT_EQ(gits, QStringList{m_dir.filePath(QStringLiteral("gits/area001.git"))});
    EXPECT_EQ(reader.extract_all(path, m_dir.filePath(QStringLiteral("all"))).size(), 3);
}

TEST_F(ErfTest, ExtractionRefusesNamesThatLeaveTheFolder)
{
    // Covers parent steps with both kinds of slash, a drive prefix, an inner slash, an absolute
    // path and control characters. Each name fits the 16-byte key field; the longest,
    // "../../../.bashrc", fills it exactly, so none is altered by being cut short.
    const char* names[] = {"../../../.bashrc", "..\\..\\evil", "c:evil",  "a/b",
                           "/etc/passwd",      "tab\there",    "nul\x01", "del\x7f"};
    for (const char* name : names) {
        std::vector<Resource> res = {{QString::fromLatin1(name), 10, "payload"},
                                     {QStringLiteral("ok"), 10, "fine"}};
        const QString path = write(erf_builder::build(res), QStringLiteral("x.erf"));
        ErfReader reader;
        const auto listed = reader.list_resources(path);
        ASSERT_EQ(listed.size(), 2) << name;
        const QString folder = m_dir.filePath(QStringLiteral("target/inner"));
        LogCapture log;
        EXPECT_FALSE(reader.extract_resource(path, listed[0], folder)) << name;
        EXPECT_EQ(log.count_containing(QStringLiteral("Unable to extract ") + listed[0].filename()), 1)
            << name;
        // One refused name does not stop the rest: extract_all skips it, carries on and returns
        // only the file it really wrote.
        EXPECT_EQ(reader.extract_all(path, folder), QStringList{folder + QStringLiteral("/ok.txt")}) << name;
    }
    // Nothing landed outside the target folder.
    const QStringList top =
        QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Only the folder created for the good resource and the archive itself may be here. Hidden
    // entries are included in the listing so that a file with a leading dot would show up.
    EXPECT_EQ(top, (QStringList{QStringLiteral("target"), QStringLiteral("x.erf")}));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral(".bashrc"))));

    // An embedded NUL (the trailing ones are stripped) is refused too.
    QByteArray bytes = erf_builder::build({{QStringLiteral("abcdef"), 10, "p"}});
    // Turns "abcdef" into "ab", NUL, "def". NULs at the end of the field are padding and are
    // removed, but this one has letters after it and stays part of the name.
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
    // The link has exactly the name that the resource will be extracted to. Writing through it
    // would overwrite victim.txt, which lies outside the folder.
    ASSERT_TRUE(QFile::link(victim, linked + QStringLiteral("/ok.txt")));
    const QString okpath =
        write(erf_builder::build({{QStringLiteral("ok"), 10, "over"}}), QStringLiteral("ok.erf"));
    EXPECT_FALSE(reader.extract_resource(okpath, reader.list_resources(okpath)[0], linked));
    // The failed return value alone is not enough, since the target could have been emptied before
    // the refusal. Its content must be untouched.
    EXPECT_EQ(read_file(victim), QByteArray("keep"));
}

// ---------------------------------------------------------------------------------------------
// Rewrite

TEST_F(ErfTest, RebuildWithoutReplacementsIsIdentical)
{
    // In the third archive the empty resource takes no space, so it starts at the same offset as
    // the one after it: 160 + 64 = 224. The rebuild has to keep that tie in index order to
    // reproduce the bytes. The second archive has no resources, so none of the replacements can
    // match there.
    const QByteArray cases[] = {
        erf_builder::build(THREE, erf_builder::TAG_SAV),
        erf_builder::build({}, erf_builder::TAG_ERF),
        erf_builder::build({{QStringLiteral("empty"), 10, QByteArray()}, THREE[0]}, erf_builder::TAG_MOD),
        erf_builder::build_with_description(THREE, erf_builder::TAG_HAK, 0, "A hak of things\n", 16777216),
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_EQ(build_erf(bytes, {}), bytes);
        // A replacement by identical bytes, and one matching nothing, change nothing either.
        EXPECT_EQ(build_erf(bytes, {{{QStringLiteral("module"), 2014}, THREE[0].data}}), bytes);
        EXPECT_EQ(build_erf(bytes, {{{QStringLiteral("nosuch"), 2014}, "zz"}}), bytes);
        EXPECT_EQ(build_erf(bytes, {{{QStringLiteral("module"), 2015}, "zz"}}), bytes);
    }
}

TEST_F(ErfTest, ALongerReplacementMovesOnlyWhatFollows)
{
    const QByteArray source = erf_builder::build_with_description(THREE, erf_builder::TAG_SAV, 0, "desc");
    const QByteArray bigger = QByteArray(1000, 'N');
    const QByteArray out = build_erf(source, {{{QStringLiteral("AREA001"), 2012}, bigger}});
    // The file grows by the difference between new and old data: 1000 - 3 = 997 bytes.
    EXPECT_EQ(out.size(), source.size() + bigger.size() - THREE[1].data.size());
    EXPECT_EQ(key_list(out), key_list(source));
    // Start of the resource list. Since only offsets and sizes change, and these are stored in
    // that list, everything before it must stay identical.
    const qint64 list = erf_builder::get_u32(source, 28);
    EXPECT_EQ(out.left(list), source.left(list)); // header, strings, keys

    const QString src = write(source, QStringLiteral("s.sav")), dst = write(out, QStringLiteral("d.sav"));
    ErfReader reader;
    const auto before = reader.list_resources(src), after = reader.list_resources(dst);
    ASSERT_EQ(after.size(), 3);
    // Compares the whole entry, offset and size included: a resource stored before the replaced
    // one does not move.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].offset, before[1].offset);
    EXPECT_EQ(after[1].size, bigger.size());
    // The resource after the replaced one moves by the same 997 bytes. It is also called area001,
    // so its unchanged data below proves that the type was part of the match.
    EXPECT_EQ(after[2].offset, before[2].offset + bigger.size() - THREE[1].data.size());
    EXPECT_EQ(reader.read_resource_bytes(dst, after[0]), THREE[0].data);
    EXPECT_EQ(reader.read_resource_bytes(dst, after[1]), bigger);
    EXPECT_EQ(reader.read_resource_bytes(dst, after[2]), THREE[2].data);
}

TEST_F(ErfTest, ReplacementKeysAreNormalised)
{
    const QByteArray source = erf_builder::build(THREE);
    // A replacement name is lower-cased and loses trailing NULs, as stored names do. Unlike in
    // find_resource, an extension is not removed, so "module.ifo" matches nothing.
    const struct {
        QString resref;
        int type;
        bool matches;
    } cases[] = {
        {QStringLiteral("MODULE"), 2014, true},
        {QStringLiteral("Module"), 2014, true},
        {QStringLiteral("module") + QChar(u'\0') + QChar(u'\0'), 2014, true},
        {QStringLiteral("module.ifo"), 2014, false},
        {QStringLiteral("modul"), 2014, false},
        {QStringLiteral("module"), 2012, false},
    };
    for (const auto& c : cases) {
        const QByteArray out = build_erf(source, {{{c.resref, c.type}, "NEW"}});
        // "NEW" has 3 bytes and the original 13, so a match always changes the output. Equal
        // output means that the key matched no resource.
        EXPECT_EQ(out != source, c.matches) << c.resref.toStdString();
    }
}

TEST_F(ErfTest, StorageOrderTiesAndGapsSurvive)
{
    // Resources stored in reverse index order, two sharing one offset, spare list slots and a gap
    // before the data: the head comes through byte for byte.
    std::vector<Resource> res = {{QStringLiteral("a"), 10, "AAAAAAAAAA"},
                                 {QStringLiteral("b"), 10, "BBBB"},
                                 {QStringLiteral("c"), 10, "CCCCCCC"}};
    const qint64 n = 3;
    QByteArray bytes = erf_builder::build(res);
    const QByteArray data = bytes.mid(160 + 32 * n);
    // The explicit length of 31 counts ten letters, six raw bytes and fifteen more characters.
    // These bytes lie between the end of the resource list and the first data byte.
    const QByteArray spare = QByteArray("SPARE-SLOT\x01\x02\x03\x04\x05\x06GAP-BEFORE-DATA", 31);
    bytes = bytes.left(160 + 32 * n) + spare;
    // The new data start: 256 + 31 = 287.
    const qint64 ds = bytes.size();
    // Store c, then a; b shares a's offset with a shorter size.
    bytes += data.mid(14, 7) + data.left(10);
    erf_builder::set_u32(bytes, erf_builder::entry_offset(n, 2), ds);
    erf_builder::set_u32(bytes, erf_builder::entry_offset(n, 0), ds + 7);
    erf_builder::set_u32(bytes, erf_builder::entry_offset(n, 1), ds + 7);
    erf_builder::set_u32(bytes, erf_builder::entry_offset(n, 1) + 4, 4);
    // Slot 1 is listed before slot 0 only by index: with a shared offset, index 0 goes first.
    const QByteArray out = build_erf(bytes, {});
    const qint64 list = 160 + 24 * n;
    // Everything up to the resource list is unchanged. The list itself can differ, because b no
    // longer shares a's offset after the rebuild.
    EXPECT_EQ(out.left(list), bytes.left(list));
    EXPECT_EQ(out.mid(list + 8 * n, spare.size()), spare);
    // Data is written in order of offset: seven bytes of c, ten of a, then b's own copy of the
    // first four bytes of a. That makes 7 C and 10 + 4 = 14 A.
    EXPECT_EQ(out.mid(ds), QByteArray("CCCCCCCAAAAAAAAAAAAAA"));
    EXPECT_EQ(erf_builder::get_u32(out, erf_builder::entry_offset(n, 2)), ds);
    EXPECT_EQ(erf_builder::get_u32(out, erf_builder::entry_offset(n, 0)), ds + 7);
    // Since b now has its own copy after c and a, it starts at 7 + 10 = 17 bytes past the data
    // start.
    EXPECT_EQ(erf_builder::get_u32(out, erf_builder::entry_offset(n, 1)), ds + 17);

    const QByteArray replaced = build_erf(bytes, {{{QStringLiteral("c"), 10}, "cc"}});
    EXPECT_EQ(replaced.mid(160 + 32 * n, spare.size()), spare);
    EXPECT_EQ(replaced.mid(ds), QByteArray("ccAAAAAAAAAAAAAA"));
    // With c cut from seven bytes to two, a begins at ds + 2. The spare bytes before the data are
    // still in place.
    EXPECT_EQ(erf_builder::get_u32(replaced, erf_builder::entry_offset(n, 0)), ds + 2);

    // Slack between and after resources is not carried over.
    QByteArray slack = erf_builder::build(res);
    // Puts four bytes between a and b. The data starts at 256, so b moves from 266 to 270 and c
    // from 270 to 274, and the two offsets are patched to match. The rebuild closes the gap and
    // drops the trailing bytes, which gives the plain archive again.
    slack.insert(160 + 32 * n + 10, "....");
    erf_builder::set_u32(slack, erf_builder::entry_offset(n, 1), 160 + 32 * n + 14);
    erf_builder::set_u32(slack, erf_builder::entry_offset(n, 2), 160 + 32 * n + 18);
    slack.append("trailing");
    EXPECT_EQ(build_erf(slack, {}), erf_builder::build(res));
}

TEST_F(ErfTest, LenientAboutDataPastTheEnd)
{
    QByteArray bytes = erf_builder::build(THREE);
    // The entry starts at 272 in a file of 288 bytes, so only 16 of the claimed 1000 bytes exist.
    // The rebuild keeps those 16 and writes the real size into the list.
    erf_builder::set_u32(bytes, erf_builder::entry_offset(3, 2) + 4, 1000);       // runs past the end
    erf_builder::set_u32(bytes, erf_builder::entry_offset(3, 1) + 4, 0xFFFFFFFF); // size -1
    LogCapture log;
    const QByteArray out = build_erf(bytes, {});
    // Both entries were patched, but only the one that overruns the file is reported. The negative
    // size is taken as 0 without this message.
    EXPECT_EQ(log.count_containing(QStringLiteral("past the end")), 1);
    const QString path = write(out);
    ErfReader reader;
    const auto res = reader.list_resources(path);
    ASSERT_EQ(res.size(), 3);
    EXPECT_EQ(res[1].size, 0);
    EXPECT_EQ(res[2].size, THREE[2].data.size());
    EXPECT_EQ(reader.read_resource_bytes(path, res[2]), THREE[2].data);
}

TEST_F(ErfTest, RefusesWhatCannotBeRebuilt)
{
    const qint64 n = 3;
    const qint64 ds = 160 + 32 * n;
    // Reading tolerates much of this damage, but a rebuild copies the head unchanged and writes
    // new data behind it, so header, strings and both lists must lie where that copy can't harm
    // them. Entry count 2^31-1 is a legal positive number and fails only when the key list it
    // implies does not fit, hence the message about the key list. The localized strings run from
    // 252 to 264, which is 8 bytes into the data at 256.
    const struct {
        const char* what;
        std::function<void(QByteArray&)> patch;
        const char* message; // part of the error text
    } cases[] = {
        {"159 bytes", [](QByteArray& b) { b.truncate(159); }, "File too small to be a valid ERF"},
        {"V1.1", [](QByteArray& b) { b.replace(4, 4, "V1.1"); }, "'V1.1'"},
        {"negative entry count", [](QByteArray& b) { erf_builder::set_u32(b, 16, 0xFFFFFFFF); },
         "entry count"},
        {"entry count 2^31-1", [](QByteArray& b) { erf_builder::set_u32(b, 16, 0x7FFFFFFF); }, "key list"},
        {"key list past the end", [](QByteArray& b) { erf_builder::set_u32(b, 24, b.size() - 10); },
         "key list"},
        {"key list inside the data", [ds](QByteArray& b) { erf_builder::set_u32(b, 24, ds); }, "key list"},
        {"negative key list", [](QByteArray& b) { erf_builder::set_u32(b, 24, 0xFFFFFFF0); }, "key list"},
        {"resource list after the data",
         [](QByteArray& b) {
             // Order matters: the old list position is read before it is overwritten, and the new
             // one is the size before the append. The copied list, 3 * 8 = 24 bytes, is then
             // complete and inside the file, so only its place behind the data is wrong.
             const qint64 list = erf_builder::get_u32(b, 28);
             erf_builder::set_u32(b, 28, b.size());
             b.append(b.mid(list, 24));
         },
         "resource list"},
        {"resource list past the end", [](QByteArray& b) { erf_builder::set_u32(b, 28, 0x7FFFFFF0); },
         "resource list"},
        {"localized strings inside the data",
         [ds](QByteArray& b) {
             erf_builder::set_u32(b, 8, 1);
             erf_builder::set_u32(b, 12, 12);
             erf_builder::set_u32(b, 20, ds - 4);
         },
         "localized strings"},
        {"data inside the header",
         [n](QByteArray& b) { erf_builder::set_u32(b, erf_builder::entry_offset(n, 0), 100); }, "header"},
    };
    for (const auto& c : cases) {
        // Each case starts from an undamaged archive, so exactly one patch is responsible for the
        // refusal.
        QByteArray bytes = erf_builder::build(THREE);
        c.patch(bytes);
        // The plan read from a device sees only the directory, and must refuse the same archives.
        const std::function<void()> ways[] = {[&] { build_erf(bytes, {}); },
                                              [&] {
                                                  QBuffer device(&bytes);
                                                  device.open(QIODevice::ReadOnly);
                                                  plan_erf(device, QStringLiteral("x.sav"), {});
                                              }};
        for (const auto& way : ways) {
            try {
                way();
                // Reached only if nothing was thrown. An exception other than FormatError is not
                // caught here and fails the test as well.
                ADD_FAILURE() << c.what << ": no error";
            } catch (const FormatError& e) {
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.message))) << c.what << ": " << e.what();
            }
        }
    }
}

TEST_F(ErfTest, APlanReadFromTheDirectoryLaysOutWhatBuildWrites)
{
    // Two built archives come first, one of them with an overrunning and a negative size, so there
    // are cases to check even if the corpus adds none.
    std::vector<QByteArray> archives;
    QByteArray lenient = erf_builder::build(THREE);
    erf_builder::set_u32(lenient, erf_builder::entry_offset(3, 2) + 4, 1000);
    erf_builder::set_u32(lenient, erf_builder::entry_offset(3, 1) + 4, 0xFFFFFFFF);
    archives.push_back(lenient);
    archives.push_back(erf_builder::build(THREE));
    for (const QString& path : corpus::files({QStringLiteral("erf")}))
        if (const QByteArray bytes = read_file(path); bytes.startsWith("MOD ") || bytes.startsWith("ERF ") ||
                                                      bytes.startsWith("SAV ") || bytes.startsWith("HAK "))
            archives.push_back(bytes);
    // The first edit enlarges module.ifo where there is one. The second may match nothing, which
    // must not disturb the layout.
    const ErfReplacements edit{{{QStringLiteral("module"), 2014}, QByteArray(5000, 'm')},
                               {{QStringLiteral("b"), 2012}, "bb"}};
    for (QByteArray& bytes : archives) {
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        // Stays empty if build_erf refuses the archive. In that case plan_erf has to refuse it
        // too; otherwise size and content must agree exactly.
        std::optional<QByteArray> built;
        try {
            built = build_erf(bytes, edit);
        } catch (const FormatError&) {
        }
        if (!built) {
            EXPECT_THROW(plan_erf(device, QStringLiteral("x"), edit), FormatError);
            continue;
        }
        const ErfPlan plan = plan_erf(device, QStringLiteral("x"), edit);
        EXPECT_EQ(plan.total_size, built->size());
        EXPECT_EQ(assemble_erf(bytes, plan), *built);
    }
}

TEST_F(ErfTest, OverlapIsBoundedByTheFileSize)
{
    // Each of 64 entries claims all the data: refused, never a buffer of 64 copies.
    const qint64 n = 64;
    std::vector<Resource> res;
    for (int i = 0; i < n; ++i)
        res.push_back({QStringLiteral("r%1").arg(i), 10, QByteArray(100, char('a' + i % 26))});
    QByteArray bytes = erf_builder::build(res);
    for (qint64 i = 0; i < n; ++i) {
        erf_builder::set_u32(bytes, erf_builder::entry_offset(n, i), 160 + 32 * n);
        erf_builder::set_u32(bytes, erf_builder::entry_offset(n, i) + 4, 100 * n);
    }
    EXPECT_THROW(build_erf(bytes, {}), FormatError);
    // Two entries sharing data still rebuild (each gets its own copy).
    QByteArray two = erf_builder::build(THREE);
    // The second entry keeps its size of 3 and now points at the first one's data, so it reads as
    // "IFO". The total stays 288 because the sizes did not change, only where the bytes come from.
    erf_builder::set_u32(two, erf_builder::entry_offset(3, 1),
                         erf_builder::get_u32(two, erf_builder::entry_offset(3, 0)));
    const QByteArray out = build_erf(two, {});
    EXPECT_EQ(out.size(), two.size());
    EXPECT_EQ(out.mid(160 + 32 * 3 + THREE[0].data.size(), 3), THREE[0].data.left(3));

    // Three entries naming all of one large resource's data: three copies, more than the
    // file's size but within the bound, each readable on its own and replaceable alone.
    const QByteArray big(3000, 'b');
    QByteArray shared = erf_builder::build(
        {{QStringLiteral("a"), 10, big}, {QStringLiteral("b"), 10, "x"}, {QStringLiteral("c"), 10, "y"}});
    // The list claims 3 * 3000 = 9000 bytes in a file of 3258. The single bytes x and y are no
    // longer named by any entry and disappear in the rebuild.
    for (qint64 i = 1; i < 3; ++i) {
        erf_builder::set_u32(shared, erf_builder::entry_offset(3, i), 160 + 32 * 3);
        erf_builder::set_u32(shared, erf_builder::entry_offset(3, i) + 4, big.size());
    }
    const QByteArray rebuilt = build_erf(shared, {{{QStringLiteral("b"), 10}, "B"}});
    const QString path = write(rebuilt, QStringLiteral("shared.hak"));
    ErfReader reader;
    const QList<ErfResource> listed = reader.list_resources(path);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(reader.read_resource_bytes(path, listed[0]), big);
    EXPECT_EQ(reader.read_resource_bytes(path, listed[1]), QByteArray("B"));
    EXPECT_EQ(reader.read_resource_bytes(path, listed[2]), big);
    // 256 bytes of head, two full copies for a and c, and the one-byte replacement for b: 256 +
    // 6000 + 1 = 6257.
    EXPECT_EQ(rebuilt.size(), 160 + 32 * 3 + 2 * big.size() + 1);
}

TEST_F(ErfTest, RewriteRefusesTheSourceItselfBeforeWriting)
{
    namespace fs = std::filesystem;
    const QByteArray source = erf_builder::build(THREE, erf_builder::TAG_SAV);
    const QString src = write(source, QStringLiteral("game.sav"));
    const ErfReplacements edit = {{{QStringLiteral("module"), 2014}, "EDITED"}};

    const QString sym = m_dir.filePath(QStringLiteral("sym.sav"));
    ASSERT_TRUE(QFile::link(src, sym));
    const QString hard = m_dir.filePath(QStringLiteral("hard.sav"));
    // A hard link has its own resolved path, so comparing canonical paths would not recognise it
    // as the source. The check has to compare the identity of the files.
    fs::create_hard_link(QFile::encodeName(src).toStdString(), QFile::encodeName(hard).toStdString());
    // The folder must exist, or the system could not resolve "sub/../game.sav" to the source at
    // all.
    QDir().mkpath(m_dir.filePath(QStringLiteral("sub")));
    const QString dotted = m_dir.filePath(QStringLiteral("sub/../game.sav"));

    // Taken after the links are made and before the first attempt, so any write to the source,
    // even of identical bytes, would show as a new time.
    const auto mtime = fs::last_write_time(QFile::encodeName(src).toStdString());
    for (const QString& dst : {src, sym, hard, dotted}) {
        try {
            rewrite_erf(src, edit, dst);
            ADD_FAILURE() << dst.toStdString() << ": not refused";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("refusing to overwrite the source ERF in place"));
        }
    }
    EXPECT_EQ(read_file(src), source);
    EXPECT_EQ(fs::last_write_time(QFile::encodeName(src).toStdString()), mtime);
    EXPECT_TRUE(QFileInfo(sym).isSymLink());
    // QDir::Files also lists links to files, so sym.sav belongs here. Any further name would be a
    // temporary file left behind by a refused attempt.
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, (QStringList{QStringLiteral("game.sav"), QStringLiteral("hard.sav"),
                                  QStringLiteral("sym.sav")}));

    // Another path is written whole, and replaced whole when it exists.
    const QString dst = m_dir.filePath(QStringLiteral("staged.sav"));
    // The old content is longer than the new archive of 288 - 13 + 6 = 281 bytes. If the file were
    // overwritten without being shortened, old bytes would remain at the end and the comparison
    // would fail.
    erf_builder::write_file(dst, QByteArray(5000, 'x'));
    rewrite_erf(src, edit, dst);
    EXPECT_EQ(read_file(dst), build_erf(source, edit));

    EXPECT_THROW(rewrite_erf(m_dir.filePath(QStringLiteral("none.sav")), {}, dst), IoError);
    EXPECT_THROW(rewrite_erf(src, {}, m_dir.filePath(QStringLiteral("no/such/folder/x.sav"))), IoError);
    const QString small = write("tiny", QStringLiteral("tiny.sav"));
    EXPECT_THROW(rewrite_erf(small, {}, m_dir.filePath(QStringLiteral("t2.sav"))), FormatError);
    // The source is judged before the destination is created, so a refused rewrite leaves no empty
    // or partial file.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("t2.sav"))));
}

// ---------------------------------------------------------------------------------------------
// HAK build

TEST(HakBuild, EmptyIsABareHeader)
{
    const Bytes hak = build_hak({});
    ASSERT_EQ(hak.size(), 160);
    EXPECT_EQ(hak.left(8), QByteArray("HAK V1.0"));
    // The nine header words after tag and version, from offset 8 to 43. With no entries, the
    // strings, keys and resource list all begin at 160, right behind the header. The remaining 116
    // bytes are zero, since 44 + 116 = 160.
    const std::uint32_t words[] = {0, 0, 0, 160, 160, 160, 0, 0, 0xFFFFFFFF};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(erf_builder::get_u32(hak, 8 + 4 * i), words[i]) << i;
    EXPECT_EQ(hak.mid(44), QByteArray(116, '\0'));
    EXPECT_EQ(build_erf(hak, {}), hak);
}

TEST(HakBuild, LayoutOfTwoEntries)
{
    const Bytes hak =
        build_hak({{QStringLiteral("Icon_A"), 3, "TGA!"}, {QStringLiteral("x"), 2017, "2DA V2.0"}});
    ASSERT_EQ(hak.size(), 160 + 64 + 12);
    // Two keys take 48 bytes, so the resource list starts at 160 + 48 = 208, and with two entries
    // of 8 bytes the data starts at 224.
    const std::uint32_t words[] = {0, 0, 2, 160, 160, 208};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(erf_builder::get_u32(hak, 8 + 4 * i), words[i]) << i;
    // A key is a 16-byte name padded with NULs, then the id, then the type, low byte first. The
    // length 24 must be given, because QByteArray would otherwise stop at the first NUL. In the
    // second key, e1 07 is 0x07E1 = 2017.
    EXPECT_EQ(hak.mid(160, 24), QByteArray("icon_a\0\0\0\0\0\0\0\0\0\0"
                                           "\0\0\0\0"
                                           "\x03\0\0\0",
                                           24));
    EXPECT_EQ(hak.mid(184, 24), QByteArray("x\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                           "\x01\0\0\0"
                                           "\xe1\x07\0\0",
                                           24));
    EXPECT_EQ(erf_builder::get_u32(hak, 208), 224u);
    EXPECT_EQ(erf_builder::get_u32(hak, 212), 4u);
    EXPECT_EQ(erf_builder::get_u32(hak, 216), 228u);
    EXPECT_EQ(erf_builder::get_u32(hak, 220), 8u);
    EXPECT_EQ(hak.mid(224), QByteArray("TGA!2DA V2.0"));
}

TEST(HakBuild, DuplicatesAreJudgedOnTheStoredKey)
{
    // Two entries are duplicates if their keys are equal after lower-casing, replacing non-ASCII
    // characters by '?', cutting to 16 bytes and removing trailing NULs. The first one wins and
    // later ones are dropped. An astral character is two UTF-16 units but gives a single '?', so
    // it collides with "x?". The same name with another type is kept.
    const struct {
        const char* what;
        std::vector<HakEntry> entries;
        std::vector<QByteArray> kept; // data of the kept entries
    } cases[] = {
        {"case", {{QStringLiteral("Portrait"), 3, "1"}, {QStringLiteral("PORTRAIT"), 3, "2"}}, {"1"}},
        {"type differs", {{QStringLiteral("a"), 3, "1"}, {QStringLiteral("a"), 4, "2"}}, {"1", "2"}},
        {"trailing NULs",
         {{QStringLiteral("a"), 3, "1"}, {QStringLiteral("a") + QChar(u'\0'), 3, "2"}},
         {"1"}},
        {"past the cut",
         {{QStringLiteral("abcdefghijklmnop_one"), 3, "1"}, {QStringLiteral("abcdefghijklmnop_two"), 3, "2"}},
         {"1"}},
        {"non-ASCII",
         {{QStringLiteral("caf\u00e9"), 3, "1"},
          {QStringLiteral("caf\u00ea"), 3, "2"},
          {QStringLiteral("caf?"), 3, "3"}},
         {"1"}},
        {"astral character is one '?'",
         {{QStringLiteral("x\U0001F600"), 3, "1"}, {QStringLiteral("x?"), 3, "2"}},
         {"1"}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const Bytes hak = build_hak(c.entries);
        const QString path = dir.filePath(QStringLiteral("d.hak"));
        ASSERT_TRUE(erf_builder::write_file(path, hak));
        // All cases write to the same path, so each gets its own reader and can't be served the
        // previous directory.
        ErfReader reader;
        const auto res = reader.list_resources(path);
        ASSERT_EQ(res.size(), qsizetype(c.kept.size())) << c.what;
        for (std::size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(reader.read_resource_bytes(path, res[i]), c.kept[i]) << c.what;
    }
    const Bytes cut = build_hak({{QStringLiteral("abcdefghijklmnop_one"), 3, "1"}});
    EXPECT_EQ(cut.mid(160, 16), QByteArray("abcdefghijklmnop"));
    const Bytes ascii = build_hak({{QStringLiteral("Caf\u00c9"), 3, "1"}});
    // Lower-casing and replacement both apply: the capital C becomes c and the accented letter one
    // '?'. The NUL after it shows that a single byte was written.
    EXPECT_EQ(ascii.mid(160, 5), QByteArray("caf?\0", 5));
    // The type has to fit in 16 bits. Cut down silently, 70000 would be stored as 70000 - 65536 =
    // 4464, a different type.
    EXPECT_THROW(build_hak({{QStringLiteral("big"), 70000, "1"}}), FormatError);
    EXPECT_THROW(build_hak({{QStringLiteral("neg"), -1, "1"}}), FormatError);
}

TEST(HakBuild, WriteReplacesWholeAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("repair.hak"));
    // Far longer than the new file of 160 + 32 + 8 = 200 bytes, so leftover content would be
    // noticed.
    erf_builder::write_file(path, QByteArray(10000, 'o'));
    const std::vector<HakEntry> entries = {{QStringLiteral("script"), 2010, "NCS V1.0"}};
    write_hak(path, entries);
    EXPECT_EQ(read_file(path), build_hak(entries));
    ErfReader reader;
    const auto found = reader.find_resource(path, QStringLiteral("script.ncs"), 2010);
    ASSERT_TRUE(found);
    EXPECT_EQ(reader.read_resource_bytes(path, *found), QByteArray("NCS V1.0"));
    EXPECT_TRUE(reader.read_info(path)->is_valid());
    EXPECT_THROW(write_hak(dir.filePath(QStringLiteral("missing/dir/x.hak")), entries), IoError);
    // Only the finished file may remain, with no temporary one beside it, also after the failed
    // write to a missing folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("repair.hak")});
}

// ---------------------------------------------------------------------------------------------
// Real archives

TEST(ErfCorpus, EveryArchiveListsReadsAndRebuilds)
{
    CORPUS_SKIP_IF_ABSENT("erf");
    for (const QString& path : corpus::files({QStringLiteral("erf")})) {
        const std::string name = corpus::display_name(path).toStdString();
        SCOPED_TRACE(name);
        ErfReader reader;
        LogCapture log;
        const auto info = reader.read_info(path);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->is_valid());
        const QByteArray source = corpus::read(path);
        if (info->version != QStringLiteral("V1.0")) {
            // Listed as best it can be, with a warning; a rebuild would replace the wrong bytes.
            EXPECT_EQ(log.count_containing(QStringLiteral("not V1.0")), 1);
            try {
                // The reader only warns about another version, but a rebuild must refuse it, and
                // with this exact message.
                build_erf(source, {});
                ADD_FAILURE() << "an archive of version " << info->version.toStdString() << " was rebuilt";
            } catch (const FormatError& e) {
                EXPECT_EQ(e.message(),
                          QStringLiteral("Unsupported ERF version %1: only V1.0 archives can be rewritten")
                              .arg(quoted(info->version)));
            }
            continue;
        }
        EXPECT_EQ(log.count_containing(QStringLiteral("not V1.0")), 0);
        for (const ErfResource& r : info->resources)
            EXPECT_EQ(reader.read_resource_bytes(path, r).size(), r.size) << r.filename().toStdString();

        EXPECT_EQ(build_erf(source, {}), source);
        // Without this, the middle element below would be taken from an empty list.
        if (info->resources.isEmpty()) continue; // an empty hak: nothing to replace

        // Replace the resource stored in the middle with longer bytes.
        QList<ErfResource> by_offset = info->resources;
        // A stable sort keeps entries with equal offsets in index order, which is also the order a
        // rebuild lays them out in.
        std::stable_sort(by_offset.begin(), by_offset.end(),
                         [](const ErfResource& a, const ErfResource& b) { return a.offset < b.offset; });
        // With three or more resources, the middle one normally has data on both sides, so the
        // loop below sees entries that stay and entries that move.
        const ErfResource target = by_offset[by_offset.size() / 2];
        const QByteArray longer = reader.read_resource_bytes(path, target) + QByteArray(777, '#');
        const QByteArray out = build_erf(source, {{{target.resref, target.res_type}, longer}});
        EXPECT_EQ(key_list(out), key_list(source));
        // The header stays the same although the file grows, because it holds only counts and the
        // positions of lists that lie before the data.
        EXPECT_EQ(out.left(160), source.left(160));

        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("rebuilt"));
        ASSERT_TRUE(erf_builder::write_file(copy, out));
        const auto rebuilt = reader.list_resources(copy);
        ASSERT_EQ(rebuilt.size(), info->resources.size());
        for (qsizetype i = 0; i < rebuilt.size(); ++i) {
            const ErfResource& was = info->resources[i];
            const ErfResource& now = rebuilt[i];
            SCOPED_TRACE(was.filename().toStdString());
            EXPECT_EQ(now.resref, was.resref);
            EXPECT_EQ(now.res_type, was.res_type);
            if (was == target) {
                EXPECT_EQ(reader.read_resource_bytes(copy, now), longer);
                continue;
            }
            EXPECT_EQ(reader.read_resource_bytes(copy, now), reader.read_resource_bytes(path, was));
            // Entries at exactly the target's offset are left out of the position check, because
            // index order decides whether they come before or after it. Those stored earlier keep
            // their offset, and those stored later move by the 777 added bytes.
            if (was.offset < target.offset) {
                EXPECT_EQ(now.offset, was.offset);
            } else if (was.offset > target.offset) {
                EXPECT_EQ(now.offset, was.offset + 777);
            }
        }
    }
}
