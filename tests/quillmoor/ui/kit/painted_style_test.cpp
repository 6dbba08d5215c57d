// A delegate's painted rows take their fonts and colours from the kit's sheet texts: the font is
// the one a sheet of the same size gives a widget, whole pixels and all.
#include "quillmoor/ui/kit/painted_style.h"

#include "quillmoor/ui/kit/tokens.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace quillmoor::ui;

TEST(PaintedStyle, StackFontHasTheSizeASheetGives)
{
    // Qt's sheets take whole pixels only, so the kit writes every size rounded to the nearest.
    for (const double size : {9.0, 10.5, 11.5, 12.2, 12.5, 12.7, 13.0}) {
        QLabel label;
        label.setStyleSheet(QStringLiteral("QLabel { font-size: %1; }").arg(font_px(size)));
        label.ensurePolished();
        EXPECT_EQ(stack_font(UI_FAMILY, size).pixelSize(), label.font().pixelSize()) << size;
    }
    EXPECT_EQ(stack_font(UI_FAMILY, 12.2).pixelSize(), 12);
    EXPECT_EQ(stack_font(UI_FAMILY, 12.5).pixelSize(), 13);
}

TEST(PaintedStyle, StackFontNamesTheStacksFirstFamily)
{
    const QFont font = stack_font(UI_FAMILY, 12, QFont::DemiBold);
    EXPECT_EQ(font.family(), QStringLiteral("Inter"));
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(stack_font("'Segoe UI', sans-serif", 12).family(), QStringLiteral("Segoe UI"));
}

TEST(PaintedStyle, CssColourReadsHexAndRgba)
{
    struct Case {
        const char* text;
        QColor colour;
    };
    const Case cases[] = {
        {"#f1e6d8", QColor(0xf1, 0xe6, 0xd8)},
        {"rgba(66, 28, 25, 0.18)", QColor(66, 28, 25, 46)},
        {"rgba(240, 166, 70, 0.5)", QColor(240, 166, 70, 128)},
        {"rgba(1, 2, 3, 1.5)", QColor(1, 2, 3, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(css_colour(QString::fromLatin1(c.text)), c.colour) << c.text;
}
