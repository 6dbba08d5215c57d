/*
 * Checks how an item's look is compared between two views of the game's art, the original and that
 * of a target module. From an Appearance, report() decides whether the look breaks in the target
 * and, if so, gives the pictures, the closest number the target shows and a plan to copy the
 * missing art to a free number. Free numbers are handed out from 254 downwards and stay reserved
 * in the reconciler, so the order of report() calls matters and a test that needs fresh numbering
 * builds a new one. The art comes from fixture archives written to disk.
 */
#include "brinmarch/rules/appearance_reconcile.h"
#include "brinmarch/game_data/resource_stack.h"
#include "support/art_fixtures.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace brinmarch;
using namespace art_fixtures;

namespace brinmarch
{
// GoogleTest finds these printers by the namespace of their argument, so they must be in
// brinmarch; without them a failed comparison would show raw bytes.
void PrintTo(const FieldSet& f, std::ostream* os)
{
    *os << f.field.toStdString() << "=" << f.value;
}
void PrintTo(const CopyOp& c, std::ostream* os)
{
    *os << c.src_resref.toStdString() << "." << c.res_type << "->" << c.dst_resref.toStdString();
}
// Has to follow the two printers above, since its body calls them and names are looked up where it
// is defined.
void PrintTo(const ExtractPlan& plan, std::ostream* os)
{
    *os << "slot " << plan.slot << "; copies";
    for (const CopyOp& c : plan.copies) {
        *os << " ";
        PrintTo(c, os);
    }
    *os << "; fields";
    for (const FieldSet& f : plan.fields) {
        *os << " ";
        PrintTo(f, os);
    }
}
} // namespace brinmarch

namespace
{

// The art is written once per run and shared, and it is handed out as const so that no test can
// change what the others see.
const ArtWorld& standard_world()
{
    static ArtWorld world;
    // Runs on the first call only, and must come after the world it fills. The result is kept, so
    // a failed write is reported by every test that asks for the world and not just the first.
    static const bool written = [] {
        add_standard_art(world);
        return world.write();
    }();
    EXPECT_TRUE(written);
    return world;
}

// Returns a reconciler with nothing reserved over the shared art. Without stacks it can compare
// icons but not models; the prefixes, when given, limit which body models are copied.
IconReconciler reconciler(bool stacks = true, std::optional<QStringList> prefixes = std::nullopt)
{
    const ArtViews v = art_views(standard_world(), {MODULE_HAK}, stacks);
    return IconReconciler(v.original, v.target, v.original_stack, v.target_stack, std::move(prefixes));
}

// The base items in these tests are 0 helm, 1 cloak, 2 composite, 3 armour, 4 shield and 5 amulet.
Appearance helm(int part)
{
    return {.base_item = 0, .model_part1 = part};
}
Appearance cloak(int part)
{
    return {.base_item = 1, .model_part1 = part};
}

TEST(AppearanceReconcile, VariantCarriesTheIconValues)
{
    // Part 1 and the base item are set here but have no place in the expected variant, and the
    // spell, which an appearance does not carry, comes out as -1.
    const Appearance a{.base_item = 3, .model_part1 = 4, .model_part2 = 5, .model_part3 = 6,
                       .armor_torso = 7, .armor_robe = 8, .female = true};
    EXPECT_EQ(a.variant(), (IconVariant{.model_part2 = 5, .model_part3 = 6, .armor_torso = 7, .armor_robe = 8,
                                        .female = true, .cast_spell = -1}));
}

TEST(AppearanceReconcile, BrokenOrNot)
{
    struct Case {
        const char* what;
        Appearance appearance;
        bool broken_with_stacks;
        bool broken_without;
    };
    // Each case has two expectations because models count only when stacks are there. Helm 103 has
    // its icon in both views but its model only in the original, so it is broken with stacks and
    // whole without them. Unknown base items, negative parts and numbers too long for a resource
    // name must come out as not broken.
    const std::vector<Case> cases{
        {"icon and model in both views", helm(102), false, false},
        {"icon in neither view", helm(150), false, false},
        {"base game icon", helm(2), false, false},
        {"icon only in the original view", helm(100), true, true},
        {"icon in both, model only in the original", helm(103), true, false},
        {"model only, no icon anywhere", helm(104), true, false},
        {"cloak icon only in the original", cloak(7), true, true},
        {"cloak body models only in the original", cloak(8), true, false},
        {"base game cloak", cloak(1), false, false},
        {"composite layers only in the original", {.base_item = 2, .model_part1 = 120, .model_part3 = 122}, true, true},
        {"base game composite",
         {.base_item = 2, .model_part1 = 11, .model_part2 = 11, .model_part3 = 11}, false, false},
        {"custom robe", {.base_item = 3, .armor_robe = 171}, true, true},
        {"base game chest", {.base_item = 3, .armor_torso = 1}, false, false},
        {"base item not in the table", {.base_item = 99, .model_part1 = 100}, false, false},
        {"negative part", helm(-1), false, false},
        {"part past any name", helm(1 << 30), false, false},
        {"armour parts of unknown fields and huge numbers",
         {.base_item = 3, .armor_torso = 1, .armor_parts = {{"ArmorPart_Tail", 5}, {"ArmorPart_Neck", 1 << 30}}},
         false, false},
    };
    for (const bool stacks : {true, false}) {
        // One reconciler may serve all cases here, since whether a look is broken does not depend
        // on the numbers already reserved.
        IconReconciler r = reconciler(stacks);
        for (const Case& c : cases) {
            const ItemReport report = r.report("tmpl", "carried", c.appearance);
            const bool expected = stacks ? c.broken_with_stacks : c.broken_without;
            EXPECT_EQ(report.broken, expected) << c.what << (stacks ? " (stacks)" : " (no stacks)");
            EXPECT_EQ(report.resref, QStringLiteral("tmpl"));
            EXPECT_EQ(report.slot, QStringLiteral("carried"));
            EXPECT_EQ(report.appearance, c.appearance);
            if (!report.broken) {
                // A whole item carries no pictures, no match and no plan, so a reader of the
                // report can go by these fields as well as by the flag.
                EXPECT_FALSE(report.original_image || report.current_image || report.match_number ||
                             report.match_image || report.match_score || report.extract)
                    << c.what;
                EXPECT_TRUE(report.match_fields.empty()) << c.what;
            } else {
                // This includes helm 104, which has no icon of its own in either view.
                EXPECT_TRUE(report.original_image) << c.what;
            }
        }
    }
}

// Fills the picture by repeating the given pixels row by row, so a single colour makes a solid
// picture. The list must not be empty, because the index is taken modulo its size.
TGAImage picture(int width, int height, std::vector<Colour> pixels)
{
    TGAImage image{width, height, {}, true};
    for (int i = 0; i < width * height; ++i) {
        const Colour c = pixels[std::size_t(i) % pixels.size()];
        image.pixel_data.append(char(c.r)).append(char(c.g)).append(char(c.b)).append(char(c.a));
    }
    return image;
}

TEST(AppearanceReconcile, Similarity)
{
    const Colour red{200, 0, 0, 255}, clear_red{200, 0, 0, 0}, clear_blue{0, 0, 200, 0}, white{255, 255, 255, 255};
    const Colour black_clear{0, 0, 0, 0}, half_red{100, 0, 0, 255};
    struct Case {
        const char* what;
        std::optional<TGAImage> a, b;
        double expected;
    };
    // A 2 x 2 checker and the same checker at 32 x 32 sample alike on the 16 x 16 grid.
    std::vector<Colour> big;
    // Red where x and y lie in the same half, otherwise white: four blocks of 16 x 16 in the same
    // layout as the 2 x 2 picture of red, white, white, red.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            big.push_back((x < 16) == (y < 16) ? red : white);
    // Transparency makes up half of the score and colour the other half, with colour differences
    // summed over three channels and divided by 3 * 255 = 765. Red 200 against red 100 gives 0.5 +
    // 0.5 * (1 - 100 / 765), about 0.935. Two transparent pixels agree fully whatever their
    // colour, and a missing or empty picture scores 0.
    const std::vector<Case> cases{
        {"identical", picture(8, 8, {red}), picture(8, 8, {red}), 1.0},
        {"transparent against opaque, same colour", picture(8, 8, {clear_red}), picture(8, 8, {red}), 0.5},
        {"transparent black against opaque white", picture(8, 8, {black_clear}), picture(8, 8, {white}), 0.0},
        {"both transparent: colour does not count", picture(4, 4, {clear_red}), picture(4, 4, {clear_blue}), 1.0},
        {"colour half way", picture(4, 4, {red}), picture(4, 4, {half_red}), 0.5 + 0.5 * (1.0 - 100.0 / 765)},
        {"scaled checker", picture(2, 2, {red, white, white, red}), picture(32, 32, big), 1.0},
        {"one pixel against many", picture(1, 1, {red}), picture(16, 16, {red}), 1.0},
        {"missing", std::nullopt, picture(4, 4, {red}), 0.0},
        {"empty", TGAImage{}, picture(4, 4, {red}), 0.0},
        {"short pixel data reads as transparent black", TGAImage{4, 4, Bytes(3, 'x'), true},
         picture(4, 4, {black_clear}), 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(IconReconciler::similarity(c.a, c.b), c.expected, 1e-9) << c.what;
        // The score must not depend on which picture is given first.
        EXPECT_NEAR(IconReconciler::similarity(c.b, c.a), c.expected, 1e-9) << c.what << " (swapped)";
    }
}

TEST(AppearanceReconcile, ClosestMatchPrefersTheLowestOfEqualScores)
{
    IconReconciler r = reconciler();
    const ItemReport report = r.report("h", "worn", helm(100));
    // The checks after this read optional fields that are filled only for a broken item, so the
    // test stops here if it is not.
    ASSERT_TRUE(report.broken);
    // ihelm_002 and ihelm_004 are the same dark red, nearest to the custom red.
    ASSERT_TRUE(report.match_number);
    EXPECT_EQ(*report.match_number, 2);
    EXPECT_EQ(report.match_fields, (std::vector<FieldSet>{{"ModelPart1", 2}}));
    ASSERT_TRUE(report.match_score);
    // The two reds differ by 20, 10 and 10 in their channels, 40 of 765 in all, and both are
    // opaque: about 0.974.
    EXPECT_NEAR(*report.match_score, 0.5 + 0.5 * (1.0 - (20.0 + 10 + 10) / 765), 1e-9);
    ASSERT_TRUE(report.match_image && report.original_image && report.current_image);
    // The first byte is the red of the first pixel; it is read as unsigned because a plain char
    // may be negative from 128 up.
    EXPECT_EQ(uchar(report.match_image->to_rgba()[0]), BASE_DARK_RED.r);
    EXPECT_EQ(uchar(report.original_image->to_rgba()[0]), CUSTOM_RED.r);
    EXPECT_EQ(uchar(report.current_image->to_rgba()[0]), DEFAULT_GREY.r); // the module shows the default

    // No closest match for types other than single-part.
    const ItemReport robe = r.report("r", "worn", {.base_item = 3, .armor_robe = 171});
    ASSERT_TRUE(robe.broken);
    EXPECT_FALSE(robe.match_number);
    EXPECT_TRUE(robe.match_fields.empty());

    // Every number 1..254 shows a picture (1 is the base item's default, so no match of its own):
    // the match is the lowest of the equal ones and no slot is left to plan.
    const ItemReport amulet = r.report("a", "worn", {.base_item = 5, .model_part1 = 255});
    ASSERT_TRUE(amulet.broken);
    EXPECT_EQ(amulet.match_number, 2);
    EXPECT_FALSE(amulet.extract);
    // A search that finds no free number must leave nothing reserved behind.
    EXPECT_TRUE(r.reserved("amulet").empty());
}

TEST(AppearanceReconcile, FreeSlotsAreReservedForTheReconcilersLife)
{
    IconReconciler r = reconciler();
    struct Step {
        const char* what;
        Appearance appearance;
        std::optional<int> plan_slot;
    };
    // The steps share one reconciler and build on each other, so their order can't change. Helm
    // 100 takes 254, helm 104 takes 253 though it gets no plan, and helm 101 is left with 252.
    const std::vector<Step> steps{
        {"first broken helm", helm(100), 254},
        {"model-only helm: its slot is reserved, its plan dropped", helm(104), std::nullopt},
        {"next helm skips both", helm(101), 252},
        {"the module renders shields 254 and 253", {.base_item = 4, .model_part1 = 10}, 252},
        {"cloaks count apart from helms", cloak(7), 254},
    };
    for (const Step& s : steps) {
        const ItemReport report = r.report("x", "carried", s.appearance);
        ASSERT_TRUE(report.broken) << s.what;
        // The slot is wrapped in an optional so that a report without a plan can be compared in
        // the same way as one with a plan.
        EXPECT_EQ(report.extract ? std::optional<int>(report.extract->slot) : std::nullopt, s.plan_slot)
            << s.what;
    }
    EXPECT_EQ(r.reserved("helm"), (std::set<int>{252, 253, 254}));
    // Shields 254 and 253 are taken by the module's own art and not by this reconciler, so only
    // 252 is listed as reserved.
    EXPECT_EQ(r.reserved("ashsw"), (std::set<int>{252}));

    // A new scan starts again at the top.
    IconReconciler again = reconciler();
    EXPECT_EQ(again.report("x", "carried", helm(101)).extract->slot, 254);
}

TEST(AppearanceReconcile, ExtractPlans)
{
    using P = ExtractPlan;
    // The robe is given both as the icon's value and in the part map. The neck at 0 gives neither
    // a copy nor a field in the plans below.
    const Appearance robe_man{.base_item = 3,
                              .armor_torso = 1,
                              .armor_robe = 171,
                              .armor_parts = {{"ArmorPart_Neck", 0},
                                              {"ArmorPart_Torso", 1},
                                              {"ArmorPart_Belt", 20},
                                              {"ArmorPart_Robe", 171},
                                              {"ArmorPart_LShoul", 50}}};
    // Only the sex differs, which changes the icon from ipm_ to ipf_; the robe models are the
    // same.
    Appearance robe_woman = robe_man;
    robe_woman.female = true;
    struct Case {
        const char* what;
        bool stacks;
        std::optional<QStringList> prefixes;
        Appearance appearance;
        std::optional<ExtractPlan> expected;
    };
    // Copies are compared in order. Icons, models and the PLT beside a model get the new number,
    // while textures named inside a model keep their names, since the copied model still asks for
    // them. That is why pmh0_cloak_007 appears twice as a PLT: once as pmh0_cloak_254 and once
    // under its own name. The prefix "PMH0" matches without regard to case.
    const std::vector<Case> cases{
        {"helm: icon, model, and the texture the target lacks",
         true,
         std::nullopt,
         helm(100),
         P{254,
           {{"ihelm_100", RES_TYPE_TGA, "ihelm_254"},
            {"helm_100", RES_TYPE_MDL, "helm_254"},
            {"helm100_tex", RES_TYPE_TGA, "helm100_tex"}},
           {{"ModelPart1", 254}}}},
        {"helm without stacks: the icon and the field only",
         false,
         std::nullopt,
         helm(100),
         P{254, {{"ihelm_100", RES_TYPE_TGA, "ihelm_254"}}, {{"ModelPart1", 254}}}},
        {"PLT icon keeps its type",
         false,
         std::nullopt,
         helm(101),
         P{254, {{"ihelm_101", RES_TYPE_PLT, "ihelm_254"}}, {{"ModelPart1", 254}}}},
        {"cloak: every body model, the PLT beside one, their textures",
         true,
         std::nullopt,
         cloak(7),
         P{254,
           {{"icloak_007", RES_TYPE_TGA, "icloak_254"},
            {"pfh0_cloak_007", RES_TYPE_MDL, "pfh0_cloak_254"},
            {"pma0_cloak_007", RES_TYPE_MDL, "pma0_cloak_254"},
            {"pmh0_cloak_007", RES_TYPE_MDL, "pmh0_cloak_254"},
            {"pmh0_cloak_007", RES_TYPE_PLT, "pmh0_cloak_254"},
            {"cloak007_tex", RES_TYPE_TGA, "cloak007_tex"},
            {"pmh0_cloak_007", RES_TYPE_PLT, "pmh0_cloak_007"}},
           {{"ModelPart1", 254}}}},
        {"cloak for one body",
         true,
         QStringList{"PMH0"},
         cloak(7),
         P{254,
           {{"icloak_007", RES_TYPE_TGA, "icloak_254"},
            {"pmh0_cloak_007", RES_TYPE_MDL, "pmh0_cloak_254"},
            {"pmh0_cloak_007", RES_TYPE_PLT, "pmh0_cloak_254"},
            {"pmh0_cloak_007", RES_TYPE_PLT, "pmh0_cloak_007"},
            {"cloak007_tex", RES_TYPE_TGA, "cloak007_tex"}},
           {{"ModelPart1", 254}}}},
        {"composite with part 2 at 0: no m layer",
         true,
         std::nullopt,
         {.base_item = 2, .model_part1 = 120, .model_part3 = 122},
         P{254,
           {{"iwswls_b_120", RES_TYPE_TGA, "iwswls_b_254"},
            {"wswls_b_120", RES_TYPE_MDL, "wswls_b_254"},
            {"iwswls_t_122", RES_TYPE_PLT, "iwswls_t_254"},
            {"wswls_t_122", RES_TYPE_MDL, "wswls_t_254"},
            {"wswls_tex120", RES_TYPE_TGA, "wswls_tex120"}},
           {{"ModelPart1", 254}, {"ModelPart3", 254}}}},
        // Torso 1 is the base game's in both views and belt 20 the same bytes in both: not planned.
        // Shoulder 50 differs; the module ships a shoulder model 254 without an icon, so 253.
        {"armour: the robe and a shoulder that differs",
         true,
         std::nullopt,
         robe_man,
         P{254,
           {{"pmh0_robe171", RES_TYPE_MDL, "pmh0_robe254"},
            {"pmh0_robe171", RES_TYPE_PLT, "pmh0_robe254"},
            {"pfh0_robe171", RES_TYPE_MDL, "pfh0_robe254"},
            {"pfh0_robe171", RES_TYPE_PLT, "pfh0_robe254"},
            {"ipm_robe171", RES_TYPE_TGA, "ipm_robe254"},
            {"pmh0_shol050", RES_TYPE_MDL, "pmh0_shol253"},
            {"pmh0_robe171", RES_TYPE_PLT, "pmh0_robe171"},
            {"pfh0_robe171", RES_TYPE_PLT, "pfh0_robe171"}},
           {{"ArmorPart_Robe", 254}, {"ArmorPart_LShoul", 253}}}},
        {"armour for one body",
         true,
         QStringList{"pfh0"},
         robe_woman,
         P{254,
           {{"pfh0_robe171", RES_TYPE_MDL, "pfh0_robe254"},
            {"pfh0_robe171", RES_TYPE_PLT, "pfh0_robe254"},
            {"ipf_robe171", RES_TYPE_TGA, "ipf_robe254"},
            {"pfh0_robe171", RES_TYPE_PLT, "pfh0_robe171"}},
           {{"ArmorPart_Robe", 254}}}},
        {"armour without stacks: only the icon part",
         false,
         std::nullopt,
         robe_woman,
         P{254, {{"ipf_robe171", RES_TYPE_TGA, "ipf_robe254"}}, {{"ArmorPart_Robe", 254}}}},
        {"armour with no part map: the icon part alone",
         false,
         std::nullopt,
         {.base_item = 3, .armor_robe = 171},
         P{254, {{"ipm_robe171", RES_TYPE_TGA, "ipm_robe254"}}, {{"ArmorPart_Robe", 254}}}},
        {"model-only breakage has no icon to copy", true, std::nullopt, helm(104), std::nullopt},
    };
    for (const Case& c : cases) {
        // A new reconciler for each case, so that every plan begins at 254 whatever the cases
        // before it reserved.
        IconReconciler r = reconciler(c.stacks, c.prefixes);
        const ItemReport report = r.report("x", "worn", c.appearance);
        EXPECT_TRUE(report.broken) << c.what;
        // An empty expectation means that the item is broken and still gets no plan.
        EXPECT_EQ(report.extract, c.expected) << c.what;
        // The same inputs give the same report.
        IconReconciler twin = reconciler(c.stacks, c.prefixes);
        EXPECT_EQ(twin.report("x", "worn", c.appearance).extract, report.extract) << c.what;
    }
}

TEST(AppearanceReconcile, NothingWithoutData)
{
    // Sources built from nothing know no icon in the original view, so nothing counts as lost.
    // Null sources must give the same answer.
    auto empty = std::make_shared<const ItemIconSource>(std::nullopt, std::nullopt);
    IconReconciler r(empty, empty);
    const ItemReport report = r.report("x", "worn", helm(100));
    EXPECT_FALSE(report.broken);
    EXPECT_FALSE(report.extract);
    IconReconciler no_sources(nullptr, nullptr);
    EXPECT_FALSE(no_sources.report("x", "worn", helm(100)).broken);
}

} // namespace

namespace
{

// A cloak whose model names, as a texture, the very PLT name its body-model copy is given: the
// plan keeps the first copy to that name and type.
TEST(AppearanceReconcile, CopiesToOneNameAndTypeKeepTheFirst)
{
    // A world of its own, since the shared one is const and this test adds art to it. All art has
    // to be added before write().
    ArtWorld world;
    add_standard_art(world);
    world.add_hak(CUSTOM_HAK, {"icloak_009", RES_TYPE_TGA, solid_tga(8, 8, CUSTOM_RED)});
    world.add_hak(CUSTOM_HAK, {"pmh0_cloak_009", RES_TYPE_MDL, model("pmh0_cloak_009", {"pmh0_cloak_254"})});
    world.add_hak(CUSTOM_HAK, {"pmh0_cloak_009", RES_TYPE_PLT, plt(2, 2, "abcd", QByteArray(4, 0))});
    // Its pixels differ from those of cloak 9, so the two PLT files that compete for one name are
    // not interchangeable.
    world.add_hak(CUSTOM_HAK, {"pmh0_cloak_254", RES_TYPE_PLT, plt(2, 2, "wxyz", QByteArray(4, 0))});
    ASSERT_TRUE(world.write());
    const ArtViews v = art_views(world, {MODULE_HAK});
    IconReconciler r(v.original, v.target, v.original_stack, v.target_stack);
    const ItemReport report = r.report("c", "worn", cloak(9));
    ASSERT_TRUE(report.extract);
    // The clash depends on slot 254 being handed out: the PLT of cloak 9 is renamed to
    // pmh0_cloak_254, the name under which the model's texture would be copied. The renamed one
    // comes first and stays, so no copy here starts from the hak's own pmh0_cloak_254.
    EXPECT_EQ(report.extract->copies, (std::vector<CopyOp>{{"icloak_009", RES_TYPE_TGA, "icloak_254"},
                                                           {"pmh0_cloak_009", RES_TYPE_MDL, "pmh0_cloak_254"},
                                                           {"pmh0_cloak_009", RES_TYPE_PLT, "pmh0_cloak_254"},
                                                           // the model's own name, as its texture
                                                           {"pmh0_cloak_009", RES_TYPE_PLT, "pmh0_cloak_009"}}));
}

} // namespace
