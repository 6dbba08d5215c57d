#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/tlk_reader.h"
#include "peak_memory.h"
#include "support/sparse_file.h"
#include "support/tlk_builder.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <optional>

using brinmarch::TlkReader;
using brinmarch::TlkTable;

namespace {

constexpr int STRINGS = 10000;

// 10,000 strings of 20 to 200 bytes, some with Windows-1252 punctuation, some Latin-1 only.
QByteArray synthetic_table()
{
    std::vector<fixtures::TlkEntry> entries;
    for (int i = 0; i < STRINGS; ++i) {
        QByteArray text = "String " + QByteArray::number(i) + (i % 3 == 0 ? " \x93quoted\x94 " : " caf\xE9 ");
        text += QByteArray(i % 180, char('a' + i % 26));
        if (i % 17 == 0)
            text += '\x81';
        entries.push_back({text, i % 11 == 0 ? 0u : 1u});
    }
    return fixtures::build_tlk(entries);
}

void BM_TlkLookups(benchmark::State& state)
{
    const std::optional<TlkTable> table = TlkReader::parse(synthetic_table(), QStringLiteral("bench.tlk"));
    if (!table) {
        state.SkipWithError("synthetic table did not load");
        return;
    }
    qint64 chars = 0;
    for (auto _ : state) {
        // 10,000 lookups in a scattered order.
        for (int i = 0; i < STRINGS; ++i) {
            const std::optional<QString> text = table->get((i * 7919) % STRINGS);
            chars += text ? text->size() : 0;
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetBytesProcessed(chars); // one byte of the file per character
    state.SetItemsProcessed(state.iterations() * STRINGS);
}
BENCHMARK(BM_TlkLookups)->Unit(benchmark::kMicrosecond);

// Loading a table: one read of the file; nothing is decoded yet.
void BM_TlkRead(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.tlk"));
    const QByteArray bytes = synthetic_table();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("could not write the table");
        return;
    }
    file.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(TlkReader::read(path));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_TlkRead)->Unit(benchmark::kMicrosecond);

// The same table followed by a hole of range(0) MB: only the entries and strings are read.
void BM_TlkReadBeforeAHole(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.tlk"));
    const QByteArray bytes = synthetic_table();
    if (!sparse_file::write(path, bytes, bytes.size() + (qint64(state.range(0)) << 20))) {
        state.SkipWithError("this file system keeps no holes");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TlkReader::read(path));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_TlkReadBeforeAHole)->Arg(512)->Arg(3072)->Unit(benchmark::kMillisecond);

// A header whose entries, all empty, fill a hole of range(0) MB: nothing of the hole is read or
// kept. "peak_MB" is the run's peak resident memory.
void BM_TlkEmptyEntriesFillingAHole(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.tlk"));
    const std::uint32_t count = std::uint32_t(((qint64(state.range(0)) << 20) - 20) / 40);
    QByteArray bytes("TLK V3.0");
    for (const std::uint32_t word : {0u, count, 20 + 40 * count})
        brinmarch::put_u32(bytes, word);
    if (!sparse_file::write(path, bytes, 20 + 40 * qint64(count))) {
        state.SkipWithError("this file system keeps no holes");
        return;
    }
    peak_memory::reset();
    for (auto _ : state)
        benchmark::DoNotOptimize(TlkReader::read(path));
    state.counters["peak_MB"] = peak_memory::mb();
}
BENCHMARK(BM_TlkEmptyEntriesFillingAHole)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
