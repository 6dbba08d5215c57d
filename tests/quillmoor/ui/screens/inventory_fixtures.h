/*
 * Assembles item records field by field into a save whose player wears and carries a known set of
 * items. Properties go into items, items go into bags, and the finished lists are set on the
 * module's player record. That record is then written out as the separate character bytes, so a
 * change to the player belongs before that step or the two copies differ. The screen's tests
 * compare against the names, counts and stack sizes chosen here.
 */
#pragma once

// A built inventory for the Inventory & Equipment screen's tests and pictures.
#include "support/gff_fields.h"
#include "brinmarch/formats/gff_writer.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

namespace inventory_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;

inline GffStruct property(int name, int subtype, int cost_table, int cost_value)
{
    GffStruct p(0);
    p.set("PropertyName", word(name));
    p.set("Subtype", word(subtype));
    p.set("CostTable", byte(cost_table));
    p.set("CostValue", word(cost_value));
    p.set("Param1", byte(255));
    p.set("Param1Value", byte(0));
    p.set("ChanceAppear", byte(100));
    p.set("UsesPerDay", byte(255));
    return p;
}

// The struct type carries the slot bit for a worn item and the running position for one in a list.
// Object ids are kept apart by range: 100 up for worn items, 200 up for carried ones and 300 up
// for filler.
inline GffStruct item(std::uint32_t type, std::int64_t id, const char* name, int base, int stack = 1,
                      std::vector<GffStruct> properties = {}, std::vector<GffStruct> contents = {})
{
    GffStruct s(type);
    s.set("ObjectId", dword(id));
    s.set("BaseItem", integer(base));
    s.set("LocalizedName", loc(name));
    s.set("Tag", text("tag"));
    s.set("TemplateResRef", resref("res"));
    s.set("StackSize", word(stack));
    s.set("PropertiesList", GffField::list(GffList(std::move(properties))));
    // An item without contents gets no ItemList field at all, while PropertiesList is written even
    // when empty.
    if (!contents.empty()) s.set("ItemList", GffField::list(GffList(std::move(contents))));
    return s;
}

// Worn: 45 arrows, a longsword with three identical bonuses. Carried: a bag of 3, two bags
// named "Bag", an item named only with digits, a potion stack, and filler enough to scroll.
// With `creature`, also a hide and a worn bite, and PRC's record of two natural weapons.
inline save_builder::Parts inventory_parts(int filler = 30, bool creature = false)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct& player = parts.module.root.get_list("Mod_PlayerList")->structs[0];
    const GffStruct bonus = property(6, 0, 2, 1);
    std::vector<GffStruct> carried{
        item(0, 200, "Adventurer's Pack", 66, 1, {},
             {item(0, 201, "Gem", 77), item(1, 202, "Scroll", 75), item(2, 203, "Ring", 52)}),
        item(1, 210, "Bag", 66, 1, {}, {item(0, 211, "Gem", 77)}),
        item(2, 220, "Bag", 66, 1, {}, {item(0, 221, "Potion", 49), item(1, 222, "Potion", 49)}),
        item(3, 230, "1234", 999),
        item(4, 240, "Potion of Healing", 49, 7),
    };
    // Positions go on after the five items above. The default 30 makes 35 loose items, the number
    // the tests expect in the heading.
    for (int i = 0; i < filler; ++i)
        carried.push_back(item(std::uint32_t(5 + i), 300 + i, "Torch", 15));
    player.set("ItemList", GffField::list(GffList(std::move(carried))));
    std::vector<GffStruct> worn{item(2048, 100, "Arrow", 20, 45),
                                item(16, 101, "Longsword", 1, 1, {bonus, bonus, bonus})};
    if (creature) {
        worn.push_back(item(131072, 102, "Hide", 73));
        worn.push_back(item(65536, 103, "Bite", 71));
        // The bite takes the resref that the first variable below records, which lets the screen
        // match the record to a worn item. The claw in the second variable has no worn
        // counterpart.
        worn.back().set("TemplateResRef", resref("prc_rdd_bite_m"));
        GffList vars;
        for (auto [name, value] : {std::pair{"ARRAY_NAT_PRI_WEAP_RESREF_0", "prc_rdd_bite_m"},
                                   std::pair{"ARRAY_NAT_SEC_WEAP_RESREF_0", "prc_claw_l"}}) {
            GffStruct v(0);
            v.set("Name", text(name));
            v.set("Type", dword(3));
            v.set("Value", text(value));
            vars.structs.push_back(v);
        }
        player.set("VarTable", GffField::list(std::move(vars)));
    }
    player.set("Equip_ItemList", GffField::list(GffList(std::move(worn))));
    brinmarch::Gff bic;
    bic.file_type = "BIC ";
    // Copied once both item lists and the variables are in place, so the character bytes hold the
    // same inventory as the module.
    bic.root = player;
    parts.player_bic = brinmarch::write_gff(bic);
    return parts;
}

} // namespace inventory_fixtures
