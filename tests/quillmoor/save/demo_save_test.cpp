// The demo user folder opens as the editor will see it.
#include "quillmoor/save/backups.h"
#include "quillmoor/save/save_diff.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "support/demo_save.h"
#include "support/folder_tree.h"
#include "support/qt_print.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace brinmarch;

// Writes the demo folder, then goes through it in the order the editor would: find the saves
// folder, scan it, open each save, and lastly compare a backup with a scanned save.
TEST(DemoSaveTest, UserFolderScansOpensAndDiffs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath(QStringLiteral("demo-user"));
    ASSERT_TRUE(demo_save::write_user_dir(user));
    EXPECT_FALSE(demo_save::write_user_dir(user)) << "an existing folder is left alone";
    // The parent folder must hold the demo folder alone, so neither the successful call nor the
    // refused one may leave a temporary sibling behind.
    EXPECT_EQ(folder_tree::entries(dir.path()), QStringList{QStringLiteral("demo-user")});
    EXPECT_TRUE(folder_tree::entries(user + QStringLiteral("/hak")).isEmpty());
    EXPECT_EQ(primary_saves_dir(user), user + QStringLiteral("/saves")) << "through the nwn.ini alias";

    const std::vector<SaveGame> saves = scan_all_saves(user, {});
    ASSERT_EQ(saves.size(), size_t(demo_save::STAGES));
    for (int i = 0; i < demo_save::STAGES; ++i) {
        const SaveGame& save = saves[size_t(i)];
        // Stage numbers rise with age reversed: saves[0] must be folder_name(STAGES - 1) and the
        // last entry folder_name(0).
        EXPECT_EQ(save.name(), demo_save::folder_name(demo_save::STAGES - 1 - i)) << "newest first";
        EXPECT_TRUE(save.sav_available);
        EXPECT_TRUE(save.location.startsWith(QStringLiteral("Saltmere - ")));
        EXPECT_TRUE(save.screenshot().has_value());
        const auto info = save.module_info();
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->name, QStringLiteral("The Saltmere Light"));
        EXPECT_EQ(info->player_count, 1);
        ASSERT_EQ(info->areas.size(), 2u);
        EXPECT_EQ(info->areas[0].second, QStringLiteral("Saltmere Harbour Market"));

        SaveEditor ed(save);
        GffStruct& player = SaveEditor::player_struct(ed.module_tree());
        EXPECT_EQ(player.get_list("SkillList")->structs.size(), 28u);
        // Levels are summed over the class list. A class without a ClassLevel adds 0, so a missing
        // field shows up as a total below 8.
        std::int64_t levels = 0;
        for (const GffStruct& c : player.get_list("ClassList")->structs)
            levels += c.get_int("ClassLevel").value_or(0);
        EXPECT_EQ(levels, 8);
        EXPECT_EQ(player.get_list("ClassList")->structs.size(), 2u);
        EXPECT_FALSE(player.get_list("FeatList")->structs.empty());
        EXPECT_FALSE(player.get_list("ClassList")->structs[1].get_list("MemorizedList1")->structs.empty());
        EXPECT_EQ(player.get_list("Equip_ItemList")->structs.size(), 2u);
        EXPECT_GT(player.get_int("Gold").value_or(0), 0);
        ASSERT_NE(ed.player_bic_tree(), nullptr);
        // Compares the two trees whole, so a field changed in just one of the two copies of the
        // player fails here.
        EXPECT_EQ(ed.player_bic_tree()->root, player) << "the mirror matches the player record";
        const Gff& market = ed.area_tree(QStringLiteral("saltmere_market"));
        EXPECT_EQ(market.root.get_list("StoreList")->structs.size(), 1u);
        EXPECT_EQ(market.root.get_list("Placeable List")->structs[0].get_int("HasInventory"), 1);
        EXPECT_EQ(ed.module_root().get_list("VarTable")->structs.size(), 5u);
    }

    const std::vector<Backup> backups = list_backups(user + QStringLiteral("/hollowmere_backups"));
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].original_name, demo_save::folder_name(1));
    // The backup is the first argument, so it is the "before" side. saves[1] is folder_name(STAGES
    // - 2), which is the backup's own stage, folder_name(1), while STAGES is 3.
    const SaveDiff diff = diff_saves(backups[0].save(), saves[1]);
    // Exactly one resource with one changed field is expected; any other difference between the
    // backup and the save breaks these counts. The 23 hit points below are the backup's value.
    ASSERT_EQ(diff.resources.size(), 1u);
    ASSERT_EQ(diff.resources[0].count(), 1);
    EXPECT_EQ(diff.resources[0].fields[0].path, QStringLiteral("Mod_PlayerList[0]/CurrentHitPoints"));
    EXPECT_EQ(diff.resources[0].fields[0].before_text(), QStringLiteral("23"));
}
