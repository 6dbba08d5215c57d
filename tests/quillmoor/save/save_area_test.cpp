/*
 * Checks how the areas and faction tables of a save are read. Builder functions make GFF trees,
 * which are passed as bytes or packed into an archive in the fixture's temporary folder, and the
 * resulting stores, creatures, containers, counts and factions are compared with what was put in.
 * The recorded paths matter most: they must point at positions in the file's own lists, even where
 * the reader leaves entries out. Damaged input must give no area or an empty faction list and not
 * raise. The last fixture tests use real files and skip when these are absent.
 */
#include "quillmoor/save/save_area.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/formats/tlk_reader.h"
#include "brinmarch/game_data/item_names.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/log_capture.h"
#include "support/qt_print.h"
#include "support/raw_gff.h"
#include "support/tlk_builder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace brinmarch;
using namespace gff_fields;

namespace
{

// Builds an expected path from label and index pairs. An index of nullopt names the list itself,
// as the paths of stores, creatures and containers do; a number names one struct in it.
GffPath path(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({Bytes(label), index});
    return out;
}

// The tag also serves as name and resref, so a test can recognise an item by any of them. For
// equipped items the struct type is the slot, as in item("sword", 16).
GffStruct item(const char* tag, std::uint32_t struct_type = 0)
{
    GffStruct s(struct_type);
    s.set("BaseItem", integer(1));
    s.set("LocalizedName", loc(tag));
    s.set("Tag", text(tag));
    s.set("TemplateResRef", resref(tag));
    return s;
}

// An item whose name is only a StrRef, as the game's stock items are.
GffStruct strref_item(std::int32_t strref)
{
    GffStruct s(0);
    s.set("BaseItem", integer(1));
    s.set("LocalizedName", GffField::locstring(LocString{strref, {}}));
    s.set("Tag", text("stock"));
    return s;
}

// Takes the structs by value and moves them, so a caller can pass a braced list or keep its own
// copy.
GffField list(std::vector<GffStruct> structs)
{
    return GffField::list(GffList(std::move(structs)));
}

// One page of a store's stock. A store holds a list of these, and the items sit one level further
// down.
GffStruct panel(std::vector<GffStruct> items)
{
    GffStruct p(0);
    p.set("ItemList", list(std::move(items)));
    return p;
}

// Empty names are still written as fields, so the reader meets a present but empty text and not a
// missing one.
GffStruct creature(const char* first, const char* last, const char* tag)
{
    GffStruct c(4);
    c.set("FirstName", loc(first));
    c.set("LastName", loc(last));
    c.set("Tag", text(tag));
    return c;
}

// Structs without any fields, for lists of which the reader reports only the length.
std::vector<GffStruct> entries(int n)
{
    return std::vector<GffStruct>(size_t(n), GffStruct(1));
}

// An area holding one of everything the reader tells apart.
Gff market_git()
{
    Gff git;
    git.file_type = "GIT ";
    GffStruct store(11);
    store.set("LocName", loc("Bree's Goods"));
    store.set("Tag", text("store_bree"));
    store.set("MarkUp", integer(120));
    store.set("MarkDown", integer(40));
    store.set("StoreGold", integer(500));
    store.set("IdentifyPrice", integer(10));
    store.set("MaxBuyPrice", integer(250));
    store.set("BlackMarket", byte(1));
    // The stock list inside a store has the same label as the area's list of stores, so a path to
    // an item has StoreList twice: first the store, then the panel.
    store.set("StoreList",
              list({panel({item("p0a"), item("p0b"), item("p0c")}), panel({item("p1a"), item("p1b")})}));
    GffStruct bare_store(11);
    // Present but empty name and tag, and no price fields at all, to bring out the defaults.
    bare_store.set("LocName", loc(""));
    bare_store.set("Tag", text(""));
    git.root.set("StoreList", list({store, bare_store}));

    GffStruct aldo = creature("Aldo", "Brand", "aldo");
    aldo.set("Gold", dword(30));
    // The struct types 16 and 1 are the slots the two items are worn in.
    aldo.set("Equip_ItemList", list({item("sword", 16), item("helm", 1)}));
    GffStruct bag = item("bag");
    bag.set("ItemList", list({item("potion"), item("gem")}));
    aldo.set("ItemList", list({item("rope"), bag}));
    // The order matters. The cache creatures are at positions 0 and 2, one known by its tag and
    // the other by its first name, so Guard stays at 1 and Aldo at 3 in the paths although they
    // come out first and second.
    git.root.set("Creature List", list({creature("", "", "Bioware2DACache"), creature("Guard", "", "guard"),
                                        creature("prc_2da_cache", "", "cache"), aldo, creature("", "", "")}));

    GffStruct scenery(9);
    scenery.set("Tag", text("statue"));
    GffStruct chest(9);
    chest.set("LocName", loc(""));
    chest.set("Tag", text("chest_01"));
    chest.set("ItemList", list({item("gold")}));
    // Neither name nor tag, so the reader has to fall back to its general word for a container.
    GffStruct crate(9);
    crate.set("ItemList", list({item("nail"), item("plank")}));
    // An empty item list and no HasInventory field: this placeable is counted but not listed as a
    // container.
    GffStruct empty_box(9);
    empty_box.set("LocName", loc("Empty Box"));
    empty_box.set("ItemList", list({}));
    // The two placeables that hold items are at positions 1 and 3, with others before and between
    // them, so a path built from the position in the result would be wrong.
    git.root.set("Placeable List", list({scenery, chest, empty_box, crate}));
    git.root.set("Door List", list(entries(2)));
    git.root.set("TriggerList", list(entries(1)));
    git.root.set("WaypointList", list(entries(4)));
    return git;
}

// The spaces around the name and after the tileset must be trimmed away by the reader. The default
// flags 5 are 4 + 1 and read as "interior, natural"; 2 reads as "underground" and 0 as "exterior".
Gff market_are(std::int64_t flags = 5)
{
    Gff are;
    are.file_type = "ARE ";
    are.root.set("Name", loc(" Bree Market "));
    are.root.set("Tileset", resref("tcn01 "));
    are.root.set("Width", integer(8));
    are.root.set("Height", integer(6));
    are.root.set("Flags", dword(flags));
    return are;
}

// Each triple is first faction, second faction, reputation. A faction's id is its position in
// faction_list, and the player's faction is 0, so {5, 0, 80} gives faction 5 a standing of 80
// toward the player.
Gff factions(std::vector<GffStruct> faction_list, std::vector<std::array<int, 3>> reps)
{
    Gff fac;
    fac.file_type = "FAC ";
    fac.root.set("FactionList", list(std::move(faction_list)));
    std::vector<GffStruct> rep_list;
    for (const auto& [id1, id2, rep] : reps) {
        GffStruct r(0);
        r.set("FactionID1", dword(id1));
        r.set("FactionID2", dword(id2));
        r.set("FactionRep", dword(rep));
        rep_list.push_back(r);
    }
    fac.root.set("RepList", list(std::move(rep_list)));
    return fac;
}

// A null name leaves the field out while an empty one writes it empty; the reader must treat both
// as unnamed.
GffStruct faction(const char* name, bool global = false)
{
    GffStruct f(0);
    f.set("FactionParentID", dword(0xFFFFFFFF));
    if (name) f.set("FactionName", text(name));
    f.set("FactionGlobal", word(global ? 1 : 0));
    return f;
}

// Gives each test a temporary folder of its own, which goes away with the fixture, and helpers
// that write archives into it.
class SaveAreaTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a folder to write in.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Returns the path of the archive written. Calls that use the default name share one file, so
    // a second one in the same test replaces the first; pass a name to keep both.
    QString write_sav(const std::vector<erf_builder::Resource>& resources, const QString& name = "game.sav")
    {
        const QString file = m_dir.filePath(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one.
        EXPECT_TRUE(erf_builder::write_file(file, erf_builder::build(resources, erf_builder::TAG_SAV)));
        return file;
    }

    QString market_sav()
    {
        return write_sav({{QStringLiteral("market"), RES_TYPE_ARE, write_gff(market_are())},
                          {QStringLiteral("market"), RES_TYPE_GIT, write_gff(market_git())}});
    }

    QTemporaryDir m_dir;
};

// Lists the top level only; what lies inside a bag is not included.
QStringList tags(const std::vector<InventoryItem>& items)
{
    QStringList out;
    for (const InventoryItem& i : items)
        out << i.tag;
    return out;
}

} // namespace

TEST_F(SaveAreaTest, ReadsTheMetadataStoresCreaturesContainersAndCounts)
{
    // Asked for as "Market" while the archive holds "market": the lookup ignores case, and the
    // result keeps the spelling of the request.
    const std::optional<AreaContents> area = read_area_contents(market_sav(), QStringLiteral("Market"));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->resref, "Market");
    EXPECT_EQ(area->name, "Bree Market");
    EXPECT_EQ(area->tileset, "tcn01");
    EXPECT_EQ(area->dimensions(), QStringLiteral("8×6"));
    EXPECT_EQ(area->terrain(), "interior, natural");

    ASSERT_EQ(area->stores.size(), 2u);
    const Store& store = area->stores[0];
    EXPECT_EQ(store.name, "Bree's Goods");
    EXPECT_EQ(store.tag, "store_bree");
    EXPECT_EQ(std::tuple(store.markup, store.markdown, store.store_gold, store.identify_price,
                         store.max_buy_price, store.black_market),
              std::tuple(120, 40, 500, 10, 250, true));
    // The stock runs across both panels; each item keeps the panel it sits in.
    EXPECT_EQ(tags(store.items), QStringList({"p0a", "p0b", "p0c", "p1a", "p1b"}));
    // Item 3 of the joined stock is the first of the second panel: the three items of panel 0 take
    // 0 to 2, so p1a is store 0, panel 1, item 0.
    EXPECT_EQ(store.items[3].git_path, path({{"StoreList", 0}, {"StoreList", 1}, {"ItemList", 0}}));
    EXPECT_EQ(store.items[2].git_path, path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", 2}}));
    // The store's own path ends without an index: it names the item list of the first panel, not
    // an item.
    EXPECT_EQ(store.git_path, path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", std::nullopt}}));
    // A store without name, tag or prices.
    const Store& bare = area->stores[1];
    EXPECT_EQ(bare.name, "Store");
    // Missing fields have two defaults: the markups become 0, while gold, identify price and
    // highest buying price become -1, which keeps a missing value apart from a real 0.
    EXPECT_EQ(std::tuple(bare.markup, bare.markdown, bare.store_gold, bare.identify_price, bare.max_buy_price,
                         bare.black_market),
              std::tuple(0, 0, -1, -1, -1, false));
    EXPECT_TRUE(bare.items.empty());

    // Both cache creatures are left out and counted; the paths keep the list's own positions.
    EXPECT_EQ(area->hidden_creatures, 2);
    // Five creatures in the file less the two hidden ones.
    ASSERT_EQ(area->creatures.size(), 3u);
    EXPECT_EQ(area->creatures[0].name, "Guard");
    EXPECT_EQ(area->creatures[0].git_path, path({{"Creature List", 1}, {"ItemList", std::nullopt}}));
    const CreatureRef& aldo = area->creatures[1];
    EXPECT_EQ(aldo.name, "Aldo Brand");
    EXPECT_EQ(aldo.gold, 30);
    // Two equipped and two carried. The potion and the gem inside the bag are not counted.
    EXPECT_EQ(aldo.item_count(), 4);
    ASSERT_EQ(aldo.equipped.size(), 2u);
    EXPECT_EQ(std::tuple(aldo.equipped[0].slot, aldo.equipped[0].slot_name, aldo.equipped[0].item.tag),
              std::tuple(16, QStringLiteral("Right Hand"), QStringLiteral("sword")));
    EXPECT_EQ(aldo.equipped[1].item.git_path, path({{"Creature List", 3}, {"Equip_ItemList", 1}}));
    ASSERT_EQ(aldo.carried.size(), 2u);
    EXPECT_EQ(aldo.carried[1].git_path, path({{"Creature List", 3}, {"ItemList", 1}}));
    ASSERT_EQ(aldo.carried[1].contents.size(), 2u);
    // A nested item's path goes through its bag: creature 3, carried item 1, then item 1 of the
    // bag, the gem.
    EXPECT_EQ(aldo.carried[1].contents[1].git_path,
              path({{"Creature List", 3}, {"ItemList", 1}, {"ItemList", 1}}));
    // Without first name, last name or tag, a creature gets a fixed word as its name.
    EXPECT_EQ(area->creatures[2].name, "(creature)");

    // Placeables without items are scenery.
    ASSERT_EQ(area->containers.size(), 2u);
    // An empty name falls back to the tag, and without a tag to "Container", as the crate shows
    // below.
    EXPECT_EQ(area->containers[0].name, "chest_01");
    EXPECT_EQ(area->containers[0].git_path, path({{"Placeable List", 1}, {"ItemList", std::nullopt}}));
    EXPECT_EQ(area->containers[1].name, "Container");
    EXPECT_EQ(tags(area->containers[1].items), QStringList({"nail", "plank"}));
    EXPECT_EQ(area->containers[1].items[1].git_path, path({{"Placeable List", 3}, {"ItemList", 1}}));

    // The counts cover the whole lists, so all four placeables are here though two are containers.
    // Lists the file lacks are reported as 0, and the order of the entries is compared too.
    const std::vector<std::pair<QString, qint64>> counts{{"placeables", 4}, {"doors", 2},     {"triggers", 1},
                                                         {"encounters", 0}, {"waypoints", 4}, {"sounds", 0}};
    EXPECT_EQ(area->counts, counts);
    EXPECT_EQ(area->count(QStringLiteral("doors")), 2);
}

// What the .are contributes, from the bytes form.
TEST_F(SaveAreaTest, TheAreMetadataFallsBackWhenItIsMissingOrUnreadable)
{
    const Bytes git = write_gff(market_git());
    // Flags 2 and a name of spaces only: trimmed, it is empty, so the resref must take its place
    // while the other fields are still used.
    Gff unnamed = market_are(2);
    unnamed.root.set("Name", loc("  "));
    // A height of 0 makes the size meaningless, so the dimensions must be empty and not "8×0".
    Gff no_height = market_are(0);
    no_height.root.set("Height", integer(0));
    struct Case {
        const char* what;
        std::optional<Bytes> are;
        QString name, tileset, dimensions, terrain;
    };
    // With no usable .are the area is named after its resref, has no tileset or dimensions, and
    // counts as exterior, the same as flags 0.
    const Case cases[] = {
        {"no .are", std::nullopt, "market", "", "", "exterior"},
        {"unreadable .are", Bytes("ARE V3.2 and then nothing"), "market", "", "", "exterior"},
        {"empty .are", write_gff(Gff{"ARE ", "V3.2", GffStruct()}), "market", "", "", "exterior"},
        {"blank name", write_gff(unnamed), "market", "tcn01", QStringLiteral("8×6"), "underground"},
        {"no height", write_gff(no_height), "Bree Market", "tcn01", "", "exterior"},
        {"all flags", write_gff(market_are(7)), "Bree Market", "tcn01", QStringLiteral("8×6"),
         "interior, underground, natural"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<AreaContents> area = read_area_contents(git, c.are, QStringLiteral("market"));
        ASSERT_TRUE(area);
        EXPECT_EQ(std::tuple(area->name, area->tileset, area->dimensions(), area->terrain()),
                  std::tuple(c.name, c.tileset, c.dimensions, c.terrain));
        EXPECT_EQ(area->stores.size(), 2u); // the contents never depend on the .are
    }
}

TEST_F(SaveAreaTest, AResolverNamesWhatOnlyHasAStrRef)
{
    // A StrRef is a position in this table, counted from 0: 1 is Greengrocer, 2 Longsword, 3 Mayor
    // and 4 Town Hall.
    std::optional<TlkTable> table = TlkReader::parse(
        fixtures::build_tlk_strings({"", "Greengrocer", "Longsword", "Mayor", "Town Hall", "Greenway"}),
        "test.tlk");
    ASSERT_TRUE(table);
    // The resolver takes the table over, so the local one must not be used after this line.
    const ItemNameResolver resolver(std::move(table));

    Gff git;
    git.file_type = "GIT ";
    GffStruct store(11);
    store.set("LocName", GffField::locstring(LocString{1, {}}));
    store.set("Tag", text("grocer"));
    store.set("StoreList", list({panel({strref_item(2)})}));
    GffStruct mayor(4);
    mayor.set("FirstName", GffField::locstring(LocString{3, {}}));
    mayor.set("Equip_ItemList", list({strref_item(2)}));
    GffStruct bag = item("bag");
    bag.set("ItemList", list({strref_item(2)}));
    mayor.set("ItemList", list({bag}));
    GffStruct desk(9);
    // StrRef -1 means that there is no reference, so even with a resolver this name has to come
    // from the tag.
    desk.set("LocName", GffField::locstring(LocString{-1, {}}));
    desk.set("Tag", text("desk"));
    desk.set("ItemList", list({strref_item(2)}));
    git.root.set("StoreList", list({store}));
    git.root.set("Creature List", list({mayor}));
    git.root.set("Placeable List", list({desk}));
    Gff are;
    are.file_type = "ARE ";
    are.root.set("Name", GffField::locstring(LocString{4, {}}));

    // The same Longsword reference sits in a store, on a creature, in a bag and in a container, so
    // each of these routes has to hand the resolver on.
    const std::optional<AreaContents> with =
        read_area_contents(write_gff(git), write_gff(are), "hall", &resolver);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->name, "Town Hall");
    EXPECT_EQ(with->stores[0].name, "Greengrocer");
    EXPECT_EQ(with->stores[0].items[0].name, "Longsword");
    EXPECT_EQ(with->creatures[0].name, "Mayor");
    EXPECT_EQ(with->creatures[0].equipped[0].item.name, "Longsword");
    EXPECT_EQ(with->creatures[0].carried[0].contents[0].name, "Longsword");
    EXPECT_EQ(with->containers[0].name, "desk"); // no StrRef: the tag
    EXPECT_EQ(with->containers[0].items[0].name, "Longsword");

    // Without a resolver the same files still read, and the names fall back: the area to its
    // resref, the store to its tag, the creature to its fixed word.
    const std::optional<AreaContents> without = read_area_contents(write_gff(git), write_gff(are), "hall");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->name, "hall");
    EXPECT_EQ(without->stores[0].name, "grocer");
    EXPECT_EQ(without->creatures[0].name, "(creature)");
    // Only rules out the resolved name; the text an unresolved item gets instead is left open
    // here.
    EXPECT_NE(without->stores[0].items[0].name, "Longsword");
}

TEST_F(SaveAreaTest, AnAreaTheArchiveLacksOrCannotDecodeIsNone)
{
    const Bytes git = write_gff(market_git());
    // Two kinds of damage: "broken" stops right after its signature, and "cut" is a good file that
    // loses its second half.
    const QString sav = write_sav({{QStringLiteral("market"), RES_TYPE_ARE, write_gff(market_are())},
                                   {QStringLiteral("market"), RES_TYPE_GIT, git},
                                   {QStringLiteral("broken"), RES_TYPE_GIT, Bytes("GFF V3.2")},
                                   {QStringLiteral("cut"), RES_TYPE_GIT, git.left(git.size() / 2)}});
    EXPECT_TRUE(read_area_contents(sav, QStringLiteral("market")));
    // Set up before the failing reads, so that their warnings can be counted by resref.
    const LogCapture log("quillmoor.save_area");
    for (const char* resref : {"elsewhere", "broken", "cut"}) {
        SCOPED_TRACE(resref);
        EXPECT_FALSE(read_area_contents(sav, QString::fromLatin1(resref)));
    }
    // A damaged area is worth a warning; one the save does not have is not.
    EXPECT_EQ(log.matching("broken").size(), 1);
    EXPECT_EQ(log.matching("cut").size(), 1);
    EXPECT_TRUE(log.matching("elsewhere").isEmpty());
    EXPECT_FALSE(read_area_contents(m_dir.filePath("missing.sav"), QStringLiteral("market")));
    // An .are alone is no area.
    EXPECT_FALSE(read_area_contents(
        write_sav({{QStringLiteral("market"), RES_TYPE_ARE, write_gff(market_are())}}, "are_only.sav"),
        "market"));
}

// Damaged bytes at any length, archives and resources alike, give none or empty and never
// raise.
TEST_F(SaveAreaTest, TruncatedAreasAndArchivesNeverRaise)
{
    const LogCapture log("quillmoor.save_area");
    const Bytes git = write_gff(market_git());
    // Steps of 11 bytes sample cuts through all parts of the file without trying each length. The
    // same cut bytes also stand in as the .are.
    for (qsizetype n = 0; n < git.size(); n += 11) {
        SCOPED_TRACE(n);
        EXPECT_NO_THROW(read_area_contents(git.left(n), git.left(n), QStringLiteral("market")));
    }
    // An .are that fails after its name was read gives none of its metadata.
    RawGff are;
    // Name and Flags are good and come before the bad Width. If the reader filled in its result as
    // it went, the area would be called "Bree Market" and not be exterior; it must use all of the
    // .are or nothing.
    const quint32 are_root = are.add_struct();
    are.loc_string(are_root, "Name", "Bree Market");
    are.integer(are_root, "Flags", GffType::Dword, 1);
    are.field(are_root, "Width", GffType::Int64, 0xFFFFFF00u); // its data lies past the end
    const std::optional<AreaContents> unread =
        read_area_contents(git, are.build("ARE "), QStringLiteral("market"));
    ASSERT_TRUE(unread);
    EXPECT_EQ(std::tuple(unread->name, unread->terrain()),
              std::tuple(QStringLiteral("market"), QStringLiteral("exterior")));
    // A container that holds itself, and one creature listed many times: shapes no game file
    // has.
    RawGff raw;
    // The bag lists itself, so following its contents would never end. The area is refused as a
    // whole.
    const quint32 root = raw.add_struct();
    const quint32 guard = raw.add_struct(4);
    const quint32 bag = raw.add_struct();
    raw.list(root, "Creature List", std::vector<quint32>(200, guard));
    raw.list(guard, "ItemList", {bag});
    raw.list(bag, "ItemList", {bag});
    EXPECT_FALSE(read_area_contents(raw.build("GIT "), std::nullopt, QStringLiteral("market")));
    // The same 200 entries for one struct but without the loop. These are read as 200 creatures,
    // so repetition alone does not make an area fail.
    RawGff shared;
    const quint32 top = shared.add_struct();
    const quint32 one = shared.add_struct(4);
    shared.list(top, "Creature List", std::vector<quint32>(200, one));
    shared.loc_string(one, "FirstName", "Twin");
    const std::optional<AreaContents> twins =
        read_area_contents(shared.build("GIT "), std::nullopt, "market");
    ASSERT_TRUE(twins);
    EXPECT_EQ(twins->creatures.size(), 200u);

    // Three resources, so that cuts at various lengths fall in the archive's tables, the area or
    // the factions.
    const Bytes sav =
        erf_builder::build({{QStringLiteral("market"), RES_TYPE_ARE, write_gff(market_are())},
                            {QStringLiteral("market"), RES_TYPE_GIT, git},
                            {QStringLiteral("repute"), RES_TYPE_FAC,
                             write_gff(factions({faction("PC"), faction("Hostile")}, {{1, 0, 5}}))}},
                           erf_builder::TAG_SAV);
    const QString file = m_dir.filePath("cut.sav");
    // Each cut archive goes through both readers, since each of them opens the file for itself.
    for (qsizetype n = 0; n < sav.size(); n += 23) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(erf_builder::write_file(file, sav.left(n)));
        EXPECT_NO_THROW(read_area_contents(file, QStringLiteral("market")));
        EXPECT_NO_THROW(read_factions(file));
    }
    // Resource sizes and offsets pointing past the end of the file.
    Bytes lying = sav;
    // The 3 is the number of resources in the archive, which the helper needs to find the entries.
    // Both 32-bit words of each entry are overwritten, so that position and size each point far
    // past the end.
    for (qint64 i = 0; i < 3; ++i) {
        erf_builder::set_u32(lying, erf_builder::entry_offset(3, i), 0x7FFFFFF0u);
        erf_builder::set_u32(lying, erf_builder::entry_offset(3, i) + 4, 0x7FFFFFF0u);
    }
    ASSERT_TRUE(erf_builder::write_file(file, lying));
    EXPECT_FALSE(read_area_contents(file, QStringLiteral("market")));
    EXPECT_TRUE(read_factions(file).empty());
}

TEST_F(SaveAreaTest, FactionsTakeTheirNamesAndTheirStandingTowardThePlayer)
{
    // Positions are the ids: 0 is the player and 5 the Merchant. Entries 3 and 4, without a name
    // and with an empty one, must come out as "Faction 3" and "Faction 4".
    const std::vector<GffStruct> list{faction("PC"),       faction("Hostile", true),
                                      faction("Commoner"), faction(nullptr),
                                      faction(""),         faction("Merchant")};
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> reps;
        std::map<int, int> standing; // faction -> reputation; the others keep the default
    };
    // A pair with the faction first and the player second beats the reverse, whatever the order:
    // {5, 0, 80} and {0, 5, 20} give 80. Among pairs of the same form the later wins, so 10 and
    // then 0 gives 0, a real standing and not the default. Id 9 is dropped because the list ends
    // at 5.
    const Case cases[] = {
        {"the faction first wins when it comes first", {{5, 0, 80}, {0, 5, 20}}, {{5, 80}}},
        {"the faction first wins when it comes last", {{0, 5, 20}, {5, 0, 80}}, {{5, 80}}},
        {"the player first counts when nothing else does", {{0, 2, 20}}, {{2, 20}}},
        {"the later of two wins", {{1, 0, 10}, {1, 0, 0}}, {{1, 0}}},
        {"pairs without the player are ignored", {{1, 2, 90}, {2, 1, 90}}, {}},
        {"unknown factions are ignored", {{9, 0, 90}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString sav =
            write_sav({{QStringLiteral("repute"), RES_TYPE_FAC, write_gff(factions(list, c.reps))}});
        const std::vector<Faction> read = read_factions(sav);
        ASSERT_EQ(read.size(), list.size());
        QStringList names;
        for (const Faction& f : read)
            names << f.name;
        EXPECT_EQ(names, QStringList({"PC", "Hostile", "Commoner", "Faction 3", "Faction 4", "Merchant"}));
        EXPECT_TRUE(read[1].global_faction);
        EXPECT_FALSE(read[2].global_faction);
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(i);
            // Factions the case does not mention must hold the default and say so, which also
            // catches a pair credited to the wrong faction.
            const auto it = c.standing.find(int(i));
            EXPECT_EQ(read[i].reputation_to_pc, it == c.standing.end() ? DEFAULT_REPUTATION : it->second);
            EXPECT_EQ(read[i].reputation_is_default, it == c.standing.end());
        }
    }
}

TEST_F(SaveAreaTest, FactionsComeFromReputeElseTheFirstFactionResource)
{
    // The two tables differ only in the name of their one faction, which tells which resource was
    // read.
    const Bytes mine = write_gff(factions({faction("Mine")}, {}));
    const Bytes other = write_gff(factions({faction("Other")}, {}));
    struct Case {
        const char* what;
        std::vector<erf_builder::Resource> resources;
        QStringList names;
    };
    // "First" is the order in the archive, not the alphabet: zzz is written before aaa and wins. A
    // repute that cannot be decoded, or one of another type with no faction table beside it, gives
    // an empty list.
    const Case cases[] = {
        {"repute wins", {{"aaa", RES_TYPE_FAC, other}, {"repute", RES_TYPE_FAC, mine}}, {"Mine"}},
        {"else the first", {{"zzz", RES_TYPE_FAC, mine}, {"aaa", RES_TYPE_FAC, other}}, {"Mine"}},
        {"a repute of another type does not count",
         {{"repute", RES_TYPE_GIT, other}, {"b", RES_TYPE_FAC, mine}},
         {"Mine"}},
        {"none", {{"repute", RES_TYPE_GIT, mine}}, {}},
        {"undecodable", {{"repute", RES_TYPE_FAC, mine.left(40)}}, {}},
    };
    // Numbers the files, so each case reads an archive of its own.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList names;
        for (const Faction& f : read_factions(write_sav(c.resources, QStringLiteral("f%1.sav").arg(n++))))
            names << f.name;
        EXPECT_EQ(names, c.names);
    }
    EXPECT_TRUE(read_factions(m_dir.filePath("missing.sav")).empty());
}

// Real areas and faction tables: the fixture area and those inside the module archives.
TEST_F(SaveAreaTest, RealAreasAndFactionsRead)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    const QString git = corpus::find(QStringLiteral("gff/test_area.git"));
    const QString are = corpus::find(QStringLiteral("gff/test_area.are"));
    if (git.isEmpty() || are.isEmpty()) GTEST_SKIP() << "test_area is not in the corpus";
    // The full reader's tree is the reference for the counts and paths below.
    const GffStruct git_root = read_gff(corpus::read(git)).root;
    const std::optional<AreaContents> area =
        read_area_contents(corpus::read(git), corpus::read(are), QStringLiteral("test_area"));
    ASSERT_TRUE(area);
    EXPECT_FALSE(area->name.isEmpty());
    EXPECT_FALSE(area->dimensions().isEmpty());
    for (const Store& s : area->stores)
        EXPECT_FALSE(s.name.isEmpty());
    for (const CreatureRef& c : area->creatures)
        EXPECT_FALSE(c.name.isEmpty());
    // A list the file lacks counts as 0, as it does in the area's own counts.
    auto entries_of = [&](const char* label) {
        const GffList* l = git_root.get_list(label);
        return qint64(l ? l->structs.size() : 0);
    };
    // Shown and hidden creatures together must make up the whole list, so none is dropped without
    // being counted.
    EXPECT_EQ(qint64(area->creatures.size()) + area->hidden_creatures, entries_of("Creature List"));
    EXPECT_EQ(qint64(area->stores.size()), entries_of("StoreList"));
    EXPECT_EQ(area->count(QStringLiteral("placeables")), entries_of("Placeable List"));
    EXPECT_EQ(area->count(QStringLiteral("doors")), entries_of("Door List"));
    EXPECT_EQ(area->count(QStringLiteral("waypoints")), entries_of("WaypointList"));
    // Every recorded path leads to a struct of the tree.
    auto resolves = [&](const GffPath& p) {
        const GffStruct* at = &git_root;
        for (const PathStep& s : p) {
            const GffList* l = at->get_list(s.label);
            if (!l || !s.index || *s.index >= int(l->structs.size())) return false;
            at = &l->structs[size_t(*s.index)];
        }
        return true;
    };
    // Checks equipped and carried items at the top level; the contents of bags are not followed.
    for (const CreatureRef& c : area->creatures) {
        for (const EquippedItem& e : c.equipped)
            EXPECT_TRUE(resolves(e.item.git_path)) << c.name.toStdString();
        for (const InventoryItem& i : c.carried)
            EXPECT_TRUE(resolves(i.git_path)) << c.name.toStdString();
    }
    for (const Store& s : area->stores)
        for (const InventoryItem& i : s.items)
            EXPECT_TRUE(resolves(i.git_path)) << s.name.toStdString();
    for (const Container& c : area->containers)
        for (const InventoryItem& i : c.items)
            EXPECT_TRUE(resolves(i.git_path)) << c.name.toStdString();

    for (const QString& archive : corpus::files({QStringLiteral("erf")}, {QStringLiteral(".mod")})) {
        SCOPED_TRACE(corpus::display_name(archive).toStdString());
        ErfReader reader;
        // The archive form needs only the resref to find an area, so each GIT entry in the archive
        // is tried by its own.
        for (const ErfResource& r : reader.list_resources(archive)) {
            if (r.res_type != RES_TYPE_GIT) continue;
            const std::optional<AreaContents> contents = read_area_contents(archive, r.resref);
            ASSERT_TRUE(contents) << r.resref.toStdString();
            EXPECT_FALSE(contents->name.isEmpty());
        }
    }
}

// Real faction tables, alone in a save and inside the module archives, read as the full GFF
// reader sees them.
TEST_F(SaveAreaTest, RealFactionTablesReadAsTheFileHoldsThem)
{
    // The expected values are taken from these bytes, while read_factions gets the archive and has
    // to find the table itself.
    std::vector<std::pair<QString, Bytes>> tables; // the archive read, the table it holds
    if (const QString fac = corpus::find(QStringLiteral("gff/repute.fac")); !fac.isEmpty())
        tables.emplace_back(write_sav({{QStringLiteral("repute"), RES_TYPE_FAC, corpus::read(fac)}}),
                            corpus::read(fac));
    for (const QString& archive : corpus::files({QStringLiteral("erf")}, {QStringLiteral(".mod")})) {
        ErfReader reader;
        // Archives without a repute table are passed over.
        if (const auto fac = reader.find_resource(archive, QStringLiteral("repute"), RES_TYPE_FAC))
            tables.emplace_back(archive, reader.read_resource_bytes(archive, *fac));
    }
    if (tables.empty()) GTEST_SKIP() << "no faction tables in the corpus";
    for (const auto& [archive, bytes] : tables) {
        SCOPED_TRACE(corpus::display_name(archive).toStdString());
        const GffStruct root = read_gff(bytes).root;
        const GffList* list = root.get_list("FactionList");
        ASSERT_TRUE(list);
        // Assigning by key lets a later entry replace an earlier one, the same rule the reader
        // follows. An entry without FactionID1 goes under -1, which no list position matches.
        std::map<std::int64_t, std::int64_t> toward_player;
        if (const GffList* reps = root.get_list("RepList"))
            for (const GffStruct& r : reps->structs)
                if (r.get_int("FactionID2") == 0)
                    toward_player[r.get_int("FactionID1").value_or(-1)] =
                        r.get_int("FactionRep").value_or(-1);
        const std::vector<Faction> read = read_factions(archive);
        ASSERT_EQ(read.size(), list->structs.size());
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(i);
            // Null when the field is missing; missing and empty both lead to the numbered name.
            const Bytes* name = list->structs[i].get_bytes("FactionName");
            EXPECT_EQ(read[i].name, name && !name->isEmpty() ? QString::fromLatin1(*name)
                                                             : QStringLiteral("Faction %1").arg(i));
            // The map holds only pairs with the player second, so a faction that is not in it is
            // checked for range alone: its value may come from a reversed pair or be the default.
            if (const auto it = toward_player.find(std::int64_t(i)); it != toward_player.end()) {
                EXPECT_EQ(read[i].reputation_to_pc, it->second);
            }
            EXPECT_GE(read[i].reputation_to_pc, 0);
            EXPECT_LE(read[i].reputation_to_pc, 100);
        }
    }
}

// An empty chest can be opened and so takes items; scenery holding items is listed for them.
TEST(SaveArea, AContainerHasAnInventoryOrHoldsItems)
{
    // Combines the HasInventory field, which may be missing, with whether items are present;
    // container is the expected answer.
    struct Case {
        const char* tag;
        std::optional<int> has_inventory;
        bool holds_items;
        bool container;
    };
    // Either condition is enough: the chest has only the inventory, the tree only items and the
    // barrel both. The statue and the rock have neither, the rock because the field is missing.
    const Case cases[] = {
        {"chest", 1, false, true},   {"tree", 0, true, true},      {"statue", 0, false, false},
        {"rock", std::nullopt, false, false}, {"barrel", 1, true, true},
    };
    Gff git;
    git.file_type = "GIT ";
    std::vector<GffStruct> placeables;
    for (const Case& c : cases) {
        GffStruct p(9);
        p.set("Tag", text(c.tag));
        if (c.has_inventory) p.set("HasInventory", byte(*c.has_inventory));
        if (c.holds_items) p.set("ItemList", list({item("gem")}));
        placeables.push_back(p);
    }
    git.root.set("Placeable List", list(placeables));
    const std::optional<AreaContents> area = read_area_contents(write_gff(git), std::nullopt, "yard");
    ASSERT_TRUE(area);
    QStringList found;
    for (const Container& c : area->containers)
        found << c.tag;
    QStringList expected;
    for (const Case& c : cases)
        if (c.container) expected << QString::fromLatin1(c.tag);
    // Compares the order as well: containers come out in the order of the placeables.
    EXPECT_EQ(found, expected);
    // The chest has no ItemList field in the file, yet its path names that list, so there is a
    // place to address when it is empty.
    EXPECT_EQ(area->containers[0].git_path, path({{"Placeable List", 0}, {"ItemList", std::nullopt}}));
}
