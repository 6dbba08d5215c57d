// Overwrite with a backup, restore the backup, and diff it against the save: the whole road a
// user takes on the Backups & Diff screen, on a save built from real game files.
#include "quillmoor/save/backups.h"
#include "quillmoor/save/save_diff.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "support/qt_print.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;

namespace {

// The ASSERT_ macros leave only this function and need it to return void, so the tests call it as
// their last step.
void round_trip(const save_builder::Parts& parts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saves = dir.filePath(QStringLiteral("saves"));
    const QString backups = dir.filePath(QStringLiteral("hollowmere_backups"));
    const QString folder = save_builder::write_save(saves, QStringLiteral("000001 - Into the Woods"), parts);
    const auto original = save_builder::snapshot(folder);

    std::int64_t rank = 0;
    {
        SaveEditor ed(SaveGame{folder});
        // The first skill's rank depends on the parts given, so it is read here, and the diff
        // below is checked against rank and rank + 1.
        rank = SaveEditor::player_struct(ed.module_tree()).get_list("SkillList")->structs[0].get_int("Rank").value();
        ed.record(test_edits::SetSkill{0, int(rank + 1)});
        // Saving onto the folder that was opened is an overwrite, and the state before it goes to
        // the backups folder.
        ed.save_as(folder, true, backups);
    }
    EXPECT_NE(save_builder::snapshot(folder), original);

    const std::vector<Backup> listed = list_backups(backups);
    ASSERT_EQ(listed.size(), 1u);
    const Backup& backup = listed.front();
    EXPECT_EQ(backup.original_name, QStringLiteral("000001 - Into the Woods"));
    ASSERT_TRUE(backup.taken.has_value());
    // The stamp is compared with the clock in either direction, with two minutes to spare for a
    // slow machine.
    EXPECT_LE(std::abs(backup.taken->secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(save_builder::snapshot(backup.folder), original) << "the backup is the save as it was";

    const SaveGame restored = restore(backup, saves);
    // The overwritten save still holds 000001, so the restored one gets the next number and keeps
    // the rest of its name.
    EXPECT_EQ(restored.name(), QStringLiteral("000002 - Into the Woods"));
    EXPECT_EQ(save_builder::snapshot(restored.folder), original);
    std::vector<QString> names;
    for (const SaveGame& s : scan_save_games(saves))
        names.push_back(s.name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("000001 - Into the Woods"), QStringLiteral("000002 - Into the Woods")}));

    // The backup and the restored copy have the same content, so each must differ from the
    // overwritten save in that one rank. The earlier save is passed first, which makes the old
    // rank the "before" text.
    for (const SaveGame& earlier : {backup.save(), restored}) {
        const SaveDiff diff = diff_saves(earlier, SaveGame{folder});
        EXPECT_TRUE(diff.only_in_a.isEmpty());
        EXPECT_TRUE(diff.only_in_b.isEmpty());
        ASSERT_EQ(diff.resources.size(), 1u);
        const ResourceDiff& module = diff.resources.front();
        EXPECT_EQ(module.name, QStringLiteral("module.ifo"));
        EXPECT_FALSE(module.opaque);
        ASSERT_EQ(module.count(), 1);
        const FieldDiff& row = module.fields.front();
        EXPECT_EQ(row.path, QStringLiteral("Mod_PlayerList[0]/SkillList[0]/Rank"));
        EXPECT_EQ(row.kind(), QStringLiteral("changed"));
        EXPECT_EQ(row.before_text(), QString::number(rank));
        EXPECT_EQ(row.after_text(), QString::number(rank + 1));
    }
}

} // namespace

TEST(BackupRoundTripTest, RealisticSave)
{
    const auto parts = save_builder::realistic_parts();
    // Without the real files the test is skipped, not failed. SyntheticSave takes the same road
    // with built parts.
    if (!parts)
        GTEST_SKIP() << "no real GFF files (../shared/fixtures is absent)";
    round_trip(*parts);
}

TEST(BackupRoundTripTest, SyntheticSave) { round_trip(save_builder::synthetic_parts()); }
