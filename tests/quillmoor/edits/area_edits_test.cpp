/*
 * Runs edits on a save's areas through a SaveEditor and checks what they leave behind: the staged
 * GFF tree, the rows of pending changes and the command log. The helpers build a market area with
 * known ids, tags and property values, so a test can address an entry by path and tell afterwards
 * which one was hit. A removal shifts the entries behind it, so the order of edits within a test
 * matters and later paths are written for the list as it stands by then. Refusals are checked by
 * serialising the area before and after and comparing bytes. Other tests look at undo and replay,
 * the saved archive, and the store panel an item belongs to, partly on real game data that is
 * skipped when absent.
 */
#include "quillmoor/edits/area_edits.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/formats/gff_text.h"
#include "quillmoor/edits/raw_edits.h"

#include "brinmarch/formats/erf_reader.h"
#include "quillmoor/save/save_area.h"
#include "quillmoor/session/staged_area.h"

#include "character_session.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/gff_fields.h"
#include "support/memory_table_reader.h"

#include <QFileInfo>

#include <functional>

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffPath;

namespace
{

// Kept in lower case because rows are keyed by this spelling even when an edit names the area as
// "Market", and the saved archive is searched for "market.git".
const QString MARKET = QStringLiteral("market");

// Builds an item whose tag also serves as its name and template, so that one string identifies it
// after its index has changed. The struct type is passed in because its meaning depends on the
// list: an index in a carried list, a slot among worn items.
GffStruct area_item(std::uint32_t type, std::int64_t id, const char* tag, int properties = 0)
{
    GffStruct s(type);
    s.set("ObjectId", dword(id));
    s.set("BaseItem", integer(1));
    s.set("LocalizedName", loc(tag));
    s.set("Tag", text(tag));
    s.set("TemplateResRef", resref(tag));
    GffList props;
    for (int i = 0; i < properties; ++i) {
        // The last argument becomes CostValue, so property 0 holds 1 and property 1 holds 2. Tests
        // use that number to see which property is left after a removal.
        GffStruct p = make_property_struct(6, 0, 2, i + 1);
        // Properties are numbered by position, which lets a test see the survivor renumbered from
        // 1 to 0 when the property before it goes.
        p.struct_type = std::uint32_t(i);
        props.structs.push_back(p);
    }
    // The list is set even with no properties, so adding one to such an item starts from an empty
    // list and gets index 0.
    s.set("PropertiesList", GffField::list(props));
    return s;
}

// The caller must keep the type number and the kind of the value field in step: 1 with an integer,
// 2 with a float, 3 with a string, 4 with an object id stored as a DWORD. Nothing here checks the
// pair.
GffStruct var(const char* name, std::uint32_t type, GffField value)
{
    GffStruct v(0);
    v.set("Name", text(name));
    v.set("Type", dword(type));
    v.set("Value", value);
    return v;
}

// An area with a store of two panels (entries of struct type 0), a creature carrying three
// items (numbered by index) and wearing two, a chest, and variables of several kinds.
save_builder::Area market_area(const QString& resref = MARKET)
{
    save_builder::Area a;
    a.resref = resref;
    a.are.file_type = "ARE ";
    a.are.root.set("Name", loc("Market"));
    a.git.file_type = "GIT ";
    GffStruct store(11);
    store.set("Tag", text("store_bree"));
    // These starting values are the left-hand sides of the summaries tested below. The two fields
    // at -1 read as "unlimited" for the gold and "no limit" for the buying price.
    store.set("MarkUp", integer(100));
    store.set("MarkDown", integer(50));
    store.set("StoreGold", integer(-1));
    store.set("IdentifyPrice", integer(100));
    store.set("MaxBuyPrice", integer(-1));
    // Stored as a BYTE while its neighbours are INTs, so a test can check that an edit keeps the
    // field's own type.
    store.set("BlackMarket", byte(0));
    GffStruct panel0(0), panel1(0);
    // The items of a panel all have struct type 0, so the list is not numbered by index and must
    // not be renumbered when an entry is removed.
    panel0.set("ItemList", GffField::list(GffList({area_item(0, 201, "sword"), area_item(0, 202, "shield"),
                                                   area_item(0, 203, "helm")})));
    // The ring's single property is the one that the tests on stocked items edit, copy and read.
    panel1.set("ItemList",
               GffField::list(GffList({area_item(0, 204, "ring", 1), area_item(0, 205, "amulet")})));
    store.set("StoreList", GffField::list(GffList({panel0, panel1})));
    GffStruct bare(11); // a store without a Tag or pricing beyond its markup
    // The markup differs from the first store's 100, so a summary starting at 80% proves that the
    // value came from this store.
    bare.set("MarkUp", integer(80));
    a.git.root.set("StoreList", GffField::list(GffList({store, bare})));
    GffStruct guard(4);
    guard.set("Tag", text("guard"));
    // Struct types 0, 1 and 2 equal the indexes, which marks this list as one that numbers its
    // entries. The dagger has two properties so that removing the first leaves one to follow.
    guard.set("ItemList",
              GffField::list(GffList({area_item(0, 301, "dagger", 2), area_item(1, 302, "potion", 1),
                                      area_item(2, 303, "scroll", 1)})));
    // Here the struct types 16 and 2 stand for worn slots and do not match the positions 0 and 1.
    // Renumbering them would move the items to other slots.
    guard.set("Equip_ItemList",
              GffField::list(GffList({area_item(16, 304, "mace"), area_item(2, 305, "mail")})));
    a.git.root.set("Creature List", GffField::list(GffList({guard})));
    GffStruct chest(9);
    chest.set("Tag", text("chest"));
    GffStruct gem = area_item(0, 401, "gem");
    // The gem takes cell (0, 0), so a copy placed in the chest has to find another one.
    gem.set("Repos_PosX", word(0));
    gem.set("Repos_Posy", word(0));
    chest.set("ItemList", GffField::list(GffList({gem})));
    a.git.root.set("Placeable List", GffField::list(GffList({chest})));
    // Index 3 holds an object id, the one kind here that the editor refuses to change. The tests
    // address variables by their position in this table.
    a.git.root.set("VarTable", GffField::list(GffList(
                                   {var("nVisited", 1, integer(1)), var("fRate", 2, real(0.5f)),
                                    var("sNote", 3, text("hello")), var("oDoor", 4, dword(0x7f000020))})));
    return a;
}

// Adds the market after the synthetic areas, so tests that alter it before opening a session reach
// it as areas.back().
save_builder::Parts market_parts()
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    parts.areas.push_back(market_area());
    return parts;
}

// Turns label and index pairs into a path. A step without an index names the list as a whole,
// which is the form used for placing an item and in the keys of removal rows.
GffPath path(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({Bytes(label), index});
    return out;
}

// Names the guard's carried list itself, as opposed to carried(i), which names one entry in it.
const GffPath CARRIED{path({{"Creature List", 0}, {"ItemList", std::nullopt}})};
GffPath carried(int i)
{
    return path({{"Creature List", 0}, {"ItemList", i}});
}
// The label StoreList appears twice because the area's list of stores and a store's list of panels
// share it. The first index is fixed at 0, the tagged store.
GffPath stocked(int panel, int i)
{
    return path({{"StoreList", 0}, {"StoreList", panel}, {"ItemList", i}});
}

// Reduces the pending changes to key and summary in ledger order, so one comparison covers which
// rows exist, what they point at and how they are sorted.
std::vector<std::pair<QString, QString>> rows(SaveEditor& ed)
{
    std::vector<std::pair<QString, QString>> out;
    for (const PendingChange& r : ed.pending_changes())
        out.emplace_back(render_key(r.key), r.summary);
    return out;
}

// Walks the staged market tree one list at a time. Each step needs an index and an existing list,
// since neither is checked before it is dereferenced, so CARRIED would not do here.
QString tag_at(SaveEditor& ed, const GffPath& at)
{
    const GffStruct* s = &ed.area_tree(MARKET).root;
    for (const brinmarch::PathStep& step : at)
        s = &s->get_list(step.label)->structs[size_t(*step.index)];
    return brinmarch::gff_text::decode(*s->get_bytes("Tag"));
}

// Comparing the serialised form catches a change in field order, type or struct number as well as
// in a value.
Bytes area_bytes(SaveEditor& ed)
{
    return write_gff(ed.area_tree(MARKET));
}

// Returns the error text, or "(accepted)" when nothing was thrown, so an edit that should have
// been refused fails with a readable mismatch. Other exception types pass through and fail the
// test.
template <class F> QString refusal(F f)
{
    try {
        f();
    } catch (const SaveEditError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(accepted)");
}

} // namespace

TEST(AreaEdits, StoreSettingsAreSummarisedAgainstTheirFirstValues)
{
    SessionOver s(market_parts());
    // Two edits of the same setting, 100 to 120 and back to 100. The row compares with the value
    // before the first edit, so it vanishes, although the command stays in the log.
    set_store_fields(s.ed(), MARKET, 0, {{QStringLiteral("markup"), 120}});
    set_store_fields(s.ed(), MARKET, 0, {{QStringLiteral("markup"), 100}});
    EXPECT_TRUE(s.ed().pending_changes().empty());
    EXPECT_FALSE(s.ed().staged_area_bytes(MARKET)); // the area is not written

    // This starts the second log entry, as it sets markup and black market together while the
    // entry before it set markup alone. The next call, with four other settings, makes the third.
    set_store_fields(s.ed(), MARKET, 0,
                     {{QStringLiteral("markup"), 120}, {QStringLiteral("black_market"), 1}});
    // A setting given as nullopt is left alone, which is why the summary below has no part for
    // markdown.
    set_store_fields(s.ed(), MARKET, 0,
                     {{QStringLiteral("store_gold"), 500},
                      {QStringLiteral("identify_price"), -1},
                      {QStringLiteral("max_buy_price"), 300},
                      {QStringLiteral("markdown"), std::nullopt}});
    ASSERT_EQ(s.ed().pending_changes().size(), 1u);
    const PendingChange row = s.ed().pending_changes()[0];
    EXPECT_EQ(row.kind, QStringLiteral("store"));
    EXPECT_EQ(row.where, QStringLiteral("store_bree"));
    // One row gathers both edits. Its parts follow a fixed order and not the order of editing:
    // black market was set in the earlier call yet comes last.
    EXPECT_EQ(row.summary, QStringLiteral("buy markup 100%→120%; store gold unlimited→500; identify price "
                                          "100→none; max buy price no limit→300; black market off→on"));
    const GffStruct& store = s.ed().area_tree(MARKET).root.get_list("StoreList")->structs[0];
    EXPECT_EQ(store.get_int("BlackMarket"), 1);
    EXPECT_EQ(store.field("BlackMarket")->type, GffType::Byte);
    EXPECT_EQ(store.get_int("MarkUp"), 120);    // the second edit of other settings kept the first
    EXPECT_EQ(s.ed().command_log().size(), 3u); // only edits of the same settings coalesced
    s.ed().replay();
    // The store is looked up again because the reference above points into the tree as it was
    // before the replay.
    EXPECT_EQ(s.ed().area_tree(MARKET).root.get_list("StoreList")->structs[0].get_int("MarkUp"), 120);
    // The area now differs from the save, so there are bytes to write, in contrast to the state
    // after the markup had gone back to 100.
    ASSERT_TRUE(s.ed().staged_area_bytes(MARKET));
    std::optional<AreaContents> staged = read_staged_area_contents(s.ed(), MARKET);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->stores[0].markup, 120);

    // This store has no Tag, so the row falls back to its index for a name.
    set_store_fields(s.ed(), MARKET, 1, {{QStringLiteral("markup"), 90}});
    EXPECT_EQ(s.ed().pending_changes().back().where, QStringLiteral("Store 1"));
}

TEST(AreaEdits, StoreRefusalsChangeNothing)
{
    save_builder::Parts parts = market_parts();
    // Taken out before the session opens, so the area exists but has no stores. That separates the
    // "has no stores" refusal from the one for an unknown area.
    parts.areas[1].git.root.remove("StoreList");
    ASSERT_EQ(parts.areas[1].resref, QStringLiteral("bree_inn"));
    SessionOver s(parts);
    const Bytes before = area_bytes(s.ed());
    // The first two cases pair a good markup with a bad setting. If fields were applied one by one
    // before the whole request was checked, the markup would already have changed when the error
    // came.
    const struct {
        QString area;
        int store;
        StoreFieldValues values;
        const char* error;
    } cases[] = {
        {MARKET,
         0,
         {{QStringLiteral("markup"), 110}, {QStringLiteral("price"), 3}},
         "unknown store field 'price'"},
        {MARKET,
         1,
         {{QStringLiteral("markup"), 110}, {QStringLiteral("store_gold"), 5}},
         "store has no 'StoreGold' field to edit"},
        {MARKET, 2, {{QStringLiteral("markup"), 110}}, "store index 2 out of range for 'market'"},
        {MARKET, -1, {{QStringLiteral("markup"), 110}}, "store index -1 out of range for 'market'"},
        {MARKET,
         0,
         {{QStringLiteral("markup"), 5000000000}},
         "MarkUp must lie between -2147483648 and 2147483647 (a INT field), not 5000000000"},
        {QStringLiteral("bree_inn"), 0, {{QStringLiteral("markup"), 110}}, "area 'bree_inn' has no stores"},
        {QStringLiteral("nowhere"),
         0,
         {{QStringLiteral("markup"), 110}},
         "area 'nowhere' is not in this save"},
    };
    // The cases share one session and one set of starting bytes, so a change leaked by one refusal
    // would also show up in the cases after it.
    for (const auto& c : cases) {
        EXPECT_EQ(refusal([&] { set_store_fields(s.ed(), c.area, c.store, c.values); }),
                  QString::fromUtf8(c.error));
        EXPECT_EQ(area_bytes(s.ed()), before);
        EXPECT_TRUE(s.ed().command_log().empty());
    }
}

TEST(AreaEdits, RemovingAnItemRepointsLaterRowsAndDropsThoseInsideIt)
{
    SessionOver s(market_parts());
    // Edits the scroll at 2 and the potion at 1, then removes the potion. The scroll's row has to
    // move to index 1, and the potion's own row has to go with its item.
    set_area_property(s.ed(), MARKET, carried(2), 0, {.cost_value = 7}, QStringLiteral("scroll"));
    set_area_property(s.ed(), MARKET, carried(1), 0, {.cost_value = 8}, QStringLiteral("potion"));
    remove_area_item(s.ed(), MARKET, carried(1), QStringLiteral("potion"));
    // The count in "[1] of 3" is the list's length before the removal. The number that ends the
    // removal's key is a running number, not the index.
    EXPECT_EQ(rows(s.ed()),
              (std::vector<std::pair<QString, QString>>{
                  {render_key({MARKET, carried(1), qint64(0)}), QStringLiteral("edit property")},
                  {render_key({MARKET, CARRIED, QStringLiteral("remove"), qint64(1)}),
                   QStringLiteral("remove item [1] of 3")}}));
    EXPECT_EQ(tag_at(s.ed(), carried(1)), QStringLiteral("scroll"));
    const GffList& list =
        *s.ed().area_tree(MARKET).root.get_list("Creature List")->structs[0].get_list("ItemList");
    EXPECT_EQ(list.structs[1].struct_type, 1u); // renumbered: the list numbers its entries

    // A list whose entries are tags keeps them: a store panel, the worn slots.
    remove_area_item(s.ed(), MARKET, stocked(0, 0));
    // The mace with slot 16 goes and the mail moves to position 0, but it has to keep its slot
    // number 2.
    remove_area_item(s.ed(), MARKET, path({{"Creature List", 0}, {"Equip_ItemList", 0}}));
    const GffStruct& root = s.ed().area_tree(MARKET).root;
    const GffList& panel =
        *root.get_list("StoreList")->structs[0].get_list("StoreList")->structs[0].get_list("ItemList");
    // Numbering by index would have given 0 and 1 here.
    EXPECT_EQ(panel.structs[0].struct_type, 0u);
    EXPECT_EQ(panel.structs[1].struct_type, 0u);
    EXPECT_EQ(root.get_list("Creature List")->structs[0].get_list("Equip_ItemList")->structs[0].struct_type,
              2u);
}

TEST(AreaEdits, RemovalAndCopyRowsStandWhileTheirCommandsDo)
{
    // The list runs dagger, potion, scroll, then gains a copy of the scroll, making four. Two
    // removals at 0 take the dagger and the potion, the placed sword brings the length back to
    // three, and the last removal takes the scroll.
    SessionOver s(market_parts());
    const std::int64_t copy = duplicate_area_item(s.ed(), MARKET, carried(2));
    remove_area_item(s.ed(), MARKET, carried(0));
    remove_area_item(s.ed(), MARKET, carried(0));
    // The target path starts at the area's root, but the source path starts at the player's
    // struct, so ItemList[0] here is the first item the player carries.
    const std::int64_t placed = add_item_to_area(s.ed(), MARKET, CARRIED, path({{"ItemList", 0}}));
    remove_area_item(s.ed(), MARKET, carried(0));
    // The three removals hit the same index of the same list, and only the running number 1, 2, 3
    // keeps their keys apart. Copies are keyed by their new object id, which does not change when
    // the list shifts.
    EXPECT_EQ(rows(s.ed()), (std::vector<std::pair<QString, QString>>{
                                {render_key({MARKET, CARRIED, QStringLiteral("duplicate"), copy}),
                                 QStringLiteral("duplicate item")},
                                {render_key({MARKET, CARRIED, QStringLiteral("remove"), qint64(1)}),
                                 QStringLiteral("remove item [0] of 4")},
                                {render_key({MARKET, CARRIED, QStringLiteral("remove"), qint64(2)}),
                                 QStringLiteral("remove item [0] of 3")},
                                {render_key({MARKET, CARRIED, QStringLiteral("place"), placed}),
                                 QStringLiteral("place a copy in market")},
                                {render_key({MARKET, CARRIED, QStringLiteral("remove"), qint64(3)}),
                                 QStringLiteral("remove item [0] of 3")}}));
    // What is left: the copy of the scroll, then the placed copy of the player's sword.
    const GffList& list =
        *s.ed().area_tree(MARKET).root.get_list("Creature List")->structs[0].get_list("ItemList");
    ASSERT_EQ(list.structs.size(), 2u);
    EXPECT_EQ(list.structs[0].get_int("ObjectId"), copy);
    EXPECT_EQ(list.structs[1].get_int("ObjectId"), placed);
    // It was appended at index 2 and renumbered when the scroll in front of it was removed.
    EXPECT_EQ(list.structs[1].struct_type, 1u);

    // A removal a later one depends on cannot be discarded alone; the last one can.
    const ChangeKey first_removal{MARKET, CARRIED, QStringLiteral("remove"), qint64(1)};
    // Without the first removal the dagger would be back at index 0, and the second removal would
    // take it in place of the potion.
    EXPECT_THROW(s.ed().discard_change(QStringLiteral("area-item"), first_removal), SaveEditError);
    // The failed discard must leave the ledger whole, with its five rows.
    EXPECT_EQ(s.ed().pending_changes().size(), 5u);
    // Nothing was staged after this removal, so undoing it just brings the scroll back: two items
    // become three and five rows become four.
    ASSERT_TRUE(s.ed().discard_change(QStringLiteral("area-item"),
                                      {MARKET, CARRIED, QStringLiteral("remove"), qint64(3)}));
    EXPECT_EQ(s.ed()
                  .area_tree(MARKET)
                  .root.get_list("Creature List")
                  ->structs[0]
                  .get_list("ItemList")
                  ->structs.size(),
              3u);
    EXPECT_EQ(s.ed().pending_changes().size(), 4u);

    // Removing the holder drops every row inside it.
    remove_area_item(s.ed(), MARKET, path({{"Creature List", 0}}));
    // The four rows left were all keyed inside the guard. They go with it, and the guard's own
    // removal is the row that remains.
    ASSERT_EQ(s.ed().pending_changes().size(), 1u);
    EXPECT_EQ(s.ed().pending_changes()[0].summary, QStringLiteral("remove item [0] of 1"));
}

TEST(AreaEdits, CopiesGetFreshIdsAndAWornCopyMustNotClash)
{
    SessionOver s(market_parts());
    // A copy in the worn list would carry the same struct type 16 as the original, and two items
    // cannot share a slot.
    const GffPath mace = path({{"Creature List", 0}, {"Equip_ItemList", 0}});
    const Bytes before = area_bytes(s.ed());
    // Just the start of the message is compared, because what follows the bracket depends on how
    // the slot is worded.
    EXPECT_TRUE(refusal([&] {
                    duplicate_area_item(s.ed(), MARKET, mace);
                }).startsWith(QStringLiteral("That equipment slot is already worn (")));
    EXPECT_EQ(area_bytes(s.ed()), before);
    EXPECT_TRUE(s.ed().command_log().empty());

    // The ring's panel held two items, so the copy is appended at index 2.
    const std::int64_t id = duplicate_area_item(s.ed(), MARKET, stocked(1, 0), QStringLiteral("ring"));
    const GffList& panel = *s.ed()
                                .area_tree(MARKET)
                                .root.get_list("StoreList")
                                ->structs[0]
                                .get_list("StoreList")
                                ->structs[1]
                                .get_list("ItemList");
    ASSERT_EQ(panel.structs.size(), 3u);
    EXPECT_EQ(panel.structs[2].get_int("ObjectId"), id);
    EXPECT_GT(id, 401); // above every id in the module and its areas
    EXPECT_EQ(panel.structs[2].get_list("PropertiesList")->structs,
              panel.structs[0].get_list("PropertiesList")->structs);

    // A copy in an inventory list takes a free cell, as the game shows one item per cell.
    duplicate_area_item(s.ed(), MARKET, path({{"Placeable List", 0}, {"ItemList", 0}}));
    // The gem is at (0, 0) and the next free cell along the row is (1, 0), so only the X position
    // changes.
    const GffStruct& gem_copy =
        s.ed().area_tree(MARKET).root.get_list("Placeable List")->structs[0].get_list("ItemList")->structs[1];
    EXPECT_EQ(gem_copy.get_int("Repos_PosX"), 1);
    EXPECT_EQ(gem_copy.get_int("Repos_Posy"), 0);

    // Held by value, so the later comparison is made with the sword as it was before it was used
    // as a source.
    const GffStruct player_sword = SaveEditor::item_at(s.module_player(), path({{"ItemList", 0}}));
    add_item_to_area(s.ed(), MARKET, path({{"Placeable List", 0}, {"ItemList", std::nullopt}}),
                     path({{"ItemList", 0}}));
    EXPECT_EQ(SaveEditor::item_at(s.module_player(), path({{"ItemList", 0}})), player_sword);
    // Reading an item from the player to place it in an area must not count as an edit of the
    // character.
    EXPECT_FALSE(s.ed().has_character_edits());

    // The guard's list still has three items in this test, so index 3 is the first one out of
    // range. Door List does not exist in the area and is refused, whereas a missing ItemList is
    // created when an item is placed in it.
    const struct {
        std::function<void()> call;
        const char* error;
    } refusals[] = {
        {[&] { remove_area_item(s.ed(), MARKET, {}); }, "no item to remove"},
        {[&] { remove_area_item(s.ed(), MARKET, carried(3)); }, "item 3 is out of range"},
        {[&] {
             remove_area_item(s.ed(), MARKET, path({{"Creature List", 4}, {"ItemList", 0}}));
         },
         "path Creature List[4]/ItemList does not resolve"},
        {[&] {
             remove_area_item(s.ed(), MARKET, path({{"Creature List", 0}, {"Tag", 0}}));
         },
         "Tag is not a list here"},
        {[&] { duplicate_area_item(s.ed(), MARKET, carried(9)); },
         "item path Creature List[0]/ItemList[9] does not resolve"},
        {[&] {
             add_item_to_area(s.ed(), MARKET, path({{"Door List", std::nullopt}}), path({{"ItemList", 0}}));
         },
         "Door List is not a list here"},
    };
    // Taken after the successful copies above, so the refusals are measured against an area that
    // already has staged edits.
    const Bytes staged = area_bytes(s.ed());
    const size_t logged = s.ed().command_log().size();
    for (const auto& r : refusals) {
        EXPECT_EQ(refusal(r.call), QString::fromUtf8(r.error));
        EXPECT_EQ(area_bytes(s.ed()), staged);
        EXPECT_EQ(s.ed().command_log().size(), logged);
    }
}

TEST(AreaEdits, PropertyEditsFollowARemovalAndDiscardOnlyTheirOwn)
{
    SessionOver s(market_parts());
    const GffPath dagger = carried(0);
    // Edits property 1 and then removes property 0, so the edited property moves down and its row
    // has to follow it to index 0.
    set_area_property(s.ed(), MARKET, dagger, 1, {.cost_value = 9}, QStringLiteral("dagger"));
    remove_area_property(s.ed(), MARKET, dagger, 0, QStringLiteral("dagger"));
    // Both keys now name property 0 of the dagger. The extra number at the end of the removal's
    // key keeps it from being taken for the edit.
    EXPECT_EQ(rows(s.ed()),
              (std::vector<std::pair<QString, QString>>{
                  {render_key({MARKET, dagger, qint64(0)}), QStringLiteral("edit property")},
                  {render_key({MARKET, dagger, qint64(0), qint64(1)}), QStringLiteral("remove property")}}));
    // Looks the list up on every call, because discarding a change rebuilds the tree and a stored
    // pointer could be left hanging.
    const auto props = [&] {
        return s.ed()
            .area_tree(MARKET)
            .root.get_list("Creature List")
            ->structs[0]
            .get_list("ItemList")
            ->structs[0]
            .get_list("PropertiesList");
    };
    ASSERT_EQ(props()->structs.size(), 1u);
    // The property was struct type 1 and has been renumbered to match its new position.
    EXPECT_EQ(props()->structs[0].struct_type, 0u);
    EXPECT_EQ(props()->structs[0].get_int("CostValue"), 9);

    // The key gives the property's current index 0, although the edit was made when it was at 1.
    // Discarding has to undo that edit and still keep the removal.
    ASSERT_TRUE(s.ed().discard_change(QStringLiteral("area-item"), {MARKET, dagger, qint64(0)}));
    ASSERT_EQ(s.ed().pending_changes().size(), 1u);
    EXPECT_EQ(s.ed().pending_changes()[0].summary, QStringLiteral("remove property"));
    EXPECT_EQ(props()->structs.size(), 1u);
    EXPECT_EQ(props()->structs[0].get_int("CostValue"), 2); // the old property 1, unedited

    // The gem was built with an empty property list, so the first one added gets index 0.
    const int added =
        add_area_property(s.ed(), MARKET, path({{"Placeable List", 0}, {"ItemList", 0}}), {15, 335, 3, 13});
    EXPECT_EQ(added, 0);
    EXPECT_EQ(s.ed().pending_changes().back().summary, QStringLiteral("add property"));
    // The dagger has one property left at this point, so index 4 is out of range.
    EXPECT_EQ(refusal([&] { set_area_property(s.ed(), MARKET, dagger, 4, {.subtype = 1}); }),
              QStringLiteral("property 4 out of range"));
    // 256 is the first value that no longer fits a BYTE.
    EXPECT_EQ(refusal([&] { set_area_property(s.ed(), MARKET, dagger, 0, {.param1 = 256}); }),
              QStringLiteral("Param1 must lie between 0 and 255 (a BYTE field), not 256"));
}

TEST(AreaEdits, DiscardingAPropertyRowTakesItsEditsFromBeforeAndAfterARenumbering)
{
    SessionOver s(market_parts());
    const GffPath dagger = carried(0);
    // Both edits hit the same property: it is at index 1 before the removal and at index 0 after
    // it. They share one row, and discarding that row must take both commands and leave the
    // removal, so the log shrinks from three to one.
    set_area_property(s.ed(), MARKET, dagger, 1, {.cost_value = 3});
    remove_area_property(s.ed(), MARKET, dagger, 0);
    set_area_property(s.ed(), MARKET, dagger, 0, {.cost_value = 5});
    ASSERT_EQ(s.ed().command_log().size(), 3u);
    ASSERT_TRUE(s.ed().discard_change(QStringLiteral("area-item"), {MARKET, dagger, qint64(0)}));
    ASSERT_EQ(s.ed().pending_changes().size(), 1u);
    EXPECT_EQ(s.ed().pending_changes()[0].summary, QStringLiteral("remove property"));
    EXPECT_EQ(s.ed().command_log().size(), 1u);
    const GffList& props = *s.ed()
                                .area_tree(MARKET)
                                .root.get_list("Creature List")
                                ->structs[0]
                                .get_list("ItemList")
                                ->structs[0]
                                .get_list("PropertiesList");
    ASSERT_EQ(props.structs.size(), 1u);
    EXPECT_EQ(props.structs[0].get_int("CostValue"), 2); // the old property 1, unedited
}

TEST(AreaEdits, AnEditAfterAStagedRemovalReachesTheEntryShown)
{
    SessionOver s(market_parts());
    // With the sword gone the shield moves from index 1 to 0. The contents read from the staged
    // tree must report the new path, because the edit below uses that path as it stands.
    remove_area_item(s.ed(), MARKET, stocked(0, 0), QStringLiteral("sword"));
    const std::optional<AreaContents> shown = read_staged_area_contents(s.ed(), MARKET);
    ASSERT_TRUE(shown);
    const brinmarch::InventoryItem& first = shown->stores[0].items[0];
    EXPECT_EQ(first.tag, QStringLiteral("shield"));
    const int added =
        add_area_property(s.ed(), MARKET, first.git_path, {6, 0, 2, 3}, QStringLiteral("shield"));
    EXPECT_EQ(tag_at(s.ed(), first.git_path), QStringLiteral("shield"));
    // The row is keyed by the shield's present position, the one the sword had before.
    EXPECT_EQ(s.ed().pending_changes().back().key, (ChangeKey{MARKET, stocked(0, 0), qint64(added)}));
}

TEST(AreaEdits, AreaVariablesAreReadAndEditedInTheirStoredKind)
{
    SessionOver s(market_parts());
    // Reading an unknown area gives an empty list and does not throw, unlike an edit of such an
    // area.
    const std::vector<Variable> vars = area_variables(s.ed(), MARKET);
    ASSERT_EQ(vars.size(), 4u);
    EXPECT_TRUE(area_variables(s.ed(), QStringLiteral("nowhere")).empty());

    // This names the area as "Market" and the later edit of the same variable uses the lower-case
    // form. Both must end in one row.
    set_area_variable(s.ed(), QStringLiteral("Market"), 0, QStringLiteral("5")); // resrefs are case-blind
    // The text "2" is stored as a float in this variable, so it reads back as "2.0".
    set_area_variable(s.ed(), MARKET, 1, QStringLiteral("2"));
    set_area_variable(s.ed(), MARKET, 0, QStringLiteral("1")); // back to its value: the row stays
    // Variable 0 was edited twice and has one row, yet the log keeps both commands beside the one
    // for variable 1.
    EXPECT_EQ(s.ed().command_log().size(), 3u);
    EXPECT_EQ(rows(s.ed()), (std::vector<std::pair<QString, QString>>{
                                {render_key({MARKET, qint64(0)}), QStringLiteral("1→1")},
                                {render_key({MARKET, qint64(1)}), QStringLiteral("0.5→2.0")}}));
    EXPECT_EQ(s.ed().pending_changes()[0].where, QStringLiteral("market: nVisited"));
    EXPECT_EQ(s.ed().pending_changes()[0].kind, QStringLiteral("area-variable"));
    EXPECT_EQ(area_variables(s.ed(), MARKET)[1].value_text(), QStringLiteral("2.0"));

    const Bytes before = area_bytes(s.ed());
    // Variable 0 is an integer, so text that is no number is refused. Index 3 is the object id,
    // and 4 and -1 lie just outside the table of four.
    EXPECT_EQ(refusal([&] { set_area_variable(s.ed(), MARKET, 0, QStringLiteral("abc")); }),
              QStringLiteral("'abc' does not fit this variable"));
    EXPECT_EQ(refusal([&] { set_area_variable(s.ed(), MARKET, 3, QStringLiteral("1")); }),
              QStringLiteral("this variable's type cannot be edited safely"));
    EXPECT_EQ(refusal([&] { set_area_variable(s.ed(), MARKET, 4, QStringLiteral("1")); }),
              QStringLiteral("no such area variable"));
    EXPECT_EQ(refusal([&] { set_area_variable(s.ed(), MARKET, -1, QStringLiteral("1")); }),
              QStringLiteral("no such area variable"));
    EXPECT_EQ(area_bytes(s.ed()), before);
}

TEST(AreaEdits, AnAreaVariablesRowShowsTheValueBeforeItsFirstEdit)
{
    // As a module variable's does: the value the save holds, then the staged one.
    SessionOver s(market_parts());
    // The value goes 1, 5, 7 and the row must read 1→7. Showing 5→7 would hide what the save
    // really holds.
    set_area_variable(s.ed(), MARKET, 0, QStringLiteral("5"));
    set_area_variable(s.ed(), MARKET, 0, QStringLiteral("7"));
    set_area_variable(s.ed(), MARKET, 2, QStringLiteral("bye"));
    EXPECT_EQ(rows(s.ed()), (std::vector<std::pair<QString, QString>>{
                                {render_key({MARKET, qint64(0)}), QStringLiteral("1→7")},
                                {render_key({MARKET, qint64(2)}), QStringLiteral("hello→bye")}}));
    // A replay runs the commands again from the start, so the first value has to be found afresh
    // and must still be 1 and not the 5 in between.
    s.ed().replay();
    EXPECT_EQ(rows(s.ed())[0].second, QStringLiteral("1→7"));
}

TEST(AreaEdits, UndoRedoAndReplayRebuildTheSameArea)
{
    SessionOver s(market_parts());
    // Seven edits of different kinds, matching the two loops of seven below. Adding or dropping
    // one means changing both counts.
    set_store_fields(s.ed(), MARKET, 0, {{QStringLiteral("markdown"), 40}});
    remove_area_item(s.ed(), MARKET, carried(1));
    duplicate_area_item(s.ed(), MARKET, carried(0));
    // After the potion is removed the list is dagger, scroll and the new copy, so index 2 is the
    // copy of the dagger.
    set_area_property(s.ed(), MARKET, carried(2), 0, {.subtype = 3});
    remove_area_property(s.ed(), MARKET, carried(0), 1);
    add_item_to_area(s.ed(), MARKET, CARRIED, path({{"ItemList", 1}}));
    set_area_variable(s.ed(), MARKET, 2, QStringLiteral("bye"));
    const Bytes staged = area_bytes(s.ed());
    // A copy of the rows, kept for comparison after the editor has gone through undo, redo and
    // replay.
    const std::vector<PendingChange> ledger = s.ed().pending_changes();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(s.ed().undo());
    EXPECT_FALSE(s.ed().has_edits());
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(s.ed().redo());
    // The bytes include the object ids given to the copies, so redo must hand out the same ids as
    // the first run.
    EXPECT_EQ(area_bytes(s.ed()), staged);
    EXPECT_EQ(s.ed().pending_changes(), ledger);
    s.ed().replay();
    EXPECT_EQ(area_bytes(s.ed()), staged);
    EXPECT_EQ(s.ed().pending_changes(), ledger);
}

TEST(AreaEdits, ACommitWritesEditedAreasOnlyAndLeavesTheRestByteIdentical)
{
    std::vector<save_builder::Parts> saves{market_parts()};
    // The real save is optional. Without it the loop still runs once on the synthetic one.
    if (std::optional<save_builder::Parts> real = save_builder::realistic_parts()) {
        real->areas.push_back(market_area());
        saves.push_back(*real);
    }
    for (save_builder::Parts& parts : saves) {
        // A second area with the same contents, used to show that an edit that has been taken back
        // does not cause a write.
        parts.areas.push_back(market_area(QStringLiteral("depot")));
        GffStruct quest(0);
        quest.set("Name", text("nQuest"));
        quest.set("Type", dword(1));
        quest.set("Value", integer(1));
        // Gives the module a variable at index 0 and an XP scale, which the two module edits
        // further down need as targets.
        parts.module.root.set("VarTable", GffField::list(GffList({quest})));
        parts.module.root.set("Mod_XPScale", byte(10));
        SessionOver s(parts);
        set_store_fields(s.ed(), MARKET, 0, {{QStringLiteral("markup"), 130}});
        set_store_fields(s.ed(), MARKET, 0, {{QStringLiteral("markdown"), 30}});
        remove_area_item(s.ed(), MARKET, stocked(0, 0));
        set_area_property(s.ed(), MARKET, stocked(1, 0), 0, {.cost_value = 4});
        duplicate_area_item(s.ed(), MARKET, carried(2));
        remove_area_item(s.ed(), MARKET, carried(0));
        set_area_variable(s.ed(), MARKET, 2, QStringLiteral("changed"));
        // These two edits change the module and not an area, so module.ifo is expected to differ
        // in the written archive.
        set_variable(s.ed(), 0, QStringLiteral("4"));
        set_module_field(s.ed(), QStringLiteral("Mod_XPScale"), 20);
        // A store set back to its values leaves its area unwritten.
        const QString other = QStringLiteral("depot");
        set_store_fields(s.ed(), other, 0, {{QStringLiteral("markup"), 140}});
        set_store_fields(s.ed(), other, 0, {{QStringLiteral("markup"), 100}});
        // Read before saving, to compare with what lands in the archive.
        const Bytes staged = area_bytes(s.ed());

        // Must outlive the reopened editor below, because the directory is deleted when this goes
        // out of scope.
        QTemporaryDir out;
        const SaveGame written = s.ed().save_as(out.filePath(QStringLiteral("000002 - Written")));
        brinmarch::ErfReader reader;
        const QString old_sav = *s.ed().save().sav_path();
        const QString new_sav = *written.sav_path();
        // Goes through the old archive's resources, so one that got lost in writing fails at once.
        // The market's GIT must equal the staged bytes, module.ifo is left out of the comparison,
        // and the rest, including the depot's GIT, must be unchanged.
        for (const brinmarch::ErfResource& r : reader.list_resources(old_sav)) {
            const std::optional<brinmarch::ErfResource> w =
                reader.find_resource(new_sav, r.resref, r.res_type);
            ASSERT_TRUE(w) << r.filename().toStdString();
            const Bytes now = reader.read_resource_bytes(new_sav, *w);
            if (r.filename() == QLatin1String("market.git")) {
                EXPECT_EQ(now, staged);
            } else if (r.filename() != QLatin1String("module.ifo")) {
                EXPECT_EQ(now, reader.read_resource_bytes(old_sav, r)) << r.filename().toStdString();
            }
        }
        // Opens the written save anew, so the values below come from the file and not from staged
        // state.
        SaveEditor reopened(written);
        const GffStruct& store = reopened.area_tree(MARKET).root.get_list("StoreList")->structs[0];
        EXPECT_EQ(store.get_int("MarkUp"), 130);
        EXPECT_EQ(store.get_int("MarkDown"), 30);
        EXPECT_EQ(reopened.module_root().get_int("Mod_XPScale"), 20);
    }
}

TEST(AreaEdits, AStoreRowAndItsFirstValuesFollowARemovedStoreBeforeIt)
{
    SessionOver s(market_parts());
    set_store_fields(s.ed(), MARKET, 1, {{QStringLiteral("markup"), 90}});
    set_store_fields(s.ed(), MARKET, 0, {{QStringLiteral("markup"), 120}});
    // Removes the first store as a raw struct. The second one moves to index 0 and takes its row
    // and its remembered first values along, while the removed store's row disappears.
    remove_raw_struct(s.ed(), MARKET, path({{"StoreList", std::nullopt}}), 0);
    // The 80% on the left is the bare store's own markup. Had the first values stayed behind at
    // index 0, it would read 100%.
    ASSERT_EQ(rows(s.ed()).front(),
              (std::pair{render_key({MARKET, qint64(0)}), QStringLiteral("buy markup 80%→90%")}));
    // Back to the moved store's first value, so its row is dropped.
    set_store_fields(s.ed(), MARKET, 0, {{QStringLiteral("markup"), 80}});
    EXPECT_EQ(s.ed().pending_changes().size(), 1u); // only the raw removal's row is left
    EXPECT_EQ(s.ed().pending_changes()[0].kind, QStringLiteral("raw"));
}

TEST(AreaEdits, UsesPerDayIsReadFromTheStagedTree)
{
    save_builder::Parts parts = market_parts();
    GffStruct& store = parts.areas.back().git.root.get_list("StoreList")->structs[0];
    GffStruct& ring = store.get_list("StoreList")->structs[1].get_list("ItemList")->structs[0];
    // The ring stores 3 and the dagger's second property stores nothing, while its first keeps
    // what the builder wrote. The parts are changed before the session opens so that these count
    // as the save's own values.
    ring.get_list("PropertiesList")->structs[0].set("UsesPerDay", byte(3));
    GffStruct& dagger =
        parts.areas.back().git.root.get_list("Creature List")->structs[0].get_list("ItemList")->structs[0];
    dagger.get_list("PropertiesList")->structs[1].remove("UsesPerDay");
    SessionOver s(parts);
    // A missing field and a stored 255 both read as 255, so the caller cannot tell them apart. A
    // property, item or area that does not exist raises an error.
    const struct {
        QString area;
        GffPath item;
        int index;
        std::optional<std::int64_t> uses; // none: the read fails, and says so
    } cases[] = {
        {MARKET, stocked(1, 0), 0, 3},
        {QStringLiteral("MARKET"), stocked(1, 0), 0, 3}, // resrefs are case-blind
        {MARKET, carried(0), 0, 255},                    // the builder's own
        {MARKET, carried(0), 1, 255},                    // none stored
        {MARKET, carried(0), 2, std::nullopt},           // no such property
        {MARKET, carried(7), 0, std::nullopt},           // no such item
        {QStringLiteral("nowhere"), carried(0), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(render_item_path(c.item).toStdString() + " " + std::to_string(c.index));
        if (c.uses)
            EXPECT_EQ(area_property_uses_per_day(s.ed(), c.area, c.item, c.index), *c.uses);
        else
            EXPECT_THROW(area_property_uses_per_day(s.ed(), c.area, c.item, c.index), SaveEditError);
    }
    // The value read next must be the staged 5 and not the 3 in the save.
    set_area_property(s.ed(), MARKET, stocked(1, 0), 0, PropertyValues{.uses_per_day = 5});
    EXPECT_EQ(area_property_uses_per_day(s.ed(), MARKET, stocked(1, 0), 0), 5);
}

// The toolset writes an item's properties without UsesPerDay, as the real area's store does; the
// edit adds it where the game's own properties hold it, and staging, replay and commit keep it.
TEST(AreaEdits, UsesPerDayIsWrittenWhereARealAreaStoresNone)
{
    std::optional<save_builder::Parts> parts = save_builder::realistic_parts();
    if (!parts) GTEST_SKIP() << "../shared/fixtures is absent";
    const QString area = QStringLiteral("test_area");
    // Finds a property without the field and returns its item's path and index. The path is rooted
    // in the first area, which therefore has to be the one named above.
    const std::optional<std::pair<GffPath, int>> found =
        save_builder::cast_spell_without_uses(parts->areas.front().git.root);
    ASSERT_TRUE(found) << "the real area holds no Cast Spell property without UsesPerDay";
    const GffPath& item = found->first;
    const int index = found->second;
    SessionOver s(*parts);
    // Returns the property by value, so the copy taken as "before" keeps its fields while the tree
    // changes.
    const auto stored = [&](SaveEditor& ed) {
        return SaveEditor::property_at(SaveEditor::item_at(ed.area_tree(area).root, item), index);
    };
    const GffStruct before = stored(s.ed());
    EXPECT_EQ(area_property_uses_per_day(s.ed(), area, item, index), 255);

    set_area_property(s.ed(), area, item, index, PropertyValues{.uses_per_day = 3}, QStringLiteral("wand"));
    const auto check = [&](SaveEditor& ed, const char* when) {
        SCOPED_TRACE(when);
        const GffStruct now = stored(ed);
        // Exactly one field more, with the old ones unchanged and in order, means that the new
        // field was appended and nothing was rewritten.
        ASSERT_EQ(now.fields.size(), before.fields.size() + 1);
        for (size_t i = 0; i < before.fields.size(); ++i)
            EXPECT_EQ(now.fields[i], before.fields[i]);
        EXPECT_EQ(now.fields.back().label, Bytes("UsesPerDay"));
        EXPECT_EQ(now.fields.back().field, byte(3));
        EXPECT_EQ(area_property_uses_per_day(ed, area, item, index), 3);
    };
    check(s.ed(), "staged");
    ASSERT_EQ(s.ed().pending_changes().size(), 1u);
    EXPECT_EQ(s.ed().pending_changes()[0].summary, QStringLiteral("edit property"));
    s.ed().replay();
    check(s.ed(), "replayed");
    QTemporaryDir out;
    SaveEditor reopened(s.ed().save_as(out.filePath(QStringLiteral("000002 - Written"))));
    // The same check as for the staged and replayed trees, now on an editor opened from the
    // written save.
    check(reopened, "committed");
}

// A field the property lacks and the game does not read there is refused, not staged for nothing.
TEST(AreaEdits, AFieldThePropertyLacksIsRefused)
{
    save_builder::Parts parts = market_parts();
    GffStruct& dagger =
        parts.areas.back().git.root.get_list("Creature List")->structs[0].get_list("ItemList")->structs[0];
    // Taken away before the session opens, so the property lacks the field from the start.
    dagger.get_list("PropertiesList")->structs[0].remove("Param1Value");
    SessionOver s(parts);
    const Bytes before = area_bytes(s.ed());
    // The cost value alone would be accepted. Sent with a field that cannot be set, it must not be
    // applied either.
    EXPECT_EQ(refusal([&] {
                  set_area_property(s.ed(), MARKET, carried(0), 0, {.cost_value = 4, .param1_value = 1});
              }),
              QStringLiteral("property has no 'Param1Value' field to edit"));
    EXPECT_EQ(area_bytes(s.ed()), before);
    EXPECT_TRUE(s.ed().pending_changes().empty());
}

// The game leaves out an empty ItemList; placing there adds the list back and the item to it.
TEST(AreaEdits, PlacingWhereTheItemListIsMissing)
{
    save_builder::Parts parts = market_parts();
    GffStruct& root = parts.areas.back().git.root;
    // A third panel without an ItemList, beside a second creature without one, so that both kinds
    // of holder are tried.
    root.get_list("StoreList")->structs[0].get_list("StoreList")->structs.push_back(GffStruct(2));
    GffStruct beggar(4);
    beggar.set("Tag", text("beggar"));
    root.get_list("Creature List")->structs.push_back(beggar);
    SessionOver s(parts);
    const Bytes before = area_bytes(s.ed());
    const GffPath holders[] = {path({{"StoreList", 0}, {"StoreList", 2}, {"ItemList", std::nullopt}}),
                               path({{"Creature List", 1}, {"ItemList", std::nullopt}})};
    for (const GffPath& holder : holders) {
        const std::int64_t id = add_item_to_area(s.ed(), MARKET, holder, path({{"ItemList", 0}}));
        // The list did not exist before, so the placed item must be its first entry.
        GffPath first = holder;
        first.back().index = 0;
        EXPECT_EQ(SaveEditor::item_at(s.ed().area_tree(MARKET).root, first).get_int("ObjectId"), id);
    }
    s.ed().replay();
    EXPECT_EQ(s.ed().area_tree(MARKET).root.get_list("Creature List")->structs[1].get_list("ItemList")->structs.size(),
              1u);
    // One undo for each placement. The bytes match again only if the added lists are gone too and
    // not just emptied.
    ASSERT_TRUE(s.ed().undo());
    ASSERT_TRUE(s.ed().undo());
    EXPECT_EQ(area_bytes(s.ed()), before);
}

// In the real stores every item lies in the panel its base item goes to.
TEST(AreaEdits, RealStoresHoldEachItemInItsBaseItemsPanel)
{
    CORPUS_SKIP_IF_ABSENT("erf");
    const QString baseitems = corpus::find(QStringLiteral("2da/baseitems.2da"));
    if (baseitems.isEmpty()) GTEST_SKIP() << "2da/baseitems.2da is absent";
    const FolderTableReader tables(QFileInfo(baseitems).absolutePath());
    int checked = 0;
    for (const QString& archive : corpus::files({QStringLiteral("erf")}, {QStringLiteral(".mod")})) {
        brinmarch::ErfReader reader;
        for (const brinmarch::ErfResource& r : reader.list_resources(archive)) {
            if (r.extension() != QLatin1String("git")) continue;
            const brinmarch::Gff git = brinmarch::read_gff(reader.read_resource_bytes(archive, r));
            const GffList* stores = git.root.get_list("StoreList");
            // The conditional yields a temporary copy of the vector, which the loop keeps alive.
            // An area without stores gives an empty one and is passed over.
            for (const GffStruct& store : stores ? stores->structs : std::vector<GffStruct>{})
                for (const GffStruct& panel : store.get_list("StoreList")->structs)
                    for (const GffStruct& item : panel.get_list("ItemList")->structs)
                        if (const std::optional<std::int64_t> base = item.get_int("BaseItem")) {
                            // A base item for which no panel is found gives nullopt, which is
                            // unequal to any number and so counts as a failure.
                            EXPECT_EQ(store_panel_of(tables, *base), int(panel.struct_type))
                                << corpus::display_name(archive).toStdString() << " base item " << *base;
                            ++checked;
                        }
        }
    }
    // Without this the test would pass when the archives held no store item at all.
    if (checked == 0) GTEST_SKIP() << "no store items in the real modules";
}

// The game tags each store panel with its number and lists them in any order; an item goes to
// the panel its base item's StorePanel stands for: StorePanel's weapons (1) are the game's panel 4
// and its miscellaneous goods (4) the game's panel 1.
TEST(AreaEdits, PlacingIntoAStoreUsesTheBaseItemsPanel)
{
    save_builder::Parts parts = market_parts();
    GffList& panels =
        *parts.areas.back().git.root.get_list("StoreList")->structs[0].get_list("StoreList");
    // The panels are now tagged 0, 1 and 4 at positions 0, 1 and 2, so for the last one the tag
    // and the position differ.
    panels.structs[1].struct_type = 1;
    panels.structs.push_back(GffStruct(4)); // the weapons panel, empty and without its list
    SessionOver s(parts);
    MemoryTableReader tables;
    // Row 2 has no value, row 7 has one beyond the known panels, and row 9 is not in the table.
    // None of the three yields a panel.
    tables.add(QStringLiteral("baseitems"),
               QStringLiteral("2DA V2.0\n\n   label StorePanel\n0 shortsword 1\n1 longsword 1\n2 odd ****\n"
                              "3 misc 4\n4 armor 0\n5 potion 2\n6 ring 3\n7 beyond 5\n"));
    const std::pair<int, std::optional<int>> panel_of[] = {{1, 4}, {3, 1}, {4, 0}, {5, 2}, {6, 3},
                                                           {2, std::nullopt}, {7, std::nullopt},
                                                           {9, std::nullopt}};
    for (const auto& [base_item, panel] : panel_of)
        EXPECT_EQ(store_panel_of(tables, base_item), panel) << base_item;
    // With no baseitems table loaded there is also no answer, and no error.
    EXPECT_EQ(store_panel_of(MemoryTableReader(), 1), std::nullopt);

    const GffPath first_panel = path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", std::nullopt}});
    // The panel number 4 is matched against the struct type and the result gives the position,
    // which is 2.
    EXPECT_EQ(store_panel_list(s.ed(), MARKET, first_panel, 4),
              path({{"StoreList", 0}, {"StoreList", 2}, {"ItemList", std::nullopt}}));
    EXPECT_EQ(store_panel_list(s.ed(), MARKET, first_panel, 1),
              path({{"StoreList", 0}, {"StoreList", 1}, {"ItemList", std::nullopt}}));
    EXPECT_EQ(store_panel_list(s.ed(), MARKET, first_panel, 3), first_panel); // no such panel
    // A list that is not in a store panel comes back unchanged, so a caller can pass any target
    // through this function.
    EXPECT_EQ(store_panel_list(s.ed(), MARKET, CARRIED, 4), CARRIED);

    // Joins the two steps: the chosen panel had no ItemList, so placing there creates the list and
    // the item ends up at index 0 of panel 2.
    const std::int64_t id = add_item_to_area(s.ed(), MARKET, store_panel_list(s.ed(), MARKET, first_panel, 4),
                                             path({{"ItemList", 0}}));
    EXPECT_EQ(SaveEditor::item_at(s.ed().area_tree(MARKET).root, stocked(2, 0)).get_int("ObjectId"), id);
}
