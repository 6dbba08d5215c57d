// Item icons over a small install laid out like the real game: most base items have no file under
// their DefaultIcon name, so an item whose own art is missing must still show a picture of its
// base item, and only an item whose base item has none keeps its code.
#include "quillmoor/ui/icons/icons.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_icons.h"
#include "brinmarch/game_data/resource_stack.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "support/art_fixtures.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using art_fixtures::ArtWorld;
using art_fixtures::Colour;
using art_fixtures::solid_tga;

namespace
{

// Every test image is one flat colour, so a single pixel tells which file was served. All are
// opaque, so stacked layers hide one another instead of blending.
constexpr Colour RED{200, 30, 30, 255};
constexpr Colour GREY{128, 128, 128, 255};
constexpr Colour GREEN{30, 180, 30, 255};
constexpr Colour YELLOW{220, 220, 20, 255};
constexpr Colour BLUE{30, 30, 200, 255};
constexpr Colour HAK_PURPLE{150, 40, 160, 255};

// Base items as the game's table has them: DefaultIcon names with no file behind them, but for
// the torch.
void add_install(ArtWorld& w)
{
    // The row number is the base item id that the queries below pass. Row 5 names an icon with no
    // file behind it, row 6 has only empty cells (****), and there is no row 200: three different
    // ways to end up without a picture.
    w.add_base({"baseitems", brinmarch::RES_TYPE_2DA,
                "2DA V2.0\n\n"
                "    label      ItemClass DefaultIcon    ModelType\n"
                "0   helm       helm      ihelm          1\n"
                "1   longsword  wswls     iwswls         2\n"
                "2   shield     ashsw     iashsw         0\n"
                "3   armor      aarcl     iit_chest      3\n"
                "4   torch      it_torch  iit_torch_000  0\n"
                "5   gem        it_gem    iit_gem        0\n"
                "6   mystery    ****      ****           0\n"});
    auto tga = [&](const char* name, Colour c) {
        w.add_base({QString::fromLatin1(name), brinmarch::RES_TYPE_TGA, solid_tga(8, 8, c)});
    };
    // Only models 1, 5 and, from the hak, 120 exist for the helm. Part 5 must come out red, while
    // part 150 has no file and must fall back to the grey 001.
    tga("ihelm_001", GREY);
    tga("ihelm_005", RED);
    // No shield file exists below 011, so a fallback that tried 001 alone would find nothing.
    tga("iashsw_011", GREEN);
    tga("iit_torch_000", YELLOW);
    // The longsword picture is built from three layers. They share one colour, so the result is
    // blue whichever layer ends up on top.
    tga("iwswls_b_011", BLUE);
    tga("iwswls_m_011", BLUE);
    tga("iwswls_t_011", BLUE);
    tga("ipm_chest001", GREY);
    w.add_hak("custom.hak", {"ihelm_120", brinmarch::RES_TYPE_TGA, solid_tga(8, 8, HAK_PURPLE)});
}

// Gives nullopt when there is no image or less than one whole pixel, so a case can expect "no
// picture" with the same comparison as a colour. The casts matter because QByteArray holds char,
// where 200 may read as a negative number.
std::optional<Colour> first_pixel(const std::optional<brinmarch::TGAImage>& image)
{
    if (!image) return std::nullopt;
    const QByteArray rgba = image->to_rgba();
    if (rgba.size() < 4) return std::nullopt;
    return Colour{uchar(rgba[0]), uchar(rgba[1]), uchar(rgba[2]), uchar(rgba[3])};
}

class ItemIconFallback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_world.valid());
        add_install(m_world);
        ASSERT_TRUE(m_world.write());
        // Cleared before the icon source is built, so nothing remembered from an earlier test's
        // install can answer for this one.
        brinmarch::clear_install_memos();
        IconSourceOptions options;
        options.game_root = m_world.game_folder();
        options.hak_dir = m_world.hak_folder();
        m_icons = game_item_icons(options);
    }
    void TearDown() override { brinmarch::clear_install_memos(); }

    // Declared before m_icons and so destroyed after it: the install outlives the source that was
    // built on it.
    ArtWorld m_world;
    std::shared_ptr<ItemIconSource> m_icons;
};

TEST_F(ItemIconFallback, MissingArtShowsTheBaseItemsPicture)
{
    struct Case {
        const char* name;
        IconQuery query;
        std::optional<Colour> expected;
    };
    auto q = [](qint64 base, qint64 part, qint64 part2 = 0, qint64 part3 = 0) {
        IconQuery out;
        out.base_item = base;
        out.model_part = part;
        out.model_part2 = part2;
        out.model_part3 = part3;
        return out;
    };
    // The torso number picks the armour's picture here, not the model part. Neither torso 99 nor
    // any female chest has a file, so the answer has to be ipm_chest001.
    IconQuery woman_in_armour = q(3, 0);
    woman_in_armour.armor_torso = 99;
    woman_in_armour.female = true;
    const Case cases[] = {
        {"own picture", q(0, 5), RED},
        {"own picture from a hak of the hak folder", q(0, 120), HAK_PURPLE},
        {"missing helm: the helm's first model", q(0, 150), GREY},
        {"missing shield: models count from 011", q(2, 99), GREEN},
        {"missing torch: its DefaultIcon exists", q(4, 50), YELLOW},
        {"missing longsword: the first layers stacked", q(1, 120, 130, 140), BLUE},
        {"missing armour on a woman: the man's first chest", woman_in_armour, GREY},
        {"a gem whose base item has no picture at all", q(5, 3), std::nullopt},
        {"a base item without a class", q(6, 1), std::nullopt},
        {"a base item the table lacks", q(200, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_pixel(m_icons->icon_image(c.query)), c.expected);
    }
}

TEST_F(ItemIconFallback, TheRepairsStillSeeOnlyTheItemsOwnArt)
{
    // The appearance repair compares the brinmarch source's pictures; the stand-in is the
    // window's alone.
    auto* game = dynamic_cast<GameItemIcons*>(m_icons.get());
    ASSERT_TRUE(game);
    // The same helm, part 150, gives grey through the window's icon_image in the test above; here
    // it must stay empty.
    EXPECT_FALSE(game->source()->icon_image(0, 150));
    EXPECT_FALSE(game->source()->specific_image(0, 150));
}

// The struct type is the slot for an equipped item (16 below) and a running index in the pack.
// Object ids and names must differ between items, since the names serve as lookup keys later.
brinmarch::GffStruct item(std::uint32_t type, std::int64_t id, const char* name, int base, int part)
{
    brinmarch::GffStruct s(type);
    s.set("ObjectId", dword(id));
    s.set("BaseItem", integer(base));
    s.set("LocalizedName", loc(name));
    s.set("Tag", text("tag"));
    s.set("TemplateResRef", resref("res"));
    s.set("StackSize", word(1));
    s.set("ModelPart1", byte(part));
    s.set("PropertiesList", brinmarch::GffField::list(brinmarch::GffList()));
    return s;
}

// Hands the window the fixture's icons. The pointer does not own them; the fixture's m_icons keeps
// them alive for the whole test.
struct IconServices : ui_test::StandInServices {
    ItemIconSource* m_icons = nullptr;
    ItemIconSource* icons() const override { return m_icons; }
};

TEST_F(ItemIconFallback, InventoryCellsShowAPictureOrKeepTheirCode)
{
    set_theme(QStringLiteral("dark"));
    save_builder::Parts parts = save_builder::synthetic_parts();
    // A reference into parts, so the two lists set below change the module itself.
    brinmarch::GffStruct& player = parts.module.root.get_list("Mod_PlayerList")->structs[0];
    player.set("ItemList", brinmarch::GffField::list(brinmarch::GffList(
                               {item(0, 200, "Lost Helm", 0, 150), item(1, 201, "Ruby", 5, 3),
                                item(2, 202, "Old Torch", 4, 50), item(3, 203, "Strange Thing", 200, 1)})));
    player.set("Equip_ItemList",
               brinmarch::GffField::list(brinmarch::GffList({item(16, 100, "Custom Blade", 1, 120)})));
    // The player is copied into the BIC only after both lists are set, so the module and the
    // character file carry the same items.
    brinmarch::Gff bic;
    // A GFF file type is four characters, hence the trailing space.
    bic.file_type = "BIC ";
    bic.root = player;
    parts.player_bic = brinmarch::write_gff(bic);
    QTemporaryDir saves;
    ASSERT_TRUE(saves.isValid());

    IconServices services;
    services.m_icons = m_icons.get();
    services.m_save =
        SaveGame{save_builder::write_save(saves.path(), QStringLiteral("000001 - Hero"), parts)};
    InventoryScreen screen(services);

    std::map<QString, EditableItem> items;
    for (const EditableItem& i : player_items(services.session()))
        items.emplace(i.name, i);
    // Returns null both for an unknown name and for a missing cell, so callers assert before using
    // it.
    auto cell = [&](const char* name) -> QLabel* {
        const auto found = items.find(QString::fromLatin1(name));
        return found == items.end() ? nullptr : qobject_cast<QLabel*>(screen.cell_of(found->second.path));
    };
    for (const char* name : {"Lost Helm", "Old Torch"}) {
        SCOPED_TRACE(name);
        QLabel* c = cell(name);
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->pixmap().isNull());
        EXPECT_TRUE(c->text().isEmpty());
    }
    // The code is the first three letters of the name in capitals: Ruby gives RUB. Ruby's base
    // item has no file, and Strange Thing's base item 200 has no row.
    const std::pair<const char*, const char*> coded[] = {{"Ruby", "RUB"}, {"Strange Thing", "STR"}};
    for (const auto& [name, code] : coded) {
        SCOPED_TRACE(name);
        QLabel* c = cell(name);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->pixmap().isNull());
        EXPECT_EQ(c->text(), code);
    }
    QLabel* blade = nullptr;
    // The equipped blade is found by its slot. A label without that property reads as 0 and cannot
    // match 16.
    for (QLabel* l : screen.findChildren<QLabel*>(QStringLiteral("item_cell")))
        if (l->property("slot").toLongLong() == 16) blade = l;
    ASSERT_TRUE(blade);
    ASSERT_FALSE(blade->pixmap().isNull());
    // Part 120 has no longsword layers, so this blue comes from the 011 stack. The point must lie
    // inside the pixmap, which therefore has to be at least 26 pixels each way although the art is
    // 8 by 8.
    EXPECT_EQ(blade->pixmap().toImage().pixelColor(25, 25), QColor(BLUE.r, BLUE.g, BLUE.b));

    // Pictures for people to look at, when QUILLMOOR_PICTURE_DIR names a folder.
    const QString out = qEnvironmentVariable("QUILLMOOR_PICTURE_DIR");
    // All checks are done by now; without the variable the test ends here, still in the dark
    // theme.
    if (out.isEmpty()) return;
    QDir().mkpath(out);
    for (const QString& theme : themes()) {
        set_theme(theme);
        // A new screen is built after each theme change, so it is drawn wholly in that theme.
        InventoryScreen shown(services);
        shown.resize(1100, 640);
        shown.grab().save(QDir(out).filePath(QStringLiteral("inventory_fallback_%1.png").arg(theme)));
    }
    // The loop leaves the last theme set, so go back to the one the test began with.
    set_theme(QStringLiteral("dark"));
}

} // namespace
