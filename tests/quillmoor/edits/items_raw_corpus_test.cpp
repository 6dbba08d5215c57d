// Items and raw edits together on a save made of real game files, through to the written save.
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff_transfer.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/session/save_editor.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/save_builder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quillmoor;
using brinmarch::Bytes;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffType;

namespace
{

// The root struct is returned by value, so each call gives an item of its own that the test can
// retype, give an id and nest in a list.
GffStruct real_item(const char* name)
{
    return brinmarch::read_gff(corpus::read(corpus::find(QStringLiteral("gff/") + QLatin1String(name)))).root;
}

// Walks the struct depth-first and appends each ObjectId it meets, going into boxed structs and
// lists alike. Duplicates stay in, so a caller can compare the count with the size of a set to see
// whether the ids are distinct.
void collect_ids(const GffStruct& s, std::vector<std::int64_t>& out)
{
    for (const auto& e : s.fields) {
        // An ObjectId stored as anything but an integer is passed over, since get_if gives null
        // for it.
        if (e.label == "ObjectId")
            if (const auto* i = std::get_if<std::int64_t>(&e.field.value)) out.push_back(*i);
        if (const auto* box = std::get_if<brinmarch::Box<GffStruct>>(&e.field.value))
            collect_ids(**box, out);
        else if (const auto* list = std::get_if<GffList>(&e.field.value))
            for (const GffStruct& child : list->structs)
                collect_ids(child, out);
    }
}

// The first integer field at least three structs deep whose value can grow by one.
std::optional<GffPath> deep_int_field(const GffStruct& s, const GffPath& at = {})
{
    // The path so far tells the depth: each list entry entered adds one step, so two steps stand
    // for a field such as A[0]/B[2]/field. Number fields of the root and of its direct list
    // entries are passed over.
    for (const auto& e : s.fields) {
        if (const auto* list = std::get_if<GffList>(&e.field.value)) {
            for (size_t i = 0; i < list->structs.size(); ++i) {
                GffPath next = at;
                next.push_back({e.label, int(i)});
                // The first hit ends the search at every level. An empty list, or one without a
                // match, lets the loop go on to the next field.
                if (auto found = deep_int_field(list->structs[i], next)) return found;
            }
        } else if (at.size() >= 2 && (e.field.type == GffType::Int || e.field.type == GffType::Dword) &&
                   e.label != "ObjectId") {
            // The last step carries no index, which marks it as a field and not a list entry.
            // ObjectId was ruled out above, so a raw edit made with this path leaves the ids
            // alone.
            GffPath out = at;
            out.push_back({e.label, std::nullopt});
            return out;
        }
    }
    return std::nullopt;
}

// Keyed by resref and type together, because a resref alone need not be unique in an archive. The
// map also makes the comparison independent of the order in which the entries are stored.
std::map<std::pair<QString, int>, Bytes> resources(const QString& sav)
{
    brinmarch::ErfReader reader;
    std::map<std::pair<QString, int>, Bytes> out;
    for (const brinmarch::ErfResource& r : reader.list_resources(sav))
        out[{r.resref, r.res_type}] = reader.read_resource_bytes(sav, r);
    return out;
}

} // namespace

TEST(ItemsAndRawEditsOnRealFiles, EditsLandAndEverythingElseIsWrittenUnchanged)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    CORPUS_SKIP_IF_ABSENT("2da");
    std::optional<save_builder::Parts> parts = save_builder::realistic_parts();
    if (!parts || corpus::find(QStringLiteral("gff/handwish.uti")).isEmpty())
        GTEST_SKIP() << "the real save parts are absent";
    // A bag of three real items, carried in both trees.
    GffStruct bag = real_item("cloth028.uti");
    bag.struct_type = 0;
    // The bag takes id 4000 and its items 4001 to 4003, each counted from the size of the list
    // before the push.
    bag.set("ObjectId", GffField::integer(GffType::Dword, 4000));
    GffList inside;
    for (const char* name : {"handwish.uti", "las_spiked.uti", "wduersc004.uti"}) {
        GffStruct item = real_item(name);
        item.struct_type = 0;
        item.set("ObjectId", GffField::integer(GffType::Dword, 4001 + std::int64_t(inside.structs.size())));
        inside.structs.push_back(item);
    }
    bag.set("ItemList", GffField::list(inside));
    // Pushes a copy of the same bag into whichever player it is given, so both trees hold equal
    // ids at the end of the list. A player without an ItemList gets an empty one first.
    auto carry = [&](GffStruct& player) {
        if (!player.get_list("ItemList")) player.set("ItemList", GffField::list({}));
        player.get_list("ItemList")->structs.push_back(bag);
    };
    carry(parts->module.root.get_list("Mod_PlayerList")->structs[0]);
    // The loose character is held as bytes, so it has to be parsed, changed and written back,
    // while the module's tree is changed directly.
    brinmarch::Gff bic = brinmarch::read_gff(parts->player_bic);
    carry(bic.root);
    parts->player_bic = brinmarch::write_gff(bic);
    GffList haks;
    GffStruct prc(8);
    prc.set("Mod_Hak", GffField::string(GffType::CExoString, "prc_2das"));
    haks.structs.push_back(prc);
    // A list that already names haks is kept as it is. Either way the list has an entry before the
    // test adds its own hak.
    if (!parts->module.root.get_list("Mod_HakList") ||
        parts->module.root.get_list("Mod_HakList")->structs.empty())
        parts->module.root.set("Mod_HakList", GffField::list(haks));

    QTemporaryDir dir;
    const QString folder = save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                                    QStringLiteral("000010 - Real"), *parts);
    SaveEditor ed(SaveGame{folder});
    const GffStruct& player = SaveEditor::player_struct(ed.module_tree());
    // The bag was pushed last, so it is the last carried item. With 5 items in the list it sits at
    // index 4, and its copy will land at 5.
    const int bag_at = int(player.get_list("ItemList")->structs.size()) - 1;

    // Every id of the save before the copy, then the copy's: all distinct.
    std::vector<std::int64_t> ids;
    collect_ids(ed.module_root(), ids);
    const QString area = QStringLiteral("test_area");
    collect_ids(ed.area_tree(area).root, ids);
    // The path starts at the player struct, unlike the raw import further down, which starts at
    // the root of module.ifo.
    add_item_copy(ed, {{Bytes("ItemList"), bag_at}});
    const GffStruct& copy = player.get_list("ItemList")->structs.back();
    std::vector<std::int64_t> fresh;
    collect_ids(copy, fresh);
    // One id for the copied bag and one for each of the three items in it.
    ASSERT_EQ(fresh.size(), 4u);
    const std::set<std::int64_t> before(ids.begin(), ids.end());
    for (std::int64_t id : fresh)
        EXPECT_FALSE(before.count(id)) << id;
    EXPECT_EQ(std::set<std::int64_t>(fresh.begin(), fresh.end()).size(), 4u);

    // A property the game's tables offer, added to the copy, edited, and an older one removed.
    brinmarch::ItemPropertyTables tables(
        std::make_shared<FolderTableReader>(corpus::find(QStringLiteral("2da"))), std::nullopt, std::nullopt);
    ASSERT_TRUE(tables.available());
    std::optional<NewProperty> chosen;
    std::int64_t other_value = 0;
    for (int type : tables.property_ids()) {
        const std::optional<int> table = tables.cost_table_for(type);
        // Only a property with a cost table and no subtypes will do, so that 0 can be passed as
        // the subtype. It also needs two cost options: one to add it with and one for the edit to
        // change to.
        if (!table || tables.subtype_options(type)) continue;
        const brinmarch::IdTextMap options = tables.cost_options(*table);
        if (options.size() < 2) continue;
        auto it = options.begin();
        chosen = NewProperty{type, 0, *table, std::int64_t(it->first), std::nullopt};
        other_value = std::int64_t(std::next(it)->first);
        break;
    }
    ASSERT_TRUE(chosen);
    const GffPath copied{{Bytes("ItemList"), bag_at + 1}};
    const int had = int(SaveEditor::item_at(SaveEditor::player_struct(ed.module_tree()), copied)
                            .get_list("PropertiesList")
                            ->structs.size());
    const int added = add_item_property(ed, copied, *chosen);
    // A new property goes to the end, so its index equals the former count.
    EXPECT_EQ(added, had);
    set_property(ed, copied, added, {.cost_value = other_value});
    if (had > 0) remove_item_property(ed, copied, 0);
    // Removing property 0 moves the added one down a place. If the item had 2 properties, the new
    // one was added at 2 and now sits at 1, and its struct type must follow that position.
    const GffStruct& added_property = SaveEditor::property_at(
        SaveEditor::item_at(SaveEditor::player_struct(ed.module_tree()), copied), added - (had > 0));
    EXPECT_EQ(added_property.get_int("CostValue"), other_value);
    EXPECT_EQ(added_property.struct_type, std::uint32_t(added - (had > 0)));

    // Raw edits deep in the area, list entries added and removed, a struct exported and imported.
    const std::optional<GffPath> deep = deep_int_field(ed.area_tree(area).root);
    ASSERT_TRUE(deep);
    const QString git = area + QStringLiteral(".git");
    GffField* deep_field = nullptr;
    {
        GffStruct* at = &ed.area_tree(area).root;
        // Every step but the last leads through a list entry, and the last is looked up as a
        // field. For A[0]/B[2]/field the loop runs twice.
        for (size_t i = 0; i + 1 < deep->size(); ++i)
            at = &at->get_list((*deep)[i].label)->structs[size_t(*(*deep)[i].index)];
        deep_field = at->field(deep->back().label);
    }
    const std::int64_t old_value = std::get<std::int64_t>(deep_field->value);
    // The new value always differs from the old one, and a Dword does not drop below zero: 0
    // becomes 1, and 5 becomes 4.
    const std::int64_t new_value = old_value == 0 ? 1 : old_value - 1;
    set_raw_field(ed, git, *deep, QString::number(new_value));
    // The first step without its index names the whole top-level list, which is what adding and
    // removing entries takes.
    GffPath list_of_deep(deep->begin(), deep->begin() + 1);
    list_of_deep.back().index.reset();
    // The index returned for the new struct is the one removed again. The second add then leaves
    // the list one entry longer, so the area is written with a changed structure as well as a
    // changed value.
    const int grown = add_raw_struct(ed, git, list_of_deep, 0);
    remove_raw_struct(ed, git, list_of_deep, grown);
    add_raw_struct(ed, git, list_of_deep, 0);

    // The item goes through its exported bytes, so the import works on what was parsed from them.
    // It comes from the copied bag, but the target is the list inside the first bag.
    const Bytes exported =
        brinmarch::export_bytes(copy.get_list("ItemList")->structs[0], QStringLiteral("struct"));
    const brinmarch::ImportPayload payload = brinmarch::import_payload(exported);
    import_into_list(
        ed, QStringLiteral("module.ifo"),
        {{Bytes("Mod_PlayerList"), 0}, {Bytes("ItemList"), bag_at}, {Bytes("ItemList"), std::nullopt}},
        payload.structs);
    EXPECT_TRUE(add_module_hak(ed, QStringLiteral("quillmoor_fix")));

    const auto original = resources(SaveGame{folder}.sav_path().value());
    const QString out = dir.filePath(QStringLiteral("saves/000011 - Real Out"));
    ed.save_as(out);
    const auto written = resources(SaveGame{out}.sav_path().value());
    ASSERT_EQ(written.size(), original.size());
    // The two resources edited above need only parse as GFF; the others must come out byte for
    // byte. Equal sizes, with each old key found again, rule out extra entries.
    const std::set<std::pair<QString, int>> edited{{QStringLiteral("module"), 2014}, {area, 2023}};
    for (const auto& [key, bytes] : original) {
        SCOPED_TRACE(key.first.toStdString());
        ASSERT_TRUE(written.count(key));
        if (edited.count(key))
            EXPECT_NO_THROW(brinmarch::read_gff(written.at(key)));
        else
            EXPECT_EQ(written.at(key), bytes);
    }
    const brinmarch::Gff module = brinmarch::read_gff(written.at({QStringLiteral("module"), 2014}));
    const GffStruct& saved_player = module.root.get_list("Mod_PlayerList")->structs[0];
    // The three items the bag was built with and the imported one.
    EXPECT_EQ(saved_player.get_list("ItemList")->structs[size_t(bag_at)].get_list("ItemList")->structs.size(),
              4u);
    EXPECT_EQ(module.root.get_list("Mod_HakList")->structs.back().get_bytes("Mod_Hak") != nullptr, true);
    QFile saved_bic(SaveGame{out}.player_bic().value());
    ASSERT_TRUE(saved_bic.open(QIODevice::ReadOnly));
    const brinmarch::Gff mirror = brinmarch::read_gff(saved_bic.readAll());
    // The bag_at items before the bag, the bag itself and its copy. The index was taken from the
    // module's player, so this also holds the loose character to the same length.
    EXPECT_EQ(mirror.root.get_list("ItemList")->structs.size(), size_t(bag_at) + 2);
}
