#pragma once

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace brinmarch
{

struct GffStruct;

// One entry of PRC's composite-bonus ledger on an item (its invisible skin, mostly).
struct CompositeBonus {
    QString name;    // the variable name
    int value = 0;
    QString source;  // template name, empty when the name is not a template bonus
    QString ability; // "Str" .. "Cha", empty when not an ability bonus
    bool is_ability() const { return !ability.isEmpty(); }
    bool operator==(const CompositeBonus&) const = default;
};

using AbilitySources = std::map<QString, std::vector<std::pair<QString, int>>>;

// The ledger in registry order; empty for a null item or one without variables.
std::vector<CompositeBonus> read_registry(const GffStruct* item);
// Ability field -> (template name, amount) of the non-zero ability bonuses, in registry order.
AbilitySources ability_sources(const GffStruct& item);
// Each non-empty template name once, first seen first.
std::vector<QString> template_names(const GffStruct& item);

} // namespace brinmarch
