#pragma once

#include "brinmarch/rules/ability_breakdown.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace brinmarch
{

class TableReader;
struct GffStruct;

inline constexpr int SR_PROPERTY = 39;
inline constexpr const char* SR_COST_TABLE = "iprp_srcost";
// d20 + caster level 40 + epic spell penetration.
inline constexpr int MAX_CASTER_ROLL = 66;
// feat.2da rows, so that a translated or relabelled talk table still finds them.
inline constexpr int DIAMOND_SOUL_FEAT = 215;
inline constexpr int FIRST_IMPROVED_SR_FEAT = 699; // Epic Improved Spell Resistance 1 .. 10, +2 each
inline constexpr int LAST_IMPROVED_SR_FEAT = 708;

struct SpellResistanceSource {
    QString label;
    int value = 0;
    QString kind; // "item" or "feat"
    bool operator==(const SpellResistanceSource&) const = default;
};

// Every source found, greatest first; resistance never stacks, so only the greatest counts.
struct SpellResistance {
    std::vector<SpellResistanceSource> sources;

    int effective() const { return sources.empty() ? 0 : sources.front().value; }
    std::optional<SpellResistanceSource> applies() const;
    std::vector<SpellResistanceSource> overridden() const;
    bool immune_to_player_casters() const { return effective() > MAX_CASTER_ROLL; }
};

using FeatNamer = std::function<std::optional<QString>(int feat_id)>;

// Diamond Soul and its improvements are found by feat row; PRC's "Spell Resistance N" feats,
// which have no fixed row, by the name `feat_namer` gives.

SpellResistance spell_resistance(const GffStruct& player, const TableReader* reader = nullptr,
                                 const ItemNamer& item_namer = {}, const FeatNamer& feat_namer = {},
                                 int monk_level = 0, int character_level = 0);

} // namespace brinmarch
