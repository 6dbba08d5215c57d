// The portrait picker over a base game's 1,594 portraits (275 humanoid): opening it (the first
// page built, no picture decoded yet), "Show all" on Everything, and one idle turn of the picture
// pump, and "Show all" on a dialog on screen until its last cell is painted.
#include "quillmoor/ui/dialogs/portrait_picker.h"

#include "quillmoor/ui/kit/widgets.h"
#include "support/art_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace quillmoor::ui;

namespace
{

std::vector<PortraitPickerDialog::Entry> base_game_entries()
{
    std::vector<PortraitPickerDialog::Entry> out;
    for (int i = 0; i < 1594; ++i) {
        std::optional<int> sex;
        if (i < 275) sex = i % 2;
        out.push_back({QStringLiteral("po_%1_").arg(i, 4, 10, QLatin1Char('0')), sex, std::nullopt});
    }
    return out;
}

PortraitPictures pictures()
{
    const QByteArray tga = art_fixtures::solid_tga(128, 256, {120, 90, 60, 255});
    return [tga](const QString&) -> std::optional<QByteArray> { return tga; };
}

void BM_PortraitPickerOpen(benchmark::State& state)
{
    const auto entries = base_game_entries();
    for (auto _ : state) {
        PortraitPickerDialog dialog(entries, pictures(), QStringLiteral("po_0200_"), true);
        benchmark::DoNotOptimize(dialog.shown_resrefs().size());
    }
}
BENCHMARK(BM_PortraitPickerOpen)->Unit(benchmark::kMillisecond);

void BM_PortraitPickerShowAllEverything(benchmark::State& state)
{
    const auto entries = base_game_entries();
    for (auto _ : state) {
        state.PauseTiming();
        PortraitPickerDialog dialog(entries, pictures(), {}, false);
        dialog.audience_control()->button(QStringLiteral("all"))->click();
        auto* all = dialog.scroll_area()->widget()->findChild<QPushButton*>(QStringLiteral("show_all"));
        state.ResumeTiming();
        all->click();
        benchmark::DoNotOptimize(dialog.shown_resrefs().size());
        state.PauseTiming();
        QApplication::processEvents(); // the retired grid goes, outside the timing
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PortraitPickerShowAllEverything)->Unit(benchmark::kMillisecond);

// "Show all" on Everything with the dialog on screen, from the click until every cell is built,
// laid out and painted; longest_turn_ms is the longest event-loop turn meanwhile, the click's
// own included.
void BM_PortraitPickerShowAllShown(benchmark::State& state)
{
    const auto entries = base_game_entries();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = std::make_unique<PortraitPickerDialog>(entries, pictures(), QString(), false);
        dialog->show();
        dialog->audience_control()->button(QStringLiteral("all"))->click();
        QApplication::processEvents();
        auto* all = dialog->scroll_area()->widget()->findChild<QPushButton*>(QStringLiteral("show_all"));
        const QString last = entries.back().resref;
        state.ResumeTiming();
        QElapsedTimer turn;
        turn.start();
        all->click();
        QApplication::processEvents();
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        while (!dialog->cell(last)) {
            turn.restart();
            QApplication::processEvents();
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        }
        turn.restart();
        QApplication::processEvents(); // the last slice laid out and painted
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        state.PauseTiming();
        dialog.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_PortraitPickerShowAllShown)->Unit(benchmark::kMillisecond);

// A filter typed into the whole grid on screen (every cell built): the keystroke's turn, which
// takes the old grid down and builds the first band of the new one.
void BM_PortraitPickerFilterAfterShowAll(benchmark::State& state)
{
    const auto entries = base_game_entries();
    PortraitPickerDialog dialog(entries, pictures(), QString(), false);
    dialog.show();
    dialog.audience_control()->button(QStringLiteral("all"))->click();
    for (auto _ : state) {
        state.PauseTiming();
        dialog.filter_field()->setText({});
        dialog.scroll_area()->widget()->findChild<QPushButton*>(QStringLiteral("show_all"))->click();
        while (!dialog.cell(entries.back().resref))
            QApplication::processEvents();
        QApplication::processEvents();
        state.ResumeTiming();
        dialog.filter_field()->setText(QStringLiteral("po_1"));
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PortraitPickerFilterAfterShowAll)->Unit(benchmark::kMillisecond);

// One idle turn of the pump: a batch of FILL_PER_TICK 128 x 256 pictures decoded, cropped and
// scaled; items are pictures.
void BM_PortraitPickerPumpTurn(benchmark::State& state)
{
    const auto entries = base_game_entries();
    std::int64_t decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = std::make_unique<PortraitPickerDialog>(entries, pictures(), QString(), true);
        const int before = dialog->queued();
        state.ResumeTiming();
        QApplication::processEvents(QEventLoop::AllEvents, 0);
        state.PauseTiming();
        decoded += before - dialog->queued();
        dialog.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(decoded);
}
BENCHMARK(BM_PortraitPickerPumpTurn)->Unit(benchmark::kMillisecond);

} // namespace
