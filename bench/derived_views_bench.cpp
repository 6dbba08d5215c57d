// Active bonuses and skill totals of a character wearing an item in each of the 18 equipment
// slots, eight magical properties on each: the Effects and Skills tabs recompute them on every
// refresh.
#include "quillmoor/views/derived_views.h"

#include <benchmark/benchmark.h>

using namespace quillmoor;

namespace
{

std::vector<EditableItem> worn_items()
{
    // (type, subtype, cost value): ability, AC, enhancement, save, specific save, skill, regen,
    // immunity; the subtypes vary per item so the groups are many.
    std::vector<EditableItem> items;
    for (int slot = 0; slot < 18; ++slot) {
        EditableItem item;
        item.name = QStringLiteral("Item %1").arg(slot);
        item.slot = std::int64_t(1) << slot;
        const std::array<std::array<int, 3>, 8> props{{
            {0, slot % 6, 1 + slot % 4},
            {1, 0, 1 + slot % 5},
            {6, 0, 2},
            {41, 1 + slot % 3, 1},
            {40, 1 + slot % 15, 2},
            {52, slot % 28, 3},
            {51, 0, 1},
            {20, slot % 13, 3},
        }};
        for (const auto& [type, subtype, cost] : props) {
            EditableProperty p;
            p.index = int(item.properties.size());
            p.prop.property_name = type;
            p.prop.subtype = subtype;
            p.prop.cost_table = 2;
            p.prop.cost_value = cost;
            item.properties.push_back(p);
        }
        items.push_back(std::move(item));
    }
    return items;
}

const std::vector<EditableSkill>& skill_rows()
{
    static const std::vector<EditableSkill> rows = [] {
        std::vector<EditableSkill> out;
        for (int i = 0; i < 28; ++i)
            out.push_back({i, QStringLiteral("Skill %1").arg(i), i % 20});
        return out;
    }();
    return rows;
}

void BM_ActiveBonuses(benchmark::State& state)
{
    const std::vector<EditableItem> items = worn_items();
    const std::vector<PlayerFeat> feats(40);
    for (auto _ : state)
        benchmark::DoNotOptimize(active_bonuses(items, feats, nullptr));
}
BENCHMARK(BM_ActiveBonuses)->Unit(benchmark::kMicrosecond);

void BM_SkillTotals(benchmark::State& state)
{
    const std::vector<EditableItem> items = worn_items();
    KeyAbilities keys;
    const std::array<const char*, 6> codes{"STR", "DEX", "CON", "INT", "WIS", "CHA"};
    for (int i = 0; i < 28; ++i)
        keys[i] = QString::fromLatin1(codes[i % 6]);
    const std::map<QString, int> scores{{"Str", 14}, {"Dex", 16}, {"Con", 12},
                                        {"Int", 10}, {"Wis", 9},  {"Cha", 18}};
    for (auto _ : state)
        benchmark::DoNotOptimize(skill_totals(skill_rows(), scores, items, keys));
}
BENCHMARK(BM_SkillTotals)->Unit(benchmark::kMicrosecond);

} // namespace
