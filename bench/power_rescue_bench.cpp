#include "brinmarch/formats/erf_reader.h"
#include "quillmoor/edits/power_rescue.h"

#include "support/erf_builder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

using namespace quillmoor;

namespace
{

constexpr int MODULES = 30;
constexpr int SCRIPTS_PER_MODULE = 400;
constexpr int HAKS = 10;
constexpr int ART_PER_HAK = 5000;
constexpr int TAGS = 20;

// Thirty modules of 400 compiled scripts and 400 sources (a few of them dispatchers), then ten
// art haks without scripts. Half the tags are found compiled in the last module, a quarter as
// branches of the first, the rest nowhere, so the search has to walk every archive.
struct World {
    QTemporaryDir dir;
    QStringList sources;
    QStringList tags;

    World()
    {
        for (int t = 0; t < TAGS; ++t)
            tags << QStringLiteral("power_%1").arg(t);
        for (int m = 0; m < MODULES; ++m) {
            std::vector<erf_builder::Resource> resources;
            for (int s = 0; s < SCRIPTS_PER_MODULE; ++s) {
                const QString name = QStringLiteral("m%1_s%2").arg(m).arg(s);
                resources.push_back(
                    {name, RES_TYPE_NCS, QByteArray("NCS V1.0 ") + name.toLatin1() + " m0_s1"});
                QByteArray text = "void main()\n{\n    int n = " + QByteArray::number(s) + ";\n}\n";
                if (m == 0 && s < TAGS / 4)
                    text = "void main()\n{\n    if (GetTag(GetItemActivated()) == \"power_" +
                           QByteArray::number(TAGS / 2 + s) + "\") {\n        Go();\n    }\n}\n";
                resources.push_back({name, RES_TYPE_NSS, text});
            }
            if (m == MODULES - 1)
                for (int t = 0; t < TAGS / 2; ++t)
                    resources.push_back({tags[t], RES_TYPE_NCS, QByteArray("NCS V1.0 m29_s1 m29_s2")});
            sources << write(QStringLiteral("module%1.mod").arg(m, 2, 10, QLatin1Char('0')), resources);
        }
        for (int h = 0; h < HAKS; ++h) {
            std::vector<erf_builder::Resource> resources;
            for (int r = 0; r < ART_PER_HAK; ++r)
                resources.push_back({QStringLiteral("h%1_t%2").arg(h).arg(r), 3, QByteArray("tga")});
            sources << write(QStringLiteral("art%1.hak").arg(h, 2, 10, QLatin1Char('0')), resources);
        }
    }

    QString write(const QString& name, const std::vector<erf_builder::Resource>& resources)
    {
        const QString path = QDir(dir.path()).filePath(name);
        erf_builder::write_file(path, erf_builder::build(resources));
        return path;
    }
};

const World& world()
{
    static const World w;
    return w;
}

// The window's scan: a fresh reader each time, so every key list is parsed. Target: well under a
// second for forty archives, growing with the archives rather than the tags.
void BM_SearchSourcesManyFreshReader(benchmark::State& state)
{
    const World& w = world();
    for (auto _ : state) {
        brinmarch::ErfReader reader;
        benchmark::DoNotOptimize(search_sources_many(w.tags, w.sources, {}, &reader));
    }
}
BENCHMARK(BM_SearchSourcesManyFreshReader)->Unit(benchmark::kMillisecond);

// With the key lists cached, what is left is the script reads the tags need.
void BM_SearchSourcesManySharedReader(benchmark::State& state)
{
    const World& w = world();
    brinmarch::ErfReader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(search_sources_many(w.tags, w.sources, {}, &reader));
}
BENCHMARK(BM_SearchSourcesManySharedReader)->Unit(benchmark::kMillisecond);

} // namespace
