#pragma once

// The player's items: reading them as the inventory screen shows them, editing, adding and
// removing their magical properties, and adding copies of items to the carried inventory.
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path.h"
#include "quillmoor/edits/edit_support.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace brinmarch
{
class TableReader;
}

namespace quillmoor
{

class SaveEditor;

// The ledger kinds of the family's rows: a property's edit, keyed by the item's path and the
// property's index; an added property, the same; a removed one, with a sequence number after
// them; an item added to the inventory, by its new ObjectId.
inline constexpr QLatin1StringView PROPERTY_KIND{"property"};
inline constexpr QLatin1StringView PROP_ADD_KIND{"prop-add"};
inline constexpr QLatin1StringView PROP_REMOVE_KIND{"prop-remove"};
inline constexpr QLatin1StringView ADD_ITEM_KIND{"add-item"};

struct EditableProperty {
    int index = 0; // position in PropertiesList
    brinmarch::ItemProperty prop;
    std::int64_t uses_per_day = 255;
    bool operator==(const EditableProperty&) const = default;
};

struct EditableItem {
    brinmarch::GffPath path;          // from the player struct, the same in both trees
    std::optional<std::int64_t> slot; // the equipment slot bit of an equipped item
    QString name;
    std::int64_t name_strref = -1;
    QString resref;
    std::int64_t base_item = -1;
    std::int64_t model_part = 0;
    std::vector<EditableProperty> properties;
    QString tag;
    std::int64_t model_part2 = 0;
    std::int64_t model_part3 = 0;
    std::int64_t armor_torso = 0;
    std::int64_t armor_robe = 0;
    std::int64_t stack_size = 1;
    bool named = false; // LocalizedName has text of its own, preferred over its StrRef
    bool operator==(const EditableItem&) const = default;
};

// Equipped items in list order, then carried ones depth first into containers, from module.ifo.
// Reads only; needs no toolkit, so a worker thread may call it while the window waits.
std::vector<EditableItem> player_items(SaveEditor& editor);
// The same over a player record read without a session (the loose player.bic).
std::vector<EditableItem> player_items(const brinmarch::GffStruct& player);

// A property as every part of the editor builds one, struct type 0 until its list position is
// known; Param1 255 means "no parameter".
brinmarch::GffStruct make_property_struct(std::int64_t property_name, std::int64_t subtype,
                                          std::int64_t cost_table, std::int64_t cost_value,
                                          std::optional<std::int64_t> param1 = std::nullopt);

// The values a property edit may change; an unset one is left alone.
struct PropertyValues {
    std::optional<std::int64_t> subtype;
    std::optional<std::int64_t> cost_value;
    std::optional<std::int64_t> param1;
    std::optional<std::int64_t> param1_value;
    std::optional<std::int64_t> uses_per_day;
};

struct NewProperty {
    std::int64_t property_name = 0;
    std::int64_t subtype = 0;
    std::int64_t cost_table = 0;
    std::int64_t cost_value = 0;
    std::optional<std::int64_t> param1;
};

void set_property(SaveEditor& editor, const brinmarch::GffPath& item, int index, const PropertyValues& values,
                  const QString& where = QStringLiteral("item"),
                  const QString& label = QStringLiteral("property"));
// Returns the new property's index.
int add_item_property(SaveEditor& editor, const brinmarch::GffPath& item, const NewProperty& property,
                      const QString& where = QStringLiteral("item"),
                      const QString& label = QStringLiteral("property"));
void remove_item_property(SaveEditor& editor, const brinmarch::GffPath& item, int index,
                          const QString& where = QStringLiteral("item"),
                          const QString& label = QStringLiteral("property"));

// Copies into the carried inventory; each returns the copy's new ObjectId, the key of its row.
std::int64_t add_item_copy(SaveEditor& editor, const brinmarch::GffPath& source,
                           const std::optional<QString>& where = std::nullopt);
// The item at `area_path` in the area's .git (the one the player picked); without a path, the
// first item with that resref found depth first.
std::int64_t add_item_from_area(SaveEditor& editor, const QString& area_resref, const QString& item_resref,
                                const std::optional<brinmarch::GffPath>& area_path = std::nullopt,
                                const std::optional<QString>& where = std::nullopt);
// Placed on a cell that no carried item's footprint covers; without footprints every item covers
// one cell.
std::int64_t add_recompute_item(SaveEditor& editor,
                                const QString& where = QStringLiteral("Recompute PRC Features"),
                                const InventoryFootprints& footprints = {});
// The footprint of every base item the tables list.
InventoryFootprints inventory_footprints(const brinmarch::TableReader& tables);

// Re-points what the item family keeps per property across a renumbering another family declares.
struct Renumbering;
void renumber_item_state(SaveEditor& editor, const Renumbering& renumbering);

inline constexpr const char* RECOMPUTE_TAG = "prc_recompute";
inline constexpr const char* RECOMPUTE_NAME = "Recompute PRC Features";

} // namespace quillmoor
