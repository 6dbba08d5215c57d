// The Changes panel over a long session: opening it over the Inventory screen, and one press with
// it open and one after it was closed against one in a window that never opened it, on the
// Inventory and the Backups screens. Each reports the widgets alive and the process's memory
// after the step, and the worst step.
#include "../peak_memory.h"
#include "long_session.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

using namespace quillmoor;

namespace {

const QString& user_folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000001 - Hero"),
                                 save_builder::synthetic_parts());
        return dir.path();
    }();
    return path;
}

// The screens a press is timed on: Inventory rebuilds widgets and puts them back in the Tab chain,
// Backups reads almost nothing, so that what the panel adds shows.
const QString SCREENS[] = {QStringLiteral("inventory"), QStringLiteral("backups")};

void report(benchmark::State& state, double worst_ms)
{
    state.counters["worst_ms"] = worst_ms;
    state.counters["widgets"] = double(QApplication::allWidgets().size());
    state.counters["rss_MB"] = peak_memory::resident_mb();
}

// Opening the panel to its first painted frame.
void BM_LedgerOpen(benchmark::State& state)
{
    long_session::LongSession session(user_folder(), state.range(0), SCREENS[0]);
    ui::SaveEditorWindow& window = session.window;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        window.toggle_ledger();
        QCoreApplication::processEvents();
        worst = std::max(worst, clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        report(state, worst);
        window.toggle_ledger();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (window.ledger()->isVisible())
        state.SkipWithError("the panel stayed open");
}
BENCHMARK(BM_LedgerOpen)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

enum PanelState { NEVER_OPENED = 0, OPEN = 1, CLOSED = 2 };

// One press to its painted frame, undo, redo and a new edit in turn: the session's step, the
// footer, the dots, the buttons, the panel when it is open and the screen.
void BM_PressWithLedger(benchmark::State& state)
{
    long_session::LongSession session(user_folder(), state.range(0), SCREENS[state.range(2)]);
    ui::SaveEditorWindow& window = session.window;
    const auto panel = PanelState(state.range(1));
    if (panel != NEVER_OPENED) {
        window.toggle_ledger();
        QCoreApplication::processEvents();
    }
    if (panel == CLOSED) {
        window.toggle_ledger();
        QCoreApplication::processEvents();
    }
    double worst = 0;
    qint64 press = 0;
    qint64 next_id = state.range(0);
    for (auto _ : state)
        worst = std::max(worst, long_session::timed_press(window, press++, next_id));
    if (window.ledger()->isVisible() != (panel == OPEN))
        state.SkipWithError("the panel is not as asked");
    if (window.session().pending_count() < size_t(state.range(0)) - 1)
        state.SkipWithError("the presses lost rows");
    report(state, worst);
}
BENCHMARK(BM_PressWithLedger)
    ->ArgNames({"rows", "panel", "screen"})
    ->ArgsProduct({{1000, 3000, 10000}, {NEVER_OPENED, OPEN, CLOSED}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
