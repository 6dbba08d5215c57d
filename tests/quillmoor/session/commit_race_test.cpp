// A save that another process changes between opening and commit, or puts in place while a
// commit copies it (another editor's commit, the game saving over it), is never mixed into what
// the commit writes: the commit is refused. What only touches the files (a sync client, a backup
// tool, the game touching savenfo.txt) changes nothing the save holds and refuses nothing.
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/work_folders.h"
#include "quillmoor/session/save_editor.h"
#include "support/folder_tree.h"
#include "support/message_of.h"
#include "support/ram_folder.h"
#include "support/save_builder.h"
#include "support/sparse_file.h"
#include "support/test_edits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace quillmoor;
using namespace test_edits;

namespace
{

// Runs `change` once, right after the named step of the commit.
class ChangingOps : public FileOps
{
public:
    ChangingOps(QString step, std::function<void()> change) : m_step(std::move(step)), m_change(std::move(change)) {}
    void copy_file(const QString& from, const QString& to) override
    {
        FileOps::copy_file(from, to);
        after(QStringLiteral("copy_file"));
    }
    brinmarch::ErfPlan write_erf(const QString& path, const QString& source,
                                 const brinmarch::ErfReplacements& replacements) override
    {
        brinmarch::ErfPlan plan = FileOps::write_erf(path, source, replacements);
        after(QStringLiteral("write_erf"));
        return plan;
    }

private:
    void after(const QString& step)
    {
        if (step != m_step || !m_change) return;
        std::exchange(m_change, nullptr)();
    }
    QString m_step;
    std::function<void()> m_change;
};

struct OpsGuard {
    explicit OpsGuard(FileOps* ops) { set_file_ops(ops); }
    ~OpsGuard() { set_file_ops(nullptr); }
};

// To the nanosecond, as a copy that keeps times makes it.
void copy_times(const QString& from, const QString& to)
{
    namespace fs = std::filesystem;
    const auto native = [](const QString& p) { return fs::path(QFile::encodeName(p).toStdString()); };
    fs::last_write_time(native(to), fs::last_write_time(native(from)));
}

// A save of the player's in a saves folder of its own, with a note of theirs in a sub-folder.
struct PlayersSave {
    QTemporaryDir dir;
    QString saves = dir.filePath(QStringLiteral("saves"));
    QString backups = dir.filePath(QStringLiteral("hollowmere_backups"));
    QString folder = save_builder::write_save(saves, QStringLiteral("000007 - Before the Barrows"),
                                              save_builder::synthetic_parts());
    PlayersSave() { folder_tree::put(folder + QStringLiteral("/notes/plan.txt"), "the plan"); }
    // Where a commit writes: the save's own folder, or a new one beside it.
    QString dest(bool overwrite) const { return overwrite ? folder : saves + QStringLiteral("/000008 - After"); }
};

} // namespace

const QString CHANGED = QStringLiteral("the save '000007 - Before the Barrows' changed on disk since editing began: ");
const QString REOPEN = QStringLiteral("; read it again to stage the changes over it as it is now, or discard them");

TEST(CommitRace, ASaveReplacedWhileTheCommitCopiesItIsRefused)
{
    struct Change {
        const char* what;
        // Changes the save folder as another process would.
        std::function<void(const QString& folder)> make;
    };
    const Change changes[] = {
        {"the archive written over in place",
         [](const QString& folder) {
             QFile sav(folder + QStringLiteral("/quiet_roads.sav"));
             ASSERT_TRUE(sav.open(QIODevice::Append));
             sav.write("another process");
         }},
        // Same file, same size, its time put back: only the change time tells.
        {"the archive rewritten in place, its time put back",
         [](const QString& folder) {
             folder_tree::rewrite_in_place(folder + QStringLiteral("/quiet_roads.sav"));
         }},
        {"the location file rewritten in place, its time put back",
         [](const QString& folder) {
             folder_tree::rewrite_in_place(folder + QStringLiteral("/savenfo.txt"));
         }},
        {"a file of the player's own in a sub-folder rewritten in place",
         [](const QString& folder) {
             folder_tree::rewrite_in_place(folder + QStringLiteral("/notes/plan.txt"));
         }},
        {"a file added beside the save's own",
         [](const QString& folder) { folder_tree::put(folder + QStringLiteral("/late.txt"), "late"); }},
        // Sizes and times as they were: only which files they are tells.
        {"the folder swapped for another save of the same sizes and times",
         [](const QString& folder) {
             const QString other = folder + QStringLiteral(" other");
             ASSERT_TRUE(QDir().mkpath(other));
             for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                 ASSERT_TRUE(QFile::copy(QDir(folder).filePath(name), QDir(other).filePath(name)));
                 copy_times(QDir(folder).filePath(name), QDir(other).filePath(name));
             }
             QFile sav(other + QStringLiteral("/quiet_roads.sav"));
             ASSERT_TRUE(sav.open(QIODevice::ReadWrite));
             sav.seek(sav.size() - 1);
             const char last = sav.read(1).at(0);
             sav.seek(sav.size() - 1);
             sav.write(QByteArray(1, char(last ^ 0x20)));
             sav.close();
             copy_times(folder + QStringLiteral("/quiet_roads.sav"), sav.fileName());
             ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(" old")));
             ASSERT_TRUE(QDir().rename(other, folder));
         }},
    };
    for (const Change& change : changes) {
        for (const char* step : {"copy_file", "write_erf"}) {
            for (const bool overwrite : {false, true}) {
                SCOPED_TRACE(testing::Message() << change.what << ", after " << step
                                                << (overwrite ? ", overwriting" : ", as new"));
                const PlayersSave save;
                const QString &saves = save.saves, &backups = save.backups, &folder = save.folder;
                SaveEditor ed(SaveGame{folder});
                ed.record(SetSkill{2, 6});
                ed.record(SetStoreMarkUp{QStringLiteral("bree_market"), 120});
                ed.settle_identity();
                std::vector<std::pair<QString, QByteArray>> left;
                ChangingOps ops(QString::fromLatin1(step), [&] {
                    change.make(folder);
                    left = save_builder::snapshot(folder);
                });
                const QString dest = save.dest(overwrite);
                QString message;
                {
                    OpsGuard guard(&ops);
                    try {
                        ed.save_as(dest, overwrite, backups);
                    } catch (const SaveEditError& e) {
                        message = e.message();
                    }
                }
                EXPECT_TRUE(message.startsWith(CHANGED) && message.endsWith(REOPEN)) << message.toStdString();
                ASSERT_FALSE(left.empty()) << "the change was never made";
                EXPECT_EQ(save_builder::snapshot(folder), left);
                EXPECT_FALSE(QFileInfo::exists(saves + QStringLiteral("/000008 - After")));
                EXPECT_FALSE(QFileInfo::exists(dest + STAGING_SUFFIX));
                EXPECT_FALSE(QFileInfo::exists(backups));
            }
        }
    }
}

#ifdef Q_OS_UNIX
namespace
{

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat stat_of(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(native(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// What a sync client, a backup tool or the game does to a file without changing a byte of it.
// Each returns false when this system does not offer it here.
struct Touch {
    const char* what;
    std::function<bool(const QString& path, const QString& elsewhere)> make;
};

const Touch TOUCHES[] = {
    {"an attribute set by a sync client",
     [](const QString& path, const QString&) {
         return ::setxattr(native(path).constData(), "user.sync.state", "synced", 6, 0) == 0;
     }},
    {"its access time set back by a backup tool",
     [](const QString& path, const QString&) {
         const struct stat st = stat_of(path);
         const timespec times[2] = {{st.st_atim.tv_sec - 86400, 0}, {0, UTIME_OMIT}};
         return ::utimensat(AT_FDCWD, native(path).constData(), times, 0) == 0;
     }},
    {"a hard link made to it elsewhere",
     [](const QString& path, const QString& elsewhere) {
         return ::link(native(path).constData(), native(elsewhere).constData()) == 0;
     }},
    {"its mode set again as it is",
     [](const QString& path, const QString&) {
         return ::chmod(native(path).constData(), stat_of(path).st_mode & 07777) == 0;
     }},
    {"its time touched, as the game does to savenfo.txt",
     [](const QString& path, const QString&) {
         return ::utimensat(AT_FDCWD, native(path).constData(), nullptr, 0) == 0;
     }},
    {"the same bytes written over it",
     [](const QString& path, const QString&) {
         QFile file(path);
         if (!file.open(QIODevice::ReadOnly)) return false;
         const QByteArray bytes = file.readAll();
         file.close();
         return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
     }},
};

// Touches the file `how` says; when the clock of file times has not ticked since its last change,
// sets its mode again until it has, so its row always moves.
void touch(const Touch& how, const QString& path, const QString& elsewhere, bool* offered)
{
    const std::optional<folder_tree::ChangeTime> before = folder_tree::change_time(path);
    *offered = how.make(path, elsewhere);
    if (*offered) folder_tree::until_change_time_moves(path, before, [&] { folder_tree::chmod_again(path); });
}

} // namespace

// Between opening the save and the commit, its files are touched without a byte changing: the
// commit goes through and carries them as they are.
TEST(ChangedBetween, FilesTouchedWithoutChangeAreSaved)
{
    const char* files[] = {"quiet_roads.sav", "player.bic", "savenfo.txt", "notes/plan.txt"};
    for (const Touch& how : TOUCHES) {
        for (const char* file : files) {
            for (const bool overwrite : {false, true}) {
                SCOPED_TRACE(testing::Message() << how.what << ": " << file << (overwrite ? ", overwriting" : ", as new"));
                const PlayersSave save;
                const QString& folder = save.folder;
                const auto before = save_builder::snapshot(folder);
                SaveEditor ed(SaveGame{folder});
                ed.record(SetSkill{2, 6});
                ed.settle_identity();
                bool offered = false;
                touch(how, folder + QLatin1Char('/') + QLatin1String(file), save.dir.filePath(QStringLiteral("linked")),
                      &offered);
                if (!offered) continue; // no such attributes on this file system
                const QString to = save.dest(overwrite);
                EXPECT_EQ(message_of([&] { ed.save_as(to, overwrite, save.backups); }), QString());
                // Written once and then found as it stands: later commits do not read it again.
                const auto written = save_builder::snapshot(to);
                for (const auto& [name, bytes] : before) {
                    if (name == QLatin1String("quiet_roads.sav") || name == QLatin1String("player.bic")) continue;
                    const auto it = std::find_if(written.begin(), written.end(),
                                                 [&, n = name](const auto& e) { return e.first == n; });
                    ASSERT_NE(it, written.end()) << name.toStdString();
                    EXPECT_EQ(it->second, bytes) << name.toStdString();
                }
                SaveEditor reread(SaveGame{to});
                EXPECT_EQ(SaveEditor::player_struct(reread.module_tree()).get_list("SkillList")->structs[2].get_int("Rank"),
                          6);
            }
        }
    }
}

// The same touches in the first moments after opening, while the digests of a large save are
// still being taken: nothing the save holds changed, and the commit goes through.
TEST(ChangedBetween, FilesTouchedAsTheSessionOpensAreSaved)
{
    const char* files[] = {"quiet_roads.sav", "savenfo.txt"};
    for (const Touch& how : TOUCHES) {
        for (const char* file : files) {
            SCOPED_TRACE(testing::Message() << how.what << ": " << file);
            const PlayersSave save;
            // Long to read, and read before the files after it.
            if (!sparse_file::write(save.folder + QStringLiteral("/notes/a_map.bin"), "map", qint64(192) << 20))
                GTEST_SKIP() << "this file system keeps no holes";
            SaveEditor ed(SaveGame{save.folder});
            ed.record(SetSkill{2, 6});
            bool offered = false;
            touch(how, save.folder + QLatin1Char('/') + QLatin1String(file), save.dir.filePath(QStringLiteral("linked")),
                  &offered);
            if (!offered) continue; // no such attributes on this file system
            EXPECT_EQ(message_of([&] { ed.save_as(save.dest(false)); }), QString());
        }
    }
}

// Where file times move a tick at a time (a ramfs here; FAT, exFAT and NTFS drives, older
// kernels' ext4), the archive written over in place within a tick of its last change keeps its
// row. The commit must not take that for no change.
TEST(ChangedBetween, AnArchiveRewrittenWithinATickIsRefused)
{
    const RamFolder ram;
    if (!ram.mounted()) GTEST_SKIP() << ram.why_not.toStdString();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const QString saves = ram.path() + QStringLiteral("/saves%1").arg(i);
        const QString folder =
            save_builder::write_save(saves, QStringLiteral("000007 - Before the Barrows"), save_builder::synthetic_parts());
        const QString sav = folder + QStringLiteral("/quiet_roads.sav");
        SaveEditor ed(SaveGame{folder});
        // Its last change just now, as the game's save would be.
        ASSERT_EQ(::chmod(native(sav).constData(), stat_of(sav).st_mode & 07777), 0);
        ed.record(SetSkill{2, 6});
        QFile f(sav);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(f.size() - 1));
        const char last = f.read(1).at(0);
        ASSERT_TRUE(f.seek(f.size() - 1));
        f.write(QByteArray(1, char(last ^ 0x20)));
        f.close();
        EXPECT_EQ(message_of([&] { ed.save_as(saves + QStringLiteral("/000008 - After")); }),
                  CHANGED + QStringLiteral("the contents of quiet_roads.sav changed") + REOPEN);
        EXPECT_FALSE(QFileInfo::exists(saves + QStringLiteral("/000008 - After")));
    }
}

// Every real change between opening and commit is refused, before anything is written, naming
// the save and what changed.
TEST(ChangedBetween, RealChangesAreRefusedNamed)
{
    struct Change {
        const char* what;
        std::function<void(const QString& folder)> make;
        QString said;
    };
    const Change changes[] = {
        {"a file added",
         [](const QString& folder) { folder_tree::put(folder + QStringLiteral("/late.txt"), "late"); },
         QStringLiteral("late.txt was added")},
        {"a file removed",
         [](const QString& folder) { ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/notes/plan.txt"))); },
         QStringLiteral("notes/plan.txt was removed")},
        {"a file replaced by another of the same size and time",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/savenfo.txt");
             QFile old(path);
             ASSERT_TRUE(old.open(QIODevice::ReadOnly));
             QByteArray bytes = old.readAll();
             bytes[0] = char(bytes[0] ^ 0x20);
             folder_tree::put(path + QStringLiteral(".new"), bytes);
             copy_times(path, path + QStringLiteral(".new"));
             ASSERT_EQ(::rename(native(path + QStringLiteral(".new")).constData(), native(path).constData()), 0);
         },
         QStringLiteral("the contents of savenfo.txt changed")},
        {"the archive rewritten in place, its time put back",
         [](const QString& folder) { folder_tree::rewrite_in_place(folder + QStringLiteral("/quiet_roads.sav")); },
         QStringLiteral("the contents of quiet_roads.sav changed")},
        {"a file turned into a link to the same bytes",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/savenfo.txt");
             const QString kept = QFileInfo(folder).absolutePath() + QStringLiteral("/../savenfo.txt");
             ASSERT_TRUE(QFile::rename(path, kept));
             ASSERT_TRUE(QFile::link(kept, path));
         },
         QStringLiteral("savenfo.txt was replaced by a link")},
    };
    for (const Change& change : changes) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(testing::Message() << change.what << (overwrite ? ", overwriting" : ", as new"));
            const PlayersSave save;
            const QString &saves = save.saves, &folder = save.folder;
            SaveEditor ed(SaveGame{folder});
            ed.record(SetSkill{2, 6});
            ed.settle_identity();
            change.make(folder);
            const auto left = save_builder::snapshot(folder);
            EXPECT_EQ(message_of([&] { ed.save_as(save.dest(overwrite), overwrite, save.backups); }),
                      CHANGED + change.said + REOPEN);
            EXPECT_EQ(save_builder::snapshot(folder), left);
            EXPECT_EQ(folder_tree::entries(saves), QStringList{QStringLiteral("000007 - Before the Barrows")});
            EXPECT_FALSE(QFileInfo::exists(save.backups));
        }
    }
}

// A file touched while the commit copies it may have been read half before and half after: the
// commit is refused and the next one, on the files as they stand, goes through.
TEST(ChangedBetween, AFileTouchedDuringTheCopyAsksToSaveAgain)
{
    const PlayersSave save;
    SaveEditor ed(SaveGame{save.folder});
    ed.record(SetSkill{2, 6});
    ed.settle_identity();
    ChangingOps ops(QStringLiteral("write_erf"), [&] {
        bool offered = false;
        touch(TOUCHES[3], save.folder + QStringLiteral("/savenfo.txt"), QString(), &offered);
        ASSERT_TRUE(offered);
    });
    QString message;
    {
        OpsGuard guard(&ops);
        message = message_of([&] { ed.save_as(save.dest(false)); });
    }
    EXPECT_EQ(message, QStringLiteral("the save '000007 - Before the Barrows' was written to on disk while it was "
                                      "being saved (savenfo.txt); nothing was changed: save again"));
    EXPECT_EQ(folder_tree::entries(save.saves), QStringList{QStringLiteral("000007 - Before the Barrows")});
    EXPECT_EQ(message_of([&] { ed.save_as(save.dest(false)); }), QString());
}
#endif
