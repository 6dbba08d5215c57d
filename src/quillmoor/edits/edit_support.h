#pragma once

// What several edit families share: the staging check of a number against what its field can
// store, and copies of structs that must not carry another object's ids.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_text.h"
#include "quillmoor/session/edit_paths.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quillmoor
{

class SaveEditor;

namespace detail
{
void check_storable_signed(const QString& field, brinmarch::GffType type, std::int64_t value);
void check_storable_unsigned(const QString& field, brinmarch::GffType type, std::uint64_t value);
} // namespace detail

// Refuses, with a SaveEditError naming the field and its range, a number a field of `type`
// cannot hold, so that it never reaches the commit. Types that are not whole numbers pass.
template <std::integral T> void check_storable(const QString& field, brinmarch::GffType type, T value)
{
    if constexpr (std::is_signed_v<T>)
        detail::check_storable_signed(field, type, std::int64_t(value));
    else
        detail::check_storable_unsigned(field, type, std::uint64_t(value));
}

// Refuses `value` for `field` of `type` in the words check_storable uses, with `range` the one
// the editor allows there.
[[noreturn]] void refuse_outside(const QString& field, brinmarch::GffType type,
                                 const brinmarch::StorableRange& range, std::int64_t value);

// A deep copy of `source` in which every integer ObjectId, of the struct and of every struct
// nested in it, gets a fresh id from the session: children before their parent, fields in
// stored order, so a replay hands out the same ids.
// Refuses, before drawing any, a copy that needs more ids than are left.
brinmarch::GffStruct copy_with_fresh_ids(SaveEditor& editor, const brinmarch::GffStruct& source);
// How many fresh ids a copy of `source` draws: one per integer ObjectId in it, nested ones included.
std::int64_t object_ids_in(const brinmarch::GffStruct& source);
// The same for a copy whose row is keyed by its id: one more when it has no ObjectId of its own.
std::int64_t object_ids_for_keyed_copy(const brinmarch::GffStruct& source);

// Whether a list numbers its entries: at least two, each struct type equal to its position. Such
// a list keeps the numbering when entries are added or removed.
bool numbered_by_index(const brinmarch::GffList& list);

// `path` with one more step: `label`, at `index` (none for the list itself).
brinmarch::GffPath with_step(brinmarch::GffPath path, const char* label, std::optional<int> index);
// Whether a field holds a whole number, signed or not.
bool holds_int(const brinmarch::GffField& field);
// Stores a whole number as the field's type keeps it: unsigned in a DWORD64.
void store_int(brinmarch::GffField& field, std::int64_t value);
// A stored integer, 0 when the field is absent or holds no whole number.
qint64 stored_int(const brinmarch::GffStruct& s, const brinmarch::Bytes& label);
// The ids of the player's FeatList, empty when there is none.
std::set<int> feat_ids(const brinmarch::GffStruct& player);

inline constexpr const char* USES_PER_DAY = "UsesPerDay";
// Items the toolset wrote keep only the first seven fields of a property; the game's own
// properties hold UsesPerDay after them, before Useable and CustomTag, and read it there.
void add_uses_per_day(brinmarch::GffStruct& prop, std::int64_t value);

// The cells an item covers on the inventory grid, across and down from its own.
struct Footprint {
    int width = 1;
    int height = 1;
    bool operator==(const Footprint&) const = default;
};
// By base item (baseitems.2da's InvSlotWidth and InvSlotHeight); a base item not listed covers
// one cell.
using InventoryFootprints = std::map<std::int64_t, Footprint>;

// Gives each new item for `list` (a list labelled ItemList) a free cell of the inventory grid,
// since the game shows one item per cell: an item keeps its own cell while it is free, else takes
// the first free one row by row; one without both cell fields stays as it is. Refuses, changing
// nothing, when an item finds no cell. Given `footprints`, a cell is free when no item's footprint
// covers it, and the new item's own footprint must fit there.
void place_on_inventory_grid(const brinmarch::GffList& list, std::vector<brinmarch::GffStruct>& items,
                             const InventoryFootprints* footprints = nullptr);

// A real number as the program shows it: the shortest digits that read back to the same value, in
// fixed notation with a fractional part for moderate magnitudes and in exponent form otherwise.
QString real_text(float value);
QString real_text(double value);

// A whole number as typed: blanks around it, a sign, digits with single underscores between them.
// Beyond 64 bits it saturates and says so.
struct Whole {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool overflowed = false;
};
std::optional<Whole> parse_whole(const QString& typed);
// A real number as typed, blanks around it allowed; "inf" and "nan" read as such.
std::optional<double> parse_real(const QString& typed);

// `typed` as a value of a whole-number field of `type`; refused with the range message when the
// field cannot hold it, past 64 bits included.
brinmarch::GffValue storable_whole(const QString& field, brinmarch::GffType type, const Whole& whole,
                                   const QString& typed, bool unsigned_value);
// `value`, read from `typed`, as a FLOAT or DOUBLE field's value; refused with the range message
// when the type cannot hold it: not finite, beyond its largest magnitude, or a non-zero text that
// would store as 0.
brinmarch::GffValue storable_real(const QString& field, brinmarch::GffType type, double value,
                                  const QString& typed);

// The code page the save's game reads its strings in, told by the player record's texts (see
// gff_text::code_page_of). Read once a session, so every replay writes as the first run did.
brinmarch::CodePage save_code_page(SaveEditor& editor);

// `text` for the string field `field` that held `like`, in the save's code page (see
// gff_text::encode); refused with a SaveEditError naming what the page has no bytes for.
brinmarch::Bytes storable_text(SaveEditor& editor, const QString& field, const QString& text,
                               const brinmarch::Bytes& like);

// Refuses, with a SaveEditError naming the slot, copies for a worn list whose struct type is not an
// equipment slot or whose slot is taken already, since the game equips one item per slot.
void check_equipment_slots(const brinmarch::GffList& worn, const std::vector<brinmarch::GffStruct>& copies);

// The player struct is module.ifo's Mod_PlayerList[0] and player.bic's root, and PLAYER_SCOPE
// names it in both. These add the same places in the other terms, so that an edit through the
// player and a raw edit of either file see each other's renumberings: a player address or
// renumbering gains its module.ifo and player.bic forms, a module.ifo one inside the player its
// player form (player.bic alone does not move what module.ifo decides).
std::vector<SaveAddress> with_player_aliases(std::vector<SaveAddress> addresses);
std::vector<Renumbering> with_player_aliases(const Renumbering& renumbering);

} // namespace quillmoor
