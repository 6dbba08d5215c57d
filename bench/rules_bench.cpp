/*
 * Times rules code that works from 2da tables. Two benchmarks, prerequisite checks and level-up
 * gains, read fixture tables from the test corpus through a caching reader, and skip themselves
 * when their fixture is absent. The other two build the PRC membership index from a generated hak,
 * once by scanning it and once by loading a saved copy, so their figures can be set side by side.
 * The hak is built on first use and shared by both.
 */
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/rules/level_up.h"
#include "brinmarch/rules/prerequisites.h"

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
        // Lower-casing makes "Feat" and "feat" share one cache entry.
        const QString key = name.toLower();
        auto it = m_cache.find(key);
        // An empty result is stored too, so a missing table is looked for on disk only once.
        if (it == m_cache.end()) it = m_cache.insert(key, m_folder.read_2da(key));
        return *it;
    }

private:
    FolderTableReader m_folder;
    // Mutable because read_2da() is const in the interface yet has to fill the cache.
    mutable QHash<QString, std::optional<Table2da>> m_cache;
};

// The folder is located through feat.2da, so the other tables the benchmarks need must lie beside
// it.
QString fixture_folder() { return QFileInfo(corpus::find(QStringLiteral("2da/feat.2da"))).absolutePath(); }

void BM_MeetsPrerequisitesEveryFeat(benchmark::State& state)
{
    // This check has to come first: the table read below is dereferenced without a test.
    if (corpus::find(QStringLiteral("2da/feat.2da")).isEmpty()) {
        state.SkipWithError("fixture absent");
        return;
    }
    const CachedReader reader(fixture_folder());
    // Also puts feat.2da in the cache before timing starts. Other tables are parsed when a check
    // first asks for them.
    const QList<int> feats = reader.read_2da(QStringLiteral("feat"))->row_indices();
    FeatSnapshot ch;
    ch.level = 20;
    ch.bab = 20;
    ch.fort_save = 12;
    ch.abilities = {{"Str", 18}, {"Dex", 14}, {"Con", 14}, {"Int", 13}, {"Wis", 10}, {"Cha", 8}};
    // Class 4 holds all 20 levels, in step with ch.level above.
    ch.class_levels = {{4, 20}};
    // Forty feats spread over the low ids: 0, 7, 14 and so on up to 273.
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
        // The calculator is new in each iteration but the reader is not, so tables are parsed at
        // most once and later iterations measure the calculator's own work.
        const LevelUpCalculator calc(reader);
        int hp = 0;
        // One class taken all the way: at the seventh step both level arguments are 7.
        for (int level = 1; level <= 40; ++level) hp += calc.gains(4, level, level)->hit_points(1);
        benchmark::DoNotOptimize(hp);
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_LevelUpFortyLevels)->Unit(benchmark::kMicrosecond);

} // namespace

#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/rules/prc_advisor.h"
#include "support/erf_builder.h"

#include <QTemporaryDir>

namespace {


// A hak of 200 classes, each with a 60-row feat table and a 40-row spell table.
struct SyntheticPrcHak {
    // Owns the folder the hak lies in, so path is valid only while this object lives.
    QTemporaryDir dir;
    QString path;
    SyntheticPrcHak()
    {
        std::vector<erf_builder::Resource> resources;
        QString classes = QStringLiteral("2DA V2.0\n\n   Label FeatsTable\n");
        for (int c = 0; c < 200; ++c) {
            const QString suffix = QStringLiteral("c%1").arg(c);
            // Class 3 names its table CLS_FEAT_C3 while the resource is stored as cls_feat_c3, so
            // the lookup has to ignore case.
            classes += QStringLiteral("%1 Class_%1 CLS_FEAT_%2\n").arg(c).arg(suffix.toUpper());
            QString feats = QStringLiteral("2DA V2.0\n\n   FeatLabel FeatIndex List GrantedOnLevel\n");
            // Sixty rows but a step of 50, so neighbouring classes share ten feats: class 0 has
            // 2000 to 2059 and class 1 starts at 2050.
            for (int r = 0; r < 60; ++r) feats += QStringLiteral("%1 F%2 %2 1 -1\n").arg(r).arg(2000 + c * 50 + r);
            QString spells = QStringLiteral("2DA V2.0\n\n   Label FeatID\n");
            // Here the step equals the row count, so no spell feat is shared. Ids run from 20000
            // to 27999, clear of the class feats, which end at 12009.
            for (int r = 0; r < 40; ++r) spells += QStringLiteral("%1 S%2 %2\n").arg(r).arg(20000 + c * 40 + r);
            resources.push_back({QStringLiteral("cls_feat_") + suffix, RES_TYPE_2DA, feats.toLatin1()});
            resources.push_back({QStringLiteral("cls_spell_") + suffix, RES_TYPE_2DA, spells.toLatin1()});
        }
        // Added last because the loop above is still appending rows to this table.
        resources.push_back({QStringLiteral("classes"), RES_TYPE_2DA, classes.toLatin1()});
        path = dir.filePath(QStringLiteral("synthetic_prc.hak"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The file is closed, and its buffer flushed, when the constructor returns, before a
        // HakStack opens it.
        file.write(erf_builder::build(resources));
    }
};

SyntheticPrcHak& synthetic_hak()
{
    static SyntheticPrcHak hak;
    return hak;
}

void BM_PrcMembershipColdScan(benchmark::State& state)
{
    auto stack = std::make_shared<HakStack>(QStringList{synthetic_hak().path});
    for (auto _ : state) {
        // A new advisor holds no index yet, so each iteration has to build one. The stack is
        // shared by the iterations.
        PrcAdvisor advisor(stack);
        const QJsonObject index = advisor.membership_index();
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PrcMembershipColdScan)->Unit(benchmark::kMillisecond);

void BM_PrcMembershipCacheLoad(benchmark::State& state)
{
    auto stack = std::make_shared<HakStack>(QStringList{synthetic_hak().path});
    const QString cache = synthetic_hak().dir.filePath(QStringLiteral("prc_cache/index.json"));
    // The scan that produces the cache file runs once, outside the timed loop.
    save_membership_index(cache, PrcAdvisor(stack).membership_index());
    for (auto _ : state) {
        PrcAdvisor advisor(stack);
        // Seeding takes the place of the membership_index() call in the cold scan, so the loop
        // pays for reading and parsing the file instead.
        advisor.seed_membership(*load_membership_index(cache));
        benchmark::DoNotOptimize(advisor.membership_ready());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(cache).size());
}
BENCHMARK(BM_PrcMembershipCacheLoad)->Unit(benchmark::kMillisecond);

} // namespace
