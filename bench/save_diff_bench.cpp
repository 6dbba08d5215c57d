// The save diff as the Backups & Diff screen first meets it: the first diff in a process, of a
// backup against the identical save it left behind, beside a plain byte comparison of the two
// archives (what `cmp` does). Run it on its own for a fresh-process figure:
//   quillmoor_bench --benchmark_filter=FirstRun
#include "peak_memory.h"
#include "quillmoor/save/save_diff.h"
#include "quillmoor/save/save_game.h"
#include "support/save_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace quillmoor;

namespace
{

constexpr qint64 MB = 1024 * 1024;

// Two identical 100 MB saves, built once per process; their folders. A child process builds
// them, so this process's allocator has never held their bytes and the first diff meets memory
// as a freshly started editor does.
const std::pair<QString, QString>& identical_saves()
{
    static QTemporaryDir dir;
    static const std::pair<QString, QString> saves = [] {
        const QString a = dir.filePath(QStringLiteral("backup"));
        const QString b = dir.filePath(QStringLiteral("current"));
        const pid_t child = fork();
        if (child == 0) {
            save_builder::write_padded_save(dir.path(), QStringLiteral("backup"), 100 * MB);
            QDir().mkpath(b);
            bool copied = true;
            for (const QString& name : QDir(a).entryList(QDir::Files))
                copied = copied && QFile::copy(QDir(a).filePath(name), QDir(b).filePath(name));
            _exit(copied ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            qFatal("cannot build the test saves");
        return std::pair{a, b};
    }();
    return saves;
}

qint64 archive_size(const QString& folder)
{
    return QFileInfo(*SaveGame{folder}.sav_path()).size();
}

} // namespace

static void BM_DiffIdenticalSaves100MBFirstRun(benchmark::State& state)
{
    const auto& [a, b] = identical_saves();
    peak_memory::reset();
    for (auto _ : state) {
        const SaveDiff diff = diff_saves(SaveGame{a}, SaveGame{b}, 200);
        if (!diff.is_empty()) state.SkipWithError("identical saves differ");
    }
    state.SetBytesProcessed(state.iterations() * (archive_size(a) + archive_size(b)));
    state.counters["peak_MB"] = peak_memory::mb();
}
BENCHMARK(BM_DiffIdenticalSaves100MBFirstRun)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: both archives read front to back through two 256 KiB buffers and compared.
static void BM_CompareArchiveBytes100MBFirstRun(benchmark::State& state)
{
    const auto& [a, b] = identical_saves();
    std::vector<char> ba(256 * 1024), bb(256 * 1024);
    for (auto _ : state) {
        QFile fa(*SaveGame{a}.sav_path()), fb(*SaveGame{b}.sav_path());
        if (!fa.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
            !fb.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            state.SkipWithError("cannot open the archives");
            break;
        }
        bool same = true;
        for (qint64 n; same && (n = fa.read(ba.data(), qint64(ba.size()))) > 0;)
            same = fb.read(bb.data(), n) == n && std::memcmp(ba.data(), bb.data(), size_t(n)) == 0;
        if (!same) state.SkipWithError("identical archives differ");
    }
    state.SetBytesProcessed(state.iterations() * (archive_size(a) + archive_size(b)));
}
BENCHMARK(BM_CompareArchiveBytes100MBFirstRun)->Iterations(1)->Unit(benchmark::kMillisecond);
