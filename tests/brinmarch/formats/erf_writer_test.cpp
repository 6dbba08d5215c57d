/*
 * Exercises the ERF writer from two sides: rebuilding an existing archive with some resources
 * replaced, and building a HAK from a list of entries. Most tests construct an archive in memory
 * with erf_builder, patch 32-bit header or list fields at fixed offsets to get an unusual or
 * broken layout, then pass it to build_erf, plan_erf or rewrite_erf. Results are compared byte for
 * byte or read back through ErfReader, so writer and reader must agree. The offsets rely on one
 * layout: a 160-byte header, 24 bytes per key, 8 bytes per resource list entry, then the data.
 */
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/formats/erf_reader.h"
#include "erf_fixtures.h"
#include "support/corpus.h"
#include "support/erf_builder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace brinmarch;
using erf_builder::Resource;
using namespace erf_fixtures;

namespace
{

// Adds nothing to ErfTest and exists to give the rewrite tests their own suite name. They use its
// m_dir for files on disk, while the HakBuild tests are plain TESTs that make their own
// QTemporaryDir where they need one.
class ErfWriterTest : public ErfTest
{
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Rewrite

TEST_F(ErfWriterTest, RebuildWithoutReplacementsIsIdentical)
{
    // Covers the shapes most likely to shift an offset: several resources, no resources at all, a
    // zero-length resource ahead of a filled one, and a description sitting between header and
    // keys.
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
        // A replacement must match on both name and type: here the name is absent, and in the next
        // check the name exists but under type 2014 rather than 2015. Neither may add a resource
        // to the archive.
        EXPECT_EQ(build_erf(bytes, {{{QStringLiteral("nosuch"), 2014}, "zz"}}), bytes);
        EXPECT_EQ(build_erf(bytes, {{{QStringLiteral("module"), 2015}, "zz"}}), bytes);
    }
}

TEST_F(ErfWriterTest, ALongerReplacementMovesOnlyWhatFollows)
{
    // The description puts bytes between the header and the keys, so the prefix comparison below
    // also covers a string block.
    const QByteArray source = erf_builder::build_with_description(THREE, erf_builder::TAG_SAV, 0, "desc");
    const QByteArray bigger = QByteArray(1000, 'N');
    // The upper-case name checks in passing that matching ignores case. The target is the middle
    // resource, so there is one neighbour that must stay put and one that must move.
    const QByteArray out = build_erf(source, {{{QStringLiteral("AREA001"), 2012}, bigger}});
    EXPECT_EQ(out.size(), source.size() + bigger.size() - THREE[1].data.size());
    EXPECT_EQ(key_list(out), key_list(source));
    // The field at 28 holds where the resource list starts. Everything before it has to be
    // unchanged, since a replacement may alter offsets and sizes but no names, types or counts.
    const qint64 list = erf_builder::get_u32(source, 28);
    EXPECT_EQ(out.left(list), source.left(list)); // header, strings, keys

    const QString src = write(source, QStringLiteral("s.sav")), dst = write(out, QStringLiteral("d.sav"));
    ErfReader reader;
    const auto before = reader.list_resources(src), after = reader.list_resources(dst);
    // Fatal on purpose: the lines below index three elements and would run out of range on a
    // shorter list.
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].offset, before[1].offset);
    EXPECT_EQ(after[1].size, bigger.size());
    // The third resource moves by the size difference alone. With a 1000-byte replacement for a
    // resource of s bytes, its offset grows by 1000 - s.
    EXPECT_EQ(after[2].offset, before[2].offset + bigger.size() - THREE[1].data.size());
    EXPECT_EQ(reader.read_resource_bytes(dst, after[0]), THREE[0].data);
    EXPECT_EQ(reader.read_resource_bytes(dst, after[1]), bigger);
    EXPECT_EQ(reader.read_resource_bytes(dst, after[2]), THREE[2].data);
}

TEST_F(ErfWriterTest, ReplacementKeysAreNormalised)
{
    // Case and trailing NULs are ignored in a replacement name. A name with an extension, a
    // shortened name or another type is a different key and must leave the archive as it was.
    const QByteArray source = erf_builder::build(THREE);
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
        // A mismatch is not an error: build_erf returns the source bytes, so comparing the output
        // with the source is enough to tell whether the key matched.
        const QByteArray out = build_erf(source, {{{c.resref, c.type}, "NEW"}});
        EXPECT_EQ(out != source, c.matches) << c.resref.toStdString();
    }
}

TEST_F(ErfWriterTest, StorageOrderTiesAndGapsSurvive)
{
    // Resources stored in reverse index order, two sharing one offset, spare list slots and a gap
    // before the data: the head comes through byte for byte.
    std::vector<Resource> res = {{QStringLiteral("a"), 10, "AAAAAAAAAA"},
                                 {QStringLiteral("b"), 10, "BBBB"},
                                 {QStringLiteral("c"), 10, "CCCCCCC"}};
    const qint64 n = 3;
    QByteArray bytes = erf_builder::build(res);
    // The builder stores a, b and c back to back, so in this 21-byte block a is at 0, b at 10 and
    // c at 14.
    const QByteArray data = bytes.mid(160 + 32 * n);
    // The explicit length of 31 is 10 for the slot text, 6 control bytes and 15 for the gap text.
    // These bytes follow the last used list entry, so they belong to the head and must be kept.
    const QByteArray spare = QByteArray("SPARE-SLOT\x01\x02\x03\x04\x05\x06GAP-BEFORE-DATA", 31);
    bytes = bytes.left(160 + 32 * n) + spare;
    // Data now starts at 160 + 96 + 31 = 287. The first stored resource marks the end of the head,
    // whatever its index.
    const qint64 ds = bytes.size();
    // Store c, then a; b shares a's offset with a shorter size.
    bytes += data.mid(14, 7) + data.left(10);
    // Index 2 gets the lowest offset, so output order must follow storage offsets and not the
    // index. Indexes 0 and 1 both point 7 bytes in, just after c.
    erf_builder::set_u32(bytes, erf_builder::entry_offset(n, 2), ds);
    erf_builder::set_u32(bytes, erf_builder::entry_offset(n, 0), ds + 7);
    erf_builder::set_u32(bytes, erf_builder::entry_offset(n, 1), ds + 7);
    erf_builder::set_u32(bytes, erf_builder::entry_offset(n, 1) + 4, 4);
    // Slot 1 is listed before slot 0 only by index: with a shared offset, index 0 goes first.
    const QByteArray out = build_erf(bytes, {});
    const qint64 list = 160 + 24 * n;
    EXPECT_EQ(out.left(list), bytes.left(list));
    EXPECT_EQ(out.mid(list + 8 * n, spare.size()), spare);
    // Shared data is written once per entry: 7 bytes of c, 10 of a, then b's own copy of the first
    // 4 bytes of a, which makes 14 letters A in a row.
    EXPECT_EQ(out.mid(ds), QByteArray("CCCCCCCAAAAAAAAAAAAAA"));
    EXPECT_EQ(erf_builder::get_u32(out, erf_builder::entry_offset(n, 2)), ds);
    EXPECT_EQ(erf_builder::get_u32(out, erf_builder::entry_offset(n, 0)), ds + 7);
    // b no longer shares a's offset. Its copy starts after c and a, at 7 + 10 = 17 bytes into the
    // data.
    EXPECT_EQ(erf_builder::get_u32(out, erf_builder::entry_offset(n, 1)), ds + 17);

    const QByteArray replaced = build_erf(bytes, {{{QStringLiteral("c"), 10}, "cc"}});
    EXPECT_EQ(replaced.mid(160 + 32 * n, spare.size()), spare);
    EXPECT_EQ(replaced.mid(ds), QByteArray("ccAAAAAAAAAAAAAA"));
    // c shrinks from 7 bytes to 2, and as it is stored first, a moves back from ds + 7 to ds + 2
    // even though its index is lower.
    EXPECT_EQ(erf_builder::get_u32(replaced, erf_builder::entry_offset(n, 0)), ds + 2);

    // Slack between and after resources is not carried over.
    QByteArray slack = erf_builder::build(res);
    // Four filler bytes go in after a, so b moves from 10 to 14 and c from 14 to 18. Both list
    // entries must be patched to match, or they would point at the filler.
    slack.insert(160 + 32 * n + 10, "....");
    erf_builder::set_u32(slack, erf_builder::entry_offset(n, 1), 160 + 32 * n + 14);
    erf_builder::set_u32(slack, erf_builder::entry_offset(n, 2), 160 + 32 * n + 18);
    slack.append("trailing");
    // Once the filler and the tail are dropped the resources are contiguous again, which is
    // exactly what the builder produces by itself.
    EXPECT_EQ(build_erf(slack, {}), erf_builder::build(res));
}

TEST_F(ErfWriterTest, LenientAboutDataPastTheEnd)
{
    QByteArray bytes = erf_builder::build(THREE);
    erf_builder::set_u32(bytes, erf_builder::entry_offset(3, 2) + 4, 1000);       // runs past the end
    erf_builder::set_u32(bytes, erf_builder::entry_offset(3, 1) + 4, 0xFFFFFFFF); // size -1
    // Has to exist before build_erf runs so that the warning is captured.
    LogCapture log;
    const QByteArray out = build_erf(bytes, {});
    // Two entries are damaged but one message carries this phrase: the oversized one is reported
    // as past the end, the one with size -1 is not.
    EXPECT_EQ(count_containing(log, QStringLiteral("past the end")), 1);
    const QString path = write(out);
    ErfReader reader;
    const auto res = reader.list_resources(path);
    ASSERT_EQ(res.size(), 3);
    // A size of -1 is written out as an empty resource, while the oversized last entry is cut to
    // the bytes that are really there, which gives back its original size.
    EXPECT_EQ(res[1].size, 0);
    EXPECT_EQ(res[2].size, THREE[2].data.size());
    EXPECT_EQ(reader.read_resource_bytes(path, res[2]), THREE[2].data);
}

TEST_F(ErfWriterTest, RefusesWhatCannotBeRebuilt)
{
    // Each row damages one thing in an otherwise good archive and names a fragment of the expected
    // message. The fragment matters, because a row could otherwise pass by being refused for an
    // unrelated reason.
    const qint64 n = 3;
    const qint64 ds = 160 + 32 * n;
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
             // The old list position must be read before the field is overwritten, and the field
             // set before appending, while b.size() is still where the copy will start. The 24
             // bytes are three entries of 8, so the moved list is complete and in bounds, and its
             // position after the data is the sole fault.
             const qint64 list = erf_builder::get_u32(b, 28);
             erf_builder::set_u32(b, 28, b.size());
             b.append(b.mid(list, 24));
         },
         "resource list"},
        {"resource list past the end", [](QByteArray& b) { erf_builder::set_u32(b, 28, 0x7FFFFFF0); },
         "resource list"},
        {"localized strings inside the data",
         [ds](QByteArray& b) {
             // Declares one 12-byte string block starting 4 bytes before the data, so its last 8
             // bytes overlap the first resource.
             erf_builder::set_u32(b, 8, 1);
             erf_builder::set_u32(b, 12, 12);
             erf_builder::set_u32(b, 20, ds - 4);
         },
         "localized strings"},
        {"data inside the header",
         [n](QByteArray& b) { erf_builder::set_u32(b, erf_builder::entry_offset(n, 0), 100); }, "header"},
    };
    for (const auto& c : cases) {
        QByteArray bytes = erf_builder::build(THREE);
        c.patch(bytes);
        // The plan read from a device sees only the directory, and must refuse the same archives.
        const std::function<void()> ways[] = {[&] { build_erf(bytes, {}); },
                                              [&] {
                                                  // The buffer reads the same patched bytes that
                                                  // build_erf was given, so both ways judge an
                                                  // identical archive.
                                                  QBuffer device(&bytes);
                                                  device.open(QIODevice::ReadOnly);
                                                  plan_erf(device, QStringLiteral("x.sav"), {});
                                              }};
        for (const auto& way : ways) {
            try {
                way();
                // Non-fatal, so the remaining rows still run. An exception other than FormatError
                // is not caught here and fails the whole test.
                ADD_FAILURE() << c.what << ": no error";
            } catch (const FormatError& e) {
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.message))) << c.what << ": " << e.what();
            }
        }
    }
}

TEST_F(ErfWriterTest, APlanReadFromTheDirectoryLaysOutWhatBuildWrites)
{
    // Two archives are built here, one of them with the bad sizes accepted by the lenient path, so
    // the loop has work even when the corpus yields nothing.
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
    // One edit grows a resource to 5000 bytes and the other writes just 2, so planned offsets can
    // shift in either direction where the names occur. Archives without them are planned
    // unchanged.
    const ErfReplacements edit{{{QStringLiteral("module"), 2014}, QByteArray(5000, 'm')},
                               {{QStringLiteral("b"), 2012}, "bb"}};
    for (QByteArray& bytes : archives) {
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        // Stays empty when build_erf refuses the archive. Corpus files may be malformed, so
        // refusal is acceptable as long as plan_erf refuses the same file.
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
        // The plan is made from the device and then applied to the full bytes. Equal size and
        // equal output show that reading the directory alone leads to the same layout as having
        // the whole archive in memory.
        EXPECT_EQ(plan.total_size, built->size());
        EXPECT_EQ(assemble_erf(bytes, plan), *built);
    }
}

TEST_F(ErfWriterTest, OverlapIsBoundedByTheFileSize)
{
    // Each of 64 entries claims all the data: refused, never a buffer of 64 copies.
    const qint64 n = 64;
    std::vector<Resource> res;
    for (int i = 0; i < n; ++i)
        res.push_back({QStringLiteral("r%1").arg(i), 10, QByteArray(100, char('a' + i % 26))});
    // Real size is 160 + 64 * 32 + 64 * 100 = 8608 bytes. After the patch each entry claims 6400
    // bytes, so honouring them all would need 409600 bytes of data.
    QByteArray bytes = erf_builder::build(res);
    for (qint64 i = 0; i < n; ++i) {
        erf_builder::set_u32(bytes, erf_builder::entry_offset(n, i), 160 + 32 * n);
        erf_builder::set_u32(bytes, erf_builder::entry_offset(n, i) + 4, 100 * n);
    }
    EXPECT_THROW(build_erf(bytes, {}), FormatError);
    // Two entries sharing data still rebuild (each gets its own copy).
    QByteArray two = erf_builder::build(THREE);
    // Entry 1 takes entry 0's offset but keeps its own size, so the rebuilt file has the same
    // length as the source.
    erf_builder::set_u32(two, erf_builder::entry_offset(3, 1),
                         erf_builder::get_u32(two, erf_builder::entry_offset(3, 0)));
    const QByteArray out = build_erf(two, {});
    EXPECT_EQ(out.size(), two.size());
    // Entry 1 is written right after entry 0 and now begins with entry 0's bytes instead of its
    // own.
    EXPECT_EQ(out.mid(160 + 32 * 3 + THREE[0].data.size(), 3), THREE[0].data.left(3));

    // Three entries naming all of one large resource's data: three copies, more than the
    // file's size but within the bound, each readable on its own and replaceable alone.
    const QByteArray big(3000, 'b');
    QByteArray shared = erf_builder::build(
        {{QStringLiteral("a"), 10, big}, {QStringLiteral("b"), 10, "x"}, {QStringLiteral("c"), 10, "y"}});
    for (qint64 i = 1; i < 3; ++i) {
        erf_builder::set_u32(shared, erf_builder::entry_offset(3, i), 160 + 32 * 3);
        erf_builder::set_u32(shared, erf_builder::entry_offset(3, i) + 4, big.size());
    }
    // Replacing b must not touch a or c, although all three named the same source bytes.
    const QByteArray rebuilt = build_erf(shared, {{{QStringLiteral("b"), 10}, "B"}});
    const QString path = write(rebuilt, QStringLiteral("shared.hak"));
    ErfReader reader;
    const QList<ErfResource> listed = reader.list_resources(path);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(reader.read_resource_bytes(path, listed[0]), big);
    EXPECT_EQ(reader.read_resource_bytes(path, listed[1]), QByteArray("B"));
    EXPECT_EQ(reader.read_resource_bytes(path, listed[2]), big);
    // 160 + 96 + 6000 + 1 = 6257 bytes, against 3258 in the source: a and c each get a full copy
    // and b shrinks to one byte.
    EXPECT_EQ(rebuilt.size(), 160 + 32 * 3 + 2 * big.size() + 1);
}

TEST_F(ErfWriterTest, RewriteRefusesTheSourceItselfBeforeWriting)
{
    namespace fs = std::filesystem;
    const QByteArray source = erf_builder::build(THREE, erf_builder::TAG_SAV);
    const QString src = write(source, QStringLiteral("game.sav"));
    const ErfReplacements edit = {{{QStringLiteral("module"), 2014}, "EDITED"}};

    // Four spellings of one file. Comparing path text would catch just the first, and even
    // resolving links would miss the hard link, so the check has to be on file identity.
    const QString sym = m_dir.filePath(QStringLiteral("sym.sav"));
    ASSERT_TRUE(QFile::link(src, sym));
    const QString hard = m_dir.filePath(QStringLiteral("hard.sav"));
    fs::create_hard_link(QFile::encodeName(src).toStdString(), QFile::encodeName(hard).toStdString());
    // The folder has to exist, otherwise the path through sub/.. would not lead to the file.
    QDir().mkpath(m_dir.filePath(QStringLiteral("sub")));
    const QString dotted = m_dir.filePath(QStringLiteral("sub/../game.sav"));

    // Taken before the attempts so that a write to the source shows up even if its contents end up
    // the same.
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
    // Hidden files are listed too, so a temporary file left behind by a refused rewrite would be
    // noticed. The sub folder is not a file and does not appear.
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, (QStringList{QStringLiteral("game.sav"), QStringLiteral("hard.sav"),
                                  QStringLiteral("sym.sav")}));

    // Another path is written whole, and replaced whole when it exists.
    const QString dst = m_dir.filePath(QStringLiteral("staged.sav"));
    // The destination already holds unrelated bytes, none of which may remain after the rewrite.
    erf_builder::write_file(dst, QByteArray(5000, 'x'));
    rewrite_erf(src, edit, dst);
    EXPECT_EQ(read_file(dst), build_erf(source, edit));

    // A missing source or destination folder is an IoError, while a source that can be read but is
    // too short for a header is a FormatError.
    EXPECT_THROW(rewrite_erf(m_dir.filePath(QStringLiteral("none.sav")), {}, dst), IoError);
    EXPECT_THROW(rewrite_erf(src, {}, m_dir.filePath(QStringLiteral("no/such/folder/x.sav"))), IoError);
    const QString small = write("tiny", QStringLiteral("tiny.sav"));
    EXPECT_THROW(rewrite_erf(small, {}, m_dir.filePath(QStringLiteral("t2.sav"))), FormatError);
    // A refused source must not leave an empty or partial destination behind.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("t2.sav"))));
}

// ---------------------------------------------------------------------------------------------
// HAK build

TEST(HakBuild, EmptyIsABareHeader)
{
    const Bytes hak = build_hak({});
    ASSERT_EQ(hak.size(), 160);
    EXPECT_EQ(hak.left(8), QByteArray("HAK V1.0"));
    // Nine words from offset 8 to 40. With no strings, keys or list entries, the three section
    // offsets all collapse to 160, the end of the header.
    const std::uint32_t words[] = {0, 0, 0, 160, 160, 160, 0, 0, 0xFFFFFFFF};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(erf_builder::get_u32(hak, 8 + 4 * i), words[i]) << i;
    // 44 + 116 = 160, so the rest of the header is zero.
    EXPECT_EQ(hak.mid(44), QByteArray(116, '\0'));
    // The archive without resources must also be acceptable as a rewrite source.
    EXPECT_EQ(build_erf(hak, {}), hak);
}

TEST(HakBuild, LayoutOfTwoEntries)
{
    const Bytes hak =
        build_hak({{QStringLiteral("Icon_A"), 3, "TGA!"}, {QStringLiteral("x"), 2017, "2DA V2.0"}});
    // Each entry costs 24 bytes of key and 8 of list, 64 for the two, and the data is 4 + 8 = 12
    // bytes.
    ASSERT_EQ(hak.size(), 160 + 64 + 12);
    // No strings and two entries. Keys start at 160 and, after 2 * 24 bytes, the resource list
    // starts at 208.
    const std::uint32_t words[] = {0, 0, 2, 160, 160, 208};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(erf_builder::get_u32(hak, 8 + 4 * i), words[i]) << i;
    // A key is the lower-cased name padded with NULs to 16 bytes, then the index and the type,
    // four bytes each. The length is passed explicitly because the literal contains NULs.
    EXPECT_EQ(hak.mid(160, 24), QByteArray("icon_a\0\0\0\0\0\0\0\0\0\0"
                                           "\0\0\0\0"
                                           "\x03\0\0\0",
                                           24));
    // Type 2017 is 0x07E1, stored low byte first as e1 07.
    EXPECT_EQ(hak.mid(184, 24), QByteArray("x\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                           "\x01\0\0\0"
                                           "\xe1\x07\0\0",
                                           24));
    // List entries are offset and size pairs. Data starts at 208 + 2 * 8 = 224, and the second
    // resource follows the first without padding at 224 + 4 = 228.
    EXPECT_EQ(erf_builder::get_u32(hak, 208), 224u);
    EXPECT_EQ(erf_builder::get_u32(hak, 212), 4u);
    EXPECT_EQ(erf_builder::get_u32(hak, 216), 228u);
    EXPECT_EQ(erf_builder::get_u32(hak, 220), 8u);
    EXPECT_EQ(hak.mid(224), QByteArray("TGA!2DA V2.0"));
}

TEST(HakBuild, DuplicatesAreJudgedOnTheStoredKey)
{
    // Names are compared as they would be stored: lower-cased, without trailing NULs, with
    // non-ASCII characters turned into '?' and cut to 16 bytes. The first entry with a given name
    // and type wins and later ones are dropped without an error.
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
        ErfReader reader;
        const auto res = reader.list_resources(path);
        // Stops the test on a wrong count, since the loop below indexes res by the expected number
        // of entries.
        ASSERT_EQ(res.size(), qsizetype(c.kept.size())) << c.what;
        for (std::size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(reader.read_resource_bytes(path, res[i]), c.kept[i]) << c.what;
    }
    const Bytes cut = build_hak({{QStringLiteral("abcdefghijklmnop_one"), 3, "1"}});
    // The name is 20 characters long and fills the 16-byte field completely, leaving no
    // terminating NUL.
    EXPECT_EQ(cut.mid(160, 16), QByteArray("abcdefghijklmnop"));
    const Bytes ascii = build_hak({{QStringLiteral("Caf\u00c9"), 3, "1"}});
    EXPECT_EQ(ascii.mid(160, 5), QByteArray("caf?\0", 5));
    // A type that does not fit is refused rather than wrapped: kept to 16 bits, 70000 would become
    // 4464 and name a different type.
    EXPECT_THROW(build_hak({{QStringLiteral("big"), 70000, "1"}}), FormatError);
    EXPECT_THROW(build_hak({{QStringLiteral("neg"), -1, "1"}}), FormatError);
}

TEST(HakBuild, WriteReplacesWholeAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("repair.hak"));
    // The old file is far longer than the new one, so a write that failed to shorten it would
    // leave a visible tail.
    erf_builder::write_file(path, QByteArray(10000, 'o'));
    const std::vector<HakEntry> entries = {{QStringLiteral("script"), 2010, "NCS V1.0"}};
    write_hak(path, entries);
    EXPECT_EQ(read_file(path), build_hak(entries));
    ErfReader reader;
    // The reader's lookup accepts the name with its extension though the stored name is plain
    // "script". Replacement keys in build_erf are stricter and do not match such a name.
    const auto found = reader.find_resource(path, QStringLiteral("script.ncs"), 2010);
    ASSERT_TRUE(found);
    EXPECT_EQ(reader.read_resource_bytes(path, *found), QByteArray("NCS V1.0"));
    EXPECT_TRUE(reader.read_info(path)->is_valid());
    EXPECT_THROW(write_hak(dir.filePath(QStringLiteral("missing/dir/x.hak")), entries), IoError);
    // After both the successful and the failed write, no temporary or hidden file may remain
    // beside the result.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("repair.hak")});
}
