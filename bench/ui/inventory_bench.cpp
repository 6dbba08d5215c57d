// First paint of the Inventory & Equipment screen for a character carrying 200 items, with the
// icon source decoding every picture (cold) and with its pictures already decoded (warm), the
// same over the game's own icon source on an install laid out like the real one, the rebuild a
// selection click sets off, and a press through the window over a long session.
#include "long_session.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/resource_stack.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/window/window.h"
#include "support/art_fixtures.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffStruct;

namespace
{

constexpr int CARRIED = 200;

GffStruct item(std::uint32_t type, std::int64_t id, int base, std::vector<GffStruct> contents = {})
{
    GffStruct s(type);
    s.set("ObjectId", dword(id));
    s.set("BaseItem", integer(base));
    s.set("LocalizedName", loc(QStringLiteral("Item %1").arg(id).toUtf8().constData()));
    s.set("Tag", text("tag"));
    s.set("TemplateResRef", resref("res"));
    s.set("StackSize", word(1 + id % 3));
    s.set("ModelPart1", byte(1 + id % 5));
    s.set("PropertiesList", GffField::list(GffList()));
    if (!contents.empty()) s.set("ItemList", GffField::list(GffList(std::move(contents))));
    return s;
}

// 200 carried items, 40 of them in four bags, of 25 base items and five model parts each.
const QString& save_folder()
{
    static QTemporaryDir dir;
    static QString folder;
    if (folder.isEmpty()) {
        save_builder::Parts parts = save_builder::synthetic_parts();
        GffStruct& player = parts.module.root.get_list("Mod_PlayerList")->structs[0];
        std::vector<GffStruct> carried;
        std::int64_t id = 1000;
        for (int bag = 0; bag < 4; ++bag) {
            std::vector<GffStruct> held;
            for (int i = 0; i < 10; ++i) {
                ++id;
                held.push_back(item(std::uint32_t(i), id, int(id % 25)));
            }
            carried.push_back(item(std::uint32_t(bag), ++id, 66, std::move(held)));
        }
        while (int(carried.size()) < CARRIED - 40) {
            ++id;
            carried.push_back(item(std::uint32_t(carried.size()), id, int(id % 25)));
        }
        player.set("ItemList", GffField::list(GffList(std::move(carried))));
        folder = save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                          QStringLiteral("000001 - Pack"), parts);
    }
    return folder;
}

// Decodes a 32 x 64 TGA per picture asked for, keeping what it decoded only while warm.
struct DecodingIcons : ItemIconSource {
    QByteArray tga = art_fixtures::rgba_tga(32, 64, QByteArray(32 * 64 * 4, '\x60'));
    bool keep = false;
    std::map<std::pair<qint64, qint64>, brinmarch::TGAImage> decoded;
    std::optional<brinmarch::TGAImage> icon_image(const IconQuery& q) override
    {
        const std::pair key{q.base_item, q.model_part};
        if (const auto found = decoded.find(key); found != decoded.end()) return found->second;
        std::optional<brinmarch::TGAImage> image = brinmarch::TGAReader().read_bytes(tga);
        if (image && keep) decoded.emplace(key, *image);
        return image;
    }
};

// The stand-in services over the benchmark's save, with its icons.
struct Services : ui_test::StandInServices {
    ItemIconSource* m_icons = nullptr;
    Services()
    {
        m_save = SaveGame{save_folder()};
        m_editing = false;
    }
    ItemIconSource* icons() const override { return m_icons; }
};

void first_paint(benchmark::State& state, bool warm)
{
    Services services;
    DecodingIcons icons;
    icons.keep = warm;
    services.m_icons = &icons;
    services.session();
    if (warm) InventoryScreen(services).grab();
    for (auto _ : state) {
        InventoryScreen screen(services);
        screen.resize(1300, 900);
        benchmark::DoNotOptimize(screen.grab());
    }
}

void BM_InventoryFirstPaintCold(benchmark::State& state)
{
    first_paint(state, false);
}
BENCHMARK(BM_InventoryFirstPaintCold)->Unit(benchmark::kMillisecond);

void BM_InventoryFirstPaintWarm(benchmark::State& state)
{
    first_paint(state, true);
}
BENCHMARK(BM_InventoryFirstPaintWarm)->Unit(benchmark::kMillisecond);

// An install like the game's for the 25 base items the pack uses, every fifth a composite, none
// with a file under its DefaultIcon name: pictures in the base game for models 1 to 3, model 4
// only in a hak, model 5 nowhere, so a fifth of the pack falls back to its base item's picture.
const art_fixtures::ArtWorld& icon_install()
{
    static art_fixtures::ArtWorld world;
    static bool written = false;
    if (!written) {
        QByteArray table = "2DA V2.0\n\n    label ItemClass DefaultIcon ModelType\n";
        for (int base = 0; base < 25; ++base) {
            const bool composite = base % 5 == 0;
            table += QStringLiteral("%1 b%1 cls%1 icls%1 %2\n").arg(base).arg(composite ? 2 : 0).toLatin1();
            const QString cls = QStringLiteral("cls%1").arg(base);
            auto add = [&](const QString& name, bool in_hak) {
                const QByteArray tga = art_fixtures::solid_tga(32, 64, {uchar(base * 9), 120, 80, 255});
                if (in_hak)
                    world.add_hak(QStringLiteral("custom.hak"), {name, brinmarch::RES_TYPE_TGA, tga});
                else
                    world.add_base({name, brinmarch::RES_TYPE_TGA, tga});
            };
            for (int part = 1; part <= 4; ++part) {
                if (composite) {
                    // Only the bottom layer: the pack's items have no second or third part.
                    add(QStringLiteral("i%1_b_%2").arg(cls).arg(part, 3, 10, QLatin1Char('0')), part == 4);
                } else {
                    add(QStringLiteral("i%1_%2").arg(cls).arg(part, 3, 10, QLatin1Char('0')), part == 4);
                }
            }
        }
        world.add_base({QStringLiteral("baseitems"), brinmarch::RES_TYPE_2DA, table});
        world.write();
        written = true;
    }
    return world;
}

std::shared_ptr<ItemIconSource> game_icons()
{
    IconSourceOptions options;
    options.game_root = icon_install().game_folder();
    options.hak_dir = icon_install().hak_folder();
    return game_item_icons(options);
}

// Cold: a fresh source each time, so the archives are opened, the hak indexed and every picture
// decoded; warm: the window's source after a first showing.
void first_paint_game_icons(benchmark::State& state, bool warm)
{
    Services services;
    services.session();
    brinmarch::clear_install_memos();
    std::shared_ptr<ItemIconSource> icons = game_icons();
    services.m_icons = icons.get();
    {
        // Every cell of the pack has a picture, its own or its base item's, but the four bags,
        // whose base item this install's table lacks.
        InventoryScreen screen(services);
        int bare = 0;
        for (const QLabel* cell : screen.findChildren<QLabel*>(QStringLiteral("item_cell")))
            bare += cell->cursor().shape() == Qt::PointingHandCursor && cell->pixmap().isNull();
        if (bare != 4) state.SkipWithError("an item's cell lacks its picture");
    }
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            brinmarch::clear_install_memos();
            icons = game_icons();
            services.m_icons = icons.get();
            state.ResumeTiming();
        }
        InventoryScreen screen(services);
        screen.resize(1300, 900);
        benchmark::DoNotOptimize(screen.grab());
    }
    brinmarch::clear_install_memos();
}

void BM_InventoryFirstPaintGameIconsCold(benchmark::State& state)
{
    first_paint_game_icons(state, false);
}
BENCHMARK(BM_InventoryFirstPaintGameIconsCold)->Unit(benchmark::kMillisecond);

void BM_InventoryFirstPaintGameIconsWarm(benchmark::State& state)
{
    first_paint_game_icons(state, true);
}
BENCHMARK(BM_InventoryFirstPaintGameIconsWarm)->Unit(benchmark::kMillisecond);

// What a click on a cell costs: the two cells it changes and the item panel.
void BM_InventorySelectionRebuild(benchmark::State& state)
{
    Services services;
    DecodingIcons icons;
    services.m_icons = &icons;
    InventoryScreen screen(services);
    screen.resize(1300, 900);
    const std::vector<EditableItem> items = player_items(services.session());
    size_t n = 0;
    for (auto _ : state) {
        screen.select(items[n++ % items.size()].path);
        QApplication::processEvents(); // the retired content goes
    }
}
BENCHMARK(BM_InventorySelectionRebuild)->Unit(benchmark::kMillisecond);

// One press on the shown Inventory screen, an item chosen, with `rows` rows staged elsewhere: undo,
// redo and a new edit in turn, each to its painted frame. None of them changes an item, so the
// grids and the panel stay as they are.
void BM_InventoryPress(benchmark::State& state)
{
    const qint64 rows = state.range(0);
    long_session::LongSession session(QFileInfo(QFileInfo(save_folder()).path()).path(), rows,
                                      QStringLiteral("inventory"));
    SaveEditorWindow& window = session.window;
    auto* screen = qobject_cast<InventoryScreen*>(window.screen(QStringLiteral("inventory")));
    const std::vector<EditableItem> items = player_items(window.session());
    screen->select(items[items.size() / 2].path);
    QCoreApplication::processEvents();
    double worst = 0;
    qint64 press = 0;
    qint64 next_id = rows;
    for (auto _ : state)
        worst = std::max(worst, long_session::timed_press(window, press++, next_id));
    if (!screen->selected()) state.SkipWithError("the chosen item was dropped");
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_InventoryPress)->ArgName("rows")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
