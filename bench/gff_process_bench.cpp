// The GFF round trip as a whole process (start, read an area, write it back, exit), ours
// against another format tool named by QUILLMOOR_GFF_PEER (run as `PEER -i IN -o OUT`), and the
// first decode in a fresh process against a warm one. Each run takes the best of its samples.
#include "support/corpus.h"
#include "brinmarch/formats/gff_writer.h"
#include "support/gff_samples.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace brinmarch;

namespace {

// A .are of about 682 KiB, of the synthetic area's creatures and items.
QString synthetic_area(const QTemporaryDir& dir)
{
    // The same call as the 682 KiB area in gff_bench.cpp, so the whole-process times can be set
    // against the in-process ones.
    const Gff are = gff_samples::area_are(qint64(570) * 1024);
    const QString path = dir.filePath(QStringLiteral("synthetic.are"));
    // Closed, and so flushed, when this function returns, before a child process opens the file by
    // its path.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(write_gff(are)) < 0)
        return {};
    return path;
}

// Runs a program to its end; its wall time in ms, or a negative number when it failed.
double run_ms(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess p;
    QElapsedTimer clock;
    // Started before the program is, so that launching it counts as well as its work and its exit.
    clock.start();
    p.start(program, args);
    // A program that cannot start, runs past 60 seconds, crashes or returns a non-zero code ends
    // here alike.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (output)
        *output = p.readAllStandardOutput();
    return ms;
}

// Runs our tool, then the peer if one is set, on the same input in each iteration, so a change in
// the machine's load tends to reach both. An empty input selects the synthetic area.
void round_trip(benchmark::State& state, const QString& input)
{
    // Holds the output and any synthetic input, and deletes them on return, so it must outlive the
    // runs.
    QTemporaryDir dir;
    const QString in = input.isEmpty() ? synthetic_area(dir) : input;
    if (in.isEmpty()) {
        state.SkipWithError("fixture not found");
        return;
    }
    const QString out = dir.filePath(QStringLiteral("out.are"));
    const QString peer = qEnvironmentVariable("QUILLMOOR_GFF_PEER");
    // Larger than any real time, so the first sample replaces it.
    double ours_best = 1e300, peer_best = 1e300;
    for (auto _ : state) {
        const double ours = run_ms(QStringLiteral(GFF_ROUND_TRIP), {in, out});
        if (ours < 0) {
            state.SkipWithError("gff_round_trip failed");
            return;
        }
        ours_best = std::min(ours_best, ours);
        // The library wants seconds: 45 ms is passed as 0.045. Only our own run is reported here;
        // the peer's time goes to the counters.
        state.SetIterationTime(ours / 1e3);
        if (!peer.isEmpty()) {
            const double theirs = run_ms(peer, {QStringLiteral("-i"), in, QStringLiteral("-o"), out});
            if (theirs < 0) {
                state.SkipWithError("the peer tool failed");
                return;
            }
            peer_best = std::min(peer_best, theirs);
        }
    }
    state.counters["KiB"] = double(QFileInfo(in).size()) / 1024;
    state.counters["ours_best_ms"] = ours_best;
    if (!peer.isEmpty()) {
        state.counters["peer_best_ms"] = peer_best;
        // Below 1 when ours is faster: 30 ms against 60 ms gives 0.5.
        state.counters["ratio"] = ours_best / peer_best;
    }
}

// The child process times its own decodes and prints them; the wall time from run_ms serves only
// to detect failure.
void first_decode(benchmark::State& state, const QString& input)
{
    QTemporaryDir dir;
    const QString in = input.isEmpty() ? synthetic_area(dir) : input;
    if (in.isEmpty()) {
        state.SkipWithError("fixture not found");
        return;
    }
    const QString out = dir.filePath(QStringLiteral("out.are"));
    double first_best = 1e300, warm_best = 1e300;
    for (auto _ : state) {
        QByteArray report;
        const QStringList args = {QStringLiteral("--decode-times"), in, out};
        if (run_ms(QStringLiteral(GFF_ROUND_TRIP), args, &report) < 0) {
            state.SkipWithError("gff_round_trip failed");
            return;
        }
        // Negative until the matching line turns up in the report.
        double first = -1, warm = -1;
        for (const QByteArray& line : report.split('\n')) {
            // Takes lines of exactly two words, such as "first_decode_ms 12.5", and passes over
            // the rest.
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] == "first_decode_ms")
                first = words[1].toDouble();
            else if (words.size() == 2 && words[0] == "warm_decode_ms")
                warm = words[1].toDouble();
        }
        if (first < 0 || warm <= 0) {
            state.SkipWithError("gff_round_trip printed no decode times");
            return;
        }
        first_best = std::min(first_best, first);
        warm_best = std::min(warm_best, warm);
        state.SetIterationTime(first / 1e3);
    }
    state.counters["first_best_ms"] = first_best;
    state.counters["warm_best_ms"] = warm_best;
    state.counters["first_over_warm"] = first_best / warm_best;
}

QString real_area() { return corpus::find(QStringLiteral("gff/test_area.are")); }

} // namespace

// UseManualTime makes the library take the value given to SetIterationTime in place of its own
// clock, and the count is fixed at 20 program runs.
BENCHMARK_CAPTURE(round_trip, synthetic_682k_are, QString())
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(round_trip, test_area_are, real_area())
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_decode, synthetic_682k_are, QString())
    ->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
