/*
 * Times the id picker dialog in two situations: opened from nothing to a painted table, and
 * already open while its search text changes. Both use generated items and options made before the
 * timed loop. Each pass runs the event loop and then repaints the table's viewport directly, so
 * the painting falls inside the measurement.
 */
#include "quillmoor/ui/dialogs/id_picker_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeView>
#include <benchmark/benchmark.h>

using namespace quillmoor;

namespace
{

// A PRC-sized feat list: names that share words, so a needle keeps many rows.
ui::PickerItems many_feats(int count)
{
    // The pair of words repeats every 64 ids and the trailing number keeps names distinct: id 10
    // takes words[2] and words[1], giving "Epic Greater 10".
    static const char* const words[] = {"Improved", "Greater", "Epic",  "Weapon",
                                        "Focus",    "Spell",   "Power", "Strike"};
    ui::PickerItems items;
    items.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        items.push_back({i, QStringLiteral("%1 %2 %3").arg(words[i % 8], words[(i / 8) % 8]).arg(i)});
    return items;
}

// Marks every third id and puts every fifth under "applicable", so id 15 has both. No id is
// assigned to "taken".
ui::IdPickerOptions feat_options(int count)
{
    ui::IdPickerOptions o;
    for (int i = 0; i < count; i += 3)
        o.mark_ids.insert(i);
    o.mark_label = QStringLiteral("PRC");
    o.value_header = QStringLiteral("Feat");
    o.categories = {{"all", "All"}, {"applicable", "Applicable"}, {"taken", "Taken"}};
    for (int i = 0; i < count; i += 5)
        o.category_of[i] = QStringLiteral("applicable");
    return o;
}

void BM_IdPickerOpen(benchmark::State& state)
{
    const ui::PickerItems items = many_feats(int(state.range(0)));
    const ui::IdPickerOptions options = feat_options(int(state.range(0)));
    for (auto _ : state) {
        // The dialog is local to the pass, so its construction and destruction are both timed.
        ui::IdPickerDialog dialog(QStringLiteral("Add a Feat"), items, options);
        dialog.show();
        QCoreApplication::processEvents();
        dialog.table()->viewport()->repaint();
        benchmark::DoNotOptimize(dialog.selected_id());
    }
}
BENCHMARK(BM_IdPickerOpen)->Arg(10)->Arg(4000)->Unit(benchmark::kMillisecond);

// One keystroke: the needle grows by a letter and the table filters and repaints.
void BM_IdPickerKeystroke(benchmark::State& state)
{
    const ui::PickerItems items = many_feats(int(state.range(0)));
    ui::IdPickerDialog dialog(QStringLiteral("Add a Feat"), items, feat_options(int(state.range(0))));
    dialog.show();
    QCoreApplication::processEvents();
    bool longer = false;
    for (auto _ : state) {
        // Alternating the needle makes every pass a real text change, since setting the same text
        // again would signal none. Half the passes therefore shorten it.
        dialog.search_field()->setText(longer ? QStringLiteral("gre") : QStringLiteral("gr"));
        QCoreApplication::processEvents();
        dialog.table()->viewport()->repaint();
        longer = !longer;
    }
}
BENCHMARK(BM_IdPickerKeystroke)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
