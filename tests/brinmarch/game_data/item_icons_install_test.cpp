// Item icons over an installed game (KEY/BIF) and a hak folder, as the window builds its source.
#include "brinmarch/formats/plt_reader.h"
#include "brinmarch/game_data/item_icons.h"
#include "brinmarch/game_data/resource_stack.h"
#include "support/art_fixtures.h"
#include "support/erf_builder.h"

#include <gtest/gtest.h>

using namespace brinmarch;
using namespace art_fixtures;

namespace
{

// The standard set plus what only this test needs: damaged haks, and a hak that tries to bring
// its own base-item table and palette.
const ArtWorld& install_world()
{
    static ArtWorld world;
    static const bool written = [] {
        add_standard_art(world);
        QByteArray values, layers;
        for (int i = 0; i < 16; ++i) {
            values.append(char(60 + i));
            layers.append(char(i < 8 ? 8 : 12)); // tattoo (its palette is not installed), then no layer
        }
        world.add_hak(CUSTOM_HAK, {"ihelm_105", RES_TYPE_PLT, plt(4, 4, values, layers)});
        world.add_hak(MODULE_HAK, {"pal_skin01", RES_TYPE_TGA, palette_tga({0, 255, 0, 255})});
        world.add_hak(MODULE_HAK, {"baseitems", 2017,
                                   "2DA V2.0\n\n   label ItemClass DefaultIcon ModelType\n50 new newthing inew_001 0\n"});
        world.add_hak(MODULE_HAK, {"inewthing_001", RES_TYPE_TGA, solid_tga(2, 2, CUSTOM_RED)});
        world.add_raw_hak("aa_broken.hak", "HAK V1.0 and then nothing");
        QByteArray wrong_tag =
            erf_builder::build({{"ihelm_106", RES_TYPE_TGA, solid_tga(2, 2, CUSTOM_RED)}}, "XYZ ");
        world.add_raw_hak("ab_wrong_tag.hak", wrong_tag);
        return world.write();
    }();
    EXPECT_TRUE(written);
    return world;
}

std::optional<Colour> top_left(const std::optional<TGAImage>& image)
{
    if (!image || image->width <= 0) return std::nullopt;
    const Bytes rgba = image->to_rgba();
    return Colour{uchar(rgba[0]), uchar(rgba[1]), uchar(rgba[2]), uchar(rgba[3])};
}

// Column v of palette row 0, as palette_tga lays it out with four rows.
Colour ramp(Colour c, int v)
{
    return {uchar(c.r * v / (255 * 4)), uchar(c.g * v / (255 * 4)), uchar(c.b * v / (255 * 4)), 255};
}

TEST(ItemIconsInstall, PicturesThroughKeyBifAndTheHakFolder)
{
    const ArtWorld& world = install_world();
    ItemIconSource folder(world.game_folder(), world.hak_folder());
    const auto stack = std::make_shared<const ResourceStack>(world.hak_paths(), world.game_folder());
    ItemIconSource stacked(world.game_folder(), std::nullopt, {.hak_reader = stack});
    ASSERT_TRUE(folder.available());

    struct Case {
        const char* what;
        int base, part;
        IconVariant variant;
        std::optional<Colour> expected;
    };
    const std::vector<Case> cases{
        {"base game picture", 0, 3, {}, BASE_GREEN},
        {"the base game wins over a hak of the same name", 0, 2, {}, BASE_DARK_RED},
        {"custom picture from a hak", 0, 100, {}, CUSTOM_RED},
        {"the first hak by name wins", 0, 103, {}, BASE_GREEN},
        {"missing: the base item's default", 0, 150, {}, DEFAULT_GREY},
        // The PLT's top row is its last row in the file: values 224.. of pal_skin01's row 0,
        // the base game's palette and not the module hak's green one.
        {"PLT coloured through the base game's palette", 0, 101, {}, ramp(SKIN, 224)},
        {"PLT layer naming no palette: grey at its value", 0, 105, {}, Colour{72, 72, 72, 255}},
        {"scroll: no iss_ picture, so the spell's own", 75, 0, {.cast_spell = 0}, Colour{20, 20, 200, 255}},
        {"woman's robe", 3, 0, {.armor_robe = 171, .female = true}, BASE_GREEN},
        {"man's robe", 3, 0, {.armor_robe = 171}, CUSTOM_RED},
        {"a hak's base-item table is not read", 50, 1, {}, std::nullopt},
        {"a hak with a foreign tag is skipped", 0, 106, {}, DEFAULT_GREY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(top_left(folder.icon_image(c.base, c.part, c.variant)), c.expected) << c.what << " (folder)";
        // A stack as the hak reader lists any archive tag, so only the foreign-tag case differs.
        if (c.part != 106) {
            EXPECT_EQ(top_left(stacked.icon_image(c.base, c.part, c.variant)), c.expected) << c.what << " (stack)";
        }
    }
    EXPECT_EQ(top_left(stacked.icon_image(0, 106)), CUSTOM_RED);

    // Its bottom rows use the tattoo layer, whose palette is not installed: grey too.
    const auto mixed = folder.icon_image(0, 105);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(uchar(mixed->to_rgba().at((3 * 4) * 4)), 60);

    EXPECT_EQ(folder.specific_resref(0, 101), std::make_pair(QStringLiteral("ihelm_101"), RES_TYPE_PLT));
    EXPECT_EQ(folder.specific_resref(0, 100), std::make_pair(QStringLiteral("ihelm_100"), RES_TYPE_TGA));
    EXPECT_FALSE(folder.specific_resref(0, 150));
    EXPECT_TRUE(folder.has_specific_icon(0, 100));
    EXPECT_FALSE(folder.has_specific_icon(0, 150));
    EXPECT_FALSE(folder.base_item_row(50));

    // Only the module's haks: the custom helm falls back to the default picture.
    ItemIconSource module(world.game_folder(), std::nullopt, {.hak_paths = {world.hak(MODULE_HAK)}});
    EXPECT_FALSE(module.has_specific_icon(0, 100));
    EXPECT_EQ(top_left(module.icon_image(0, 100)), DEFAULT_GREY);
    EXPECT_EQ(top_left(module.icon_image(0, 103)), MODULE_YELLOW);
}

TEST(ItemIconsInstall, PaletteRowsPastTheEndAreCapped)
{
    const ArtWorld& world = install_world();
    PaletteMap palettes;
    palettes.emplace(QStringLiteral("pal_skin01"), TGAReader().read_bytes(palette_tga(SKIN, 2)));
    QByteArray values(4, char(255)), layers(4, char(0));
    const auto picture = read_plt(plt(2, 2, values, layers));
    ASSERT_TRUE(picture);
    struct Case {
        const char* what;
        TintMap tints;
        Colour expected;
    };
    const std::vector<Case> cases{
        {"no tint: row 0", {}, Colour{uchar(SKIN.r / 2), uchar(SKIN.g / 2), uchar(SKIN.b / 2), 255}},
        {"row 1", {{0, 1}}, SKIN},
        {"a row the palette lacks: its last row", {{0, 40}}, SKIN},
        {"a negative row: row 0", {{0, -3}}, Colour{uchar(SKIN.r / 2), uchar(SKIN.g / 2), uchar(SKIN.b / 2), 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(top_left(colour_plt(*picture, palettes, c.tints)), c.expected) << c.what;
    (void)world;
}

TEST(ItemIconsInstall, SharedSourcePerInstall)
{
    const ArtWorld& world = install_world();
    const auto a = icon_source_for(world.game_folder(), world.hak_folder());
    const auto b = icon_source_for(world.game_folder() + QStringLiteral("/"), world.hak_folder());
    const auto loose = icon_source_for(world.game_folder(), world.hak_folder(), false);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, loose);
    EXPECT_TRUE(a->available());
    EXPECT_EQ(top_left(a->icon_image(0, 100)), CUSTOM_RED);
    EXPECT_EQ(top_left(loose->icon_image(0, 100)), DEFAULT_GREY);
}

} // namespace
