#pragma once

// The claws and bites PRC records in a character's variables, each marked with the creature
// weapon slot that holds it, if any.
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillmoor
{

class SaveEditor;

inline constexpr const char* PRIMARY_PREFIX = "ARRAY_NAT_PRI_WEAP_RESREF_";
inline constexpr const char* SECONDARY_PREFIX = "ARRAY_NAT_SEC_WEAP_RESREF_";
inline constexpr std::uint32_t CREATURE_WEAPON_SLOTS[] = {16384, 32768, 65536};

struct NaturalWeapon {
    QString resref;
    QString group; // "primary" or "secondary"
    qint64 index = 0;
    std::optional<std::int64_t> equipped_slot;

    bool equipped() const { return equipped_slot.has_value(); }
    // The resref in words: prc_rdd_bite_m reads "rdd bite (medium)".
    QString label() const;
    friend bool operator==(const NaturalWeapon&, const NaturalWeapon&) = default;
};

// A variable as (name, value text); the value is none when the entry has none.
using NamedValue = std::pair<QString, std::optional<QString>>;

// Primary weapons before secondary ones, each by index; `worn` maps a resref (any case) to the
// slot holding it.
std::vector<NaturalWeapon> natural_weapons(const std::vector<NamedValue>& variables,
                                           const std::map<QString, std::int64_t>& worn = {});

// The player's natural weapons, from the player's VarTable in module.ifo and the items worn in
// the creature weapon slots; none when the player has no VarTable.
std::vector<NaturalWeapon> player_natural_weapons(SaveEditor& editor);

} // namespace quillmoor
