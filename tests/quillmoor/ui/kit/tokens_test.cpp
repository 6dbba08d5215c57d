/*
 * Pins the kit's design tokens: the colours, skins and swatches of the two themes, and the
 * constants that no theme changes. set_theme selects a process-wide palette, and tok,
 * token_by_name, the rgba helpers and the skin lists without an argument then read from it, so a
 * test must choose the theme before it looks anything up. The fixture puts dark back afterwards,
 * which lets tests that set no theme expect dark values.
 */
#include "quillmoor/ui/kit/tokens.h"

#include <QFontInfo>
#include <QLabel>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillmoor::ui;

namespace {

// Restores dark after each test: the palette is process-wide.
class Tokens : public ::testing::Test {
protected:
    // The framework runs this even when a fatal assertion ended the test early, so a failure under
    // light doesn't spread to the next test.
    void TearDown() override { set_theme(QStringLiteral("dark")); }
};

// One token with its expected text in both themes. The names ending in _RGB hold a bare triple,
// which the translucent helpers complete with an opacity.
struct Row {
    const char* name;
    const char* dark;
    const char* light;
};

// The palette of both themes, written out by hand rather than read from tokens.cpp, so that a
// colour changed there by mistake fails here.
const Row COLOURS[] = {
    {"APP_BG", "#0d0805", "#f2f0ec"},
    {"SURFACE", "#110c08", "#faf8f5"},
    {"SIDEBAR_BG", "#100b08", "#ebe8e2"},
    {"INSET", "#18110d", "#ffffff"},
    {"INPUT_BG", "#1e1713", "#ffffff"},
    {"ALT_ROW", "#191310", "#f5f2ed"},
    {"ICON_CHIP", "#312620", "#e7dfd0"},
    {"GOLD", "#deaf56", "#8a5e12"},
    {"GOLD_ON", "#1a1408", "#fff6e4"},
    {"GOLD_HOVER", "#e8bd6d", "#6f4a0c"},
    {"GOLD_OFF", "#6b552c", "#e0d5bd"},
    {"GOLD_OFF_ON", "#3a3020", "#9b9083"},
    {"GOLD_TINT_RGB", "58, 43, 13", "205, 158, 62"},
    {"GOLD_BORDER_RGB", "155, 123, 60", "164, 122, 38"},
    {"TREE_HIGHLIGHT", "#3a2b0d", "#ebdfc4"},
    {"HAIRLINE_RGB", "255, 255, 255", "0, 0, 0"},
    {"TEXT", "#eeeae7", "#1c1714"},
    {"TEXT_HEADING", "#f2ede4", "#120e0b"},
    {"TEXT_2", "#9e9791", "#5b544e"},
    {"TEXT_3", "#69625d", "#8b837c"},
    {"GREEN", "#55c975", "#1d7a3e"},
    {"DANGER", "#f47b74", "#b3261e"},
    {"DANGER_BG", "rgba(66, 28, 25, 0.18)", "rgba(211, 71, 61, 0.1)"},
    {"DANGER_BORDER", "rgba(198, 89, 84, 0.45)", "rgba(179, 38, 30, 0.35)"},
    {"PRC_AMBER", "#f0a646", "#8a5a08"},
    {"PRC_BORDER", "rgba(240, 166, 70, 0.5)", "rgba(138, 90, 8, 0.45)"},
    {"SHEET_TEXT", "#f1e6d8", "#2a211a"},
};

} // namespace

TEST_F(Tokens, EveryColourOfBothPalettesMatchesTheTable)
{
    for (const char* theme : {"dark", "light"}) {
        set_theme(QString::fromLatin1(theme));
        for (const Row& row : COLOURS) {
            // One side of the comparison is a QString, so the characters are compared; two plain
            // char pointers would compare addresses.
            const QString expected = QString::fromLatin1(theme == QStringLiteral("dark") ? row.dark : row.light);
            EXPECT_EQ(token_by_name(QString::fromLatin1(row.name)), expected) << theme << " " << row.name;
        }
    }
}

// The table has 27 colours, and the two list-valued entries added below make 29.
TEST_F(Tokens, NamesAreTheTwentyNineInPaletteOrder)
{
    QStringList expected;
    for (const Row& row : COLOURS)
        expected << QString::fromLatin1(row.name);
    // SHEET_SKINS and SKIN_SWATCHES hold lists and so have no row in the table. Each insert goes
    // in front of the name it looks up, which gives PRC_BORDER, SHEET_SKINS, SKIN_SWATCHES,
    // SHEET_TEXT.
    expected.insert(expected.indexOf(QStringLiteral("SHEET_TEXT")), QStringLiteral("SKIN_SWATCHES"));
    expected.insert(expected.indexOf(QStringLiteral("SKIN_SWATCHES")), QStringLiteral("SHEET_SKINS"));
    EXPECT_EQ(token_names(), expected);
    EXPECT_EQ(token_names().size(), PALETTE_TOKEN_COUNT);
    // The enum and the names agree.
    EXPECT_EQ(tok(Tok::PRC_BORDER), token_by_name(u"PRC_BORDER"));
    // SHEET_TEXT comes after the two list entries and PRC_BORDER before them, so an enum that left
    // those two out would go wrong here.
    EXPECT_EQ(tok(Tok::SHEET_TEXT), token_by_name(u"SHEET_TEXT"));
}

TEST_F(Tokens, SheetSkinsAndSwatchesOfBothPalettes)
{
    // These take the theme as an argument, so both palettes can be read while dark stays active.
    const QList<SheetSkin> dark = sheet_skins_in(QStringLiteral("dark"));
    const QList<SheetSkin> light = sheet_skins_in(QStringLiteral("light"));
    // Checked with ASSERT because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(dark.size(), 4);
    ASSERT_EQ(light.size(), 4);
    EXPECT_EQ(dark[0], (SheetSkin{"leather", "#312108", "#140801", "rgba(153, 114, 56, 0.55)", "#ddd0b8"}));
    EXPECT_EQ(dark[1], (SheetSkin{"crimson", "#310d0c", "#110304", "rgba(198, 89, 84, 0.55)", "#e3c8ba"}));
    EXPECT_EQ(dark[2], (SheetSkin{"steel", "#182029", "#040a11", "rgba(120, 140, 165, 0.55)", "#c9d3de"}));
    EXPECT_EQ(dark[3], (SheetSkin{"verdant", "#0b2612", "#020c04", "rgba(90, 150, 105, 0.55)", "#cfe0cf"}));
    EXPECT_EQ(light[0], (SheetSkin{"leather", "#f1e4cd", "#dcc9a4", "rgba(153, 114, 56, 0.55)", "#6b4a1c"}));
    EXPECT_EQ(light[1], (SheetSkin{"crimson", "#f7dedb", "#e8bdb8", "rgba(180, 80, 76, 0.55)", "#7c2b26"}));
    EXPECT_EQ(light[2], (SheetSkin{"steel", "#e5ecf3", "#c9d6e4", "rgba(100, 125, 155, 0.55)", "#2f4560"}));
    EXPECT_EQ(light[3], (SheetSkin{"verdant", "#e0f0e3", "#bfdcc6", "rgba(80, 140, 95, 0.55)", "#26542f"}));

    const QList<SkinSwatch> dark_sw = skin_swatches_in(QStringLiteral("dark"));
    const QList<SkinSwatch> light_sw = skin_swatches_in(QStringLiteral("light"));
    EXPECT_EQ(dark_sw, (QList<SkinSwatch>{{"leather", "#4a3413"}, {"crimson", "#5c1c19"}, {"steel", "#2a3d52"},
                                          {"verdant", "#1c4a28"}}));
    EXPECT_EQ(light_sw, (QList<SkinSwatch>{{"leather", "#d8bf8e"}, {"crimson", "#e0a49c"}, {"steel", "#a9bed4"},
                                           {"verdant", "#a6cdae"}}));
    set_theme(QStringLiteral("light"));
    // Without an argument the lists follow the active theme, which is why light is set first.
    EXPECT_EQ(sheet_skins(), light);
    EXPECT_EQ(skin_swatches(), light_sw);
}

TEST_F(Tokens, SetThemeAcceptsOnlyDarkAndLight)
{
    EXPECT_EQ(themes(), (QStringList{"dark", "light"}));
    EXPECT_EQ(set_theme(QStringLiteral("light")), QStringLiteral("light"));
    EXPECT_EQ(active_theme(), QStringLiteral("light"));
    EXPECT_EQ(tok(Tok::APP_BG), QStringLiteral("#f2f0ec"));
    // An unknown name doesn't leave the current theme alone: light was active, and the call falls
    // back to dark. The return value is the theme now in force, not the one asked for.
    EXPECT_EQ(set_theme(QStringLiteral("solarized")), QStringLiteral("dark"));
    EXPECT_EQ(active_theme(), QStringLiteral("dark"));
    EXPECT_EQ(tok(Tok::APP_BG), QStringLiteral("#0d0805"));
    EXPECT_EQ(set_theme(QString()), QStringLiteral("dark"));
}

TEST_F(Tokens, TranslucentHelpersFollowTheActivePalette)
{
    // Without an argument the opacity is 0.1.
    EXPECT_EQ(hairline(), QStringLiteral("rgba(255, 255, 255, 0.1)"));
    EXPECT_EQ(gold_tint(0.25), QStringLiteral("rgba(58, 43, 13, 0.25)"));
    // The opacity is written without padding, as 0.2 and not 0.20.
    EXPECT_EQ(gold_tint(0.2), QStringLiteral("rgba(58, 43, 13, 0.2)"));
    EXPECT_EQ(gold_border(0.5), QStringLiteral("rgba(155, 123, 60, 0.5)"));
    EXPECT_EQ(hairline(0.18), QStringLiteral("rgba(255, 255, 255, 0.18)"));
    EXPECT_EQ(hairline_rgb(), QStringLiteral("255, 255, 255"));
    set_theme(QStringLiteral("light"));
    EXPECT_EQ(hairline(), QStringLiteral("rgba(0, 0, 0, 0.1)"));
    EXPECT_EQ(gold_tint(0.25), QStringLiteral("rgba(205, 158, 62, 0.25)"));
    EXPECT_EQ(gold_border(0.6), QStringLiteral("rgba(164, 122, 38, 0.6)"));
    EXPECT_EQ(hairline_rgb(), QStringLiteral("0, 0, 0"));
}

TEST_F(Tokens, UnknownNameFailsAtOnce)
{
    // A misspelt name throws, where an empty result could slip into a stylesheet and simply lose
    // the colour.
    EXPECT_THROW(token_by_name(u"NOPE"), std::out_of_range);
    EXPECT_THROW(token_by_name(u""), std::out_of_range);
    // Lookup is case-sensitive: GOLD exists, gold doesn't.
    EXPECT_THROW(token_by_name(u"gold"), std::out_of_range);
}

TEST_F(Tokens, ConstantsDoNotChangeWithTheTheme)
{
    set_theme(QStringLiteral("light"));
    EXPECT_STREQ(DISPLAY_FAMILY, "Cinzel, Optima, Palatino, Georgia, serif");
    EXPECT_STREQ(UI_FAMILY, "Inter, -apple-system, 'Segoe UI', Ubuntu, sans-serif");
    EXPECT_STREQ(MONO_FAMILY, "ui-monospace, Menlo, Consolas, monospace");
    // static_assert checks these while compiling, so a changed size stops the build, and a size
    // that depended on the theme at run time wouldn't compile here.
    static_assert(TOOLBAR_H == 52 && SIDEBAR_W == 248 && DETAIL_W == 300 && ITEM_CELL == 62);
    static_assert(PORTRAIT_W == 180 && PORTRAIT_H == 240 && NAV_CHIP == 24 && SAVE_THUMB == 30);
    static_assert(STATUS_DOT == 6 && RADIUS_BADGE == 4 && RADIUS_CHIP == 6 && RADIUS_BUTTON == 7);
    static_assert(RADIUS_ROW == 8 && RADIUS_PANEL == 10 && RADIUS_SHEET == 12);
    static_assert(WINDOW_W == 1400 && WINDOW_H == 900);
}

// A stylesheet gives up on a stack at its first family; the monospace stack must still come out
// fixed-pitch where none of its named families is installed.
TEST_F(Tokens, MonospaceStackGivesAFixedPitchFont)
{
    set_theme(QStringLiteral("dark"));
    QLabel label(QStringLiteral("x"));
    label.setStyleSheet(QStringLiteral("font-family: %1; font-size: 12px;").arg(QLatin1String(MONO_FAMILY)));
    // The label is never shown, so the sheet's font must be forced onto it before it is read.
    label.ensurePolished();
    // QFontInfo describes the font that was really matched; QFont would only repeat what was asked
    // for.
    EXPECT_TRUE(QFontInfo(label.font()).fixedPitch()) << QFontInfo(label.font()).family().toStdString();
}
