/*
 * Times loading the KEY index of a game folder and reading single resources out of a BIF. Each
 * benchmark lays out a temporary game folder before its loop and hands the path to KeyBifReader.
 * The index benchmarks ask for a reader in each iteration and rate themselves by the size of the
 * KEY data, while the resource benchmark keeps one reader throughout and counts the bytes it gets
 * back.
 */
#include "brinmarch/formats/key_bif_reader.h"
#include "support/corpus.h"
#include "support/key_bif_builder.h"
#include "support/sparse_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using brinmarch::KeyBifReader;

namespace {

// A game folder whose data/nwn_base.key is the corpus chitin.key; empty when it is absent.
struct ChitinInstall {
    QTemporaryDir dir;
    qint64 key_size = 0;
    bool ok = false;
    ChitinInstall()
    {
        const QString key = corpus::find(QStringLiteral("key/chitin.key"));
        // Leaves ok false, which the benchmarks test before they use the folder.
        if (key.isEmpty())
            return;
        QDir().mkpath(dir.path() + QStringLiteral("/data"));
        const QString target = dir.path() + QStringLiteral("/data/nwn_base.key");
        // A link saves copying the file; the copy is made only when linking fails.
        ok = QFile::link(key, target) || QFile::copy(key, target);
        key_size = QFileInfo(key).size();
    }
};

void BM_KeyLoadChitin(benchmark::State& state)
{
    ChitinInstall install;
    if (!install.ok) {
        state.SkipWithError("key/chitin.key is absent");
        return;
    }
    for (auto _ : state) {
        // Construction and destruction both fall inside the timed loop.
        KeyBifReader reader(install.dir.path());
        benchmark::DoNotOptimize(reader.size());
    }
    state.SetBytesProcessed(state.iterations() * install.key_size);
}
BENCHMARK(BM_KeyLoadChitin)->Unit(benchmark::kMillisecond);

// What every base-table fallback pays when it asks for a fresh reader.
void BM_ForInstallChitin(benchmark::State& state)
{
    ChitinInstall install;
    if (!install.ok) {
        state.SkipWithError("key/chitin.key is absent");
        return;
    }
    // Same folder as BM_KeyLoadChitin, so the gap between the two is the difference between
    // for_install and plain construction.
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyBifReader::for_install(install.dir.path()));
    state.SetBytesProcessed(state.iterations() * install.key_size);
}
BENCHMARK(BM_ForInstallChitin)->Unit(benchmark::kMillisecond);

// A KEY of 44,000 keys over 30 BIFs, as large as the base game's, followed by a hole of
// range(0) MB: only its tables are read.
void BM_KeyLoadBeforeAHole(benchmark::State& state)
{
    QStringList bifs;
    for (int i = 0; i < 30; ++i)
        bifs << QStringLiteral("data\\bif%1.bif").arg(i);
    std::vector<fixtures::KeyEntry> keys;
    // The BIF's index goes above bit 20 and the resource's place in that BIF below it: i = 61
    // gives BIF 1, entry 2, so 1,048,578. The largest entry is 1,466, well within the low 20 bits.
    for (std::uint32_t i = 0; i < 44000; ++i)
        keys.push_back({QByteArray("res") + QByteArray::number(i), 2017, (i % 30) << 20 | i / 30});
    QTemporaryDir dir;
    const QByteArray bytes = fixtures::build_key(bifs, keys);
    QDir().mkpath(dir.path() + QStringLiteral("/data"));
    // The hole needs 64-bit sizes: 3072 << 20 is 3,221,225,472, more than a signed 32-bit integer
    // holds.
    if (!sparse_file::write(dir.path() + QStringLiteral("/data/nwn_base.key"), bytes,
                            bytes.size() + (qint64(state.range(0)) << 20))) {
        state.SkipWithError("this file system keeps no holes");
        return;
    }
    for (auto _ : state) {
        KeyBifReader reader(dir.path());
        benchmark::DoNotOptimize(reader.size());
    }
    // Leaves the hole out of the count, so the rates for 512 and 3072 MB should agree as long as
    // loading does not depend on the file's length.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_KeyLoadBeforeAHole)->Arg(512)->Arg(3072)->Unit(benchmark::kMillisecond);

// One resource pulled from a BIF per iteration: open, two seeks, three reads.
void BM_BifReadResource(benchmark::State& state)
{
    QTemporaryDir dir;
    std::vector<fixtures::BifResource> resources;
    for (int i = 0; i < 400; ++i)
        resources.push_back({QStringLiteral("table%1").arg(i), brinmarch::RES_TYPE_2DA,
                             QByteArray(4096, char('a' + i % 26))});
    fixtures::write_install(dir.path(), {{QStringLiteral("data\\2da.bif"), resources}});
    // Built once, outside the loop, so loading the index is not part of the read time.
    KeyBifReader reader(dir.path());
    QStringList names;
    for (const auto& r : resources)
        names << r.resref;
    qint64 bytes = 0;
    int i = 0;
    for (auto _ : state) {
        // Goes round the 400 names in turn, so a resource comes up again only after the 399
        // others.
        const auto data = reader.read(names[i++ % names.size()], brinmarch::RES_TYPE_2DA);
        bytes += data ? data->size() : 0;
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BifReadResource)->Unit(benchmark::kMicrosecond);

} // namespace
