// Reads a GFF file, writes it back as GFF and exits: the whole-process round trip that the
// GFF benchmarks time against other tools. With --decode-times it also prints how long the
// first decode in the process took and the best of later decodes of the same bytes.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace brinmarch;

namespace {

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int usage()
{
    std::fprintf(stderr, "usage: gff_round_trip [--decode-times] IN OUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool decode_times = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--decode-times") == 0) {
        decode_times = true;
        ++arg;
    }
    if (argc - arg != 2)
        return usage();

    QFile in(QString::fromLocal8Bit(argv[arg]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[arg]);
        return 1;
    }
    const Bytes bytes = in.readAll();
    try {
        const auto start = std::chrono::steady_clock::now();
        const Gff gff = read_gff(bytes);
        const double first = ms_since(start);
        const Bytes out = write_gff(gff);
        QFile file(QString::fromLocal8Bit(argv[arg + 1]));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
            std::fprintf(stderr, "cannot write %s\n", argv[arg + 1]);
            return 1;
        }
        if (decode_times) {
            double warm = 1e300;
            for (int i = 0; i < 20; ++i) {
                const auto again = std::chrono::steady_clock::now();
                const Gff copy = read_gff(bytes);
                warm = std::min(warm, ms_since(again));
            }
            std::printf("first_decode_ms %.4f\nwarm_decode_ms %.4f\n", first, warm);
        }
    } catch (const FormatError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
