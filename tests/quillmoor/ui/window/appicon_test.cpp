/*
 * Checks how files named icon_N.png in an assets/icons folder become the application's icon and a
 * window's icon. icons_dir picks the folder from a list of roots, app_icon builds an icon from it,
 * and window_icon does the same with the platform's name taken into account. The tests use the
 * source tree's pictures or plain squares in a temporary folder, where the colour tells which file
 * a picture came from.
 */
#include "quillmoor/ui/window/appicon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmoor::ui;

TEST(AppIcon, TheEightShippedPicturesAreThere)
{
    const auto dir = icons_dir(QStringList{QStringLiteral(QUILLMOOR_SOURCE_DIR)});
    ASSERT_TRUE(dir.has_value());
    for (const int size : ICON_SIZES) {
        const QString path = QDir(*dir).filePath(QStringLiteral("icon_%1.png").arg(size));
        QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        image = image.convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corners are transparent";
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << "the middle is opaque";
    }
    // With no roots given, icons_dir searches places of its own and must still find the folder.
    EXPECT_TRUE(icons_dir().has_value());
    EXPECT_EQ(app_icon().availableSizes().size(), 8);
}

TEST(AppIcon, OnlyThePresentSizesAndAnEmptyIconWithoutAFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(icons_dir(QStringList{root.path()}), std::nullopt);
    EXPECT_TRUE(app_icon(std::nullopt).isNull());

    const QString icons = QDir(root.path()).filePath(QStringLiteral("assets/icons"));
    QDir().mkpath(icons);
    // The first root does not exist and is passed over, so the second one supplies the folder.
    EXPECT_EQ(icons_dir(QStringList{QStringLiteral("/no/such/root"), root.path()}), icons);
    // The folder is there but holds no pictures yet, which gives a null icon just as no folder
    // does.
    EXPECT_TRUE(app_icon(icons).isNull());
    for (const int size : {256, 32, 16}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QDir(icons).filePath(QStringLiteral("icon_%1.png").arg(size))));
    }
    // A readable picture under a size that is not looked for: 17 must not turn up in the list
    // below.
    QFile::copy(QDir(icons).filePath(QStringLiteral("icon_16.png")), QDir(icons).filePath(QStringLiteral("icon_17.png")));
    const QIcon icon = app_icon(icons);
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(256, 256), QSize(32, 32), QSize(16, 16)}));
}

// Each size is read only when asked for: a request takes the smallest file at least as large,
// else the largest.
TEST(AppIcon, APictureComesFromTheFileOfTheNearestSize)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString icons = QDir(root.path()).filePath(QStringLiteral("assets/icons"));
    QDir().mkpath(icons);
    const struct {
        int size;
        QColor colour;
    } files[] = {{256, Qt::red}, {32, Qt::green}, {16, Qt::blue}};
    for (const auto& f : files) {
        QImage image(f.size, f.size, QImage::Format_ARGB32);
        image.fill(f.colour);
        ASSERT_TRUE(image.save(QDir(icons).filePath(QStringLiteral("icon_%1.png").arg(f.size))));
    }
    const QIcon icon = app_icon(icons);
    // For example, 20 has no file and takes the 32 one (green), while 512 is larger than every
    // file and takes the 256 one (red).
    const struct {
        int asked;
        QColor colour;
    } cases[] = {{16, Qt::blue}, {12, Qt::blue}, {20, Qt::green}, {32, Qt::green}, {64, Qt::red}, {512, Qt::red}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const QImage shown = icon.pixmap(QSize(c.asked, c.asked)).toImage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_LE(shown.width(), std::max(c.asked, 256));
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), c.colour);
    }
    // The size asked for is reported although no file has it, since the 32 picture is scaled down
    // to 20.
    EXPECT_EQ(icon.actualSize(QSize(20, 20)), QSize(20, 20));
}

// An X11 window manager is handed a picture of every size the window's icon offers, so there the
// window's icon offers none of the large files; elsewhere each size waits to be asked for.
TEST(AppIcon, AnX11WindowIsOfferedNoneOfTheLargeSizes)
{
    const auto dir = icons_dir(QStringList{QStringLiteral(QUILLMOOR_SOURCE_DIR)});
    ASSERT_TRUE(dir.has_value());
    const struct {
        const char* platform;
        // For xcb five of the eight sizes remain, up to 128; the other platforms must offer just
        // what app_icon does.
        QList<QSize> sizes;
    } cases[] = {
        {"xcb", {QSize(128, 128), QSize(64, 64), QSize(48, 48), QSize(32, 32), QSize(16, 16)}},
        {"windows", app_icon(dir).availableSizes()},
        {"cocoa", app_icon(dir).availableSizes()},
        {"offscreen", app_icon(dir).availableSizes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        const QIcon icon = window_icon(dir, QLatin1String(c.platform));
        EXPECT_EQ(icon.availableSizes(), c.sizes);
        EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
    }
    // The cut is made for the window's icon alone, so app_icon still offers all eight.
    EXPECT_EQ(app_icon(dir).availableSizes().size(), 8);
    EXPECT_TRUE(window_icon(std::nullopt, QStringLiteral("xcb")).isNull());
}
