// The user's own small files are read only when they are regular files of a size that fits
// their kind: a pipe never blocks a read, a huge file is never read whole.
#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/item_icons.h"
#include "brinmarch/game_data/portraits.h"
#include "brinmarch/rules/prc_advisor.h"
#include "brinmarch/small_file.h"
#include "quillmoor/edits/hak_writer.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "support/art_fixtures.h"
#include "support/folder_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quillmoor;

namespace
{

// Writes `bytes` and then stretches the file to `size` with a hole, so a huge file costs no disk.
void put_sized(const QString& path, const QByteArray& bytes, qint64 size)
{
    folder_tree::put(path, bytes);
    QFile f(path);
    ASSERT_TRUE(f.resize(size));
}

} // namespace

TEST(BoundedReads, ASmallFileIsReadOnlyWhenRegularAndWithinItsLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    folder_tree::put(path, "0123456789");
    EXPECT_EQ(brinmarch::read_small_file(path, 10).bytes, QByteArray("0123456789"));
    const brinmarch::SmallFile over = brinmarch::read_small_file(path, 9);
    EXPECT_FALSE(over.bytes);
    EXPECT_EQ(over.problem, QStringLiteral("it is 10 bytes, more than the 9 such a file holds"));
    EXPECT_EQ(brinmarch::read_small_file(path, 4, brinmarch::OverLimit::ReadPrefix).bytes, QByteArray("0123"));
    const brinmarch::SmallFile missing = brinmarch::read_small_file(dir.filePath(QStringLiteral("none")), 9);
    EXPECT_TRUE(missing.missing);
    EXPECT_FALSE(brinmarch::read_small_file(dir.path(), 9).bytes);
}

#ifdef Q_OS_UNIX
// nwn.ini, savenfo.txt and the PRC index cache, each as a pipe, a link to an endless device and
// a file of gigabytes: each reads as absent or unavailable, at once.
TEST(BoundedReads, ThePlayersOwnFilesAsPipesDevicesOrHugeFilesReadAsAbsent)
{
    struct Kind {
        const char* what;
        const char* name;
        QByteArray good;
        std::function<bool(const QString& dir)> read; // whether it read as the good one
    };
    const Kind kinds[] = {
        {"nwn.ini", "nwn.ini", "[Alias]\nSAVES=mysaves\n",
         [](const QString& d) {
             QDir(d).mkpath(QStringLiteral("mysaves"));
             return saves_alias_from_ini(d) == d + QStringLiteral("/mysaves");
         }},
        {"savenfo.txt", "savenfo.txt", "Bree",
         [](const QString& d) { return get_location_in_game_save(d).first == QStringLiteral("Bree"); }},
        {"the PRC index", "index.json", "{\"class\": {}}",
         [](const QString& d) { return brinmarch::load_membership_index(d + QStringLiteral("/index.json")).has_value(); }},
    };
    struct Form {
        const char* what;
        std::function<void(const QString& path, const QByteArray& good)> make;
    };
    const Form forms[] = {
        {"a pipe", [](const QString& p, const QByteArray&) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
        {"a link to /dev/zero", [](const QString& p, const QByteArray&) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); }},
        {"3 GB", [](const QString& p, const QByteArray& good) { put_sized(p, good, qint64(3) << 30); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        folder_tree::put(dir.filePath(QLatin1String(k.name)), k.good);
        EXPECT_TRUE(k.read(dir.path()));
        for (const Form& f : forms) {
            SCOPED_TRACE(f.what);
            QFile::remove(dir.filePath(QLatin1String(k.name)));
            f.make(dir.filePath(QLatin1String(k.name)), k.good);
            if (std::string(k.name) == "savenfo.txt" && std::string(f.what) == "3 GB")
                EXPECT_TRUE(k.read(dir.path())) << "the location line is at the start";
            else
                EXPECT_FALSE(k.read(dir.path()));
        }
    }
}
#endif

// Pictures the player put in portrait and override folders, and a hak a repair wrote earlier,
// each a picture that decodes followed by gigabytes: never read whole, so none is had.
TEST(BoundedReads, PicturesAndARepairsEarlierHakOfGigabytesAreNotReadWhole)
{
    QTemporaryDir dir;
    const qint64 huge = qint64(3) << 30;
    const QByteArray picture = art_fixtures::solid_tga(2, 2, {200, 10, 10, 255});
    const QString portraits = dir.filePath(QStringLiteral("portraits"));
    const QString overrides = dir.filePath(QStringLiteral("override"));
    put_sized(portraits + QStringLiteral("/po_giant_h.tga"), picture, huge);
    put_sized(overrides + QStringLiteral("/iw_giant_001.tga"), picture, huge);

    const brinmarch::PortraitSource portrait(std::nullopt, {portraits}, std::nullopt);
    EXPECT_FALSE(portrait.image_bytes(QStringLiteral("po_giant_"), QLatin1Char('h')));
    brinmarch::IconSourceOptions options;
    options.override_dirs = {overrides};
    const brinmarch::ItemIconSource icons(std::nullopt, std::nullopt, options);
    EXPECT_FALSE(icons.raw_resource(QStringLiteral("iw_giant_001"), brinmarch::RES_TYPE_TGA));
    EXPECT_FALSE(brinmarch::TGAReader().read_file(portraits + QStringLiteral("/po_giant_h.tga")));

    const quillmoor::HakWriter haks(dir.filePath(QStringLiteral("hak")), QStringLiteral("hm_list.json"),
                                    QStringLiteral("hm_[0-9a-f]{8}\\.hak"));
    const QString name = QStringLiteral("hm_0000abcd.hak");
    ASSERT_TRUE(QDir().mkpath(haks.folder()));
    haks.record({name});
    put_sized(haks.path_of(name), "HAK V1.0", huge);
    try {
        haks.write(name, {{QStringLiteral("hm_x"), 2009, QByteArray("NCS V1.0")}}, true);
        ADD_FAILURE() << "written";
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("cannot be read"))) << e.what();
    }
    EXPECT_EQ(QFileInfo(haks.path_of(name)).size(), huge);

    // Of an ordinary size, each is read.
    put_sized(portraits + QStringLiteral("/po_giant_h.tga"), picture, picture.size());
    put_sized(overrides + QStringLiteral("/iw_giant_001.tga"), picture, picture.size());
    EXPECT_EQ(brinmarch::PortraitSource(std::nullopt, {portraits}, std::nullopt)
                  .image_bytes(QStringLiteral("po_giant_"), QLatin1Char('h')),
              picture);
    EXPECT_EQ(brinmarch::ItemIconSource(std::nullopt, std::nullopt, options)
                  .raw_resource(QStringLiteral("iw_giant_001"), brinmarch::RES_TYPE_TGA),
              picture);
    EXPECT_TRUE(brinmarch::TGAReader().read_file(portraits + QStringLiteral("/po_giant_h.tga")));
}
