#pragma once

#include <array>
#include <cstddef>

namespace brinmarch {

// The GFF fields of the six ability scores in save order, which is also the order screens show
// them in and the Ability Bonus property's subtypes 0 to 5.
inline constexpr std::array<const char*, 6> ABILITY_FIELDS{"Str", "Dex", "Con", "Int", "Wis", "Cha"};
// Their names, in the same order.
inline constexpr std::array<const char*, 6> ABILITY_NAMES{"Strength",     "Dexterity", "Constitution",
                                                          "Intelligence", "Wisdom",    "Charisma"};

// Each ability's field and name, as a table of `Pair{field, name}`.
template <class Pair>
constexpr std::array<Pair, 6> ability_table()
{
    std::array<Pair, 6> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = Pair{ABILITY_FIELDS[i], ABILITY_NAMES[i]};
    return out;
}

} // namespace brinmarch
