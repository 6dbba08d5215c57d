// The Raw Data screen's item model over trees built in code: rows read only when opened, and
// read from the tree as it is when they are opened.
#include "quillmoor/ui/screens/raw_model.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path_resolver.h"
#include "raw_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using brinmarch::Gff;
using namespace raw_fixtures;

namespace
{

// Large enough that reading the whole list early, or in several batches, would show in the row
// counts and in the recorded insertions.
constexpr int CROWD = 5000;

// The order of the set() calls fixes the rows the tests index: the creature list, the empty door
// list and the tag at the top, then Tag, HitPoints and Stats in each creature. Each tag ends in
// the creature's number, so a value shows which entry, and which tree, it came from.
Gff crowd_tree(int creatures, const QByteArray& tag)
{
    std::vector<GffStruct> entries;
    for (int i = 0; i < creatures; ++i) {
        GffStruct c(4);
        c.set("Tag", GffField::string(GffType::CExoString, tag + QByteArray::number(i)));
        c.set("HitPoints", GffField::integer(GffType::Short, i));
        GffStruct stats(5);
        stats.set("Str", GffField::integer(GffType::Byte, 10));
        c.set("Stats", GffField::structure(std::move(stats)));
        entries.push_back(std::move(c));
    }
    Gff gff;
    gff.file_type = "GIT ";
    gff.root.set("Creature List", GffField::list(GffList(std::move(entries))));
    gff.root.set("Door List", GffField::list(GffList()));
    gff.root.set("Tag", GffField::string(GffType::CExoString, tag));
    return gff;
}

struct Inserted {
    QModelIndex parent;
    int first = 0;
    int last = 0;
};

// Every row read so far hangs under the parent that gave it.
void expect_rows_know_their_parents(const RawModel& model, const QModelIndex& parent)
{
    // rowCount gives the rows already read, so the walk goes into opened rows and never causes a
    // fetch.
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex child = model.index(r, 0, parent);
        ASSERT_TRUE(child.isValid());
        EXPECT_EQ(model.parent(child), parent);
        // Asking from another column has to give the same parent index, or a view would treat the
        // cells of one row as belonging to different places.
        EXPECT_EQ(model.parent(model.index(r, 2, parent)), parent);
        expect_rows_know_their_parents(model, child);
    }
}

} // namespace

TEST(RawModel, ABigListIsReadOnlyWhenItsRowIsOpened)
{
    const Gff gff = crowd_tree(CROWD, "GOBLIN_");
    RawModel model([&] { return &gff; });
    std::vector<Inserted> inserted;
    // Connected before the rebuild, so the empty list checked further down also proves that
    // rebuilding announces no row insertions.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex& parent, int first, int last) { inserted.push_back({parent, first, last}); });
    model.rebuild(brinmarch::CodePage::Windows1252, QString());

    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex crowd = model.index(0, 0);
    EXPECT_EQ(cell(crowd, 0), QStringLiteral("Creature List"));
    EXPECT_EQ(cell(crowd, 1), QStringLiteral("list"));
    EXPECT_EQ(cell(crowd, 2), QStringLiteral("5000 struct(s)"));
    // Closed: an arrow to open, and no entry made yet.
    EXPECT_TRUE(model.hasChildren(crowd));
    EXPECT_TRUE(model.canFetchMore(crowd));
    EXPECT_EQ(model.rowCount(crowd), 0);
    // The count comes from the tree itself, so it is known while the model still has no rows for
    // the list.
    EXPECT_EQ(model.count_of(crowd), CROWD);
    // An empty list and a scalar have nothing to open.
    for (const int row : {1, 2}) {
        EXPECT_FALSE(model.hasChildren(model.index(row, 0))) << row;
        EXPECT_FALSE(model.canFetchMore(model.index(row, 0))) << row;
    }
    EXPECT_TRUE(model.flags(model.index(2, 0)) & Qt::ItemNeverHasChildren);
    EXPECT_TRUE(inserted.empty());

    model.fetchMore(crowd);
    ASSERT_EQ(model.rowCount(crowd), CROWD);
    // One fetch announces the whole list as a single insertion, rows 0 to 4999, and leaves nothing
    // to fetch.
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].parent, crowd);
    EXPECT_EQ(inserted[0].first, 0);
    EXPECT_EQ(inserted[0].last, CROWD - 1);
    EXPECT_FALSE(model.canFetchMore(crowd));
    const QModelIndex last = model.index(CROWD - 1, 0, crowd);
    EXPECT_EQ(cell(last, 0), QStringLiteral("[4999]"));
    EXPECT_EQ(cell(last, 2), QStringLiteral("3 field(s)"));
    EXPECT_EQ(model.row_of(last)->path, path_of({{"Creature List", CROWD - 1}}));
    // Its entries are closed in their turn.
    EXPECT_EQ(model.rowCount(last), 0);
    EXPECT_TRUE(model.canFetchMore(last));

    model.build(last);
    ASSERT_EQ(model.rowCount(last), 3);
    EXPECT_EQ(cell(model.index(0, 0, last), 2), QStringLiteral("GOBLIN_4999"));
    EXPECT_EQ(cell(model.index(1, 0, last), 1), QStringLiteral("short"));
    EXPECT_EQ(model.row_of(model.index(2, 0, last))->kind, QStringLiteral("struct"));
    // child_at takes the full path from the root and looks among the rows of the given parent. An
    // index one past the end, 5000 here, gives an invalid index.
    EXPECT_EQ(model.child_at(last, path_of({{"Creature List", CROWD - 1}, {"HitPoints", std::nullopt}})),
              model.index(1, 0, last));
    EXPECT_EQ(model.child_at(crowd, path_of({{"Creature List", 17}})), model.index(17, 0, crowd));
    EXPECT_FALSE(model.child_at(crowd, path_of({{"Creature List", CROWD}})).isValid());
    // Opening again reads nothing more.
    model.build(last);
    // The two insertions are the list and its last creature; the second build of that creature
    // added none.
    EXPECT_EQ(inserted.size(), 2u);
    expect_rows_know_their_parents(model, QModelIndex());
}

// Undo and redo rebuild the session's trees, so a row opened after one reads the tree of then.
TEST(RawModel, ARowReadsTheTreeAsItIsWhenOpenedNotAsItWasWhenMade)
{
    std::optional<Gff> gff = crowd_tree(3, "OLD_");
    RawModel model([&]() -> const Gff* { return gff ? &*gff : nullptr; });
    model.rebuild(brinmarch::CodePage::Windows1252, QStringLiteral("(gone)"));
    const QModelIndex crowd = model.index(0, 0);
    model.build(crowd);
    const QModelIndex first = model.index(0, 0, crowd);
    ASSERT_TRUE(model.canFetchMore(first));

    // Resetting destroys the old tree with its structs, so a row that had kept a pointer into it
    // could not be opened now. NEW_0 shows that the row finds its struct again in the tree the
    // callback returns.
    gff.reset();
    gff = crowd_tree(3, "NEW_");
    model.build(first);
    ASSERT_EQ(model.rowCount(first), 3);
    EXPECT_EQ(cell(model.index(0, 0, first), 2), QStringLiteral("NEW_0"));

    gff.reset();
    // When the callback returns null, the given text becomes the one row. It stands for no field,
    // so row_of is empty and there is nothing to open.
    model.rebuild(brinmarch::CodePage::Windows1252, QStringLiteral("(gone)"));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(model.index(0, 0), 0), QStringLiteral("(gone)"));
    EXPECT_FALSE(model.row_of(model.index(0, 0)));
    EXPECT_FALSE(model.hasChildren(model.index(0, 0)));
}
