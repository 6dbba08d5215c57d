// Claims on work folders are seen by every editor of a saves folder, whatever its temporary
// folder, and die with the process that held them.
#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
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

// The clean-up before a listing removes a folder left under a passing name only when it holds
// nothing but this program's marker, whole or cut short, or the temporary file its write makes:
// a hidden folder of the player's, in the saves or the backups folder, whose entries merely
// begin like the marker's name, stays whole.
TEST(WorkFolderMarker, TheCleanUpRemovesOnlyWhatItWrote)
{
    const QByteArray marker = QByteArrayLiteral("Quillmoor work folder\n");
    struct Entry {
        QString name;
        QByteArray bytes;
        bool folder = false;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool removed;
    };
    const QString m = WORK_MARKER;
    const Case cases[] = {
        {"empty", {}, true},
        {"the whole marker", {{m, marker}}, true},
        {"a marker cut short", {{m, marker.left(9)}}, true},
        {"an empty marker", {{m, QByteArray()}}, true},
        {"the write's temporary file", {{m + QStringLiteral(".a1B2c3"), marker.left(4)}}, true},
        {"the marker and a temporary file", {{m, marker}, {m + QStringLiteral(".Zz0099"), marker}}, true},
        {"a notes file", {{m + QStringLiteral("-notes.txt"), "the player's notes"}}, false},
        {"a marker name holding other text", {{m, "the player's notes\n"}}, false},
        {"a marker name holding 100 kB", {{m, QByteArray(100 * 1024, 'x')}}, false},
        {"the marker's text and more", {{m, marker + "more"}}, false},
        {"a folder tree", {{m, QByteArray(), true}, {m + QStringLiteral("/deep/file"), "x"}}, false},
        {"a temporary-like name of other text", {{m + QStringLiteral(".a1B2c3"), "notes"}}, false},
        {"a temporary-like name too long", {{m + QStringLiteral(".a1B2c3d"), marker.left(3)}}, false},
        {"the marker beside a file of the player's", {{m, marker}, {m + QStringLiteral("book"), "x"}}, false},
    };
    for (const bool in_backups : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (in_backups ? " in the backups folder" : " in the saves folder"));
            QTemporaryDir dir;
            const QString saves = dir.filePath(QStringLiteral("saves"));
            folder_tree::make_dir(saves);
            const QString parent = in_backups ? dir.filePath(QStringLiteral("hollowmere_backups")) : saves;
            const QString passing =
                passing_path(QDir(parent).filePath(QStringLiteral("000003 - Notes") + STAGING_SUFFIX));
            ASSERT_TRUE(is_passing_name(QFileInfo(passing).fileName()));
            folder_tree::make_dir(passing);
            for (const Entry& e : c.entries) {
                if (e.folder)
                    folder_tree::make_dir(passing + QLatin1Char('/') + e.name);
                else
                    folder_tree::put(passing + QLatin1Char('/') + e.name, e.bytes);
            }
            const QStringList before = folder_tree::entries(passing);
            recover_interrupted_commits(saves);
            if (c.removed) {
                EXPECT_FALSE(QFileInfo::exists(passing));
            } else {
                ASSERT_TRUE(QFileInfo(passing).isDir());
                EXPECT_EQ(folder_tree::entries(passing), before);
                for (const Entry& e : c.entries)
                    if (!e.folder)
                        EXPECT_EQ(QFileInfo(passing + QLatin1Char('/') + e.name).size(), e.bytes.size());
            }
        }
    }
}

#ifdef Q_OS_UNIX
// A link under the marker's name is no marker, even to one.
TEST(WorkFolderMarker, TheCleanUpKeepsALinkUnderTheMarkersName)
{
    QTemporaryDir dir;
    const QString saves = dir.filePath(QStringLiteral("saves"));
    folder_tree::put(dir.filePath(QStringLiteral("elsewhere")), "Quillmoor work folder\n");
    const QString passing = passing_path(QDir(saves).filePath(QStringLiteral("000003 - Notes") + STAGING_SUFFIX));
    folder_tree::make_dir(passing);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), passing + QLatin1Char('/') + WORK_MARKER));
    recover_interrupted_commits(saves);
    EXPECT_TRUE(QFileInfo(passing + QLatin1Char('/') + WORK_MARKER).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere"))));
}
#endif
