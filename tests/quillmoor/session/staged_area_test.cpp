/*
 * Checks that an area read through an editing session shows the session's pending edits while the
 * archive on disk keeps its old contents. A save is written to a temporary folder, one edit takes
 * an item out of a store by changing the area's tree, and the area is then read as staged,
 * straight from the archive, and as staged again after an undo.
 */
#include "quillmoor/session/staged_area.h"

#include "brinmarch/formats/gff.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "support/qt_print.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace brinmarch;
using test_edits::path;

namespace
{

QStringList tags(const std::vector<InventoryItem>& items)
{
    QStringList out;
    for (const InventoryItem& i : items)
        out << i.tag;
    return out;
}

// Takes the first item off the first store's first panel, as an area-item removal does.
struct RemoveFirstStockItem {
    static constexpr const char* NAME = "test_remove_first_stock_item";
    QString area;

    void apply(SaveEditor& ed) const
    {
        // The same label is used at two levels: the outer StoreList holds the stores, the inner
        // one a store's panels. A missing store or panel makes at() throw.
        GffStruct& store = ed.area_tree(area).root.get_list("StoreList")->structs.at(0);
        std::vector<GffStruct>& items =
            store.get_list("StoreList")->structs.at(0).get_list("ItemList")->structs;
        // The panel must hold an item, as erasing from an empty vector is undefined. Later items
        // move down one index.
        items.erase(items.begin());
        ed.mark_area_dirty(area);
        // The key takes the area name in lower case, so different spellings of one area give the
        // same key.
        ed.stage(
            {QStringLiteral("area-item"), {area.toLower(), qint64(0)}, area, QStringLiteral("remove item")});
    }
};

} // namespace

// A screen reads the area as staged, so the paths it offers address the tree edits go to.
TEST(StagedArea, TheStagedAreaIsReadWhileTheAreaIsEdited)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder =
        save_builder::write_save(dir.filePath("saves"), "000001 - Market", save_builder::synthetic_parts());
    SaveEditor session{SaveGame{folder}};
    const QString sav = *session.save().sav_path();
    const QString market = QStringLiteral("bree_market");

    const std::optional<AreaContents> before = read_staged_area_contents(session, market);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->stores.size(), 1u);
    EXPECT_EQ(tags(before->stores[0].items), QStringList({"nw_wblcl001", "nw_ashlw001"}));

    // The area is read as bree_market, edited as Bree_Market and read back as BREE_MARKET, so the
    // lookups have to ignore case.
    session.record(RemoveFirstStockItem{QStringLiteral("Bree_Market")});
    const std::optional<AreaContents> staged =
        read_staged_area_contents(session, QStringLiteral("BREE_MARKET"));
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->name, "Bree Market"); // the metadata still comes from the archive
    ASSERT_EQ(staged->stores[0].items.size(), 1u);
    EXPECT_EQ(staged->stores[0].items[0].tag, "nw_ashlw001");
    // This item was at index 1 before the edit. Index 0 shows that the path was worked out from
    // the edited tree and not from the archive.
    EXPECT_EQ(staged->stores[0].items[0].git_path,
              path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", 0}}));
    EXPECT_EQ(staged->containers.size(), before->containers.size());
    // The archive itself is untouched, and other areas read from it.
    EXPECT_EQ(read_area_contents(sav, market)->stores[0].items.size(), 2u);
    EXPECT_EQ(read_staged_area_contents(session, QStringLiteral("bree_inn"))->name, "The Prancing Pony");
    EXPECT_FALSE(read_staged_area_contents(session, QStringLiteral("nowhere")));

    ASSERT_TRUE(session.undo());
    EXPECT_EQ(read_staged_area_contents(session, market)->stores[0].items.size(), 2u);
}
