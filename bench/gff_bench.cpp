/*
 * Times three operations on GFF data: parsing bytes into a tree, encoding a tree to bytes, and
 * copying a tree. The registrations at the end feed each loop either a corpus file or a synthetic
 * area. A missing corpus file arrives as an empty array, which the read and write loops turn into
 * a skipped run. All three rate themselves by the size of the encoded bytes, so their figures for
 * one input can be compared.
 */
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "support/corpus.h"
#include "support/gff_samples.h"

#include <benchmark/benchmark.h>

using namespace brinmarch;

namespace {

QByteArray fixture(const char* name)
{
    const QString path = corpus::find(QStringLiteral("gff/") + QLatin1String(name));
    return path.isEmpty() ? QByteArray() : corpus::read(path);
}

const QByteArray& synthetic_10mb()
{
    // Built on the first call and kept, since the library may enter a benchmark function several
    // times while it settles the iteration count.
    static const QByteArray bytes = write_gff(gff_samples::area_git(10 << 20));
    return bytes;
}

// The area the whole-process benchmarks round-trip, about 682 KiB.
const QByteArray& synthetic_682k()
{
    static const QByteArray bytes = write_gff(gff_samples::area_are(qint64(570) * 1024));
    return bytes;
}

void read_bench(benchmark::State& state, const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        state.SkipWithError("fixture not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(read_gff(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void write_bench(benchmark::State& state, const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        state.SkipWithError("fixture not found");
        return;
    }
    // Parsed before the loop, so that only the encoding is timed.
    const Gff tree = read_gff(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(write_gff(tree));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void copy_bench(benchmark::State& state, const QByteArray& bytes)
{
    const Gff tree = read_gff(bytes);
    for (auto _ : state) {
        // The copy dies at the end of the pass, so its destruction is timed too.
        Gff copy = tree;
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

// The macro puts these arguments inside a lambda, so a file is read when its benchmark runs, not
// at registration.
BENCHMARK_CAPTURE(read_bench, keriiherbstwind_bic, fixture("keriiherbstwind.bic"));
BENCHMARK_CAPTURE(write_bench, keriiherbstwind_bic, fixture("keriiherbstwind.bic"));
BENCHMARK_CAPTURE(read_bench, test_area_git, fixture("test_area.git"));
BENCHMARK_CAPTURE(write_bench, test_area_git, fixture("test_area.git"));
BENCHMARK_CAPTURE(read_bench, synthetic_682k_are, synthetic_682k())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_bench, synthetic_682k_are, synthetic_682k())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_bench, synthetic_10mb_git, synthetic_10mb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_bench, synthetic_10mb_git, synthetic_10mb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copy_bench, synthetic_10mb_git, synthetic_10mb())->Unit(benchmark::kMillisecond);
