/*
 * Checks that list_backups() finds, dates and orders backups, and that restore() copies one into
 * the saves folder under the first free number, or leaves no copy there when it fails before the
 * end. The BackupsTest fixture gives each test its own temporary folder, with helpers that write a
 * backup and list it again. Disk errors are provoked by FileOps subclasses, which OpsGuard puts in
 * place for one scope and then takes out. Snapshots and folder entries taken before and after show
 * what a call changed.
 */
#include "quillmoor/save/backups.h"

#include "brinmarch/errors.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/work_folders.h"
#include "support/as_a_player.h"
#include "support/folder_tree.h"
#include "support/odd_entries.h"
#include "support/qt_print.h"
#include "support/save_builder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quillmoor;
using folder_tree::put;

namespace
{

class BackupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // This is only a path until a test first writes below it. The saves folder is created at
        // once, because restore() refuses one that is missing.
        m_backups = m_dir.filePath(QStringLiteral("hollowmere_backups"));
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        folder_tree::make_dir(m_saves);
    }
    // A backup folder with an archive, a location file and a sub-folder.
    QString backup(const QString& name)
    {
        const QString folder = m_backups + QLatin1Char('/') + name;
        // Other tests count on these three files: SizeAndSave adds up their 17, 4 and 4 bytes, and
        // AFailedRestoreLeavesNothingInTheSavesFolder fails each of the three copies in turn.
        put(folder + QStringLiteral("/game.sav"), "SAV V1.0 and more");
        put(folder + QStringLiteral("/savenfo.txt"), "Bree");
        put(folder + QStringLiteral("/extra/notes.txt"), "kept");
        return folder;
    }
    // For tests with exactly one backup on disk. ASSERT_ cannot be used in a function that returns
    // a value, so a wrong count is only noted, and an empty list gives an empty Backup because
    // front() would be undefined.
    Backup only_backup()
    {
        const std::vector<Backup> all = list_backups(m_backups);
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Backup{} : all.front();
    }

    QTemporaryDir m_dir;
    QString m_backups, m_saves;
};

// Fails the n-th file copy or every rename, to check that a failed restore leaves nothing.
class FailingOps : public FileOps
{
public:
    // Counted from 1. The default of -1 never matches, as the counter has been raised to at least
    // 1 when it is compared.
    int fail_copy_at = -1;
    bool fail_rename = false;
    int copies = 0;
    void copy_file(const QString& from, const QString& to) override
    {
        // The error comes before the real copy, so the n-th file is not begun but the n - 1 before
        // it are on disk. With 3, two files must be cleared away again.
        if (++copies == fail_copy_at) throw brinmarch::IoError(to, QStringLiteral("No space left on device"));
        FileOps::copy_file(from, to);
    }
    void rename(const QString& from, const QString& to) override
    {
        if (fail_rename) throw brinmarch::IoError(from, QStringLiteral("Permission denied"));
        FileOps::rename(from, to);
    }
};

// Puts back the former operations at the end of the scope, also when an exception or a failed
// ASSERT_ leaves it early. The guard does not own the object, so that must be declared first in
// order to outlive it.
struct OpsGuard {
    explicit OpsGuard(FileOps* ops) : previous(set_file_ops(ops)) {}
    ~OpsGuard() { set_file_ops(previous); }
    FileOps* previous;
};

} // namespace

TEST_F(BackupsTest, ListsDatedBackupsNewestFirstThenTheOthers)
{
    // The ".2" marks a second backup made within the same second as the plain stamp two lines
    // below.
    backup(QStringLiteral("20240131-235959.2 - 000007 - Before the Barrows"));
    backup(QStringLiteral("20240201-080000 - 000007 - Before the Barrows"));
    backup(QStringLiteral("20240131-235959 - 000007 - Before the Barrows"));
    backup(QStringLiteral("Kept by hand"));
    // The next two have the shape of a stamp but name no real time. The stamp is still cut from
    // the name shown, but the backup counts as undated.
    backup(QStringLiteral("20241301-000000 - Month thirteen"));
    backup(QStringLiteral("20240101-250000 - Hour twenty-five"));
    backup(QStringLiteral("20240101-000000 - "));
    // Neither of these two is a backup: a folder without game.sav, and a plain file whose name
    // merely looks right.
    folder_tree::make_dir(m_backups + QStringLiteral("/20240301-000000 - No archive"));
    put(m_backups + QStringLiteral("/20240302-000000 - A file.sav"));

    struct Row {
        QString original_name;
        std::optional<QDateTime> taken;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    for (const Backup& b : list_backups(m_backups)) {
        // Each backup must lie directly in the folder listed. Both paths are made absolute, so
        // that only the place counts and not the way it is written.
        EXPECT_EQ(QFileInfo(b.folder).absolutePath(), QFileInfo(m_backups).absoluteFilePath());
        rows.push_back({b.original_name, b.taken});
    }
    // A QDateTime built from a date and a time is in local time, so the stamps are expected to be
    // read as local time too.
    const auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    };
    // The undated ones are ordered by folder name, not by the name shown. "Month thirteen"
    // therefore comes before "Kept by hand", since its folder name starts with a digit.
    const std::vector<Row> expected = {
        {QStringLiteral("000007 - Before the Barrows"), at(2024, 2, 1, 8, 0, 0)},
        {QStringLiteral("000007 - Before the Barrows"), at(2024, 1, 31, 23, 59, 59)},
        {QStringLiteral("000007 - Before the Barrows"), at(2024, 1, 31, 23, 59, 59)},
        // Undated, in name order: an empty original name does not match, bad dates give no time.
        {QStringLiteral("20240101-000000 - "), std::nullopt},
        {QStringLiteral("Hour twenty-five"), std::nullopt},
        {QStringLiteral("Month thirteen"), std::nullopt},
        {QStringLiteral("Kept by hand"), std::nullopt},
    };
    EXPECT_EQ(rows, expected);
    // Two of one second keep listing order: ".2" sorts after the plain stamp.
    const std::vector<Backup> all = list_backups(m_backups);
    // The rows of these two are equal in name and time, so only the folder names can tell which
    // came first.
    EXPECT_TRUE(all[1].folder.endsWith(QStringLiteral("20240131-235959 - 000007 - Before the Barrows")));
    EXPECT_TRUE(all[2].folder.endsWith(QStringLiteral(".2 - 000007 - Before the Barrows")));

    // No folder set, a folder that does not exist and a file in its place all count as having no
    // backups.
    EXPECT_TRUE(list_backups(std::nullopt).empty());
    EXPECT_TRUE(list_backups(m_dir.filePath(QStringLiteral("missing"))).empty());
    EXPECT_TRUE(list_backups(m_backups + QStringLiteral("/20240302-000000 - A file.sav")).empty());
}

#ifdef Q_OS_UNIX
// What cannot be read in the backups folder is left out; it never hides the backups beside it.
TEST_F(BackupsTest, ListingSkipsWhatCannotBeRead)
{
    backup(QStringLiteral("20240131-235959 - 000007 - Kept"));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("gone")),
                            m_backups + QStringLiteral("/20240201-000000 - Dangling")));
    // Opening a pipe for reading waits for a writer, so a listing that tried to open this entry
    // would hang the test.
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(m_backups + QStringLiteral("/20240202-000000 - Pipe")).constData(), 0600),
        0);
    // A copy into the backups folder that had not finished.
    put(m_backups + QStringLiteral("/20240203-000000 - Half.hm-staging/game.sav"), "SAV");
    // The mark is what makes this a copy under way. The name alone would not keep it out of the
    // list, as ABackupNamedLikeACopyIsListedUnlessMarked shows.
    mark_work_folder(m_backups + QStringLiteral("/20240203-000000 - Half.hm-staging"));
    // Here the folder is an ordinary one and the fault lies a level deeper, in a game.sav that is
    // a pipe.
    folder_tree::make_dir(m_backups + QStringLiteral("/20240204-000000 - Pipe inside"));
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(m_backups + QStringLiteral("/20240204-000000 - Pipe inside/game.sav"))
                     .constData(),
                 0600),
        0);
    const std::vector<Backup> all = list_backups(m_backups);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().original_name, QStringLiteral("000007 - Kept"));
}
#endif

TEST_F(BackupsTest, SizeAndSave)
{
    const QString folder = backup(QStringLiteral("20240101-000000 - 000001 - A"));
    const Backup b = only_backup();
    // The size takes in sub-folders: 17 bytes of game.sav, 4 of savenfo.txt and 4 of
    // extra/notes.txt make 25.
    EXPECT_EQ(b.size(), qint64(QByteArray("SAV V1.0 and more").size() + 4 + 4));
    const SaveGame save = b.save();
    EXPECT_EQ(save.folder, folder);
    EXPECT_TRUE(save.sav_available);
    EXPECT_EQ(save.location, QStringLiteral("Bree"));
    // A backup whose folder has gone has size 0 and does not throw.
    EXPECT_EQ(Backup{m_dir.filePath(QStringLiteral("missing"))}.size(), 0);
}

TEST_F(BackupsTest, RestoreTakesTheFirstGapAndDropsTheOldNumber)
{
    // Numbers 1, 2 and 4 are taken, so the first restore fills the gap at 3, and the second, with
    // 1 to 4 in use, gets 5. The backup's own 000007 plays no part in this.
    for (const char* name : {"000001 - One", "000002 - Two", "000004 - Four"})
        folder_tree::make_dir(m_saves + QLatin1Char('/') + QLatin1String(name));
    const QString folder = backup(QStringLiteral("20240131-235959 - 000007 - Before the Barrows"));
    const auto before = save_builder::snapshot(folder);
    const Backup b = only_backup();

    const SaveGame first = restore(b, m_saves);
    EXPECT_EQ(first.folder, m_saves + QStringLiteral("/000003 - Before the Barrows"));
    EXPECT_TRUE(first.sav_available);
    EXPECT_EQ(first.location, QStringLiteral("Bree"));
    EXPECT_EQ(save_builder::snapshot(first.folder), before) << "sub-folders and all";

    const SaveGame second = restore(b, m_saves);
    EXPECT_EQ(second.folder, m_saves + QStringLiteral("/000005 - Before the Barrows"));
    EXPECT_EQ(save_builder::snapshot(second.folder), before);
    EXPECT_EQ(save_builder::snapshot(folder), before) << "the backup itself is unchanged";
    // Restoring must not leave a work folder or a second copy beside the backup.
    EXPECT_EQ(folder_tree::entries(m_backups).size(), 1);
    // The copy keeps the modification time of the file, which the snapshots need not show.
    EXPECT_EQ(QFileInfo(first.folder + QStringLiteral("/game.sav")).lastModified(),
              QFileInfo(folder + QStringLiteral("/game.sav")).lastModified());
}

// A restore carries a backup's sub-folders and links, links as links and never followed (so
// nothing outside is read or written); a pipe refuses the restore by name.
#ifdef Q_OS_UNIX
TEST_F(BackupsTest, RestoreCarriesLinksAsLinksAndRefusesPipes)
{
    const QString folder = backup(QStringLiteral("20240131-235959 - 000001 - A"));
    put(m_dir.filePath(QStringLiteral("elsewhere/picture.txt")), "outside");
    struct Link {
        const char* name;
        QString target;
    };
    // One link to a file, one to a folder and one in a sub-folder whose relative target does not
    // exist. The last would fail to copy if links were followed.
    const Link links[] = {{"/linked.txt", m_dir.filePath(QStringLiteral("elsewhere/picture.txt"))},
                          {"/linked folder", m_dir.filePath(QStringLiteral("elsewhere"))},
                          {"/deep/dangling", QStringLiteral("missing.txt")}};
    folder_tree::make_dir(folder + QStringLiteral("/deep"));
    for (const Link& l : links) ASSERT_TRUE(QFile::link(l.target, folder + QLatin1String(l.name)));
    const SaveGame restored = restore(only_backup(), m_saves);
    for (const Link& l : links) {
        SCOPED_TRACE(l.name);
        // The stored target is compared as text, so the relative link must stay relative and not
        // be turned into a full path.
        EXPECT_EQ(link_target(restored.folder + QLatin1String(l.name)), l.target);
    }
    EXPECT_EQ(folder_tree::entries(m_dir.filePath(QStringLiteral("elsewhere"))), QStringList{"picture.txt"});
    EXPECT_TRUE(QFileInfo::exists(restored.folder + QStringLiteral("/game.sav")));

    // The pipe is added only now, since it would have refused the first restore too. It lies in a
    // sub-folder, so the refusal must reach below the top level.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/deep/odd pipe")).constData(), 0600), 0);
    const QStringList before = folder_tree::entries(m_saves);
    try {
        restore(only_backup(), m_saves);
        ADD_FAILURE() << "restored past a pipe";
    } catch (const brinmarch::IoError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("odd pipe"))) << e.what();
    }
    // The first restored save is still there, so the entries are compared with the earlier list
    // and not with an empty one.
    EXPECT_EQ(folder_tree::entries(m_saves), before);
}

// A backup holding a name that is not valid text, and a read-only folder with links in it, is
// restored whole and checked by the names' bytes; a restore that fails once it has copied
// clears its copy without following a link or changing anything outside.
TEST_F(BackupsTest, RestoreCarriesNamesThatAreNotTextAndClearsAFailedCopyWithoutFollowingLinks)
{
    const QString folder = backup(QStringLiteral("20240131-235959 - 000007 - A"));
    const QString outside = m_dir.filePath(QStringLiteral("outside.txt"));
    odd_entries::put(folder, outside);
    // The tree is described by its entries and the outside file by its state, so that a change
    // made through a link would show up in the second.
    const std::string odd = odd_entries::describe(folder), outside_before = odd_entries::file_state(outside);
    const Backup b = only_backup();
    // Counts the entries straight from the file system, so one whose name is not valid text is
    // counted too.
    const auto saves_entries = [&] {
        return std::distance(std::filesystem::directory_iterator(QFile::encodeName(m_saves).toStdString()),
                             std::filesystem::directory_iterator());
    };
    QString restored;
    // A read-only folder is no obstacle to a user who may override permissions. run() returns
    // false where they cannot be made to bind, and the test is then skipped before it uses the
    // restored path.
    const bool ran = as_a_player::run([&] {
        {
            FailingOps ops;
            // The rename comes after the copying, so a full copy with its links and read-only
            // folder is there to be cleared.
            ops.fail_rename = true;
            OpsGuard guard(&ops);
            EXPECT_THROW(restore(b, m_saves), brinmarch::IoError);
        }
        EXPECT_EQ(saves_entries(), 0) << "the failed copy is cleared";
        EXPECT_EQ(odd_entries::file_state(outside), outside_before) << "nothing outside is changed";
        // The guard ended with the block above, so this restore works with the real operations
        // again.
        restored = restore(b, m_saves).folder;
    });
    if (!ran) GTEST_SKIP() << "file permissions cannot be made to bind here";
    EXPECT_EQ(odd_entries::describe(restored), odd);
    EXPECT_EQ(odd_entries::file_state(outside), outside_before);
    EXPECT_EQ(first_not_carried(folder, restored), std::nullopt);

    // The checks see such a name when it is missing.
    std::filesystem::remove(std::filesystem::path(QFile::encodeName(restored).toStdString()) /
                            odd_entries::LATIN1_NAME);
    // The missing entry is reported in a form that can be shown, while the comparison itself goes
    // by the bytes of the name.
    EXPECT_EQ(first_not_carried(folder, restored), odd_entries::LATIN1_SHOWN);
    EXPECT_FALSE(same_tree(folder, restored));
    // An ordinary user cannot delete entries from a read-only folder, so these are cleared before
    // the temporary folder removes itself.
    odd_entries::clear(m_dir.path());
}

#endif

TEST_F(BackupsTest, RestoreNames)
{
    backup(QStringLiteral("20240131-235959 - Free form"));
    // The same backup is restored five times. Each restored save stays and uses up its number, so
    // the expected numbers rise from 1 to 5 and the order of the cases matters.
    const Backup b = only_backup();
    struct Case {
        std::optional<QString> name;
        QString folder;
    };
    // Only one leading number followed by " - " is dropped: "2 - 3 - Twice" keeps "3 - Twice".
    // "12a" is not a number, so that name is kept whole. Without a name, the backup's original
    // name is used.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("000001 - Free form")},
        {QStringLiteral("Renamed"), QStringLiteral("000002 - Renamed")},
        {QStringLiteral("000099 - Numbered"), QStringLiteral("000003 - Numbered")},
        {QStringLiteral("12a - Not a number"), QStringLiteral("000004 - 12a - Not a number")},
        {QStringLiteral("2 - 3 - Twice"), QStringLiteral("000005 - 3 - Twice")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo(restore(b, m_saves, c.name).folder).fileName(), c.folder);
}

TEST_F(BackupsTest, RestoreRefusesNamesThatLeaveTheSavesFolder)
{
    backup(QStringLiteral("20240131-235959 - A"));
    Backup b = only_backup();
    // Both kinds of slash are refused on any system. "000001 - " has nothing left once its number
    // is dropped, and a final dot, a colon or a control character cannot be used in Windows file
    // names. The capitals in "X.HM-LOCK" show that the work suffixes are matched without regard to
    // case.
    const QStringList bad = {QStringLiteral("../escape"),
                             QStringLiteral("a/b"),
                             QStringLiteral("a\\b"),
                             QStringLiteral("000001 - "),
                             QStringLiteral("ends with a dot."),
                             QStringLiteral("x:y"),
                             QStringLiteral("tab\there"),
                             // The names of this program's work folders.
                             QStringLiteral("X.hm-staging"),
                             QStringLiteral("X.hm-copying"),
                             QStringLiteral("X.hm-replaced"),
                             QStringLiteral("X.HM-LOCK")};
    for (const QString& name : bad) {
        EXPECT_THROW(restore(b, m_saves, name), SaveEditError) << name.toStdString();
        EXPECT_TRUE(folder_tree::entries(m_saves).isEmpty()) << name.toStdString();
    }
    // A name read from a backup folder goes through the same check.
    b.original_name = QStringLiteral("000005 - before.hm-copying");
    // The number is no help to this name: what is left after it still ends in a work suffix.
    EXPECT_THROW(restore(b, m_saves), SaveEditError);
    EXPECT_TRUE(folder_tree::entries(m_saves).isEmpty());
    b.original_name = QStringLiteral("../../outside");
    EXPECT_THROW(restore(b, m_saves), SaveEditError);
    EXPECT_TRUE(folder_tree::entries(m_saves).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("outside"))));
    // A good name does not help when the saves folder itself is missing.
    EXPECT_THROW(restore(b, m_dir.filePath(QStringLiteral("missing")), QStringLiteral("ok")), SaveEditError);
}

// A backup of a save the game wrote under a name like this program's copies is a backup like
// any other; only a copy under way, marked, is not one yet.
TEST_F(BackupsTest, ABackupNamedLikeACopyIsListedUnlessMarked)
{
    backup(QStringLiteral("20240131-235959 - 000005 - before.hm-copying"));
    backup(QStringLiteral("20240131-235958 - 000006 - before.hm-staging"));
    // The name has the same ending as the first one, so only the mark can be what keeps it out of
    // the list.
    mark_work_folder(backup(QStringLiteral("20240131-235957 - 000007 - A.hm-copying")));
    std::vector<QString> names;
    for (const Backup& b : list_backups(m_backups))
        names.push_back(b.original_name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("000005 - before.hm-copying"),
                                           QStringLiteral("000006 - before.hm-staging")}));
}

#ifdef Q_OS_UNIX
// Only a restore at work makes the lock busy. A lock entry that can never be had, or a saves
// folder that cannot be written to, is named with what to do, and nothing is copied.
TEST_F(BackupsTest, ARestoreNamesALockThatCanNeverBeHad)
{
    backup(QStringLiteral("20240131-235959 - 000007 - A"));
    const Backup b = only_backup();
    // With no saves present the restore will use 000001, and it copies under that name plus
    // COPY_SUFFIX. The lock path is worked out from the same name, and it holds for each case
    // because no attempt leaves a save behind that would take the number.
    const QString lock = claim_lock_path(m_saves + QStringLiteral("/000001 - A") + COPY_SUFFIX);
    struct Case {
        const char* what;
        std::function<void()> make;
        QString says;
    };
    // Each make() puts something else at the lock path. An ASSERT_ inside it leaves only the
    // lambda, not the test.
    const Case cases[] = {
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("gone")), lock)); },
         lock + QStringLiteral(" is a link; delete it")},
        {"a folder", [&] { folder_tree::make_dir(lock); },
         lock + QStringLiteral(" is a folder; move it away")},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); },
         lock + QStringLiteral(" is not a regular file")},
        {"a file of someone else's", [&] { put(lock, "notes"); }, lock + QStringLiteral(" holds data")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        QString message;
        try {
            restore(b, m_saves);
        } catch (const SaveEditError& e) {
            message = e.message();
        }
        // The message must say which action failed, name the path in the way and, for a link or a
        // folder, what to do about it.
        EXPECT_TRUE(message.startsWith(QStringLiteral("cannot restore: ")) && message.contains(c.says))
            << message.toStdString();
        // The entry in the way must still be there, since it may belong to someone else, and
        // nothing may have been added beside it.
        EXPECT_EQ(folder_tree::entries(m_saves), QStringList{QFileInfo(lock).fileName()});
        // Clears the path for the next case. A link is removed itself and not what it points to.
        std::filesystem::remove(native_path(lock));
    }

    // Mode 0555 lets the folder be listed and entered but not written to, so not even the lock can
    // be created.
    ASSERT_EQ(::chmod(QFile::encodeName(m_saves).constData(), 0555), 0);
    QString message;
    const bool ran = as_a_player::run([&] {
        try {
            restore(b, m_saves);
        } catch (const SaveEditError& e) {
            message = e.message();
        }
    });
    ::chmod(QFile::encodeName(m_saves).constData(), 0755);
    // The mode was put back before this return, so that the temporary folder can still be deleted
    // when the test is skipped.
    if (!ran) GTEST_SKIP() << "file permissions cannot be made to bind here";
    EXPECT_TRUE(message.contains(QStringLiteral("the folder %1 cannot be written to").arg(m_saves)) &&
                message.contains(QStringLiteral("make it writable")))
        << message.toStdString();
    EXPECT_TRUE(folder_tree::entries(m_saves).isEmpty());

    // A live restore of that name is busy, as before.
    const auto claim = WorkFolderClaim::take(m_saves + QStringLiteral("/000001 - A") + COPY_SUFFIX);
    // The claim is held until the end of the test, so the restore below finds the lock taken by a
    // live holder and reports it as busy.
    ASSERT_TRUE(claim);
    try {
        restore(b, m_saves);
        ADD_FAILURE() << "restored while another restore was copying";
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("another restore is copying"))) << e.what();
    }
}
#endif

TEST_F(BackupsTest, RestoreCountsWorkFoldersAsUsedAndSkipsTheirNumbers)
{
    // These work folders carry no mark, yet their numbers count as used, so the restore goes to 3.
    // A save put under 1 or 2 could clash with one still being written or put back.
    folder_tree::make_dir(m_saves + QStringLiteral("/000001 - A.hm-staging"));
    folder_tree::make_dir(m_saves + QStringLiteral("/000002 - B.hm-replaced"));
    backup(QStringLiteral("20240131-235959 - 000001 - A"));
    EXPECT_EQ(QFileInfo(restore(only_backup(), m_saves).folder).fileName(), QStringLiteral("000003 - A"));
}

TEST_F(BackupsTest, AFailedRestoreLeavesNothingInTheSavesFolder)
{
    backup(QStringLiteral("20240131-235959 - 000007 - A"));
    const Backup b = only_backup();
    const auto before = save_builder::snapshot(b.folder);
    // The backup has three files, so these steps fail with none, one and two files already copied.
    // More files in backup() would need more steps here.
    for (int step : {1, 2, 3}) {
        // A new object for each step starts its count at 0 again.
        FailingOps ops;
        ops.fail_copy_at = step;
        OpsGuard guard(&ops);
        EXPECT_THROW(restore(b, m_saves), brinmarch::IoError) << "copy " << step;
        EXPECT_TRUE(folder_tree::entries(m_saves).isEmpty()) << "copy " << step;
    }
    {
        FailingOps ops;
        ops.fail_rename = true;
        OpsGuard guard(&ops);
        EXPECT_THROW(restore(b, m_saves), brinmarch::IoError);
        EXPECT_TRUE(folder_tree::entries(m_saves).isEmpty());
    }
    EXPECT_EQ(save_builder::snapshot(b.folder), before);
    // After four failed attempts the restore still gets 000001, so no lock or number was left in
    // use.
    EXPECT_EQ(QFileInfo(restore(b, m_saves).folder).fileName(), QStringLiteral("000001 - A"));
}

namespace
{

// A disk whose flush of the folder the saves lie in fails.
class SavesFlushFailingOps : public FileOps
{
public:
    explicit SavesFlushFailingOps(QString saves) : m_saves(std::move(saves)) {}
    void sync_dir(const QString& path) override
    {
        // Only the flush of the saves folder itself fails, which comes once the save has its final
        // name. cleanPath() makes two spellings of one path equal, such as one with a slash at the
        // end.
        if (QDir::cleanPath(path) == QDir::cleanPath(m_saves))
            throw brinmarch::IoError(path, QStringLiteral("Input/output error"));
        FileOps::sync_dir(path);
    }

private:
    QString m_saves;
};

} // namespace

// A restore whose last flush fails says that the save was restored and what could not be made
// sure, naming the new folder: it is listed whole, and the backup is kept.
TEST_F(BackupsTest, ARestoreWhoseLastFlushFailsSaysItWasRestored)
{
    backup(QStringLiteral("20240201-080000 - 000007 - Before the Barrows"));
    const Backup b = only_backup();
    const QString dest = m_saves + QStringLiteral("/000001 - Before the Barrows");
    QString text, written;
    // Tells a SaveWrittenError from any other exception. The second catch keeps the text of the
    // wrong one, so that a failure of the test can show it.
    bool landed = false;
    {
        SavesFlushFailingOps ops(m_saves);
        OpsGuard guard(&ops);
        try {
            restore(b, m_saves);
        } catch (const SaveWrittenError& e) {
            landed = true;
            text = e.message();
            written = e.folder();
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        }
    }
    EXPECT_TRUE(landed) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("the backup was restored to ") + dest + QStringLiteral(", but")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Input/output error"))) << text.toStdString();
    EXPECT_EQ(written, dest);
    // The new save stands alone under its final name: it is not taken back because of the error,
    // and no work folder is left.
    EXPECT_EQ(folder_tree::entries(m_saves), QStringList{QStringLiteral("000001 - Before the Barrows")});
    EXPECT_EQ(save_builder::snapshot(dest), save_builder::snapshot(b.folder));
    // The backup must remain, as the restored copy may not have reached the disk for certain.
    EXPECT_EQ(list_backups(m_backups).size(), 1u);
}
