// A save that another process puts in place while a commit copies it (another editor's commit,
// the game saving over it) is never mixed into what the commit writes: the commit is refused.
#include "quillmoor/save/file_ops.h"
#include "quillmoor/session/save_editor.h"
#include "support/folder_tree.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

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

} // namespace

TEST(CommitRace, ASaveReplacedWhileTheCommitCopiesItIsRefused)
{
    const QString changed =
        QStringLiteral("the save changed on disk since editing began; discard the changes and reopen it");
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
                QTemporaryDir dir;
                const QString saves = dir.filePath(QStringLiteral("saves"));
                const QString backups = dir.filePath(QStringLiteral("hollowmere_backups"));
                const QString folder = save_builder::write_save(saves, QStringLiteral("000007 - Before the Barrows"),
                                                                save_builder::synthetic_parts());
                folder_tree::put(folder + QStringLiteral("/notes/plan.txt"), "the plan");
                SaveEditor ed(SaveGame{folder});
                ed.record(SetSkill{2, 6});
                ed.record(SetStoreMarkUp{QStringLiteral("bree_market"), 120});
                std::vector<std::pair<QString, QByteArray>> left;
                ChangingOps ops(QString::fromLatin1(step), [&] {
                    change.make(folder);
                    left = save_builder::snapshot(folder);
                });
                const QString dest = overwrite ? folder : saves + QStringLiteral("/000008 - After");
                QString message;
                {
                    OpsGuard guard(&ops);
                    try {
                        ed.save_as(dest, overwrite, backups);
                    } catch (const SaveEditError& e) {
                        message = e.message();
                    }
                }
                EXPECT_EQ(message, changed);
                ASSERT_FALSE(left.empty()) << "the change was never made";
                EXPECT_EQ(save_builder::snapshot(folder), left);
                EXPECT_FALSE(QFileInfo::exists(saves + QStringLiteral("/000008 - After")));
                EXPECT_FALSE(QFileInfo::exists(dest + STAGING_SUFFIX));
                EXPECT_FALSE(QFileInfo::exists(backups));
            }
        }
    }
}
