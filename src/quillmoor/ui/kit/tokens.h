#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Every colour, font stack, size and radius of the editor's interface. Colours come from the
// active palette at the moment a widget is built; switching the theme takes effect by rebuilding.
namespace quillmoor::ui {

// The colour tokens held as stylesheet text, in palette order. The two character-sheet tables
// (SHEET_SKINS, SKIN_SWATCHES) sit between PRC_BORDER and SHEET_TEXT in the palette and are read
// through sheet_skins() and skin_swatches().
enum class Tok {
    APP_BG,
    SURFACE,
    SIDEBAR_BG,
    INSET,
    INPUT_BG,
    ALT_ROW,
    ICON_CHIP,
    GOLD,
    GOLD_ON,
    GOLD_HOVER,
    GOLD_OFF,
    GOLD_OFF_ON,
    GOLD_TINT_RGB,
    GOLD_BORDER_RGB,
    TREE_HIGHLIGHT,
    HAIRLINE_RGB,
    TEXT,
    TEXT_HEADING,
    TEXT_2,
    TEXT_3,
    GREEN,
    DANGER,
    DANGER_BG,
    DANGER_BORDER,
    PRC_AMBER,
    PRC_BORDER,
    SHEET_TEXT,
};
inline constexpr int TEXT_TOKEN_COUNT = 27;
inline constexpr int PALETTE_TOKEN_COUNT = 29;

// One skin of the character sheet card: gradient top and bottom, card border, accent.
struct SheetSkin {
    QString name;
    QString top;
    QString bottom;
    QString border;
    QString accent;
    bool operator==(const SheetSkin&) const = default;
};

struct SkinSwatch {
    QString skin;
    QString colour;
    bool operator==(const SkinSwatch&) const = default;
};

// THEMES, in order.
const QStringList& themes();

// Activates the palette of that name and returns the name applied: anything but "dark" or
// "light" activates dark, because the name comes from a settings file the user may edit.
QString set_theme(const QString& name);
QString active_theme();

// The active palette's value of a token.
QString tok(Tok token);
// The value of a token in a named palette ("dark" or "light"; anything else reads dark).
QString tok_in(const QString& theme, Tok token);

// The 29 palette token names in palette order (tables included).
const QStringList& token_names();
// A colour token by name from the active palette. A name the palette does not hold as text
// (a misspelling, or one of the two tables) is a programming error: std::out_of_range naming it.
QString token_by_name(QStringView name);

// The character sheet tables of the active palette (or of a named one).
QList<SheetSkin> sheet_skins();
QList<SheetSkin> sheet_skins_in(const QString& theme);
QList<SkinSwatch> skin_swatches();
QList<SkinSwatch> skin_swatches_in(const QString& theme);

// rgba(...) over the active palette's RGB triples; the alpha is written in its shortest form.
QString gold_tint(double alpha);
QString gold_border(double alpha);
QString hairline(double alpha = 0.1);
QString hairline_rgb();

// Font stacks (stylesheet font-family values).
inline constexpr char DISPLAY_FAMILY[] = "Cinzel, Optima, Palatino, Georgia, serif";
inline constexpr char UI_FAMILY[] = "Inter, -apple-system, 'Segoe UI', Ubuntu, sans-serif";
inline constexpr char MONO_FAMILY[] = "ui-monospace, Menlo, Consolas, monospace";
// A stylesheet takes the first family of a stack and, when it is not installed, lets the system
// pick any font rather than trying the next one. This makes each stack's first name stand for the
// first installed family of the stack (a fixed-pitch one for the monospace stack). Needs a GUI
// application; runs once; set_theme calls it.
void resolve_font_stacks();

// A type-scale size as a stylesheet font-size. Qt's sheets take whole pixels only and drop any
// other value (12.5px falls back to the default font), so a half size rounds up.
QString font_px(double size);

// Sizes and radii in pixels.
inline constexpr int TOOLBAR_H = 52;
inline constexpr int SIDEBAR_W = 248;
inline constexpr int DETAIL_W = 300;
inline constexpr int ITEM_CELL = 62;
inline constexpr int PORTRAIT_W = 180;
inline constexpr int PORTRAIT_H = 240;
inline constexpr int NAV_CHIP = 24;
// A section's row in the sidebar, and the least it gives way to when the window is short.
inline constexpr int NAV_ROW_H = NAV_CHIP + 16;
inline constexpr int NAV_ROW_MIN_H = NAV_CHIP + 4;
inline constexpr int SAVE_THUMB = 30;
inline constexpr int STATUS_DOT = 6;
inline constexpr int RADIUS_BADGE = 4;
inline constexpr int RADIUS_CHIP = 6;
inline constexpr int RADIUS_BUTTON = 7;
inline constexpr int RADIUS_ROW = 8;
inline constexpr int RADIUS_PANEL = 10;
inline constexpr int RADIUS_SHEET = 12;
inline constexpr int WINDOW_W = 1400;
inline constexpr int WINDOW_H = 900;
// The smallest window in which every screen fits, viewing and editing; with a window manager's
// frame it still fits a 1067 x 667 screen (1600 x 1000 at 150 %).
inline constexpr int WINDOW_MIN_W = 1040;
inline constexpr int WINDOW_MIN_H = 640;

} // namespace quillmoor::ui
