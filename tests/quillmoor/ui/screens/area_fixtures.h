/*
 * Builds a whole save in memory by layering more content over the one synthetic_parts returns.
 * market_parts edits the first area in place, then the faction data, then appends a further area
 * and extends the module's area list. item, variable and creature each return a finished struct by
 * value, so they nest inside one another's lists, with items going into creatures and store
 * panels. top works on the other end, finding a row in the tree widget that shows the result.
 */
#pragma once

// A market save for the Area Contents screen's tests and pictures.
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QTreeWidgetItem>

namespace area_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::Gff;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using brinmarch::GffType;
using namespace gff_fields;

// The tag also fills the localized name and the template, so one string identifies the item
// everywhere. PropertiesList is written even when no properties are passed, as an empty list.
inline GffStruct item(std::uint32_t struct_type, std::int64_t object_id, const char* tag, int base_item,
                      std::vector<GffStruct> properties = {})
{
    GffStruct s(struct_type);
    s.set("ObjectId", dword(object_id));
    s.set("BaseItem", integer(base_item));
    s.set("LocalizedName", loc(tag));
    s.set("Tag", text(tag));
    s.set("TemplateResRef", resref(tag));
    s.set("StackSize", word(1));
    s.set("Identified", byte(1));
    s.set("PropertiesList", GffField::list(GffList(std::move(properties))));
    return s;
}

// The type number must agree with the field kind of the value, since nothing here checks it: 1
// goes with integer, 2 with real, 3 with text and 4 with dword.
inline GffStruct variable(const char* name, int type, GffField value)
{
    GffStruct v(0);
    v.set("Name", text(name));
    v.set("Type", dword(type));
    v.set("Value", std::move(value));
    return v;
}

inline GffStruct creature(const char* first, const char* tag, std::vector<GffStruct> worn,
                          std::vector<GffStruct> carried)
{
    GffStruct c(4);
    c.set("FirstName", loc(first));
    c.set("LastName", loc(""));
    c.set("Tag", text(tag));
    c.set("Equip_ItemList", GffField::list(GffList(std::move(worn))));
    c.set("ItemList", GffField::list(GffList(std::move(carried))));
    return c;
}

// The synthetic save with a fuller market: a store of two panels, a guard with worn and carried
// gear, a hidden cache creature, variables of every kind and three factions; and two more
// areas, an empty one and one listed without its .git.
inline save_builder::Parts market_parts()
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    // git, store and panels refer into parts, so they are used before the later push_back on
    // parts.areas, which could move the areas. The base save must already hold a store with a
    // panel list, as neither lookup is checked.
    Gff& git = parts.areas.front().git;
    GffStruct& store = git.root.get_list("StoreList")->structs.front();
    GffList& panels = *store.get_list("StoreList");
    GffStruct second(1);
    second.set("ItemList", GffField::list(GffList({item(0, 203, "nw_it_torch001", 15)})));
    panels.structs.push_back(second);
    // Items 401 to 404 cover one property, none, none again and two.
    git.root.set(
        "Creature List",
        GffField::list(GffList(
            {creature(
                 "Guard", "guard_01", {item(16, 401, "nw_wswss001", 1, {item_property(6, 0, 2, 1)})},
                 {item(0, 402, "nw_it_mpotion001", 49), item(0, 403, "nw_it_gem001", 77),
                  item(0, 404, "nw_it_gem002", 77, {item_property(0, 1, 1, 1), item_property(0, 2, 1, 2)})}),
             creature("prc_2da_cache", "Bioware2DACache", {}, {})})));
    git.root.set("VarTable",
                 GffField::list(GffList(
                     {variable("nVisited", 1, integer(1)), variable("fRate", 2, real(1.5f)),
                      variable("sGreeting", 3, text("Well met")), variable("oLastSeen", 4, dword(77))})));
    GffList factions;
    for (const char* name : {"PC", "Hostile", "Commoner"}) {
        GffStruct f(0);
        f.set("FactionName", text(name));
        f.set("FactionGlobal", word(0));
        factions.structs.push_back(f);
    }
    // Ids 1 and 0 match the positions of Hostile and PC in the list above.
    GffStruct rep(0);
    rep.set("FactionID1", dword(1));
    rep.set("FactionID2", dword(0));
    rep.set("FactionRep", dword(5));
    parts.repute->root.set("FactionList", GffField::list(std::move(factions)));
    parts.repute->root.set("RepList", GffField::list(GffList({rep})));

    // The git root gets no lists at all, so they are absent here, not merely empty.
    save_builder::Area empty;
    empty.resref = QStringLiteral("empty_cell");
    empty.are.file_type = "ARE ";
    empty.are.root.set("Name", loc("Empty Cell"));
    empty.git.file_type = "GIT ";
    parts.areas.push_back(empty);
    // Works on a copy so the existing entries stay; lost_area gets an entry here but no Area in
    // parts.
    GffList listed = *parts.module.root.get_list("Mod_Area_list");
    for (const char* resref_text : {"empty_cell", "lost_area"}) {
        GffStruct s(6);
        s.set("Area_Name", resref(resref_text));
        listed.structs.push_back(s);
    }
    parts.module.root.set("Mod_Area_list", GffField::list(std::move(listed)));
    return parts;
}

// Matches column 0 case-sensitively, ignores child rows, and returns null when nothing matches.
inline QTreeWidgetItem* top(QTreeWidget* tree, const QString& starts_with)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).startsWith(starts_with)) return tree->topLevelItem(i);
    return nullptr;
}

} // namespace area_fixtures
