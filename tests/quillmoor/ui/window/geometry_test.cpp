/*
 * Tests how window geometry is turned into text, checked against the screens and applied to a
 * QMainWindow. The calculations get fixed rectangles and sizes; the window tests go through
 * remember_window and restore_window, with a host object carrying the text from one call to the
 * other. Sizes expected of real windows are derived from the primary screen, so they follow
 * whatever display runs the tests.
 */
#include "quillmoor/ui/window/geometry.h"
#include "quillmoor/ui/services/host.h"

#include "quillmoor/ui/ui_test_support.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <gtest/gtest.h>

using namespace quillmoor::ui;
namespace geo = quillmoor::ui::geometry;

namespace {

// Remembers geometry in memory, like a host application would.
class MemoryHost : public EditorHost {
public:
    EditorContext ctx() const override { return {}; }
    HostSettings settings() const override { return {}; }
    std::optional<QString> window_geometry() const override { return m_text; }
    bool set_window_geometry(const QString& text) override
    {
        m_text = text;
        return true;
    }
    QString m_text;
};

// Overrides neither geometry method, so restoring and remembering run against EditorHost's own
// defaults.
class NoGeometryHost : public EditorHost {
public:
    EditorContext ctx() const override { return {}; }
    HostSettings settings() const override { return {}; }
};

QRect primary_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

} // namespace

TEST(Geometry, DecodeIsStrict)
{
    // The length is given because the fifth byte is zero: without it QByteArray would stop after
    // four bytes. Six bytes make exactly eight Base64 characters, so this case has no padding; the
    // two after it cover two pads and one.
    const QByteArray blob("\x01\xd9\xd0\xcb\x00\x03", 6);
    const QString text = geo::encode(blob);
    EXPECT_EQ(text, QStringLiteral("AdnQywAD"));
    EXPECT_EQ(geo::decode(text), blob);
    EXPECT_EQ(geo::decode(QStringLiteral("AQ==")), QByteArray("\x01", 1));
    EXPECT_EQ(geo::decode(QStringLiteral("AQI=")), QByteArray("\x01\x02", 2));
    // Other refused forms include a length that is no multiple of four, data after a pad, three
    // pads, a trailing space, and a line break inside otherwise valid text.
    for (const QString& bad : {QString(), QStringLiteral("a$=="), QStringLiteral("abc"), QStringLiteral("AQ=A"),
                               QStringLiteral("A==="), QStringLiteral("AQ== "), QStringLiteral("AdnQ\u00e9A=="),
                               QStringLiteral("AdnQ\nywAD")})
        EXPECT_EQ(geo::decode(bad), std::nullopt) << bad.toStdString();
}

TEST(Geometry, OnScreenNeedsEnoughOverlapWithOneArea)
{
    const QList<QRect> one = {QRect(0, 0, 1920, 1080)};
    struct Row {
        QRect frame;
        bool on;
    };
    // Both limits must be met at once: the second and third rows miss one of them by a single
    // pixel while the other is amply covered.
    const Row rows[] = {
        {QRect(1920 - 120, 1080 - 40, 800, 600), true}, // exactly 120 by 40
        {QRect(1920 - 119, 100, 800, 400), false},      // 119 by 400
        {QRect(100, 1080 - 39, 400, 600), false},       // 400 by 39
        {QRect(-5000, -5000, 800, 600), false},
        {QRect(100, 100, 800, 600), true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(geo::is_on_screen(r.frame, one), r.on) << r.frame.x() << "," << r.frame.y();
    // The frame starting at x = 2500 lies wholly within the second area, which spans 1920 to 3199,
    // so it counts only when that area is listed.
    const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    EXPECT_TRUE(geo::is_on_screen(QRect(2500, 200, 400, 300), two));
    EXPECT_FALSE(geo::is_on_screen(QRect(2500, 200, 400, 300), one));
    EXPECT_FALSE(geo::is_on_screen(QRect(100, 100, 400, 300), {}));
}

TEST(Geometry, FitToScreen)
{
    EXPECT_EQ(geo::fit_to_screen(1400, 900, QRect(0, 0, 1280, 720)), QSize(1280, 720));
    EXPECT_EQ(geo::fit_to_screen(1400, 900, QRect(0, 0, 2560, 1440)), QSize(1400, 900));
    EXPECT_EQ(geo::fit_to_screen(1400, 900, std::nullopt), QSize(1400, 900));
    EXPECT_EQ(geo::available_rects().size(), QGuiApplication::screens().size());
}

// A title bar and borders come out of the client's share of the screen.
TEST(Geometry, FitFrameLeavesRoomForTheWindowManagersFrame)
{
    struct Row {
        QSize client;
        QMargins frame;
        QRect area;
        QSize fitted;
    };
    // QMargins takes left, top, right, bottom. In the first row 1280 - 1 - 1 = 1278 and 720 - 24 -
    // 1 = 695. In the last, 20 - 30 - 4 is negative, so the height is held at 1.
    const Row rows[] = {
        {{1280, 720}, {1, 24, 1, 1}, QRect(0, 0, 1280, 720), {1278, 695}},
        {{1067, 667}, {1, 24, 1, 1}, QRect(0, 0, 1067, 667), {1065, 642}},
        {{1400, 900}, {0, 0, 0, 0}, QRect(0, 0, 1280, 720), {1280, 720}},
        {{800, 600}, {1, 24, 1, 1}, QRect(0, 0, 1280, 720), {800, 600}},
        {{1400, 900}, {4, 30, 4, 4}, QRect(100, 50, 1820, 1000), {1400, 900}},
        {{1400, 900}, {4, 30, 4, 4}, QRect(0, 0, 1200, 20), {1192, 1}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(geo::fit_frame(r.client, r.frame, r.area), r.fitted) << r.area.width() << "x" << r.area.height();
}

TEST(Geometry, WithoutUsableGeometryTheWindowOpensFittedAndCentred)
{
    const QRect area = primary_area();
    // The last text is valid Base64 but decodes to three bytes, too short for
    // QWidget::restoreGeometry, so it passes decoding and still has to end in the fitted default.
    for (const QString& text : {QString(), QStringLiteral("a$=="), QStringLiteral("AAAA")}) {
        MemoryHost host;
        host.m_text = text;
        QMainWindow window;
        geo::restore_window(window, &host);
        const QSize expected = geo::fit_to_screen(1400, 900, area);
        EXPECT_EQ(window.size(), expected) << text.toStdString();
        EXPECT_GE(window.frameGeometry().left(), area.left());
        EXPECT_GE(window.frameGeometry().top(), area.top());
        // Only a window as large as the whole area has a certain corner; for smaller ones the
        // checks above just require that it does not start left of or above the area.
        if (expected == area.size()) {
            EXPECT_EQ(window.frameGeometry().topLeft(), area.topLeft());
        }
    }
    NoGeometryHost none;
    QMainWindow window;
    geo::restore_window(window, &none);
    EXPECT_EQ(window.size(), geo::fit_to_screen(1400, 900, area));
    geo::remember_window(window, &none); // nothing to hand it to; nothing happens
    geo::restore_window(window, nullptr);
}

TEST(Geometry, RememberAndRestoreRoundTrip)
{
    const QRect area = primary_area();
    MemoryHost host;
    QRect placed;
    {
        QMainWindow window;
        window.resize(area.width() / 2, area.height() / 2);
        window.move(area.left() + 30, area.top() + 20);
        window.show();
        // A window manager may still move or resize a window just after show(), so the geometry is
        // read only once the window has settled.
        ASSERT_TRUE(ui_test::settle(&window));
        placed = window.geometry();
        geo::remember_window(window, &host);
    }
    ASSERT_FALSE(host.m_text.isEmpty());
    ASSERT_TRUE(geo::decode(host.m_text).has_value());

    QMainWindow again;
    geo::restore_window(again, &host);
    // The second window is never shown, so these values come straight from restore_window.
    EXPECT_EQ(again.geometry().size(), placed.size());
    EXPECT_EQ(again.geometry().topLeft(), placed.topLeft());
}

TEST(Geometry, MaximizedIsRestoredMaximized)
{
    MemoryHost host;
    {
        QMainWindow window;
        window.showMaximized();
        // Maximizing is a request that the platform may carry out later or ignore, so the test
        // waits for it and skips if it never happens.
        if (!ui_test::pump_until([&] { return window.isMaximized(); }, 2000))
            GTEST_SKIP() << "this platform plugin does not maximize windows";
        geo::remember_window(window, &host);
    }
    QMainWindow again;
    geo::restore_window(again, &host);
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
}
