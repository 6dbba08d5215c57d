// Listing and reading a large hak, and rewriting a large save against a plain copy.
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "peak_memory.h"
#include "support/erf_builder.h"
#include "support/sparse_file.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>

using namespace brinmarch;

namespace
{

// READS must not exceed this: the read benchmark steps through the listing by size / READS, here
// 20000 / 500 = 40.
constexpr int HAK_ENTRIES = 20000;
constexpr int READS = 500;
constexpr qint64 BIG_RESOURCE = 256 * 1024;
constexpr int BIG_COUNT = 200; // 200 x 256 KiB = 50 MiB

// Built on first use and shared by all the benchmarks here. The directory and whatever is left in
// it are deleted when the static is destroyed at program exit.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& big_hak()
{
    // The benchmark library may call a benchmark function several times while it settles on an
    // iteration count; the static builds the file on the first call and hands later ones the same
    // path.
    static const QString path = [] {
        std::vector<erf_builder::Resource> res;
        res.reserve(HAK_ENTRIES);
        // Names are padded to five digits, so they stay unique and equally long, res00000 to
        // res19999. Types cycle through 2017 to 2019 and sizes run from 200 to 499 bytes: entry
        // 301 is res00301, type 2018, 201 bytes of 'p'.
        for (int i = 0; i < HAK_ENTRIES; ++i)
            res.push_back({QStringLiteral("res%1").arg(i, 5, 10, QLatin1Char('0')), 2017 + i % 3,
                           QByteArray(200 + i % 300, char('a' + i % 26))});
        const QString p = folder().filePath(QStringLiteral("big.hak"));
        erf_builder::write_file(p, erf_builder::build(res));
        return p;
    }();
    return path;
}

const QString& big_sav()
{
    static const QString path = [] {
        std::vector<erf_builder::Resource> res;
        // Yields area0 to area199, unpadded. The rewrite benchmark replaces area100 of type 2023,
        // so that name and type must stay among these.
        for (int i = 0; i < BIG_COUNT; ++i)
            res.push_back(
                {QStringLiteral("area%1").arg(i), 2023, QByteArray(BIG_RESOURCE, char('A' + i % 26))});
        const QString p = folder().filePath(QStringLiteral("big.sav"));
        erf_builder::write_file(p, erf_builder::build(res, erf_builder::TAG_SAV));
        return p;
    }();
    return path;
}

qint64 file_size(const QString& path)
{
    return QFile(path).size();
}

} // namespace

static void BM_ErfListHak20k(benchmark::State& state)
{
    // Fetched ahead of the loop, which keeps building the file out of the timing.
    const QString path = big_hak();
    for (auto _ : state) {
        ErfReader reader; // a fresh cache: every iteration parses
        benchmark::DoNotOptimize(reader.list_resources(path));
    }
    state.SetItemsProcessed(state.iterations() * HAK_ENTRIES);
    // Counts the header and the lists, not the resource data: 160 + 32 * 20000 = 640160 bytes per
    // listing.
    state.SetBytesProcessed(state.iterations() * (160 + 32 * HAK_ENTRIES));
}
BENCHMARK(BM_ErfListHak20k)->Unit(benchmark::kMillisecond);

static void BM_ErfRead500FromHak20k(benchmark::State& state)
{
    const QString path = big_hak();
    ErfReader reader;
    const QList<ErfResource> all = reader.list_resources(path);
    qint64 bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < READS; ++i) {
            // Spreads the reads over the whole listing: entries 0, 40, 80 and so on up to 19960.
            const ErfResource& r = all[qsizetype(i) * (all.size() / READS)];
            const auto found = reader.find_resource(path, r.filename(), r.res_type);
            const Bytes data = reader.read_resource_bytes(path, *found);
            // Summed as it goes because the resources differ in size.
            bytes += data.size();
            benchmark::DoNotOptimize(data.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * READS);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ErfRead500FromHak20k)->Unit(benchmark::kMillisecond);

static void BM_ErfRewrite50MB(benchmark::State& state)
{
    const QString src = big_sav();
    const QString dst = folder().filePath(QStringLiteral("rewritten.sav"));
    // The new data is 4096 bytes longer than the old, so the rewrite has to cope with a changed
    // resource size.
    const ErfReplacements edit = {{{QStringLiteral("area100"), 2023}, QByteArray(BIG_RESOURCE + 4096, 'z')}};
    for (auto _ : state)
        rewrite_erf(src, edit, dst);
    state.SetBytesProcessed(state.iterations() * file_size(src));
}
BENCHMARK(BM_ErfRewrite50MB)->Unit(benchmark::kMillisecond);

static void BM_PlainCopy50MB(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const QString src = big_sav();
    const fs::path from = QFile::encodeName(src).toStdString();
    const fs::path to = QFile::encodeName(folder().filePath(QStringLiteral("copied.sav"))).toStdString();
    // From the second iteration on the target exists, and without overwrite_existing the copy
    // would throw.
    for (auto _ : state)
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    state.SetBytesProcessed(state.iterations() * file_size(src));
}
BENCHMARK(BM_PlainCopy50MB)->Unit(benchmark::kMillisecond);

// A header claiming 2^31-1 entries in a file grown by a hole (range(0) MB): the directory costs
// the three keys its tables have room for, whatever the file's size.
static void BM_ErfHugeCountBeforeAHole(benchmark::State& state)
{
    QByteArray bytes = erf_builder::build({{QStringLiteral("module"), 2014, QByteArray("IFO")},
                                           {QStringLiteral("area001"), 2012, QByteArray("ARE")},
                                           {QStringLiteral("area001"), 2023, QByteArray("GIT")}},
                                          erf_builder::TAG_SAV);
    // Patched after building, so the count no longer matches the three entries the tables were
    // laid out for.
    erf_builder::set_u32(bytes, 16, 0x7FFFFFFF);
    const QString path = folder().filePath(QStringLiteral("huge.sav"));
    // The shift turns MB into bytes in 64 bits; 3072 MB is 3221225472, too big for a signed 32-bit
    // integer.
    if (!sparse_file::write(path, bytes, qint64(state.range(0)) << 20)) {
        state.SkipWithError("this file system keeps no holes");
        return;
    }
    for (auto _ : state) {
        ErfReader reader;
        benchmark::DoNotOptimize(reader.list_resources(path));
    }
    QFile::remove(path);
}
BENCHMARK(BM_ErfHugeCountBeforeAHole)->Arg(512)->Arg(3072)->Unit(benchmark::kMillisecond);

// A header whose key and resource lists fill a hole of range(0) MB: 1 GB of lists, or for 3072
// 2^31-1 entries with the resource list past 2 GB. The directory ends at the hole's first key,
// a key of zeros; "peak_MB" is the run's peak resident memory.
static void BM_ErfListsFillingAHole(benchmark::State& state)
{
    const qint64 size = qint64(state.range(0)) << 20;
    const bool filling = size < (qint64(2) << 30);
    // Each entry takes a 24-byte key and 8 bytes in the resource list. For 512 MB that gives
    // (536870912 - 160) / 32 = 16777211 entries, and the lists end exactly at the end of the file.
    const qint64 count = filling ? (size - 160) / 32 : 0x7FFFFFFF;
    QByteArray bytes = erf_builder::build({}, erf_builder::TAG_SAV);
    erf_builder::set_u32(bytes, 16, std::uint32_t(count));
    erf_builder::set_u32(bytes, 24, 160);
    // The resource list follows the last key. With 2^31-1 entries that offset would not fit the
    // 32-bit field, so the largest case uses a fixed one.
    erf_builder::set_u32(bytes, 28, filling ? std::uint32_t(160 + 24 * count) : 0x7FFFFFF0u);
    const QString path = folder().filePath(QStringLiteral("hole.sav"));
    if (!sparse_file::write(path, bytes, size)) {
        state.SkipWithError("this file system keeps no holes");
        return;
    }
    // Filter rules apply to the whole process, so they are set after the early return and replaced
    // once the loop is done.
    QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.formats.erf_reader.warning=false"));
    // Comes after the file is written, to leave the set-up out of the measured peak.
    peak_memory::reset();
    for (auto _ : state) {
        ErfReader reader;
        benchmark::DoNotOptimize(reader.read_info(path));
    }
    QLoggingCategory::setFilterRules(QString());
    state.counters["peak_MB"] = peak_memory::mb();
    QFile::remove(path);
}
BENCHMARK(BM_ErfListsFillingAHole)->Arg(512)->Arg(1024)->Arg(3072)->Unit(benchmark::kMillisecond);
