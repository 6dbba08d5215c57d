/*
 * Times the check of 200 items' appearances against two views of the game's art, the planning step
 * that runs it over a whole player, and an icon source's index of a hak folder. big_world() writes
 * the haks to disk once, and item() repeats its arithmetic, so the two have to change together.
 * make_views() stacks all 20 haks as the original view and the last five as the target, and an
 * IconReconciler compares them item by item. The haks are written ahead of the timed loops, so
 * that cost is not measured.
 */
#include "brinmarch/game_data/item_icons.h"
#include "brinmarch/game_data/resource_stack.h"
#include "brinmarch/rules/appearance_reconcile.h"
#include "quillmoor/edits/appearance_fix.h"

#include "support/art_fixtures.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>

#include <cstdlib>

using namespace brinmarch;
using namespace art_fixtures;

namespace
{

constexpr int HAKS = 20;
constexpr int TEXTURES_PER_HAK = 2000;
constexpr int ITEMS = 200;
constexpr int MODULE_HAKS = 5; // the module lists the last five

// Pads to two digits, so 3 gives art03.hak. big_world() fills the haks and make_views() picks the
// target's haks through this same name.
QString hak_name(int h)
{
    return QStringLiteral("art%1.hak").arg(h, 2, 10, QLatin1Char('0'));
}

QString three(int n)
{
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// The standard base game, and 20 haks of 2,000 textures each; among them the icons and models of
// 200 items (helms, cloaks, swords, robes), spread over the haks so that those in the first 15
// are broken in the module's view.
const ArtWorld& big_world()
{
    static ArtWorld world;
    // Declared after world because its initialiser fills it. Both are static, so the haks are
    // written on the first call and later calls return the same world.
    static const bool written = [] {
        add_standard_art(world);
        for (int h = 0; h < HAKS; ++h) {
            for (int r = 0; r < TEXTURES_PER_HAK; ++r)
                world.add_hak(hak_name(h), {QStringLiteral("tex%1_%2").arg(h).arg(r), RES_TYPE_TGA,
                                            solid_tga(2, 2, {uchar(h * 10), uchar(r), 0, 255})});
        }
        // Hak and kind both follow from i, and 20 is a multiple of 4, so a hak holds items of one
        // kind. Item 42 is a sword numbered 52 in art02.hak, which the target view leaves out;
        // item 57 is a cloak numbered 67 in art17.hak, which it has.
        for (int i = 0; i < ITEMS; ++i) {
            const int n = 10 + i % 200;
            const QString hak = hak_name(i % HAKS);
            const uchar shade = uchar(i);
            // The model uses a texture of its own hak, so a view has both or neither. This needs i
            // to stay below TEXTURES_PER_HAK: item 42 uses tex2_42, written by the loop above.
            const QString texture = QStringLiteral("tex%1_%2").arg(i % HAKS).arg(i);
            switch (i % 4) {
            case 0:
                world.add_hak(hak,
                              {"ihelm_" + three(n), RES_TYPE_TGA, solid_tga(32, 32, {shade, 40, 40, 255})});
                world.add_hak(hak, {"helm_" + three(n), RES_TYPE_MDL, model("helm_" + three(n), {texture})});
                break;
            case 1:
                world.add_hak(hak,
                              {"icloak_" + three(n), RES_TYPE_TGA, solid_tga(32, 32, {40, shade, 40, 255})});
                for (const char* p : BODY_PREFIXES)
                    world.add_hak(hak, {QLatin1String(p) + "_cloak_" + three(n), RES_TYPE_MDL,
                                        model(QLatin1String(p) + "_cloak_" + three(n), {texture})});
                break;
            case 2:
                // The three layers share one number because item() sets all three model parts to
                // n.
                for (const char* layer : {"b", "m", "t"}) {
                    const QString name = QStringLiteral("wswls_%1_").arg(QLatin1String(layer)) + three(n);
                    world.add_hak(hak, {"i" + name, RES_TYPE_TGA, solid_tga(32, 32, {40, 40, shade, 128})});
                    world.add_hak(hak, {name, RES_TYPE_MDL, model(name, {texture})});
                }
                break;
            default:
                world.add_hak(
                    hak, {"ipm_robe" + three(n), RES_TYPE_TGA, solid_tga(32, 32, {shade, shade, 0, 255})});
                for (const char* p : BODY_PREFIXES)
                    world.add_hak(hak, {QLatin1String(p) + "_robe" + three(n), RES_TYPE_MDL,
                                        model(QLatin1String(p) + "_robe" + three(n), {texture})});
            }
        }
        return world.write();
    }();
    if (!written) std::abort();
    return world;
}

// Follows big_world() case for case, in the number as in the kind chosen by i % 4. Changing one
// side alone would ask for art under names that were not written and so shift the broken count.
Appearance item(int i)
{
    const int n = 10 + i % 200;
    switch (i % 4) {
    case 0:
        return {.base_item = 0, .model_part1 = n};
    case 1:
        return {.base_item = 1, .model_part1 = n};
    case 2:
        return {.base_item = 2, .model_part1 = n, .model_part2 = n, .model_part3 = n};
    default:
        return {
            .base_item = 3, .armor_robe = n, .armor_parts = {{"ArmorPart_Robe", n}, {"ArmorPart_Torso", 1}}};
    }
}

// The stacks go to the IconReconciler and also serve as the icon sources' hak_reader, so both look
// through the same haks.
struct Views {
    std::shared_ptr<const ResourceStack> original_stack, target_stack;
    std::shared_ptr<const ItemIconSource> original, target;
};

// Reuses the static stacks unless fresh_stacks is set, but makes new icon sources on each call, so
// a benchmark does not start with sources an earlier one has used.
Views make_views(bool fresh_stacks)
{
    static Views stacks;
    const ArtWorld& world = big_world();
    if (fresh_stacks || !stacks.original_stack) {
        QStringList module;
        for (int h = HAKS - MODULE_HAKS; h < HAKS; ++h)
            module.append(world.hak(hak_name(h)));
        stacks.original_stack = std::make_shared<const ResourceStack>(world.hak_paths(), world.game_folder());
        stacks.target_stack = std::make_shared<const ResourceStack>(module, world.game_folder());
    }
    // The copy shares ownership of the stacks, so views handed out earlier stay valid when a later
    // call replaces the static ones.
    Views v = stacks;
    v.original = std::make_shared<const ItemIconSource>(world.game_folder(), std::nullopt,
                                                        IconSourceOptions{.hak_reader = v.original_stack});
    v.target = std::make_shared<const ItemIconSource>(world.game_folder(), std::nullopt,
                                                      IconSourceOptions{.hak_reader = v.target_stack});
    return v;
}

// One scan of 200 items; cold builds the stacks and icon sources anew each time (nothing
// decoded yet), warm keeps them so their picture caches are full, as a second scan in one run.
void reconcile(benchmark::State& state, bool warm)
{
    // A cold run replaces these views before using them, but the call still gets the haks written
    // before timing starts. A warm run keeps them, and its first round fills the caches.
    Views views = make_views(false);
    int broken = 0;
    for (auto _ : state) {
        if (!warm) views = make_views(true);
        IconReconciler reconciler(views.original, views.target, views.original_stack, views.target_stack);
        // Reset each round, so the counter shows one scan's count and not a sum over the rounds.
        broken = 0;
        for (int i = 0; i < ITEMS; ++i)
            broken += reconciler.report(QStringLiteral("item"), QStringLiteral("carried"), item(i)).broken;
    }
    state.counters["broken"] = broken;
    state.SetItemsProcessed(state.iterations() * ITEMS);
}

void BM_Reconcile200ItemsCold(benchmark::State& state)
{
    reconcile(state, false);
}
void BM_Reconcile200ItemsWarm(benchmark::State& state)
{
    reconcile(state, true);
}
BENCHMARK(BM_Reconcile200ItemsCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reconcile200ItemsWarm)->Unit(benchmark::kMillisecond);

// The appearance fix's planning: the player's 200 items (worn, carried and in bags) walked and
// reported against the warm views, as the wizard does before it opens.
void BM_AppearanceFixPlanning200Items(benchmark::State& state)
{
    Views views = make_views(false);
    GffStruct player(0xBEBE);
    GffList worn, carried, bag_contents;
    // Items 0 to 17 are worn, 18 to 149 carried and 150 to 199 in the bag. Numbers end at 209, so
    // they fit the Byte fields below.
    for (int i = 0; i < ITEMS; ++i) {
        const Appearance a = item(i);
        GffStruct s(0);
        s.set("BaseItem", GffField::integer(GffType::Int, a.base_item));
        s.set("TemplateResRef", GffField::string(GffType::CResRef, "item"));
        for (auto [label, value] : {std::pair{"ModelPart1", a.model_part1},
                                    {"ModelPart2", a.model_part2},
                                    {"ModelPart3", a.model_part3}})
            s.set(label, GffField::integer(GffType::Byte, value));
        // The robe number reaches the struct through the ArmorPart_Robe entry here; armor_robe
        // itself is not copied.
        for (const auto& [label, value] : a.armor_parts)
            s.set(label.toLatin1(), GffField::integer(GffType::Byte, value));
        (i < 18 ? worn : i < 150 ? carried : bag_contents).structs.push_back(std::move(s));
    }
    GffStruct bag(0);
    bag.set("BaseItem", GffField::integer(GffType::Int, 66));
    bag.set("ItemList", GffField::list(std::move(bag_contents)));
    // Each list is moved into its parent, so the bag has to be filled before it joins carried, and
    // carried has to be complete before it goes into the player.
    carried.structs.push_back(std::move(bag));
    player.set("Equip_ItemList", GffField::list(std::move(worn)));
    player.set("ItemList", GffField::list(std::move(carried)));

    size_t broken = 0;
    for (auto _ : state) {
        IconReconciler reconciler(views.original, views.target, views.original_stack, views.target_stack);
        // Counts the reports collected, whereas reconcile() adds up their broken values.
        broken = quillmoor::collect_reports(reconciler, player, false).size();
    }
    state.counters["broken"] = double(broken);
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_AppearanceFixPlanning200Items)->Unit(benchmark::kMillisecond);

// The lazily built hak index of an icon source over a hak folder of 20 haks of 2,000 textures
// (only names starting with "i" are entered), reached by one lookup no earlier step answers.
void BM_IconSourceHakFolderIndex20Haks(benchmark::State& state)
{
    const ArtWorld& world = big_world();
    for (auto _ : state) {
        // Made anew each round, since a source that already had its index would answer without
        // building it. The lookup matches item 0, whose ihelm_010 is in art00.hak.
        ItemIconSource source(world.game_folder(), world.hak_folder());
        benchmark::DoNotOptimize(source.has_specific_icon(0, 10));
    }
    state.SetItemsProcessed(state.iterations() * HAKS * TEXTURES_PER_HAK);
    qint64 bytes = 0;
    for (const QString& hak : world.hak_paths())
        bytes += QFileInfo(hak).size();
    state.SetBytesProcessed(state.iterations() * bytes); // the folder's size, of which the key lists are read
}
BENCHMARK(BM_IconSourceHakFolderIndex20Haks)->Unit(benchmark::kMillisecond);

} // namespace
