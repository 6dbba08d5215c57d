// Opening an area of 2,000 placeables and items on the Area Contents screen (first paint, read
// from the archive and from a staged area), and the re-read a staged edit of that area sets off.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/tga_reader.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/screens/area_screen.h"
#include "quillmoor/ui/icons/icons.h"
#include "support/art_fixtures.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffStruct;

namespace
{

constexpr int PLACEABLES = 1000;
constexpr int ITEMS_PER_CONTAINER = 2; // every other placeable holds loot

GffStruct item(std::int64_t id)
{
    GffStruct s(0);
    s.set("ObjectId", dword(id));
    s.set("BaseItem", integer(id % 25));
    s.set("LocalizedName", loc(QStringLiteral("Loot %1").arg(id).toUtf8().constData()));
    s.set("Tag", text("loot"));
    s.set("TemplateResRef", resref("loot"));
    s.set("StackSize", word(1 + id % 3));
    s.set("ModelPart1", byte(1 + id % 5));
    s.set("PropertiesList", GffField::list(GffList()));
    return s;
}

// The market area with 1,000 placeables, 500 of them chests of two items each.
const QString& save_folder()
{
    static QTemporaryDir dir;
    static QString folder;
    if (folder.isEmpty()) {
        save_builder::Parts parts = save_builder::synthetic_parts();
        std::vector<GffStruct> placeables;
        std::int64_t id = 5000;
        for (int n = 0; n < PLACEABLES; ++n) {
            GffStruct p(9);
            p.set("Tag", text(n % 2 ? "barrel" : "chest"));
            if (n % 2 == 0) {
                std::vector<GffStruct> loot;
                for (int i = 0; i < ITEMS_PER_CONTAINER; ++i)
                    loot.push_back(item(++id));
                p.set("ItemList", GffField::list(GffList(std::move(loot))));
            }
            placeables.push_back(std::move(p));
        }
        parts.areas.front().git.root.set("Placeable List", GffField::list(GffList(std::move(placeables))));
        folder = save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                          QStringLiteral("000001 - Crowded"), parts);
    }
    return folder;
}

struct DecodingIcons : ItemIconSource {
    QByteArray tga = art_fixtures::rgba_tga(32, 64, QByteArray(32 * 64 * 4, '\x60'));
    std::optional<brinmarch::TGAImage> icon_image(const IconQuery&) override
    {
        return brinmarch::TGAReader().read_bytes(tga);
    }
};

// The stand-in services over the benchmark's save, with its icons.
struct Services : ui_test::StandInServices {
    ItemIconSource* m_icons = nullptr;
    Services()
    {
        m_save = SaveGame{save_folder()};
        m_editing = true;
    }
    ItemIconSource* icons() const override { return m_icons; }
};

void first_paint(benchmark::State& state, bool staged)
{
    Services services;
    DecodingIcons icons;
    services.m_icons = &icons;
    if (staged) set_area_variable(services.session(), QStringLiteral("bree_market"), 0, QStringLiteral("7"));
    for (auto _ : state) {
        AreaScreen screen(services);
        screen.resize(1600, 1000);
        benchmark::DoNotOptimize(screen.grab());
    }
}

void BM_AreaFirstPaintFromArchive(benchmark::State& state)
{
    first_paint(state, false);
}
BENCHMARK(BM_AreaFirstPaintFromArchive)->Unit(benchmark::kMillisecond);

void BM_AreaFirstPaintStaged(benchmark::State& state)
{
    first_paint(state, true);
}
BENCHMARK(BM_AreaFirstPaintStaged)->Unit(benchmark::kMillisecond);

// A staged edit of the shown area: the tree is read again from the staged area and rebuilt.
void BM_AreaRereadAfterEdit(benchmark::State& state)
{
    Services services;
    DecodingIcons icons;
    services.m_icons = &icons;
    AreaScreen screen(services);
    screen.resize(1600, 1000);
    int value = 0;
    for (auto _ : state) {
        set_area_variable(services.session(), QStringLiteral("bree_market"), 0, QString::number(++value % 2));
        screen.refresh();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_AreaRereadAfterEdit)->Unit(benchmark::kMillisecond);

} // namespace
