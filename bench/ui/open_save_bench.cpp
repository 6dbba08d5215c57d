// The Open Save dialog over many saves: until its first painted frame, and until every row is
// settled, with the longest turn of the event loop on the way (what a key press or a click may
// wait for while the dialog fills in).
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "support/save_builder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace quillmoor;

namespace {

// A saves folder with `count` save folders, made once per count.
std::vector<SaveGame> saves_of(int count)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        const save_builder::Parts parts = save_builder::synthetic_parts();
        for (int i = 1; i <= count; ++i)
            save_builder::write_save(dir->path(), QStringLiteral("%1 - Save %2").arg(i, 6, 10, QLatin1Char('0')).arg(i),
                                     parts);
    }
    return scan_save_games(dir->path());
}

bool all_settled(const ui::OpenSaveDialog& dialog)
{
    for (const ui::SaveState& s : dialog.states()) {
        if (!s.resolved())
            return false;
    }
    return true;
}

void BM_OpenSaveToFirstPaint(benchmark::State& state)
{
    const std::vector<SaveGame> saves = saves_of(int(state.range(0)));
    for (auto _ : state) {
        ui::OpenSaveDialog dialog(saves);
        dialog.show();
        benchmark::DoNotOptimize(dialog.grab());
    }
}
BENCHMARK(BM_OpenSaveToFirstPaint)->Arg(30)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_OpenSaveUntilAllSettled(benchmark::State& state)
{
    const std::vector<SaveGame> saves = saves_of(int(state.range(0)));
    double longest_ms = 0;
    for (auto _ : state) {
        ui::OpenSaveDialog dialog(saves);
        dialog.show();
        benchmark::DoNotOptimize(dialog.grab());
        QElapsedTimer turn;
        while (!all_settled(dialog)) {
            turn.start();
            QCoreApplication::processEvents();
            longest_ms = std::max(longest_ms, double(turn.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["longest_turn_ms"] = longest_ms;
}
BENCHMARK(BM_OpenSaveUntilAllSettled)->Arg(30)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
