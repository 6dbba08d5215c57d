#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_names.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/save/work_folders.h"
#include "quillmoor/session/save_editor.h"
#include "support/as_a_player.h"
#include "support/deep_tree.h"
#include "support/erf_directory.h"
#include "support/folder_tree.h"
#include "support/message_of.h"
#include "support/odd_entries.h"
#include "support/save_builder.h"
#include "support/small_disk.h"
#include "support/sparse_file.h"
#include "support/test_edits.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace quillmoor;
using namespace test_edits;
using Snapshot = std::vector<std::pair<QString, QByteArray>>;

namespace
{

// Resources of a SAV archive by file name.
std::map<QString, QByteArray> resources(const QString& sav)
{
    QFile f(sav);
    f.open(QIODevice::ReadOnly);
    const QByteArray a = f.readAll();
    std::map<QString, QByteArray> out;
    for (const auto& e : test_erf::directory(a))
        out[e.file_name()] = a.mid(e.offset, e.size);
    return out;
}

QByteArray file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The saves the program lists: what interrupted commits left is put right first.
std::vector<SaveGame> listed_saves(const QString& saves)
{
    recover_interrupted_commits(saves);
    return scan_save_games(saves);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

class CommitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        m_backups = m_dir.filePath(QStringLiteral("hollowmere_backups"));
        m_folder = save_builder::write_save(m_saves, QStringLiteral("000007 - Before the Barrows"), m_parts);
        m_original = save_builder::snapshot(m_folder);
    }
    QString sav(const QString& folder) { return folder + QStringLiteral("/quiet_roads.sav"); }

    save_builder::Parts m_parts = save_builder::synthetic_parts();
    QTemporaryDir m_dir;
    QString m_saves, m_backups, m_folder;
    Snapshot m_original;
};

} // namespace

TEST_F(CommitTest, AStoreEditChangesOnlyThatAreasGit)
{
    QDir().mkpath(m_folder + QStringLiteral("/subfolder"));
    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetStoreMarkUp{QStringLiteral("BREE_MARKET"), 140});
    const QString dest = m_saves + QStringLiteral("/000008 - After");
    const SaveGame written = ed.save_as(dest);
    EXPECT_EQ(written.folder, dest);
    EXPECT_TRUE(written.sav_available);
    const auto before = resources(sav(m_folder));
    const auto after = resources(sav(dest));
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before) {
        if (name == QLatin1String("bree_market.git"))
            EXPECT_NE(after.at(name), bytes);
        else
            EXPECT_EQ(after.at(name), bytes) << name.toStdString();
    }
    EXPECT_EQ(file(dest + QStringLiteral("/player.bic")), file(m_folder + QStringLiteral("/player.bic")));
    EXPECT_EQ(file(dest + QStringLiteral("/savenfo.txt")), file(m_folder + QStringLiteral("/savenfo.txt")));
    EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/subfolder")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral(".hm-staging")));
    EXPECT_EQ(save_builder::snapshot(m_folder).size(), m_original.size() + 0);
    // The session is unchanged by a write.
    EXPECT_TRUE(ed.has_edits());
    EXPECT_EQ(ed.command_log().size(), 1u);
}

TEST_F(CommitTest, CharacterEditsRewriteBothCopies)
{
    {
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, 6});
        const QString dest = m_saves + QStringLiteral("/000008 - Both");
        ed.save_as(dest);
        SaveEditor reread(SaveGame{dest});
        for (Gff* tree : reread.character_trees())
            EXPECT_EQ(SaveEditor::player_struct(*tree).get_list("SkillList")->structs[2].get_int("Rank"), 6);
        EXPECT_EQ(reread.character_trees().size(), 2u);
    }
    QFile::remove(m_folder + QStringLiteral("/player.bic"));
    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    const QString dest = m_saves + QStringLiteral("/000009 - Only ifo");
    ed.save_as(dest);
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/player.bic")));
    EXPECT_NE(resources(sav(dest)).at(QStringLiteral("module.ifo")),
              resources(sav(m_folder)).at(QStringLiteral("module.ifo")));
}

TEST_F(CommitTest, RefusalsLeaveEverythingAsItWas)
{
    SaveEditor ed(SaveGame{m_folder});
    auto message = [&](const QString& dest, bool overwrite = false) {
        try {
            ed.save_as(dest, overwrite);
        } catch (const SaveEditError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message(m_saves + QStringLiteral("/000008 - X")), QStringLiteral("no edits to save"));
    ed.record(SetSkill{2, 6});
    ed.record(SetSkill{2, 2}); // back to the saved rank: no row left
    EXPECT_EQ(message(m_saves + QStringLiteral("/000008 - X")), QStringLiteral("no edits to save"));
    ed.record(SetSkill{2, 7});
    EXPECT_EQ(message(m_folder), QStringLiteral("destination already exists: ") + m_folder);
    for (const char* bad :
         {"000008 - a:b", "CON", "000008 - dots.", "000008 - tab\t", "..", "nul.txt", "000008 - X.hm-staging",
          "000008 - X.hm-copying", "000008 - X.hm-replaced", "000008 - X.hm-lock"})
        EXPECT_TRUE(message(m_saves + QLatin1Char('/') + QString::fromUtf8(bad))
                        .startsWith(QStringLiteral("cannot save as")))
            << bad;
    EXPECT_TRUE(message(m_saves + QStringLiteral("/000008 - ") + QString(300, QLatin1Char('x')))
                    .contains(QStringLiteral("too long")));
    EXPECT_TRUE(message(m_dir.filePath(QStringLiteral("missing/000008 - X")))
                    .startsWith(QStringLiteral("saves folder not found")));
    EXPECT_EQ(save_builder::snapshot(m_folder), m_original);
    EXPECT_EQ(entries(m_saves), QStringList{QStringLiteral("000007 - Before the Barrows")});
}

// What a commit that stopped part-way leaves is cleared, never one a live commit is writing, and
// never stands in the way of a name: a part of a save is removed, a whole one kept as a backup.
TEST_F(CommitTest, LeftoverStagingFolders)
{
    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    QDir().mkpath(m_folder + QStringLiteral(".hm-staging/junk"));
    mark_work_folder(m_folder + QStringLiteral(".hm-staging"));
    ed.save_as(m_folder, true, m_backups);
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral(".hm-staging")));
    EXPECT_EQ(list_backups(m_backups).size(), 1u);

    // Beside a missing save: a part of one (a commit that failed on a read-only disk) is cleared.
    const QString dest = m_saves + QStringLiteral("/000009 - New");
    folder_tree::put(dest + QStringLiteral(".hm-staging/savenfo.txt"), "half");
    mark_work_folder(dest + QStringLiteral(".hm-staging"));
    SaveEditor again(SaveGame{m_folder});
    again.record(SetSkill{2, 5});
    EXPECT_EQ(message_of([&] { again.save_as(dest); }), QString());
    EXPECT_TRUE(QFileInfo::exists(sav(dest)));
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral(".hm-staging")));

    // One a live commit is writing is left alone and named.
    const QString busy = m_saves + QStringLiteral("/000010 - Busy");
    folder_tree::put(busy + QStringLiteral(".hm-staging/savenfo.txt"), "being written");
    mark_work_folder(busy + QStringLiteral(".hm-staging"));
    const auto claim = WorkFolderClaim::take(busy + QStringLiteral(".hm-staging"));
    ASSERT_TRUE(claim);
    listed_saves(m_saves);
    EXPECT_TRUE(QFileInfo::exists(busy + QStringLiteral(".hm-staging/savenfo.txt")));
    SaveEditor third(SaveGame{m_folder});
    third.record(SetSkill{2, 4});
    const QString text = message_of([&] { third.save_as(busy); });
    EXPECT_TRUE(text.contains(QStringLiteral("another commit is writing"))) << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(busy + QStringLiteral(".hm-staging/savenfo.txt")));
    EXPECT_FALSE(QFileInfo::exists(busy));
}

#ifdef Q_OS_UNIX
// Only a live commit makes the lock busy. A lock entry that can never be had, or a saves folder
// that cannot be written to, is named with what to do, for a new save and an overwrite alike,
// and nothing is written.
TEST_F(CommitTest, ALockThatCanNeverBeHadIsNamedNotBusy)
{
    struct Kind {
        const char* what;
        std::function<void(const QString& lock)> make;
        QString says; // after the lock's path
    };
    const Kind kinds[] = {
        {"a link to nothing",
         [&](const QString& lock) { ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("gone")), lock)); },
         QStringLiteral(" is a link; delete it")},
        {"a folder", [](const QString& lock) { folder_tree::make_dir(lock); },
         QStringLiteral(" is a folder; move it away")},
        {"a pipe",
         [](const QString& lock) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); },
         QStringLiteral(" is not a regular file")},
    };
    for (const bool overwrite : {false, true}) {
        const QString dest = overwrite ? m_folder : m_saves + QStringLiteral("/000008 - New");
        const QString lock = claim_lock_path(dest + STAGING_SUFFIX);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(testing::Message() << kind.what << (overwrite ? ", overwriting" : ", as new"));
            kind.make(lock);
            SaveEditor ed(SaveGame{m_folder});
            ed.record(SetSkill{2, 6});
            const QString text = message_of([&] { ed.save_as(dest, overwrite, m_backups); });
            EXPECT_TRUE(text.startsWith(QStringLiteral("cannot save: the lock file ") + lock + kind.says) &&
                        text.endsWith(QStringLiteral(", then try again")))
                << text.toStdString();
            EXPECT_EQ(entries(m_saves), QStringList{QFileInfo(m_folder).fileName()});
            EXPECT_EQ(save_builder::snapshot(m_folder), m_original);
            std::filesystem::remove(native_path(lock));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(m_saves).constData(), 0555), 0);
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, 6});
        QString text;
        const bool ran =
            as_a_player::run([&] { text = message_of([&] { ed.save_as(dest, overwrite, m_backups); }); });
        ::chmod(QFile::encodeName(m_saves).constData(), 0755);
        if (!ran) GTEST_SKIP() << "file permissions cannot be made to bind here";
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("cannot save: the folder %1 cannot be written to").arg(m_saves)) &&
            text.contains(QStringLiteral("make it writable")))
            << text.toStdString();
        EXPECT_EQ(save_builder::snapshot(m_folder), m_original);
        EXPECT_FALSE(QFileInfo::exists(m_backups));
    }
}

// A leftover of a commit cut short, nested far deeper than the files this process may hold
// open, is cleared by the next listing, and no later commit meets it.
TEST_F(CommitTest, ADeepLeftoverIsClearedAndBlocksNoLaterCommit)
{
    const QString staging = m_folder + STAGING_SUFFIX;
    make_work_folder(staging);
    deep_tree::make(staging + QStringLiteral("/notes"), 600, "part");
    {
        const deep_tree::OpenFileCap cap(256);
        const std::vector<SaveGame> found = listed_saves(m_saves);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front().folder, m_folder);
    }
    EXPECT_FALSE(QFileInfo::exists(staging));

    deep_tree::make(m_folder + QStringLiteral(".hm-staging"), 600, "part");
    mark_work_folder(staging);
    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    {
        const deep_tree::OpenFileCap cap(256);
        EXPECT_EQ(message_of([&] { ed.save_as(m_folder, true); }), QString());
    }
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(entries(m_saves), QStringList{QFileInfo(m_folder).fileName()});
}

// A save holding folders nested deeper than a copy carries is refused, naming the folder and
// the depth, before anything is left behind.
TEST_F(CommitTest, ASaveNestedTooDeepIsRefusedByName)
{
    deep_tree::make(m_folder + QStringLiteral("/notes"), 4 * MAX_COPY_DEPTH, "deep down");
    const Snapshot before = save_builder::snapshot(m_folder);
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwriting" : "as new");
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, 6});
        const QString dest = overwrite ? m_folder : m_saves + QStringLiteral("/000008 - New");
        const QString text = message_of([&] { ed.save_as(dest, overwrite); });
        EXPECT_TRUE(text.contains(QStringLiteral("/notes/d/d/")) &&
                    text.contains(QStringLiteral("nested more than %1 deep").arg(MAX_COPY_DEPTH)) &&
                    text.contains(QStringLiteral("nothing was changed")))
            << text.toStdString();
        EXPECT_EQ(entries(m_saves), QStringList{QFileInfo(m_folder).fileName()});
    }
    EXPECT_EQ(save_builder::snapshot(m_folder), before);
}
#endif

TEST_F(CommitTest, OverwriteKeepsABackupPerSecondOrNone)
{
    for (int i = 0; i < 2; ++i) {
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, 10 + i});
        ed.save_as(m_folder, true, m_backups);
    }
    const QStringList backups = entries(m_backups);
    ASSERT_EQ(backups.size(), 2u);
    const QRegularExpression pattern(QStringLiteral("^\\d{8}-\\d{6}(\\.2)? - 000007 - Before the Barrows$"));
    for (const QString& b : backups)
        EXPECT_TRUE(pattern.match(b).hasMatch()) << b.toStdString();
    // The older backup is the untouched original.
    bool found_original = false;
    for (const QString& b : backups)
        found_original |= save_builder::snapshot(m_backups + QLatin1Char('/') + b) == m_original;
    EXPECT_TRUE(found_original);

    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 3});
    ed.save_as(m_folder, true);
    EXPECT_EQ(entries(m_backups).size(), 2u);
    EXPECT_EQ(entries(m_saves), QStringList{QStringLiteral("000007 - Before the Barrows")});
    SaveEditor reread(SaveGame{m_folder});
    EXPECT_EQ(
        SaveEditor::player_struct(reread.module_tree()).get_list("SkillList")->structs[2].get_int("Rank"), 3);
}

namespace
{

// How an injected step goes wrong: refused before it does anything, done and then reported as
// failed (a rename on a network share can), or a write that reports success having stored only
// half of the bytes.
enum class Fault { before, after, short_write };

// Makes the n-th mutating or reading step of whatever runs while it is active go wrong.
class FailingOps : public FileOps
{
public:
    FailingOps(int fail_at, Fault fault) : m_fail_at(fail_at), m_fault(fault) {}
    int calls = 0;
    QStringList log;
    bool m_cross_device = false;

    void make_dir(const QString& p) override
    {
        step("make_dir", p, [&] { FileOps::make_dir(p); });
    }
    void make_path(const QString& p) override
    {
        step("make_path", p, [&] { FileOps::make_path(p); });
    }
    void copy_file(const QString& a, const QString& b) override
    {
        step(
            "copy_file", b, [&] { FileOps::copy_file(a, b); }, b);
    }
    void write_file(const QString& p, const QByteArray& b) override
    {
        step(
            "write_file", p, [&] { FileOps::write_file(p, b); }, p);
    }
    bool same_contents(const QString& p, QByteArrayView b) override
    {
        bool same = false;
        step("same_contents", p, [&] { same = FileOps::same_contents(p, b); });
        return same;
    }
    brinmarch::ErfPlan write_erf(const QString& p, const QString& s,
                                 const brinmarch::ErfReplacements& r) override
    {
        brinmarch::ErfPlan plan;
        step(
            "write_erf", p, [&] { plan = FileOps::write_erf(p, s, r); }, p);
        return plan;
    }
    void sync_dir(const QString& p) override
    {
        step("sync_dir", p, [&] { FileOps::sync_dir(p); });
    }
    void rename(const QString& a, const QString& b) override
    {
        step("rename", a, [&] { FileOps::rename(a, b); });
    }
    void remove_tree(const QString& p) override
    {
        step("remove_tree", p, [&] { FileOps::remove_tree(p); });
    }
    void copy_tree(const QString& a, const QString& b) override
    {
        step("copy_tree", b, [&] { FileOps::copy_tree(a, b); });
    }
    bool same_device(const QString& a, const QString& b) override
    {
        bool same = false;
        step("same_device", a, [&] { same = !m_cross_device && FileOps::same_device(a, b); });
        return same;
    }

private:
    template <class Op>
    void step(const char* what, const QString& path, Op&& op, const QString& written = QString())
    {
        log << QString::fromLatin1(what);
        const bool hit = ++calls == m_fail_at;
        const auto fail = [&] {
            throw brinmarch::IoError(path, QStringLiteral("injected failure in %1").arg(QLatin1String(what)));
        };
        if (hit && m_fault == Fault::before) fail();
        op();
        if (hit && m_fault == Fault::after) fail();
        if (hit && m_fault == Fault::short_write && !written.isEmpty()) {
            QFile f(written);
            f.resize(f.size() / 2);
        }
    }
    int m_fail_at;
    Fault m_fault;
};

struct OpsGuard {
    explicit OpsGuard(FileOps* ops) { set_file_ops(ops); }
    ~OpsGuard() { set_file_ops(nullptr); }
};

// Where the table's hundreds of commits are made: a memory-backed folder where there is one,
// so the flushes a commit makes cost nothing; durability is not what the table checks.
QString scratch_template()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString root = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return root + QStringLiteral("/quillmoor-commit-XXXXXX");
}

} // namespace

// Every step of a commit made to go wrong in every way, one at a time. Whatever happens, the
// next look at the saves folder lists the save, whole: the old one, or the new one when the
// commit said it was written; and a backup asked for holds the old save whole.
TEST_F(CommitTest, AFailureAtAnyStepLeavesTheSaveListedAndWhole)
{
    struct Mode {
        const char* name;
        bool overwrite;
        bool backup;
        bool cross_device;
    } modes[] = {{"save as new", false, false, false},
                 {"overwrite with backup", true, true, false},
                 {"overwrite with backup on another volume", true, true, true},
                 {"overwrite without backup", true, false, false}};
    const std::pair<Fault, const char*> faults[] = {{Fault::before, "fails before"},
                                                    {Fault::after, "fails after taking effect"},
                                                    {Fault::short_write, "writes short"}};
    const QString name = QStringLiteral("000007 - Before the Barrows");
    auto edit = [](SaveEditor& ed) {
        ed.record(SetSkill{2, 6});
        ed.record(SetStoreMarkUp{QStringLiteral("bree_market"), 120});
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const QString listed_name = mode.overwrite ? name : QStringLiteral("000008 - New");
        // A clean run: how many steps there are, and what the new save holds.
        Snapshot written;
        int steps = 0;
        QStringList step_names;
        {
            QTemporaryDir dir(scratch_template());
            const QString folder =
                save_builder::write_save(dir.filePath(QStringLiteral("saves")), name, m_parts);
            SaveEditor ed(SaveGame{folder});
            edit(ed);
            FailingOps counting(0, Fault::before);
            counting.m_cross_device = mode.cross_device;
            OpsGuard guard(&counting);
            const SaveGame out = ed.save_as(
                mode.overwrite ? folder : dir.filePath(QStringLiteral("saves/000008 - New")), mode.overwrite,
                mode.backup ? std::optional<QString>(dir.filePath(QStringLiteral("b"))) : std::nullopt);
            written = save_builder::snapshot(out.folder);
            steps = counting.calls;
            step_names = counting.log;
        }
        EXPECT_GT(steps, 5);
        for (const auto& [fault, fault_name] : faults) {
            const QStringList writes{QStringLiteral("copy_file"), QStringLiteral("write_file"),
                                     QStringLiteral("write_erf")};
            for (int fail_at = 1; fail_at <= steps; ++fail_at) {
                // Only a write can be short; any other step would just run as it should.
                if (fault == Fault::short_write && !writes.contains(step_names.value(fail_at - 1))) continue;
                QTemporaryDir dir(scratch_template());
                const QString saves = dir.filePath(QStringLiteral("saves"));
                const QString backups = dir.filePath(QStringLiteral("hollowmere_backups"));
                const QString folder = save_builder::write_save(saves, name, m_parts);
                const QString dest = mode.overwrite ? folder : saves + QStringLiteral("/000008 - New");
                SaveEditor ed(SaveGame{folder});
                edit(ed);
                FailingOps ops(fail_at, fault);
                ops.m_cross_device = mode.cross_device;
                bool threw = false, landed = true;
                QString error;
                {
                    OpsGuard guard(&ops);
                    try {
                        ed.save_as(dest, mode.overwrite,
                                   mode.backup ? std::optional<QString>(backups) : std::nullopt);
                    } catch (const SaveWrittenError& e) {
                        threw = true;
                        error = e.message();
                    } catch (const std::exception& e) {
                        threw = true;
                        landed = false;
                        error = QString::fromUtf8(e.what());
                    }
                }
                SCOPED_TRACE(QStringLiteral("%1 at step %2 (%3): %4")
                                 .arg(QLatin1String(fault_name))
                                 .arg(fail_at)
                                 .arg(ops.log.value(fail_at - 1), error)
                                 .toStdString());
                if (fault == Fault::short_write) {
                    EXPECT_TRUE(threw) << "a short write went unnoticed";
                }

                // What the save list shows now.
                std::map<QString, Snapshot> shown;
                for (const SaveGame& s : listed_saves(saves)) {
                    EXPECT_TRUE(s.sav_available) << s.name().toStdString();
                    shown[s.name()] = save_builder::snapshot(s.folder);
                }
                if (!mode.overwrite) {
                    ASSERT_TRUE(shown.count(name));
                    EXPECT_EQ(shown[name], m_original);
                }
                ASSERT_EQ(shown.count(listed_name), landed || mode.overwrite ? 1u : 0u);
                if (landed) {
                    EXPECT_EQ(shown[listed_name], written);
                } else if (mode.overwrite) {
                    EXPECT_EQ(shown[listed_name], m_original);
                }
                EXPECT_EQ(shown.size(), mode.overwrite ? 1u : landed ? 2u : 1u);
                if (mode.backup && landed) {
                    bool kept = false;
                    for (const Backup& b : list_backups(backups))
                        kept |= save_builder::snapshot(b.folder) == m_original;
                    EXPECT_TRUE(kept) << "the backup asked for is not whole";
                }
                // A failed overwrite can be tried again at once.
                if (mode.overwrite && !landed) {
                    EXPECT_NO_THROW(
                        ed.save_as(dest, true, mode.backup ? std::optional<QString>(backups) : std::nullopt));
                    EXPECT_EQ(save_builder::snapshot(dest), written);
                }
            }
        }
    }
}

namespace
{

// A disk that flips one byte of whatever file it is asked to write, once the name matches.
class CorruptingOps : public FileOps
{
public:
    explicit CorruptingOps(QString suffix) : m_suffix(std::move(suffix)) {}
    void write_file(const QString& p, const QByteArray& b) override
    {
        QByteArray bytes = b;
        if (p.endsWith(m_suffix) && !bytes.isEmpty())
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
        FileOps::write_file(p, bytes);
    }
    brinmarch::ErfPlan write_erf(const QString& p, const QString& source,
                                 const brinmarch::ErfReplacements& r) override
    {
        brinmarch::ErfPlan plan = FileOps::write_erf(p, source, r);
        if (p.endsWith(m_suffix)) flip_middle_byte(p);
        return plan;
    }

private:
    static void flip_middle_byte(const QString& p)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 at = f.size() / 2;
        f.seek(at);
        const char c = f.read(1).at(0);
        f.seek(at);
        f.write(QByteArray(1, char(c ^ 0x5A)));
    }

    QString m_suffix;
};

} // namespace

TEST_F(CommitTest, AWriteThatReachesTheDiskWrongIsRefusedAndNothingIsPlaced)
{
    for (const char* suffix : {".sav", "player.bic"}) {
        SCOPED_TRACE(suffix);
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, 6});
        ed.record(SetStoreMarkUp{QStringLiteral("bree_market"), 120});
        CorruptingOps ops{QString::fromLatin1(suffix)};
        const QString dest = m_saves + QStringLiteral("/000008 - Bad disk");
        {
            OpsGuard guard(&ops);
            try {
                ed.save_as(dest);
                ADD_FAILURE() << "a corrupted write was accepted";
            } catch (const SaveEditError& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("verify failed")))
                    << e.what();
            }
            try {
                ed.save_as(m_folder, true, m_backups);
                ADD_FAILURE() << "a corrupted overwrite was accepted";
            } catch (const SaveEditError& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("verify failed")))
                    << e.what();
            }
        }
        EXPECT_FALSE(QFileInfo::exists(dest));
        EXPECT_FALSE(QFileInfo::exists(dest + STAGING_SUFFIX));
        EXPECT_FALSE(QFileInfo::exists(m_folder + STAGING_SUFFIX));
        EXPECT_FALSE(QFileInfo::exists(m_backups));
        EXPECT_EQ(save_builder::snapshot(m_folder), m_original);
        EXPECT_TRUE(ed.has_edits());
    }
}

TEST_F(CommitTest, RealSaveRoundTrip)
{
    const auto parts = save_builder::realistic_parts();
    if (!parts) GTEST_SKIP() << "real files absent";
    const QString folder = save_builder::write_save(m_saves, QStringLiteral("000011 - Real"), *parts);
    const Snapshot original = save_builder::snapshot(folder);
    SaveEditor ed(SaveGame{folder});
    ed.record(SetSkill{0, 4});
    const QString dest = m_saves + QStringLiteral("/000012 - Real edited");
    ed.save_as(dest);
    const auto before = resources(sav(folder));
    const auto after = resources(sav(dest));
    for (const auto& [name, bytes] : before)
        if (name != QLatin1String("module.ifo")) {
            EXPECT_EQ(after.at(name), bytes) << name.toStdString();
        }
    EXPECT_EQ(file(dest + QStringLiteral("/screen.tga")), file(folder + QStringLiteral("/screen.tga")));
    // Everything in player.bic but the edited rank is as the game wrote it.
    SaveEditor reread(SaveGame{dest});
    GffStruct& player = SaveEditor::player_struct(*reread.player_bic_tree());
    player.get_list("SkillList")
        ->structs[0]
        .set_scalar("Rank", brinmarch::GffType::Byte,
                    *SaveEditor::player_struct(*SaveEditor(SaveGame{folder}).player_bic_tree())
                         .get_list("SkillList")
                         ->structs[0]
                         .get_int("Rank"));
    EXPECT_EQ(write_gff(*reread.player_bic_tree()), parts->player_bic);

    // Overwrite with a backup, and the backup is the original byte for byte.
    SaveEditor again(SaveGame{dest});
    again.record(SetSkill{1, 2});
    again.save_as(dest, true, m_backups);
    ASSERT_EQ(entries(m_backups).size(), 1u);
    EXPECT_EQ(save_builder::snapshot(m_backups + QLatin1Char('/') + entries(m_backups).first()).size(),
              original.size());
    EXPECT_EQ(save_builder::snapshot(folder), original);
}

namespace
{

// The stored size of the n-th resource entry of an archive on disk, set to `size`.
void set_entry_size(const QString& sav, int entry, quint32 size)
{
    QFile f(sav);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray head = f.read(32);
    const auto u32 = [&](int at) {
        return quint32(quint8(head[at])) | quint32(quint8(head[at + 1])) << 8 |
               quint32(quint8(head[at + 2])) << 16 | quint32(quint8(head[at + 3])) << 24;
    };
    ASSERT_TRUE(f.seek(qint64(u32(28)) + entry * 8 + 4));
    const char bytes[4] = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    ASSERT_EQ(f.write(bytes, 4), 4);
}

} // namespace

TEST_F(CommitTest, ADamagedSourceIsRefusedNamingTheResource)
{
    // Cut the archive inside the resource stored last: a reader sees it shorter, and a copy of
    // what can be read would verify against that same reading.
    const QByteArray sav_bytes = file(sav(m_folder));
    const auto dir = test_erf::directory(sav_bytes);
    const auto last = std::max_element(dir.begin(), dir.end(),
                                       [](const auto& a, const auto& b) { return a.offset < b.offset; });
    ASSERT_NE(last, dir.end());
    QFile cut(sav(m_folder));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(last->offset + last->size / 2));
    cut.close();
    const Snapshot damaged = save_builder::snapshot(m_folder);

    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    for (bool overwrite : {false, true}) {
        const QString dest = overwrite ? m_folder : m_saves + QStringLiteral("/000008 - Copy");
        const QString text = message_of([&] { ed.save_as(dest, overwrite, m_backups); });
        EXPECT_TRUE(text.contains(last->file_name()) && text.contains(QStringLiteral("damaged")))
            << text.toStdString();
    }
    EXPECT_EQ(entries(m_saves), QStringList{QStringLiteral("000007 - Before the Barrows")});
    EXPECT_FALSE(QFileInfo::exists(m_backups));
    EXPECT_EQ(save_builder::snapshot(m_folder), damaged);
}

// Files far larger than the game writes, or resources the archive cannot hold, are refused
// before anything is read; the files here are sparse, so they cost no disk.
TEST_F(CommitTest, OversizedAndOutOfRangeFilesAreRefusedBeforeReading)
{
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> damage;
        const char* expected;
    };
    const qint64 huge = qint64(2) << 30;
    const Case cases[] = {
        {"a 2 GB player.bic",
         [&](const QString& folder) { QFile(folder + QStringLiteral("/player.bic")).resize(huge); },
         "player.bic is 2048.0 MB"},
        {"module.ifo running to the end of a 2 GB archive",
         [&](const QString& folder) {
             QFile(sav(folder)).resize(huge);
             set_entry_size(sav(folder), 0, quint32(huge - 4096));
         },
         "module.ifo is"},
        {"module.ifo running past the end of the archive",
         [&](const QString& folder) { set_entry_size(sav(folder), 0, 0x7FFFFFF0u); },
         "module.ifo runs past the end"},
        {"an archive that is not one",
         [&](const QString& folder) {
             QFile f(sav(folder));
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write("plain text, not an archive");
         },
         "is not a save archive"},
        {"an archive cut short in its directory",
         [&](const QString& folder) { QFile(sav(folder)).resize(170); },
         "is damaged or cut short: it holds 0 of the"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder =
            save_builder::write_save(m_saves, QStringLiteral("00010%1 - Odd").arg(n++), m_parts);
        c.damage(folder);
        SaveEditor ed(SaveGame{folder});
        const QString text = message_of([&] { ed.character_trees(); });
        EXPECT_TRUE(text.contains(QLatin1String(c.expected))) << text.toStdString();
        const QString summary = message_of([&] { SaveGame{folder}.module_info(); });
        if (QLatin1String(c.expected).startsWith(QLatin1String("module.ifo"))) {
            EXPECT_TRUE(summary.contains(QLatin1String(c.expected))) << summary.toStdString();
        }
    }
}

// Names Windows refuses bind the names a player types, not folders that already exist here.
TEST_F(CommitTest, ExistingFoldersWithNamesWindowsRefusesCanBeOverwrittenAndRestored)
{
    for (const char* existing : {"000009 - Act 1: Arrival", "000010 - What now?", "000011 - Trailing dot."}) {
        SCOPED_TRACE(existing);
        const QString folder = save_builder::write_save(m_saves, QString::fromUtf8(existing), m_parts);
        const Snapshot before = save_builder::snapshot(folder);
        SaveEditor ed(SaveGame{folder});
        ed.record(SetSkill{2, 6});
        EXPECT_TRUE(message_of([&] {
                        ed.save_as(folder + QStringLiteral(" copy?"));
                    }).startsWith(QStringLiteral("cannot save as")));
        EXPECT_EQ(ed.save_as(folder, true, m_backups).folder, folder);

        std::optional<Backup> kept;
        for (const Backup& b : list_backups(m_backups))
            if (b.original_name == QString::fromUtf8(existing)) kept = b;
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(save_builder::snapshot(kept->folder), before);
        const SaveGame restored = restore(*kept, m_saves);
        EXPECT_TRUE(restored.name().endsWith(QString::fromUtf8(existing).mid(9)))
            << restored.name().toStdString();
        EXPECT_EQ(save_builder::snapshot(restored.folder), before);
        EXPECT_THROW(restore(*kept, m_saves, QStringLiteral("Typed: new")), SaveEditError);
    }
}

// What a crash in the middle of an overwrite leaves, put right by the next look at the folder.
TEST_F(CommitTest, AnInterruptedOverwriteIsPutRightAtTheNextScan)
{
    const QString aside = m_folder + ASIDE_SUFFIX;
    const QString staging = m_folder + STAGING_SUFFIX;
    // Stopped after the old save stepped aside: it goes back under its name.
    QDir().rename(m_folder, aside);
    make_work_folder(staging);
    std::vector<SaveGame> found = listed_saves(m_saves);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().folder, m_folder);
    EXPECT_EQ(save_builder::snapshot(m_folder), m_original);
    EXPECT_FALSE(QFileInfo::exists(aside));

    // Stopped after the new save moved in: the old one goes to the backups, where it can be restored.
    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    ed.save_as(m_folder, true, m_backups);
    const Snapshot written = save_builder::snapshot(m_folder);
    const std::vector<Backup> before = list_backups(m_backups);
    ASSERT_EQ(before.size(), 1u);
    QDir().rename(before.front().folder, aside);
    mark_work_folder(m_folder); // the new save holds its marker until the old one is dealt with
    found = listed_saves(m_saves);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(save_builder::snapshot(found.front().folder), written);
    const std::vector<Backup> after = list_backups(m_backups);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().original_name, QFileInfo(m_folder).fileName());
    EXPECT_EQ(save_builder::snapshot(after.front().folder), m_original);
    EXPECT_FALSE(QFileInfo::exists(aside));

    // Tried again after a failure that left the old save aside, an overwrite puts it back first.
    SaveEditor again(SaveGame{m_folder});
    again.record(SetSkill{2, 4});
    QDir().rename(m_folder, aside);
    make_work_folder(staging);
    EXPECT_EQ(message_of([&] { again.save_as(m_folder, true, m_backups); }), QString());
    EXPECT_FALSE(QFileInfo::exists(aside));
    EXPECT_EQ(list_backups(m_backups).size(), 2u);
}

// A Save as New stopped before its folder appeared may hold the only copy of its edits: a whole
// one is kept among the backups, where it can be restored; one cut short is cleared, as is a
// restore or a copy into the backups that stopped part-way.
TEST_F(CommitTest, AnInterruptedSaveAsNewIsKeptAmongTheBackupsWhenWhole)
{
    const QString whole = m_saves + QStringLiteral("/000009 - New") + STAGING_SUFFIX;
    const QString cut = m_saves + QStringLiteral("/000010 - Cut") + STAGING_SUFFIX;
    for (const QString& staging : {whole, cut}) {
        make_work_folder(staging);
        for (const QString& f : entries(m_folder))
            QFile::copy(m_folder + QLatin1Char('/') + f, staging + QLatin1Char('/') + f);
    }
    QFile(sav(cut)).resize(QFileInfo(sav(cut)).size() - 10);
    const QString restoring = m_saves + QStringLiteral("/000011 - Restoring") + COPY_SUFFIX;
    const QString backing_up = m_backups + QStringLiteral("/20240101-000000 - Old") + COPY_SUFFIX;
    folder_tree::put(restoring + QStringLiteral("/savenfo.txt"), "part");
    folder_tree::put(backing_up + QStringLiteral("/savenfo.txt"), "part");
    mark_work_folder(restoring);
    mark_work_folder(backing_up);
    const std::vector<SaveGame> found = listed_saves(m_saves);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().folder, m_folder);
    const std::vector<Backup> kept = list_backups(m_backups);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().original_name, QStringLiteral("000009 - New"));
    EXPECT_EQ(save_builder::snapshot(kept.front().folder), m_original);
    EXPECT_FALSE(QFileInfo::exists(whole));
    EXPECT_FALSE(QFileInfo::exists(cut));
    EXPECT_FALSE(QFileInfo::exists(restoring));
    EXPECT_FALSE(QFileInfo::exists(backing_up));
    EXPECT_EQ(QFileInfo(restore(kept.front(), m_saves).folder).fileName(), QStringLiteral("000001 - New"));
}

#ifdef Q_OS_UNIX
// Sub-folders and links in a save folder travel into the new save, links as links and never
// followed; an overwrite without a backup deletes the old folder only once everything is
// carried. What cannot be carried refuses the commit by name.
TEST_F(CommitTest, SubFoldersAndLinksTravelWithTheSave)
{
    const QString outside = m_dir.filePath(QStringLiteral("elsewhere"));
    folder_tree::put(outside + QStringLiteral("/picture.tga"), "a picture kept elsewhere");
    folder_tree::put(m_folder + QStringLiteral("/notes/deep/plan.txt"), "the plan");
    folder_tree::put(m_folder + QStringLiteral("/notes/empty.txt"), "");
    QDir().mkpath(m_folder + QStringLiteral("/empty folder"));
    QFile::remove(m_folder + QStringLiteral("/screen.tga"));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/picture.tga"), m_folder + QStringLiteral("/screen.tga")));
    ASSERT_TRUE(QFile::link(outside, m_folder + QStringLiteral("/linked folder")));
    ASSERT_TRUE(QFile::link(QStringLiteral("gone.txt"), m_folder + QStringLiteral("/notes/dangling")));
    const auto links_of = [](const QString& folder) {
        QStringList out;
        for (const char* name : {"/screen.tga", "/linked folder", "/notes/dangling"})
            out << link_target(folder + QLatin1String(name)).value_or(QStringLiteral("(no link)"));
        return out;
    };
    const QStringList links = links_of(m_folder);
    const Snapshot outside_before = save_builder::snapshot(outside);

    struct Case {
        const char* what;
        bool overwrite;
    };
    for (const Case& c : {Case{"save as new", false}, Case{"overwrite without a backup", true}}) {
        SCOPED_TRACE(c.what);
        const QString kept = m_dir.filePath(QStringLiteral("kept"));
        FileOps().copy_tree(m_folder, kept);
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, 6});
        const QString dest = c.overwrite ? m_folder : m_saves + QStringLiteral("/000008 - Carried");
        ed.save_as(dest, c.overwrite);
        EXPECT_EQ(links_of(dest), links);
        EXPECT_EQ(file(dest + QStringLiteral("/notes/deep/plan.txt")), "the plan");
        EXPECT_TRUE(QFileInfo::exists(dest + QStringLiteral("/notes/empty.txt")));
        EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/empty folder")).isDir());
        EXPECT_EQ(first_not_carried(kept, dest, {QStringLiteral("quiet_roads.sav"), QStringLiteral("player.bic")}),
                  std::nullopt);
        EXPECT_EQ(save_builder::snapshot(outside), outside_before) << "never written through a link";
        QDir(kept).removeRecursively();
    }

    const QString odd = m_folder + QStringLiteral("/notes/odd entry");
    ASSERT_EQ(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
    SaveEditor other(SaveGame{m_folder});
    other.record(SetSkill{2, 5});
    const QStringList before = entries(m_saves);
    const QString text = message_of([&] { other.save_as(m_saves + QStringLiteral("/000009 - Odd")); });
    EXPECT_TRUE(text.contains(QStringLiteral("odd entry"))) << text.toStdString();
    EXPECT_EQ(entries(m_saves), before);
}

#ifdef Q_OS_UNIX
// An entry of the player's named like this program's work marker is never dropped: every commit
// is refused before it writes anything, naming it. The marker a commit cut short left is the
// program's own and stays behind.
TEST_F(CommitTest, AnEntryNamedLikeTheMarkerIsNeverDropped)
{
    const QString marker = m_folder + QLatin1Char('/') + WORK_MARKER;
    const std::function<void()> kinds[] = {
        [&] { folder_tree::put(marker, "the player's own notes"); },
        [&] { folder_tree::put(marker + QStringLiteral("/notes.txt"), "in a folder"); },
        [&] { ASSERT_TRUE(QFile::link(QStringLiteral("savenfo.txt"), marker)); },
    };
    const std::pair<bool, bool> commits[] = {{false, false}, {true, true}, {true, false}};
    for (size_t k = 0; k < std::size(kinds); ++k) {
        for (const std::pair<bool, bool>& commit : commits) {
        const bool overwrite = commit.first, backup = commit.second;
            SCOPED_TRACE(testing::Message() << "kind " << k << (overwrite ? ", overwriting" : ", as new")
                                            << (backup ? " with a backup" : ""));
            FileOps().remove_tree(marker);
            kinds[k]();
            const Snapshot saves_before = save_builder::snapshot(m_saves);
            const QStringList names_before = entries(m_saves);
            SaveEditor ed(SaveGame{m_folder});
            ed.record(SetSkill{2, 6});
            const QString dest = overwrite ? m_folder : m_saves + QStringLiteral("/000008 - After");
            EXPECT_EQ(message_of([&] { ed.save_as(dest, overwrite, backup ? std::optional(m_backups) : std::nullopt); }),
                      QStringLiteral("cannot save: the save folder %1 holds '.hm-work', a name this program keeps "
                                     "for its own work, so the new save could not carry it; rename it or move it "
                                     "out of the save folder, then save again")
                          .arg(m_folder));
            EXPECT_EQ(save_builder::snapshot(m_saves), saves_before);
            EXPECT_EQ(entries(m_saves), names_before);
            EXPECT_FALSE(QFileInfo::exists(m_backups));
        }
    }

    FileOps().remove_tree(marker);
    int rank = 6;
    for (const std::pair<bool, bool>& commit : commits) {
        const bool overwrite = commit.first, backup = commit.second;
        SCOPED_TRACE(testing::Message() << "the program's own marker" << (overwrite ? ", overwriting" : ", as new"));
        mark_work_folder(m_folder);
        SaveEditor ed(SaveGame{m_folder});
        ed.record(SetSkill{2, ++rank});
        const QString dest = overwrite ? m_folder : m_saves + QStringLiteral("/000008 - After");
        EXPECT_EQ(message_of([&] { ed.save_as(dest, overwrite, backup ? std::optional(m_backups) : std::nullopt); }),
                  QString());
        EXPECT_FALSE(QFileInfo::exists(dest + QLatin1Char('/') + WORK_MARKER));
        if (!overwrite) FileOps().remove_tree(dest);
    }
}
#endif

// A save whose folder name the game made too long to take a work suffix is overwritten, with a
// backup and without: its work goes by a short name, and nothing is left beside it.
TEST_F(CommitTest, ASaveNamedTooLongForWorkNamesIsOverwritten)
{
    const QString name = QStringLiteral("000001 - ") + QString(237, QLatin1Char('n'));
    ASSERT_EQ(QFile::encodeName(name).size(), 246);
    const QString folder = save_builder::write_save(m_saves, name, m_parts);
    const Snapshot original = save_builder::snapshot(folder);
    const QStringList names{name, QFileInfo(m_folder).fileName()};
    int rank = 6;
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with a backup" : "without one");
        SaveEditor ed(SaveGame{folder});
        ed.record(SetSkill{2, ++rank});
        EXPECT_EQ(message_of([&] { ed.save_as(folder, true, backup ? std::optional(m_backups) : std::nullopt); }),
                  QString());
        EXPECT_EQ(folder_tree::entries(m_saves), names);
        SaveEditor reread(SaveGame{folder});
        EXPECT_EQ(SaveEditor::player_struct(reread.module_tree()).get_list("SkillList")->structs[2].get_int("Rank"),
                  rank);
    }
    const std::vector<Backup> kept = list_backups(m_backups);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(save_builder::snapshot(kept.front().folder), original);
    EXPECT_TRUE(name.startsWith(kept.front().original_name)) << kept.front().original_name.toStdString();
}

// Such an overwrite cut short is put right before the next listing, under the save's own name:
// stopped with the old save aside it goes back, stopped with the new one in place the old one
// goes into the backups, and the folder the old one was to step aside into goes when empty.
TEST_F(CommitTest, AnOverwriteOfASaveNamedTooLongCutShortIsPutRight)
{
    const QString name = QStringLiteral("000001 - ") + QString(237, QLatin1Char('n'));
    const QString folder = save_builder::write_save(m_saves, name, m_parts);
    const Snapshot original = save_builder::snapshot(folder);
    const QString aside = aside_path(folder), staging = staging_path(folder);
    const QString holder = QFileInfo(aside).absolutePath();
    const QStringList names{name, QFileInfo(m_folder).fileName()};

    // Killed with the folder to step aside into made, and nothing in it.
    folder_tree::make_dir(holder);
    EXPECT_EQ(listed_saves(m_saves).size(), 2u);
    EXPECT_EQ(folder_tree::entries(m_saves), names);

    // Killed with the old save aside and the new one staged.
    FileOps().copy_tree(folder, staging);
    folder_tree::put(staging + QStringLiteral("/edited.txt"), "the edits");
    mark_work_folder(staging);
    folder_tree::make_dir(holder);
    ASSERT_TRUE(QDir().rename(folder, aside));
    EXPECT_EQ(next_free_save_number(m_saves), 2) << "its number stays taken";
    const std::vector<SaveGame> back = listed_saves(m_saves);
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(save_builder::snapshot(folder), original);
    EXPECT_FALSE(QFileInfo::exists(holder));
    // The edited save staged whole is kept among the backups.
    EXPECT_FALSE(QFileInfo::exists(staging));
    ASSERT_EQ(list_backups(m_backups).size(), 1u);

    // Killed with the new save in place and the old one still aside.
    FileOps().copy_tree(folder, staging);
    folder_tree::put(staging + QStringLiteral("/edited.txt"), "the edits");
    mark_work_folder(staging);
    folder_tree::make_dir(holder);
    ASSERT_TRUE(QDir().rename(folder, aside));
    ASSERT_TRUE(QDir().rename(staging, folder));
    EXPECT_EQ(listed_saves(m_saves).size(), 2u);
    EXPECT_EQ(folder_tree::entries(m_saves), names);
    EXPECT_FALSE(is_marked_work_folder(folder));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/edited.txt")));
    const std::vector<Backup> kept = list_backups(m_backups);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                            [&](const Backup& b) { return save_builder::snapshot(b.folder) == original; }));
    EXPECT_EQ(folder_tree::entries(m_saves), names);
}

// Whatever turns up in the old save while an overwrite without a backup runs is not deleted:
// the old save is kept, and the message says where.
TEST_F(CommitTest, AnOverwriteWithoutBackupKeepsTheOldSaveWhenItHoldsWhatWasNotCarried)
{
    class LateFileOps : public FileOps
    {
    public:
        void rename(const QString& from, const QString& to) override
        {
            FileOps::rename(from, to);
            if (to.endsWith(ASIDE_SUFFIX)) folder_tree::put(to + QStringLiteral("/late/arrival.txt"), "late");
        }
    } late;
    FileOps* previous = set_file_ops(&late);
    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    bool written = false;
    try {
        ed.save_as(m_folder, true);
    } catch (const SaveWrittenError& e) {
        written = true;
        EXPECT_TRUE(e.message().contains(QStringLiteral("'late'"))) << e.what();
    }
    set_file_ops(previous);
    EXPECT_TRUE(written);
    EXPECT_EQ(file(m_folder + ASIDE_SUFFIX + QStringLiteral("/late/arrival.txt")), "late");
    // The next listing keeps it among the backups.
    listed_saves(m_saves);
    const std::vector<Backup> backups = list_backups(m_backups);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(file(backups.front().folder + QStringLiteral("/late/arrival.txt")), "late");
}

// A huge sparse file in a save (a player.bic of gigabytes, refused as damaged) is copied with its
// holes, so the copy costs no disk; the commit tells how far it has come, up to the whole.
TEST_F(CommitTest, CopiesKeepHolesAndTheCommitReportsItsProgress)
{
    const QString bic = m_folder + QStringLiteral("/player.bic");
    const qint64 huge = qint64(4) << 30;
    {
        QFile f(bic);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(huge));
        ASSERT_TRUE(f.seek(huge / 2));
        ASSERT_EQ(f.write("data in the middle"), 18);
    }
    struct stat source {};
    ASSERT_EQ(::stat(QFile::encodeName(bic).constData(), &source), 0);
    if (qint64(source.st_blocks) * 512 > (qint64(64) << 20)) GTEST_SKIP() << "this file system keeps no holes";

    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetStoreMarkUp{QStringLiteral("BREE_MARKET"), 140});
    std::vector<std::pair<qint64, qint64>> steps;
    const SaveGame out = ed.save_as(m_saves + QStringLiteral("/000008 - Sparse"), false, std::nullopt,
                                    [&](qint64 done, qint64 total) { steps.emplace_back(done, total); });
    const QString copy = out.folder + QStringLiteral("/player.bic");
    struct stat copied {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &copied), 0);
    EXPECT_EQ(qint64(copied.st_size), huge);
    EXPECT_LT(qint64(copied.st_blocks) * 512, qint64(64) << 20);
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.seek(huge / 2 - 4));
    EXPECT_EQ(f.read(22), QByteArray(4, '\0') + "data in the middle");

    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front().first, 0);
    EXPECT_GT(steps.front().second, huge);
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i].first, steps[i - 1].first);
        EXPECT_EQ(steps[i].second, steps.front().second);
    }
    EXPECT_EQ(steps.back().first, steps.back().second);
}

// A save folder that is itself a link is backed up as a copy of what it holds; the folder it
// names is left as it was.
TEST_F(CommitTest, ASaveFolderThatIsALinkIsBackedUpAsItsContent)
{
    const QString real = m_dir.filePath(QStringLiteral("elsewhere/000012 - Kept elsewhere"));
    save_builder::write_save(m_dir.filePath(QStringLiteral("elsewhere")),
                             QStringLiteral("000012 - Kept elsewhere"), m_parts);
    const QString linked = m_saves + QStringLiteral("/000012 - Kept elsewhere");
    ASSERT_TRUE(QFile::link(real, linked));
    const Snapshot original = save_builder::snapshot(real);
    SaveEditor ed(SaveGame{linked});
    ed.record(SetSkill{2, 6});
    ed.save_as(linked, true, m_backups);
    const std::vector<Backup> backups = list_backups(m_backups);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_FALSE(QFileInfo(backups.front().folder).isSymLink());
    EXPECT_EQ(save_builder::snapshot(backups.front().folder), original);
    EXPECT_EQ(save_builder::snapshot(real), original);
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
}

// A save holding a name that is not valid text, and a read-only folder with a link out of the
// save in it: every commit carries them byte for byte, and the removal of the old save (or of
// its copy into the backups on another volume) never follows the link nor changes what it names.
TEST_F(CommitTest, NamesThatAreNotTextAndLinksInReadOnlyFoldersTravelAndGo)
{
    struct Case {
        const char* what;
        bool overwrite;
        bool backup;
    };
    const Case cases[] = {{"save as new", false, false},
                          {"overwrite without a backup", true, false},
                          {"overwrite with a backup on another volume", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = save_builder::write_save(
            dir.filePath(QStringLiteral("saves")), QStringLiteral("000007 - Before the Barrows"), m_parts);
        const QString outside = dir.filePath(QStringLiteral("outside.txt"));
        odd_entries::put(folder, outside);
        const std::string odd = odd_entries::describe(folder),
                          outside_before = odd_entries::file_state(outside);
        const QString backups = dir.filePath(QStringLiteral("hollowmere_backups"));
        const QString dest = c.overwrite ? folder : dir.filePath(QStringLiteral("saves/000008 - New"));
        FailingOps other_volume(0, Fault::before);
        other_volume.m_cross_device = true;
        SaveEditor ed(SaveGame{folder});
        ed.record(SetSkill{2, 6});
        QString error;
        const bool ran = as_a_player::run([&] {
            OpsGuard guard(&other_volume);
            error = message_of(
                [&] { ed.save_as(dest, c.overwrite, c.backup ? std::optional(backups) : std::nullopt); });
        });
        if (!ran) GTEST_SKIP() << "file permissions cannot be made to bind here";
        EXPECT_EQ(error, QString());
        EXPECT_EQ(odd_entries::describe(dest), odd);
        EXPECT_EQ(odd_entries::file_state(outside), outside_before) << "changed through a link";
        EXPECT_FALSE(QFileInfo::exists(folder + ASIDE_SUFFIX));
        if (c.backup) {
            const std::vector<Backup> kept = list_backups(backups);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(odd_entries::describe(kept.front().folder), odd);
        }
        if (!c.overwrite) {
            // What the verify and the check before a deletion look at.
            const QStringList rewritten{QStringLiteral("quiet_roads.sav"), QStringLiteral("player.bic")};
            EXPECT_EQ(first_not_carried(folder, dest, rewritten), std::nullopt);
            std::filesystem::remove(native_path(dest) / "maps" / "Gr\xFCn" / "plan.txt");
            EXPECT_EQ(first_not_carried(folder, dest, rewritten), QStringLiteral("maps/Gr\\xFCn/plan.txt"));
        }
        odd_entries::clear(dir.path());
    }
}

// A tree's own folders are made removable whatever their mode; what cannot be removed (a file
// in someone else's folder, whose mode is not ours to change) is named, its bytes shown where
// they are not text, and that folder's mode is left as it was.
TEST_F(CommitTest, ARemovalClearsItsOwnFoldersAndNamesTheEntryThatCannotGo)
{
    const QString tree = m_dir.filePath(QStringLiteral("tree"));
    folder_tree::put(tree + QStringLiteral("/sealed/inner.txt"), "goes");
    folder_tree::put(tree + QStringLiteral("/read only/inner.txt"), "goes");
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/sealed")).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/read only")).constData(), 0555), 0);
    QString error;
    const bool ran = as_a_player::run([&] { error = message_of([&] { FileOps().remove_tree(tree); }); });
    if (!ran) GTEST_SKIP() << "file permissions cannot be made to bind here";
    EXPECT_EQ(error, QString());
    EXPECT_FALSE(QFileInfo::exists(tree));

    if (::geteuid() != 0) return; // someone else's folder takes root to make
    const QString locked = tree + QStringLiteral("/locked");
    folder_tree::make_dir(locked);
    std::ofstream(native_path(locked) / odd_entries::LATIN1_NAME) << "stays";
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), 65534, 65534), 0);
    as_a_player::run([&] { error = message_of([&] { FileOps().remove_tree(tree); }); });
    EXPECT_TRUE(error.startsWith(locked + QLatin1Char('/') + odd_entries::LATIN1_SHOWN +
                                 QStringLiteral(": cannot delete")))
        << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(locked).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    EXPECT_TRUE(std::filesystem::exists(native_path(locked) / odd_entries::LATIN1_NAME));
}

// A copy into the backups that was cut short does not hold back the next one of the same name:
// the old save left aside goes into the backups at the first scan.
TEST_F(CommitTest, ACopyIntoTheBackupsCutShortDoesNotHoldBackTheNextScan)
{
    const QString aside = m_folder + ASIDE_SUFFIX;
    FileOps().copy_tree(m_folder, aside);
    mark_work_folder(m_folder);
    // Left by a copy that was killed, under each name the scan could pick in the next seconds.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s <= 2; ++s) {
        const QString copy = m_backups + QLatin1Char('/') +
                             now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                             QStringLiteral(" - 000007 - Before the Barrows") + COPY_SUFFIX;
        folder_tree::put(copy + QStringLiteral("/savenfo.txt"), "part");
        mark_work_folder(copy);
    }
    FailingOps other_volume(0, Fault::before);
    other_volume.m_cross_device = true;
    std::vector<SaveGame> found;
    {
        OpsGuard guard(&other_volume);
        found = listed_saves(m_saves);
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().folder, m_folder);
    EXPECT_FALSE(QFileInfo::exists(aside));
    const std::vector<Backup> kept = list_backups(m_backups);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(save_builder::snapshot(kept.front().folder), m_original);
    EXPECT_EQ(entries(m_backups).size(), 1u) << "the dead copies are cleared";
}

#endif

#ifdef Q_OS_UNIX
namespace
{

// Caps the size of any file this process writes, as a full disk would; restored on leaving.
struct FileSizeCap {
    explicit FileSizeCap(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = m_saved;
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

// A disk that fills up part-way takes a short write and gives its reason on the next one: the
// message carries that reason ("No space left on device" on a full disk; "File too large" under
// the cap used here) and says where the save is, not "Unknown error".
TEST_F(CommitTest, AFullDiskIsNamedAndTheMessageSaysWhereTheSaveIs)
{
    const QString expected = QString::fromLocal8Bit(std::strerror(EFBIG));
    const QString big = m_dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200000, 'x'));
    }
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    FileOps real;
    const Case cases[] = {
        {"copy a file", [&] { real.copy_file(big, m_dir.filePath(QStringLiteral("copy.bin"))); }},
        {"write a file",
         [&] { real.write_file(m_dir.filePath(QStringLiteral("written.bin")), QByteArray(200000, 'y')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString text;
        {
            FileSizeCap cap(65536);
            text = message_of(c.write);
        }
        EXPECT_TRUE(text.endsWith(expected)) << text.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("copy.bin"))));

    // A save whose screenshot no longer fits.
    {
        QFile shot(m_folder + QStringLiteral("/screen.tga"));
        ASSERT_TRUE(shot.open(QIODevice::WriteOnly));
        shot.write(QByteArray(200000, 'z'));
    }
    m_original = save_builder::snapshot(m_folder);
    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    for (bool overwrite : {false, true}) {
        QString text;
        {
            FileSizeCap cap(65536);
            text = message_of([&] {
                ed.save_as(overwrite ? m_folder : m_saves + QStringLiteral("/000008 - New"), overwrite,
                           m_backups);
            });
        }
        EXPECT_TRUE(text.contains(expected) &&
                    text.endsWith(QStringLiteral("the save is still at ") + m_folder))
            << text.toStdString();
    }
    EXPECT_EQ(save_builder::snapshot(m_folder), m_original);
    EXPECT_EQ(entries(m_saves), QStringList{QStringLiteral("000007 - Before the Barrows")});
}
#endif

// An archive whose header claims 2^31-1 resources, grown by a 3 GB hole: the session opens it for
// the resources its tables have room for, and Save as New refuses it as damaged at once.
TEST_F(CommitTest, AnArchiveClaimingMoreThanItHoldsIsRefusedAtOnce)
{
    QByteArray bytes = file(sav(m_folder));
    const qint64 listed = qint64(test_erf::directory(bytes).size());
    bytes[16] = '\xFF';
    bytes[17] = '\xFF';
    bytes[18] = '\xFF';
    bytes[19] = '\x7F';
    if (!sparse_file::write(sav(m_folder), bytes)) GTEST_SKIP() << "this file system keeps no holes";

    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    const QString text = message_of([&] { ed.save_as(m_saves + QStringLiteral("/000008 - Copy")); });
    EXPECT_TRUE(text.contains(sav(m_folder)) && text.contains(QStringLiteral("damaged")) &&
                text.contains(QStringLiteral("only %1 of its 2147483647").arg(listed)))
        << text.toStdString();
    EXPECT_EQ(entries(m_saves), QStringList{QStringLiteral("000007 - Before the Barrows")});
    EXPECT_EQ(QFileInfo(sav(m_folder)).size(), sparse_file::THREE_GB);
}

namespace
{

// A disk that takes the bytes of a file and then fails to flush them, for the files whose
// names end as given.
class FlushFailingOps : public FileOps
{
public:
    FlushFailingOps(QString suffix, int error) : m_suffix(std::move(suffix)), m_error(error) {}
    void sync_file(QFileDevice& file, const QString& path) override
    {
        FileOps::sync_file(file, path);
        if (path.endsWith(m_suffix))
            throw brinmarch::IoError(path, QString::fromLocal8Bit(std::strerror(m_error)));
    }

private:
    QString m_suffix;
    int m_error;
};

} // namespace

// A flush that fails, of the new player.bic or of the work marker, fails the commit: the old
// save stays listed whole, and the same commit goes through once the disk takes it.
TEST_F(CommitTest, AFailedFlushOfAWrittenFileFailsTheCommit)
{
    struct Case {
        const char* what;
        QString suffix;
        int error;
        bool overwrite;
        bool backup;
    };
    const Case cases[] = {
        {"save as new, player.bic, I/O error", QStringLiteral("/player.bic"), EIO, false, false},
        {"save as new, player.bic, disk full", QStringLiteral("/player.bic"), ENOSPC, false, false},
        {"overwrite without backup, player.bic", QStringLiteral("/player.bic"), EIO, true, false},
        {"overwrite with backup, player.bic", QStringLiteral("/player.bic"), ENOSPC, true, true},
        {"save as new, the marker", QLatin1Char('/') + WORK_MARKER, EIO, false, false},
        {"overwrite without backup, the marker", QLatin1Char('/') + WORK_MARKER, ENOSPC, true, false},
    };
    const QString name = QStringLiteral("000007 - Before the Barrows");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString saves = dir.filePath(QStringLiteral("saves"));
        const QString backups = dir.filePath(QStringLiteral("hollowmere_backups"));
        const QString folder = save_builder::write_save(saves, name, m_parts);
        const Snapshot original = save_builder::snapshot(folder);
        const QString dest = c.overwrite ? folder : saves + QStringLiteral("/000008 - New");
        const std::optional<QString> backups_dir = c.backup ? std::optional<QString>(backups) : std::nullopt;
        SaveEditor ed(SaveGame{folder});
        ed.record(SetSkill{2, 6});
        QString text;
        bool written = false;
        {
            FlushFailingOps ops(c.suffix, c.error);
            OpsGuard guard(&ops);
            try {
                ed.save_as(dest, c.overwrite, backups_dir);
            } catch (const SaveWrittenError& e) {
                written = true;
                text = e.message();
            } catch (const std::exception& e) {
                text = QString::fromUtf8(e.what());
            }
        }
        EXPECT_FALSE(written) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(c.error)))) << text.toStdString();
        const std::vector<SaveGame> listed = listed_saves(saves);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed.front().folder, folder);
        EXPECT_EQ(save_builder::snapshot(folder), original);
        EXPECT_TRUE(list_backups(backups).empty());

        EXPECT_NO_THROW(ed.save_as(dest, c.overwrite, backups_dir));
        EXPECT_EQ(listed_saves(saves).size(), c.overwrite ? 1u : 2u);
        EXPECT_NE(save_builder::snapshot(dest), original);
    }
}

namespace
{

// A disk that says it has more room than it has, as one filled by another program meanwhile.
class RoomyOps : public FileOps
{
public:
    std::optional<qint64> free_space(const QString&) override { return qint64(1) << 40; }
};

// A save folder holding a screenshot of `bytes`.
void add_screenshot(const QString& folder, qsizetype bytes)
{
    folder_tree::put(folder + QStringLiteral("/screen.tga"), QByteArray(bytes, 's'));
}

} // namespace

// An Overwrite with a backup on a disk of its own without room for the old save is refused
// before anything is written, naming what it needs and what there is, and offering the
// overwrite without a backup.
TEST_F(CommitTest, AnOverwriteWhoseBackupCannotFitIsRefusedBeforeAnythingIsWritten)
{
    small_disk::Disk disk(m_backups, qint64(1) << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    add_screenshot(m_folder, 3 << 20);
    m_original = save_builder::snapshot(m_folder);
    SaveEditor ed(SaveGame{m_folder});
    ed.record(SetSkill{2, 6});
    QString text;
    try {
        ed.save_as(m_folder, true, m_backups);
        ADD_FAILURE() << "written";
    } catch (const SaveWrittenError& e) {
        ADD_FAILURE() << "written: " << e.message().toStdString();
    } catch (const SaveEditError& e) {
        text = e.message();
    }
    static const QRegularExpression figures(
        QStringLiteral("the backups disk is full: the old save needs 3\\.[0-9] MB in the backups folder .* which "
                       "has [0-9.]+ (MB|kB|bytes) free; make room there, or overwrite without a backup"));
    EXPECT_TRUE(figures.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(save_builder::snapshot(m_folder), m_original);
    EXPECT_EQ(entries(m_saves), QStringList{QStringLiteral("000007 - Before the Barrows")});
    EXPECT_TRUE(list_backups(m_backups).empty());
    // Offered instead, the overwrite without a backup goes through.
    EXPECT_NO_THROW(ed.save_as(m_folder, true, std::nullopt));
    EXPECT_NE(save_builder::snapshot(m_folder), m_original);
    EXPECT_EQ(listed_saves(m_saves).size(), 1u);
}

// When the backups disk fills up all the same, the commit says so; the old save is listed whole,
// whatever its name's length, and a later overwrite names why it is still there. Once room is
// made, the listing moves an old save of a short name to the backups.
TEST_F(CommitTest, ABackupsDiskThatFillsUpAnywayIsNamedAndTheOldSaveListed)
{
    for (const bool long_name : {false, true}) {
        SCOPED_TRACE(long_name ? "a 255-byte name" : "a short name");
        QTemporaryDir dir;
        const QString saves = dir.filePath(QStringLiteral("saves"));
        const QString backups = dir.filePath(QStringLiteral("hollowmere_backups"));
        small_disk::Disk disk(backups, qint64(1) << 20);
        if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
        const QString name = long_name ? QStringLiteral("000007 - ") + QString(246, QLatin1Char('x'))
                                       : QStringLiteral("000007 - Before the Barrows");
        ASSERT_EQ(QFile::encodeName(name).size(), long_name ? 255 : 27);
        const QString folder = save_builder::write_save(saves, name, m_parts);
        add_screenshot(folder, 3 << 20);
        const Snapshot original = save_builder::snapshot(folder);
        SaveEditor ed(SaveGame{folder});
        ed.record(SetSkill{2, 6});
        QString text;
        {
            RoomyOps roomy;
            OpsGuard guard(&roomy);
            try {
                ed.save_as(folder, true, backups);
                ADD_FAILURE() << "reported as done";
            } catch (const SaveWrittenError& e) {
                text = e.message();
            }
        }
        EXPECT_TRUE(text.contains(QStringLiteral("the backups disk is full"))) << text.toStdString();
        const Snapshot written = save_builder::snapshot(folder);
        EXPECT_NE(written, original);

        // The listing shows the new save and the old one, whole.
        bool old_listed = false, new_listed = false;
        for (const SaveGame& s : listed_saves(saves)) {
            const Snapshot shown = save_builder::snapshot(s.folder);
            old_listed |= shown == original;
            new_listed |= s.folder == folder && shown == written;
        }
        EXPECT_TRUE(old_listed) << "the old save is not listed";
        EXPECT_TRUE(new_listed);
        EXPECT_TRUE(list_backups(backups).empty());

        // A later overwrite says why the old save is still beside the saves.
        SaveEditor again(SaveGame{folder});
        again.record(SetSkill{2, 7});
        const QString later = message_of([&] { again.save_as(folder, true, std::nullopt); });
        if (!later.isEmpty())
            EXPECT_TRUE(later.contains(QStringLiteral("the backups disk is full"))) << later.toStdString();
        if (!long_name) {
            EXPECT_FALSE(later.isEmpty());
            // Room made, the next listing moves it to the backups.
            ASSERT_TRUE(disk.resize(qint64(64) << 20));
            const std::vector<SaveGame> listed = listed_saves(saves);
            ASSERT_EQ(listed.size(), 1u);
            const std::vector<Backup> kept = list_backups(backups);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(save_builder::snapshot(kept.front().folder), original);
        }
    }
}
