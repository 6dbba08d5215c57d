// The Character screen's Abilities & Combat tab: the sheet card, each ability's line and the combat
// panel, updated in place where an edit changed only some of their numbers.
#include "quillmoor/ui/screens/character_abilities_tab.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/spell_resistance.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_rules.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/repair_actions.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/kit/wrapping_row.h"
#include "quillmoor/ui/screens/character_class_flows.h"
#include "quillmoor/ui/screens/character_feats_tab.h"
#include "quillmoor/ui/screens/character_sheet.h"
#include "quillmoor/ui/screens/character_tab_kit.h"
#include "quillmoor/ui/services/staging.h"
#include "quillmoor/ui/services/window_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace quillmoor::ui
{

namespace
{

// The lowercase word shown in brackets after each source in an in-play tooltip; an item
// contributes as "worn".
QString kind_word(brinmarch::ComponentKind kind)
{
    // With no default case, a compiler that warns about unhandled enumerators can point here when
    // a component kind is added. A value outside the enumeration falls through to the empty string
    // below.
    switch (kind) {
    case brinmarch::ComponentKind::Race: return QStringLiteral("race");
    case brinmarch::ComponentKind::Class: return QStringLiteral("class");
    case brinmarch::ComponentKind::Template: return QStringLiteral("template");
    case brinmarch::ComponentKind::Item: return QStringLiteral("worn");
    case brinmarch::ComponentKind::Limit: return QStringLiteral("limit");
    }
    return {};
}

// Each call makes a new frame without a parent; the layout it is added to gives it one, and with
// that its owner.
QFrame* divider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    own_style(line, QStringLiteral("background: %1; border: none;").arg(hairline(0.12)));
    return line;
}

// The ability lines' one sheet, set on the sheet card: each line's frame and labels, addressed by
// the part each widget plays, rather than a sheet of each widget's own.
QString ability_lines_qss()
{
    const QString bold = QStringLiteral(" font-weight: 700;");
    auto rule = [](const char* type, const char* part, const QString& declarations) {
        // Turns a widget type, a part and its declarations into one attribute selector: "QLabel",
        // "chip" and a body become QLabel[abilitypart="chip"] { body }. The three arguments are
        // filled in a single arg call, so a percent sign inside the declarations is not taken for
        // a place marker.
        return QStringLiteral(" %1[abilitypart=\"%2\"] { %3 }")
            .arg(QLatin1String(type), QLatin1String(part), declarations);
    };
    const QString line = QStringLiteral("border: none; border-bottom: 1px solid %1; border-radius: 6px;")
                             .arg(hairline(0.08));
    const QString sheet_text = tok(Tok::SHEET_TEXT);
    // The part names here must match those given to the widgets in ability_line; a widget whose
    // part has no rule gets none of this styling. "line" and "line-staged" share their border and
    // differ only in background, so staging an edit does not shift the row's geometry. The colours
    // are read at the time of the call, so the text itself changes with the theme, which card_key
    // relies on.
    return rule("QFrame", "line", QStringLiteral("background: transparent; ") + line) +
           rule("QFrame", "line-staged", QStringLiteral("background: %1; ").arg(gold_tint(0.12)) + line) +
           rule("QLabel", "chip",
                QStringLiteral("border: 1px solid %1; border-radius: 11px; background: transparent; color: %1; "
                               "font-family: %2; font-size: %3; font-weight: 700;")
                    .arg(tok(Tok::GOLD), QLatin1String(UI_FAMILY), font_px(9))) +
           rule("QLabel", "name", label_qss(UI_FAMILY, 13.5, sheet_text)) +
           rule("QLabel", "before",
                label_qss(UI_FAMILY, 13, tok(Tok::TEXT_3)) + QStringLiteral(" text-decoration: line-through;")) +
           rule("QLabel", "score", label_qss(UI_FAMILY, 15, sheet_text) + bold) +
           rule("QLabel", "score-staged", label_qss(UI_FAMILY, 15, tok(Tok::GOLD)) + bold) +
           rule("QLabel", "in-play", label_qss(UI_FAMILY, 15, tok(Tok::GOLD)) + bold) +
           rule("QLabel", "up", label_qss(UI_FAMILY, 13, tok(Tok::GREEN)) + bold) +
           rule("QLabel", "down", label_qss(UI_FAMILY, 13, tok(Tok::DANGER)) + bold);
}

} // namespace

// The tab keeps references to the sheet, its services and the feats tab, so all three must outlive
// it.
AbilitiesTab::AbilitiesTab(CharacterSheet& sheet, FeatsTab& feats)
    : m_sheet(sheet), m_services(sheet.services()), m_feats(feats)
{
}

// AbilityParts is still incomplete at this point. That is enough because m_ability_parts is a
// shared pointer, whose deleter was fixed where make_shared created the object in sheet_card.
AbilitiesTab::~AbilitiesTab() = default;

// What one ability line of the sheet shows, so that a line whose numbers are the same stays.
struct AbilitiesTab::AbilityLine {
    QString field;
    QString name;
    qint64 value = 0;
    // Holds a value only for a staged field, and its presence alone is what makes ability_line
    // draw the staged look and the struck-out number.
    std::optional<qint64> before;
    std::optional<rules::Limits> limits; // set when the score is edited here
    // When empty, the line has no in-play arrow and in_play equals value.
    std::vector<brinmarch::Component> components;
    int added = 0;
    bool attributed = true;
    qint64 in_play = 0;
    // Compares all members, so a new field takes part in the decision to keep or replace a line
    // without further work, provided its type can be compared.
    bool operator==(const AbilityLine&) const = default;
};

// The sheet card and combat panel as built, with what they show, so that a staged edit replaces
// only the lines whose numbers it changed.
struct AbilitiesTab::AbilityParts {
    struct Line {
        AbilityLine line;
        // Becomes null when Qt deletes the frame, which lets update notice a line that went away
        // behind its back.
        QPointer<QFrame> widget;
    };
    QPointer<QWidget> body;
    // A plain pointer with no notice of deletion; update uses it only after it has found body,
    // card and combat still alive.
    QBoxLayout* layout = nullptr;
    QPointer<QWidget> card;
    // Belongs to the card, so it may be touched only while card is not null. The ability lines sit
    // in it between the two dividers.
    QVBoxLayout* stats = nullptr;
    // Everything the card shows besides the ability lines, and what the combat panel shows.
    QString card_key;
    // In the order ability_lines returns them; update pairs old and new by index.
    std::vector<Line> lines;
    QPointer<QWidget> combat;
    QString combat_key;
};

// Fills an empty layout from scratch and records what was built, so that later edits can go
// through update instead. Without a character record it shows one sentence and returns before any
// parts are recorded.
void AbilitiesTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    layout->setSpacing(14);
    if (!info) {
        layout->addWidget(
            body(QStringLiteral("This save has no readable character record."), tok(Tok::TEXT_2)));
        layout->addStretch(1);
        return;
    }
    // Each part goes in where it is shown before it is filled: every move of a styled tree
    // restyles all of it.
    sheet_card(layout, info);
    // Must follow sheet_card, which sets m_dex_in_play while building the lines; the panel's
    // initiative and combat_key both read it. sheet_card also creates the parts object that the
    // panel is stored in just below.
    QWidget* combat = combat_panel(layout, info);
    if (m_ability_parts) {
        m_ability_parts->combat = combat;
        m_ability_parts->combat_key = combat_key(info);
    }
    layout->addStretch(1);
}

// Gathers the numbers for every entry of ABILITIES, in that order, without making widgets. Both
// sheet_card and update use it, so a line kept by comparison is one that a full build would fill
// with the same data.
std::vector<AbilitiesTab::AbilityLine> AbilitiesTab::ability_lines(const brinmarch::CharacterInfo* info)
{
    const auto totals = m_sheet.breakdown();
    const QSet<QString> staged = m_sheet.staged_fields();
    // Outside editing the set is empty, no line gets limits, and ability_line therefore draws
    // plain labels instead of steppers.
    const QSet<QString> editable = m_services.editing() ? m_sheet.editable_fields() : QSet<QString>();
    std::vector<AbilityLine> out;
    for (const auto& a : ABILITIES) {
        AbilityLine l;
        l.field = QString::fromLatin1(a.field);
        l.name = QString::fromLatin1(a.label);
        l.value = m_sheet.score(l.field, info);
        // Only a staged field asks for its original value; otherwise before stays empty and the
        // line counts as unchanged.
        l.before = staged.contains(l.field) ? m_sheet.original_value(l.field) : std::nullopt;
        if (editable.contains(l.field)) l.limits = m_sheet.limits(l.field, info);
        // Abilities are matched to their breakdown by field name. One that has no breakdown keeps
        // the defaults: no components, nothing added, fully attributed.
        for (const auto& t : totals)
            if (t.field == l.field) {
                l.components = t.components;
                l.added = t.added();
                l.attributed = t.attributed;
            }
        // The score after race, classes, templates, items and limits. With a value of 16 and an
        // added total of 6 it is 22; without components the added amount is not consulted and it
        // stays 16.
        l.in_play = l.components.empty() ? l.value : l.value + l.added;
        out.push_back(std::move(l));
    }
    return out;
}

// Builds one row and inserts it at the given index, which is the end of the column for sheet_card
// and the old row's place for update. From left to right it holds the staged dot, chip, name, old
// value, stepper or score, in-play arrow and modifier; the fixed widths on the right keep the
// numbers in columns from row to row.
QFrame* AbilitiesTab::ability_line(QBoxLayout* into, int at, const AbilityLine& l)
{
    const QString& field = l.field;
    const QString& name = l.name;
    const qint64 value = l.value;
    const bool dirty = l.before.has_value();

    // The property value picks the rule in ability_lines_qss, so the row is coloured by the sheet
    // on the card rather than by one of its own.
    auto* line = styled_part(new QFrame, "abilitypart", dirty ? "line-staged" : "line");
    line->setObjectName(QStringLiteral("ability_") + field);
    into->insertWidget(at, line);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(4, 5, 4, 5);
    h->setSpacing(10);
    if (dirty) h->addWidget(status_dot());
    auto* chip = styled_part(new QLabel(field.left(1).toUpper()), "abilitypart", "chip");
    chip->setFixedSize(22, 22);
    chip->setAlignment(Qt::AlignCenter);
    h->addWidget(chip);
    h->addWidget(part_label(name, "abilitypart", "name"), 1);
    if (dirty) {
        QLabel* old = part_label(QString::number(*l.before), "abilitypart", "before");
        old->setObjectName(QStringLiteral("before"));
        set_tooltip(old, QStringLiteral("The value in the save; the edit is staged, not written."));
        h->addWidget(old);
    }
    // Limits are present only for a field that may be edited now, so this test chooses between a
    // control and a read-only number.
    if (l.limits) {
        const rules::Limits& lim = *l.limits;
        StepperSpec spec;
        spec.minimum = lim.minimum;
        // Keeps the range from turning inside out: a minimum of 3 with a maximum of 1 gives 3 to
        // 3, not an upper bound below the lower one.
        spec.maximum = std::uint64_t(std::max<qint64>(lim.minimum, lim.maximum));
        spec.value = WholeNumber(value);
        spec.keep_outside = true;
        spec.tooltip = lim.reason;
        spec.width = 54;
        // field is captured by copy because the AbilityLine it refers to need not live as long as
        // the stepper. A number with no signed form is dropped and stages nothing.
        spec.on_commit = [this, field](WholeNumber v) {
            if (auto n = v.to_signed()) set_ability(field, *n);
        };
        Stepper* step = stepper(spec);
        step->setObjectName(QStringLiteral("stepper"));
        h->addWidget(step);
    } else {
        QLabel* shown = part_label(QString::number(value), "abilitypart", dirty ? "score-staged" : "score");
        shown->setObjectName(QStringLiteral("score"));
        shown->setFixedWidth(34);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(shown);
    }
    const qint64 in_play = l.in_play;
    // The arrow depends on there being components, not on the total differing, so contributions
    // that cancel out are still shown and explained in its tooltip.
    if (!l.components.empty()) {
        QLabel* arrow =
            part_label(QStringLiteral("→ ") + QString::number(in_play), "abilitypart", "in-play");
        arrow->setObjectName(QStringLiteral("in_play"));
        arrow->setFixedWidth(56);
        arrow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        int sum = 0;
        for (const auto& c : l.components)
            sum += c.amount;
        // The first line gives the total, the second the stored base, then one line per component.
        // For a stored 16 with amounts of 2 and 4 it begins with 22, followed by 16 as the base
        // and the two sources with their kinds.
        QStringList tip{name + QLatin1Char(' ') + QString::number(value + sum) + QStringLiteral(" in play"),
                        QStringLiteral("    ") + QString::number(value) +
                            QStringLiteral("\tbase, as stored in the save")};
        for (const auto& c : l.components)
            tip << QStringLiteral("    ") + signed_text(c.amount) + QLatin1Char('\t') + c.source +
                       QStringLiteral(" (") + kind_word(c.kind) + QLatin1Char(')');
        if (!l.attributed)
            tip << QString()
                << QStringLiteral("Part of this comes from the PRC skin, whose own registry did not account "
                                  "for the whole amount; it is shown as the item rather than split "
                                  "between templates.");
        arrow->setToolTip(tip.join(QLatin1Char('\n')));
        h->addWidget(arrow);
    } else {
        // A widget, not a spacing: the layout puts its gap beside widgets only, and a bare
        // spacing would pull this row's number 10 px out of line with the others.
        auto* gap = new QWidget;
        // Has to equal the arrow's fixed width, since it stands in for the arrow in rows without
        // components.
        gap->setFixedWidth(56);
        h->addWidget(gap);
    }
    // Taken from the score in play, so worn items and templates count; zero is coloured like a
    // bonus.
    const int mod = ability_modifier_of(in_play);
    QLabel* modifier = part_label(signed_text(mod), "abilitypart", mod >= 0 ? "up" : "down");
    modifier->setObjectName(QStringLiteral("modifier"));
    modifier->setFixedWidth(34);
    modifier->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    set_tooltip(modifier, in_play != value
                              ? QStringLiteral("Derived from the score in play, as the engine derives it.")
                              : QStringLiteral("Derived from the score — the engine recomputes it."));
    h->addWidget(modifier);
    return line;
}

// Returns the number as text and its tooltip, or nothing when there is no record, no source of
// resistance, or reading failed. Callers then leave the fact out altogether rather than show a
// zero.
std::optional<std::pair<QString, QString>> AbilitiesTab::resistance_fact()
{
    std::optional<brinmarch::SpellResistance> sr;
    try {
        if (const GffStruct* record = m_sheet.player()) {
            int level = 0;
            int monk = 0;
            const auto table = m_services.class_table();
            // Sums all class levels and picks out the monk's. A character with 5 levels of one
            // class and 12 of monk gives level 17 and monk 12. Without a class table no label can
            // be looked up and monk stays 0. Once a monk level is found, the remaining classes
            // only add to the total.
            for (const auto& [id, lv] : brinmarch::character_classes(*record)) {
                level += lv;
                if (table && monk == 0 &&
                    table->label(id).compare(QLatin1String("monk"), Qt::CaseInsensitive) == 0)
                    monk = lv;
            }
            std::map<int, QString> feat_names;
            for (const PlayerFeat& f : m_feats.named_feats())
                feat_names[f.id] = f.name;
            const auto stack = m_services.hak_stack();
            // The name lookup carries its own copy of feat_names, so it does not depend on this
            // block's map. A feat missing from the map is reported as having no name, which is
            // distinct from an empty name.
            sr = brinmarch::spell_resistance(
                *record, stack ? &*stack : nullptr, {},
                [feat_names](int id) -> std::optional<QString> {
                    auto it = feat_names.find(id);
                    if (it == feat_names.end()) return std::nullopt;
                    return it->second;
                },
                monk, level);
        }
    } catch (const std::exception& e) {
        // A failure here costs the card this one fact. The exception must not leave the function,
        // because both building and updating the card call it.
        log_failure("spell resistance", e);
        sr.reset();
    }
    if (!sr || sr->sources.empty()) return std::nullopt;
    QStringList tip{QStringLiteral("Spell resistance ") + QString::number(sr->effective())};
    if (auto applies = sr->applies()) tip << QStringLiteral("    from ") + applies->label;
    const auto overridden = sr->overridden();
    // Lesser sources are listed with their values so that a reader who expects a sum can see why
    // the shown figure is not one.
    if (!overridden.empty()) {
        tip << QString() << QStringLiteral("Also present, but doing nothing — resistance does not stack,")
            << QStringLiteral("only the greatest source applies:");
        for (const auto& o : overridden)
            tip << QStringLiteral("    ") + QString::number(o.value) + QLatin1Char('\t') + o.label;
    }
    tip << QString()
        << (sr->immune_to_player_casters()
                ? QStringLiteral("Above 66, so no spell a player can cast will get through.")
                : QStringLiteral("A caster rolls d20 + caster level + spell penetration "
                                 "against this."));
    tip << QStringLiteral("Resistance from the spell of the same name is temporary and is not counted.");
    return std::pair{QString::number(sr->effective()), tip.join(QLatin1Char('\n'))};
}

// Whatever sheet_card shows outside the ability lines has to be represented here; anything left
// out would stay stale after an edit, since update leaves the card standing while the key is
// equal. The resistance is passed in so that sheet_card can key exactly the value it has drawn.
QString AbilitiesTab::card_key(const brinmarch::CharacterInfo* info,
                                  const std::optional<std::pair<QString, QString>>& resistance)
{
    // Every input of the card outside its ability lines, in one string.
    QStringList key{m_sheet.skin(), ability_lines_qss()};
    for (const SheetSkin& s : sheet_skins())
        key << s.name + s.top + s.bottom + s.border + s.accent;
    key << info->portrait_resref;
    try {
        if (!info->portrait_resref.trimmed().isEmpty())
            key << m_services.portrait_path(info->portrait_resref, m_services.save()).value_or(QString());
    } catch (const std::exception&) {
        // Only the cache key: the portrait box reads it again, logs the failure and shows its placeholder.
        key << QStringLiteral("(unreadable)");
    }
    key << brinmarch::race_name(info->race_id)
        << QString::number(m_sheet.field_value(QStringLiteral("LawfulChaotic"), info->alignment_lawful_chaotic))
        << QString::number(m_sheet.field_value(QStringLiteral("GoodEvil"), info->alignment_good_evil))
        << classes_line(*info, m_services);
    // The same conditions under which sheet_card adds its buttons, so a button that should appear
    // or vanish changes the key. The history list counts only as empty or not, because that alone
    // decides whether the second button is there.
    if (m_services.editing() && m_services.class_level_editing_enabled()) {
        const brinmarch::GffList* history =
            m_sheet.player() ? m_sheet.player()->get_list("LvlStatList") : nullptr;
        key << QStringLiteral("buttons") << QString::number(history && !history->structs.empty())
            << QString::number(
                   RepairActions(m_services, m_sheet.widget()).shown(RepairAction::add_prc_recompute_widget));
    }
    key << QString::number(info->armor_class)
        << QString::number(m_sheet.field_value(QStringLiteral("CurrentHitPoints"), info->current_hit_points))
        << QString::number(info->hit_points);
    // Absent resistance adds no entries, so gaining or losing it changes the key as surely as a
    // new value does.
    if (resistance) key << resistance->first << resistance->second;
    // A control character separates the entries, so neighbouring numbers cannot run together: "1"
    // and "23" stay different from "12" and "3".
    return key.join(QChar(0x1f));
}

// Reads m_dex_in_play, so that must already be current. The score goes in rather than its
// modifier, so a step from 14 to 15 rebuilds the panel even where the initiative shown stays the
// same.
QString AbilitiesTab::combat_key(const brinmarch::CharacterInfo* info) const
{
    return QStringList{QString::number(info->base_attack_bonus), QString::number(m_dex_in_play),
                       QString::number(info->save_fortitude), QString::number(info->save_reflex),
                       QString::number(info->save_will), tok(Tok::TEXT), tok(Tok::TEXT_3)}
        .join(QChar(0x1f));
}

// Brings the built tab up to date by replacing only what changed. False means it could not finish
// in place and the tab needs a full build; this may come after some lines have already been
// replaced.
bool AbilitiesTab::update(const QWidget* body, const brinmarch::CharacterInfo* info)
{
    AbilityParts* parts = m_ability_parts.get();
    // Refuses when nothing was built, when it was built under another parent widget, or when the
    // card or panel has since been deleted, which the guarded pointers show as null. The plain
    // layout pointers are usable only past this test.
    if (!parts || !info || !body || parts->body != body || !parts->card || !parts->combat) return false;
    if (parts->card_key != card_key(info, resistance_fact())) return false;
    const std::vector<AbilityLine> lines = ability_lines(info);
    if (lines.size() != parts->lines.size()) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        AbilityParts::Line& kept = parts->lines[i];
        // Null for a read-only row, which has no stepper and is then judged by its numbers alone.
        const Stepper* step = kept.widget ? kept.widget->findChild<Stepper*>() : nullptr;
        // A stepper still holding clicks of its own is built anew, as a rebuild always did.
        if (kept.widget && kept.line == lines[i] && (!step || step->value() == WholeNumber(lines[i].value)))
            continue;
        // The index is taken while the old row is still in the layout, so that its replacement
        // lands in the same place. A row that was deleted or is not directly in this layout gives
        // -1, and the update stops.
        const int at = kept.widget ? parts->stats->indexOf(kept.widget) : -1;
        if (at < 0) return false;
        retire(kept.widget);
        kept.line = lines[i];
        kept.widget = ability_line(parts->stats, at, lines[i]);
        // A widget added to a parent that is already visible starts out hidden, and the layout
        // shows it only on a later pass of the event loop. Showing it here avoids a gap in the
        // card until then; with a hidden card it simply appears along with its parent.
        if (parts->card->isVisible()) kept.widget->show();
    }
    // Runs over all lines, replaced or not, and before combat_key, so that a changed Dexterity
    // reaches the initiative in the combat panel during the same update.
    for (const AbilityLine& l : lines)
        if (l.field == QLatin1String("Dex")) m_dex_in_play = l.in_play;
    const QString combat = combat_key(info);
    if (combat != parts->combat_key) {
        const int at = parts->layout->indexOf(parts->combat);
        if (at < 0) return false;
        retire(parts->combat);
        parts->combat = combat_panel(parts->layout, info, at);
        parts->combat_key = combat;
        if (parts->card->isVisible()) parts->combat->show();
    }
    return true;
}

// Builds the card, its ability lines and facts, then records them with their key in
// m_ability_parts. The combat panel is not known yet, so its pointer is null until build sets it,
// and update refuses to run in between.
QWidget* AbilitiesTab::sheet_card(QBoxLayout* into, const brinmarch::CharacterInfo* info)
{
    SheetSkin skin;
    for (const SheetSkin& s : sheet_skins())
        if (s.name == m_sheet.skin()) skin = s;
    // An unknown skin name falls back to the first skin. The emptiness test guards front, which
    // must not be called on an empty list; with no skins at all the default-constructed one is
    // used.
    if (skin.name.isEmpty() && !sheet_skins().isEmpty()) skin = sheet_skins().front();

    auto* card = new SheetCard;
    card->setObjectName(QStringLiteral("sheet_card"));
    // Two arg calls are needed, since the form that takes several arguments accepts only strings
    // and the radius is a number. By the second call, %4 is the lowest marker left and receives
    // it.
    own_style(card, QStringLiteral(
                        "background: qlineargradient(x1: 0, y1: 0, x2: 0.6, y2: 1, stop: 0 %1, stop: 1 %2);"
                        " border: 1px solid %3; border-radius: %4px;")
                        .arg(skin.top, skin.bottom, skin.border)
                        .arg(RADIUS_SHEET));
    // Appended to the sheet the card already has, because setStyleSheet replaces the whole text
    // and would otherwise drop the background and border just set.
    card->setStyleSheet(card->styleSheet() + ability_lines_qss());
    into->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(20);
    row->addWidget(
        portrait_box(m_services, info, PORTRAIT_W, QStringLiteral("CHARACTER ART"), 9, skin.border, 8), 0,
        Qt::AlignTop);

    auto* stats = new QVBoxLayout;
    stats->setSpacing(10);
    row->addLayout(stats, 1);
    const QString sheet_text = tok(Tok::SHEET_TEXT);
    const qint64 law = m_sheet.field_value(QStringLiteral("LawfulChaotic"), info->alignment_lawful_chaotic);
    const qint64 good = m_sheet.field_value(QStringLiteral("GoodEvil"), info->alignment_good_evil);
    stats->addWidget(text_label(brinmarch::race_name(info->race_id) + QStringLiteral(", ") +
                                    brinmarch::alignment_name(law, good),
                                UI_FAMILY, 13, skin.accent));
    stats->addWidget(text_label(classes_line(*info, m_services), UI_FAMILY, 14, sheet_text, 600));

    if (m_services.editing() && m_services.class_level_editing_enabled()) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        stats->addLayout(buttons);
        QPushButton* add = small_ghost(QStringLiteral("+ Add class level…"));
        add->setObjectName(QStringLiteral("add_class_level"));
        // The sheet's widget is the context object, so the connection ends when that widget is
        // destroyed. The same holds for the two buttons below.
        QObject::connect(add, &QPushButton::clicked, m_sheet.widget(),
                         [this] { add_class_level_flow(m_sheet); });
        buttons->addWidget(add);
        // Read from the record shown, so the button is there before a session is opened.
        const brinmarch::GffList* history =
            m_sheet.player() ? m_sheet.player()->get_list("LvlStatList") : nullptr;
        if (history && !history->structs.empty()) {
            QPushButton* change = small_ghost(QStringLiteral("↔ Change a level's class…"));
            change->setObjectName(QStringLiteral("change_level_class"));
            QObject::connect(change, &QPushButton::clicked, m_sheet.widget(),
                             [this] { reclass_level_flow(m_sheet); });
            buttons->addWidget(change);
        }
        if (RepairActions(m_services, m_sheet.widget()).shown(RepairAction::add_prc_recompute_widget)) {
            const RepairActionInfo& prc = repair_action_info(RepairAction::add_prc_recompute_widget);
            QPushButton* recompute = small_ghost(QString::fromUtf8(prc.label));
            recompute->setObjectName(QString::fromLatin1(prc.key));
            QObject::connect(recompute, &QPushButton::clicked, m_sheet.widget(), [this] {
                // A new RepairActions is made at the click, so nothing from the time the card was
                // built is kept for it.
                RepairActions(m_services, m_sheet.widget()).run(RepairAction::add_prc_recompute_widget);
            });
            buttons->addWidget(recompute);
        }
        buttons->addStretch(1);
    }
    stats->addWidget(divider());

    // Filled locally and stored only at the end, so m_ability_parts keeps describing the previous
    // card until this one is complete.
    auto parts = std::make_shared<AbilityParts>();
    parts->stats = stats;
    // Passing the current count as the index appends each row after the divider. The loop also
    // sets m_dex_in_play, which the combat panel needs when it is built next.
    for (const AbilityLine& l : ability_lines(info)) {
        if (l.field == QLatin1String("Dex")) m_dex_in_play = l.in_play;
        parts->lines.push_back({l, ability_line(stats, stats->count(), l)});
    }
    stats->addWidget(divider());

    // AC, HP and spell resistance.
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    stats->addLayout(block);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(20);
    block->addLayout(facts);
    auto fact = [&](const QString& label, const QString& value, const QString& name,
                    const QString& tooltip = {}) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(5);
        facts->addLayout(pair);
        pair->addWidget(text_label(label, UI_FAMILY, 13, skin.accent));
        QLabel* v = text_label(value, UI_FAMILY, 13, sheet_text, 700);
        v->setObjectName(name);
        set_tooltip(v, tooltip);
        pair->addWidget(v);
    };
    fact(QStringLiteral("AC:"), QString::number(info->armor_class), QStringLiteral("armor_class"));
    fact(QStringLiteral("HP:"),
         QString::number(m_sheet.field_value(QStringLiteral("CurrentHitPoints"), info->current_hit_points)) +
             QStringLiteral(" / ") + QString::number(info->hit_points),
         QStringLiteral("hit_points"));
    // Worked out once and used for both the label and the key, so the key describes what the card
    // really shows.
    const auto sr = resistance_fact();
    if (sr) fact(QStringLiteral("Spell resistance:"), sr->first, QStringLiteral("spell_resistance"), sr->second);
    facts->addStretch(1);
    block->addWidget(
        body(QStringLiteral("AC and max HP are computed by the engine from your abilities, feats and gear — "
                            "edit those sources, not these totals. Current HP is edited on the Details tab."),
             tok(Tok::TEXT_3), 10.5));
    stats->addStretch(1);
    // The widget the layout is installed on, found through parent layouts if need be. update
    // compares it with the body it is given to tell whether these parts belong there.
    parts->body = into->parentWidget();
    parts->layout = into;
    parts->card = card;
    parts->card_key = card_key(info, sr);
    m_ability_parts = std::move(parts);
    return card;
}

// Inserts the panel at the given index; a negative one appends it in Qt's box layouts. update
// passes the old panel's index so that the new one stays above the trailing stretch.
QWidget* AbilitiesTab::combat_panel(QBoxLayout* into, const brinmarch::CharacterInfo* info, int at)
{
    QWidget* holder = transparent_widget();
    into->insertWidget(at, holder);
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* panel = new Panel(nullptr, -1, 16);
    v->addWidget(panel);
    // The five figures go onto a second line where the screen is narrow, rather than holding the
    // whole sheet wider than the view.
    auto* row = new WrappingRow(24);
    panel->body_layout()->addWidget(row);
    auto stat = [&](const QString& caption, qint64 value, const QString& source, const QString& name) {
        QWidget* column = transparent_widget();
        column->setObjectName(name);
        column->setMinimumWidth(120);
        auto* c = new QVBoxLayout(column);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(2);
        c->addWidget(cap_label(caption));
        QLabel* shown = text_label(signed_text(value), UI_FAMILY, 17, tok(Tok::TEXT), 700);
        shown->setObjectName(QStringLiteral("value"));
        c->addWidget(shown);
        c->addWidget(text_label(source, UI_FAMILY, 10.5, tok(Tok::TEXT_3)));
        row->add(column);
    };
    const QString stored = QStringLiteral("stored");
    // Initiative is the one figure here not stored in the record: it is the modifier of the
    // Dexterity score in play, so worn items and staged edits show in it.
    const int dex = ability_modifier_of(m_dex_in_play);
    stat(QStringLiteral("Base attack bonus"), info->base_attack_bonus, stored,
         QStringLiteral("base_attack_bonus"));
    stat(QStringLiteral("Initiative"), dex, signed_text(dex) + QStringLiteral(" Dex (derived)"),
         QStringLiteral("initiative"));
    stat(QStringLiteral("Fortitude save"), info->save_fortitude, stored, QStringLiteral("save_fortitude"));
    stat(QStringLiteral("Reflex save"), info->save_reflex, stored, QStringLiteral("save_reflex"));
    stat(QStringLiteral("Will save"), info->save_will, stored, QStringLiteral("save_will"));
    v->addWidget(body(
        QStringLiteral("What each feat adds is not shown, because the save records which feats you have and "
                       "never what they do. Attacks per round and off-hand attacks are not stored at all — "
                       "a feat like Perfect Two-Weapon Fighting changes them in the running game only, so "
                       "there is nothing here for it to appear as."),
        tok(Tok::TEXT_3), 11));
    return holder;
}

// Stages the score under the field name, with the ability's label as the description; a field not
// in ABILITIES is described by its own name. The edit captures the arguments by reference, so it
// is valid only while this call is running.
void AbilitiesTab::set_ability(const QString& field, qint64 score)
{
    QString where = field;
    for (const auto& a : ABILITIES)
        if (field == QLatin1String(a.field)) where = QString::fromLatin1(a.label);
    stage_edit(m_services, m_sheet.widget(),
               [&](SaveEditor& session) { set_character_field(session, field, score, where); });
}

} // namespace quillmoor::ui
