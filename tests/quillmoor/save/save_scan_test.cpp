/*
 * Checks how save folders are found, from the saves folder named in nwn.ini to the sorted list of
 * saves. The tests lay out folders, links and files in a temporary folder, scan them, and compare
 * names, availability, location, reason and order. Scans of one folder come first, then the choice
 * of the saves folder, then scans over several folders, where a save reached by more than one path
 * must be listed once. Folder times are set after the files are written, because adding a file to
 * a folder moves the folder's time.
 */
#include "quillmoor/save/save_scan.h"
#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_names.h"
#include "quillmoor/save/work_folders.h"

#include "save_folder_fixtures.h"
#include "support/corpus.h"
#include "support/folder_tree.h"
#include "support/qt_print.h"
#include "support/save_builder.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quillmoor;
using namespace brinmarch;
using namespace save_folder_fixtures;
using folder_tree::put;

namespace
{

// The map drops the order of the scan, so tests using it check which saves are listed and whether
// their archive is here. Two saves of the same name would fall into one entry.
std::map<QString, bool> listed(const std::vector<SaveGame>& saves)
{
    std::map<QString, bool> out;
    for (const SaveGame& s : saves)
        out[s.name()] = s.sav_available;
    return out;
}

} // namespace

// Which folders a scan lists, and as what.
TEST_F(DiscoveryTest, ScanListsSavesAndCloudOnlyFoldersButNotWorkFolders)
{
    const QString saves = path(QStringLiteral("saves"));
    folder_tree::make_dir(saves + QStringLiteral("/000001 - Only in the cloud"));
    // An empty folder is taken for a save kept in the cloud when its name starts with a save
    // number, as the one above does. This one has neither number nor save files, so it is not
    // listed.
    folder_tree::make_dir(saves + QStringLiteral("/plain folder"));
    // A character file, or a screenshot as in the next folder, is enough to list a folder that has
    // no number and no archive, as not available.
    put(saves + QStringLiteral("/character/player.bic"), "BIC V3.2");
    put(saves + QStringLiteral("/shot only/screen.tga"));
    put(saves + QStringLiteral("/000002 - Here/game.sav"), "SAV V1.0");
    put(saves + QStringLiteral("/000002 - Here/savenfo.txt"), "...Bree");
    put(saves + QStringLiteral("/000003 - Here.hm-staging/game.sav"));
    mark_work_folder(saves + QStringLiteral("/000003 - Here.hm-staging"));
    // What an overwrite leaves when it stops halfway: the old save set aside, the new one still in
    // its staging folder, and nothing under the name itself.
    put(saves + QStringLiteral("/000004 - Here.hm-replaced/game.sav"));
    make_work_folder(saves + QStringLiteral("/000004 - Here.hm-staging"));
    // A plain file directly in the saves folder is no save, though it has a number and ends in
    // .sav.
    put(saves + QStringLiteral("/000005 - a file.sav"));
    put(saves + QStringLiteral("/odd name/x.sav"));

    // Has to run before the scan: the old save is expected in the list as "000004 - Here", a name
    // that does not exist until the recovery puts it back.
    recover_interrupted_commits(saves);
    const std::vector<SaveGame> found = scan_save_games(saves);
    const std::map<QString, bool> expected = {
        {QStringLiteral("000001 - Only in the cloud"), false},
        {QStringLiteral("character"), false},
        {QStringLiteral("shot only"), false},
        {QStringLiteral("000002 - Here"), true},
        // An old save an interrupted overwrite left aside is put back under its name.
        {QStringLiteral("000004 - Here"), true},
        {QStringLiteral("odd name"), true},
    };
    EXPECT_EQ(listed(found), expected);
    EXPECT_FALSE(QFileInfo::exists(saves + QStringLiteral("/000004 - Here.hm-replaced")));
    for (const SaveGame& s : found) {
        // Folders without an archive have a time as well, so the list can sort them with the rest.
        EXPECT_TRUE(s.saved.has_value()) << s.name().toStdString();
        // Only folders with an archive here have their location read.
        const QString expected_location = s.name() == QLatin1String("000002 - Here") ? QStringLiteral("Bree")
                                          : s.sav_available                          ? GAME_LOCATION_FAILED
                                                                                     : QString();
        EXPECT_EQ(s.location, expected_location) << s.name().toStdString();
    }
    // No folder, a missing folder and a file in place of a folder each give an empty list, not an
    // error.
    EXPECT_TRUE(scan_save_games(std::nullopt).empty());
    EXPECT_TRUE(scan_save_games(path(QStringLiteral("missing"))).empty());
    EXPECT_TRUE(scan_save_games(saves + QStringLiteral("/000005 - a file.sav")).empty());
}

#ifdef Q_OS_UNIX
// A folder without a readable archive here is "in the cloud" only when nothing says otherwise.
// The game lets a player type any name, so its folders can end like this program's work
// folders. Without the marker a commit writes into its work, such a folder is a save like any
// other: listed, and left as it is by the listing's clean-up, in the saves and in the backups.
TEST_F(DiscoveryTest, AFolderNamedLikeWorkButUnmarkedIsASave)
{
    const QString saves = path(QStringLiteral("saves"));
    const QString backups = path(QStringLiteral("hollowmere_backups"));
    const QStringList suffixes = {STAGING_SUFFIX, COPY_SUFFIX, ASIDE_SUFFIX, LOCK_SUFFIX};
    std::map<QString, bool> expected;
    // The numbers keep the names apart: whole saves take 1 to 4, the cut ones 11 to 14, and the
    // save with its own marker file 21.
    for (int i = 0; i < suffixes.size(); ++i) {
        // A whole save under the name a Save as New of "000001 - before" would stage in, and one
        // whose archive is cut short.
        const QString name = save_folder_name(i + 1, QStringLiteral("before")) + suffixes[i];
        save_builder::write_save(saves, name, save_builder::synthetic_parts());
        const QString cut = save_folder_name(i + 11, QStringLiteral("cut")) + suffixes[i];
        put(saves + QLatin1Char('/') + cut + QStringLiteral("/game.sav"), "SAV V1.0");
        // Its backup, taken by an overwrite of it, keeps its name.
        put(backups + QStringLiteral("/20240101-00000%1 - ").arg(i) + name + QStringLiteral("/game.sav"),
            "SAV");
        expected[name] = true;
        expected[cut] = true;
    }
    // A save holding a file of its own under the marker's name keeps it.
    const QString own = save_folder_name(21, QStringLiteral("notes"));
    save_builder::write_save(saves, own, save_builder::synthetic_parts());
    // The file has the marker's name but other contents, so the name alone must not make the
    // folder a work folder.
    put(saves + QLatin1Char('/') + own + QLatin1Char('/') + WORK_MARKER, "the player's own notes");
    expected[own] = true;
    // Both snapshots are taken after the last write and before the scan, so a difference
    // afterwards can come from nothing but the scan.
    const auto before_saves = save_builder::snapshot(saves);
    const auto before_backups = save_builder::snapshot(backups);
    EXPECT_EQ(listed(scan_save_games(saves)), expected);
    EXPECT_EQ(save_builder::snapshot(saves), before_saves);
    EXPECT_EQ(save_builder::snapshot(backups), before_backups);
}

TEST_F(DiscoveryTest, ScanSaysWhyASaveCannotBeOpened)
{
    const QString saves = path(QStringLiteral("saves"));
    folder_tree::make_dir(saves + QStringLiteral("/000001 - Only in the cloud"));
    folder_tree::make_dir(saves + QStringLiteral("/000002 - Piped"));
    // Opening a pipe to read waits until something opens it to write. The scan therefore has to
    // see what kind of file this is before opening it, or the test would hang here.
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(saves + QStringLiteral("/000002 - Piped/game.sav")).constData(), 0600), 0);
    folder_tree::make_dir(saves + QStringLiteral("/000003 - Dangling"));
    // The target is relative, so it is looked for beside the link, where there is no gone.sav.
    ASSERT_TRUE(
        QFile::link(QStringLiteral("gone.sav"), saves + QStringLiteral("/000003 - Dangling/game.sav")));
    // Here the folder itself is the dangling link. It is still listed, with a reason that speaks
    // of the folder and not of the archive.
    ASSERT_TRUE(
        QFile::link(path(QStringLiteral("gone")), saves + QStringLiteral("/000004 - Link to nothing")));
    // A name the system's encoding cannot read: made from raw bytes.
    std::filesystem::path odd =
        std::filesystem::path(QFile::encodeName(saves).toStdString()) / "000005 - Bad \xff name";
    std::filesystem::create_directories(odd);
    std::ofstream((odd / "game.sav").native()) << "SAV V1.0";

    // Keyed on the six digits, because the fifth name holds a byte that does not come through as
    // text. A save without a problem goes in as "cloud", which tells it apart from the four that
    // have a reason.
    std::map<QString, QString> why;
    for (const SaveGame& s : scan_save_games(saves)) {
        EXPECT_FALSE(s.sav_available) << s.name().toStdString();
        why[s.name().left(6)] = s.problem.value_or(QStringLiteral("cloud"));
    }
    const std::map<QString, QString> expected = {
        {QStringLiteral("000001"), QStringLiteral("cloud")},
        {QStringLiteral("000002"), QStringLiteral("not a regular file")},
        {QStringLiteral("000003"), QStringLiteral("a link to something that does not exist")},
        {QStringLiteral("000004"), QStringLiteral("folder is a link to something that does not exist")},
        {QStringLiteral("000005"), QStringLiteral("name is not valid text")},
    };
    // With the sizes equal, a save that is missing or listed extra stops the test here; the
    // lookups below would add an empty entry for a missing number.
    ASSERT_EQ(why.size(), expected.size());
    for (const auto& [number, text] : expected)
        EXPECT_TRUE(why[number].contains(text)) << number.toStdString() << ": " << why[number].toStdString();
    std::filesystem::remove_all(odd); // Qt cannot name it to remove it
}
#endif

TEST_F(DiscoveryTest, ScanSortsNewestFirst)
{
    const QString saves = path(QStringLiteral("saves"));
    const QDateTime base(QDate(2024, 3, 1), QTime(12, 0));
    // The minutes follow neither the names nor the order of making: newest first gives a (30), c
    // (20), b (10), while sorting by name would put b first.
    const std::pair<const char*, int> folders[] = {
        {"000001 - b", 10}, {"000002 - a", 30}, {"000003 - c", 20}};
    for (const auto& [name, minutes] : folders) {
        const QString folder = saves + QLatin1Char('/') + QLatin1String(name);
        // Written before the time is set, since a new file in the folder would move its time
        // again.
        put(folder + QStringLiteral("/x.sav"));
        folder_tree::set_mtime(folder, base.addSecs(minutes * 60));
    }
    QStringList order;
    for (const SaveGame& s : scan_save_games(saves))
        order << s.name();
    EXPECT_EQ(order, (QStringList{QStringLiteral("000002 - a"), QStringLiteral("000003 - c"),
                                  QStringLiteral("000001 - b")}));
    // The time of a save is that of its folder, here 30 minutes after the base, and not that of
    // the archive, which was written just now.
    EXPECT_EQ(scan_save_games(saves).front().saved, base.addSecs(30 * 60));
}

// A saves folder of hundreds is looked at a folder per thread: each listed save is what that
// folder alone reads as, none is lost or listed twice, and the order is still newest first.
TEST_F(DiscoveryTest, AScanOfHundredsListsEachFolderAsItReadsAlone)
{
    const QString saves = path(QStringLiteral("saves"));
    const QDateTime base(QDate(2024, 3, 1), QTime(12, 0));
    QStringList kept;
    for (int i = 1; i <= 300; ++i) {
        const QString name = QStringLiteral("%1 - Save").arg(i, 6, 10, QLatin1Char('0'));
        const QString folder = saves + QLatin1Char('/') + name;
        // Of 300 folders, 60 are cloud-only and 120 hold an archive, so 180 are expected. The
        // other 120, half staging folders and half notes, leave through continue, which goes on to
        // the next i and skips the lines that set the time and add to the expected list.
        switch (i % 5) {
        case 0: // only in the cloud
            folder_tree::make_dir(folder);
            break;
        case 1: // a save being written: never listed
            put(folder + QStringLiteral(".hm-staging/game.sav"));
            mark_work_folder(folder + QStringLiteral(".hm-staging"));
            continue;
        case 2: // no save at all
            folder_tree::make_dir(saves + QStringLiteral("/notes %1").arg(i));
            continue;
        default:
            put(folder + QStringLiteral("/game.sav"), "SAV V1.0");
            put(folder + QStringLiteral("/savenfo.txt"), QStringLiteral("Place %1").arg(i).toUtf8());
        }
        // The factor of 1 to 3 breaks up the order of the numbers: save 8 gets 8 * 3 = 24 minutes
        // and save 9 gets 9 * 1 = 9, so the higher number is older. It also makes ties, as save 24
        // gets 24 * 1 = 24 minutes too.
        folder_tree::set_mtime(folder, base.addSecs(i * 60 * ((i % 3) + 1)));
        kept << folder;
    }

    const std::vector<SaveGame> found = scan_save_games(saves);
    // Fatal on purpose: with the wrong number of saves the comparisons below would say little.
    ASSERT_EQ(found.size(), size_t(kept.size()));
    QStringList listed_folders;
    for (size_t i = 0; i < found.size(); ++i) {
        // Reads the folder again on its own and compares the whole record, so a result put in
        // another folder's place would show up.
        EXPECT_EQ(found[i], save_game_at(found[i].folder)) << found[i].name().toStdString();
        // Equal times do occur, so neighbours may be equal; an older save before a newer one is
        // the failure.
        if (i > 0) EXPECT_GE(*found[i - 1].saved, *found[i].saved) << i;
        listed_folders << found[i].folder;
    }
    // The scan sorts by time and the expected list is in number order, so both are sorted by path.
    // Duplicates stay in the lists, so a save listed twice would still differ.
    listed_folders.sort();
    kept.sort();
    EXPECT_EQ(listed_folders, kept);
}

TEST_F(DiscoveryTest, SavesAliasFromIni)
{
    const QString user = path(QStringLiteral("user"));
    folder_tree::make_dir(user + QStringLiteral("/mysaves"));
    folder_tree::make_dir(user + QStringLiteral("/other"));
    folder_tree::make_dir(user + QStringLiteral("/my=saves"));
    const QString absolute = path(QStringLiteral("elsewhere"));
    folder_tree::make_dir(absolute);
    struct Case {
        const char* what;
        QString ini; // null: no nwn.ini
        std::optional<QString> expected;
    };
    const std::optional<QString> none;
    // A value counts when it names an existing folder, which is why the folders are made above.
    // The first SAVES entry in an alias section settles it: with "missing" before "mysaves" the
    // answer is none, and the second entry is not tried. Values are split at the first "=", so
    // "my=saves" stays whole.
    const Case cases[] = {
        {"relative, against the user folder", QStringLiteral("[Alias]\nSAVES=mysaves\n"),
         user + QStringLiteral("/mysaves")},
        {"quoted and padded", QStringLiteral("[Alias]\r\n  SAVES = \"mysaves\"  \r\n"),
         user + QStringLiteral("/mysaves")},
        {"section and key in any case", QStringLiteral(" [ aLiAs ] \nSaves=mysaves"),
         user + QStringLiteral("/mysaves")},
        {"split at the first =", QStringLiteral("[Alias]\nSAVES=my=saves\n"),
         user + QStringLiteral("/my=saves")},
        {"outside the alias section",
         QStringLiteral("SAVES=mysaves\n[Game]\nSAVES=other\n[Alias]\nHAK=hak\n"), none},
        {"first entry decides though it names no folder",
         QStringLiteral("[Alias]\nSAVES=missing\nSAVES=mysaves\n"), none},
        {"a later alias section", QStringLiteral("[Alias]\nHAK=x\n[Game]\n[alias]\nSAVES=other\n"),
         user + QStringLiteral("/other")},
        {"empty value", QStringLiteral("[Alias]\nSAVES=\"\"\n"), none},
        {"no ini", QString(), none},
#ifdef Q_OS_WIN
        {"POSIX path on Windows", QStringLiteral("[Alias]\nSAVES=/home/x/saves\n"), none},
        {"drive-relative path", QStringLiteral("[Alias]\nSAVES=C:saves\n"), none},
#else
        {"Windows drive path elsewhere", QStringLiteral("[Alias]\nSAVES=C:\\Users\\x\\saves\n"), none},
        {"Windows share elsewhere", QStringLiteral("[Alias]\nSAVES=\\\\server\\saves\n"), none},
        {"absolute POSIX path", QStringLiteral("[Alias]\nSAVES=") + absolute + QLatin1Char('\n'), absolute},
#endif
    };
    for (const Case& c : cases) {
        // Takes away the file of the case before; otherwise the case without an ini would read the
        // old one.
        QFile::remove(user + QStringLiteral("/nwn.ini"));
        if (!c.ini.isNull()) put(user + QStringLiteral("/nwn.ini"), c.ini.toUtf8());
        EXPECT_EQ(saves_alias_from_ini(user), c.expected) << c.what;
        // Without a usable alias the answer is the plain "saves" folder below the user folder. It
        // is returned though it does not exist in this test.
        EXPECT_EQ(primary_saves_dir(user), c.expected.value_or(user + QStringLiteral("/saves"))) << c.what;
    }
    // Undecodable bytes are dropped, not fatal.
    put(user + QStringLiteral("/nwn.ini"), "[Alias]\nSAV\xff"
                                           "ES=mysaves\n");
    // With the byte \xff dropped the key reads SAVES again. The literal above is split because E
    // is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(saves_alias_from_ini(user), user + QStringLiteral("/mysaves"));
    EXPECT_EQ(primary_saves_dir(std::nullopt), std::nullopt);
}

TEST_F(DiscoveryTest, SavesAliasOfTheRealIni)
{
    const QString real = corpus::find(QStringLiteral("userdir/nwn.ini"));
    if (real.isEmpty()) GTEST_SKIP() << "no userdir/nwn.ini (../shared/fixtures is absent)";
    const QString user = path(QStringLiteral("user"));
    put(user + QStringLiteral("/nwn.ini"), corpus::read(real));
    EXPECT_EQ(saves_alias_from_ini(user), std::nullopt) << "its ./test_data/user/saves does not exist yet";
    // The ini stays the same; making the folder is enough for the alias to be taken.
    folder_tree::make_dir(user + QStringLiteral("/test_data/user/saves"));
    const auto alias = saves_alias_from_ini(user);
    ASSERT_TRUE(alias.has_value());
    // Compared as canonical paths, because the ini writes the folder with a leading "./" and the
    // alias may keep it in its spelling.
    EXPECT_EQ(QFileInfo(*alias).canonicalFilePath(),
              QFileInfo(user + QStringLiteral("/test_data/user/saves")).canonicalFilePath());
}

TEST_F(DiscoveryTest, ScanAllSavesListsEachSaveOnceThroughTheFirstFolder)
{
    const QString user = path(QStringLiteral("user"));
    const QString saves = user + QStringLiteral("/saves");
    const QString extra = path(QStringLiteral("extra"));
    put(saves + QStringLiteral("/000001 - Home/x.sav"));
    put(extra + QStringLiteral("/000001 - Away/x.sav"));
    // Away gets the later day, so it must come first although its folder is given last.
    folder_tree::set_mtime(saves + QStringLiteral("/000001 - Home"),
                           QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    folder_tree::set_mtime(extra + QStringLiteral("/000001 - Away"),
                           QDateTime(QDate(2024, 1, 2), QTime(0, 0)));
    const QString link = path(QStringLiteral("link-to-saves"));
    ASSERT_TRUE(QFile::link(saves, link));

    // The saves folder is reached three ways: through the user folder, a link and a path with
    // "..". The user folder's own comes first, so Home is expected under that spelling.
    const std::vector<SaveGame> all =
        scan_all_saves(user, {link, saves + QStringLiteral("/../saves"), extra});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].folder, extra + QStringLiteral("/000001 - Away"));
    EXPECT_EQ(all[1].folder, saves + QStringLiteral("/000001 - Home"));
    // Without a user folder only the extra folders count.
    EXPECT_EQ(scan_all_saves(std::nullopt, {extra}).size(), 1u);
}

// A link beside a save, to that save, is the same save, however the saves folder is named.
TEST_F(DiscoveryTest, ScanAllSavesListsALinkedSaveOnce)
{
    const QString saves = path(QStringLiteral("user/saves"));
    put(saves + QStringLiteral("/000001 - Home/x.sav"));
    // Both names lie in one folder, so skipping folders already scanned would not be enough: the
    // saves themselves have to be told apart by where they lead.
    ASSERT_TRUE(QFile::link(saves + QStringLiteral("/000001 - Home"), saves + QStringLiteral("/000002 - Alias")));
    const QString link = path(QStringLiteral("link-to-saves"));
    ASSERT_TRUE(QFile::link(saves, link));

    // The same folder is passed twice in each round, in another spelling first for the last two.
    // The save must keep the name of the real folder, not of the link to it.
    for (const QString& folder : {saves, link, saves + QStringLiteral("/../saves/")}) {
        const std::vector<SaveGame> all = scan_all_saves(std::nullopt, {folder, saves});
        ASSERT_EQ(all.size(), 1u) << folder.toStdString();
        EXPECT_EQ(all[0].name(), QStringLiteral("000001 - Home")) << folder.toStdString();
    }
}

TEST_F(DiscoveryTest, HasSavesDirectory)
{
    const QString user = path(QStringLiteral("user"));
    folder_tree::make_dir(user);
    // The user folder exists but has no saves folder in it, which is not enough.
    EXPECT_FALSE(has_saves_directory(user, {}));
    EXPECT_FALSE(has_saves_directory(std::nullopt, {path(QStringLiteral("missing"))}));
    folder_tree::make_dir(path(QStringLiteral("extra")));
    // One existing folder among the extra ones is enough, even after a missing one.
    EXPECT_TRUE(
        has_saves_directory(std::nullopt, {path(QStringLiteral("missing")), path(QStringLiteral("extra"))}));
    folder_tree::make_dir(user + QStringLiteral("/saves"));
    EXPECT_TRUE(has_saves_directory(user, {})) << "set up, though it holds no save yet";
}
