// An overwrite with a backup of a save whose folder cannot be moved into the backups (a folder
// the player cannot write to, a rename the system refuses) copies it there instead and reports
// the success; one whose old save can reach the backups by neither way is refused before
// anything is written, naming the folder.
#include "quillmoor/save/backups.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/save/work_folders.h"
#include "quillmoor/session/save_editor.h"
#include "support/as_a_player.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

using namespace quillmoor;
using namespace test_edits;
using Snapshot = std::vector<std::pair<QString, QByteArray>>;

namespace
{

// Refuses to rename a folder into the backups, as a system can for a folder it keeps.
class NoRenameIntoBackups : public FileOps
{
public:
    void rename(const QString& from, const QString& to) override
    {
        if (to.contains(BACKUPS_FOLDER) && !from.contains(BACKUPS_FOLDER))
            throw brinmarch::IoError(from, QStringLiteral("cannot rename: Operation not permitted"));
        FileOps::rename(from, to);
    }
};

struct OpsGuard {
    explicit OpsGuard(FileOps* ops) : previous(set_file_ops(ops)) {}
    ~OpsGuard() { set_file_ops(previous); }
    FileOps* previous;
};

void set_mode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class ReadOnlyCommit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        m_backups = m_dir.filePath(QStringLiteral("hollowmere_backups"));
        m_folder = save_builder::write_save(m_saves, QStringLiteral("000007 - Before the Barrows"),
                                            save_builder::synthetic_parts());
        m_original = save_builder::snapshot(m_folder);
    }
    void TearDown() override
    {
        // Writable again, so the temporary folder can go.
        for (const QString& path : {m_dir.path(), m_saves, m_folder})
            if (QFileInfo::exists(path)) ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    // An overwrite with a backup, run where file permissions bind; none when they cannot be
    // made to, else its error ("" for none).
    std::optional<QString> overwrite()
    {
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, 6});
        QString error;
        const bool ran = as_a_player::run([&] {
            try {
                ed.save_as(m_folder, true, m_backups);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        });
        if (!ran) return std::nullopt;
        return error;
    }

    QTemporaryDir m_dir;
    QString m_saves, m_backups, m_folder;
    Snapshot m_original;
};

} // namespace

TEST_F(ReadOnlyCommit, AFolderThatCannotBeMovedIsCopiedIntoTheBackupsAndTheSuccessReported)
{
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> prepare;
        bool permissions;
    } cases[] = {
        {"a save folder the player cannot write to", [](const QString& f) { set_mode(f, 0555); }, true},
        {"a rename into the backups the system refuses", [](const QString&) {}, false},
    };
    int rank = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_backups).removeRecursively();
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, rank++});
        c.prepare(m_folder);
        NoRenameIntoBackups refusing;
        QString error;
        bool ran = true;
        {
            OpsGuard guard(c.permissions ? nullptr : &refusing);
            ran = as_a_player::run([&] {
                try {
                    ed.save_as(m_folder, true, m_backups);
                } catch (const std::exception& e) {
                    error = QString::fromUtf8(e.what());
                }
            });
        }
        if (!ran) GTEST_SKIP() << "file permissions cannot be made to bind here";
        EXPECT_EQ(error, QString());
        // One save, the new one, without the commit's marker, and the old one among the backups.
        const std::vector<SaveGame> listed = scan_save_games(m_saves);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed.front().folder, m_folder);
        EXPECT_EQ(entries(m_saves), QStringList{QFileInfo(m_folder).fileName()});
        EXPECT_FALSE(QFileInfo::exists(QDir(m_folder).filePath(WORK_MARKER)));
        EXPECT_TRUE(save_builder::snapshot(m_folder) != m_original);
        const std::vector<Backup> kept = list_backups(m_backups);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(save_builder::snapshot(kept.front().folder) == m_original);
        EXPECT_EQ(entries(m_backups).size(), 1u);
        if (c.permissions) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(kept.front().folder).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0555u) << "the backup keeps the folder's mode";
        }
        m_original = save_builder::snapshot(m_folder);
    }
}

// Neither way open: refused before anything is written, naming the folder, and the save, the
// saves folder and the place of the backups are as they were.
TEST_F(ReadOnlyCommit, AnOldSaveThatCanReachTheBackupsByNeitherWayIsRefusedUpFront)
{
    // The backups folder cannot be made: the folder it would be made in is read-only.
    set_mode(m_dir.path(), 0555);
    const std::optional<QString> error = overwrite();
    if (!error) GTEST_SKIP() << "file permissions cannot be made to bind here";
    EXPECT_TRUE(error->startsWith(QStringLiteral("cannot overwrite %1 with a backup: the backups folder %2 cannot "
                                                 "be made, as %3 cannot be written to")
                                      .arg(m_folder, m_backups, m_dir.path())))
        << error->toStdString();
    EXPECT_TRUE(error->endsWith(QStringLiteral("overwrite without a backup"))) << error->toStdString();
    EXPECT_TRUE(save_builder::snapshot(m_folder) == m_original);
    EXPECT_EQ(entries(m_saves), QStringList{QFileInfo(m_folder).fileName()});
    EXPECT_FALSE(QFileInfo::exists(m_backups));
    set_mode(m_dir.path(), 0755);

    // A read-only save folder holding a file the copy could not read.
    const QString notes = QDir(m_folder).filePath(QStringLiteral("notes.txt"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept from everyone");
    file.close();
    set_mode(notes, 0);
    set_mode(m_folder, 0555);
    std::optional<QString> why;
    ASSERT_TRUE(as_a_player::run([&] { why = backup_refusal(m_folder, m_backups); }));
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, QStringLiteral("cannot overwrite %1 with a backup: the old save can neither be moved into the "
                                   "backups folder %2 nor copied there, as %3 cannot be read; make it readable, "
                                   "or overwrite without a backup")
                        .arg(m_folder, m_backups, notes));
    set_mode(notes, 0644);
    ASSERT_TRUE(as_a_player::run([&] { why = backup_refusal(m_folder, m_backups); }));
    EXPECT_FALSE(why) << why->toStdString();
}

#endif
