// The Character screen's Details, Skills and Feats tabs: every stored field the sheet card does
// not carry, each skill's rank beside its total, and the feat list with the feat picker.
#include "quillmoor/ui/editor/screens/character_tabs.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/look_tables.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/prc_advisor.h"
#include "brinmarch/rules/prerequisites.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_rules.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/derived_views.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/portrait_picker.h"
#include "quillmoor/ui/editor/dialog_style.h"
#include "quillmoor/ui/editor/lifecycle.h"
#include "quillmoor/ui/editor/screens/character_sheet.h"
#include "quillmoor/ui/editor/screens/character_tab_kit.h"
#include "quillmoor/ui/editor/staging.h"
#include "quillmoor/ui/editor/text_order.h"
#include "quillmoor/ui/editor/tokens.h"
#include "quillmoor/ui/editor/widgets.h"
#include "quillmoor/ui/editor/window_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace quillmoor::ui
{

namespace
{

// These two are the change kinds that staged_keys looks for. They differ in where the id stands in
// the change's key: callers pass position 0 for a skill and position 1 for a feat.
const QString SKILL = QStringLiteral("skill");
const QString FEAT = QStringLiteral("feat");
const QString NO_RECORD = QStringLiteral("This save has no readable character record.");
// The rank column: a stepper while editing, else a number.
constexpr int SKILL_STEPPER_W = 56 + 2 * 28 + 2;
// The stepper column comes to 56 + 2 * 28 + 2 = 114 pixels, the first 56 being the width skill_row
// gives its stepper; a plain number takes 64. build() sets the Rank caption to one of the two, so
// a new stepper width in skill_row has to be carried over here or the caption drifts off its
// column.
constexpr int SKILL_RANK_W = 64;

// One captioned panel of the Details tab. The order of the names is the order of the rows; a name
// the record does not hold gives no row, and a group left without rows is not shown.
struct DetailGroup {
    const char* caption;
    std::array<const char*, 5> fields; // unused places are null
};
// A field named here is also kept out of the "Other" group, through in_a_group. A group holds at
// most five names, and a name put in two groups would get a row in both.
constexpr std::array<DetailGroup, 4> DETAIL_GROUPS{{
    {"Progress", {"Gold", "Experience"}},
    {"Alignment & age", {"GoodEvil", "LawfulChaotic", "Age"}},
    {"Health & saves", {"CurrentHitPoints", "FortSaveThrow", "RefSaveThrow", "WillSaveThrow"}},
    {"Identity", {"FirstName", "LastName", "Race", "Appearance_Type", "Portrait"}},
}};

// Decides what falls through to the "Other" group, so a field that no group names still reaches
// the tab. The null test is needed because the shorter groups leave the end of their array unset.
bool in_a_group(const QString& field)
{
    for (const DetailGroup& g : DETAIL_GROUPS)
        for (const char* f : g.fields)
            if (f && field == QLatin1String(f)) return true;
    return false;
}

// Ability scores are recognised so that build() can leave them out of "Other"; no detail group
// names them either, so the Details tab has no row for them.
bool is_ability(const QString& field)
{
    for (const char* f : brinmarch::ABILITY_FIELDS)
        if (field == QLatin1String(f)) return true;
    return false;
}

// The chrome of the tabs' line edits, built from the active palette.
QString input_qss()
{
    // The finished text also goes into DetailsTab::shown_key, so a palette change that alters a
    // colour here makes the tab build anew instead of keeping fields with the old look.
    return QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 5px; color: %3;"
                          " font-family: %4; font-size: %5; padding: 5px 8px; selection-background-color: %6;"
                          " selection-color: %7; } QLineEdit:focus { border-color: %8; }")
        .arg(tok(Tok::INPUT_BG), hairline(0.18), tok(Tok::TEXT), QLatin1String(UI_FAMILY), font_px(12),
             gold_tint(0.5), tok(Tok::GOLD), gold_border(0.5));
}

// A row of a list that a filter field shows or hides.
struct FilterRow {
    // Becomes null when the row is deleted, so a filter run between a row's removal and the
    // refilling of the list skips it instead of touching a dead widget.
    QPointer<QWidget> widget;
    QString haystack; // lower case
};

using FilterRows = std::shared_ptr<std::vector<FilterRow>>;

// Expects the haystack in lower case already and brings the typed text to the same form: " Dis "
// becomes "dis" and keeps "discipline". Empty or blank text is contained in every string, so it
// keeps the row.
bool filter_keeps(const FilterRow& row, const QString& text)
{
    return row.haystack.contains(text.trimmed().toLower());
}

// A filter over `rows` that starts from `kept` and keeps every change there. The rows may be
// refilled later; the filter then works on what they hold.
QLineEdit* filter_field(const QString& name, const QString& placeholder, FilterRows rows, QString& kept)
{
    // `kept` is held by reference for the life of the field, so it has to be a string that
    // outlives it; the tabs pass a member of their own. That is how the filter text survives a
    // rebuild of the tab's widgets.
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(input_qss());
    // Set before the signal is connected, so restoring the text does not run the slot; the rows
    // are filtered by the explicit call below instead.
    field->setText(kept);
    // The lambda shares ownership of the vector, not a copy of its contents. Rows replaced or
    // appended later are therefore seen on the next keystroke, provided the same vector is changed
    // in place.
    auto apply = [rows](const QString& text) {
        for (const FilterRow& r : *rows)
            if (r.widget) r.widget->setVisible(filter_keeps(r, text));
    };
    // Rows start shown.
    if (!kept.trimmed().isEmpty()) apply(kept);
    // The field is its own context object, so the connection, and with it the reference to `kept`,
    // ends when the field is destroyed.
    QObject::connect(field, &QLineEdit::textChanged, field, [apply, &kept](const QString& text) {
        kept = text;
        apply(text);
    });
    return field;
}

// A row frame of the tabs' panels.
QFrame* list_row(const QString& name, bool tinted)
{
    auto* row = new QFrame;
    row->setObjectName(name);
    own_style(row, QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2;")
                       .arg(tinted ? gold_tint(0.12) : QStringLiteral("transparent"), hairline(0.06)));
    return row;
}

// Zero spacing makes the rows touch, so that the bottom border of each is the one line between
// neighbours.
Panel* list_panel()
{
    auto* panel = new Panel(nullptr, -1, 0);
    panel->body_layout()->setSpacing(0);
    return panel;
}

// Answers "feat" with one table read up front, everything else from the hak stack: the
// prerequisite check reads the feat table for every feat it is asked about.
class FeatTableReader : public brinmarch::TableReader
{
public:
    // Borrows the stack and owns the feat table, so the reader must not outlive the stack it was
    // made from. add_a_feat keeps both in the same block.
    FeatTableReader(const brinmarch::TableReader& stack, brinmarch::Table2da feats)
        : m_stack(stack), m_feats(std::move(feats))
    {
    }
    std::optional<brinmarch::Table2da> read_2da(const QString& name) const override
    {
        // The name is matched without regard to case, so "FEAT" is answered from memory too. If
        // the stack had no feat table, the caller passes in an empty one and this returns that
        // empty table, not an absent result.
        if (name.compare(QLatin1String("feat"), Qt::CaseInsensitive) == 0) return m_feats;
        return m_stack.read_2da(name);
    }

private:
    const brinmarch::TableReader& m_stack;
    brinmarch::Table2da m_feats;
};

// What the kit's PRC badge says.
const QString PRC_BADGE_TIP = QStringLiteral("PRC manages this from its own data and regenerates it on rest, "
                                             "level-up or area load \u2014 an edit here "
                                             "may not stick in-game.");

// The feat rows' one sheet: the kit's list row, label, PRC badge and small ghost button looks,
// addressed by the part each widget plays.
QString feat_rows_qss()
{
    // The values go in by two calls. The nine of the first fill %1 to %9; the three of the second
    // take the lowest markers left, %10 to %12. Adding a marker means renumbering with that split
    // in mind, or colours land in the wrong rule.
    return QStringLiteral(
               "QWidget#feat_rows { background: transparent; }"
               " QFrame[featpart=\"row\"] { background: transparent; border: none;"
               " border-bottom: 1px solid %1; }"
               " QLabel[featpart=\"name\"] { %2 }"
               " QLabel[featpart=\"id\"] { %3 }"
               " QLabel[featpart=\"prc\"] { color: %4; border: 1px solid %5; border-radius: %6px;"
               " padding: 1px 4px; font-family: %7; font-size: 9px; font-weight: 700;"
               " background: transparent; }"
               " QPushButton[featpart=\"remove\"] { font-family: %7; font-size: 11px; font-weight: 600;"
               " border-radius: %8px; padding: 3px 9px; border: 1px solid %9; background: transparent;"
               " color: %10; }"
               " QPushButton[featpart=\"remove\"]:hover { color: %11; background: %12; }")
        .arg(hairline(0.06), label_qss(UI_FAMILY, 13, tok(Tok::TEXT)),
             label_qss(MONO_FAMILY, 11, tok(Tok::TEXT_3)), tok(Tok::PRC_AMBER), tok(Tok::PRC_BORDER),
             QString::number(RADIUS_BADGE), QLatin1String(UI_FAMILY), QString::number(RADIUS_CHIP),
             hairline(0.16))
        .arg(tok(Tok::TEXT_2), tok(Tok::TEXT), hairline(0.06));
}

// The skill rows' one sheet: the kit's list row and the labels' looks, addressed by the part each
// widget plays.
QString skill_rows_qss()
{
    // Name, rank and total share one text style, with bold added after it for the total. The sheet
    // opens with a space because build() appends it to the panel's own sheet, and update()
    // compares this text with the one stored at build time to notice a palette change.
    const QString text = label_qss(UI_FAMILY, 13, tok(Tok::TEXT));
    return QStringLiteral(" QFrame[skillpart=\"row\"] { background: transparent; border: none;"
                          " border-bottom: 1px solid %1; }"
                          " QLabel[skillpart=\"name\"], QLabel[skillpart=\"rank\"] { %2 }"
                          " QLabel[skillpart=\"breakdown\"] { %3 }"
                          " QLabel[skillpart=\"total\"] { %2 font-weight: 700; }")
        .arg(hairline(0.06), text, label_qss(MONO_FAMILY, 11, tok(Tok::TEXT_3)));
}

// Collects the ids of the pending changes of one kind, read from position `at` of their key. A key
// too short to have that position, or one holding something other than an integer there, is passed
// over, and an id changed twice appears once.
std::set<qint64> staged_keys(const std::vector<PendingChange>& pending, const QString& kind, std::size_t at)
{
    std::set<qint64> out;
    for (const PendingChange& c : pending)
        if (c.kind == kind && c.key.size() > at)
            if (const auto* n = std::get_if<qint64>(&c.key[at])) out.insert(*n);
    return out;
}

// The shipped reference completed with the names of the save's own game and haks: the shipped
// data holds no feat names of its own, the player's game does.
std::shared_ptr<const brinmarch::GameNames> game_names(WindowServices& services)
{
    // Tries the save's hak stack first, then a stack with no haks over the game folder, and
    // returns null when neither is there or the names cannot be read. Callers answer null with
    // default_reference().
    try {
        std::optional<brinmarch::HakStack> stack;
        try {
            stack = services.hak_stack();
        } catch (const std::exception& e) {
            // Caught here and not by the outer handler, so an unreadable hak list still leaves the
            // game folder to be tried.
            log_failure("hak list", e);
        }
        if (!stack)
            if (const std::optional<QString> root = services.game_root())
                stack = brinmarch::HakStack({}, root);
        if (stack) return brinmarch::GameNames::for_stack(*stack);
    } catch (const std::exception& e) {
        log_failure("feat names", e);
    }
    return nullptr;
}

// A read of the player record the tabs show: the open session's, else the loose file's.
template <class Fn>
auto record_read(WindowServices& services, const GffStruct* loose, const char* what, Fn&& fn)
    -> std::optional<decltype(fn(std::declval<const GffStruct&>()))>
{
    // An empty result covers both no record and a read that threw; callers show the same fallback
    // for either. While a session is open its record is the one read, and a failure there does not
    // fall back to the loose record, which could lack the staged edits.
    try {
        if (SaveEditor* open = services.current_session())
            return fn(SaveEditor::player_struct(open->module_tree()));
        if (loose) return fn(*loose);
    } catch (const std::exception& e) {
        log_failure(what, e);
    }
    return std::nullopt;
}

} // namespace

// Each tab keeps references to the sheet and to the services it hands out, so both have to outlive
// the tab.
DetailsTab::DetailsTab(CharacterSheet& sheet) : m_sheet(sheet), m_services(sheet.services()) {}

SkillsTab::SkillsTab(CharacterSheet& sheet) : m_sheet(sheet), m_services(sheet.services()) {}

FeatsTab::FeatsTab(CharacterSheet& sheet) : m_sheet(sheet), m_services(sheet.services()) {}

// Gives each ability as the stored score plus whatever the breakdown adds to it: a stored 14 with
// an added 4 comes out as 18. skill_lines feeds the result to skill_totals, so the modifier in a
// skill's total follows the score in play and not the bare stored one.
std::map<QString, int> SkillsTab::scores_in_play(const brinmarch::CharacterInfo* info)
{
    const auto totals = m_sheet.breakdown();
    std::map<QString, int> out;
    for (const char* f : brinmarch::ABILITY_FIELDS) {
        const QString field = QString::fromLatin1(f);
        qint64 value = m_sheet.score(field, info);
        for (const auto& t : totals)
            if (t.field == field) value += t.added();
        // The sum is 64 bits wide and may come from an odd record, so it is clamped before the
        // cast; a plain narrowing could turn a huge score into a negative one.
        out[field] = int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
    }
    return out;
}

// --- Details

QString DetailsTab::shown_key(const std::optional<std::vector<CharacterField>>& fields,
                              const brinmarch::CharacterInfo* info)
{
    // Every input of the tab, in one string: the fields, which are staged, and what bounds them.
    QStringList key{QString::number(m_services.editing()), m_services.rule_mode(), input_qss(),
                    tok(Tok::TEXT), tok(Tok::TEXT_2), tok(Tok::GOLD)};
    // Without a character summary these two entries are left out, so gaining or losing the summary
    // changes the key as well.
    if (info) key << QString::number(info->level) << QString::number(info->hit_points);
    QStringList staged = m_sheet.staged_fields().values();
    // A QSet has no fixed order. Unsorted, the same staged fields could yield two different keys
    // and cause a needless rebuild.
    staged.sort();
    key << staged.join(QLatin1Char(','));
    if (fields)
        for (const CharacterField& f : *fields) {
            key << f.field << f.display << f.kind << QString::number(f.minimum) << QString::number(f.maximum);
            // The prefix keeps the types apart: the number 5 is written "#5" and the text 5 is
            // written "$5", so a change of type with the same digits still changes the key.
            if (const auto* n = std::get_if<qint64>(&f.value))
                key << QStringLiteral("#") + QString::number(*n);
            else if (const auto* t = std::get_if<QString>(&f.value))
                key << QStringLiteral("$") + *t;
            else
                key << QStringLiteral("?");
            // The stored type is part of the key, so a field whose type changes while its shown
            // value stays the same is still built anew.
            if (const GffStruct* record = m_sheet.player())
                if (const auto* stored = record->field(f.field.toLatin1())) key << QString::number(int(stored->type));
        }
    // Joined by a control character that ordinary field text does not contain, so that "ab" with
    // "c" and "a" with "bc" cannot run together into the same key.
    return key.join(QChar(0x1f));
}

// Changes nothing itself. True means the body already shows what a build would show now; false
// asks the caller to build it. Unlike the other two tabs, this one has no partial update: one
// changed field makes the whole tab out of date.
bool DetailsTab::update(const QWidget* body, const brinmarch::CharacterInfo* info)
{
    // The key describes the body of the last build, so it says nothing about another widget, even
    // one made for the same tab.
    if (!body || m_shown_body != body) return false;
    // A stepper still holding clicks of its own is built anew, as a rebuild always did.
    for (const auto& [step, value] : m_steppers)
        if (!step || step->value() != WholeNumber(value)) return false;
    const auto fields = record_read(m_services, m_sheet.player(), "character fields",
                                    [](const GffStruct& p) { return player_fields(p); });
    return shown_key(fields, info) == m_shown_key;
}

// Sorts the record's fields into the fixed groups, puts what remains under "Other", and remembers
// the body, its key and its steppers for update() to judge later.
void DetailsTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    layout->setSpacing(12);
    const auto fields = record_read(m_services, m_sheet.player(), "character fields",
                                    [](const GffStruct& p) { return player_fields(p); });
    // Body and key are noted before the early return below, so that the "no record" text also
    // counts as built and is kept until something changes.
    m_shown_body = layout->parentWidget();
    m_shown_key = shown_key(fields, info);
    // Steppers of the previous body must go, or update() would find them deleted and refuse a tab
    // that is in fact current.
    m_steppers.clear();
    if (!fields || fields->empty()) {
        layout->addWidget(body(NO_RECORD, tok(Tok::TEXT_2)));
        layout->addStretch(1);
        return;
    }
    const QSet<QString> staged = m_sheet.staged_fields();
    // A group without rows is dropped whole, caption included. The staged set is read once for the
    // build and marks the rows whose fields have a pending change.
    auto add_group = [&](const QString& caption, const std::vector<const CharacterField*>& rows) {
        if (rows.empty()) return;
        layout->addWidget(cap_label(caption));
        Panel* panel = list_panel();
        panel->setObjectName(QStringLiteral("group_") + caption);
        for (const CharacterField* f : rows)
            panel->body_layout()->addWidget(detail_row(*f, info, staged.contains(f->field)));
        layout->addWidget(panel);
    };
    // Walks the names outside and the fields inside, so rows follow the order of the table and not
    // that of the record. The pointers aim into `fields`, which has to stay unchanged until the
    // rows are made.
    for (const DetailGroup& g : DETAIL_GROUPS) {
        std::vector<const CharacterField*> rows;
        for (const char* name : g.fields)
            if (name)
                for (const CharacterField& f : *fields)
                    if (f.field == QLatin1String(name)) rows.push_back(&f);
        add_group(QString::fromUtf8(g.caption), rows);
    }
    std::vector<const CharacterField*> other;
    for (const CharacterField& f : *fields)
        if (!in_a_group(f.field) && !is_ability(f.field)) other.push_back(&f);
    add_group(QStringLiteral("Other"), other);
    layout->addWidget(
        body(QStringLiteral("These are the values the save stores. The engine recomputes what it "
                            "derives from them — armour class, attack bonus, maximum hit points "
                            "and the final saving throws — when the save is loaded."),
             tok(Tok::TEXT_3), 11.5));
    layout->addStretch(1);
}

// The kind of the field picks the control: a line edit for names, a picker button for appearance,
// portrait and race, a stepper for other numbers. Outside editing they are plain text at the right
// edge.
QWidget* DetailsTab::detail_row(const CharacterField& f, const brinmarch::CharacterInfo* info, bool dirty)
{
    QFrame* row = list_row(QStringLiteral("detail_") + f.field, dirty);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 8, 14, 8);
    h->setSpacing(12);
    if (dirty) h->addWidget(status_dot());
    h->addWidget(text_label(f.display, UI_FAMILY, 13, dirty ? tok(Tok::GOLD) : tok(Tok::TEXT)), 1);

    // At most one of these is set, since the value holds one type at a time. Both point into `f`,
    // so slots below take copies instead.
    const qint64* number = std::get_if<qint64>(&f.value);
    const QString* text = std::get_if<QString>(&f.value);
    QString shown = number ? QString::number(*number) : text ? *text : QString();
    if (number && f.kind == QLatin1String("appearance")) {
        std::shared_ptr<const brinmarch::LookTables> looks;
        try {
            looks = m_services.look_tables();
        } catch (const std::exception& e) {
            log_failure("look tables", e);
        }
        // Without look tables the bare id is shown, so appearance 6 reads "#6" and the row still
        // tells the player what is stored.
        shown = looks ? looks->appearance_name(*number) : QStringLiteral("#") + QString::number(*number);
    } else if (number && f.kind == QLatin1String("race")) {
        shown = brinmarch::race_name(*number);
    }

    // Returning here means the controls and their slots below exist while editing and at no other
    // time. A change of mode therefore needs a new build, which is why the mode is in the key.
    if (!m_services.editing()) {
        QLabel* value = text_label(shown, UI_FAMILY, 13, tok(Tok::TEXT_2));
        value->setObjectName(QStringLiteral("value"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(value);
        return row;
    }

    if (f.kind == QLatin1String("name")) {
        auto* edit = new QLineEdit(shown);
        edit->setObjectName(QStringLiteral("name_edit"));
        edit->setFixedWidth(220);
        edit->setStyleSheet(input_qss());
        // Only a real change stages: a name edit rewrites the whole string, so a name holding bytes
        // that are not text would lose them to a mere focus change.
        auto last = std::make_shared<QString>(shown);
        // Copied because `f` refers to a list local to build(), which is gone by the time the slot
        // runs.
        const QString field = f.field;
        const QString where = f.display;
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, edit, last, field, where] {
            // Qt sends editingFinished on Enter and again when focus leaves. Remembering the last
            // text makes the second signal a no-op, so one edit is staged once.
            const QString now = edit->text();
            if (now == *last) return;
            *last = now;
            call_from_slot("name edit", [&] { set_name(field, now, where); });
        });
        h->addWidget(edit);
    } else if (f.kind == QLatin1String("appearance") || f.kind == QLatin1String("resref")) {
        QPushButton* button = small_ghost(shown.isEmpty() ? QStringLiteral("(none)") : shown);
        button->setObjectName(QStringLiteral("pick"));
        // The picker runs long after this call, so it needs its own copy of the field, including
        // the value it compares the choice with.
        const CharacterField copy = f;
        const bool appearance = f.kind == QLatin1String("appearance");
        QObject::connect(button, &QPushButton::clicked, m_sheet.widget(), [this, copy, appearance] {
            call_from_slot("character picker", [&] {
                if (appearance)
                    pick_appearance(copy);
                else
                    pick_portrait(copy);
            });
        });
        h->addWidget(button);
    } else if (f.kind == QLatin1String("race")) {
        // A race field without a number counts as race 0, both for the badge and as the value that
        // pick_race treats as no change.
        const qint64 stored = number ? *number : 0;
        QPushButton* button = small_ghost(shown);
        button->setObjectName(QStringLiteral("pick"));
        QObject::connect(button, &QPushButton::clicked, m_sheet.widget(),
                         [this, stored] { call_from_slot("race picker", [&] { pick_race(stored); }); });
        h->addWidget(button);
        if (!brinmarch::is_base_race(stored)) h->addWidget(prc_badge());
    } else if (number) {
        // The range is where the rule limits and the field's own limits overlap: 0 to 40 from the
        // rules and 0 to 255 from the field give 0 to 40. If they do not meet, say a rule maximum
        // of 5 under a field minimum of 10, the upper end is raised to 10, so the stepper gets a
        // one-value range and not an inverted one.
        const rules::Limits lim = m_sheet.limits(f.field, info);
        const qint64 lo = std::max(lim.minimum, f.minimum);
        const qint64 hi = std::max(lo, std::min(lim.maximum, f.maximum));
        StepperSpec spec;
        spec.minimum = lo;
        // The stepper's maximum is unsigned. A negative upper end is brought to 0 first, since
        // casting -1 directly would give the largest 64-bit value and lift the limit altogether.
        spec.maximum = std::uint64_t(std::max<qint64>(hi, 0));
        spec.value = WholeNumber(*number);
        spec.keep_outside = true;
        spec.tooltip = lim.reason;
        spec.width = 110;
        const QString field = f.field;
        const QString where = f.display;
        // A value with no signed 64-bit form is not staged. The field name and label are copied
        // into the slot because the row's source data does not live as long as the stepper.
        spec.on_commit = [this, field, where](WholeNumber v) {
            if (auto n = v.to_signed()) set_detail(field, *n, where);
        };
        Stepper* step = stepper(spec);
        step->setObjectName(QStringLiteral("stepper"));
        h->addWidget(step);
        // Remembered with the number it started from. update() compares the two to find clicks
        // that have not been staged yet.
        m_steppers.emplace_back(step, *number);
    }
    return row;
}

// The lambda borrows the arguments by reference, so it is valid just for the duration of the
// stage_edit call. `where` is the field's display label, passed on to the edit.
void DetailsTab::set_detail(const QString& field, qint64 value, const QString& where)
{
    stage_edit(m_services, m_sheet.widget(),
               [&](SaveEditor& session) { set_character_field(session, field, value, where); });
}

void DetailsTab::set_name(const QString& field, const QString& text, const QString& where)
{
    stage_edit(m_services, m_sheet.widget(),
               [&](SaveEditor& session) { set_character_name(session, field, text, where); });
}

// Offers the races within the current limits, asks for confirmation when PRC is involved, and
// stages the choice. Cancelling, choosing nothing or choosing the stored race leaves the session
// as it is.
void DetailsTab::pick_race(qint64 stored)
{
    std::shared_ptr<const brinmarch::CharacterInfo> info;
    try {
        info = m_services.character_info();
    } catch (const std::exception& e) {
        log_failure("character summary", e);
    }
    // The summary may be null here if its read failed; the limits are then asked for without one,
    // so the picker still opens.
    const rules::Limits lim = m_sheet.limits(QStringLiteral("Race"), info.get());
    PickerItems items;
    for (const auto& [id, name] : brinmarch::race_options())
        if (id >= lim.minimum && id <= lim.maximum)
            items.push_back({id, brinmarch::is_base_race(id) ? name : name + QStringLiteral("  (PRC)")});
    IdPickerOptions options;
    options.value_header = QStringLiteral("Race");
    IdPickerDialog picker(QStringLiteral("Race"), items, options, m_sheet.widget());
    style_dialog(&picker);
    if (run_modal(picker) != QDialog::Accepted) return;
    const std::optional<qint64> chosen = picker.selected_id();
    if (!chosen || *chosen == stored) return;
    // Either end of the change is enough for the warning: leaving a PRC race asks just as taking
    // one does. A change between two base races is staged without a question, and No is the
    // default answer.
    if (!brinmarch::is_base_race(*chosen) || !brinmarch::is_base_race(stored)) {
        const QString text =
            QStringLiteral("PRC builds its races from its own scripts and the creature skin, not "
                           "from this byte alone. Changing to or from one leaves the racial feats "
                           "and abilities as they are, and PRC may put the old race back.\n\n"
                           "Stage it anyway?");
        if (message(m_sheet.widget(), QMessageBox::Warning, QStringLiteral("PRC race"), text,
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    const qint64 race = *chosen;
    stage_edit(m_services, m_sheet.widget(), [&](SaveEditor& session) {
        set_character_field(session, QStringLiteral("Race"), race, QStringLiteral("Race"));
    });
}

// Lists the appearances of the look tables under the field's own label. If the tables cannot be
// read, the failure is logged and the picker opens with an empty list.
void DetailsTab::pick_appearance(const CharacterField& field)
{
    std::shared_ptr<const brinmarch::LookTables> looks;
    try {
        looks = m_services.look_tables();
    } catch (const std::exception& e) {
        log_failure("look tables", e);
    }
    PickerItems items;
    if (looks)
        for (const auto& [id, label] : looks->appearance_options())
            items.push_back({id, label});
    IdPickerOptions options;
    options.value_header = field.display;
    IdPickerDialog picker(field.display, items, options, m_sheet.widget());
    style_dialog(&picker);
    if (run_modal(picker) != QDialog::Accepted) return;
    const std::optional<qint64> chosen = picker.selected_id();
    // The one already stored is no change: staging it would still rewrite the character.
    const qint64* stored = std::get_if<qint64>(&field.value);
    if (!chosen || (stored && *stored == *chosen)) return;
    const qint64 id = *chosen;
    stage_edit(m_services, m_sheet.widget(),
               [&](SaveEditor& session) { set_character_field(session, field.field, id, field.display); });
}

// Unlike the other pickers this one stages text, a resref, and leaves the dialog to
// choose_portrait. No result ends the flow with nothing staged.
void DetailsTab::pick_portrait(const CharacterField& field)
{
    std::shared_ptr<const brinmarch::LookTables> looks;
    try {
        looks = m_services.look_tables();
    } catch (const std::exception& e) {
        log_failure("look tables", e);
    }
    std::vector<brinmarch::LookTables::PortraitEntry> entries;
    if (looks) entries = looks->portrait_entries();
    // The staged value is the current one, so picking it again is no change.
    const QString* stored = std::get_if<QString>(&field.value);
    // The character's own race, staged or stored, so a gnome is offered gnome portraits.
    std::optional<int> race;
    // The id is narrowed to int when it lies in 0 to INT_MAX. A missing, negative or larger one
    // leaves the race unset, so no wrapped number is passed to the portrait picker.
    if (const GffStruct* record = m_sheet.player())
        if (const auto id = record->get_int("Race"); id && *id >= 0 && *id <= INT_MAX) race = int(*id);
    const std::optional<QString> chosen =
        choose_portrait(m_sheet.widget(), std::move(entries), portrait_pictures(m_services.portrait_source()),
                        stored ? *stored : QString(), m_services.character_is_female(), race);
    if (!chosen) return;
    const QString resref = *chosen;
    // Goes through set_character_resref and not the integer setter, since the portrait value is a
    // string.
    stage_edit(m_services, m_sheet.widget(), [&](SaveEditor& session) {
        set_character_resref(session, field.field, resref, field.display);
    });
}

// --- Skills

// What one skill row shows, so that a row whose numbers are the same stays.
struct SkillsTab::SkillLine {
    int index = 0;
    QString name;
    qint64 rank = 0;
    bool dirty = false;
    // False when the totals could not be worked out or hold no entry for this skill. The row then
    // leaves out breakdown and total and shows name and rank alone.
    bool has_total = false;
    QString breakdown;
    qint64 total = 0;
    QString detail;
    // Its presence is what makes skill_row place a stepper instead of a number. Being part of the
    // comparison, a change of limits replaces the row even if the rank is the same.
    std::optional<rules::Limits> limits; // set while editing
    // update() relies on this comparison to decide which rows stay. Anything new that skill_row
    // draws has to be a member here, or a change to it would leave the old row on screen.
    bool operator==(const SkillLine&) const = default;
};

// The Skills tab's rows as built, with what each shows, so that a staged edit replaces only the
// rows whose numbers it changed.
struct SkillsTab::SkillRows {
    struct Row {
        SkillLine line;
        QPointer<QFrame> widget;
    };
    // Guarded pointers, so that update() can tell when the widgets were destroyed along with an
    // earlier body.
    QPointer<QWidget> body;
    QPointer<QWidget> panel;
    // A plain pointer owned by the panel, valid as long as the panel is; update() tests the panel
    // before using it.
    QVBoxLayout* list = nullptr;
    // What the rows were built with: another mode or palette builds the tab anew.
    bool editing = false;
    QString sheet;
    std::vector<Row> rows;
    // In the rows' order.
    FilterRows filter_rows = std::make_shared<std::vector<FilterRow>>();
};

// Gathers what the rows show without touching a widget, so build() and update() work from the same
// numbers. An empty result stands for a missing, empty or unreadable skill list.
std::optional<std::vector<SkillsTab::SkillLine>> SkillsTab::skill_lines(const brinmarch::CharacterInfo* info)
{
    const bool editing = m_services.editing();
    // Class skills only bound the rank steppers, which exist only while editing.
    std::set<int> class_skills;
    if (editing && info) {
        try {
            if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack()) {
                std::set<int> ids;
                for (const brinmarch::ClassLevel& c : info->classes)
                    ids.insert(int(c.class_id));
                // The ids go in as a set, so a class listed more than once is looked up once.
                class_skills = brinmarch::class_skill_ids(*stack, ids);
            }
        } catch (const std::exception& e) {
            log_failure("class skills", e);
            // An empty set has a meaning further down: every skill is then bounded as a class
            // skill. A failed read therefore falls back to that one rule for all rows.
            class_skills.clear();
        }
    }
    const auto skills = record_read(m_services, m_sheet.player(), "skills",
                                    [](const GffStruct& p) { return player_skills(p); });
    if (!skills || skills->empty()) return std::nullopt;

    std::map<int, SkillTotal> totals;
    try {
        // If the worn items cannot be read, an empty list is used, so the totals still appear but
        // without gear bonuses.
        const auto items = record_read(m_services, m_sheet.player(), "worn items",
                                       [](const GffStruct& p) { return player_items(p); });
        const std::optional<brinmarch::HakStack> stack = m_services.hak_stack();
        for (SkillTotal& t :
             skill_totals(*skills, scores_in_play(info), items.value_or(std::vector<EditableItem>{}),
                          m_services.game_root(), stack ? &*stack : nullptr))
            totals[t.index] = std::move(t);
    } catch (const std::exception& e) {
        log_failure("skill totals", e);
        // Cleared so that a failure partway does not leave totals on some rows and none on others.
        totals.clear();
    }

    const std::set<qint64> staged = staged_keys(m_sheet.pending(), SKILL, 0);
    const bool strict = m_services.rule_mode() == QLatin1String("strict");
    // Without a summary the level counts as 0 for the rank limits.
    const int level = info ? int(info->level) : 0;

    std::vector<const EditableSkill*> order;
    for (const EditableSkill& s : *skills)
        order.push_back(&s);
    // Sorts pointers, leaving the skills themselves in record order. Names compare without regard
    // to case, and the stable sort keeps skills of equal name in the record's order, so row
    // positions do not jump between two updates.
    std::stable_sort(order.begin(), order.end(), [](const EditableSkill* a, const EditableSkill* b) {
        return a->name.toLower() < b->name.toLower();
    });
    std::vector<SkillLine> out;
    out.reserve(order.size());
    for (const EditableSkill* s : order) {
        SkillLine l;
        l.index = s->index;
        l.name = s->name;
        l.rank = s->rank;
        l.dirty = staged.count(s->index) > 0;
        if (auto it = totals.find(s->index); it != totals.end()) {
            l.has_total = true;
            l.breakdown = it->second.breakdown();
            l.total = it->second.total();
            l.detail = it->second.detail();
        }
        if (editing) {
            // With skills 3 and 8 in the set, skill 8 is bounded as a class skill and skill 5 is
            // not. With an empty set both are.
            const bool class_skill = class_skills.empty() || class_skills.count(s->index) > 0;
            l.limits = rules::skill_limits(strict, level, class_skill);
        }
        out.push_back(std::move(l));
    }
    return out;
}

// Builds one row at position `at` of the list. build() passes the current count to append;
// update() passes the place of the row being replaced, which keeps the order.
QFrame* SkillsTab::skill_row(QBoxLayout* into, int at, const SkillLine& l)
{
    auto* row = styled_part(new QFrame, "skillpart", "row");
    row->setObjectName(QStringLiteral("skill_") + QString::number(l.index));
    into->insertWidget(at, row);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 8, 14, 8);
    h->setSpacing(12);
    if (l.dirty) h->addWidget(status_dot());
    QLabel* name = part_label(l.name, "skillpart", "name");
    name->setObjectName(QStringLiteral("name"));
    h->addWidget(name, 1);
    if (l.has_total) {
        QLabel* parts = part_label(l.breakdown, "skillpart", "breakdown");
        parts->setObjectName(QStringLiteral("breakdown"));
        h->addWidget(parts);
        h->addSpacing(12);
        QLabel* total = part_label(QString::number(l.total), "skillpart", "total");
        total->setObjectName(QStringLiteral("total"));
        // The same 46 pixels as the Total caption in build(), with the text at the right in both,
        // so the numbers line up under the heading.
        total->setFixedWidth(46);
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        set_tooltip(total, l.detail);
        h->addWidget(total);
        h->addSpacing(12);
    }
    if (l.limits) {
        const rules::Limits& lim = *l.limits;
        StepperSpec spec;
        spec.minimum = lim.minimum;
        // The upper end is raised to the lower one and to 0 if it falls short, so a minimum of 0
        // with a maximum of -1 gives 0 to 0. Without this the negative value would wrap when cast
        // to the unsigned type.
        spec.maximum = std::uint64_t(std::max<qint64>({lim.minimum, lim.maximum, 0}));
        spec.value = WholeNumber(l.rank);
        spec.keep_outside = true;
        spec.tooltip = lim.reason;
        spec.width = 56;
        // The stepper carries no sheet of its own here; build() puts stepper_qss() into the
        // panel's sheet while editing, and that has to stay for these steppers to be styled.
        spec.styled_by_parent = true;
        // Index and name are copied for the slot, since the line may be replaced while the stepper
        // is still in use.
        const int index = l.index;
        const QString where = l.name;
        spec.on_commit = [this, index, where](WholeNumber v) {
            if (auto n = v.to_signed())
                stage_edit(m_services, m_sheet.widget(),
                           [&](SaveEditor& session) { set_skill_rank(session, index, *n, where); });
        };
        // Made in its row, so that its parts are styled once.
        auto* step = new Stepper(spec, row);
        step->setObjectName(QStringLiteral("stepper"));
        h->addWidget(step);
    } else {
        QLabel* rank = part_label(QString::number(l.rank), "skillpart", "rank");
        rank->setObjectName(QStringLiteral("rank"));
        rank->setFixedWidth(SKILL_RANK_W);
        rank->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(rank);
    }
    return row;
}

// Builds the rows first and then inserts the filter and the column captions above them, since the
// filter needs the finished list to apply the text it kept.
void SkillsTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    layout->setSpacing(10);
    // Dropped before anything else, so that a tab left without a skill list has no rows on record
    // and the next update() asks for a build.
    m_skill_rows.reset();
    const bool editing = m_services.editing();
    const auto lines = skill_lines(info);
    if (!lines) {
        layout->addWidget(body(QStringLiteral("This character has no skill list."), tok(Tok::TEXT_2)));
        layout->addStretch(1);
        return;
    }

    const int rank_width = editing ? SKILL_STEPPER_W : SKILL_RANK_W;
    Panel* panel = list_panel();
    panel->setObjectName(QStringLiteral("skill_panel"));
    // One sheet over all the rows and their steppers rather than a sheet of each one's own.
    panel->setStyleSheet(panel->styleSheet() + skill_rows_qss() + (editing ? stepper_qss() : QString()));
    // Each part goes in where it is shown before it is filled: every move of a styled tree
    // restyles all of it.
    const int filter_at = layout->count();
    layout->addWidget(panel);
    auto rows = std::make_shared<SkillRows>();
    // The identity that update() checks: rows built for one body are not used to refresh another.
    rows->body = layout->parentWidget();
    rows->panel = panel;
    rows->list = panel->body_layout();
    rows->editing = editing;
    rows->sheet = skill_rows_qss();
    for (const SkillLine& l : *lines) {
        QFrame* row = skill_row(rows->list, rows->list->count(), l);
        // Both vectors grow together, so index i is the same skill in each. update() depends on
        // this when it replaces a row and its filter entry.
        rows->rows.push_back({l, row});
        rows->filter_rows->push_back({row, l.name.toLower()});
    }

    // Inserting at the position noted before the panel was added places the field above it; the
    // captions follow at the next index. The kept text is applied to the rows as the field is
    // made.
    layout->insertWidget(filter_at, filter_field(QStringLiteral("skill_filter"), QStringLiteral("Filter skills…"),
                                                 rows->filter_rows, m_skill_filter));
    m_skill_rows = std::move(rows);
    QWidget* header = transparent_widget();
    layout->insertWidget(filter_at + 1, header);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(14, 0, 14, 0);
    hh->setSpacing(0);
    hh->addWidget(cap_label(QStringLiteral("Skill")), 1);
    hh->addWidget(cap_label(QStringLiteral("Breakdown")));
    hh->addSpacing(12);
    QLabel* total_caption = cap_label(QStringLiteral("Total"));
    total_caption->setFixedWidth(46);
    total_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hh->addWidget(total_caption);
    hh->addSpacing(12);
    QLabel* rank_caption = cap_label(QStringLiteral("Rank"));
    rank_caption->setFixedWidth(rank_width);
    // Steppers fill the whole column, so their caption is centred over them; plain numbers stand
    // at the right edge, and so does the caption then.
    rank_caption->setAlignment((editing ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter);
    hh->addWidget(rank_caption);
    layout->addWidget(body(
        QStringLiteral(
            "Total is rank + the skill's key ability modifier + bonuses from equipped gear; hover one to "
            "see every part. The modifier comes from the ability score in play, which is how your race, "
            "class levels and any PRC templates reach a skill — none of them has skill columns of its "
            "own. Feat and spell effects are not included: the save stores only ranks, and the rest is "
            "the engine's to recompute."),
        tok(Tok::TEXT_3), 11.5));
    layout->addStretch(1);
}

// Compares the new lines with those on screen and replaces just the rows that differ. It may
// return false after some rows were already replaced, so the caller has to answer false with a
// full build.
bool SkillsTab::update(const QWidget* body, const brinmarch::CharacterInfo* info)
{
    SkillRows* rows = m_skill_rows.get();
    if (!rows || !body || rows->body != body || !rows->panel) return false;
    // Mode and palette are baked into every row and into the panel's sheet, so a change in either
    // cannot be mended row by row.
    if (rows->editing != m_services.editing() || rows->sheet != skill_rows_qss()) return false;
    const auto lines = skill_lines(info);
    // Lines and rows are matched by position, which needs equal counts.
    if (!lines || lines->size() != rows->rows.size()) return false;
    const bool shown = rows->panel->isVisible();
    for (std::size_t i = 0; i < lines->size(); ++i) {
        SkillRows::Row& kept = rows->rows[i];
        const SkillLine& line = (*lines)[i];
        // Null while not editing, when the row holds a label and equality of the lines alone
        // decides.
        const Stepper* step = kept.widget ? kept.widget->findChild<Stepper*>() : nullptr;
        // A stepper still holding clicks of its own is built anew, as a rebuild always did.
        if (kept.widget && kept.line == line && (!step || step->value() == WholeNumber(line.rank))) continue;
        // The place is looked up while the old row is still in the layout; after it is retired
        // there would be nothing to find. A row that has vanished gives -1 and leads to a full
        // build.
        const int at = kept.widget ? rows->list->indexOf(kept.widget) : -1;
        if (at < 0) return false;
        retire(kept.widget);
        kept.line = line;
        kept.widget = skill_row(rows->list, at, line);
        // A reference into the shared vector, so the assignment below also updates what the filter
        // field works on. The new row then has to obey the current filter text at once, since no
        // keystroke will follow to hide it.
        FilterRow& filter = (*rows->filter_rows)[i];
        filter = {kept.widget.data(), line.name.toLower()};
        if (!m_skill_filter.trimmed().isEmpty())
            kept.widget->setVisible(filter_keeps(filter, m_skill_filter));
        else if (shown)
            kept.widget->show();
    }
    return true;
}

// --- Feats

std::vector<PlayerFeat> FeatsTab::named_feats()
{
    // Reads the feats, then takes name and base flag of each from the reference data. An
    // unreadable record gives an empty list, which the tab shows as 0 feats.
    std::vector<PlayerFeat> feats =
        record_read(m_services, m_sheet.player(), "feats", [](const GffStruct& p) {
            return player_feats(p);
        }).value_or(std::vector<PlayerFeat>{});
    // Held for the whole function because `reference` may point into it. Null means the built-in
    // reference is used.
    const auto names = game_names(m_services);
    const brinmarch::CharacterReference& reference =
        names ? names->reference() : brinmarch::default_reference();
    for (PlayerFeat& f : feats) {
        f.name = reference.feat_name(f.id);
        f.is_base = reference.is_base_feat(f.id);
    }
    // Sorted by id first so that the stable sort by name leaves equal names in id order: two feats
    // of the same name with ids 40 and 12 come out as 12, 40. A fixed order lets place_feat_rows
    // find kept rows already in place.
    std::sort(feats.begin(), feats.end(),
              [](const PlayerFeat& a, const PlayerFeat& b) { return a.id < b.id; });
    std::stable_sort(feats.begin(), feats.end(),
                     [](const PlayerFeat& a, const PlayerFeat& b) { return natural_less(a.name, b.name); });
    return feats;
}

namespace
{

// Rows built at once when the tab is first built; the rest follow in slices of as many through
// the event loop, so a character with hundreds of feats does not hold up the first paint.
constexpr std::size_t FEAT_ROWS_AT_ONCE = 60;

} // namespace

// The Feats tab's rows as built, so that a staged edit updates them in place and a long list fills
// in through the event loop.
struct FeatsTab::FeatRow {
    // Name and base flag are kept beside the id because they decide whether the row can stay: the
    // same feat under another name, or with its PRC badge gained or lost, needs a new row.
    int id = 0;
    QPointer<QFrame> widget;
    QString name;
    bool is_base = true;
    // Null while the feat has no staged change. The dot can come and go without rebuilding the
    // row.
    QPointer<QLabel> dot;
};

struct FeatsTab::FeatRows {
    QPointer<QWidget> body;
    QPointer<QLabel> count;
    QPointer<QWidget> holder;
    // Owned by the holder, so the holder has to be tested before this is used.
    QVBoxLayout* list = nullptr;
    // What the rows were built with: another mode or palette builds the tab anew.
    bool editing = false;
    QString sheet;
    // What the tab shows, in order (each feat once); the first built.size() have their rows.
    std::vector<PlayerFeat> feats;
    // Kept with the list because rows that arrive in a later slice need it to know whether they
    // carry a dot.
    std::set<qint64> staged;
    std::vector<FeatRow> built;
    FilterRows filter_rows = std::make_shared<std::vector<FilterRow>>();
    // Bumped on every placing, so that a slice queued for an older list does nothing.
    quint64 generation = 0;
};

// Lays out the counter, the add button and an empty list, then lets place_feat_rows fill it.
// update() uses that same routine, so a first build and a staged edit follow one path.
void FeatsTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    (void)info;
    layout->setSpacing(10);
    const bool editing = m_services.editing();
    std::vector<PlayerFeat> feats = named_feats();

    auto* head = new QHBoxLayout;
    layout->addLayout(head);
    QLabel* count = text_label(QString(), UI_FAMILY, 12, tok(Tok::TEXT_2));
    count->setObjectName(QStringLiteral("feat_count"));
    head->addWidget(count);
    head->addStretch(1);
    if (editing) {
        QPushButton* add = small_ghost(QStringLiteral("+ Add a feat…"));
        add->setObjectName(QStringLiteral("add_feat"));
        QObject::connect(add, &QPushButton::clicked, m_sheet.widget(),
                         [this] { call_from_slot("add a feat", [&] { add_a_feat(); }); });
        head->addWidget(add);
        // Guarded so that a failure to start the index costs a log entry and not the tab. The
        // index is asked for ahead of a click on the add button.
        try {
            m_services.prewarm_prc_index();
        } catch (const std::exception& e) {
            log_failure("PRC feat index", e);
        }
    }

    Panel* panel = list_panel();
    panel->setObjectName(QStringLiteral("feat_panel"));
    // Hundreds of rows: one sheet over all of them, since a sheet of each widget's own takes most
    // of a second to build for a high-level character.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("feat_rows"));
    holder->setStyleSheet(feat_rows_qss());
    auto* list = new QVBoxLayout(holder);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    // In place before the rows go in: every move of a styled tree restyles all of it.
    panel->body_layout()->addWidget(holder);
    const int filter_at = layout->count();
    layout->addWidget(panel);

    // A new object for each build. A slice still queued for the previous one finds that its rows
    // are no longer the current ones and does nothing.
    m_feat_rows = std::make_shared<FeatRows>();
    m_feat_rows->body = layout->parentWidget();
    m_feat_rows->count = count;
    m_feat_rows->holder = holder;
    m_feat_rows->list = list;
    m_feat_rows->editing = editing;
    m_feat_rows->sheet = holder->styleSheet();
    // Everything set above has to be in place first, since placing rows writes the counter, fills
    // the list and looks at the mode.
    place_feat_rows(std::move(feats), staged_keys(m_sheet.pending(), FEAT, 1));
    // Made after the first rows so the kept text reaches them. Rows from later slices join the
    // same shared vector and are filtered as they arrive.
    layout->insertWidget(filter_at, filter_field(QStringLiteral("feat_filter"),
                                                 QStringLiteral("Filter feats by name or id…"),
                                                 m_feat_rows->filter_rows, m_feat_filter));
    layout->addStretch(1);
}

// Can refresh in place as long as body, holder, counter, mode and sheet are those of the build.
// Unlike the skills update it accepts a list of another length, since adding and removing feats is
// the usual edit here.
bool FeatsTab::update(const QWidget* body, const brinmarch::CharacterInfo* /*info*/)
{
    FeatRows* rows = m_feat_rows.get();
    if (!rows || !body || rows->body != body || !rows->holder || !rows->count) return false;
    if (rows->editing != m_services.editing() || rows->sheet != feat_rows_qss()) return false;
    if (rows->editing) {
        try {
            m_services.prewarm_prc_index();
        } catch (const std::exception& e) {
            log_failure("PRC feat index", e);
        }
    }
    place_feat_rows(named_feats(), staged_keys(m_sheet.pending(), FEAT, 1));
    return true;
}

// Creates the widgets for one feat and puts them at position `at`. The staged dot is not made here
// but in add_feat_row, which also serves rows that are kept.
QFrame* FeatsTab::feat_row(const PlayerFeat& f, int at)
{
    FeatRows& rows = *m_feat_rows;
    // Sets the property that the shared sheet selects on. It is set before the widget joins the
    // styled tree, because Qt does not restyle a widget by itself when a property changes later.
    auto part = [](QWidget* w, const char* which) {
        w->setProperty("featpart", QString::fromLatin1(which));
        return w;
    };
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("feat_") + QString::number(f.id));
    part(row, "row");
    rows.list->insertWidget(at, row);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 7, 14, 7);
    h->setSpacing(10);
    auto* name = new QLabel;
    // Feat names come from game and hak data, and a label would otherwise guess whether a text is
    // rich text; a name with angle brackets then might not show as written.
    name->setTextFormat(Qt::PlainText);
    name->setText(f.name);
    name->setObjectName(QStringLiteral("name"));
    h->addWidget(part(name, "name"), 1);
    if (!f.is_base) {
        auto* badge = new QLabel(QStringLiteral("PRC"));
        set_tooltip(badge, PRC_BADGE_TIP);
        h->addWidget(part(badge, "prc"));
    }
    auto* id = new QLabel(QString::number(f.id));
    id->setObjectName(QStringLiteral("id"));
    h->addWidget(part(id, "id"));
    if (rows.editing) {
        auto* remove = new QPushButton(QStringLiteral("×"));
        remove->setCursor(Qt::PointingHandCursor);
        part(remove, "remove");
        remove->setObjectName(QStringLiteral("remove"));
        set_tooltip(remove, QStringLiteral("Remove ") + f.name);
        const int feat = f.id;
        const bool base = f.is_base;
        QObject::connect(remove, &QPushButton::clicked, m_sheet.widget(), [this, feat, base] {
            call_from_slot("remove a feat", [&] { remove_a_feat(feat, base); });
        });
        h->addWidget(remove);
    }
    return row;
}

// Brings the list on screen to `feats` with as little new work as it can: it matches old rows by
// id, retires those that no longer fit, moves or creates the others in order, and leaves the
// remainder to the event loop.
void FeatsTab::place_feat_rows(std::vector<PlayerFeat> feats, std::set<qint64> staged)
{
    FeatRows& rows = *m_feat_rows;
    // Raised before any row changes, so a slice queued for the old list cannot append to the new
    // one.
    ++rows.generation;
    rows.count->setText(QString::number(feats.size()) + QStringLiteral(" feats"));
    // As many rows as were there, at least the first screenful; the rest come in slices.
    const std::size_t now = std::min(feats.size(), std::max(rows.built.size(), FEAT_ROWS_AT_ONCE));

    // A row stays when its feat still has one among the rows placed now and shows the same.
    std::map<int, std::size_t> wanted;
    // With 200 feats and no rows yet, 60 are placed now and 140 follow as 60, 60 and 20. With 200
    // rows built and one feat removed, 199 are placed at once, so an edit does not make a long
    // list shrink and refill.
    for (std::size_t i = 0; i < now; ++i)
        wanted[feats[i].id] = i;
    std::vector<std::optional<FeatRow>> kept(now);
    // A row is moved out of the old list into the slot of its feat's new position. A feat that is
    // gone, lies beyond the rows placed now, or shows another name or badge has its row retired.
    for (FeatRow& r : rows.built) {
        auto it = wanted.find(r.id);
        if (r.widget && it != wanted.end() && feats[it->second].name == r.name &&
            feats[it->second].is_base == r.is_base)
            kept[it->second] = std::move(r);
        else if (r.widget)
            retire(r.widget);
    }
    // The list and the staged set are swapped in before the loop, since add_feat_row reads the
    // staged ids and appends to the two vectors emptied here.
    rows.built.clear();
    rows.feats = std::move(feats);
    rows.staged = std::move(staged);
    // Emptied and not replaced: the filter field holds this very vector and would go on working
    // with the old rows if it were given a new one.
    rows.filter_rows->clear();
    // At step i, positions 0 to i - 1 already hold their final rows. A kept row found elsewhere is
    // therefore taken out and put in at i without disturbing those before it.
    for (std::size_t i = 0; i < now; ++i) {
        const PlayerFeat& f = rows.feats[i];
        FeatRow row;
        if (kept[i]) {
            row = std::move(*kept[i]);
            // Moved to its place when a feat before it came or went out of order.
            if (rows.list->indexOf(row.widget) != int(i)) {
                rows.list->removeWidget(row.widget);
                rows.list->insertWidget(int(i), row.widget);
            }
        } else {
            row = new_feat_row(f, int(i));
        }
        add_feat_row(row);
    }
    if (now < rows.feats.size()) queue_feat_rows();
}

FeatsTab::FeatRow FeatsTab::new_feat_row(const PlayerFeat& f, int at)
{
    FeatRow row;
    row.id = f.id;
    row.name = f.name;
    row.is_base = f.is_base;
    row.widget = feat_row(f, at);
    return row;
}

// Finishes a row, new or kept: sets or removes the staged dot, applies the filter and records the
// row. It moves from `row` at the end, so the caller must not use the row afterwards.
void FeatsTab::add_feat_row(FeatRow& row)
{
    FeatRows& rows = *m_feat_rows;
    const int id = row.id;
    const bool staged = rows.staged.count(id) > 0;
    if (staged && !row.dot) {
        row.dot = status_dot();
        // The cast relies on feat_row giving the row a QHBoxLayout. Position 0 puts the dot before
        // the name, and the test for an existing dot above prevents a second one.
        static_cast<QBoxLayout*>(row.widget->layout())->insertWidget(0, row.dot);
        if (row.widget->isVisible()) row.dot->show();
    } else if (!staged && row.dot) {
        retire(row.dot);
        row.dot = nullptr;
    }
    // The id follows the name, so the filter finds a feat by either: an entry "dodge 10" is kept
    // by "dod" and by "10". As it is a substring match, "1" keeps it as well.
    FilterRow filter{row.widget.data(), row.name.toLower() + QLatin1Char(' ') + QString::number(id)};
    // A row that arrives later follows what the filter holds now.
    if (!m_feat_filter.trimmed().isEmpty())
        row.widget->setVisible(filter_keeps(filter, m_feat_filter));
    else if (rows.holder->isVisible() && row.widget->isHidden())
        row.widget->show();
    // Appended together with the built row, in list order. The size of `built` is also where the
    // next slice starts.
    rows.filter_rows->push_back(filter);
    rows.built.push_back(std::move(row));
}

void FeatsTab::queue_feat_rows()
{
    // A weak pointer, so a waiting slice does not keep the rows of a replaced build alive. The
    // sheet's widget is the timer's context, so nothing runs once that widget is gone.
    const std::weak_ptr<FeatRows> queued_for = m_feat_rows;
    const quint64 generation = m_feat_rows->generation;
    QTimer::singleShot(0, m_sheet.widget(), [this, queued_for, generation] {
        // The slice runs if the rows are still those of the same build, no placing has happened
        // since it was queued, and the holder still exists. Otherwise the newer placing has queued
        // what it needs.
        if (!m_feat_rows || m_feat_rows != queued_for.lock() || m_feat_rows->generation != generation ||
            !m_feat_rows->holder)
            return;
        call_from_slot("feat rows", [&] {
            FeatRows& rows = *m_feat_rows;
            // Continues where the last slice stopped: with 60 rows built out of 130, this one
            // makes rows 60 to 119, and the next makes the last 10.
            const std::size_t from = rows.built.size();
            const std::size_t to = std::min(rows.feats.size(), from + FEAT_ROWS_AT_ONCE);
            for (std::size_t i = from; i < to; ++i) {
                FeatRow row = new_feat_row(rows.feats[i], int(i));
                add_feat_row(row);
            }
            // Queued again under the same generation, one slice at a time, so the event loop can
            // handle input and painting in between.
            if (to < rows.feats.size()) queue_feat_rows();
        });
    });
}

// `word` goes into both the title and the text. Any answer but Yes counts as a refusal, including
// closing the box, and No is the default button.
bool FeatsTab::confirm_prc(const QString& word)
{
    const QString text =
        QStringLiteral("This ") + word +
        QStringLiteral(" is managed by the PRC, which regenerates it from its own data on rest, "
                       "level-up or area load.\n\nThe edit will be staged, but it may not stick "
                       "in-game. Continue?");
    return message(m_sheet.widget(), QMessageBox::Warning, QStringLiteral("PRC ") + word, text,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// The base flag comes from the row that was clicked, so the warning agrees with the badge the
// player saw.
void FeatsTab::remove_a_feat(int id, bool is_base)
{
    if (!is_base && !confirm_prc(QStringLiteral("feat"))) return;
    stage_edit(m_services, m_sheet.widget(), [&](SaveEditor& session) { remove_feat(session, id); });
}

// Runs in four steps: build the list of feats, sort them into categories where the data allows,
// let the player choose, then warn about a PRC feat and stage it. Failed reads of names,
// categories or advice narrow what is shown but do not end the flow.
void FeatsTab::add_a_feat()
{
    std::shared_ptr<const brinmarch::CharacterInfo> info;
    try {
        info = m_services.character_info();
    } catch (const std::exception& e) {
        log_failure("character summary", e);
    }
    // Must stay in scope to the end, because `reference` may point into it and is used again after
    // the dialog closes.
    const auto names = game_names(m_services);
    const brinmarch::CharacterReference& reference =
        names ? names->reference() : brinmarch::default_reference();
    // A feat held already is shown, marked, but cannot be picked: adding it would change nothing.
    const auto held =
        record_read(m_services, m_sheet.player(), "feats", [](const GffStruct& p) { return feat_ids(p); });
    PickerItems items;
    IdPickerOptions options;
    for (const brinmarch::IdText& feat : reference.all_feat_ids()) {
        // A line the game marks reserved or deleted is no feat to give a character.
        if (feat.name == QLatin1String("Unknown")) continue;
        QString name = feat.name;
        if (!reference.is_base_feat(feat.id)) name += QStringLiteral("  (PRC)");
        // If the held feats could not be read, no entry is marked or blocked here.
        if (held && held->count(int(feat.id))) {
            name += QStringLiteral("  (already taken)");
            options.unpickable_ids.insert(feat.id);
        }
        items.push_back({feat.id, name});
    }
    if (items.empty()) {
        // An empty picker would look like a fault; the list is missing, and the player can fix that.
        message(m_sheet.widget(), QMessageBox::Information, QStringLiteral("No feats to add"),
                QStringLiteral("No feat list was found: set the game folder in Settings\u2026, or make the "
                               "reference data from your game (see the README)."),
                QMessageBox::Ok);
        return;
    }
    options.value_header = QStringLiteral("Feat");

    // Categories need the game's feat table; without a hak stack the picker has none.
    try {
        if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack()) {
            // Checking prerequisites over the whole list can take a while. The cursor object lives
            // in this block, so it is gone before the picker opens.
            const WaitCursor wait;
            SaveEditor& session = m_services.session();
            const brinmarch::CharacterSnapshot character = character_snapshot(session);
            // Collects what the prerequisite check may ask about. Feats, skills and attack bonus
            // come from the session's snapshot, abilities and levels from the summary; without a
            // summary those stay at their defaults.
            brinmarch::FeatSnapshot snapshot;
            snapshot.feats = character.feats;
            snapshot.skills = character.skills;
            snapshot.bab = character.bab;
            if (info) {
                for (const auto& [field, value] : info->abilities)
                    snapshot.abilities[field] = int(value);
                snapshot.level = int(info->level);
                // Added up and not assigned, so a class that appears twice with 3 and 2 levels
                // counts as 5.
                for (const brinmarch::ClassLevel& c : info->classes)
                    snapshot.class_levels[int(c.class_id)] += int(c.level);
            }
            for (const CharacterField& f : player_fields(session))
                if (f.field == QLatin1String("FortSaveThrow"))
                    if (const auto* n = std::get_if<qint64>(&f.value)) snapshot.fort_save = int(*n);
            // An absent feat table becomes an empty one, and the reader then serves it for every
            // check without going back to the stack.
            const FeatTableReader reader(
                *stack, stack->read_2da(QStringLiteral("feat")).value_or(brinmarch::Table2da()));
            std::map<qint64, QString> category_of;
            for (const PickerItem& item : items) {
                const int id = int(item.id);
                // Held feats are sorted out first, so one that also meets its prerequisites is
                // "taken" and not "applicable". "other" has no entry among the categories below;
                // those feats remain under "All".
                category_of[item.id] = snapshot.feats.count(id) ? QStringLiteral("taken")
                                       : brinmarch::meets_prerequisites(reader, id, snapshot)
                                           ? QStringLiteral("applicable")
                                           : QStringLiteral("other");
            }
            options.categories = {{QStringLiteral("all"), QStringLiteral("All")},
                                  {QStringLiteral("applicable"), QStringLiteral("Applicable")},
                                  {QStringLiteral("taken"), QStringLiteral("Taken")}};
            options.category_of = std::move(category_of);
        }
    } catch (const std::exception& e) {
        log_failure("feat categories", e);
        // Both are cleared together, so the picker opens as a plain list and not with categories
        // that some feats lack.
        options.categories.clear();
        options.category_of.clear();
    }

    IdPickerDialog picker(QStringLiteral("Add a Feat"), items, options, m_sheet.widget());
    style_dialog(&picker);
    if (run_modal(picker) != QDialog::Accepted) return;
    const std::optional<qint64> chosen = picker.selected_id();
    if (!chosen) return;
    const int feat = int(*chosen);

    // A feat the character already holds is not recorded again.
    const auto now =
        record_read(m_services, m_sheet.player(), "feats", [](const GffStruct& p) { return feat_ids(p); });
    if (now && now->count(feat)) return;

    // A base feat is staged without a question. For a PRC feat the player gets one warning: the
    // specific advice if there is some, else the plain text of confirm_prc.
    if (!reference.is_base_feat(feat)) {
        std::optional<brinmarch::FeatAdvice> advice;
        try {
            advice = m_services.prc_advise(feat);
        } catch (const std::exception& e) {
            // Without advice the plain warning still asks.
            log_failure("PRC advice", e);
            advice.reset();
        }
        if (!advice) {
            if (!confirm_prc(QStringLiteral("feat"))) return;
        } else {
            // Shown even when the advice is favourable, since the player decides in either case;
            // any answer but Yes stages nothing.
            const QString text = advice->headline + QStringLiteral("\n\n") + advice->direction +
                                 QStringLiteral("\n\nThe edit will be staged either way. Continue?");
            if (message(m_sheet.widget(), QMessageBox::Warning,
                        QStringLiteral("Add PRC feat: ") + advice->label, text,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
                return;
        }
    }
    stage_edit(m_services, m_sheet.widget(), [&](SaveEditor& session) { add_feat(session, feat); });
}

} // namespace quillmoor::ui
