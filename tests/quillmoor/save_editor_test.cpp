/*
 * Records edit commands in a SaveEditor opened on a synthetic save and checks three views of the
 * session against each other: the decoded trees, the pending rows and the command log. Undo, redo,
 * replay and discard must leave all three in agreement, and a refused operation must leave them as
 * they were. Tests read starting values from the builder's save, such as rank 8 for skill 3 and
 * three entries in VarTable. Some open a second session on the same folder, which starts from the
 * files and not from the fixture's edits.
 */
#include "quillmoor/save_editor.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

using namespace quillmoor;
using namespace test_edits;

namespace {

// Members are destroyed in reverse order of declaration, so the editor goes before the temporary
// folder it was opened on; keep m_editor below m_dir.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        m_folder = save_builder::write_save(m_saves, QStringLiteral("000007 - Before the Barrows"), m_parts);
        // The editor is held by pointer because it can only be built once the save is on disk,
        // after the fixture's own construction.
        m_editor = std::make_unique<SaveEditor>(SaveGame{m_folder});
    }

    SaveEditor& ed() { return *m_editor; }
    // A skill's number is its position in SkillList. The tree is a parameter so that the same rank
    // can be read from module.ifo and from player.bic, which must agree after an edit.
    std::int64_t skill_rank(Gff& tree, int skill)
    {
        return SaveEditor::player_struct(tree).get_list("SkillList")->structs[size_t(skill)].get_int("Rank").value();
    }
    // Serialised trees the session has decoded, to compare whole states.
    std::vector<Bytes> state_bytes()
    {
        // Comparing serialised bytes catches a change to any field of these trees, not just the
        // one a test edits. The character file is left out when the session has none.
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
    EXPECT_FALSE(ed().has_edits());
    EXPECT_EQ(ed().module_root().get_list("Mod_PlayerList")->structs.size(), 1u);
    ASSERT_NE(ed().player_bic_tree(), nullptr);
    // One tree is module.ifo, which carries the player in Mod_PlayerList, and the other is
    // player.bic.
    EXPECT_EQ(ed().character_trees().size(), 2u);
    // A character file's root serves as its own player struct.
    EXPECT_EQ(&SaveEditor::player_struct(*ed().player_bic_tree()), &ed().player_bic_tree()->root);
    Gff bare;
    EXPECT_THROW(SaveEditor::player_struct(bare), SaveEditError);
}

TEST_F(SessionTest, PathsThatDoNotResolveNameThePath)
{
    // The reference points into the session's module tree, so paths are resolved from the player's
    // own struct, not from the root of module.ifo.
    GffStruct& player = SaveEditor::player_struct(ed().module_tree());
    struct Case {
        GffPath path;
        const char* message;
    } cases[] = {
        {path({{"ItemList", 3}}), "item path (('ItemList', 3),) does not resolve"},
        {path({{"ItemList", 2}, {"ItemList", 2}}), "item path (('ItemList', 2), ('ItemList', 2)) does not resolve"},
        {path({{"ItemList", 0}, {"ItemList", 0}}), "item path (('ItemList', 0), ('ItemList', 0)) does not resolve"},
    };
    // The message gives the whole path, even when only its last step fails: entry 2 is a
    // container, as the lookup below shows, yet a bad index inside it is reported with both steps.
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
    // The module edit in between keeps this from being a plain repeat of the previous command, yet
    // the row stays first and its summary still starts from 8, the value on disk, not from 9.
    ed().record(SetSkill{3, 10});
    ASSERT_EQ(ed().pending_changes().size(), 2u);
    EXPECT_EQ(ed().pending_changes()[0].summary, QStringLiteral("8 → 10"));
    // Both character trees changed; module.ifo decides the original.
    EXPECT_EQ(skill_rank(ed().module_tree(), 3), 10);
    EXPECT_EQ(skill_rank(*ed().player_bic_tree(), 3), 10);
    // Setting 8 again matches the original, so the skill row goes and only the raw one is left.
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
    // The fixture's editor was opened while player.bic was still there, so a new session is needed
    // to meet the folder without it.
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
    // Consecutive edits of one skill merge into a single step, which is why one undo goes from 11
    // straight back to 8 and not to 10.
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
    // Merging looks only at the command just before: the edit of skill 5 keeps the two edits of
    // skill 3 apart, so undo returns to 11 and not to 8.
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

TEST_F(SessionTest, UndoRedoAndReplayRebuildIdenticalStates)
{
    // The fixed seed gives the same commands on each run, so a failing round can be reproduced
    // from its number.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        SaveEditor session(SaveGame{m_folder});
        for (int step = 0; step < 12; ++step) {
            const int kind = int(rng() % 4);
            try {
                if (kind == 0)
                    session.record(SetSkill{int(rng() % 8), int(rng() % 12)});
                else if (kind == 1)
                    session.record(SetModuleInt{path({{"VarTable", int(rng() % 3)}}), "Value", int(rng() % 5)});
                else if (kind == 2)
                    session.record(SetStoreMarkUp{QStringLiteral("bree_market"), int(rng() % 200)});
                else
                    session.record(RemoveModuleEntry{path({{"Mod_Area_list", std::nullopt}}), int(rng() % 5)});
            } catch (const SaveEditError&) {
                // an index past the end: nothing logged, nothing changed
            }
        }
        m_editor.reset(); // the fixture's session is not used here
        auto bytes = [&] {
            std::vector<Bytes> out{write_gff(session.module_tree()), write_gff(*session.player_bic_tree()),
                                   write_gff(session.area_tree(QStringLiteral("bree_market")))};
            return out;
        };
        // The live state grew edit by edit, while replay rebuilds it from the log. Equal bytes and
        // equal rows show that the log alone is enough to reproduce the session, including after
        // removals that shift later indices.
        const auto live = bytes();
        const auto rows = session.pending_changes();
        session.replay();
        EXPECT_EQ(bytes(), live) << "round " << round;
        EXPECT_EQ(session.pending_changes(), rows);
        if (session.undo()) {
            ASSERT_TRUE(session.redo());
            EXPECT_EQ(bytes(), live);
            EXPECT_EQ(session.pending_changes(), rows);
        }
    }
}

TEST_F(SessionTest, DiscardFindsAnEditThroughARenumberingRemoval)
{
    ed().record(SetModuleInt{path({{"VarTable", 2}}), "Value", 7});
    ed().record(RemoveModuleEntry{path({{"VarTable", std::nullopt}}), 0});
    // The edit was made at VarTable[2], but removing entry 0 moved that entry to [1]. Rows are
    // filed under the present position, so the lookup has to use the new index.
    const ChangeKey moved{MODULE_TARGET, path({{"VarTable", 1}, {"Value", std::nullopt}})};
    const PendingChange* row = ed().staged(QStringLiteral("raw"), moved);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->where, QStringLiteral("module.ifo: VarTable[1]/Value"));

    ASSERT_TRUE(ed().discard_change(QStringLiteral("raw"), moved));
    EXPECT_EQ(ed().command_log().size(), 1u); // the removal stays
    EXPECT_EQ(ed().module_root().get_list("VarTable")->structs.size(), 2u);
    // Index 1 is the entry that was at 2 before the removal, and it has its value from disk again.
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
    // Skill 1 went 3, 0, 4, and 0 is its original rank, so its row vanished midway and came back.
    // Discarding must drop the first edit too; otherwise rank 3 would resurface.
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
    // The rows follow the order of recording, so index 3 is the removal of VarTable[1]. With it,
    // the last edit reaches the entry that began at 2; without it, the same path would reach the
    // one that began at 1.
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

    // Dropping the append makes the later edit of the appended entry fail: refused, unchanged.
    SaveEditor session(SaveGame{m_folder});
    // VarTable starts with three entries, so the appended one is [3], which the next command
    // edits. Without the append that path leads nowhere.
    session.record(AppendModuleEntry{path({{"VarTable", std::nullopt}}), "Value", 1});
    session.record(SetModuleInt{path({{"VarTable", 3}}), "Value", 2});
    const auto log = session.command_log();
    const PendingChange add = session.pending_changes()[0];
    try {
        session.discard_change(add.kind, add.key);
        ADD_FAILURE();
    } catch (const SaveEditError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("raw path VarTable[3] does not resolve"))) << e.what();
    }
    EXPECT_EQ(session.command_log(), log);
    EXPECT_EQ(session.module_root().get_list("VarTable")->structs.size(), 4u);
}

TEST_F(SessionTest, AFailedEditLeavesNoTrace)
{
    ed().record(SetSkill{1, 3});
    // The state is taken after a successful edit, so the comparison also proves that cleaning up
    // the failed command does not lose the earlier one.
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
    // Unlike setting a skill back by hand, which leaves the character marked as edited, a full
    // discard clears that mark too.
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
    // Closing flushes the new archive to disk, so the attempts below meet the complete
    // replacement.
    sav.close();
    // All three attempts run on the same session, so a refusal must not use up the recorded step:
    // can_undo still holds after the loop.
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
