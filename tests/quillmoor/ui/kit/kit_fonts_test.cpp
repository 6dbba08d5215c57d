// The kit's type scale must reach the screen: a size the stylesheet parser drops leaves the widget
// on the application's default font.
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quillmoor::ui;

// Halves go up: 12.5 gives 13 and 10.5 gives 11, where rounding halves to the even number would
// give 12 and 10.
TEST(KitFonts, SizesBecomeWholePixels)
{
    EXPECT_EQ(font_px(12.5), QStringLiteral("13px"));
    EXPECT_EQ(font_px(11.5), QStringLiteral("12px"));
    EXPECT_EQ(font_px(10.5), QStringLiteral("11px"));
    EXPECT_EQ(font_px(16), QStringLiteral("16px"));
}

TEST(KitFonts, BuiltWidgetsCarryTheirScaleSize)
{
    struct Case {
        const char* what;
        // A factory and not a finished widget, because the loop below builds each case anew after
        // every change of theme.
        std::function<QWidget*()> make;
        int pixels;
    };
    const Case cases[] = {
        {"gold button", [] { return gold_button(QStringLiteral("Save as New…")); }, 13},
        {"ghost button", [] { return ghost_button(QStringLiteral("Refresh")); }, 13},
        {"pill", [] { return pill_toggle(QStringLiteral("Edit")); }, 13},
        {"small ghost", [] { return small_ghost(QStringLiteral("Remove")); }, 11},
        {"caption", [] { return cap_label(QStringLiteral("Sections")); }, 11},
        {"body", [] { return body(QStringLiteral("text")); }, 13},
        {"body 11.5", [] { return body(QStringLiteral("note"), {}, 11.5); }, 12},
        {"eliding body", [] { return eliding_body(QStringLiteral("text")); }, 13},
        {"mono", [] { return mono(QStringLiteral("C:/Games")); }, 12},
        {"heading", [] { return heading(QStringLiteral("Open a save")); }, 16},
        {"nav chip", [] { return icon_chip(QStringLiteral("CH")); }, 10},
        {"PRC badge", [] { return prc_badge(); }, 9},
    };
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        for (const Case& c : cases) {
            // The factory's widget has no parent, so the pointer must delete it.
            std::unique_ptr<QWidget> w(c.make());
            // Qt applies a sheet's font when the widget is polished, which normally waits for the
            // first show; these widgets are never shown.
            w->ensurePolished();
            // pixelSize() is -1 for a font set in points, so a widget left on such a default can't
            // match by chance.
            EXPECT_EQ(w->font().pixelSize(), c.pixels) << c.what << " in " << theme.toStdString();
        }
    }
    // This test has no fixture to put the theme back, so it does so itself before building the
    // composite controls.
    set_theme(QStringLiteral("dark"));

    // The buttons inside composite controls too.
    SegmentedControl segments({{QStringLiteral("strict"), QStringLiteral("Strict")}});
    TabStrip tabs({{QStringLiteral("a"), QStringLiteral("Abilities")}});
    NavRow nav(QStringLiteral("character"), QStringLiteral("Character"), QStringLiteral("CH"));
    const std::pair<QWidget*, int> inner[] = {
        {segments.findChild<QPushButton*>(), 12}, {tabs.findChild<QPushButton*>(), 13}, {nav.label(), 13}};
    for (const auto& [widget, pixels] : inner) {
        // findChild gives null when there is no such button, so stop here before the pointer is
        // used.
        ASSERT_TRUE(widget);
        widget->ensurePolished();
        EXPECT_EQ(widget->font().pixelSize(), pixels) << widget->metaObject()->className();
    }
}
