/*
 * Builds a synthetic save with known items in a store, a chest and the player's inventory, and
 * hosts an area item panel over it. The parts go to the save writer; the host then reads the area
 * as staged, finds the picked item by its path and makes the panel from that. A staged edit comes
 * back through changed(), which replaces the panel, so pointers to the panel or its buttons must
 * be fetched again afterwards. The path constants are positions in the lists that panel_parts()
 * appends to, so the two must change together.
 */
#pragma once

// A market save and a stand-in for the Area Contents screen's item panel, for the panels' tests and
// pictures.
#include "quillmoor/save/save_area.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/session/staged_area.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/screens/item_panels.h"
#include "quillmoor/ui/property_fixtures.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QPushButton>

namespace item_panel_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using Props = std::vector<std::array<std::int64_t, 4>>;

inline const QString MARKET = QStringLiteral("bree_market");

inline GffPath path(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({Bytes(label), index});
    return out;
}

// Stock: the charm (Ability Str +1, Cast Spell 3 a day). The chest holds a second item of the same
// resref, a ring of another base item, so a copy shows which of the two was taken.
inline const GffPath CHARM = path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", 2}});

// Index 1 holds while the synthetic chest starts with a single item, because panel_parts() appends
// the ring behind it.
inline const GffPath CHEST_RING = path({{"Placeable List", 0}, {"ItemList", 1}});

// Relative to the player's struct, not to the module root, so the same path works in both
// character trees.
inline const GffPath RING_OF_MIGHT = path({{"ItemList", 3}});

// Leaving out uses stores 255, so props_at() reads 255 for such a property and not its -1 for an
// absent field.
inline GffStruct property(int name, int subtype, int cost_table, int cost_value, int uses = 255)
{
    GffStruct p = make_property_struct(name, subtype, cost_table, cost_value);
    p.set("UsesPerDay", byte(uses));
    return p;
}

// Builds the two rings as well as the charm. They share tag and resref, so tests tell them apart
// by base item and name.
inline GffStruct charm(std::int64_t id, const char* name, int base_item, std::vector<GffStruct> properties)
{
    // A property's struct type is its index in the list: two properties get 0 and 1. This must
    // come before the list is moved from below.
    for (size_t i = 0; i < properties.size(); ++i)
        properties[i].struct_type = std::uint32_t(i);
    GffStruct s(0);
    s.set("ObjectId", dword(id));
    s.set("BaseItem", integer(base_item));
    s.set("LocalizedName", loc(name));
    s.set("Tag", text("charm"));
    s.set("TemplateResRef", resref("nw_it_charm"));
    s.set("StackSize", word(1));
    s.set("PropertiesList", GffField::list(GffList(std::move(properties))));
    return s;
}

inline save_builder::Parts panel_parts()
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct& git = parts.areas[0].git.root;
    GffStruct& store = git.get_list("StoreList")->structs[0];
    store.set("IdentifyPrice", integer(100));
    store.set("MaxBuyPrice", integer(-1));
    // Starts at off so that the store test's edit reads as off→on.
    store.set("BlackMarket", byte(0));
    GffList& stock =
        *git.get_list("StoreList")->structs[0].get_list("StoreList")->structs[0].get_list("ItemList");
    stock.structs.push_back(
        charm(203, "Charm of Rain", 19, {property(0, 0, 1, 1), property(15, 1, 4, 1, 3)}));
    git.get_list("Placeable List")
        ->structs[0]
        .get_list("ItemList")
        ->structs.push_back(charm(302, "Chest Ring", 52, {}));
    GffStruct& player = parts.module.root.get_list("Mod_PlayerList")->structs[0];
    player.get_list("ItemList")
        ->structs.push_back(charm(120, "Ring of Might", 52, {property(0, 0, 1, 1), property(1, 0, 0, 0)}));
    brinmarch::Gff bic;
    bic.file_type = "BIC ";
    // Copied after the ring was added, so the character file and the module hold the same
    // inventory.
    bic.root = player;
    parts.player_bic = brinmarch::write_gff(bic);
    return parts;
}

struct StandIn : ui_test::StandInServices {
    // A test may set this to null to run the panels without tables.
    std::shared_ptr<const brinmarch::ItemPropertyTables> m_tables = ::property_tables();
    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override { return m_tables; }
};

// What the Area Contents screen does for its panel: shows the item the player picked from the area
// as staged, builds the panel again after every edit, and keeps the copy confirmation while the
// same item stays picked.
struct AreaHost : ItemPanelHost {
    StandIn& m_services;
    GffPath m_picked;
    std::optional<brinmarch::InventoryItem> m_shown_item; // set to show an item the reader lacks
    // Kept here because the panel that showed the confirmation is replaced on each build.
    bool m_copied = false;
    AreaItemPanel* m_panel = nullptr;

    AreaHost(StandIn& services, GffPath picked) : m_services(services), m_picked(std::move(picked))
    {
        build();
    }
    ~AreaHost() override { delete m_panel; }

    bool editing() const override { return m_services.editing(); }
    SaveEditor& session() override { return m_services.session(); }
    void changed() override
    {
        m_services.notify_changed();
        build();
    }
    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override
    {
        return m_services.property_tables();
    }
    WindowServices* services() const override { return &m_services; }

    // Depth first: an item is compared before its contents. The result points into items, so it
    // lasts no longer than that vector.
    static const brinmarch::InventoryItem* find(const std::vector<brinmarch::InventoryItem>& items,
                                                const GffPath& at)
    {
        for (const brinmarch::InventoryItem& i : items) {
            if (i.git_path == at) return &i;
            if (const auto* inner = find(i.contents, at)) return inner;
        }
        return nullptr;
    }
    // Returns a copy because the area read here is local. Items carried by creatures are not
    // searched.
    std::optional<brinmarch::InventoryItem> item()
    {
        if (m_shown_item) return m_shown_item;
        const std::optional<AreaContents> area = read_staged_area_contents(session(), MARKET);
        if (!area) return std::nullopt;
        for (const Store& s : area->stores)
            if (const auto* i = find(s.items, m_picked)) return *i;
        for (const Container& c : area->containers)
            if (const auto* i = find(c.items, m_picked)) return *i;
        return std::nullopt;
    }
    void build()
    {
        // build() can run inside a click of the old panel, by way of changed(), so that panel is
        // retired and not deleted on the spot.
        if (m_panel) retire(m_panel);
        m_panel = new AreaItemPanel(*this, item(), MARKET);
        QObject::connect(m_panel, &AreaItemPanel::copy_added, [this] { m_copied = true; });
        if (m_copied) m_panel->show_copy_added();
    }
    void pick(GffPath at)
    {
        m_picked = std::move(at);
        m_copied = false;
        build();
    }
};

// Null when there are fewer than nth + 1 such buttons, which tests use to check that an action is
// not offered.
inline QPushButton* button(QWidget* panel, const char* name, int nth = 0)
{
    const auto all = panel->findChildren<QPushButton*>(QString::fromLatin1(name));
    return nth < all.size() ? all[nth] : nullptr;
}

} // namespace item_panel_fixtures
