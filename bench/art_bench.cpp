/*
 * Times three kinds of game data lookup: the options of item properties, icons composed from
 * layers, and the index of a stack of haks. The first two run cold, with the object under test
 * rebuilt every round, and warm, with one object kept throughout so that later rounds can use what
 * it has cached. Their data comes from a table folder in the corpus and from an in-memory source,
 * while the haks are written to a temporary folder.
 */
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/item_icons.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/game_data/resource_stack.h"

#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/folder_table_reader.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

using namespace brinmarch;

namespace
{

void property_options(benchmark::State& state, bool warm)
{
    const QString table = corpus::find(QStringLiteral("2da/itempropdef.2da"));
    if (table.isEmpty()) {
        state.SkipWithError("fixture absent");
        return;
    }
    // The reader is given the whole folder, so the tables that itempropdef refers to are looked up
    // beside it.
    const QString folder = QFileInfo(table).absolutePath();
    auto build = [&] {
        return std::make_unique<ItemPropertyTables>(std::make_shared<FolderTableReader>(folder), std::nullopt,
                                                    std::nullopt);
    };
    auto tables = build();
    for (auto _ : state) {
        if (!warm) tables = build();
        for (int id : tables->property_ids()) {
            benchmark::DoNotOptimize(tables->subtype_options(id));
            // A property may have no cost table, in which case its subtypes alone are timed.
            if (auto cost = tables->cost_table_for(id)) benchmark::DoNotOptimize(tables->cost_options(*cost));
        }
    }
}

void BM_PropertyOptionsEveryTypeCold(benchmark::State& state)
{
    property_options(state, false);
}
void BM_PropertyOptionsEveryTypeWarm(benchmark::State& state)
{
    property_options(state, true);
}
BENCHMARK(BM_PropertyOptionsEveryTypeCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyOptionsEveryTypeWarm)->Unit(benchmark::kMicrosecond);

// Serves resources from a map, so icon composition is timed without disk reads. Lookups lower-case
// the name but stored keys are left as they are, so they must be added in lower case to be found.
class MemoryBase final : public ResourceSource
{
public:
    std::map<std::pair<QString, std::uint16_t>, Bytes> resources;
    std::optional<Bytes> read(const QString& resref, std::uint16_t type) const override
    {
        const auto it = resources.find({resref.toLower(), type});
        if (it == resources.end()) return std::nullopt;
        return it->second;
    }
};

// Builds an uncompressed 32-bit TGA: an 18-byte header, then four bytes a pixel. Only the low
// bytes of width and height are set, so size must stay below 256. Alpha alternates between 128 and
// 255, which gives the layers partly transparent pixels to blend.
Bytes tga32(int size, unsigned char shade)
{
    Bytes out(18, '\0');
    out[2] = 2;
    out[12] = char(size);
    out[14] = char(size);
    out[16] = 32;
    out[17] = 0x28;
    for (int i = 0; i < size * size; ++i)
        out.append(QByteArray(1, char(shade)).repeated(3) + char(i % 2 ? 255 : 128));
    return out;
}

// 500 composite items of 32 x 32 layers (b, m, t), each distinct.
void icon_composition(benchmark::State& state, bool warm)
{
    auto base = std::make_shared<MemoryBase>();
    base->resources[{"baseitems", RES_TYPE_2DA}] =
        "2DA V2.0\n\n   label ItemClass DefaultIcon ModelType\n0 sword wswls iwswls_b_011 2\n";
    // Makes 150 layer icons. The shade n * 5 peaks at 250, so it fits a byte and differs for each
    // n.
    for (int n = 1; n <= 50; ++n)
        for (char layer : {'b', 'm', 't'})
            base->resources[{QStringLiteral("iwswls_%1_%2").arg(layer).arg(n, 3, 10, QLatin1Char('0')),
                             RES_TYPE_TGA}] = tga32(32, static_cast<unsigned char>(n * 5));
    IconSourceOptions options;
    options.base = base;
    auto source = std::make_unique<ItemIconSource>(std::nullopt, std::nullopt, options);
    for (auto _ : state) {
        if (!warm) source = std::make_unique<ItemIconSource>(std::nullopt, std::nullopt, options);
        // The first two parts alone make each i distinct: i = 73 gives parts 24, 2 and 4. The
        // parts peak at 50, 10 and 7, all within the numbers written above.
        for (int i = 0; i < 500; ++i)
            benchmark::DoNotOptimize(source->icon_image(
                0, 1 + i % 50, {.model_part2 = 1 + (i / 50) % 10, .model_part3 = 1 + i % 7}));
    }
    state.SetItemsProcessed(state.iterations() * 500);
}

void BM_IconComposition500Cold(benchmark::State& state)
{
    icon_composition(state, false);
}
void BM_IconComposition500Warm(benchmark::State& state)
{
    icon_composition(state, true);
}
BENCHMARK(BM_IconComposition500Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconComposition500Warm)->Unit(benchmark::kMicrosecond);

// The art index of a hak folder: 20 haks of 2,000 textures each.
void BM_ResourceStackIndex20Haks(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the round
    // count; the haks are then written once.
    static QTemporaryDir dir;
    static QStringList haks;
    if (haks.isEmpty()) {
        for (int h = 0; h < 20; ++h) {
            std::vector<erf_builder::Resource> resources;
            for (int r = 0; r < 2000; ++r)
                resources.push_back({QStringLiteral("tex%1_%2").arg(h).arg(r), RES_TYPE_TGA, "x"});
            const QString path = dir.filePath(QStringLiteral("hak%1.hak").arg(h));
            erf_builder::write_file(path, erf_builder::build(resources));
            haks.append(path);
        }
    }
    for (auto _ : state) {
        ResourceStack stack(haks, std::optional<QString>());
        // Asks for the last texture of the last hak. The stack is built inside the loop, so its
        // indexing is part of each round.
        benchmark::DoNotOptimize(stack.has(QStringLiteral("tex19_1999"), RES_TYPE_TGA));
    }
    // 20 haks times 2,000 textures; keep it in step with the loops above.
    state.SetItemsProcessed(state.iterations() * 40000);
}
BENCHMARK(BM_ResourceStackIndex20Haks)->Unit(benchmark::kMillisecond);

} // namespace
