#pragma once

// The area family: a store's pricing, the magical properties of items lying in an area, removing,
// duplicating and placing area items, and an area's variables. Every edit changes one area's .git
// only; the character is never touched.
#include "brinmarch/formats/gff_path.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/world_state.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace brinmarch
{
class TableReader;
}

namespace quillmoor
{

class SaveEditor;

// The ledger kinds of the family's rows: a store's settings, an area item's edit (its properties,
// its removal, a copy, a placement) and an area variable.
inline constexpr QLatin1StringView STORE_KIND{"store"};
inline constexpr QLatin1StringView AREA_ITEM_KIND{"area-item"};
inline constexpr QLatin1StringView AREA_VARIABLE_KIND{"area-variable"};

// The store settings that can be edited, by key, in the order summaries list them.
inline const QStringList STORE_FIELDS{QStringLiteral("markup"),        QStringLiteral("markdown"),
                                      QStringLiteral("store_gold"),    QStringLiteral("identify_price"),
                                      QStringLiteral("max_buy_price"), QStringLiteral("black_market")};

// New values by store key; a key given none is left alone, black_market counts as on when
// non-zero.
using StoreFieldValues = std::map<QString, std::optional<qint64>>;

// An area's variables as the screens list them; empty when the area cannot be read.
std::vector<Variable> area_variables(SaveEditor& editor, const QString& area_resref);

// The UsesPerDay a property of an area item stores, as staged: 255 (unlimited) when it stores
// none. Raises SaveEditError when the area, the item or the property cannot be read.
std::int64_t area_property_uses_per_day(SaveEditor& editor, const QString& area_resref,
                                        const brinmarch::GffPath& item, int prop_index);

void set_store_fields(SaveEditor& editor, const QString& area_resref, int store_index,
                      const StoreFieldValues& values, const QString& where = {});

void set_area_property(SaveEditor& editor, const QString& area_resref, const brinmarch::GffPath& item,
                       int prop_index, const PropertyValues& values, const QString& where = {},
                       const QString& label = QStringLiteral("property"));
// Returns the new property's index.
int add_area_property(SaveEditor& editor, const QString& area_resref, const brinmarch::GffPath& item,
                      const NewProperty& property, const QString& where = {},
                      const QString& label = QStringLiteral("property"));
void remove_area_property(SaveEditor& editor, const QString& area_resref, const brinmarch::GffPath& item,
                          int prop_index, const QString& where = {},
                          const QString& label = QStringLiteral("property"));

void remove_area_item(SaveEditor& editor, const QString& area_resref, const brinmarch::GffPath& item,
                      const QString& where = {});
// Each returns the copy's ObjectId, which its row's key carries.
std::int64_t duplicate_area_item(SaveEditor& editor, const QString& area_resref,
                                 const brinmarch::GffPath& item, const QString& where = {});
// A copy of the player's item at `player_item` (a path within the player) at the end of the
// area list that `list_path` names.
std::int64_t add_item_to_area(SaveEditor& editor, const QString& area_resref,
                              const brinmarch::GffPath& list_path, const brinmarch::GffPath& player_item,
                              const QString& where = {});

// The store panel a base item goes to, as the game tags a store's panels (baseitems.2da's
// StorePanel numbers them otherwise); none when it cannot be read.
std::optional<int> store_panel_of(const brinmarch::TableReader& tables, std::int64_t base_item);
// For a store's item list (StoreList[s]/StoreList[p]/ItemList), the list of that store's panel
// whose struct type is `panel`, as the game tags its panels; `store_list` itself when it is not
// a store's list or the store has no such panel.
brinmarch::GffPath store_panel_list(SaveEditor& editor, const QString& area_resref,
                                    const brinmarch::GffPath& store_list, int panel);

void set_area_variable(SaveEditor& editor, const QString& area_resref, int index, const QString& value,
                       const QString& where = {});

// Re-points what the area family keeps per store across a renumbering another family declares.
struct Renumbering;
void renumber_area_state(SaveEditor& editor, const Renumbering& renumbering);

} // namespace quillmoor
