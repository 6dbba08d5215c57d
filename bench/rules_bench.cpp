#include "brinmarch/item_property_tables.h"
#include "brinmarch/level_up.h"
#include "brinmarch/prerequisites.h"

#include "support/corpus.h"
#include "support/folder_table_reader.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QHash>

using namespace brinmarch;

namespace {

// Hands out tables already parsed, as the feat picker's caller does.
class CachedReader : public TableReader
{
public:
    explicit CachedReader(const QString& folder) : m_folder(folder) {}
    std::optional<Table2da> read_2da(const QString& name) const override
    {
        const QString key = name.toLower();
        auto it = m_cache.find(key);
        if (it == m_cache.end()) it = m_cache.insert(key, m_folder.read_2da(key));
        return *it;
    }

private:
    FolderTableReader m_folder;
    mutable QHash<QString, std::optional<Table2da>> m_cache;
};

QString fixture_folder() { return QFileInfo(corpus::find(QStringLiteral("2da/feat.2da"))).absolutePath(); }

void BM_MeetsPrerequisitesEveryFeat(benchmark::State& state)
{
    if (corpus::find(QStringLiteral("2da/feat.2da")).isEmpty()) {
        state.SkipWithError("fixture absent");
        return;
    }
    const CachedReader reader(fixture_folder());
    const QList<int> feats = reader.read_2da(QStringLiteral("feat"))->row_indices();
    FeatSnapshot ch;
    ch.level = 20;
    ch.bab = 20;
    ch.fort_save = 12;
    ch.abilities = {{"Str", 18}, {"Dex", 14}, {"Con", 14}, {"Int", 13}, {"Wis", 10}, {"Cha", 8}};
    ch.class_levels = {{4, 20}};
    for (int i = 0; i < 40; ++i) ch.feats.insert(i * 7);
    for (int s = 0; s < 28; ++s) ch.skills[s] = 10;
    for (auto _ : state) {
        int met = 0;
        for (int feat : feats) met += meets_prerequisites(reader, feat, ch);
        benchmark::DoNotOptimize(met);
    }
    state.SetItemsProcessed(state.iterations() * feats.size());
}
BENCHMARK(BM_MeetsPrerequisitesEveryFeat)->Unit(benchmark::kMillisecond);

// Forty levels with a fresh calculator, as one level-up flow would compute them.
void BM_LevelUpFortyLevels(benchmark::State& state)
{
    if (corpus::find(QStringLiteral("2da/classes.2da")).isEmpty()) {
        state.SkipWithError("fixture absent");
        return;
    }
    const CachedReader reader(fixture_folder());
    for (auto _ : state) {
        const LevelUpCalculator calc(reader);
        int hp = 0;
        for (int level = 1; level <= 40; ++level) hp += calc.gains(4, level, level)->hit_points(1);
        benchmark::DoNotOptimize(hp);
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_LevelUpFortyLevels)->Unit(benchmark::kMicrosecond);

} // namespace
