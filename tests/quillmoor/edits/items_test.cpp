/*
 * Tests item edits through a whole session: a synthetic save is written to a temporary folder,
 * opened, edited and read back. An edit goes to both character trees, module.ifo's player and the
 * loose player.bic, and leaves a command in the log and, where it differs from the original, a row
 * among the pending changes. The tests compare these three: trees, rows and log, also after undo,
 * redo, discard and replay. Item paths start at the player struct, raw paths at the root of the
 * resource. Indexes in a path mean the state at the moment of the call, so the order of edits
 * matters.
 */
#include "quillmoor/edits/items.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/formats/gff_writer.h"

#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/raw_edits.h"

#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor.h"
#include "support/gff_fields.h"
#include "support/memory_table_reader.h"
#include "support/message_of.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace quillmoor;
using namespace gff_fields;
using brinmarch::Bytes;
using brinmarch::GffList;

namespace
{

GffPath carried(int i)
{
    return {{Bytes("ItemList"), i}};
}
// Both indexes count from 0: in_bag(2, 1) is the second item inside the third carried item.
GffPath in_bag(int bag, int i)
{
    return {{Bytes("ItemList"), bag}, {Bytes("ItemList"), i}};
}
GffPath worn(int i)
{
    return {{Bytes("Equip_ItemList"), i}};
}

// Applies `change` to the player in module.ifo and in the loose player.bic alike.
void edit_player(save_builder::Parts& parts, const std::function<void(GffStruct&)>& change)
{
    change(parts.module.root.get_list("Mod_PlayerList")->structs[0]);
    // The character is held as bytes here, so it is parsed, changed and written back. `change`
    // runs once for each tree and has to do the same both times, or the trees would differ before
    // the test starts.
    Gff bic = brinmarch::read_gff(parts.player_bic);
    change(bic.root);
    parts.player_bic = brinmarch::write_gff(bic);
}

// The sword (carried item 0) with three properties of distinct cost values 1, 2, 3.
void give_sword_three_properties(GffStruct& player)
{
    GffList& props = *player.get_list("ItemList")->structs[0].get_list("PropertiesList");
    props.structs.clear();
    for (int i = 0; i < 3; ++i) {
        // The cost value is the index plus one, so it tells which property a test is looking at: a
        // cost of 2 is the old property 1, even after a removal has moved it to 0.
        GffStruct p = make_property_struct(6, 0, 2, i + 1);
        // The struct type of a property is its position in the list, and the edits keep it that
        // way when they add or remove.
        p.struct_type = std::uint32_t(i);
        props.structs.push_back(p);
    }
}

// Holds one save and one session at a time. A test may call open() again for each of its cases,
// which starts over from the unedited synthetic save.
class ItemsTest : public ::testing::Test
{
protected:
    // `change` is applied before the save is written, so what it does belongs to the original: it
    // makes no row and no command, and a revert goes back to it.
    SaveEditor& open(const std::function<void(GffStruct&)>& change = {})
    {
        save_builder::Parts parts = save_builder::synthetic_parts();
        if (change) edit_player(parts, change);
        // A placeable of the inn carries a resref too, as templates do.
        parts.areas[1]
            .git.root.get_list("Placeable List")
            ->structs[0]
            .set("TemplateResRef", resref("chest_01"));
        m_folder = save_builder::write_save(m_dir.filePath(QStringLiteral("saves")),
                                            QStringLiteral("000001 - Items"), parts);
        // The previous session ends here, and references into its trees end with it.
        m_editor = std::make_unique<SaveEditor>(SaveGame{m_folder});
        return *m_editor;
    }
    // Needs an editor, so a test has to call open() or set m_editor itself first.
    SaveEditor& ed() { return *m_editor; }
    GffStruct& player(Gff& tree) { return SaveEditor::player_struct(tree); }
    // Looks the property up anew from the tree on each call, so a check made after an edit sees
    // the list as it is then.
    GffStruct& prop(Gff& tree, const GffPath& item, int i)
    {
        return SaveEditor::property_at(SaveEditor::item_at(player(tree), item), i);
    }
    // Keeps only the kind and the text of each row, in the order listed; tests that care about the
    // key or the place read pending_changes() themselves.
    std::vector<std::pair<QString, QString>> rows()
    {
        std::vector<std::pair<QString, QString>> out;
        for (const PendingChange& r : ed().pending_changes())
            out.emplace_back(r.kind, r.summary);
        return out;
    }
    // Declared before the editor, so it is destroyed after it and the folder outlives the session
    // that was opened on it.
    QTemporaryDir m_dir;
    QString m_folder;
    std::unique_ptr<SaveEditor> m_editor;
};

using Pair = std::pair<QString, QString>;

} // namespace

// The setup spoils one thing in each item, to show what the listing falls back to when a name, a
// base item or a stack size is missing or odd.
TEST_F(ItemsTest, PlayerItemsListWornThenCarriedDepthFirst)
{
    open([](GffStruct& p) {
        GffList& items = *p.get_list("ItemList");
        items.structs[1].set("LocalizedName", GffField::locstring({1234, {}})); // only a StrRef
        items.structs[1].set("BaseItem", integer(0));
        // A stored stack of 0 is listed as 1, as the fourth expected row shows.
        items.structs[1].set("StackSize", word(0));
        // A missing base item is listed as -1.
        items.structs[0].remove("BaseItem");
        items.structs[0].set("StackSize", word(20));
        GffStruct& bag_item = items.structs[2].get_list("ItemList")->structs[0];
        bag_item.remove("LocalizedName");
        // The blanks around the resref must be gone both from the name shown and from the listed
        // resref.
        bag_item.set("TemplateResRef", resref(" nw_it_mpotion001 "));
        // With neither a name nor a resref left, the item is listed as "(item)".
        items.structs[2].get_list("ItemList")->structs[1].remove("LocalizedName");
        items.structs[2].get_list("ItemList")->structs[1].remove("TemplateResRef");
    });
    const std::vector<EditableItem> items = player_items(ed());
    // Worn items carry a slot and come first. The items in the bag follow directly after the bag,
    // with a path one step longer.
    struct Expect {
        GffPath path;
        std::optional<std::int64_t> slot;
        const char* name;
        std::int64_t strref, base_item, stack;
        bool named;
        size_t properties;
    } expected[] = {
        {worn(0), 16, "nw_wswls002", -1, 1, 1, true, 1},
        {worn(1), 2, "nw_aarcl004", -1, 16, 1, true, 0},
        {carried(0), std::nullopt, "nw_wswls001", -1, -1, 20, true, 1},
        {carried(1), std::nullopt, "(unnamed: nw_it_mring001)", 1234, 0, 1, false, 1},
        {carried(2), std::nullopt, "nw_it_contain001", -1, 66, 1, true, 0},
        {in_bag(2, 0), std::nullopt, "(unnamed: nw_it_mpotion001)", -1, 49, 1, false, 0},
        {in_bag(2, 1), std::nullopt, "(item)", -1, 77, 1, false, 0},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].path, expected[i].path);
        EXPECT_EQ(items[i].slot, expected[i].slot);
        EXPECT_EQ(items[i].name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(items[i].name_strref, expected[i].strref);
        EXPECT_EQ(items[i].base_item, expected[i].base_item);
        EXPECT_EQ(items[i].stack_size, expected[i].stack);
        EXPECT_EQ(items[i].named, expected[i].named);
        EXPECT_EQ(items[i].properties.size(), expected[i].properties);
    }
    EXPECT_EQ(items[5].resref, QStringLiteral("nw_it_mpotion001"));
    const EditableProperty& p = items[3].properties.at(0);
    EXPECT_EQ(p.prop, (brinmarch::ItemProperty{40, 0, 9, 2, 255, 0}));
    EXPECT_EQ(p.uses_per_day, 255);
    // Listing the items only reads: it must not count as an edit.
    EXPECT_FALSE(ed().has_edits());
}

TEST_F(ItemsTest, PropertyEditsReachBothTreesAndARevertDropsTheRow)
{
    open(give_sword_three_properties);
    // Property 1 starts with cost 2 and Param1 255, so both fields now differ from the original.
    set_property(ed(), carried(0), 1, {.cost_value = 7, .param1 = 4});
    for (Gff* tree : ed().character_trees()) {
        EXPECT_EQ(prop(*tree, carried(0), 1).get_int("CostValue"), 7);
        EXPECT_EQ(prop(*tree, carried(0), 1).get_int("Param1"), 4);
    }
    EXPECT_EQ(rows(), (std::vector<Pair>{{"property", "edited → property"}}));
    EXPECT_EQ(ed().pending_changes()[0].where, QStringLiteral("item"));
    // Restoring one of two edited fields keeps the row; restoring both removes it.
    set_property(ed(), carried(0), 1, {.cost_value = 2}, QStringLiteral("Longsword"),
                 QStringLiteral("Enhancement +2"));
    EXPECT_EQ(rows(), (std::vector<Pair>{{"property", "edited → Enhancement +2"}}));
    set_property(ed(), carried(0), 1, {.param1 = 255});
    EXPECT_TRUE(rows().empty());
    // A row compares the value with the original, while the log records what was done. Going back
    // by hand therefore clears the row but leaves a step that can be undone.
    EXPECT_TRUE(ed().has_character_edits());
    EXPECT_EQ(ed().command_log().size(), 1u); // one coalesced step

}

// A property the toolset wrote stores no UsesPerDay and reads as 255: the edit adds the field where
// the game's properties hold it, in both trees, and the row stands; going back to 255 takes the
// field out again.
TEST_F(ItemsTest, UsesPerDayIsAddedWhereThePropertyStoresNone)
{
    const GffStruct whole = item_property(6, 0, 2, 1); // the sword's, as the save holds it
    open([](GffStruct& p) {
        p.get_list("ItemList")->structs[0].get_list("PropertiesList")->structs[0].remove("UsesPerDay");
    });
    EXPECT_EQ(player_items(ed())[2].properties.at(0).uses_per_day, 255);
    set_property(ed(), carried(0), 0, {.uses_per_day = 3});
    for (Gff* tree : ed().character_trees()) {
        // `whole` already holds the field, so setting it changes the value in place. Comparing the
        // full field lists then checks where the edit put the field as well as its value.
        GffStruct expected = whole;
        expected.set("UsesPerDay", byte(3));
        EXPECT_EQ(prop(*tree, carried(0), 0).fields, expected.fields);
    }
    EXPECT_EQ(player_items(ed())[2].properties.at(0).uses_per_day, 3);
    EXPECT_EQ(rows(), (std::vector<Pair>{{"property", "edited → property"}}));
    // 255 is what a missing field reads as, so the edit goes back to storing nothing and the
    // property equals its original again.
    set_property(ed(), carried(0), 0, {.uses_per_day = 255});
    for (Gff* tree : ed().character_trees())
        EXPECT_FALSE(prop(*tree, carried(0), 0).contains("UsesPerDay"));
    EXPECT_TRUE(rows().empty());
}

// A real area's wand, whose Cast Spell property the toolset wrote without UsesPerDay, copied into
// the inventory: its uses are written, shown, replayed and committed.
TEST(Items, UsesPerDayOfAPropertyCopiedFromARealArea)
{
    // The wand's property is looked up in the parts before the save is written, and the same path
    // is used to pick the item out of the opened area.
    std::optional<save_builder::Parts> parts = save_builder::realistic_parts();
    if (!parts) GTEST_SKIP() << "../shared/fixtures is absent";
    const QString area = QStringLiteral("test_area");
    const std::optional<std::pair<GffPath, int>> found =
        save_builder::cast_spell_without_uses(parts->areas.front().git.root);
    ASSERT_TRUE(found) << "the real area holds no Cast Spell property without UsesPerDay";
    const GffPath& source = found->first;
    const int index = found->second;
    GffStruct& source_item = SaveEditor::item_at(parts->areas.front().git.root, source);
    QTemporaryDir dir;
    SaveEditor ed(SaveGame{save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                                    QStringLiteral("000001 - Wand"), *parts)});
    add_item_from_area(ed, area, brinmarch::gff_text::decode(*source_item.get_bytes("TemplateResRef")), source);
    // A copied item goes to the end of the inventory, so its path is the last index.
    const GffPath copy =
        carried(int(SaveEditor::player_struct(ed.module_tree()).get_list("ItemList")->structs.size()) - 1);
    // Taken by value from the source item, so it can serve as the expected result: the copy must
    // equal it in everything but the uses.
    const GffStruct before = SaveEditor::property_at(source_item, index);
    const auto shown = [&](SaveEditor& e) {
        for (const EditableItem& item : player_items(e))
            if (item.path == copy) return item.properties.at(size_t(index)).uses_per_day;
        // Stands for "not listed at all". It differs from 255 and 3, so a lost copy cannot pass
        // for a right value.
        return std::int64_t(-1);
    };
    EXPECT_EQ(shown(ed), 255);

    set_property(ed, copy, index, {.uses_per_day = 3}, QStringLiteral("wand"));
    // The same check runs on three states: after the edit, after a replay of the log and in a
    // session opened on the written save. Each time both trees and the listing must agree.
    const auto check = [&](SaveEditor& e, const char* when) {
        SCOPED_TRACE(when);
        for (Gff* tree : e.character_trees()) {
            const GffStruct& now =
                SaveEditor::property_at(SaveEditor::item_at(SaveEditor::player_struct(*tree), copy), index);
            GffStruct expected = before;
            add_uses_per_day(expected, 3);
            EXPECT_EQ(now.fields, expected.fields);
        }
        EXPECT_EQ(shown(e), 3);
    };
    check(ed, "staged");
    // The copy and the edit of its property each have a row, the copy's first.
    ASSERT_EQ(ed.pending_changes().size(), 2u);
    EXPECT_EQ(ed.pending_changes()[1].summary, QStringLiteral("edited → property"));
    ed.replay();
    check(ed, "replayed");
    SaveEditor reopened(ed.save_as(dir.filePath(QStringLiteral("saves/000002 - Written"))));
    check(reopened, "committed");
}

TEST_F(ItemsTest, TwoEditsOfOnePropertyInARowKeepEveryFieldEitherSet)
{
    // The dialog passes only what the player changed; the log keeps one step for the two.
    struct Case {
        const char* name;
        PropertyValues first, second;
        // The values expected after both edits, starting from cost 2 and Param1 255. In the last
        // case neither edit names the cost, so 2 shows that an unset field is left as it was.
        std::map<const char*, std::int64_t> expected;
    } cases[] = {
        {"other fields", {.uses_per_day = 3}, {.cost_value = 1}, {{"UsesPerDay", 3}, {"CostValue", 1}}},
        {"a field of both",
         {.cost_value = 7, .param1 = 4},
         {.cost_value = 5},
         {{"CostValue", 5}, {"Param1", 4}}},
        {"the same field", {.subtype = 1}, {.subtype = 2}, {{"Subtype", 2}, {"CostValue", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(give_sword_three_properties);
        set_property(ed(), carried(0), 1, c.first);
        set_property(ed(), carried(0), 1, c.second);
        // The two edits become one command, so that command must hold the fields of both. A merge
        // that kept only the second would lose the first on the next replay.
        EXPECT_EQ(ed().command_log().size(), 1u);
        ed().replay(); // as any undo, redo or discard does
        SaveEditor fresh(SaveGame{m_folder});
        // The commands are fed to a session that never saw the edits, which shows that the log
        // alone is enough to reach the state.
        for (const CommandPtr& command : ed().command_log())
            fresh.record_command(command);
        for (SaveEditor* session : {&ed(), &fresh})
            for (Gff* tree : session->character_trees())
                for (const auto& [label, value] : c.expected)
                    EXPECT_EQ(prop(*tree, carried(0), 1).get_int(label), value) << label;
    }
}

TEST_F(ItemsTest, DiscardingAPropertyRowTakesEveryEditOfThatPropertyWithIt)
{
    // The row's text stays "edited → property" whatever the value, so the second edit (not
    // coalesced, another edit lies between) is found by its target, not by a change of text.
    open(give_sword_three_properties);
    const Bytes before = brinmarch::write_gff(ed().module_tree());
    set_property(ed(), carried(0), 1, {.cost_value = 7});
    // Lies between the two edits of property 1 and keeps them from being merged, which is why the
    // log holds three steps.
    set_property(ed(), carried(0), 0, {.cost_value = 3});
    set_property(ed(), carried(0), 1, {.cost_value = 8});
    ASSERT_EQ(ed().command_log().size(), 3u);
    // Property 1 was edited first, so its row is the first of the two.
    const PendingChange row = ed().pending_changes().at(0);
    ASSERT_TRUE(ed().discard_change(row.kind, row.key));
    EXPECT_EQ(prop(ed().module_tree(), carried(0), 1).get_int("CostValue"), 2);
    // Both edits of property 1 are gone and the one of property 0 is left.
    EXPECT_EQ(ed().command_log().size(), 1u);
    EXPECT_EQ(prop(ed().module_tree(), carried(0), 0).get_int("CostValue"), 3); // the other edit stays
    ASSERT_TRUE(ed().undo()); // the discard itself is the newest step
    // Undoing the discard puts both commands back, and the later one wins again with cost 8.
    EXPECT_EQ(ed().command_log().size(), 3u);
    EXPECT_EQ(prop(ed().module_tree(), carried(0), 1).get_int("CostValue"), 8);
    // Undo returns false once nothing is left; by then the tree must be byte for byte what was
    // opened.
    while (ed().undo()) {
    }
    EXPECT_EQ(brinmarch::write_gff(ed().module_tree()), before);
}

// An edit, a removal that renumbers its property and a new edit of the same property under its
// new index: discarding the row takes both edits, and the removal stays.
TEST_F(ItemsTest, DiscardingAPropertyRowTakesItsEditsFromBeforeAndAfterARenumbering)
{
    open(give_sword_three_properties);
    set_property(ed(), carried(0), 1, {.cost_value = 3});
    remove_item_property(ed(), carried(0), 0);
    // The removal moved the old property 1 to index 0, so this edits the same property as the
    // first call: its cost went from 2 to 3 and now to 5.
    set_property(ed(), carried(0), 0, {.cost_value = 5});
    ASSERT_EQ(ed().command_log().size(), 3u);
    // The row is named by the index the property has now, not by the one it had when it was first
    // edited.
    ASSERT_TRUE(ed().discard_change(QStringLiteral("property"), {carried(0), qint64(0)}));
    EXPECT_EQ(rows(), (std::vector<Pair>{{"prop-remove", "remove property"}}));
    EXPECT_EQ(ed().command_log().size(), 1u);
    for (Gff* tree : ed().character_trees())
        EXPECT_EQ(prop(*tree, carried(0), 0).get_int("CostValue"), 2); // the old property 1, unedited
}

TEST_F(ItemsTest, RefusalsChangeNothing)
{
    open();
    // One accepted edit comes first, so a refusal that dropped or doubled a step or a row would
    // show as well.
    set_property(ed(), carried(0), 0, {.cost_value = 3});
    const Bytes before = brinmarch::write_gff(ed().module_tree());
    // The cases cover paths that lead nowhere, indexes past the end, values too large for the
    // field type and area items that cannot be found. The sword has a single property here, so
    // index 1 is already out of range.
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { set_property(ed(), carried(7), 0, {.cost_value = 1}); },
         "item path ItemList[7] does not resolve"},
        {[&] { set_property(ed(), in_bag(0, 0), 0, {.cost_value = 1}); },
         "item path ItemList[0]/ItemList[0] does not resolve"},
        {[&] { set_property(ed(), carried(0), 1, {.cost_value = 1}); }, "property 1 out of range"},
        {[&] { set_property(ed(), carried(0), 0, {.param1 = 256}); },
         "Param1 must lie between 0 and 255 (a BYTE field), not 256"},
        {[&] { remove_item_property(ed(), worn(1), 0); }, "property 0 out of range"},
        {[&] { add_item_property(ed(), carried(5), {}); }, "item path ItemList[5] does not resolve"},
        {[&] { add_item_property(ed(), carried(0), {.cost_value = 70000}); },
         "CostValue must lie between 0 and 65535 (a WORD field), not 70000"},
        {[&] { add_item_copy(ed(), worn(4)); }, "item path Equip_ItemList[4] does not resolve"},
        {[&] { add_item_from_area(ed(), QStringLiteral("nowhere"), QStringLiteral("nw_it_gold001")); },
         "area 'nowhere' is not in this save"},
        {[&] { add_item_from_area(ed(), QStringLiteral("bree_inn"), QStringLiteral("chest_01")); },
         "could not find item 'chest_01' in area 'bree_inn'"},
        {[&] {
             // The path does lead to a struct, but to a placeable, and only items can be copied.
             // The resref chest_01 in the case before is refused for the same reason.
             add_item_from_area(ed(), QStringLiteral("bree_inn"), QStringLiteral("x"),
                                GffPath{{Bytes("Placeable List"), 0}});
         },
         "item path Placeable List[0] does not resolve in area 'bree_inn'"},
    };
    // The cases share one session, so each also shows that the refusal before it left nothing
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(message_of(c.call), QString::fromUtf8(c.message));
        EXPECT_EQ(brinmarch::write_gff(ed().module_tree()), before);
        EXPECT_EQ(ed().command_log().size(), 1u);
        EXPECT_EQ(ed().pending_changes().size(), 1u);
    }
}

TEST_F(ItemsTest, ARemovalRenumbersLaterPropertiesAndTheirRows)
{
    open(give_sword_three_properties);
    // Edits the last property, cost 3, so that the removal of the first has a later row to move.
    set_property(ed(), carried(0), 2, {.cost_value = 9}, QStringLiteral("Sword"), QStringLiteral("third"));
    remove_item_property(ed(), carried(0), 0, QStringLiteral("Sword"), QStringLiteral("first"));
    for (Gff* tree : ed().character_trees()) {
        const GffList& props = *SaveEditor::item_at(player(*tree), carried(0)).get_list("PropertiesList");
        ASSERT_EQ(props.structs.size(), 2u);
        // The two properties left are numbered anew from 0, and the edited one, now at 1, keeps
        // its cost of 9.
        EXPECT_EQ(props.structs[0].struct_type, 0u);
        EXPECT_EQ(props.structs[1].struct_type, 1u);
        EXPECT_EQ(props.structs[1].get_int("CostValue"), 9);
    }
    // The row's key holds the item path and the property index, so it has to move from 2 to 1
    // along with the property.
    const ChangeKey moved{carried(0), qint64(1)};
    ASSERT_NE(ed().staged(QStringLiteral("property"), moved), nullptr);
    EXPECT_EQ(ed().staged(QStringLiteral("property"), moved)->summary, QStringLiteral("edited → third"));
    // A further edit of the moved property updates that row, and reverting it finds the original.
    set_property(ed(), carried(0), 1, {.cost_value = 8}, QStringLiteral("Sword"), QStringLiteral("third"));
    EXPECT_EQ(rows(), (std::vector<Pair>{{"property", "edited → third"}, {"prop-remove", "remove first"}}));
    // 3 is what this property cost when it was still at index 2. The row goes only because the
    // original moved with the property; the cost first stored at index 1 was 2.
    set_property(ed(), carried(0), 1, {.cost_value = 3});
    EXPECT_EQ(rows(), (std::vector<Pair>{{"prop-remove", "remove first"}}));
    // Stages the row once more, so there is something to discard.
    set_property(ed(), carried(0), 1, {.cost_value = 8});

    // Discarding the edit drops both of its commands and keeps the removal.
    ASSERT_TRUE(ed().discard_change(QStringLiteral("property"), moved));
    EXPECT_EQ(rows(), (std::vector<Pair>{{"prop-remove", "remove first"}}));
    EXPECT_EQ(prop(ed().module_tree(), carried(0), 1).get_int("CostValue"), 3);
    EXPECT_EQ(ed().command_log().size(), 1u);
}

// Undoing a removal moves the later properties back up; their rows are still staged, so only the
// removal is listed as undone.
TEST_F(ItemsTest, UndoingARemovalListsOnlyTheRemovalAsUndone)
{
    open(give_sword_three_properties);
    set_property(ed(), carried(0), 2, {.cost_value = 9}, QStringLiteral("Sword"), QStringLiteral("third"));
    remove_item_property(ed(), carried(0), 0, QStringLiteral("Sword"), QStringLiteral("first"));
    // Takes back the removal, so the edited property is at 2 again and its row with it.
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(rows(), (std::vector<Pair>{{"property", "edited → third"}}));
    ASSERT_EQ(ed().undone_changes().size(), 1u);
    EXPECT_EQ(ed().undone_changes()[0].summary, QStringLiteral("remove first"));
    // Now the edit is undone too, and both changes are listed as undone.
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(ed().undone_changes().size(), 2u);
    // Redo runs in the order the edits were made: first the edit at index 2, then the removal that
    // moves it to 1.
    ASSERT_TRUE(ed().redo());
    ASSERT_TRUE(ed().redo());
    EXPECT_TRUE(ed().undone_changes().empty());
    EXPECT_EQ(rows(), (std::vector<Pair>{{"property", "edited → third"}, {"prop-remove", "remove first"}}));
}

TEST_F(ItemsTest, EditingThenRemovingAPropertyLeavesOnlyTheRemoval)
{
    open(give_sword_three_properties);
    set_property(ed(), carried(0), 1, {.cost_value = 9});
    // The edit of the removed property has nothing left to describe, so its row goes and only the
    // removal is listed.
    remove_item_property(ed(), carried(0), 1);
    EXPECT_EQ(rows(), (std::vector<Pair>{{"prop-remove", "remove property"}}));
    // The removed property's original is forgotten: the one now at 1 captures its own.
    set_property(ed(), carried(0), 1, {.cost_value = 3});
    // The old property 2, with cost 3, moved to index 1, so setting 3 changes nothing. Measured
    // against the removed property's cost of 2, it would have made a row.
    EXPECT_EQ(rows(), (std::vector<Pair>{{"prop-remove", "remove property"}}));
}

// A later command stores an index that holds only while the earlier insertion or removal is in
// place. Taking that one out alone would make the later command hit another entry or none, so the
// discard is refused.
TEST_F(ItemsTest, DiscardingAnInsertionOrRemovalThatALaterEditDependsOnIsRefused)
{
    const QString refused =
        QStringLiteral("this change cannot be discarded on its own: a later edit refers to the "
                       "entries it renumbered; undo back to it instead");
    struct Case {
        const char* name;
        std::function<ChangeRef(SaveEditor&)> stage; // returns the row whose discard is refused
    } cases[] = {
        {"removal, then an edit of a later property",
         [](SaveEditor& ed) {
             remove_item_property(ed, carried(0), 0);
             // Index 1 is the old property 2 here; without the removal it would be the old
             // property 1.
             set_property(ed, carried(0), 1, {.cost_value = 9});
             return ChangeRef{QStringLiteral("prop-remove"), ed.pending_changes()[0].key};
         }},
        {"added property, then an edit of it",
         [](SaveEditor& ed) {
             const int at = add_item_property(ed, carried(0), {.property_name = 1, .cost_table = 2});
             // The sword has properties 0 to 2, so the new one lands at 3.
             EXPECT_EQ(at, 3);
             set_property(ed, carried(0), at, {.cost_value = 4});
             return ChangeRef{QStringLiteral("prop-add"), {carried(0), qint64(at)}};
         }},
        {"copied item, then a property added to the copy",
         [](SaveEditor& ed) {
             const std::int64_t id = add_item_copy(ed, carried(0));
             // Three items are carried at first, so index 3 is the copy and exists only as long as
             // the copy does.
             add_item_property(ed, carried(3), {.property_name = 1});
             return ChangeRef{QStringLiteral("add-item"), {qint64(id)}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(give_sword_three_properties);
        const ChangeRef ref = c.stage(ed());
        const Bytes before = brinmarch::write_gff(ed().module_tree());
        const size_t log = ed().command_log().size();
        // The refusal has to come before any change, so the tree and the length of the log are
        // compared with what they were.
        EXPECT_EQ(message_of([&] { ed().discard_change(ref.kind, ref.key); }), refused);
        EXPECT_EQ(brinmarch::write_gff(ed().module_tree()), before);
        EXPECT_EQ(ed().command_log().size(), log);
    }
}

TEST_F(ItemsTest, AddedPropertiesTakeTheirPositionAndFollowRemovals)
{
    // The worn armour loses its property list altogether, so the first add has to create one.
    open([](GffStruct& p) { p.get_list("Equip_ItemList")->structs[1].remove("PropertiesList"); });
    EXPECT_EQ(add_item_property(ed(), worn(1),
                                {.property_name = 1, .subtype = 0, .cost_table = 2, .cost_value = 3},
                                QStringLiteral("Cloth"), QStringLiteral("AC +3")),
              0);
    for (Gff* tree : ed().character_trees()) {
        const GffList& props = *SaveEditor::item_at(player(*tree), worn(1)).get_list("PropertiesList");
        ASSERT_EQ(props.structs.size(), 1u);
        GffStruct expected = make_property_struct(1, 0, 2, 3);
        EXPECT_EQ(props.structs[0], expected); // struct type 0, its position
    }
    EXPECT_EQ(add_item_property(ed(), worn(1), {.property_name = 6, .param1 = 4}), 1);
    EXPECT_EQ(prop(ed().module_tree(), worn(1), 1).struct_type, 1u);
    EXPECT_EQ(prop(ed().module_tree(), worn(1), 1).get_int("Param1"), 4);
    // Removes the first added property. The second moves from 1 to 0 and its row takes that key,
    // which is looked up next.
    remove_item_property(ed(), worn(1), 0);
    ASSERT_NE(ed().staged(QStringLiteral("prop-add"), {worn(1), qint64(0)}), nullptr);
    EXPECT_EQ(rows(), (std::vector<Pair>{{"prop-add", "add property"}, {"prop-remove", "remove property"}}));
    // The first row was the property just removed: it went with it.
    EXPECT_EQ(ed().pending_changes().size(), 2u);
}

TEST_F(ItemsTest, CopiesGetFreshIdsThroughoutAndAFreeCell)
{
    open([](GffStruct& p) {
        // Places the sword, ring and bag side by side in the top row, at columns 0, 1 and 2.
        GffList& items = *p.get_list("ItemList");
        for (int i = 0; i < 3; ++i) {
            items.structs[size_t(i)].set("Repos_PosX", word(i));
            items.structs[size_t(i)].set("Repos_Posy", word(0));
        }
    });
    // Ids above every id of the save: module.ifo's reach 111, an area's chest holds 301.
    const std::int64_t bag = add_item_copy(ed(), carried(2), QStringLiteral("Bag"));
    EXPECT_EQ(bag, 304); // after the two items it holds
    // A single item needs one id, the next after the bag's 304.
    const std::int64_t sword = add_item_copy(ed(), worn(0));
    EXPECT_EQ(sword, 305);
    EXPECT_EQ(rows(), (std::vector<Pair>{{"add-item", "added a copy to inventory"},
                                         {"add-item", "added a copy to inventory"}}));
    // An added item's row is keyed by its new object id and not by its index, so it does not
    // change when items before it go.
    EXPECT_EQ(ed().pending_changes()[0].key, ChangeKey{qint64(304)});
    EXPECT_EQ(ed().pending_changes()[0].where, QStringLiteral("Bag"));
    // No name was passed for the sword, so the row shows the item's own.
    EXPECT_EQ(ed().pending_changes()[1].where, QStringLiteral("nw_wswls002"));
    for (Gff* tree : ed().character_trees()) {
        const GffList& items = *player(*tree).get_list("ItemList");
        ASSERT_EQ(items.structs.size(), 5u);
        const GffStruct& copy = items.structs[3];
        EXPECT_EQ(copy.get_int("ObjectId"), 304);
        // The contents are numbered before the item that holds them: 302 and 303 inside, then 304
        // for the bag.
        EXPECT_EQ(copy.get_list("ItemList")->structs[0].get_int("ObjectId"), 302);
        EXPECT_EQ(copy.get_list("ItemList")->structs[1].get_int("ObjectId"), 303);
        EXPECT_EQ(copy.get_int("Repos_PosX"), 3);    // its source's cell (2,0) is taken
        EXPECT_EQ(items.structs[4].struct_type, 0u); // a worn item's copy is carried
        // The worn sword was given no cell, and its copy gets none either.
        EXPECT_FALSE(items.structs[4].contains("Repos_PosX"));
    }
    // Undo and redo hand the same id to the same copy.
    ASSERT_TRUE(ed().undo());
    ASSERT_TRUE(ed().redo());
    // The id belongs to the recorded step. If redo drew a new one, the row's key and later steps
    // that rely on it would no longer match.
    EXPECT_EQ(player(ed().module_tree()).get_list("ItemList")->structs[4].get_int("ObjectId"), 305);
    EXPECT_NE(ed().staged(QStringLiteral("add-item"), {qint64(305)}), nullptr);
}

// New ids are drawn above the highest one in the save, counting ids staged by raw edits in any
// resource, and stay below 0x7F000000.
TEST_F(ItemsTest, FreshIdsCountEveryIdStagedAndStopBelowTheGamesNoObject)
{
    const QString module = QStringLiteral("module.ifo");
    const GffPath chest_id{
        {Bytes("Placeable List"), 0}, {Bytes("ItemList"), 0}, {Bytes("ObjectId"), std::nullopt}};
    const GffPath ring_id{
        {Bytes("Mod_PlayerList"), 0}, {Bytes("ItemList"), 1}, {Bytes("ObjectId"), std::nullopt}};
    struct Case {
        const char* name;
        std::function<void()> before;
        std::int64_t fresh; // the id of a sword's copy made then
    } cases[] = {
        {"an area's id set raw",
         [&] { set_raw_field(ed(), QStringLiteral("bree_market"), chest_id, "5000"); }, 5001},
        {"module.ifo's id set raw after a fresh id",
         [&] {
             // The first copy has already drawn 302 when the ring gets 6000. The next copy must
             // take 6001, so the highest id cannot simply be remembered from the first draw.
             EXPECT_EQ(add_item_copy(ed(), carried(0)), 302);
             set_raw_field(ed(), module, ring_id, "6000");
         },
         6001},
        {"the last id below 0x7F000000",
         [&] { set_raw_field(ed(), QStringLiteral("bree_inn.git"), chest_id, "2130706429"); }, 0x7EFFFFFE},
    };
    // Each case opens a new session, and the last one stays open for the checks after the loop. It
    // set 2130706429, which is 0x7EFFFFFD, so its copy took 0x7EFFFFFE and a single id is left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        c.before();
        EXPECT_EQ(add_item_copy(ed(), carried(0)), c.fresh);
        // A replay must give the copy the same id and not draw another.
        ed().replay();
        EXPECT_EQ(player(ed().module_tree()).get_list("ItemList")->structs.back().get_int("ObjectId"),
                  c.fresh);
    }
    // The bag and its two items need three ids where one is left: refused before drawing any, so
    // the message names no id the refused copy drew itself and the last id is still there.
    EXPECT_EQ(message_of([&] { add_item_copy(ed(), carried(2)); }),
              QStringLiteral("not enough fresh object ids: the copy needs 3 and only 1 is left below the "
                             "game's 0x7F000000 (no object)"));
    // A worn item without contents needs one id and gets the last one, which the refused bag left
    // untouched.
    EXPECT_EQ(add_item_copy(ed(), worn(0)), 0x7EFFFFFF);
    const size_t logged = ed().command_log().size();
    EXPECT_EQ(
        message_of([&] { add_item_copy(ed(), carried(0)); }),
        QStringLiteral("no fresh object id is left: the save already uses id 0x7EFFFFFF, the last below "
                       "the game's 0x7F000000 (no object)"));
    EXPECT_EQ(ed().command_log().size(), logged);
    // Three items from the start, the copy made in the last case and the copy of the worn sword;
    // neither refused copy added anything.
    EXPECT_EQ(player(ed().module_tree()).get_list("ItemList")->structs.size(), 5u);
}

// Without a path the item is found by its resref, whatever the case of the letters. With a path
// the item at that place is taken, which matters when several share a resref.
TEST_F(ItemsTest, CopyFromAnAreaTakesThePickedItem)
{
    open();
    // Two items of one resref in the market: the store's stock and a chest's.
    const GffPath chest_item{{Bytes("Placeable List"), 0}, {Bytes("ItemList"), 0}};
    // The store's stock lies two lists deep, so the path has a step for each before the item
    // itself.
    const GffPath stock{{Bytes("StoreList"), 0}, {Bytes("StoreList"), 0}, {Bytes("ItemList"), 1}};
    struct Case {
        const char* resref;
        std::optional<GffPath> path;
        std::int64_t base_item;
    } cases[] = {
        {"NW_IT_GOLD001", std::nullopt, 76},
        {"nw_ashlw001", stock, 57},
        {"nw_it_gold001", chest_item, 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resref);
        // The cases add to one inventory, so each is measured against the count just before it.
        const size_t before = player(ed().module_tree()).get_list("ItemList")->structs.size();
        add_item_from_area(ed(), QStringLiteral("bree_market"), QString::fromLatin1(c.resref), c.path);
        const GffList& items = *player(ed().module_tree()).get_list("ItemList");
        ASSERT_EQ(items.structs.size(), before + 1);
        EXPECT_EQ(items.structs.back().get_int("BaseItem"), c.base_item);
        EXPECT_EQ(items.structs.back().struct_type, 0u);
        EXPECT_EQ(ed().pending_changes().back().summary, QStringLiteral("added a copy from bree_market"));
        // The row shows the resref as it was passed, capitals included.
        EXPECT_EQ(ed().pending_changes().back().where, QString::fromLatin1(c.resref));
    }
    EXPECT_EQ(ed().staged_area_bytes(QStringLiteral("bree_market")), std::nullopt); // the area is unchanged
}

// The widget is made from a copy of the item that is simplest to adapt, so it has the fields this
// save's items have. What identifies the model is then overwritten or removed.
TEST_F(ItemsTest, TheRecomputeItemIsModelledOnTheSimplestItem)
{
    open([](GffStruct& p) {
        GffStruct& ring = p.get_list("ItemList")->structs[1];
        // Both model parts and the plot flag are given values the widget must not keep.
        ring.set("ModelPart1", byte(5));
        ring.set("ModelPart2", byte(5));
        ring.set("Plot", byte(1));
        for (const char* label : {"Tag", "Identified", "StackSize", "Cost"})
            ring.remove(label); // now the simplest item
    });
    const std::int64_t id = add_recompute_item(ed());
    EXPECT_EQ(rows(), (std::vector<Pair>{{"add-item", "added the Recompute PRC Features widget"}}));
    EXPECT_EQ(ed().pending_changes()[0].where, QStringLiteral("Recompute PRC Features"));
    for (Gff* tree : ed().character_trees()) {
        const GffStruct& item = player(*tree).get_list("ItemList")->structs.back();
        std::vector<QByteArray> labels;
        for (const auto& e : item.fields)
            labels.push_back(e.label);
        // The ring, rewritten in place: ModelPart2 gone, the missing Tag added last.
        EXPECT_EQ(labels, (std::vector<QByteArray>{"ObjectId", "BaseItem", "LocalizedName", "TemplateResRef",
                                                   "PropertiesList", "ModelPart1", "Plot", "Tag"}));
        EXPECT_EQ(item.get_int("ObjectId"), id);
        EXPECT_EQ(item.get_int("BaseItem"), 24);
        // The value is replaced but the field keeps the type it had in the ring.
        EXPECT_EQ(item.field("BaseItem")->type, brinmarch::GffType::Int);
        EXPECT_EQ(item.get_int("ModelPart1"), 1);
        EXPECT_EQ(item.get_int("Plot"), 0);
        EXPECT_FALSE(item.contains("Cost")); // flags are set only where the donor has them
        EXPECT_EQ(*item.get_bytes("Tag"), Bytes("prc_recompute"));
        EXPECT_EQ(item.field("Tag")->type, brinmarch::GffType::CExoString);
        EXPECT_EQ(*item.get_bytes("TemplateResRef"), Bytes("prc_recompute"));
        EXPECT_EQ(*item.get_locstring("LocalizedName"), brinmarch::LocString::of("Recompute PRC Features"));
        const GffList& props = *item.get_list("PropertiesList");
        // The ring's own property must be gone, leaving only the widget's.
        ASSERT_EQ(props.structs.size(), 1u);
        EXPECT_EQ(props.structs[0], make_property_struct(15, 335, 3, 13)); // struct type 0, its position
    }

    // Only worn items: the simplest of those, added as a carried item.
    open([](GffStruct& p) { p.get_list("ItemList")->structs.clear(); });
    add_recompute_item(ed(), QStringLiteral("widget"));
    const GffList& items = *player(ed().module_tree()).get_list("ItemList");
    ASSERT_EQ(items.structs.size(), 1u);
    // The model was worn, so its struct type has to become 0, the type of a carried item.
    EXPECT_EQ(items.structs[0].struct_type, 0u);
    EXPECT_EQ(ed().pending_changes()[0].where, QStringLiteral("widget"));

    // With nothing worn or carried there is no model, and the call has to refuse instead of making
    // up an item.
    open([](GffStruct& p) {
        p.get_list("ItemList")->structs.clear();
        p.get_list("Equip_ItemList")->structs.clear();
    });
    EXPECT_EQ(message_of([&] { add_recompute_item(ed()); }),
              QStringLiteral("character has no item to model the recompute widget on"));
}

TEST_F(ItemsTest, TheRecomputeItemTakesNoneOfItsModelsContentsNorTexts)
{
    // Only a bag is carried: the model is the bag, with two items inside and texts of its own.
    open([](GffStruct& p) {
        GffList& items = *p.get_list("ItemList");
        // Copied out first, because the assignment at the end replaces the list it comes from.
        GffStruct bag = items.structs[2];
        bag.set("Description", loc("A worn leather bag."));
        bag.set("DescIdentified", loc("Alda's bag."));
        items.structs = {bag};
    });
    const std::int64_t id = add_recompute_item(ed());
    // The two items in the bag are dropped before ids are drawn; had they been counted, the widget
    // would have ended up with 304.
    EXPECT_EQ(id, 302); // the one id it needs, above the save's 301
    for (Gff* tree : ed().character_trees()) {
        const GffStruct& item = player(*tree).get_list("ItemList")->structs.back();
        EXPECT_EQ(item.get_int("ObjectId"), id);
        for (const char* label : {"ItemList", "Description", "DescIdentified"})
            EXPECT_FALSE(item.contains(label)) << label;
        EXPECT_EQ(*item.get_locstring("LocalizedName"), brinmarch::LocString::of("Recompute PRC Features"));
    }
}

// The search for a free cell goes along a row before it moves down, and counts each cell an item
// covers, not just the corner it is placed at.
TEST_F(ItemsTest, TheRecomputeItemTakesACellNoItemsFootprintCovers)
{
    MemoryTableReader tables;
    // The ring has no width and a height of 0, and base item 7 has no row, to show how both are
    // read.
    tables.add(QStringLiteral("baseitems"),
               QStringLiteral("2DA V2.0\n\n   label InvSlotWidth InvSlotHeight\n1 longsword 1 3\n"
                              "16 armor 2 3\n24 miscsmall 1 1\n52 ring **** 0\n66 bag 2 2\n"));
    const InventoryFootprints footprints = inventory_footprints(tables);
    EXPECT_EQ(footprints.at(1), (Footprint{1, 3}));
    EXPECT_EQ(footprints.at(52), (Footprint{1, 1})); // no size, or none, is one cell
    // A base item without a row gets no entry in the map, while the ring, which has a row but no
    // size, gets one of 1x1.
    EXPECT_FALSE(footprints.count(7));
    InventoryFootprints wide = footprints;
    wide[1] = Footprint{10, 3};
    // The sword at (0,0), the ring at (1,0), the bag at (2,0); the widget's model is the sword.
    struct Case {
        // In the first case the sword covers column 0, the ring column 1 and the bag columns 2 and
        // 3, so the first free cell is (4,0). In the second the sword fills all ten columns of
        // rows 0 to 2, which leaves (0,3). In the third each item counts as one cell, so (3,0) is
        // free.
        const char* name;
        InventoryFootprints footprints;
        std::int64_t x, y;
    } cases[] = {
        {"beside the bag's 2x2", footprints, 4, 0},
        {"below a sword as wide as the grid", wide, 0, 3},
        {"one cell each without the table", {}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open([](GffStruct& p) {
            GffList& items = *p.get_list("ItemList");
            for (int i = 0; i < 3; ++i) {
                items.structs[size_t(i)].set("Repos_PosX", word(i));
                items.structs[size_t(i)].set("Repos_Posy", word(0));
            }
        });
        add_recompute_item(ed(), QStringLiteral("widget"), c.footprints);
        for (Gff* tree : ed().character_trees()) {
            const GffStruct& widget = player(*tree).get_list("ItemList")->structs.back();
            EXPECT_EQ(widget.get_int("Repos_PosX"), c.x);
            EXPECT_EQ(widget.get_int("Repos_Posy"), c.y);
        }
        // Replay is not given the table again, so the step itself has to lead to the same column.
        ed().replay();
        EXPECT_EQ(player(ed().module_tree()).get_list("ItemList")->structs.back().get_int("Repos_PosX"), c.x);
    }
}

TEST_F(ItemsTest, AMirrorThatLacksTheItemIsSkipped)
{
    // Built without open(), whose change would reach both trees: here the loose character must
    // differ from module.ifo's player.
    save_builder::Parts parts = save_builder::synthetic_parts();
    Gff bic = brinmarch::read_gff(parts.player_bic);
    // Only the sword is left in the loose character, so the ring edited below exists in module.ifo
    // alone.
    bic.root.get_list("ItemList")->structs.resize(1);
    parts.player_bic = brinmarch::write_gff(bic);
    m_folder = save_builder::write_save(m_dir.filePath(QStringLiteral("saves")),
                                        QStringLiteral("000002 - Mirror"), parts);
    m_editor = std::make_unique<SaveEditor>(SaveGame{m_folder});
    set_property(ed(), carried(1), 0, {.cost_value = 5});
    add_item_property(ed(), carried(1), {.property_name = 1});
    remove_item_property(ed(), carried(1), 0);
    // The new property was added at 1 and moved to 0 when the ring's own was removed.
    EXPECT_EQ(prop(ed().module_tree(), carried(1), 0).get_int("PropertyName"), 1);
    EXPECT_EQ(player(*ed().player_bic_tree()).get_list("ItemList")->structs.size(), 1u);
    // The edit of the first property went with its removal, so the added property and the removal
    // are left.
    EXPECT_EQ(ed().pending_changes().size(), 2u);
}

TEST_F(ItemsTest, UndoRedoAndReplayRebuildTheSameTrees)
{
    open(give_sword_three_properties);
    // Both trees are written out, so a mirror that fell behind would show at the step where it
    // happened.
    auto state = [&] {
        std::vector<Bytes> out;
        for (Gff* tree : ed().character_trees())
            out.push_back(brinmarch::write_gff(*tree));
        return out;
    };
    // Starts with the unedited state, so states[i] is the result of the first i steps: seven steps
    // give eight states.
    std::vector<std::vector<Bytes>> states{state()};
    // Later steps rely on earlier ones: carried(3) is the bag copied in the second step, and
    // property 1 in the last step is the one that was at 2 before the removal.
    const std::function<void()> steps[] = {
        [&] { set_property(ed(), carried(0), 2, {.cost_value = 9}); },
        [&] { add_item_copy(ed(), carried(2)); },
        [&] { remove_item_property(ed(), carried(0), 0); },
        [&] { add_item_property(ed(), carried(3), {.property_name = 1, .cost_table = 2, .cost_value = 1}); },
        [&] { add_item_from_area(ed(), QStringLiteral("bree_market"), QStringLiteral("nw_ashlw001")); },
        [&] { add_recompute_item(ed()); },
        [&] { set_property(ed(), carried(0), 1, {.subtype = 1}); },
    };
    for (const auto& step : steps) {
        step();
        states.push_back(state());
    }
    ed().replay();
    EXPECT_EQ(state(), states.back());
    // Each undo must take back exactly one step, so the state after undoing step i is the one
    // recorded before it.
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(ed().undo());
        EXPECT_EQ(state(), states[i - 1]) << i;
    }
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(ed().redo());
        EXPECT_EQ(state(), states[i]) << i;
    }
}

// A field of the wrong kind gets two answers: a property edit leaves it as it is and sets the
// others, while the widget replaces it with a field of the right kind.
TEST_F(ItemsTest, FieldsOfAnUnexpectedKindAreReplacedOrLeftAlone)
{
    open([](GffStruct& p) {
        GffStruct& ring = p.get_list("ItemList")->structs[1];
        ring.set("Tag", loc("ring")); // a text field stored as a localized string
        ring.get_list("PropertiesList")->structs[0].set("CostValue", text("2"));
        // With these fields gone the ring is the simplest item, so the widget is modelled on it
        // and meets the odd Tag.
        for (const char* label : {"Identified", "StackSize", "Cost"})
            ring.remove(label);
    });
    set_property(ed(), carried(1), 0, {.cost_value = 5, .param1 = 1});
    // The cost stored as text is still "2", while Param1 in the same call was set.
    EXPECT_EQ(*prop(ed().module_tree(), carried(1), 0).get_bytes("CostValue"), Bytes("2"));
    EXPECT_EQ(prop(ed().module_tree(), carried(1), 0).get_int("Param1"), 1);
    add_recompute_item(ed());
    const GffStruct& widget = player(ed().module_tree()).get_list("ItemList")->structs.back();
    EXPECT_EQ(widget.field("Tag")->type, brinmarch::GffType::CExoString);
    EXPECT_EQ(*widget.get_bytes("Tag"), Bytes("prc_recompute"));
    // Replacing the value of Tag without its type would leave a field that cannot be written
    // properly, so the whole tree is written once.
    EXPECT_NO_THROW(brinmarch::write_gff(ed().module_tree()));
}

TEST_F(ItemsTest, RawEditsOfThePlayerAndItemEditsFollowEachOther)
{
    const QString module = QStringLiteral("module.ifo");
    const GffPath player_items{{Bytes("Mod_PlayerList"), 0}, {Bytes("ItemList"), std::nullopt}};
    // Leads to the cost of one property of the sword, from the root of module.ifo.
    auto raw_cost = [](int property) {
        return GffPath{{Bytes("Mod_PlayerList"), 0},
                       {Bytes("ItemList"), 0},
                       {Bytes("PropertiesList"), property},
                       {Bytes("CostValue"), std::nullopt}};
    };

    // An item edit re-points a raw row of the same property, and its original with it.
    open(give_sword_three_properties);
    // Changes the cost of the last property from 3 to 9. The removal of property 0 then moves it
    // to index 1.
    set_raw_field(ed(), module, raw_cost(2), QStringLiteral("9"));
    remove_item_property(ed(), carried(0), 0);
    ASSERT_EQ(ed().pending_changes().size(), 2u);
    // The key of a raw row holds a whole path, so an index in the middle of it has to follow the
    // removal too.
    EXPECT_EQ(ed().pending_changes()[0].key, (ChangeKey{module, raw_cost(1)}));
    EXPECT_EQ(ed().pending_changes()[0].where,
              QStringLiteral("module.ifo: Mod_PlayerList[0]/ItemList[0]/PropertiesList[1]/CostValue"));
    // 3 is the original cost of the moved property. Setting it drops the raw row and leaves only
    // the removal.
    set_raw_field(ed(), module, raw_cost(1), QStringLiteral("3"));
    EXPECT_EQ(ed().pending_changes().size(), 1u);

    // A raw removal of a carried item re-points a property row of a later item.
    open();
    // Edits the ring at index 1. The raw removal of the sword moves it to 0, and its row must be
    // found there.
    set_property(ed(), carried(1), 0, {.cost_value = 7});
    remove_raw_struct(ed(), module, player_items, 0);
    EXPECT_NE(ed().staged(QStringLiteral("property"), {carried(0), qint64(0)}), nullptr);

    // and cannot be discarded once a later item edit depends on it.
    open();
    remove_raw_struct(ed(), module, player_items, 0);
    // Index 0 is the ring only because the sword is gone. Without the removal this command would
    // edit the sword, so the discard is refused.
    set_property(ed(), carried(0), 0, {.cost_value = 7});
    const PendingChange removal = ed().pending_changes()[0];
    EXPECT_EQ(
        message_of([&] { ed().discard_change(removal.kind, removal.key); }),
        QStringLiteral("this change cannot be discarded on its own: a later edit refers to the entries it "
                       "renumbered; undo back to it instead"));
}
