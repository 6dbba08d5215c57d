// Claims on work folders are seen by every editor of a saves folder, whatever its temporary
// folder, and die with the process that held them.
#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/work_folders.h"
#include "support/folder_tree.h"
#include "support/held_elsewhere.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;

#ifdef LOCK_HOLDER
TEST(WorkFolderClaims, AClaimHeldByAnotherEditorRefusesUntilThatEditorDies)
{
    QTemporaryDir dir;
    const QString saves = dir.filePath(QStringLiteral("saves"));
    const QString other_temp = dir.filePath(QStringLiteral("other-tmp"));
    ASSERT_TRUE(QDir().mkpath(saves) && QDir().mkpath(other_temp));
    const QString work = QDir(saves).filePath(QStringLiteral("000007 - Before the Barrows") + STAGING_SUFFIX);

    // Another editor, with a temporary folder of its own, commits to that save.
    held_elsewhere::Holder holder(QStringLiteral(LOCK_HOLDER), QStringLiteral("claim"), work, other_temp);
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(WorkFolderClaim::take(work));
    EXPECT_FALSE(WorkFolderClaim::take(QDir(saves).filePath(QStringLiteral("000007 - Before the Barrows") + COPY_SUFFIX)));
    EXPECT_TRUE(WorkFolderClaim::take(QDir(saves).filePath(QStringLiteral("000008 - Other") + STAGING_SUFFIX)));
    EXPECT_TRUE(QDir(other_temp).isEmpty());

    // Killed, it leaves its lock file, which holds nothing any more.
    holder.kill();
    const QString lock = claim_lock_path(work);
    EXPECT_EQ(QFileInfo(lock).fileName(), QStringLiteral(".000007 - Before the Barrows.hm-lock"));
    EXPECT_TRUE(QFileInfo::exists(lock));
    auto claim = WorkFolderClaim::take(work);
    ASSERT_TRUE(claim);
    EXPECT_FALSE(WorkFolderClaim::take(work)) << "two claims of one process exclude each other";
    claim.reset();
    EXPECT_FALSE(QFileInfo::exists(lock)) << "a claim let go of takes its file along";

    // The clean-up before a listing leaves alone the old save of an overwrite that a live editor
    // is making; once that editor is dead, the old save goes back, and the lock file it left is
    // tidied.
    const QString save = QDir(saves).filePath(QStringLiteral("000007 - Before the Barrows"));
    folder_tree::put(save + ASIDE_SUFFIX + QStringLiteral("/before.sav"), "SAV V1.0");
    make_work_folder(work);
    held_elsewhere::Holder overwriting(QStringLiteral(LOCK_HOLDER), QStringLiteral("claim"), work);
    ASSERT_TRUE(overwriting.held());
    recover_interrupted_commits(saves);
    EXPECT_TRUE(QFileInfo::exists(save + ASIDE_SUFFIX + QStringLiteral("/before.sav")));
    // Nor does a listing show it as a save: another window could open it and save from it.
    EXPECT_TRUE(scan_save_games(saves).empty());
    overwriting.kill();
    ASSERT_TRUE(QFileInfo::exists(lock));
    recover_interrupted_commits(saves);
    const std::vector<SaveGame> listed = scan_save_games(saves);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().folder, save);
    EXPECT_TRUE(QFileInfo::exists(save + QStringLiteral("/before.sav")));
    EXPECT_FALSE(QFileInfo::exists(save + ASIDE_SUFFIX));
    EXPECT_FALSE(QFileInfo::exists(lock));
}
#endif

// A save name too long to carry the lock's prefix and suffix still gets a lock of its own.
TEST(WorkFolderClaims, ANameTooLongForTheLockFileGoesByItsHash)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QString(250, QLatin1Char('a')) + STAGING_SUFFIX);
    const QString b = dir.filePath(QString(250, QLatin1Char('b')) + STAGING_SUFFIX);
    const QString lock = QFileInfo(claim_lock_path(a)).fileName();
    EXPECT_TRUE(lock.startsWith(QLatin1Char('.')) && lock.endsWith(LOCK_SUFFIX));
    EXPECT_LE(lock.size(), 255);
    const auto first = WorkFolderClaim::take(a);
    ASSERT_TRUE(first);
    EXPECT_FALSE(WorkFolderClaim::take(a));
    EXPECT_TRUE(WorkFolderClaim::take(b));
}

#ifdef Q_OS_UNIX
// Only the marker this program writes ties a folder to its work: not a file of another text,
// not a link to a marker, not a link to a marked folder.
TEST(WorkFolderMarker, OnlyTheMarkerItselfTiesAFolder)
{
    QTemporaryDir dir;
    const QString marked = dir.filePath(QStringLiteral("000001 - A") + STAGING_SUFFIX);
    make_work_folder(marked);
    EXPECT_TRUE(is_marked_work_folder(marked));

    const QString other_text = dir.filePath(QStringLiteral("000002 - B") + STAGING_SUFFIX);
    folder_tree::put(other_text + QLatin1Char('/') + WORK_MARKER, "the player's own notes");
    const QString linked_marker = dir.filePath(QStringLiteral("000003 - C") + STAGING_SUFFIX);
    folder_tree::make_dir(linked_marker);
    ASSERT_TRUE(
        QFile::link(marked + QLatin1Char('/') + WORK_MARKER, linked_marker + QLatin1Char('/') + WORK_MARKER));
    const QString linked_folder = dir.filePath(QStringLiteral("000004 - D") + STAGING_SUFFIX);
    ASSERT_TRUE(QFile::link(marked, linked_folder));
    const QString unmarked = dir.filePath(QStringLiteral("000005 - E") + STAGING_SUFFIX);
    folder_tree::make_dir(unmarked);
    for (const QString& folder : {other_text, linked_marker, linked_folder, unmarked})
        EXPECT_FALSE(is_marked_work_folder(folder)) << folder.toStdString();

    unmark_work_folder(marked);
    EXPECT_FALSE(is_marked_work_folder(marked));
    EXPECT_TRUE(folder_tree::entries(marked).isEmpty());
}
#endif
