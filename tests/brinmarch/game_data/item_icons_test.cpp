/*
 * Tests how ItemIconSource turns a base item row, a part number and an IconVariant into an
 * inventory picture, and how stack_layers merges several pictures into one. Game resources come
 * from an in-memory map, while override folders and hak archives are built in a temporary
 * directory. The tests follow a lookup from its ordered candidate names, through the places that
 * are searched, to the resulting pixels and the cache that keeps them. Fixture pictures are single
 * solid colours, so one pixel is enough to tell which file was used. The last test needs a real
 * PLT file and is skipped when the corpus does not have it.
 */
#include "brinmarch/game_data/item_icons.h"
#include "support/art_fixtures.h"
#include "support/corpus.h"
#include "support/erf_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace brinmarch;
using art_fixtures::solid_tga;

namespace
{

// Plays the installed game's resources. The requested name is lower-cased but the stored keys are
// not, so a test must register its resources in lower case or they will never be found.
class FakeBase final : public ResourceSource
{
public:
    // The numeric type is part of the key, so one name can exist as a table and as a picture
    // without a clash.
    std::map<std::pair<QString, std::uint16_t>, Bytes> resources;
    std::optional<Bytes> read(const QString& resref, std::uint16_t type) const override
    {
        const auto it = resources.find({resref.toLower(), type});
        // A missing resource is nullopt, not empty bytes, so the caller can tell "not there" from
        // a file of zero length.
        if (it == resources.end()) return std::nullopt;
        return it->second;
    }
};

// The rows differ in ModelType because it decides how icon names are built. Row 4 has no usable
// cell beyond its label: **** stands for an empty cell and "x" is not a number. The scroll is the
// sixth row but is numbered 75, so rows must be found by their printed number and not by their
// position.
const Bytes BASEITEMS = "2DA V2.0\n\n"
                        "    label     ItemClass DefaultIcon   ModelType\n"
                        "0   helm      helm      ihelm_001     0\n"
                        "1   cloak     cloak     icloak_m_001  1\n"
                        "2   sword     wswls     iwswls_b_011  2\n"
                        "3   armor     ****      iit_armor_01  3\n"
                        "4   odd       ****      ****          x\n"
                        "75  scroll    ****      iss_scroll    0\n";

// Holds everything a source reads from. The temporary folder is deleted together with this object,
// so it has to outlive any source that was given paths inside it.
struct IconWorld {
    std::shared_ptr<FakeBase> base = std::make_shared<FakeBase>();
    QTemporaryDir dir;
    IconWorld()
    {
        // The three tables are stored under type 2017, so a lookup with another type number will
        // not find them.
        base->resources[{"baseitems", 2017}] = BASEITEMS;
        // Spell icons take two steps: cast_spell is a row here, and its SpellIndex is a row of the
        // spells table. Row 0 leads to spells row 1 and so to is_acidfog, while row 1 has no
        // SpellIndex and the chain stops there.
        base->resources[{"iprp_spells", 2017}] = "2DA V2.0\n\n   Label SpellIndex\n0 AcidFog 1\n1 Bad ****\n";
        base->resources[{"spells", 2017}] = "2DA V2.0\n\n   Label IconResRef\n1 AcidFog is_acidfog\n";
    }
    // The base is shared and not copied, so a test can still change the map after the source
    // exists. With no overrides or haks given, that map is the only place to find a picture.
    ItemIconSource source(bool exact = true, QStringList overrides = {}, QStringList haks = {})
    {
        IconSourceOptions options;
        options.base = base;
        options.exact = exact;
        options.override_dirs = std::move(overrides);
        options.hak_paths = std::move(haks);
        return ItemIconSource(std::nullopt, std::nullopt, std::move(options));
    }
    void tga_in_base(const QString& name, Bytes bytes)
    {
        base->resources[{name, RES_TYPE_TGA}] = std::move(bytes);
    }
};

TEST(ItemIcons, CandidateNamesBestFirst)
{
    IconWorld setup;
    ItemIconSource source = setup.source();
    EXPECT_TRUE(source.available());
    // Row 4 exists but is unusable: its **** cells read as empty strings and its "x" model type as
    // -1. Row 99 is not in the table at all, which is a different answer, an empty optional.
    EXPECT_EQ(source.base_item_row(4), (BaseItemRow{"", "", -1}));
    EXPECT_FALSE(source.base_item_row(99));

    struct Case {
        const char* what;
        int base, part;
        IconVariant variant;
        QStringList expected;
    };
    // Torso and robe are both set here, and the robe wins: the names come out as ipf_robe005 and
    // ipm_robe005, with no chest name among them.
    IconVariant woman{.armor_torso = 12, .armor_robe = 5, .female = true};
    IconVariant woman_no_robe{.armor_torso = 12, .female = true};
    IconVariant man{.armor_torso = 7};
    // Armour tries the wearer's own sex, then the other one, then the table's default. For a helm
    // the digits of the default are swapped, so ihelm_001 with part 13 gives ihelm_013; numbers
    // are padded to three digits, and 1000 simply takes four. The composite sword lists only its
    // default, since its layers are not alternatives to each other.
    const std::vector<Case> cases{
        {"robe", 3, 0, woman, {"ipf_robe005", "ipm_robe005", "iit_armor_01"}},
        {"chest", 3, 0, woman_no_robe, {"ipf_chest012", "ipm_chest012", "iit_armor_01"}},
        {"man", 3, 0, man, {"ipm_chest007", "ipf_chest007", "iit_armor_01"}},
        {"helm", 0, 13, {}, {"ihelm_013", "ihelm_001"}},
        {"cloak", 1, 7, {}, {"icloak_007", "icloak_m_007", "icloak_m_001"}},
        {"part 1000", 0, 1000, {}, {"ihelm_1000", "ihelm_001"}},
        {"scroll", 75, 3, {.cast_spell = 0}, {"iss_acidfog", "is_acidfog", "iss_scroll"}},
        {"no spell", 75, 3, {.cast_spell = -1}, {"iss_scroll"}},
        {"spell without icon", 75, 3, {.cast_spell = 1}, {"iss_scroll"}},
        {"composite", 2, 11, {}, {"iwswls_b_011"}},
        {"unknown base", 99, 1, {}, {}},
    };
    // Whole lists are compared, order included, because the order decides which picture is
    // preferred when several exist.
    for (const Case& c : cases)
        EXPECT_EQ(source.candidates(c.base, c.part, c.variant), c.expected) << c.what;
    // Scroll subtype 0 is a real spell; a scroll with a part gives no "iss_scroll" swap (no digits).
    ItemIconSource loose = setup.source(false);
    // With exact off the part and the variant no longer matter: part 13 and the robe are ignored
    // and only the DefaultIcon remains.
    EXPECT_EQ(loose.candidates(0, 13), QStringList{"ihelm_001"});
    EXPECT_EQ(loose.candidates(3, 0, woman), QStringList{"iit_armor_01"});
}

// A ModelType 2 item is drawn from layers whose names differ in the letter b, m or t. The part
// argument numbers the bottom layer, model_part2 the middle one and model_part3 the top one.
TEST(ItemIcons, CompositeStacksLayersBottomFirst)
{
    IconWorld setup;
    setup.tga_in_base("iwswls_b_012", solid_tga(2, 2, {200, 0, 0, 255}));
    setup.tga_in_base("iwswls_t_021", solid_tga(2, 2, {0, 100, 50, 128}));
    setup.tga_in_base("iwswls_m_030", solid_tga(3, 2, {1, 1, 1, 255})); // another size: left out
    ItemIconSource source = setup.source();
    const std::optional<TGAImage> image = source.icon_image(2, 12, {.model_part3 = 21});
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->has_alpha);
    // The bytes are read as unsigned because plain char may be signed, and values above 127 would
    // then turn negative. Integer division rounds down, so the blended pixel is 99, 50, 25 with
    // alpha 255.
    const auto* px = reinterpret_cast<const unsigned char*>(image->pixel_data.constData());
    // (over * a + under * (255 - a)) / 255 with a = 128; alpha 128 + 255 * 127 / 255.
    EXPECT_EQ(px[0], (0 * 128 + 200 * 127) / 255);
    EXPECT_EQ(px[1], (100 * 128 + 0 * 127) / 255);
    EXPECT_EQ(px[2], (50 * 128) / 255);
    EXPECT_EQ(px[3], 128 + 255 * 127 / 255);
    EXPECT_TRUE(source.has_specific_icon(2, 12, {.model_part3 = 21}));
    // The bottom layer 12 exists, yet a top layer 22 that cannot be found is enough to make the
    // combination not specific.
    EXPECT_FALSE(source.has_specific_icon(2, 12, {.model_part3 = 22}));

    // This time the 3x2 middle layer is asked for. It does not fit the 2x2 bottom layer, so it is
    // dropped while the top layer is still applied, and the pixels equal those of the first
    // picture.
    const auto with_odd = source.icon_image(2, 12, {.model_part2 = 30, .model_part3 = 21});
    ASSERT_TRUE(with_odd);
    EXPECT_EQ(with_odd->pixel_data, image->pixel_data);

    // Only the top layer exists: the picture is that layer alone.
    const auto top_only = source.icon_image(2, 13, {.model_part3 = 21});
    ASSERT_TRUE(top_only);
    EXPECT_EQ(top_only->width, 2);
    // With nothing underneath, the layer keeps its own alpha of 128 and is not blended against an
    // opaque background.
    EXPECT_EQ(top_only->to_rgba().at(3), char(128));
    // No layer matches, and the default iwswls_b_011 is not in this base either, so there is no
    // picture to fall back on.
    EXPECT_FALSE(source.icon_image(2, 0, {}));
}

// Each picture has its own grey value, so the first byte names its origin: 1 is the override
// folder, 2 the base game, 3 to 5 the hak, and 9 the default icon.
TEST(ItemIcons, LookupOrderOverridesBaseGameHaks)
{
    IconWorld setup;
    setup.tga_in_base("ihelm_013", solid_tga(1, 1, {2, 2, 2, 255}));
    setup.tga_in_base("ihelm_001", solid_tga(1, 1, {9, 9, 9, 255}));
    const QString hak = setup.dir.filePath("art.hak");
    ASSERT_TRUE(erf_builder::write_file(
        hak, erf_builder::build({{"ihelm_013", RES_TYPE_TGA, solid_tga(1, 1, {3, 3, 3, 255})},
                                 {"ihelm_014", RES_TYPE_TGA, solid_tga(1, 1, {4, 4, 4, 255})},
                                 {"iwswls_b_050", RES_TYPE_TGA, solid_tga(1, 1, {5, 5, 5, 255})}})));
    const QString overrides = setup.dir.filePath("override");
    // The folder has to exist first, because opening a QFile for writing does not create missing
    // directories.
    QDir().mkpath(overrides);
    {
        // The file name is partly in upper case while the lookup asks for ihelm_013, so the
        // override folder must be matched without regard to case. The inner block closes the file,
        // which flushes it to disk before the source reads it.
        QFile file(QDir(overrides).filePath("IHELM_013.tga"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(solid_tga(1, 1, {1, 1, 1, 255}));
    }
    ItemIconSource source = setup.source(true, {overrides}, {hak});
    // ihelm_013 exists in the override folder, the base and the hak, and the override wins.
    // ihelm_014 exists only in the hak and is still found.
    EXPECT_EQ(source.icon_image(0, 13)->pixel_data.at(0), char(1));
    EXPECT_EQ(source.icon_image(0, 14)->pixel_data.at(0), char(4));
    EXPECT_EQ(source.icon_image(0, 15)->pixel_data.at(0), char(9)); // the default
    // Falling back to the default does not count as a specific icon. Callers that need to know
    // whether part 15 has its own picture must ask this or specific_image, since icon_image
    // returns a picture either way.
    EXPECT_FALSE(source.has_specific_icon(0, 15));
    EXPECT_FALSE(source.specific_image(0, 15));
    EXPECT_EQ(source.specific_resref(0, 14), std::make_pair(QStringLiteral("ihelm_014"), RES_TYPE_TGA));
    // Only the bottom layer of part 50 exists, and it is in the hak, so composite layers are
    // searched for there as well.
    EXPECT_TRUE(source.icon_image(2, 50));
    // Names that could leave a folder are refused before any lookup.
    EXPECT_FALSE(source.raw_resource("../art", RES_TYPE_TGA));
    // This name has 21 characters, more than the 16 a resource name may have.
    EXPECT_FALSE(source.raw_resource("a_name_longer_than_16", RES_TYPE_TGA));

    // A base item missing from the table has no picture, whatever the haks hold.
    EXPECT_FALSE(source.icon_image(99, 13));
    EXPECT_FALSE(source.has_specific_icon(99, 13));

    // exact off: the default only, no specific icon, no composite.
    ItemIconSource loose = setup.source(false, {overrides}, {hak});
    // The same folders and hak are in place, so the result of 9 shows that ihelm_013 is not even
    // considered when exact is off.
    EXPECT_EQ(loose.icon_image(0, 13)->pixel_data.at(0), char(9));
    EXPECT_FALSE(loose.has_specific_icon(0, 13));
    EXPECT_FALSE(loose.icon_image(2, 50));
}

// The two requests share base, part and torso and differ only in the female flag. A cache key
// without that flag would hand the woman's picture, red 10, to the man, who should get red 20.
TEST(ItemIcons, ArmourPicturesCachedPerVariant)
{
    IconWorld setup;
    setup.tga_in_base("ipf_chest012", solid_tga(1, 1, {10, 0, 0, 255}));
    setup.tga_in_base("ipm_chest012", solid_tga(1, 1, {20, 0, 0, 255}));
    ItemIconSource source = setup.source();
    const auto woman = source.icon_image(3, 0, {.armor_torso = 12, .female = true});
    const auto man = source.icon_image(3, 0, {.armor_torso = 12, .female = false});
    ASSERT_TRUE(woman && man);
    EXPECT_EQ(woman->pixel_data.at(0), char(10));
    EXPECT_EQ(man->pixel_data.at(0), char(20));
    // Cached: the base game's picture going away changes nothing.
    setup.base->resources.clear();
    // Clearing the map removed the baseitems table too, so neither the row nor the picture could
    // be read again. The answer can only come from what the source kept.
    EXPECT_EQ(source.icon_image(3, 0, {.armor_torso = 12, .female = true})->pixel_data.at(0), char(10));
}

// A source with nothing to read from can still be queried: each call gives an empty result, so
// callers need not test available() first.
TEST(ItemIcons, NoInstall)
{
    ItemIconSource source(std::nullopt, std::nullopt);
    EXPECT_FALSE(source.available());
    EXPECT_FALSE(source.icon_image(0, 1));
    EXPECT_FALSE(source.has_specific_icon(0, 1));
    EXPECT_TRUE(source.candidates(0, 1).isEmpty());
}

TEST(ItemIcons, StackLayersEdgeCases)
{
    EXPECT_FALSE(stack_layers({}));
    // An absent layer and a default-made image are both passed over, and when no usable layer is
    // left the result is empty, not a blank picture.
    EXPECT_FALSE(stack_layers({std::nullopt, TGAImage{}}));
    TGAImage short_layer{2, 2, Bytes(3, 'x'), true}; // pixel data shorter than its size says
    TGAImage full{2, 2, Bytes(16, char(255)), true};
    // A 2x2 picture needs 2 * 2 * 4 = 16 bytes but the upper layer holds 3. Blending it would read
    // past its end, so it must be skipped, leaving the full layer alone.
    const auto out = stack_layers({full, short_layer});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixel_data.size(), 16);
}

} // namespace

namespace
{

TEST(ItemIconsCorpus, PltIconIsColouredThroughPalettes)
{
    CORPUS_SKIP_IF_ABSENT("img");
    const QString plt = corpus::find("img/pmh0_head001.plt");
    if (plt.isEmpty()) GTEST_SKIP() << "no pmh0_head001.plt";
    IconWorld world;
    // A palette whose every pixel is one colour, so coloured pixels are easy to tell from grey.
    world.tga_in_base("pal_skin01", solid_tga(256, 176, {200, 50, 10, 255}));
    const QString overrides = world.dir.filePath("override");
    QDir().mkpath(overrides);
    // A head picture does well enough as a helm icon, since the lookup goes by file name alone. It
    // is saved as ihelm_013 to match base item 0 with part 13.
    ASSERT_TRUE(QFile::copy(plt, QDir(overrides).filePath("ihelm_013.plt")));
    ItemIconSource source = world.source(true, {overrides});
    const std::optional<TGAImage> image = source.icon_image(0, 13);
    ASSERT_TRUE(image) << corpus::display_name(plt).toStdString();
    EXPECT_GT(image->width, 0);
    const Bytes rgba = image->to_rgba();
    // Checked with ASSERT so that the pixel loop below runs only over a buffer that really has
    // four bytes per pixel.
    ASSERT_EQ(rgba.size(), qsizetype(image->width) * image->height * 4);
    int skin = 0;
    for (qsizetype p = 0; p + 3 < rgba.size(); p += 4)
        if (uchar(rgba[p]) == 200 && uchar(rgba[p + 1]) == 50 && uchar(rgba[p + 2]) == 10) ++skin;
    // One skin pixel is enough. How many there are depends on the real picture, so no exact count
    // is expected.
    EXPECT_GT(skin, 0);
    // The type reported is that of the file found, so a caller can tell a palette picture from a
    // plain TGA of the same name.
    EXPECT_EQ(source.specific_resref(0, 13), std::make_pair(QStringLiteral("ihelm_013"), RES_TYPE_PLT));
}

} // namespace
