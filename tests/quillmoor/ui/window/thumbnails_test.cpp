// The save rows' screenshots: decoded by workers, kept for the run, and never read when too large.
#include "quillmoor/ui/window/thumbnails.h"

#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/save_row.h"
#include "save_window_fixtures.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace save_window_fixtures;

namespace {

class ThumbnailsTest : public SaveWindowTest {};

} // namespace

TEST_F(ThumbnailsTest, ThumbnailsArriveFromWorkersAndStayForTheRun)
{
    for (int i = 1; i <= 9; ++i)
        write(QStringLiteral("%1 - Save %2").arg(i, 6, 10, QLatin1Char('0')).arg(i));
    // A screenshot that does not decode keeps its chip.
    const QString broken = write(QStringLiteral("000010 - Broken Picture"));
    QFile shot(broken + QStringLiteral("/screen.tga"));
    ASSERT_TRUE(shot.open(QIODevice::WriteOnly | QIODevice::Truncate));
    shot.write("not a picture");
    shot.close();

    const int decodes_before = save_thumbnail_decodes();
    auto w = window();
    auto filled = [&] {
        int n = 0;
        for (SaveRow* row : w->save_rows())
            n += row->has_thumbnail();
        return n;
    };
    // Nothing is decoded on the window's thread: the rows show their chips until pictures come.
    EXPECT_EQ(filled(), 0);
    ASSERT_TRUE(ui_test::pump_until([&] { return filled() == 9; }));
    SaveRow* bad = row_of(*w, QStringLiteral("000010 - Broken Picture"));
    ASSERT_TRUE(bad);
    ASSERT_TRUE(ui_test::pump_until([&] { return save_thumbnail_decodes() - decodes_before == 10; }));
    // Nothing more is to come; turns for a late picture to show that none does.
    ui_test::turns();
    EXPECT_FALSE(bad->has_thumbnail());
    EXPECT_EQ(bad->chip_text(), QStringLiteral("SV"));
    EXPECT_EQ(save_thumbnail_decodes() - decodes_before, 10);

    // A rebuild and a re-scan make new rows that get every decoded picture at once, the failure
    // too, without reading a file again.
    w->set_theme(QStringLiteral("light"));
    w->reload_saves();
    EXPECT_EQ(filled(), 9);
    // As above: turns for a decode that must not start.
    ui_test::turns();
    EXPECT_EQ(filled(), 9);
    EXPECT_EQ(save_thumbnail_decodes() - decodes_before, 10);
    set_theme(QStringLiteral("dark"));
}

TEST_F(ThumbnailsTest, AHugeScreenshotIsNeverRead)
{
    write(QStringLiteral("000001 - Small Picture"));
    const QString huge = write(QStringLiteral("000002 - Huge Picture"));
    const QString wide = write(QStringLiteral("000003 - Wide Picture"));
    {
        // Sparse: two gigabytes that take no room on the disk.
        QFile shot(huge + QStringLiteral("/screen.tga"));
        ASSERT_TRUE(shot.open(QIODevice::ReadWrite));
        ASSERT_TRUE(shot.resize(qint64(2) * 1024 * 1024 * 1024));
    }
    {
        // A small file whose header claims a picture far larger than any screenshot.
        QFile shot(wide + QStringLiteral("/screen.tga"));
        ASSERT_TRUE(shot.open(QIODevice::ReadWrite));
        QByteArray header(18, '\0');
        header[2] = 10; // run-length true colour
        header[12] = char(0xff);
        header[13] = char(0xff);
        header[14] = char(0xff);
        header[15] = char(0xff);
        header[16] = 32;
        shot.seek(0);
        shot.write(header);
    }
    EXPECT_FALSE(decode_thumbnail(huge + QStringLiteral("/screen.tga")));
    EXPECT_FALSE(decode_thumbnail(wide + QStringLiteral("/screen.tga")));

    const int decodes_before = save_thumbnail_decodes();
    auto w = window();
    SaveRow* small = row_of(*w, QStringLiteral("000001 - Small Picture"));
    ASSERT_TRUE(small);
    ASSERT_TRUE(ui_test::pump_until([&] { return small->has_thumbnail(); }));
    ASSERT_TRUE(ui_test::pump_until([&] {
        return thumbnail_known(huge + QStringLiteral("/screen.tga")) &&
               thumbnail_known(wide + QStringLiteral("/screen.tga"));
    }));
    EXPECT_FALSE(row_of(*w, QStringLiteral("000002 - Huge Picture"))->has_thumbnail());
    EXPECT_FALSE(row_of(*w, QStringLiteral("000003 - Wide Picture"))->has_thumbnail());
    // Only the small one was read and decoded.
    EXPECT_EQ(save_thumbnail_decodes() - decodes_before, 1);
}
