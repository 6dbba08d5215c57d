// Claims on work folders are seen by every editor of a saves folder, whatever its temporary
// folder, and die with the process that held them.
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/work_folders.h"
#include "support/folder_tree.h"
#include "support/held_elsewhere.h"

#include <QDir>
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

    // A listing leaves alone the old save of an overwrite that a live editor is making; once
    // that editor is dead, the old save goes back, and the lock file it left is tidied.
    const QString save = QDir(saves).filePath(QStringLiteral("000007 - Before the Barrows"));
    folder_tree::put(save + ASIDE_SUFFIX + QStringLiteral("/before.sav"), "SAV V1.0");
    make_work_folder(work);
    held_elsewhere::Holder overwriting(QStringLiteral(LOCK_HOLDER), QStringLiteral("claim"), work);
    ASSERT_TRUE(overwriting.held());
    scan_save_games(saves);
    EXPECT_TRUE(QFileInfo::exists(save + ASIDE_SUFFIX + QStringLiteral("/before.sav")));
    overwriting.kill();
    ASSERT_TRUE(QFileInfo::exists(lock));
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
