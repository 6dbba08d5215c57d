/*
 * Checks the path from picture bytes to pixmaps: decoding, cropping a portrait to its art, fitting
 * it to a box, and turning an inventory item into an icon query. Small pictures are made in memory
 * or in a temporary folder, and a recording source stands where the game's icons would come from,
 * so the queries themselves can be compared.
 */
#include "quillmoor/ui/icons/icons.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/tga_reader.h"
#include "support/art_fixtures.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace {

// An uncompressed 32-bit top-down TGA whose top `art` rows are red and the rest blue.
QByteArray tga_bytes(int w, int h, int art)
{
    QByteArray rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgba += y < art ? QByteArray("\xff\x00\x00\xff", 4) : QByteArray("\x00\x00\xff\xff", 4);
    return art_fixtures::rgba_tga(w, h, rgba);
}

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Keeps each query in order and gives the same `answer` to all of them. The answer starts out
// empty, so a test can look at the queries alone before it supplies a picture.
struct RecordingSource : ItemIconSource {
    std::vector<IconQuery> asked;
    std::optional<brinmarch::TGAImage> answer;
    std::optional<brinmarch::TGAImage> icon_image(const IconQuery& q) override
    {
        asked.push_back(q);
        return answer;
    }
};

} // namespace

TEST(ImageBridge, PixmapRefusesEmptyAndShortImages)
{
    EXPECT_FALSE(image_pixmap(std::nullopt));
    EXPECT_FALSE(image_pixmap(brinmarch::TGAImage{0, 4, QByteArray(), true}));
    EXPECT_FALSE(image_pixmap(brinmarch::TGAImage{4, -1, QByteArray(16, '\0'), true}));

    // Two pixels of three bytes each, without alpha: the second pixel is 40 50 60, and it must
    // come out fully opaque.
    brinmarch::TGAImage rgb{2, 1, QByteArray("\x10\x20\x30\x40\x50\x60", 6), false};
    auto pixmap = image_pixmap(rgb);
    ASSERT_TRUE(pixmap);
    const QImage image = pixmap->toImage().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(0x40, 0x50, 0x60, 255));
}

TEST(ImageBridge, ArtHeightAndCrop)
{
    // The art is 1.5625 times as tall as it is wide, but no taller than the image: 64 x 1.5625 =
    // 100, cut from 128. With no width to go by, the whole height counts as art.
    EXPECT_EQ(art_height(64, 128), 100);
    EXPECT_EQ(art_height(64, 100), 100);
    EXPECT_EQ(art_height(0, 50), 50);
    // 2 x 1.5625 = 3.125 -> 3; 4 x 1.5625 = 6.25 -> 6; 8 x 1.5625 = 12.5 -> 12 (half to even)
    EXPECT_EQ(art_height(8, 40), 12);

    QPixmap tall(64, 128);
    EXPECT_EQ(crop_portrait(tall).size(), QSize(64, 100));
    QPixmap exact(64, 100);
    EXPECT_EQ(crop_portrait(exact).size(), QSize(64, 100));
}

TEST(ImageBridge, TgaToPixmapCropsThenFitsTheBox)
{
    QTemporaryDir dir;
    const QString path = write_file(dir, QStringLiteral("po_m.tga"), tga_bytes(64, 128, 100));
    auto pixmap = tga_to_pixmap(path);
    ASSERT_TRUE(pixmap);
    // The crop takes 64x128 down to 64x100, and fitting that to a height of 128 gives a width of
    // 64 x 1.28 = 81.92, cut to 81.
    EXPECT_EQ(pixmap->height(), 128);
    EXPECT_EQ(pixmap->width(), 81);
    // The filler rows (blue) are gone: the bottom row is still the picture's red.
    const QImage image = pixmap->toImage();
    EXPECT_GT(image.pixelColor(40, 127).red(), 200);
    EXPECT_LT(image.pixelColor(40, 127).blue(), 50);

    EXPECT_FALSE(tga_to_pixmap(write_file(dir, QStringLiteral("bad.tga"), QByteArray("not a picture"))));
    EXPECT_FALSE(tga_to_pixmap(dir.filePath(QStringLiteral("missing.tga"))));
}

TEST(ImageBridge, CastSpellSubtypeZeroIsASpellNotNone)
{
    brinmarch::InventoryItem scroll;
    scroll.base_item = 75;
    scroll.model_part = 3;
    // The first property named 15 decides, and its subtype 0 must survive as 0. The later subtype
    // 7 must not replace it.
    scroll.properties = {{.property_name = 1, .subtype = 9}, {.property_name = 15, .subtype = 0},
                         {.property_name = 15, .subtype = 7}};
    brinmarch::InventoryItem plain;
    plain.base_item = 16;
    plain.armor_torso = 5;
    // Here 15 is the subtype, not the property name, so the item has no spell and the query
    // carries -1.
    plain.properties = {{.property_name = 1, .subtype = 15}};

    RecordingSource source;
    EXPECT_FALSE(load_item_icon(&source, scroll));
    EXPECT_FALSE(load_item_icon(&source, plain, true));
    ASSERT_EQ(source.asked.size(), 2u);
    EXPECT_EQ(source.asked[0], (IconQuery{75, 3, 0, 0, 0, 0, 0, false}));
    EXPECT_EQ(source.asked[1], (IconQuery{16, 0, 0, 0, 5, 0, -1, true}));

    // A 2x2 picture of four bytes a pixel needs exactly these 16 bytes.
    source.answer = brinmarch::TGAImage{2, 2, QByteArray(16, '\x7f'), true};
    auto icon = load_item_icon(&source, plain);
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->isNull());
    EXPECT_FALSE(load_item_icon(nullptr, plain));
}

TEST(ImageBridge, SourceFactoryIsHandedTheOptions)
{
    IconSourceOptions options;
    options.override_dirs = QStringList{"/u/override", "/u/ovr"};
    EXPECT_FALSE(item_icon_source(options)->icon_image({}));

    std::optional<IconSourceOptions> seen;
    auto recording = std::make_shared<RecordingSource>();
    // The factory is shared by the whole process, so the one it replaces is kept and put back at
    // the end.
    auto previous = set_item_icon_source_factory([&](const IconSourceOptions& o) {
        seen = o;
        return recording;
    });
    EXPECT_EQ(item_icon_source(options).get(), recording.get());
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, options);
    set_item_icon_source_factory(previous);
}
