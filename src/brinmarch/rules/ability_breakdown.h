#pragma once

#include "brinmarch/formats/abilities.h"

#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brinmarch
{

class TableReader;
class Table2da;
class HakStack;
struct GffStruct;

using AbilityMap = std::map<QString, int>;

// racialtypes.2da, read once on first use through the save's tables.
class RaceTable
{
public:
    explicit RaceTable(std::shared_ptr<const TableReader> reader);
    explicit RaceTable(const HakStack& stack);
    ~RaceTable();

    bool available() const;
    int row_count() const;
    bool has_race(int race) const;
    QString label(int race) const;
    // Only the set, integer, non-zero adjustments.
    AbilityMap adjustments(int race) const;

private:
    const Table2da& table() const;
    std::shared_ptr<const TableReader> m_reader;
    mutable std::shared_ptr<Table2da> m_table;
};

// classes.2da and the class stat-gain tables, each read once.
class ClassTable
{
public:
    explicit ClassTable(std::shared_ptr<const TableReader> reader);
    explicit ClassTable(const HakStack& stack);
    ~ClassTable();

    bool available() const;
    QString label(int class_id) const;
    QString stat_gain_table(int class_id) const;
    // Everything the class grants up to and including `level`.
    AbilityMap gains(int class_id, int level) const;

private:
    const Table2da& classes() const;
    const Table2da* stat_table(const QString& name) const;
    std::shared_ptr<const TableReader> m_reader;
    mutable std::shared_ptr<Table2da> m_classes;
    mutable std::map<QString, std::optional<Table2da>> m_stat_tables;
};

// The game adds item bonuses to one ability up to this much; a component of kind `Limit` takes
// off what lies beyond it.
inline constexpr int ITEM_ABILITY_LIMIT = 12;

// Where a part of an ability comes from; an ability lists its parts in this order.
enum class ComponentKind { Race, Class, Template, Item, Limit };

struct Component {
    QString source;
    int amount = 0;
    ComponentKind kind = ComponentKind::Item;
    bool operator==(const Component&) const = default;
};

struct AbilityTotal {
    QString field;
    int base = 0;
    std::vector<Component> components;
    bool attributed = true; // false when a registry names sources that do not add up

    int added() const;
    int total() const { return base + added(); }
    std::vector<Component> of_kind(ComponentKind kind) const;
};

// (class id, class level) from the record's ClassList, entries without a class or level left out.
std::vector<std::pair<int, int>> character_classes(const GffStruct& player);

using ItemNamer = std::function<std::optional<QString>(const GffStruct& item)>;

// Each ability as its stored base plus named components. A table not given adds nothing at all.
std::vector<AbilityTotal> ability_breakdown(const GffStruct& player, const RaceTable* races = nullptr,
                                            const ItemNamer& item_namer = {},
                                            const ClassTable* classes = nullptr);

// The item's name for messages: the namer's answer, LocalizedName, Tag, else `fallback`.
QString item_label(const GffStruct& item, const ItemNamer& item_namer, const QString& fallback);

// floor((score - 10) / 2)
int ability_modifier(int score);

} // namespace brinmarch
