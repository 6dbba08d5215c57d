// First paint of the Inventory & Equipment screen for a character carrying 200 items, with the
// icon source decoding every picture (cold) and with its pictures already decoded (warm), and
// the rebuild a selection click sets off.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/tga_reader.h"
#include "quillmoor/save_editor.h"
#include "quillmoor/save_game.h"
#include "quillmoor/ui/editor/screens/inventory_screen.h"
#include "quillmoor/ui/icons/icons.h"
#include "support/art_fixtures.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"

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

struct Services : WindowServices {
    SaveGame m_save{save_folder()};
    std::unique_ptr<SaveEditor> m_session;
    ItemIconSource* m_icons = nullptr;
    bool editing() const override { return false; }
    const SaveGame* save() const override { return &m_save; }
    SaveEditor& session() override
    {
        if (!m_session) m_session = std::make_unique<SaveEditor>(m_save);
        return *m_session;
    }
    SaveEditor* current_session() const override { return m_session.get(); }
    QString rule_mode() const override { return QStringLiteral("strict"); }
    void notify_changed() override {}
    void add_save(SaveGame) override {}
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

// What a click on a cell costs: the whole content rebuilt with the screen's pictures at hand.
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

} // namespace
