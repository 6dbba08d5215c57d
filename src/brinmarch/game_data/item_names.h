#pragma once

#include "brinmarch/formats/tlk_reader.h"
#include "brinmarch/game_data/reference_files.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace brinmarch
{

struct InventoryItem;
struct CharacterInfo;

// Language folders searched for dialog.tlk, in order.
inline constexpr std::array<const char*, 6> TLK_LANGUAGES{"en", "de", "fr", "it", "es", "pl"};

inline constexpr const char* BASE_ITEM_NAMES_FILE = "Base Item Names.json";

// <game>/lang/<language>/data/dialog.tlk for the first language that has one, else
// <game>/dialog.tlk (the older layout); names match exactly first, then ignoring case.
std::optional<QString> dialog_tlk_path(const std::optional<QString>& game_folder);

// The talk table at `path`, loaded once per path for the life of the process (a failure is
// remembered too). Absent for an absent path.
std::optional<TlkTable> load_tlk(const std::optional<QString>& path);

// Turns the StrRefs of items without name text into the game's own item names.
class ItemNameResolver
{
public:
    explicit ItemNameResolver(std::optional<TlkTable> table = std::nullopt) : m_table(std::move(table)) {}

    bool available() const { return m_table.has_value(); }

    // The talk table's text; absent below 0, from CUSTOM_TLK_BASE on (the module's own table),
    // without a table, for an entry without text and past the table's end.
    std::optional<QString> name_for(qint64 strref) const;

    // Renames the items that carry a StrRef, in place, and the contents of every container.
    void resolve_items(std::vector<InventoryItem>& items) const;
    // The worn items, then the carried ones.
    void resolve_character(CharacterInfo& info) const;

private:
    std::optional<TlkTable> m_table;
};

// One resolver per game folder, shared through the install memo.
std::shared_ptr<const ItemNameResolver> resolver_for(const std::optional<QString>& game_folder);

// "Base Item Names.json" at `path`: baseitems.2da row -> type name. A missing or damaged file
// reads as empty (the damage logged).
IdTextMap load_base_item_names(const QString& path);
// The table from reference_data_file() (a generated per-user copy, else the shipped one), loaded once.
const IdTextMap& default_base_item_names();
std::optional<QString> base_item_type(qint64 base_item);

} // namespace brinmarch
