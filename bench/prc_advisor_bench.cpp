#include "brinmarch/rules/prc_advisor.h"
#include "support/memory_table_reader.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace brinmarch;

namespace
{

constexpr int FEATS = 20000;
constexpr int CLASSES = 200;
constexpr int FEATS_PER_CLASS = 90; // with the spellbooks, about 20,000 feats in the index
constexpr int SPELLS_PER_CLASS = 10;

// A PRC-sized install: 20,000 feats, 200 classes each with a feat table and a spellbook.
std::shared_ptr<MemoryTableReader> prc_install()
{
    auto reader = std::make_shared<MemoryTableReader>();
    QString feat = QStringLiteral("2DA V2.0\n\n   LABEL SPELLID\n");
    for (int id = 0; id < FEATS; ++id)
        feat += QStringLiteral("%1 Feat_%1 ****\n").arg(id);
    reader->add(QStringLiteral("feat"), feat);

    QString classes = QStringLiteral("2DA V2.0\n\n   Label FeatsTable\n");
    for (int c = 0; c < CLASSES; ++c) {
        classes += QStringLiteral("%1 Class_%1 CLS_FEAT_C%1\n").arg(c);
        QString feats = QStringLiteral("2DA V2.0\n\n   FeatLabel FeatIndex\n");
        for (int i = 0; i < FEATS_PER_CLASS; ++i)
            feats += QStringLiteral("%1 f %2\n").arg(i).arg(PRC_BASE_FEAT_COUNT + c * FEATS_PER_CLASS + i);
        reader->add(QStringLiteral("cls_feat_c%1").arg(c), feats);
        QString spells = QStringLiteral("2DA V2.0\n\n   Label FeatID\n");
        for (int i = 0; i < SPELLS_PER_CLASS; ++i)
            spells +=
                QStringLiteral("%1 s %2\n").arg(i).arg(PRC_BASE_FEAT_COUNT + c * FEATS_PER_CLASS + i * 7);
        reader->add(QStringLiteral("cls_spell_c%1").arg(c), spells);
    }
    reader->add(QStringLiteral("classes"), classes);
    return reader;
}

// The Feats tab asks for advice feat by feat once the index is built: 200 calls over class
// features, spellbook abilities and standalone feats, on the window's thread.
void BM_PrcAdvise200(benchmark::State& state)
{
    auto advisor = std::make_shared<PrcAdvisor>(prc_install());
    const QJsonObject index = advisor->membership_index();
    if (index.value(QStringLiteral("class")).toObject().size() +
            index.value(QStringLiteral("spellbook")).toObject().size() <
        FEATS - PRC_BASE_FEAT_COUNT) {
        state.SkipWithError("the index came out smaller than the install");
        return;
    }
    for (auto _ : state) {
        int spellbook = 0;
        for (int i = 0; i < 200; ++i)
            spellbook +=
                advisor->advise(PRC_BASE_FEAT_COUNT + i * 97 % (FEATS - PRC_BASE_FEAT_COUNT)).bucket ==
                QLatin1String("spellbook");
        benchmark::DoNotOptimize(spellbook);
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PrcAdvise200)->Unit(benchmark::kMillisecond);

} // namespace
