#include "quillmoor/session/save_editor.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_scan.h"
#include "support/gff_samples.h"
#include "support/log_capture.h"
#include "support/message_of.h"
#include "support/replay_check.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

#include <random>
#include <thread>

using namespace quillmoor;
using namespace test_edits;

namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        m_folder = save_builder::write_save(m_saves, QStringLiteral("000007 - Before the Barrows"), m_parts);
        m_editor = std::make_unique<SaveEditor>(SaveGame{m_folder});
    }

    SaveEditor& ed() { return *m_editor; }
    std::int64_t skill_rank(Gff& tree, int skill)
    {
        return SaveEditor::player_struct(tree).get_list("SkillList")->structs[size_t(skill)].get_int("Rank").value();
    }
    // Serialised trees the session has decoded, to compare whole states.
    std::vector<Bytes> state_bytes()
    {
        std::vector<Bytes> out{write_gff(ed().module_tree())};
        if (Gff* bic = ed().player_bic_tree())
            out.push_back(write_gff(*bic));
        out.push_back(write_gff(ed().area_tree(QStringLiteral("bree_market"))));
        return out;
    }
    static GffPath area_field(int entry) { return path({{"Mod_Area_list", entry}}); }

    save_builder::Parts m_parts = save_builder::synthetic_parts();
    QTemporaryDir m_dir;
    QString m_saves, m_folder;
    std::unique_ptr<SaveEditor> m_editor;
};

} // namespace

TEST_F(SessionTest, ConstructionAndTrees)
{
    QTemporaryDir empty;
    try {
        SaveEditor none(SaveGame{empty.path()});
        ADD_FAILURE();
    } catch (const SaveEditError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("save has no .sav file"));
    }
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // A save folder named with a byte that is not valid text (a Windows-1252 é) is listed, but
    // no path names it: the session is refused with the reason, not as a save without archive.
    save_builder::write_save(empty.path(), QStringLiteral("000001 - Caf"), m_parts);
    std::filesystem::rename(native_path(empty.filePath(QStringLiteral("000001 - Caf"))),
                            native_path(empty.path()) / "000001 - Caf\xE9");
    const std::vector<SaveGame> listed = scan_save_games(empty.path());
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed.front().problem.has_value());
    EXPECT_TRUE(listed.front().problem->contains(QStringLiteral("name is not valid text")));
    for (const SaveGame& save : {listed.front(), SaveGame{listed.front().folder}}) {
        try {
            SaveEditor odd(save);
            ADD_FAILURE();
        } catch (const SaveEditError& e) {
            EXPECT_EQ(e.message(), *listed.front().problem);
        }
    }
    std::filesystem::remove_all(native_path(empty.path()) / "000001 - Caf\xE9"); // Qt cannot name it
#endif
    EXPECT_FALSE(ed().has_edits());
    EXPECT_EQ(ed().module_root().get_list("Mod_PlayerList")->structs.size(), 1u);
    ASSERT_NE(ed().player_bic_tree(), nullptr);
    EXPECT_EQ(ed().character_trees().size(), 2u);
    // A character file's root serves as its own player struct.
    EXPECT_EQ(&SaveEditor::player_struct(*ed().player_bic_tree()), &ed().player_bic_tree()->root);
    Gff bare;
    EXPECT_THROW(SaveEditor::player_struct(bare), SaveEditError);
}

// A save listed and then deleted or renamed by the game or another window is refused as no
// longer there, and the player is told to refresh the list.
TEST_F(SessionTest, ASaveGoneSinceTheListingIsRefusedAsNoLongerThere)
{
    const QString gone = save_builder::write_save(m_saves, QStringLiteral("000008 - Deleted"), m_parts);
    const QString renamed = save_builder::write_save(m_saves, QStringLiteral("000009 - Renamed"), m_parts);
    const std::vector<SaveGame> listed = scan_save_games(m_saves);
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    ASSERT_TRUE(QDir().rename(renamed, m_saves + QStringLiteral("/000010 - Renamed")));
    for (const SaveGame& save : listed) {
        if (save.folder == m_folder) continue;
        SCOPED_TRACE(save.name().toStdString());
        try {
            SaveEditor none(save);
            ADD_FAILURE();
        } catch (const SaveEditError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("no longer there")) &&
                        e.message().contains(QStringLiteral("Refresh the list")))
                << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("not valid text"))) << e.message().toStdString();
        }
    }
}

TEST_F(SessionTest, PathsThatDoNotResolveNameThePath)
{
    GffStruct& player = SaveEditor::player_struct(ed().module_tree());
    struct Case {
        GffPath path;
        const char* message;
    } cases[] = {
        {path({{"ItemList", 3}}), "item path ItemList[3] does not resolve"},
        {path({{"ItemList", 2}, {"ItemList", 2}}), "item path ItemList[2]/ItemList[2] does not resolve"},
        {path({{"ItemList", 0}, {"ItemList", 0}}), "item path ItemList[0]/ItemList[0] does not resolve"},
    };
    for (const Case& c : cases) {
        try {
            SaveEditor::item_at(player, c.path);
            ADD_FAILURE() << c.message;
        } catch (const SaveEditError& e) {
            EXPECT_EQ(e.message(), QLatin1String(c.message));
        }
    }
    GffStruct& potion = SaveEditor::item_at(player, path({{"ItemList", 2}, {"ItemList", 0}}));
    EXPECT_EQ(*potion.get_bytes("Tag"), Bytes("nw_it_mpotion001"));
    try {
        SaveEditor::property_at(potion, 0);
        ADD_FAILURE();
    } catch (const SaveEditError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("property 0 out of range"));
    }
}

TEST_F(SessionTest, ARowKeepsItsPlaceAndDisappearsWhenReverted)
{
    ed().record(SetSkill{3, 9});
    ed().record(SetModuleInt{path({{"VarTable", 0}}), "Value", 4});
    ed().record(SetSkill{3, 10});
    ASSERT_EQ(ed().pending_changes().size(), 2u);
    EXPECT_EQ(ed().pending_changes()[0].summary, QStringLiteral("8 → 10"));
    // Both character trees changed; module.ifo decides the original.
    EXPECT_EQ(skill_rank(ed().module_tree(), 3), 10);
    EXPECT_EQ(skill_rank(*ed().player_bic_tree(), 3), 10);
    ed().record(SetSkill{3, 8});
    ASSERT_EQ(ed().pending_changes().size(), 1u);
    EXPECT_EQ(ed().pending_changes()[0].kind, QStringLiteral("raw"));
    EXPECT_TRUE(ed().has_character_edits()); // the dirty mark outlives the row
    ASSERT_TRUE(ed().staged_character_bytes().has_value());
    EXPECT_EQ(skill_rank(*ed().player_bic_tree(), 3), 8);
}

TEST_F(SessionTest, WithoutAReadablePlayerBicEditsGoToModuleIfoAlone)
{
    QFile::remove(m_folder + QStringLiteral("/player.bic"));
    SaveEditor session(SaveGame{m_folder});
    session.record(SetSkill{0, 7});
    EXPECT_EQ(session.character_trees().size(), 1u);
    EXPECT_FALSE(session.staged_character_bytes().has_value());
    EXPECT_EQ(skill_rank(session.module_tree(), 0), 7);
}

TEST_F(SessionTest, CoalescingUndoAndRedo)
{
    ed().record(SetSkill{3, 9});
    ed().record(SetSkill{3, 10});
    ed().record(SetSkill{3, 11});
    EXPECT_EQ(ed().command_log().size(), 1u);
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(skill_rank(ed().module_tree(), 3), 8);
    EXPECT_FALSE(ed().has_edits());
    ASSERT_EQ(ed().undone_changes().size(), 1u);
    EXPECT_EQ(ed().undone_changes()[0].summary, QStringLiteral("8 → 11"));
    EXPECT_EQ(ed().undone_count(), 1);
    ASSERT_TRUE(ed().redo());
    EXPECT_EQ(skill_rank(ed().module_tree(), 3), 11);
    EXPECT_TRUE(ed().undone_changes().empty());
    EXPECT_FALSE(ed().redo());

    // 3, 5, 3 are three steps; undo takes back only the last.
    ed().record(SetSkill{5, 1});
    ed().record(SetSkill{3, 2});
    EXPECT_EQ(ed().command_log().size(), 3u);
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(skill_rank(ed().module_tree(), 3), 11);
    EXPECT_EQ(skill_rank(ed().module_tree(), 5), 1);
    // An undo that only changed a surviving row's summary hides no row.
    EXPECT_TRUE(ed().undone_changes().empty());
    EXPECT_EQ(ed().undone_count(), 1);
    // A new edit ends the chance to redo.
    ed().record(SetSkill{0, 1});
    EXPECT_FALSE(ed().can_redo());
    EXPECT_TRUE(ed().undone_changes().empty());
}

TEST_F(SessionTest, UndoRedoDiscardAndReplayRebuildIdenticalStates)
{
    auto bytes = [](SaveEditor& s) {
        return std::vector<Bytes>{write_gff(s.module_tree()), write_gff(*s.player_bic_tree()),
                                  write_gff(s.area_tree(QStringLiteral("bree_market")))};
    };
    const GffPath vars = path({{"VarTable", std::nullopt}});
    std::mt19937 rng(1234);
    int discarded = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SaveEditor session(SaveGame{m_folder});
        for (int step = 0; step < 14; ++step) {
            const int kind = int(rng() % 9);
            try {
                if (kind == 0)
                    session.record(SetSkill{int(rng() % 8), int(rng() % 12)});
                else if (kind == 1)
                    session.record(
                        SetModuleInt{path({{"VarTable", int(rng() % 4)}}), "Value", int(rng() % 5)});
                else if (kind == 2)
                    session.record(SetStoreMarkUp{QStringLiteral("bree_market"), int(rng() % 200)});
                else if (kind == 3)
                    session.record(RemoveModuleEntry{path({{"Mod_Area_list", std::nullopt}}), int(rng() % 5)});
                else if (kind == 4)
                    session.record(RemoveModuleEntry{vars, int(rng() % 4)});
                else if (kind == 5)
                    session.record(AppendModuleEntry{vars, "Value", int(rng() % 5),
                                                     rng() % 2 ? std::optional<int>(0) : std::nullopt});
                else if (kind == 6)
                    session.record(AddSpell{int(rng() % 2), 200 + int(rng() % 4)});
                else if (kind == 7)
                    session.record(DropClass{int(rng() % 2)});
                else if (const auto rows = session.pending_changes(); !rows.empty()) {
                    const PendingChange& row = rows[rng() % rows.size()];
                    discarded += session.discard_change(row.kind, row.key) ? 1 : 0;
                }
            } catch (const SaveEditError&) {
                // an index past the end, or a refused discard: nothing changed
            }
        }
        m_editor.reset(); // the fixture's session is not used here
        replay_check::expect_replays_alike(session, m_folder, bytes);
    }
    EXPECT_GT(discarded, 10); // the mix did discard rows
}

TEST_F(SessionTest, DiscardFindsAnEditThroughARenumberingRemoval)
{
    ed().record(SetModuleInt{path({{"VarTable", 2}}), "Value", 7});
    ed().record(RemoveModuleEntry{path({{"VarTable", std::nullopt}}), 0});
    const ChangeKey moved{MODULE_TARGET, path({{"VarTable", 1}, {"Value", std::nullopt}})};
    const PendingChange* row = ed().staged(QStringLiteral("raw"), moved);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->where, QStringLiteral("module.ifo: VarTable[1]/Value"));

    ASSERT_TRUE(ed().discard_change(QStringLiteral("raw"), moved));
    EXPECT_EQ(ed().command_log().size(), 1u); // the removal stays
    EXPECT_EQ(ed().module_root().get_list("VarTable")->structs.size(), 2u);
    EXPECT_EQ(ed().module_root().get_list("VarTable")->structs[1].get_int("Value"), 1);

    // A pair no command ever filed changes nothing.
    EXPECT_FALSE(ed().discard_change(QStringLiteral("skill"), {qint64(99)}));
    EXPECT_EQ(ed().command_log().size(), 1u);
}

TEST_F(SessionTest, EveryCommandThatMadeARowGoesWithIt)
{
    ed().record(SetSkill{1, 3});
    ed().record(SetSkill{2, 5});
    ed().record(SetSkill{1, 0});
    ed().record(SetSkill{1, 4});
    ASSERT_TRUE(ed().discard_change(QStringLiteral("skill"), {qint64(1)}));
    ASSERT_EQ(ed().command_log().size(), 1u);
    EXPECT_EQ(skill_rank(ed().module_tree(), 1), 0);
    EXPECT_EQ(skill_rank(ed().module_tree(), 2), 5);
}

TEST_F(SessionTest, DiscardsThatWouldBreakLaterEditsAreRefusedWholly)
{
    // Dropping the removal would send the later edit of entry [1] to another entry.
    ed().record(RemoveModuleEntry{path({{"Mod_Area_list", std::nullopt}}), 0});
    ed().record(SetModuleInt{path({{"VarTable", 0}}), "Value", 9});
    ed().record(AppendModuleEntry{path({{"VarTable", std::nullopt}}), "Value", 1});
    ed().record(RemoveModuleEntry{path({{"VarTable", std::nullopt}}), 1});
    ed().record(SetModuleInt{path({{"VarTable", 1}}), "Value", 5});
    const auto before_log = ed().command_log();
    const auto before_state = state_bytes();
    const auto removal_rows = ed().pending_changes();
    const PendingChange removal = removal_rows[3];
    ASSERT_EQ(removal.summary, QStringLiteral("removed entry 1"));
    try {
        ed().discard_change(removal.kind, removal.key);
        ADD_FAILURE();
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("renumbered"))) << e.what();
    }
    EXPECT_EQ(ed().command_log(), before_log);
    EXPECT_EQ(state_bytes(), before_state);

    // Dropping the append would send the later edit of the appended entry past the list's end:
    // refused, unchanged.
    SaveEditor session(SaveGame{m_folder});
    session.record(AppendModuleEntry{path({{"VarTable", std::nullopt}}), "Value", 1});
    session.record(SetModuleInt{path({{"VarTable", 3}}), "Value", 2});
    const auto log = session.command_log();
    const PendingChange add = session.pending_changes()[0];
    try {
        session.discard_change(add.kind, add.key);
        ADD_FAILURE();
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("renumbered"))) << e.what();
    }
    EXPECT_EQ(session.command_log(), log);
    EXPECT_EQ(session.module_root().get_list("VarTable")->structs.size(), 4u);

    // A later edit that needs the discarded one's value fails on the replay: refused, unchanged.
    SaveEditor dependent(SaveGame{m_folder});
    dependent.record(SetModuleInt{path({{"VarTable", 0}}), "Value", 4});
    dependent.record(RequireModuleInt{path({{"VarTable", 0}}), "Value", 4});
    const auto dependent_log = dependent.command_log();
    const PendingChange edit = dependent.pending_changes()[0];
    try {
        dependent.discard_change(edit.kind, edit.key);
        ADD_FAILURE();
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("depends on it (VarTable[0]/Value is not 4)")))
            << e.what();
    }
    EXPECT_EQ(dependent.command_log(), dependent_log);
    EXPECT_EQ(dependent.module_root().get_list("VarTable")->structs[0].get_int("Value"), 4);
}

TEST_F(SessionTest, AFailedEditLeavesNoTrace)
{
    ed().record(SetSkill{1, 3});
    const auto before = state_bytes();
    EXPECT_THROW(ed().record(FailHalfway{}), SaveEditError);
    EXPECT_EQ(state_bytes(), before);
    EXPECT_EQ(ed().command_log().size(), 1u);
    EXPECT_EQ(ed().pending_changes().size(), 1u);
}

TEST_F(SessionTest, DiscardRereadsFromDisk)
{
    ed().record(SetSkill{1, 3});
    ed().discard();
    EXPECT_FALSE(ed().has_edits());
    EXPECT_FALSE(ed().can_undo());
    EXPECT_EQ(skill_rank(ed().module_tree(), 1), 0);
    EXPECT_FALSE(ed().has_character_edits());
}

TEST_F(SessionTest, ASaveChangedOnDiskIsNeitherReplayedNorWritten)
{
    ed().record(SetSkill{1, 3});
    save_builder::Parts other = m_parts;
    other.location = QStringLiteral("elsewhere");
    other.module.root.set_scalar("Mod_XPScale", brinmarch::GffType::Byte, std::int64_t(50));
    QFile sav(m_folder + QStringLiteral("/quiet_roads.sav"));
    ASSERT_TRUE(sav.open(QIODevice::WriteOnly));
    sav.write(save_builder::pack_sav(other));
    sav.close();
    for (auto attempt : {0, 1, 2}) {
        try {
            if (attempt == 0)
                ed().undo();
            else if (attempt == 1)
                ed().replay();
            else
                ed().save_as(m_saves + QStringLiteral("/000008 - New"));
            ADD_FAILURE() << attempt;
        } catch (const SaveEditError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("changed on disk"))) << e.what();
        }
    }
    EXPECT_TRUE(ed().can_undo());
}

// An edit that fails part-way is rebuilt away; when that rebuild fails too (the save changed on
// disk meanwhile), the edit's own failure is the one thrown and the rebuild's is in the log.
TEST_F(SessionTest, ARebuildThatFailsAfterAFailedEditIsLogged)
{
    ed().record(SetSkill{1, 3});
    save_builder::Parts other = m_parts;
    other.module.root.set_scalar("Mod_XPScale", brinmarch::GffType::Byte, std::int64_t(50));
    QFile sav(m_folder + QStringLiteral("/quiet_roads.sav"));
    ASSERT_TRUE(sav.open(QIODevice::WriteOnly));
    sav.write(save_builder::pack_sav(other));
    sav.close();
    const LogCapture log;
    EXPECT_EQ(message_of([&] { ed().record(FailHalfway{}); }), QStringLiteral("failed half-way"));
    const QStringList lines = log.matching(QStringLiteral("could not be rebuilt after a failed edit"));
    ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("changed on disk"))) << lines.front().toStdString();
    EXPECT_EQ(ed().command_log().size(), 1u);
}

// Undoing or redoing a discard whose rebuild fails puts the log back as it was; when rebuilding
// that fails too, the undo's or redo's own failure is the one thrown and the rebuild's is in the log.
TEST_F(SessionTest, ARebuildThatFailsAfterAFailedUndoOrRedoOfADiscardIsLogged)
{
    for (const bool redo : {false, true}) {
        SCOPED_TRACE(redo ? "redo" : "undo");
        SaveEditor session(SaveGame{m_folder});
        const auto count = std::make_shared<RunCount>();
        session.record(SetSkill{1, 3});
        session.record(FailFromRun{count});
        ASSERT_TRUE(session.discard_change(QStringLiteral("skill"), {qint64(1)}));
        if (redo) {
            ASSERT_TRUE(session.undo());
        }
        const auto log_before = session.command_log();
        const int runs = count->runs;
        count->fail_from = runs + 1;
        const LogCapture log;
        EXPECT_EQ(message_of([&] { redo ? session.redo() : session.undo(); }),
                  QStringLiteral("run %1 failed").arg(runs + 1));
        const QStringList lines = log.matching(
            QStringLiteral("could not be rebuilt after a failed %1 of a discard").arg(redo ? "redo" : "undo"));
        ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(lines.front().contains(QStringLiteral("run %1 failed").arg(runs + 2)))
            << lines.front().toStdString();
        EXPECT_EQ(session.command_log(), log_before);

        // Once the edit replays again, the same step goes through.
        count->fail_from.reset();
        EXPECT_TRUE(redo ? session.redo() : session.undo());
        EXPECT_EQ(session.command_log().size(), redo ? 1u : 2u);
        EXPECT_EQ(session.pending_changes().size(), redo ? 1u : 2u);
    }
}

namespace {

const GffPath VAR_TABLE = path({{"VarTable", std::nullopt}});

GffPath var_value(int entry)
{
    return path({{"VarTable", entry}, {"Value", std::nullopt}});
}

const PendingChange& row_with_summary(const std::vector<PendingChange>& rows, const QString& summary)
{
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const PendingChange& r) { return r.summary == summary; });
    EXPECT_NE(it, rows.end()) << summary.toStdString();
    return *it;
}

} // namespace

TEST_F(SessionTest, ADiscardThatWouldSendALaterEditToAnotherEntryIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(SaveEditor&)> edits;
        QString discarded; // the summary of the row to discard
    } cases[] = {
        {"append A, append B, edit A, discard the append of A",
         [](SaveEditor& s) {
             EXPECT_EQ(s.record(AppendModuleEntry{VAR_TABLE, "Value", 1}), 3);
             EXPECT_EQ(s.record(AppendModuleEntry{VAR_TABLE, "Value", 2}), 4);
             s.record(SetModuleInt{path({{"VarTable", 3}}), "Value", 9});
         },
         QStringLiteral("added entry 3 = 1")},
        {"remove entry 1 twice, discard the first removal",
         [](SaveEditor& s) {
             s.record(RemoveModuleEntry{VAR_TABLE, 1});
             s.record(RemoveModuleEntry{VAR_TABLE, 1});
         },
         QString()}, // the first removal's row
        {"drop class 0, add a spell to the class now at 0, discard the drop",
         [](SaveEditor& s) {
             s.record(DropClass{0});
             s.record(AddSpell{0, 200});
         },
         QStringLiteral("dropped class 4")},
        {"insert at the top, edit the entry after it, discard the insertion",
         [](SaveEditor& s) {
             s.record(AppendModuleEntry{VAR_TABLE, "Value", 5, 0});
             s.record(SetModuleInt{path({{"VarTable", 1}}), "Value", 8});
         },
         QStringLiteral("added entry 0 = 5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveEditor session(SaveGame{m_folder});
        c.edits(session);
        const auto log = session.command_log();
        const auto rows = session.pending_changes();
        const Bytes module = write_gff(session.module_tree());
        const PendingChange& target =
            c.discarded.isEmpty() ? rows.front() : row_with_summary(rows, c.discarded);
        try {
            session.discard_change(target.kind, target.key);
            ADD_FAILURE() << "discarded";
        } catch (const SaveEditError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("renumbered"))) << e.what();
        }
        EXPECT_EQ(session.command_log(), log);
        EXPECT_EQ(session.pending_changes(), rows);
        EXPECT_EQ(write_gff(session.module_tree()), module);
    }
}

namespace {

// SetModuleInt that counts its runs, first and replayed.
struct CountedSetModuleInt {
    static constexpr const char* NAME = "test_counted_set_module_int";
    static inline int runs = 0;
    SetModuleInt set;
    std::optional<ChangeKey> coalescing_key() const { return set.coalescing_key(); }
    std::vector<SaveAddress> addresses() const { return set.addresses(); }
    void apply(SaveEditor& ed) const
    {
        ++runs;
        set.apply(ed);
    }
};

} // namespace

TEST_F(SessionTest, ADiscardFindsItsCommandsWithoutRunningTheLog)
{
    // What made a row is read off what each command did when it last ran: a discard that must be
    // refused runs no command at all, and one that goes through runs only what follows the
    // first command it takes out.
    ed().record(RemoveModuleEntry{VAR_TABLE, 0});
    for (int i = 0; i < 60; ++i)
        ed().record(CountedSetModuleInt{{path({{"VarTable", i % 2}}), "Value", 10 + i}});
    const auto log = ed().command_log();
    const auto rows = ed().pending_changes();
    const Bytes module = write_gff(ed().module_tree());
    CountedSetModuleInt::runs = 0;
    const PendingChange removal = row_with_summary(rows, QStringLiteral("removed entry 0"));
    EXPECT_THROW(ed().discard_change(removal.kind, removal.key), SaveEditError);
    EXPECT_EQ(CountedSetModuleInt::runs, 0);
    EXPECT_EQ(ed().command_log(), log);
    EXPECT_EQ(ed().pending_changes(), rows);
    EXPECT_EQ(write_gff(ed().module_tree()), module);

    // Every other edit filed the row of entry 0; the 30 edits of entry 1 run again after them.
    const auto first = std::find_if(rows.begin(), rows.end(),
                                    [](const PendingChange& r) { return r.summary.endsWith(QStringLiteral("→ 68")); });
    ASSERT_NE(first, rows.end());
    ASSERT_TRUE(ed().discard_change(first->kind, first->key));
    EXPECT_EQ(ed().command_log().size(), log.size() - 30);
    EXPECT_EQ(CountedSetModuleInt::runs, 30);
    CountedSetModuleInt::runs = 0;
    const PendingChange newest = ed().pending_changes().back();
    ASSERT_TRUE(ed().discard_change(newest.kind, newest.key));
    EXPECT_EQ(CountedSetModuleInt::runs, 0);
}

TEST_F(SessionTest, ADiscardTakesOutWhatAFreshReplayWouldFind)
{
    // What a discard reads of each command's last run is kept through first runs, coalesced
    // edits, undos, redos and earlier discards: it must take out the same commands, or refuse,
    // as a session that has just replayed the same log.
    std::mt19937 rng(20261218);
    int discards = 0, refusals = 0, undos = 0;
    const auto edit = [&] {
        const int kind = int(rng() % 7);
        if (kind < 2) // a few skills, often the same one twice in a row
            ed().record(SetSkill{int(rng() % 3), int(rng() % 12)});
        else if (kind == 2)
            ed().record(SetModuleInt{path({{"VarTable", int(rng() % 3)}}), "Value", int(rng() % 5)});
        else if (kind == 3)
            ed().record(SetStoreMarkUp{QStringLiteral("bree_market"), int(rng() % 200)});
        else if (kind == 4)
            ed().record(AppendModuleEntry{VAR_TABLE, "Value", int(rng() % 5), rng() % 2 ? std::optional<int>(0) : std::nullopt});
        else if (kind == 5)
            ed().record(RemoveModuleEntry{VAR_TABLE, int(rng() % 3)});
        else
            ed().record(AddSpell{int(rng() % 2), 200 + int(rng() % 4)});
    };
    const auto outcome = [](SaveEditor& session, const PendingChange& row) {
        QStringList out;
        try {
            out << (session.discard_change(row.kind, row.key) ? QStringLiteral("discarded") : QStringLiteral("none"));
        } catch (const SaveEditError& e) {
            out << e.message();
        }
        for (const CommandPtr& command : session.command_log())
            out << QString::number(quintptr(command.get()));
        return out;
    };
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const int kind = int(rng() % 10);
        try {
            if (kind < 6) {
                edit();
            } else if (kind == 6) {
                for (int n = 1 + int(rng() % 4); n > 0; --n)
                    undos += ed().undo() ? 1 : 0;
            } else if (kind == 7) {
                ed().redo();
            } else if (const auto rows = ed().pending_changes(); !rows.empty()) {
                const PendingChange row = rows[rng() % rows.size()];
                // The same commands, each on its own so that none coalesces, then all run again.
                SaveEditor fresh(SaveGame{m_folder});
                for (const CommandPtr& command : ed().command_log()) {
                    SaveEditor::Flow own(fresh);
                    fresh.record_command(command);
                }
                fresh.replay();
                const QStringList expected = outcome(fresh, row);
                ASSERT_EQ(outcome(ed(), row), expected);
                discards += expected.front() == QLatin1String("discarded") ? 1 : 0;
                refusals += expected.front().contains(QLatin1String("cannot be discarded")) ? 1 : 0;
            }
        } catch (const SaveEditError&) {
            // an index past the end: nothing changed
        }
    }
    EXPECT_GT(discards, 10);
    EXPECT_GT(refusals, 3);
    EXPECT_GT(undos, 20);
}

TEST_F(SessionTest, RowsFollowInsertionsAndClassDropsAndAreDiscardedThroughThem)
{
    auto classes = [](SaveEditor& s) {
        return SaveEditor::player_struct(s.module_tree()).get_list("ClassList");
    };
    auto vars = [](SaveEditor& s) { return s.module_root().get_list("VarTable"); };
    struct Case {
        const char* name;
        std::function<void(SaveEditor&)> edits;
        QString kind;
        ChangeKey now; // where the row of the first edit is filed after the renumbering
        QString where;
        std::function<void(SaveEditor&)> check; // after discarding that row
    } cases[] = {
        {"an edit, then an insertion before it",
         [](SaveEditor& s) {
             s.record(SetModuleInt{path({{"VarTable", 2}}), "Value", 9});
             s.record(AppendModuleEntry{VAR_TABLE, "Value", 5, 0});
         },
         QStringLiteral("raw"),
         {MODULE_TARGET, var_value(3)},
         QStringLiteral("module.ifo: VarTable[3]/Value"),
         [&](SaveEditor& s) {
             ASSERT_EQ(vars(s)->structs.size(), 4u);
             EXPECT_EQ(vars(s)->structs[0].get_int("Value"), 5);
             EXPECT_EQ(vars(s)->structs[3].get_int("Value"), 1);
         }},
        {"a spell added to class 1, then class 0 dropped",
         [](SaveEditor& s) {
             s.record(AddSpell{1, 200});
             s.record(DropClass{0});
         },
         QStringLiteral("spell"),
         {qint64(0), QStringLiteral("KnownList1"), QStringLiteral("add"), qint64(200)},
         QStringLiteral("Spellbook"),
         [&](SaveEditor& s) {
             ASSERT_EQ(classes(s)->structs.size(), 1u);
             EXPECT_EQ(classes(s)->structs[0].get_list("KnownList1")->structs.size(), 3u);
             EXPECT_EQ(s.command_log().size(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveEditor session(SaveGame{m_folder});
        c.edits(session);
        const PendingChange* row = session.staged(c.kind, c.now);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->where, c.where);
        ASSERT_TRUE(session.discard_change(c.kind, c.now));
        EXPECT_EQ(session.staged(c.kind, c.now), nullptr);
        c.check(session);
    }

    // Discarding the drop itself is fine when the spell edit came before it: the spell's row
    // goes back to its class's old index.
    SaveEditor session(SaveGame{m_folder});
    session.record(AddSpell{1, 200});
    session.record(DropClass{0});
    const PendingChange drop = row_with_summary(session.pending_changes(), QStringLiteral("dropped class 4"));
    ASSERT_TRUE(session.discard_change(drop.kind, drop.key));
    EXPECT_EQ(classes(session)->structs.size(), 2u);
    EXPECT_NE(session.staged(QStringLiteral("spell"),
                             {qint64(1), QStringLiteral("KnownList1"), QStringLiteral("add"), qint64(200)}),
              nullptr);
    // An append discarded under a later append: the later one simply lands one place lower.
    SaveEditor appends(SaveGame{m_folder});
    appends.record(AppendModuleEntry{VAR_TABLE, "Value", 1});
    appends.record(AppendModuleEntry{VAR_TABLE, "Value", 2});
    const PendingChange first =
        row_with_summary(appends.pending_changes(), QStringLiteral("added entry 3 = 1"));
    ASSERT_TRUE(appends.discard_change(first.kind, first.key));
    ASSERT_EQ(vars(appends)->structs.size(), 4u);
    EXPECT_EQ(vars(appends)->structs[3].get_int("Value"), 2);
}

TEST_F(SessionTest, ARolledBackFlowLeavesNothingStagedAndNothingToRedo)
{
    ed().record(SetSkill{1, 3});
    ed().record(SetSkill{2, 4});
    ASSERT_TRUE(ed().undo());
    ASSERT_TRUE(ed().can_redo());
    const auto before = state_bytes();
    const auto rows = ed().pending_changes();

    const SaveEditor::Mark mark = ed().mark();
    ed().record(SetSkill{1, 5}); // would coalesce with the edit before the mark
    EXPECT_EQ(ed().record(AppendModuleEntry{VAR_TABLE, "Value", 1}), 3);
    EXPECT_THROW(ed().record(FailHalfway{}), SaveEditError);
    ed().rollback_to(mark);
    EXPECT_EQ(ed().command_log().size(), 1u);
    EXPECT_EQ(state_bytes(), before);
    EXPECT_EQ(ed().pending_changes(), rows);
    EXPECT_FALSE(ed().can_redo());
    EXPECT_TRUE(ed().undone_changes().empty());
    EXPECT_EQ(skill_rank(ed().module_tree(), 1), 3);

    // A mark whose commands are gone cannot be rolled back to.
    const SaveEditor::Mark later = ed().mark();
    ed().discard();
    EXPECT_THROW(ed().rollback_to(later), SaveEditError);
}

TEST_F(SessionTest, AMarkTakenForEveryEditNeitherStopsCoalescingNorCostsRedo)
{
    // Screens take a mark around every edit: two edits of one skill still make one step.
    ed().record(SetSkill{2, 4});
    SaveEditor::Mark mark = ed().mark();
    ed().record(SetSkill{1, 3});
    mark = ed().mark();
    ed().record(SetSkill{1, 5});
    EXPECT_EQ(ed().command_log().size(), 2u);

    // A flow that coalesced into the edit before its mark gets that edit back.
    mark = ed().mark();
    ed().record(SetSkill{1, 7});
    EXPECT_THROW(ed().record(FailHalfway{}), SaveEditError);
    ed().rollback_to(mark);
    EXPECT_EQ(skill_rank(ed().module_tree(), 1), 5);
    EXPECT_EQ(ed().command_log().size(), 2u);

    // A refused single edit logs nothing, so rolling back to its mark keeps what can be redone.
    ASSERT_TRUE(ed().undo());
    mark = ed().mark();
    EXPECT_THROW(ed().record(FailHalfway{}), SaveEditError);
    ed().rollback_to(mark);
    EXPECT_TRUE(ed().can_redo());
    ASSERT_TRUE(ed().redo());
    EXPECT_EQ(skill_rank(ed().module_tree(), 1), 5);
}

TEST_F(SessionTest, AnAreaTheSaveLacksIsNamed)
{
    try {
        ed().area_tree(QStringLiteral("Mirkwood"));
        ADD_FAILURE();
    } catch (const SaveEditError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("area 'Mirkwood' is not in this save"));
    }
}

TEST_F(SessionTest, LaterDecodesCheckTheArchiveAndPlayerBicPinnedAtTheFirst)
{
    auto rewrite = [](const QString& file, const Bytes& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    save_builder::Parts other = m_parts;
    other.module.root.set_scalar("Mod_XPScale", brinmarch::GffType::Byte, std::int64_t(50));
    struct Case {
        const char* name;
        QString file;
        Bytes bytes;
        std::function<void(SaveEditor&)> later_decode;
    } cases[] = {
        // Only module.ifo was read, yet player.bic is held to the copy that went with it.
        {"player.bic rewritten after module.ifo was read", QStringLiteral("/player.bic"),
         Bytes("BIC V3.2 not the same"), [](SaveEditor& s) { s.player_bic_tree(); }},
        {"the archive rewritten before an area was read", QStringLiteral("/quiet_roads.sav"),
         save_builder::pack_sav(other), [](SaveEditor& s) { s.area_tree(QStringLiteral("bree_market")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Pinned"), m_parts);
        SaveEditor session(SaveGame{folder});
        session.record(SetModuleInt{path({{"VarTable", 0}}), "Value", 4});
        rewrite(folder + c.file, c.bytes);
        try {
            c.later_decode(session);
            ADD_FAILURE() << "decoded";
        } catch (const SaveEditError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("changed on disk"))) << e.what();
        }
        // Discarding everything lets the session start over on the save as it is now.
        session.discard();
        EXPECT_NO_THROW(c.later_decode(session));
    }
}

TEST_F(SessionTest, AnAreasStagedBytesAreThereOnlyWhileItIsEdited)
{
    const QString market = QStringLiteral("bree_market");
    ed().area_tree(market); // read, not edited
    EXPECT_FALSE(ed().staged_area_bytes(market));
    ed().record(SetStoreMarkUp{QStringLiteral("Bree_Market"), 130});
    const std::optional<Bytes> staged = ed().staged_area_bytes(QStringLiteral("BREE_MARKET"));
    ASSERT_TRUE(staged);
    EXPECT_EQ(brinmarch::read_gff(*staged).root.get_list("StoreList")->structs[0].get_int("MarkUp"), 130);
    EXPECT_FALSE(ed().staged_area_bytes(QStringLiteral("bree_inn")));
    ASSERT_TRUE(ed().undo());
    EXPECT_FALSE(ed().staged_area_bytes(market));
}

TEST_F(SessionTest, FlowUndoTakesAFlowBackAndBringsItAgainAsOneStep)
{
    ed().record(SetSkill{1, 3});
    const auto before = state_bytes();
    const auto rows = ed().pending_changes();
    {
        SaveEditor::Flow flow(ed());
        ed().record(SetSkill{1, 4}); // no coalescing into the edit before the flow
        ed().record(AppendModuleEntry{VAR_TABLE, "Value", 1});
        {
            SaveEditor::Flow inner(ed()); // joins the flow around it
            ed().record(SetSkill{2, 5});
        }
        ed().record(SetSkill{2, 6}); // coalesces within the flow
    }
    ed().record(SetSkill{2, 7}); // but not a later edit into the flow's
    ASSERT_EQ(ed().command_log().size(), 5u);
    const auto after = state_bytes();

    ASSERT_TRUE(ed().undo()); // the edit after the flow
    ASSERT_TRUE(ed().undo()); // the flow
    EXPECT_EQ(ed().command_log().size(), 1u);
    EXPECT_EQ(state_bytes(), before);
    EXPECT_EQ(ed().pending_changes(), rows);
    EXPECT_EQ(ed().undone_count(), 4);
    ASSERT_TRUE(ed().redo());
    EXPECT_EQ(ed().command_log().size(), 4u);
    EXPECT_EQ(skill_rank(ed().module_tree(), 2), 6);
    ASSERT_TRUE(ed().redo());
    EXPECT_EQ(state_bytes(), after);
    EXPECT_FALSE(ed().can_redo());
}

TEST_F(SessionTest, FlowUndoDiscardsEveryRowOfAFlowTogether)
{
    ed().record(SetSkill{3, 2});
    const auto before = state_bytes();
    {
        SaveEditor::Flow flow(ed());
        ed().record(SetSkill{1, 4});
        ed().record(AppendModuleEntry{VAR_TABLE, "Value", 1});
        ed().record(SetSkill{2, 5});
    }
    ASSERT_EQ(ed().pending_changes().size(), 4u);
    ASSERT_TRUE(ed().discard_change(QStringLiteral("skill"), {qint64(2)}));
    EXPECT_EQ(ed().command_log().size(), 1u);
    EXPECT_EQ(state_bytes(), before);
    ASSERT_EQ(ed().pending_changes().size(), 1u);
    EXPECT_EQ(ed().pending_changes()[0].key, ChangeKey{qint64(3)});

    // A later edit that refers to what the flow renumbered keeps the flow: refused, unchanged.
    {
        SaveEditor::Flow flow(ed());
        ed().record(SetSkill{1, 4});
        ed().record(AppendModuleEntry{VAR_TABLE, "Value", 1});
    }
    ed().record(SetModuleInt{path({{"VarTable", 3}}), "Value", 9});
    const auto log = ed().command_log();
    const auto state = state_bytes();
    EXPECT_THROW(ed().discard_change(QStringLiteral("skill"), {qint64(1)}), SaveEditError);
    EXPECT_EQ(ed().command_log(), log);
    EXPECT_EQ(state_bytes(), state);
}

TEST_F(SessionTest, DiscardOfARowSharedWithAFlowAsksFirstAndIsAStepOfUndo)
{
    ed().record(SetSkill{3, 2});
    const auto before = state_bytes();
    const auto rows_before = ed().pending_changes();
    {
        SaveEditor::Flow flow(ed());
        ed().record(SetSkill{1, 4});
        ed().record(SetSkill{2, 5});
        ed().record(SetSkill{4, 6});
    }
    const auto after = state_bytes();
    const auto rows_after = ed().pending_changes();
    const auto log_after = ed().command_log();
    ASSERT_EQ(rows_after.size(), 4u);

    // Declined: nothing goes, and what the discard would take is named, the flow's first row first.
    std::optional<DiscardScope> asked;
    EXPECT_FALSE(ed().discard_change(QStringLiteral("skill"), {qint64(2)}, [&](const DiscardScope& scope) {
        asked = scope;
        return false;
    }));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->rows.size(), 3u);
    EXPECT_EQ(asked->step.key, ChangeKey{qint64(1)});
    EXPECT_EQ(ed().command_log(), log_after);
    EXPECT_EQ(state_bytes(), after);
    EXPECT_EQ(ed().pending_changes(), rows_after);

    // Agreed: the flow goes, and undo brings it back, redo drops it again.
    ASSERT_TRUE(ed().discard_change(QStringLiteral("skill"), {qint64(2)}, [](const DiscardScope&) { return true; }));
    EXPECT_EQ(state_bytes(), before);
    EXPECT_EQ(ed().pending_changes(), rows_before);
    ASSERT_TRUE(ed().can_undo());
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(ed().command_log(), log_after);
    EXPECT_EQ(state_bytes(), after);
    EXPECT_EQ(ed().pending_changes(), rows_after);
    EXPECT_TRUE(ed().undone_changes().empty());
    ASSERT_TRUE(ed().can_redo());
    ASSERT_TRUE(ed().undo()); // on past it: the flow itself
    EXPECT_EQ(state_bytes(), before);
    ASSERT_TRUE(ed().redo());
    ASSERT_TRUE(ed().redo()); // the discard again
    EXPECT_EQ(state_bytes(), before);
    EXPECT_EQ(ed().pending_changes(), rows_before);
    EXPECT_FALSE(ed().can_redo());

    // A row that is its own step goes without a question, and comes back by undo too, even as
    // the only change; an edit after it is undone first and never merges into one before it.
    ASSERT_TRUE(ed().discard_change(QStringLiteral("skill"), {qint64(3)},
                                    [](const DiscardScope&) -> bool { throw std::logic_error("asked"); }));
    EXPECT_FALSE(ed().has_edits());
    ASSERT_TRUE(ed().can_undo());
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(ed().pending_changes(), rows_before);
    ASSERT_TRUE(ed().redo());
    ed().record(SetSkill{5, 1});
    EXPECT_FALSE(ed().can_redo());
    ASSERT_TRUE(ed().undo());
    EXPECT_FALSE(ed().has_edits());
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(state_bytes(), before);
    EXPECT_EQ(ed().pending_changes(), rows_before);
    const auto live = state_bytes();
    ed().replay();
    EXPECT_EQ(state_bytes(), live);
}

TEST_F(SessionTest, ASaveTheGameSavedOverIsReadAgainWithTheChangesThatStillApply)
{
    ed().record(SetSkill{1, 4});
    {
        SaveEditor::Flow flow(ed()); // a level: its edits apply together or not at all
        ed().record(SetSkill{2, 5});
        ed().record(SetModuleInt{path({{"VarTable", 2}}), "Value", 9});
    }
    ed().record(SetStoreMarkUp{QStringLiteral("bree_market"), 130});
    ASSERT_TRUE(ed().undo()); // forgotten with the old save
    ed().record(SetStoreMarkUp{QStringLiteral("bree_market"), 140});

    // The game saves over the slot: the quest moved on and one variable is gone.
    save_builder::Parts resaved = m_parts;
    GffList& vars = *resaved.module.root.get_list("VarTable");
    vars.structs.pop_back();
    vars.structs[0].set_scalar("Value", brinmarch::GffType::Int, std::int64_t(4));
    resaved.location = QStringLiteral("Neverwinter - Docks");
    save_builder::write_save(m_saves, QStringLiteral("000007 - Before the Barrows"), resaved);

    const QString target = m_saves + QStringLiteral("/000008 - After");
    EXPECT_THROW(ed().save_as(target), SaveChangedError);
    EXPECT_FALSE(QFileInfo::exists(target));
    const std::vector<RefusedStep> refused = ed().reread_from_disk();

    // The level is named by its rows and left out whole; the rest is staged over the save as it is.
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_EQ(refused[0].rows.size(), 2u);
    EXPECT_EQ(refused[0].rows[0].key, ChangeKey{qint64(2)});
    EXPECT_TRUE(refused[0].reason.contains(QStringLiteral("VarTable"))) << refused[0].reason.toStdString();
    const std::vector<PendingChange> rows = ed().pending_changes();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, ChangeKey{qint64(1)});
    EXPECT_EQ(ed().command_log().size(), 2u);
    EXPECT_FALSE(ed().can_redo());
    Gff as_saved = m_parts.module;
    EXPECT_EQ(skill_rank(ed().module_tree(), 2), skill_rank(as_saved, 2));
    EXPECT_EQ(ed().module_root().get_list("VarTable")->structs[0].get_int("Value"), 4);

    // It writes: the game's save with the changes on it.
    const SaveGame written = ed().save_as(target);
    SaveEditor after(written);
    EXPECT_EQ(skill_rank(after.module_tree(), 1), 4);
    EXPECT_EQ(after.module_root().get_list("VarTable")->structs.size(), 2u);
    EXPECT_EQ(after.module_root().get_list("VarTable")->structs[0].get_int("Value"), 4);
    EXPECT_EQ(after.area_tree(QStringLiteral("bree_market")).root.get_list("StoreList")->structs[0].get_int("MarkUp"),
              140);
}

TEST_F(SessionTest, CheckpointedRebuildsEqualAFreshReplayByteForByte)
{
    // A log long enough for the session to keep checkpoints of its state, crossed by undos, redos,
    // flows, rolled back marks, renumbering edits and discards that rewrite it: after every step
    // the state equals a replay of the whole log from disk.
    const GffPath vars = path({{"VarTable", std::nullopt}});
    std::mt19937 rng(20261216);
    int undos = 0, discards = 0, rollbacks = 0, longest = 0;
    auto edit = [&] {
        const int kind = int(rng() % 6);
        if (kind == 0)
            ed().record(SetSkill{int(rng() % 8), int(rng() % 12)});
        else if (kind == 1)
            ed().record(SetModuleInt{path({{"VarTable", int(rng() % 4)}}), "Value", int(rng() % 5)});
        else if (kind == 2)
            ed().record(SetStoreMarkUp{QStringLiteral("bree_market"), int(rng() % 200)});
        else if (kind == 3)
            ed().record(AppendModuleEntry{vars, "Value", int(rng() % 5), rng() % 2 ? std::optional<int>(0) : std::nullopt});
        else if (kind == 4)
            ed().record(RemoveModuleEntry{vars, int(rng() % 3)});
        else
            ed().record(AddSpell{int(rng() % 2), 200 + int(rng() % 4)});
    };
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const int kind = int(rng() % 20);
        try {
            if (kind < 12) {
                edit();
            } else if (kind < 14) {
                for (int n = 1 + int(rng() % 3); n > 0; --n)
                    undos += ed().undo() ? 1 : 0;
            } else if (kind < 16) {
                ed().redo();
            } else if (kind == 16) {
                SaveEditor::Flow flow(ed());
                edit();
                edit();
            } else if (kind == 17) {
                const SaveEditor::Mark mark = ed().mark();
                try {
                    edit();
                    edit();
                    ed().record(FailHalfway{});
                } catch (const SaveEditError&) {
                    ed().rollback_to(mark);
                    ++rollbacks;
                }
            } else if (const auto rows = ed().pending_changes(); !rows.empty()) {
                const PendingChange& row = rows[rng() % rows.size()];
                discards += ed().discard_change(row.kind, row.key) ? 1 : 0;
            }
        } catch (const SaveEditError&) {
            // an index past the end, or a refused discard: nothing changed
        }
        longest = std::max(longest, int(ed().command_log().size()));
        const auto live = state_bytes();
        const auto rows = ed().pending_changes();
        ed().replay();
        ASSERT_EQ(state_bytes(), live);
        ASSERT_EQ(ed().pending_changes(), rows);
    }
    // The mix did what it is for.
    EXPECT_GT(longest, 48);
    EXPECT_GT(undos, 30);
    EXPECT_GT(discards, 5);
    EXPECT_GT(rollbacks, 5);
}

namespace {

// The synthetic save with `count` more areas of about `bytes` each: creatures with inventories.
QString save_with_large_areas(const QString& saves, int count, qint64 bytes)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    for (int i = 0; i < count; ++i)
        parts.areas.push_back({QStringLiteral("large_%1").arg(i), parts.areas.back().are, gff_samples::area_git(bytes)});
    return save_builder::write_save(saves, QStringLiteral("000008 - Large areas"), parts);
}

// module.ifo, player.bic and the first `areas` large areas, serialised as the session holds them.
std::vector<Bytes> trees_bytes(SaveEditor& ed, int areas)
{
    std::vector<Bytes> out{write_gff(ed.module_tree()), write_gff(*ed.player_bic_tree())};
    for (int i = 0; i < areas; ++i)
        out.push_back(write_gff(ed.area_tree(QStringLiteral("large_%1").arg(i))));
    return out;
}

} // namespace

TEST_F(SessionTest, CheckpointsOfManyLargeAreasEqualAFreshReplayByteForByte)
{
    // Edits deep in many large areas, entries copied in and removed, character edits, crossed by
    // undos, redos and discards over many checkpoints: after every step the state equals a new
    // session's run of the same log, which shares nothing with this one.
    constexpr int AREAS = 8;
    const QString folder = save_with_large_areas(m_dir.filePath(QStringLiteral("large")), AREAS, 60000);
    SaveEditor session(SaveGame{folder});
    std::mt19937 rng(20261217);
    const GffPath creatures = path({{"Creature List", std::nullopt}});
    int undos = 0, redos = 0, discards = 0, longest = 0;
    const auto edit = [&] {
        const QString target = QStringLiteral("large_%1.git").arg(rng() % AREAS);
        const int creature = int(rng() % 20), kind = int(rng() % 8);
        if (kind < 3)
            set_raw_field(session, target, path({{"Creature List", creature}, {"CurrentHitPoints", std::nullopt}}),
                          QString::number(rng() % 100));
        else if (kind < 5)
            set_raw_field(session, target,
                          path({{"Creature List", creature}, {"ItemList", int(rng() % 4)}, {"PropertiesList", 1},
                                {"CostValue", std::nullopt}}),
                          QString::number(rng() % 9));
        else if (kind == 5)
            add_raw_struct(session, target, creatures, creature);
        else if (kind == 6)
            remove_raw_struct(session, target, creatures, creature);
        else
            session.record(SetSkill{int(rng() % 8), int(rng() % 12)});
    };
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        const int kind = step < 60 ? 0 : int(rng() % 10);
        try {
            if (kind < 7) {
                edit();
            } else if (kind == 7) {
                for (int n = 1 + int(rng() % 8); n > 0; --n)
                    undos += session.undo() ? 1 : 0;
            } else if (kind == 8) {
                // Back over a checkpoint or two, and part of the way forward again.
                const int back = 1 + int(rng() % 40);
                for (int n = back; n > 0; --n)
                    undos += session.undo() ? 1 : 0;
                for (int n = int(rng() % (back + 1)); n > 0; --n)
                    redos += session.redo() ? 1 : 0;
            } else if (const auto rows = session.pending_changes(); !rows.empty()) {
                const PendingChange& row = rows[rng() % rows.size()];
                discards += session.discard_change(row.kind, row.key) ? 1 : 0;
            }
        } catch (const SaveEditError&) {
            // a refused discard: nothing changed
        }
        longest = std::max(longest, int(session.command_log().size()));
        SaveEditor fresh(SaveGame{folder});
        for (const CommandPtr& command : session.command_log())
            fresh.record_command(command);
        ASSERT_EQ(trees_bytes(session, AREAS), trees_bytes(fresh, AREAS));
        ASSERT_EQ(session.pending_changes(), fresh.pending_changes());
    }
    EXPECT_GT(longest, 48);
    EXPECT_GT(undos, 40);
    EXPECT_GT(redos, 10);
    EXPECT_GT(discards, 3);
}

TEST_F(SessionTest, EditsAfterACheckpointLeaveItsTreesAsTheyWere)
{
    // The same fields edited again and again past each checkpoint: were a checkpoint's shared
    // structs changed by a later edit, undoing back to it would bring the later values.
    const QString folder = save_with_large_areas(m_dir.filePath(QStringLiteral("large")), 2, 30000);
    SaveEditor session(SaveGame{folder});
    std::vector<std::vector<Bytes>> after{trees_bytes(session, 2)}; // by log length
    for (int i = 0; i < 80; ++i) {
        const QString target = QStringLiteral("large_%1.git").arg(i % 2);
        if (i % 7 == 6)
            add_raw_struct(session, target, path({{"Creature List", std::nullopt}}), 0);
        else if (i % 3 == 0)
            session.record(SetSkill{i % 4, i % 12});
        else
            set_raw_field(session, target, path({{"Creature List", i % 3}, {"CurrentHitPoints", std::nullopt}}),
                          QString::number(i));
        ASSERT_EQ(session.command_log().size(), size_t(i + 1));
        after.push_back(trees_bytes(session, 2));
    }
    while (session.undo()) {
        SCOPED_TRACE(session.command_log().size());
        ASSERT_EQ(trees_bytes(session, 2), after[session.command_log().size()]);
    }
    while (session.redo()) {
        SCOPED_TRACE(session.command_log().size());
        ASSERT_EQ(trees_bytes(session, 2), after[session.command_log().size()]);
    }
}

TEST_F(SessionTest, ARollbackGetsBackTheEditCoalescedIntoWhereverTheCheckpointsFall)
{
    // The first edit after the mark replaces the newest one before it and the next may be
    // checkpointed right there, at the mark's place: the rollback must not rebuild from that copy.
    for (int before = 1; before <= 40; ++before) {
        SCOPED_TRACE(before);
        SaveEditor session(SaveGame{m_folder});
        for (int i = 1; i < before; ++i)
            session.record(SetSkill{2 + i % 2, i % 12});
        session.record(SetSkill{1, 3});
        const SaveEditor::Mark mark = session.mark();
        session.record(SetSkill{1, 5});
        session.record(AppendModuleEntry{VAR_TABLE, "Value", 1});
        EXPECT_THROW(session.record(FailHalfway{}), SaveEditError);
        session.rollback_to(mark);
        EXPECT_EQ(skill_rank(session.module_tree(), 1), 3);
        ASSERT_TRUE(session.undo());
        ASSERT_TRUE(session.redo());
        EXPECT_EQ(skill_rank(session.module_tree(), 1), 3);
    }
}

TEST_F(SessionTest, LongWalksBackAndForthAndDiscardsAlongThemEqualFreshReplays)
{
    // Hundreds of presses each way cross the sparse checkpoints far behind the present, where a
    // press rebuilds from one far back and lays the nearer ones again; discards at an early, a
    // middle and a late place rewrite the log under them. Every state must be the one a fresh
    // replay of the log gives.
    constexpr int AREAS = 3, EDITS = 600;
    const QString folder = save_with_large_areas(m_dir.filePath(QStringLiteral("large")), AREAS, 30000);
    SaveEditor session(SaveGame{folder});
    const auto fingerprint = [](SaveEditor& s) {
        std::vector<Bytes> trees = trees_bytes(s, AREAS);
        for (const PendingChange& row : s.pending_changes())
            trees.push_back(row.summary.toUtf8() + render_key(row.key).toUtf8());
        return trees;
    };
    const auto fresh_fingerprint = [&] {
        SaveEditor fresh(SaveGame{folder});
        for (const CommandPtr& command : session.command_log())
            fresh.record_command(command);
        return fingerprint(fresh);
    };
    const auto edit = [&](int i) {
        const QString target = QStringLiteral("large_%1.git").arg(i % AREAS);
        if (i % 5 == 4)
            session.record(SetSkill{i % 8, i % 12});
        else if (i % 37 == 36)
            add_raw_struct(session, target, path({{"Creature List", std::nullopt}}), i % 5);
        else
            set_raw_field(session, target,
                          path({{"Creature List", (i / AREAS) % 13}, {"CurrentHitPoints", std::nullopt}}),
                          QString::number(i));
    };
    std::vector<std::vector<Bytes>> after{fingerprint(session)}; // by log length
    std::vector<std::vector<PendingChange>> rows_after{{}};
    for (int i = 0; i < EDITS; ++i) {
        edit(i);
        ASSERT_EQ(session.command_log().size(), size_t(i + 1));
        after.push_back(fingerprint(session));
        rows_after.push_back(session.pending_changes());
    }
    // What undoing the command at `k` hides: its rows that were not there before it.
    const auto hidden_by = [&](size_t k) {
        std::vector<PendingChange> out;
        for (const PendingChange& row : rows_after[k + 1])
            if (std::none_of(rows_after[k].begin(), rows_after[k].end(),
                             [&](const PendingChange& r) { return r.kind == row.kind && r.key == row.key; }))
                out.push_back(row);
        return out;
    };
    size_t undone_rows = 0;
    const auto check_undone = [&](size_t newest_group) {
        const std::vector<PendingChange> undone = session.undone_changes();
        const std::vector<PendingChange> group = hidden_by(newest_group);
        ASSERT_EQ(undone.size(), undone_rows);
        ASSERT_TRUE(std::equal(group.begin(), group.end(), undone.end() - std::ptrdiff_t(group.size())));
    };
    for (int pass = 0; pass < 2; ++pass) {
        while (session.undo()) {
            SCOPED_TRACE(session.command_log().size());
            ASSERT_EQ(fingerprint(session), after[session.command_log().size()]);
            undone_rows += hidden_by(session.command_log().size()).size();
            check_undone(session.command_log().size());
        }
        while (session.redo()) {
            SCOPED_TRACE(session.command_log().size());
            ASSERT_EQ(fingerprint(session), after[session.command_log().size()]);
            undone_rows -= hidden_by(session.command_log().size() - 1).size();
            if (session.can_redo())
                check_undone(session.command_log().size());
        }
    }
    // An edit made halfway back drops what redo held, and the walk goes on over the new log.
    for (int n = 0; n < 250; ++n)
        ASSERT_TRUE(session.undo());
    edit(1);
    EXPECT_FALSE(session.can_redo());
    ASSERT_EQ(fingerprint(session), fresh_fingerprint());
    for (int n = 0; n < 200; ++n)
        ASSERT_TRUE(session.undo());
    ASSERT_EQ(fingerprint(session), fresh_fingerprint());
    for (int n = 0; n < 120; ++n)
        ASSERT_TRUE(session.redo());
    ASSERT_EQ(fingerprint(session), fresh_fingerprint());

    for (const double place : {0.02, 0.5, 0.98}) {
        SCOPED_TRACE(place);
        const std::vector<PendingChange> rows = session.pending_changes();
        const PendingChange& row = rows[size_t(double(rows.size() - 1) * place)];
        ASSERT_TRUE(session.discard_change(row.kind, row.key));
        EXPECT_FALSE(session.pending_ledger().find(row.kind, row.key));
        const auto discarded = fresh_fingerprint();
        ASSERT_EQ(fingerprint(session), discarded);
        for (int n = 0; n < 90; ++n)
            ASSERT_TRUE(session.undo());
        ASSERT_EQ(fingerprint(session), fresh_fingerprint());
        for (int n = 0; n < 90; ++n)
            ASSERT_TRUE(session.redo());
        ASSERT_EQ(fingerprint(session), discarded);
    }
}

namespace {

// A family's state whose copies are counted wherever they are freed, and that takes a while to
// free, as a checkpoint of large trees does.
struct SlowToFree {
    static inline std::atomic<int> live{0};
    int value = 0;
    SlowToFree() { ++live; }
    SlowToFree(const SlowToFree& o) : value(o.value) { ++live; }
    SlowToFree& operator=(const SlowToFree&) = default;
    ~SlowToFree()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
        while (std::chrono::steady_clock::now() < until) {
        }
        --live;
    }
};

// Keeps its value in that state and files a row of its own.
struct SetSlowToFree {
    static constexpr const char* NAME = "test_set_slow_to_free";
    int value = 0;
    void apply(SaveEditor& ed) const
    {
        ed.family_state<SlowToFree>("test-slow").value = value;
        ed.stage({QStringLiteral("slow"), {qint64(value)}, QStringLiteral("Slow"), QString::number(value)});
    }
};

} // namespace

TEST_F(SessionTest, DiscardsInARowHoldNoMoreThanAFreshReplayOfTheirLog)
{
    // Each command copies the family's state from the checkpoint before it, so every checkpoint
    // holds a copy of its own: the copies alive count what the session holds. Each discard from
    // the first half of the log leaves behind every checkpoint after it; what it leaves must be
    // freed without waiting for later presses, so that the session never holds much more than a
    // fresh session fed the same log.
    for (int i = 0; i < 600; ++i)
        ed().record(SetSlowToFree{i});
    ed().settle_freeing();
    // A fresh session's checkpoints depend on its log's length alone, and each discard here takes
    // one command out: what a fresh session of each length holds, counted while nothing else frees.
    std::vector<int> fresh_holds;
    for (size_t length = 599; length >= 590; --length) {
        const int before = SlowToFree::live;
        SaveEditor fresh(SaveGame{m_folder});
        for (size_t i = 0; i < length; ++i)
            fresh.record_command(ed().command_log()[i]);
        fresh.settle_freeing();
        fresh_holds.push_back(SlowToFree::live - before);
    }
    const int own = SlowToFree::live;
    const auto settles_within = [](int bound) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (SlowToFree::live > bound && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return SlowToFree::live <= bound;
    };
    for (size_t n = 0; n < 10; ++n) {
        SCOPED_TRACE(n);
        const PendingChange row = ed().pending_ledger()[40 + 25 * n];
        ASSERT_TRUE(ed().discard_change(row.kind, row.key));
        const int bound = fresh_holds[n] + 8;
        EXPECT_TRUE(settles_within(bound))
            << SlowToFree::live << " copies held, a fresh replay holds " << fresh_holds[n];
    }
    EXPECT_LE(own, fresh_holds.front() + 8);
}

TEST_F(SessionTest, FreshIdsCountTheIdsEditsSetSinceTheLastCountWhereverTheirEntryMoved)
{
    // The count after the first reads only what changed since: an id set in an entry that a
    // removal moved, and one deeper in a container that moved with it, must count all the same.
    SaveEditor& ed = *m_editor;
    const QString module = QStringLiteral("module.ifo");
    const auto carried = [](std::vector<std::pair<const char*, std::optional<int>>> steps) {
        GffPath out{{Bytes("Mod_PlayerList"), 0}};
        for (const auto& [label, index] : steps)
            out.push_back({Bytes(label), index});
        return out;
    };
    EXPECT_EQ(ed.new_object_id(), 302);
    remove_raw_struct(ed, module, carried({{"ItemList", std::nullopt}}), 0); // the bag moves to 1
    set_raw_field(ed, module, carried({{"ItemList", 1}, {"ObjectId", std::nullopt}}), QStringLiteral("90000"));
    EXPECT_EQ(ed.new_object_id(), 90001);
    set_raw_field(ed, module, carried({{"ItemList", 1}, {"ItemList", 0}, {"ObjectId", std::nullopt}}),
                  QStringLiteral("95000"));
    EXPECT_EQ(ed.new_object_id(), 95001);
    // An area first opened since the last count: what an edit set there counts too.
    const GffPath chest_item{{Bytes("Placeable List"), 0}, {Bytes("ItemList"), 0}, {Bytes("ObjectId"), std::nullopt}};
    set_raw_field(ed, QStringLiteral("old_road.git"), chest_item, QStringLiteral("97000"));
    EXPECT_EQ(ed.new_object_id(), 97001);
    ed.replay(); // counted afresh from the trees, as a fresh session would
    EXPECT_EQ(ed.new_object_id(), 97001);
}

// What a window reads to decide whether a press leaves its thread: a discard far back replays
// the log from there, one near the present or a plain undo or redo only a few commands.
TEST_F(SessionTest, ReplayLengthTellsHowFarBackAPressRebuildsFrom)
{
    constexpr int EDITS = 300;
    for (int i = 1; i <= EDITS; ++i)
        ed().record(StageRow{QStringLiteral("variable"), QStringLiteral("Var %1").arg(i), QStringLiteral("set"), i});
    using R = SaveEditor::Replay;
    const QString kind = QStringLiteral("variable");
    EXPECT_GE(ed().replay_length(R::discard, kind, {qint64(1)}), size_t(EDITS - 1)) << "the first row";
    EXPECT_LE(ed().replay_length(R::discard, kind, {qint64(EDITS)}), 1u) << "the newest row";
    EXPECT_EQ(ed().replay_length(R::discard, kind, {qint64(EDITS + 1)}), 0u) << "no such row";
    EXPECT_LE(ed().replay_length(R::undo), 1u);
    EXPECT_EQ(ed().replay_length(R::redo), 0u);

    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(ed().replay_length(R::redo), 1u);
    ASSERT_TRUE(ed().redo());

    // Undoing a discard far back puts the whole log back and rebuilds it.
    ASSERT_TRUE(ed().discard_change(kind, {qint64(1)}));
    EXPECT_GE(ed().replay_length(R::undo), size_t(EDITS - 1));
    ASSERT_TRUE(ed().undo());
    EXPECT_GE(ed().replay_length(R::redo), size_t(EDITS - 2));
    EXPECT_EQ(ed().pending_count(), size_t(EDITS));
}
