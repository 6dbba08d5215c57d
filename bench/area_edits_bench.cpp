// Store edits at the pace of a player trying prices: 500 edits of one store's settings, each of
// its own undo step, then undoing them all.
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quillmoor;

namespace
{

const QString& store_save()
{
    static QTemporaryDir dir;
    static const QString folder =
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - Stores"),
                                 save_builder::synthetic_parts());
    return folder;
}

void BM_FiveHundredStoreEditsThenUndoAll(benchmark::State& state)
{
    const QString area = QStringLiteral("bree_market");
    for (auto _ : state) {
        state.PauseTiming();
        SaveEditor ed(SaveGame{store_save()});
        state.ResumeTiming();
        // Alternating settings keeps every edit its own step.
        for (int i = 0; i < 500; ++i)
            set_store_fields(ed, area, 0,
                             {{i % 2 ? QStringLiteral("markdown") : QStringLiteral("markup"), 101 + i}});
        while (ed.undo()) {
        }
    }
}
BENCHMARK(BM_FiveHundredStoreEditsThenUndoAll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
