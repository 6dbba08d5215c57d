// A commit or a restore killed at any of its steps, or part-way through a deletion or a write:
// the next listing shows every save whole, the old one or the new one, keeps only whole backups,
// and leaves nothing else in the saves and backups folders; the next overwrite goes through.
#include "brinmarch/background.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/save/work_folders.h"
#include "quillmoor/session/save_editor.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmoor;
using namespace test_edits;
using Snapshot = std::vector<std::pair<QString, QByteArray>>;

namespace
{

// How the process dies at the chosen step: before the step does anything, or part-way through
// it (a deletion that has removed the marker and the character file, a write that has stored
// half of the file).
enum class Death { before, part_way };

// Kills the process at the n-th step that changes files; `same_device` false makes every
// folder lie on another device.
class KillingOps : public FileOps
{
public:
    KillingOps(int kill_at, Death death, bool same_device)
        : m_kill_at(kill_at), m_death(death), m_same_device(same_device)
    {
    }
    int calls = 0;

    void make_dir(const QString& p) override { step([&] { FileOps::make_dir(p); }); }
    void make_path(const QString& p) override { step([&] { FileOps::make_path(p); }); }
    void copy_file(const QString& a, const QString& b) override
    {
        step([&] { FileOps::copy_file(a, b); }, [&] { FileOps::copy_file(a, b), halve(b); });
    }
    void write_file(const QString& p, const QByteArray& b) override
    {
        step([&] { FileOps::write_file(p, b); });
    }
    brinmarch::ErfPlan write_erf(const QString& p, const QString& s, const brinmarch::ErfReplacements& r) override
    {
        brinmarch::ErfPlan plan;
        step([&] { plan = FileOps::write_erf(p, s, r); }, [&] { FileOps::write_erf(p, s, r), halve(p); });
        return plan;
    }
    void sync_dir(const QString& p) override { step([&] { FileOps::sync_dir(p); }); }
    void rename(const QString& a, const QString& b) override { step([&] { FileOps::rename(a, b); }); }
    void remove_tree(const QString& p) override
    {
        step([&] { FileOps::remove_tree(p); }, [&] { remove_first(p); });
    }
    void copy_link(const QString& a, const QString& b) override { step([&] { FileOps::copy_link(a, b); }); }
    bool same_device(const QString& a, const QString& b) override
    {
        return m_same_device && FileOps::same_device(a, b);
    }

private:
    static void halve(const QString& path)
    {
        QFile f(path);
        f.resize(f.size() / 2);
    }
    // What a deletion reaches first at worst: the work marker, then the character file.
    static void remove_first(const QString& path)
    {
        QFile::remove(QDir(path).filePath(WORK_MARKER));
        QDirIterator it(path, {QStringLiteral("player.bic")}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext()) QFile::remove(it.next());
    }
    // `partly` is the step stopped part-way; steps without one cannot be.
    template <class Op> void step(Op&& op, const std::function<void()>& partly = {})
    {
        if (++calls != m_kill_at) return op();
        if (m_death == Death::before) ::raise(SIGKILL);
        if (!partly) return op();
        partly();
        ::raise(SIGKILL);
    }
    int m_kill_at;
    Death m_death;
    bool m_same_device;
};

struct OpsGuard {
    explicit OpsGuard(FileOps* ops) : previous(set_file_ops(ops)) {}
    ~OpsGuard() { set_file_ops(previous); }
    FileOps* previous;
};

enum class Kind { save_as_new, overwrite_with_backup, overwrite_elsewhere, overwrite_without_backup, restore };

struct KindCase {
    Kind kind;
    const char* name;
};

const KindCase KINDS[] = {{Kind::save_as_new, "save as new"},
                          {Kind::overwrite_with_backup, "overwrite with a backup"},
                          {Kind::overwrite_elsewhere, "overwrite with a backup on another device"},
                          {Kind::overwrite_without_backup, "overwrite without a backup"},
                          {Kind::restore, "restore"}};

const QString NAME = QStringLiteral("000007 - Before the Barrows");
// As long as the game makes them: too long to take a work suffix.
const QString LONG_NAME = QStringLiteral("000007 - ") + QString(237, QLatin1Char('n'));
const std::pair<QString, const char*> NAMES[] = {{NAME, "a save"},
                                                 {LONG_NAME, "a save named 246 bytes long"}};
const QString NEW_NAME = QStringLiteral("000008 - New");
const QString RESTORED_NAME = QStringLiteral("000001 - Before the Barrows");
const QString BACKUP_NAME = QStringLiteral("20240101-120000 - 000007 - Before the Barrows");

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// One saves folder with its backups folder, on a memory-backed folder where there is one: the
// table makes hundreds of them.
struct Folders {
    explicit Folders(const QString& name)
        : dir((QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                  : QDir::tempPath()) +
              QStringLiteral("/quillmoor-kill-XXXXXX")),
          saves(dir.filePath(QStringLiteral("saves"))),
          backups(dir.filePath(QStringLiteral("hollowmere_backups"))),
          folder(save_builder::write_save(saves, name, save_builder::synthetic_parts()))
    {
        QDir().mkpath(backups);
        FileOps().copy_tree(folder, QDir(backups).filePath(BACKUP_NAME));
    }
    QTemporaryDir dir;
    QString saves, backups, folder;
};

void edit(SaveEditor& ed)
{
    ed.record(SetSkill{2, 6});
    ed.record(SetStoreMarkUp{QStringLiteral("bree_market"), 120});
}

// The commit or restore of `kind`, as the window makes it.
void run(Kind kind, const Folders& f)
{
    if (kind == Kind::restore) {
        restore(list_backups(f.backups).front(), f.saves);
        return;
    }
    SaveEditor ed(SaveGame{f.folder});
    edit(ed);
    const bool backup = kind == Kind::overwrite_with_backup || kind == Kind::overwrite_elsewhere;
    if (kind == Kind::save_as_new)
        ed.save_as(QDir(f.saves).filePath(NEW_NAME));
    else
        ed.save_as(f.folder, true, backup ? std::optional<QString>(f.backups) : std::nullopt);
}

enum class Outcome { killed, not_here, finished };

int thread_count()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Runs `work` in a child process killed at step `kill_at`: `finished` when it ended before it
// reached that step, `not_here` when that step cannot stop as `death` asks.
Outcome run_killed(const std::function<void()>& work, int kill_at, Death death, bool same_device)
{
    // No other thread may be inside the allocator as the child is made: its lock would stay held
    // in the child, where the sanitizers' allocator (unlike glibc's) does not take it back. A
    // pool thread counts as done before it has exited, and its exit still frees, so wait for
    // the process to be down to this thread (bounded: glibc's fork copes either way).
    brinmarch::background_pool().waitForDone();
    for (int tries = 0; tries < 5000 && thread_count() > 1; ++tries)
        ::usleep(1000);
    const pid_t child = ::fork();
    if (child == 0) {
        KillingOps ops(kill_at, death, same_device);
        set_file_ops(&ops);
        try {
            work();
        } catch (...) {
        }
        ::_exit(ops.calls >= kill_at ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return Outcome::killed;
    return WEXITSTATUS(status) == 1 ? Outcome::not_here : Outcome::finished;
}

// What the listing shows and what lies in the folders beside it.
struct Listed {
    std::map<QString, Snapshot> saves;
    std::vector<Snapshot> backups; // but the one made before
};

// Lists the saves and backups as the window does, the clean-up first, checking that every save
// listed opens and nothing but saves and backups is left in their folders.
Listed list_and_check(const Folders& f)
{
    Listed out;
    QStringList names;
    recover_interrupted_commits(f.saves);
    for (const SaveGame& s : scan_save_games(f.saves)) {
        EXPECT_TRUE(s.sav_available) << s.name().toStdString();
        out.saves[s.name()] = save_builder::snapshot(s.folder);
        names << s.name();
    }
    names.sort();
    EXPECT_EQ(entries(f.saves), names) << "left in the saves folder";
    QStringList backup_names;
    for (const Backup& b : list_backups(f.backups)) {
        backup_names << QFileInfo(b.folder).fileName();
        if (backup_names.back() != BACKUP_NAME) out.backups.push_back(save_builder::snapshot(b.folder));
    }
    backup_names.sort();
    EXPECT_EQ(entries(f.backups), backup_names) << "left in the backups folder";
    EXPECT_TRUE(backup_names.contains(BACKUP_NAME));
    return out;
}

} // namespace

TEST(CommitKilled, AtAnyStepTheNextListingShowsEverySaveWholeAndNothingElse)
{
    for (const auto& [save_name, name_case] : NAMES) {
        for (const KindCase& kc : KINDS) {
            SCOPED_TRACE(testing::Message() << name_case << ", " << kc.name);
            // The save before and after, and the backup a restore copies.
            Snapshot original, written;
            {
                Folders f(save_name);
                original = save_builder::snapshot(f.folder);
                OpsGuard guard(nullptr);
                run(kc.kind, f);
                written =
                    save_builder::snapshot(kc.kind == Kind::save_as_new ? QDir(f.saves).filePath(NEW_NAME)
                                           : kc.kind == Kind::restore ? QDir(f.saves).filePath(RESTORED_NAME)
                                                                      : f.folder);
            }
            // A restore makes a copy of the backup, which holds the save as it was.
            ASSERT_EQ(kc.kind == Kind::restore, original == written);
            for (const Death death : {Death::before, Death::part_way}) {
                for (int kill_at = 1;; ++kill_at) {
                    Folders f(save_name);
                    const Outcome outcome = run_killed([&] { run(kc.kind, f); }, kill_at, death,
                                                       kc.kind != Kind::overwrite_elsewhere);
                    if (outcome == Outcome::finished) break;
                    if (outcome == Outcome::not_here) continue;
                    SCOPED_TRACE(
                        testing::Message()
                        << (death == Death::before ? "killed before step " : "killed part-way through step ")
                        << kill_at);

                    const Listed listed = list_and_check(f);
                    std::map<QString, Snapshot> shown = listed.saves;
                    QStringList shown_names;
                    for (const auto& entry : shown)
                        shown_names << entry.first;
                    bool original_kept = false;
                    for (const Snapshot& kept : listed.backups) {
                        EXPECT_TRUE(kept == original || kept == written) << "a backup that is not whole";
                        original_kept |= kept == original;
                    }

                    switch (kc.kind) {
                    case Kind::save_as_new:
                    case Kind::restore: {
                        const QString made = kc.kind == Kind::restore ? RESTORED_NAME : NEW_NAME;
                        EXPECT_TRUE(shown[save_name] == original);
                        EXPECT_LE(shown.size(), 2u);
                        if (shown.count(made)) {
                            EXPECT_TRUE(shown[made] == written);
                        }
                        break;
                    }
                    default:
                        EXPECT_EQ(shown_names, QStringList{save_name});
                        EXPECT_TRUE(shown[save_name] == original || shown[save_name] == written);
                        if (kc.kind != Kind::overwrite_without_backup && shown[save_name] == written) {
                            EXPECT_TRUE(original_kept) << "the backup asked for is missing";
                        }
                        break;
                    }

                    // Nothing left stands in the way of the next overwrite.
                    SaveEditor again(SaveGame{f.folder});
                    again.record(SetSkill{2, 3});
                    try {
                        again.save_as(f.folder, true, f.backups);
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << "the next overwrite failed: " << e.what();
                    }
                }
            }
        }
    }
}

// The clean-up run before a listing killed at any of its steps, on one device and across two,
// over what a commit killed late left: the next listing finishes the work, keeps the save whole
// and makes no damaged backup.
TEST(CommitKilled, ACleanUpKilledAtAnyStepIsFinishedByTheNextListing)
{
    enum class Left { staged_new_save, old_save_aside, old_save_being_deleted };
    const std::pair<Left, const char*> lefts[] = {
        {Left::staged_new_save, "a whole new save staged"},
        {Left::old_save_aside, "the old save aside, the new one in place"},
        {Left::old_save_being_deleted, "the old save in its marked folder to be deleted"}};
    for (const auto& [save_name, name_case] : NAMES) {
        for (const auto& [left, left_name] : lefts) {
            for (const bool same_device : {true, false}) {
                for (const Death death : {Death::before, Death::part_way}) {
                    for (int kill_at = 1;; ++kill_at) {
                        SCOPED_TRACE(testing::Message()
                                     << name_case << ", " << left_name
                                     << (same_device ? "" : ", backups elsewhere")
                                     << (death == Death::before ? ", killed before step "
                                                                : ", killed part-way through step ")
                                     << kill_at);
                        Folders f(save_name);
                        const Snapshot original = save_builder::snapshot(f.folder);
                        if (left == Left::staged_new_save) {
                            const QString staging = QDir(f.saves).filePath(NEW_NAME) + STAGING_SUFFIX;
                            make_work_folder(staging);
                            for (const QString& name : QDir(f.folder).entryList(QDir::Files))
                                FileOps().copy_file(QDir(f.folder).filePath(name),
                                                    QDir(staging).filePath(name));
                        } else {
                            // A long name steps aside into a folder of its own.
                            const QString aside = aside_path(f.folder);
                            const QString old =
                                left == Left::old_save_aside
                                    ? aside
                                    : QDir(copy_path(f.folder)).filePath(QFileInfo(aside).fileName());
                            if (left == Left::old_save_being_deleted) make_work_folder(copy_path(f.folder));
                            QDir().mkpath(QFileInfo(old).absolutePath());
                            FileOps().copy_tree(f.folder, old);
                            FileOps().write_file(QDir(f.folder).filePath(QStringLiteral("savenfo.txt")),
                                                 "Somewhere new");
                        }
                        const Snapshot current = save_builder::snapshot(f.folder);
                        if (left != Left::staged_new_save) mark_work_folder(f.folder);

                        const Outcome outcome = run_killed([&] { recover_interrupted_commits(f.saves); },
                                                           kill_at, death, same_device);
                        if (outcome == Outcome::finished) break;
                        if (outcome == Outcome::not_here) continue;
                        const Listed listed = list_and_check(f);
                        EXPECT_EQ(listed.saves.size(), 1u);
                        EXPECT_TRUE(listed.saves.count(save_name) && listed.saves.at(save_name) == current);
                        for (const Snapshot& kept : listed.backups)
                            EXPECT_TRUE(kept == original) << "a backup that is not whole";
                        if (left == Left::old_save_being_deleted) {
                            EXPECT_TRUE(listed.backups.empty()) << "a backup the player never asked for";
                        } else {
                            EXPECT_FALSE(listed.backups.empty()) << "the save kept is not among the backups";
                        }
                    }
                }
            }
        }
    }
}

// A work folder an older version made and was killed before it marked: an empty one goes at
// the next listing or commit; one holding anything is someone's and stays, named.
TEST(CommitKilled, AnEmptyWorkFolderWithoutItsMarkerGoesAndOneHoldingFilesStays)
{
    Folders f(NAME);
    const QString empty_staging = f.folder + STAGING_SUFFIX;
    const QString empty_copy = QDir(f.saves).filePath(QStringLiteral("000009 - Restoring") + COPY_SUFFIX);
    const QString empty_backup_copy = QDir(f.backups).filePath(QStringLiteral("20240101-000000 - Old") + COPY_SUFFIX);
    for (const QString& dir : {empty_staging, empty_copy, empty_backup_copy})
        ASSERT_TRUE(QDir().mkpath(dir));
    recover_interrupted_commits(f.saves);
    const std::vector<SaveGame> found = scan_save_games(f.saves);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().folder, f.folder);
    EXPECT_EQ(entries(f.saves), QStringList{NAME});
    EXPECT_EQ(entries(f.backups), QStringList{BACKUP_NAME});

    // Met by an overwrite before any listing.
    ASSERT_TRUE(QDir().mkpath(empty_staging));
    SaveEditor ed(SaveGame{f.folder});
    edit(ed);
    EXPECT_NO_THROW(ed.save_as(f.folder, true, f.backups));
    EXPECT_FALSE(QFileInfo::exists(empty_staging));

    const QString kept = empty_staging + QStringLiteral("/notes.txt");
    ASSERT_TRUE(QDir().mkpath(empty_staging));
    QFile notes(kept);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("the player's");
    notes.close();
    recover_interrupted_commits(f.saves);
    scan_save_games(f.saves);
    SaveEditor again(SaveGame{f.folder});
    edit(again);
    try {
        again.save_as(f.folder, true, f.backups);
        ADD_FAILURE() << "a folder of someone else's was taken for a leftover";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("is in the way"))) << e.what();
    }
    EXPECT_TRUE(QFileInfo::exists(kept));
}

#endif
