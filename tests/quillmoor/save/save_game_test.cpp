/*
 * Checks what is read from one save folder: which file in it is the archive, what location its
 * text file gives, and when the module info is decoded again or taken from the memo. Each test
 * builds its folder below the fixture's temporary one and then asks for the value. The archive
 * test is built on neither Windows nor macOS, since it needs names that differ by case alone and a
 * name that is not valid text.
 */
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/module_info.h"

#include "save_folder_fixtures.h"
#include "support/folder_tree.h"
#include "support/qt_print.h"

#include <QFile>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quillmoor;
using namespace brinmarch;
using namespace save_folder_fixtures;
using folder_tree::put;

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
// The archive is the first file by name ending in .sav, matched with its case; a folder so named
// is no archive, nor a file whose name is not valid text (no path could open it).
TEST_F(DiscoveryTest, TheArchiveIsTheFirstSavFileByName)
{
    const QString folder = path(QStringLiteral("saves/000001 - Several"));
    // "0.sav" sorts before the other names, so a lookup that took folders for archives would
    // return it.
    folder_tree::make_dir(folder + QStringLiteral("/0.sav"));
    // The byte \xFC alone is not valid UTF-8, so the name is given as raw bytes through
    // std::filesystem. The temporary stream closes at the end of the statement, so the file is
    // there for the check below.
    std::ofstream(std::filesystem::path(QFile::encodeName(folder).toStdString()) / "Gr\xFCn.sav") << "SAV ";
    SaveGame save;
    save.folder = folder;
    EXPECT_EQ(save.sav_path(), std::nullopt);
    // "b.sav" is made before "a.sav", so creation order would give the wrong answer. "A.SAV" sorts
    // before both by character code, and is passed over for its case alone.
    for (const char* name : {"b.sav", "a.sav", "A.SAV", "notes.txt"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(save.sav_path(), folder + QStringLiteral("/a.sav"));
}
#endif

TEST_F(DiscoveryTest, LocationText)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QString expected;
    };
    // Leading full stops go first, then the blanks that follow them, once: " ..Neverwinter" starts
    // with a blank, so its full stops stay, and trailing blanks are kept. Of the escape sequence
    // just the control byte goes, leaving "[2J". The bound is 64 << 10 = 65536 characters: "Docks"
    // takes 5, so 65531 of the x's are left.
    const Case cases[] = {
        {"leading full stops go", "...Neverwinter", QStringLiteral("Neverwinter")},
        {"a blank first keeps the full stops", " ..Neverwinter", QStringLiteral("..Neverwinter")},
        {"full stops then blanks both go", "..  Docks  ", QStringLiteral("Docks  ")},
        {"UTF-8", "Caf\xc3\xa9", QStringLiteral("Caf\u00e9")},
        {"Latin-1 when not UTF-8", "Caf\xe9 du Port", QStringLiteral("Caf\u00e9 du Port")},
        {"empty", "", QString()},
        {"control characters dropped", "Neverwinter\r\n\x1b[2J - Docks\x00",
         QStringLiteral("Neverwinter[2J - Docks")},
        {"read within a bound", QByteArray("Docks") + QByteArray(1 << 20, 'x'),
         QStringLiteral("Docks") + QString((64 << 10) - 5, QLatin1Char('x'))},
    };
    for (const Case& c : cases) {
        const QString folder = path(QString::fromLatin1(c.what));
        put(folder + QStringLiteral("/savenfo.txt"), c.bytes);
        const auto [location, error] = get_location_in_game_save(folder);
        EXPECT_EQ(location, c.expected) << c.what;
        EXPECT_FALSE(error.has_value()) << c.what;
    }
    // A missing file gives both the fixed failure text and an error naming the file. An empty
    // file, as in the cases above, gives empty text and no error.
    const auto [location, error] = get_location_in_game_save(path(QStringLiteral("nothing here")));
    EXPECT_EQ(location, GAME_LOCATION_FAILED);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(SAVE_INFO_FILE));
    // A folder in place of the file is no location either.
    folder_tree::make_dir(path(QStringLiteral("dir/savenfo.txt")));
    EXPECT_EQ(get_location_in_game_save(path(QStringLiteral("dir"))).first, GAME_LOCATION_FAILED);
}

TEST_F(ModuleInfoTest, MemoIsKeyedOnTheArchiveAndTheAreaNames)
{
    const SaveGame save{write(module())};
    const QString sav = *save.sav_path();
    const std::filesystem::path native(QFile::encodeName(sav).toStdString());
    // Taken before the first rewrite, so that each rewrite that keeps the time can put back the
    // one the memo was made under.
    const auto mtime = std::filesystem::last_write_time(native);
    // Rewrites the archive with another module name of the same length and the old time, so
    // only a memo can still give the old name.
    auto rename_module = [&](const char* name, bool keep_time) {
        Gff m = module();
        m.root.set("Mod_Name", loc(name));
        SaveGame scratch{write(m, QStringLiteral("scratch"))};
        // QFile::copy does not overwrite, so the old archive has to be removed first, or the
        // rewrite would silently not happen.
        QFile::remove(sav);
        QFile::copy(*scratch.sav_path(), sav);
        if (keep_time) std::filesystem::last_write_time(native, mtime);
    };

    ASSERT_EQ(save.module_info(false)->name, QStringLiteral("Quiet Roads"));
    ASSERT_TRUE(save.module_memo.has_value());
    // The first read asked for no area names, and the memo records that, so a later read that
    // wants them knows it cannot use it.
    EXPECT_FALSE(save.module_memo->with_area_names);
    rename_module(" Quiet Ro4ds ", true);
    EXPECT_EQ(save.module_info(false)->name, QStringLiteral("Quiet Roads")) << "reused without area names";
    EXPECT_EQ(save.module_info(true)->name, QStringLiteral("Quiet Ro4ds")) << "read again for area names";
    EXPECT_TRUE(save.module_memo->with_area_names);
    rename_module(" Quiet R0ads ", true);
    EXPECT_EQ(save.module_info(false)->name, QStringLiteral("Quiet Ro4ds"))
        << "a memo with area names serves both";
    EXPECT_EQ(save.module_info(true)->name, QStringLiteral("Quiet Ro4ds"));
    // This time both the length and the time are left to change, so the memo no longer matches the
    // archive, even though it holds area names.
    rename_module(" A longer module name ", false);
    EXPECT_EQ(save.module_info(false)->name, QStringLiteral("A longer module name"))
        << "a rewritten archive is read again";
    // The memo is not part of the record's value.
    SaveGame copy{save.folder, save.location, save.saved, save.sav_available};
    // The copy has no memo while the original has one, and they still compare equal. Whether
    // module info was read must not make two records of the same save differ.
    EXPECT_EQ(copy, save);
}
