/*
 * Times BicFileReader decoding one character file from the corpus, and reports an error when the
 * file is absent or does not come out valid.
 */
#include "brinmarch/formats/bic_reader.h"
#include "support/corpus.h"

#include <benchmark/benchmark.h>

using namespace brinmarch;

// The full summary of the largest character file: every field, spell, item and bag.
static void BM_BicFileReaderLargestCharacter(benchmark::State& state)
{
    const QString path = corpus::find(QStringLiteral("gff/keriiherbstwind.bic"));
    if (path.isEmpty()) {
        state.SkipWithError("gff/keriiherbstwind.bic is absent");
        return;
    }
    // Read once before the loop, so the bytes per second describe decoding and not disk access.
    const Bytes bytes = corpus::read(path);
    const BicFileReader reader;
    for (auto _ : state) {
        CharacterInfo info = reader.read_bytes(bytes);
        if (!info.is_valid)
            state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_BicFileReaderLargestCharacter);
