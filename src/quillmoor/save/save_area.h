#pragma once

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff_path.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace brinmarch
{
class ItemNameResolver;
}

// What one area of a save holds, and the module's factions, decoded read-only for display.
// Every item carries in its git_path where it sits in the area's .git, so a screen can stage
// edits against it.
namespace quillmoor
{

inline constexpr int RES_TYPE_ARE = 2012;
inline constexpr int RES_TYPE_GIT = 2023;
inline constexpr int RES_TYPE_FAC = 2038;

inline constexpr qint64 AREA_FLAG_INTERIOR = 1;
inline constexpr qint64 AREA_FLAG_UNDERGROUND = 2;
inline constexpr qint64 AREA_FLAG_NATURAL = 4;

// A faction's standing toward the player when the file gives none.
inline constexpr qint64 DEFAULT_REPUTATION = 50;

// Helper creatures that modules place to cache tables; never shown as inhabitants.
inline constexpr const char* HIDDEN_CREATURE_FIRST_NAME = "prc_2da_cache";
inline constexpr const char* HIDDEN_CREATURE_TAG = "Bioware2DACache";

// A merchant with its pricing and its stock, flattened across the store's panels. git_path
// names the store's first panel list, where a new item is placed.
struct Store {
    QString tag;
    QString name;
    qint64 store_gold = -1;
    qint64 markup = 0;
    qint64 markdown = 0;
    qint64 identify_price = -1;
    qint64 max_buy_price = -1;
    bool black_market = false;
    std::vector<brinmarch::InventoryItem> items;
    brinmarch::GffPath git_path;
};

// git_path names the creature's carried list.
struct CreatureRef {
    QString name;
    QString tag;
    qint64 gold = 0;
    std::vector<brinmarch::EquippedItem> equipped;
    std::vector<brinmarch::InventoryItem> carried;
    brinmarch::GffPath git_path;

    qsizetype item_count() const { return qsizetype(equipped.size() + carried.size()); }
};

// A placeable that holds items; git_path names its item list.
struct Container {
    QString name;
    QString tag;
    std::vector<brinmarch::InventoryItem> items;
    brinmarch::GffPath git_path;
};

struct AreaContents {
    QString resref;
    QString name;
    QString tileset;
    qint64 width = 0;
    qint64 height = 0;
    bool interior = false;
    bool underground = false;
    bool natural = false;
    std::vector<Store> stores;
    std::vector<CreatureRef> creatures;
    std::vector<Container> containers;
    qint64 hidden_creatures = 0;
    // Other objects by kind, in the order "placeables", "doors", "triggers", "encounters",
    // "waypoints", "sounds".
    std::vector<std::pair<QString, qint64>> counts;

    // "8×6" when both are known, else empty.
    QString dimensions() const;
    // "interior, natural", or "exterior" when no flag is set.
    QString terrain() const;
    // The count of a kind; 0 for a kind not counted.
    qint64 count(const QString& kind) const;
};

struct Faction {
    QString name;
    bool global_faction = false;
    qint64 reputation_to_pc = DEFAULT_REPUTATION;
    bool reputation_is_default = true;
};

// The area `resref` of the archive at `sav_path`, with its metadata from the .are when that
// is readable. None when the archive has no .git of that resref or it cannot be decoded.
// With a resolver, items and names without text are looked up in the talk table.
std::optional<AreaContents> read_area_contents(const QString& sav_path, const QString& resref,
                                               const brinmarch::ItemNameResolver* resolver = nullptr);

// The same from the bytes of an area's .git and, when there is one, its .are.
std::optional<AreaContents> read_area_contents(const brinmarch::Bytes& git,
                                               const std::optional<brinmarch::Bytes>& are,
                                               const QString& resref,
                                               const brinmarch::ItemNameResolver* resolver = nullptr);

// The bytes of one resource of the archive at `sav_path`; none when the archive lacks it or it
// cannot be read (which is logged).
std::optional<brinmarch::Bytes> read_archive_resource(const QString& sav_path, const QString& resref,
                                                      int res_type);

// The module's factions in list order, from the archive's "repute" faction resource (else its
// first faction resource); empty when there is none or it cannot be decoded.
std::vector<Faction> read_factions(const QString& sav_path);

} // namespace quillmoor
