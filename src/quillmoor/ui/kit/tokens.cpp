/*
 * Holds the dark and light palettes as stylesheet text and answers every colour lookup from them.
 * One pointer, moved by set_theme, picks the palette that tok, the tint helpers and the sheet
 * tables read; the variants that take a theme name bypass it. Values are copied out as strings, so
 * a widget styled earlier keeps its old colours until it is rebuilt. The code also maps each font
 * stack's first name to an installed family, once per process.
 */
#include "quillmoor/ui/kit/tokens.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace quillmoor::ui {

namespace {

// Everything here is found by position: `text` is indexed by Tok, so its entries must stay in the
// order of that enum and of TEXT_NAMES. An entry left out would shift the later ones and leave a
// null pointer at the end.
struct Palette {
    const char* name;
    std::array<const char*, TEXT_TOKEN_COUNT> text;
    // Each row is name, top, bottom, border, accent, the field order of SheetSkin.
    std::array<std::array<const char*, 5>, 4> skins;
    std::array<std::array<const char*, 2>, 4> swatches;
};

// Names of the text tokens, in the order of Tok.
constexpr std::array<const char*, TEXT_TOKEN_COUNT> TEXT_NAMES = {
    "APP_BG",        "SURFACE",         "SIDEBAR_BG",     "INSET",        "INPUT_BG",
    "ALT_ROW",       "ICON_CHIP",       "GOLD",           "GOLD_ON",      "GOLD_HOVER",
    "GOLD_OFF",      "GOLD_OFF_ON",     "GOLD_TINT_RGB",  "GOLD_BORDER_RGB", "TREE_HIGHLIGHT",
    "HAIRLINE_RGB",  "TEXT",            "TEXT_HEADING",   "TEXT_2",       "TEXT_3",
    "GREEN",         "DANGER",          "DANGER_BG",      "DANGER_BORDER", "PRC_AMBER",
    "PRC_BORDER",    "SHEET_TEXT",
};

const Palette DARK = {
    "dark",
    {
        "#0d0805", "#110c08", "#100b08", "#18110d", "#1e1713", "#191310", "#312620",
        "#deaf56", "#1a1408", "#e8bd6d", "#6b552c", "#3a3020", "58, 43, 13", "155, 123, 60",
        "#3a2b0d", "255, 255, 255", "#eeeae7", "#f2ede4", "#9e9791", "#69625d", "#55c975",
        "#f47b74", "rgba(66, 28, 25, 0.18)", "rgba(198, 89, 84, 0.45)", "#f0a646",
        "rgba(240, 166, 70, 0.5)", "#f1e6d8",
    },
    {{
        {"leather", "#312108", "#140801", "rgba(153, 114, 56, 0.55)", "#ddd0b8"},
        {"crimson", "#310d0c", "#110304", "rgba(198, 89, 84, 0.55)", "#e3c8ba"},
        {"steel", "#182029", "#040a11", "rgba(120, 140, 165, 0.55)", "#c9d3de"},
        {"verdant", "#0b2612", "#020c04", "rgba(90, 150, 105, 0.55)", "#cfe0cf"},
    }},
    {{{"leather", "#4a3413"}, {"crimson", "#5c1c19"}, {"steel", "#2a3d52"}, {"verdant", "#1c4a28"}}},
};

const Palette LIGHT = {
    "light",
    {
        "#f2f0ec", "#faf8f5", "#ebe8e2", "#ffffff", "#ffffff", "#f5f2ed", "#e7dfd0",
        "#8a5e12", "#fff6e4", "#6f4a0c", "#e0d5bd", "#9b9083", "205, 158, 62", "164, 122, 38",
        "#ebdfc4", "0, 0, 0", "#1c1714", "#120e0b", "#5b544e", "#8b837c", "#1d7a3e",
        "#b3261e", "rgba(211, 71, 61, 0.1)", "rgba(179, 38, 30, 0.35)", "#8a5a08",
        "rgba(138, 90, 8, 0.45)", "#2a211a",
    },
    {{
        {"leather", "#f1e4cd", "#dcc9a4", "rgba(153, 114, 56, 0.55)", "#6b4a1c"},
        {"crimson", "#f7dedb", "#e8bdb8", "rgba(180, 80, 76, 0.55)", "#7c2b26"},
        {"steel", "#e5ecf3", "#c9d6e4", "rgba(100, 125, 155, 0.55)", "#2f4560"},
        {"verdant", "#e0f0e3", "#bfdcc6", "rgba(80, 140, 95, 0.55)", "#26542f"},
    }},
    {{{"leather", "#d8bf8e"}, {"crimson", "#e0a49c"}, {"steel", "#a9bed4"}, {"verdant", "#a6cdae"}}},
};

// Never null: it starts at dark, and set_theme only points it at one of the two constants.
const Palette* g_active = &DARK;

const Palette& palette_named(const QString& theme)
{
    return theme == QLatin1String("light") ? LIGHT : DARK;
}

QString rgba(Tok triple, double alpha)
{
    return QStringLiteral("rgba(%1, %2)")
        .arg(tok(triple), QString::number(alpha, 'g', QLocale::FloatingPointShortest));
}

QList<SheetSkin> skins_of(const Palette& p)
{
    QList<SheetSkin> out;
    for (const auto& s : p.skins)
        out.append({QString::fromLatin1(s[0]), QString::fromLatin1(s[1]), QString::fromLatin1(s[2]),
                    QString::fromLatin1(s[3]), QString::fromLatin1(s[4])});
    return out;
}

QList<SkinSwatch> swatches_of(const Palette& p)
{
    QList<SkinSwatch> out;
    for (const auto& s : p.swatches)
        out.append({QString::fromLatin1(s[0]), QString::fromLatin1(s[1])});
    return out;
}

} // namespace

const QStringList& themes()
{
    static const QStringList t = {QStringLiteral("dark"), QStringLiteral("light")};
    return t;
}

void resolve_font_stacks()
{
    static bool done = false;
    // `done` stays false when there is no GUI application yet, so a later call can still do the
    // work.
    if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    done = true;
    const QStringList installed = QFontDatabase::families();
    // Ignores case but returns the family as the system spells it.
    auto find = [&](const QString& name) -> std::optional<QString> {
        for (const QString& family : installed)
            if (family.compare(name, Qt::CaseInsensitive) == 0)
                return family;
        return std::nullopt;
    };
    for (const char* stack : {DISPLAY_FAMILY, UI_FAMILY, MONO_FAMILY}) {
        QStringList names;
        for (QString name : QString::fromLatin1(stack).split(QLatin1Char(',')))
            names << name.trimmed().remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
        // An installed first name needs no substitute.
        if (names.isEmpty() || find(names.first()))
            continue;
        std::optional<QString> chosen;
        for (const QString& name : names.mid(1)) {
            // The generic names at the end of a stack are no real families, so each is resolved by
            // its own search. For "monospace" that is the first fixed-pitch family not reserved
            // for the system's own use.
            if (name == QLatin1String("monospace")) {
                for (const QString& family : installed)
                    if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) {
                        chosen = family;
                        break;
                    }
            } else if (name == QLatin1String("sans-serif") || name == QLatin1String("serif")) {
                // The general system font serves for both names; "serif" then prefers a family
                // with "Serif" but not "Sans" in its name, which rules out the likes of "DejaVu
                // Sans Serif".
                chosen = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
                if (name == QLatin1String("serif"))
                    for (const QString& family : installed)
                        if (family.contains(QLatin1String("Serif")) && !family.contains(QLatin1String("Sans"))) {
                            chosen = family;
                            break;
                        }
            } else {
                chosen = find(name);
            }
            if (chosen)
                break;
        }
        // With Inter absent and Ubuntu the first of its stack installed, a request for Inter is
        // answered with Ubuntu. If nothing was found, no substitution is made.
        if (chosen)
            QFont::insertSubstitution(names.first(), *chosen);
    }
}

QString set_theme(const QString& name)
{
    // Comes first so that widgets built after the theme is set already get the substituted
    // families.
    resolve_font_stacks();
    g_active = &palette_named(name);
    return active_theme();
}

QString active_theme() { return QString::fromLatin1(g_active->name); }

QString tok(Tok token) { return QString::fromLatin1(g_active->text[static_cast<int>(token)]); }

QString tok_in(const QString& theme, Tok token)
{
    return QString::fromLatin1(palette_named(theme).text[static_cast<int>(token)]);
}

const QStringList& token_names()
{
    static const QStringList names = [] {
        QStringList n;
        for (int i = 0; i < TEXT_TOKEN_COUNT; ++i) {
            // The two tables have no Tok of their own, so their names are slipped in before
            // SHEET_TEXT: 27 text names and 2 tables make the 29 of PALETTE_TOKEN_COUNT.
            if (i == static_cast<int>(Tok::SHEET_TEXT)) {
                n << QStringLiteral("SHEET_SKINS") << QStringLiteral("SKIN_SWATCHES");
            }
            n << QString::fromLatin1(TEXT_NAMES[i]);
        }
        return n;
    }();
    return names;
}

QString token_by_name(QStringView name)
{
    for (int i = 0; i < TEXT_TOKEN_COUNT; ++i) {
        if (name == QLatin1String(TEXT_NAMES[i]))
            return QString::fromLatin1(g_active->text[i]);
    }
    // The table names end up here too, since only TEXT_NAMES is searched.
    throw std::out_of_range("no colour token named " + name.toString().toStdString());
}

QList<SheetSkin> sheet_skins() { return skins_of(*g_active); }
QList<SheetSkin> sheet_skins_in(const QString& theme) { return skins_of(palette_named(theme)); }
QList<SkinSwatch> skin_swatches() { return swatches_of(*g_active); }
QList<SkinSwatch> skin_swatches_in(const QString& theme) { return swatches_of(palette_named(theme)); }

// lround takes halves away from zero, so 12.5 gives "13px" and 12.4 gives "12px".
QString font_px(double size) { return QString::number(std::lround(size)) + QStringLiteral("px"); }

QString gold_tint(double alpha) { return rgba(Tok::GOLD_TINT_RGB, alpha); }
QString gold_border(double alpha) { return rgba(Tok::GOLD_BORDER_RGB, alpha); }
QString hairline(double alpha) { return rgba(Tok::HAIRLINE_RGB, alpha); }
QString hairline_rgb() { return tok(Tok::HAIRLINE_RGB); }

} // namespace quillmoor::ui
