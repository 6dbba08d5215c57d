// Reading one large area for the Area Contents screen: from the save's archive, from bytes
// in memory, and as a session stages it (the edited tree written out, then read).
#include "quillmoor/save/save_area.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/session/staged_area.h"
#include "support/gff_samples.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quillmoor;
using namespace brinmarch;

namespace
{

const QString AREA = QStringLiteral("bree_market");

// gff_samples' area (creatures with four items each, about 2.3 KB per creature) with a store
// and containers stocked from its loose items, so every kind of holder is read.
Gff large_area(qint64 bytes)
{
    Gff git = gff_samples::area_git(bytes);
    const std::vector<GffStruct> loose = git.root.get_list("List")->structs;
    GffList panels;
    for (int p = 0; p < 2; ++p) {
        GffStruct panel(0);
        panel.set("ItemList", GffField::list(GffList(loose)));
        panels.structs.push_back(std::move(panel));
    }
    GffStruct store(11);
    store.set("LocName", GffField::locstring(LocString::of("Big Store")));
    store.set("MarkUp", GffField::integer(GffType::Int, 100));
    store.set("StoreList", GffField::list(std::move(panels)));
    git.root.set("StoreList", GffField::list(GffList({store})));
    GffList placeables;
    for (size_t i = 0; i + 3 <= loose.size(); i += 3) {
        GffStruct chest(9);
        chest.set("ItemList", GffField::list(GffList({loose[i], loose[i + 1], loose[i + 2]})));
        placeables.structs.push_back(std::move(chest));
    }
    git.root.set("Placeable List", GffField::list(std::move(placeables)));
    return git;
}

struct Fixture {
    QTemporaryDir dir;
    QString folder;
    Bytes git;
    qint64 creatures = 0;
};

// One save per size, built once.
Fixture& fixture(qint64 bytes)
{
    static std::map<qint64, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture>& f = made[bytes];
    if (!f) {
        f = std::make_unique<Fixture>();
        save_builder::Parts parts = save_builder::synthetic_parts();
        parts.areas[0].git = large_area(bytes);
        f->git = write_gff(parts.areas[0].git);
        f->creatures = qint64(parts.areas[0].git.root.get_list("Creature List")->structs.size());
        f->folder = save_builder::write_save(f->dir.path(), QStringLiteral("000001 - Big"), parts);
    }
    return *f;
}

// Counts what one read found, so nothing is optimised away and the counters show the size.
void report(benchmark::State& state, const std::optional<AreaContents>& area, qint64 bytes)
{
    if (!area) {
        state.SkipWithError("the area was not read");
        return;
    }
    qint64 items = 0;
    for (const CreatureRef& c : area->creatures)
        items += c.item_count();
    for (const Store& s : area->stores)
        items += qint64(s.items.size());
    for (const Container& c : area->containers)
        items += qint64(c.items.size());
    state.counters["creatures"] = double(area->creatures.size());
    state.counters["items"] = double(items);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Marks the area edited by setting its store's markup, as a store edit would.
struct TouchStore {
    static constexpr const char* NAME = "bench_touch_store";
    void apply(SaveEditor& ed) const
    {
        ed.area_tree(AREA)
            .root.get_list("StoreList")
            ->structs[0]
            .set_scalar("MarkUp", GffType::Int, std::int64_t(120));
        ed.mark_area_dirty(AREA);
    }
};

} // namespace

static void BM_ReadAreaFromArchive(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0) * 1024);
    const QString sav = *SaveGame{f.folder}.sav_path();
    std::optional<AreaContents> area;
    for (auto _ : state)
        benchmark::DoNotOptimize(area = read_area_contents(sav, AREA));
    report(state, area, f.git.size());
}
BENCHMARK(BM_ReadAreaFromArchive)->Arg(682)->Arg(4096)->Unit(benchmark::kMillisecond);

static void BM_ReadAreaFromBytes(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0) * 1024);
    std::optional<AreaContents> area;
    for (auto _ : state)
        benchmark::DoNotOptimize(area = read_area_contents(f.git, std::nullopt, AREA));
    report(state, area, f.git.size());
}
BENCHMARK(BM_ReadAreaFromBytes)->Arg(682)->Arg(4096)->Unit(benchmark::kMillisecond);

// What the screen pays per refresh while the area is edited.
static void BM_ReadStagedArea(benchmark::State& state)
{
    Fixture& f = fixture(state.range(0) * 1024);
    SaveEditor session{SaveGame{f.folder}};
    session.record(TouchStore{});
    std::optional<AreaContents> area;
    for (auto _ : state)
        benchmark::DoNotOptimize(area = read_staged_area_contents(session, AREA));
    report(state, area, f.git.size());
}
BENCHMARK(BM_ReadStagedArea)->Arg(682)->Arg(4096)->Unit(benchmark::kMillisecond);
