/*
 * Times parse_2da over three corpus tables and one generated table, and times cell lookups by
 * column name over that generated table. Text is loaded, decoded or generated before each timed
 * loop, so file access and text building stay out of the figures. The two synthetic benchmarks
 * share one text, built on first use and kept for the rest of the process.
 */
#include "brinmarch/game_data/item_property_tables.h"

#include "support/corpus.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace brinmarch;

namespace {

void parse_fixture(benchmark::State& state, const char* relative)
{
    const QString path = corpus::find(QString::fromLatin1(relative));
    // An absent fixture marks only this benchmark as failed. The return comes before the timed
    // loop, so the other benchmarks still run.
    if (path.isEmpty()) {
        state.SkipWithError("fixture absent");
        return;
    }
    const QByteArray bytes = corpus::read(path);
    // Latin-1 decoding gives one character per byte, so bytes.size() also measures the text handed
    // to the parser.
    const QString text = QString::fromLatin1(bytes);
    for (auto _ : state) {
        Table2da table = parse_2da(text);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// About 10 MB shaped like a large feat or spell table: 50 columns of labels, numbers and "****",
// with a quoted cell now and then.
const QString& synthetic_table()
{
    static const QString text = [] {
        QString out = QStringLiteral("2DA V2.0\n\n   ");
        for (int c = 0; c < 50; ++c)
            out += QStringLiteral("Column%1 ").arg(c);
        out += u'\n';
        // The fixed seed and wrapping 32-bit arithmetic give the same table on every run, which
        // keeps timings comparable.
        std::uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7fff;
        };
        // Size is checked only between rows, so the last row is whole and the text ends slightly
        // past 10,000,000 characters.
        for (int row = 0; out.size() < 10'000'000; ++row) {
            out += QString::number(row).leftJustified(8);
            for (int c = 0; c < 50; ++c) {
                // Of the eight kinds, 0 to 2 give "****", 3 to 5 a number below 5000, 6 a label,
                // and 7 an icon name, or the quoted cell when the row is a multiple of 16.
                const unsigned kind = next() % 8;
                if (kind < 3)
                    out += QStringLiteral("****");
                else if (kind < 6)
                    out += QString::number(next() % 5000);
                else if (kind < 7)
                    out += QStringLiteral("FEAT_LABEL_%1").arg(next());
                else
                    out += (row % 16 == 0) ? QStringLiteral("\"Two words\"") : QStringLiteral("ife_icon");
                out += QStringLiteral("    ");
            }
            out += u'\n';
        }
        return out;
    }();
    return text;
}

} // namespace

static void BM_parse_2da_portraits(benchmark::State& state)
{
    parse_fixture(state, "2da/portraits.2da");
}
BENCHMARK(BM_parse_2da_portraits)->Unit(benchmark::kMillisecond);

static void BM_parse_2da_feat(benchmark::State& state)
{
    parse_fixture(state, "2da/feat.2da");
}
BENCHMARK(BM_parse_2da_feat)->Unit(benchmark::kMillisecond);

static void BM_parse_2da_placeables(benchmark::State& state)
{
    parse_fixture(state, "2da/placeables.2da");
}
BENCHMARK(BM_parse_2da_placeables)->Unit(benchmark::kMillisecond);

static void BM_parse_2da_synthetic_10mb(benchmark::State& state)
{
    const QString& text = synthetic_table();
    for (auto _ : state) {
        Table2da table = parse_2da(text);
        benchmark::DoNotOptimize(table);
    }
    // Bytes of the file the text was decoded from, one per character.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_parse_2da_synthetic_10mb)->Unit(benchmark::kMillisecond);

// One named lookup per row, the way the look tables walk a table.
static void BM_table_2da_cell_ci_every_row(benchmark::State& state)
{
    const Table2da table = parse_2da(synthetic_table());
    for (auto _ : state) {
        qsizetype found = 0;
        // The header spells this column Column17, so the lookup has to match across a difference
        // in case.
        for (const int row : table.row_indices())
            found += table.cell_ci(row, u"column17").has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * table.size());
}
BENCHMARK(BM_table_2da_cell_ci_every_row)->Unit(benchmark::kMillisecond);
