/*
 * Checks how PortraitManager finds, loads and lists loose portrait files in a folder given by the
 * caller. A file name is the portrait name, a size letter and .tga; finding returns its path,
 * loading decodes it and keeps the result, and scanning splits the names of a whole folder back
 * into name and letter. Tests write small files into a temporary folder and then change them to
 * see what was kept.
 */
#include "brinmarch/game_data/portrait_manager.h"
#include "support/folder_tree.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brinmarch;

namespace {

// An uncompressed 24-bit TGA of one pixel.
const Bytes ONE_PIXEL = Bytes::fromHex("000002000000000000000000010001001800") + Bytes::fromHex("030201");

TEST(PortraitManager, FindsExactThenLowerCaseNamesInsideTheFolderOnly)
{
    QTemporaryDir dir;
    folder_tree::put(dir.filePath(QStringLiteral("Elfm.tga")), ONE_PIXEL);
    folder_tree::put(dir.filePath(QStringLiteral("dwarfs.tga")), ONE_PIXEL);
    QDir(dir.path()).mkdir(QStringLiteral("subdir"));
    folder_tree::put(dir.filePath(QStringLiteral("subdir/hidm.tga")), ONE_PIXEL);

    PortraitManager portraits;
    EXPECT_EQ(portraits.find_portrait(QStringLiteral("Elf"), QLatin1Char('m'), dir.path()),
              dir.filePath(QStringLiteral("Elfm.tga")));
    // DWARFs.tga does not exist as written, so the name is tried again in lower case and matches
    // dwarfs.tga.
    EXPECT_EQ(portraits.find_portrait(QStringLiteral("DWARF"), QLatin1Char('s'), dir.path()),
              dir.filePath(QStringLiteral("dwarfs.tga")));
    EXPECT_FALSE(portraits.find_portrait(QStringLiteral("Elf"), QLatin1Char('l'), dir.path()));
    EXPECT_FALSE(portraits.find_portrait(QStringLiteral("Elf")));
    EXPECT_FALSE(portraits.find_portrait(QStringLiteral("Elf"), QLatin1Char('m'), dir.filePath("nowhere")));
    // This file does exist, so the miss can only come from the separator in the name.
    EXPECT_FALSE(portraits.find_portrait(QStringLiteral("subdir/hid"), QLatin1Char('m'), dir.path()));
    EXPECT_FALSE(portraits.find_portrait(QStringLiteral("../x"), QLatin1Char('m'), dir.path()));
}

TEST(PortraitManager, CachesOnlyWhatDecoded)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("goodh.tga"));
    const QString bad = dir.filePath(QStringLiteral("badh.tga"));
    folder_tree::put(good, ONE_PIXEL);
    // Five zero bytes are too few for the 18-byte TGA header, so decoding must fail.
    folder_tree::put(bad, Bytes(5, '\0'));

    PortraitManager portraits;
    LogCapture log("brinmarch.formats.tga_reader");
    ASSERT_TRUE(portraits.load_portrait(QStringLiteral("good"), QLatin1Char('h'), dir.path()));
    // With the file gone, the next load can succeed only from the cache.
    QFile::remove(good);
    EXPECT_TRUE(portraits.load_portrait(QStringLiteral("good"), QLatin1Char('h'), dir.path()));

    EXPECT_FALSE(portraits.load_portrait(QStringLiteral("bad"), QLatin1Char('h'), dir.path()));
    // The failure must not have been remembered: once the file is valid, the same request has to
    // work.
    folder_tree::put(bad, ONE_PIXEL);
    EXPECT_TRUE(portraits.load_portrait(QStringLiteral("bad"), QLatin1Char('h'), dir.path()));
}

TEST(PortraitManager, ScansFilesEndingInASizeLetter)
{
    QTemporaryDir dir;
    // Only the first two qualify. The others have no name before a size letter, an unknown letter,
    // another extension or an extension in upper case.
    for (const char* name : {"elfm.tga", "BigL.tga", "q.tga", "abcz.tga", "notes.txt", "halfs.TGA"})
        folder_tree::put(dir.filePath(QString::fromLatin1(name)), ONE_PIXEL);
    QDir(dir.path()).mkdir(QStringLiteral("dirm.tga"));

    const auto found = PortraitManager().scan_available_portraits(dir.path());
    // Entries come sorted, not in the order of creation, and the letter is lowered: BigL.tga
    // becomes Big with l.
    const QList<std::pair<QString, QChar>> expected = {{QStringLiteral("Big"), QLatin1Char('l')},
                                                       {QStringLiteral("elf"), QLatin1Char('m')}};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(PortraitManager().scan_available_portraits(dir.filePath("nowhere")).isEmpty());
}

} // namespace
