// The Character screen's Details tab: every stored field the sheet card does not carry, in groups,
// each edited in place.
#include "quillmoor/ui/screens/character_details_tab.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/look_tables.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/prc_advisor.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_rules.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/portrait_picker.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/character_sheet.h"
#include "quillmoor/ui/screens/character_tab_kit.h"
#include "quillmoor/ui/services/staging.h"
#include "quillmoor/ui/services/window_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace quillmoor::ui
{

namespace
{

// Stands in for the rows both when the record cannot be read and when it yields no fields, since
// detail_lines returns nothing in either case.
const QString NO_RECORD = QStringLiteral("This save has no readable character record.");

// One captioned panel of the tab. The array has five places and the Identity group fills them all,
// so a sixth field in a group needs a larger array.
struct DetailGroup {
    const char* caption;
    std::array<const char*, 5> fields; // unused places are null
};
// The order here is the order on screen, for groups and for the fields within them. A name the
// record lacks is passed over, and a name listed in two groups would get two rows. A field named
// in no group still appears, under "Other", unless it is an ability.
constexpr std::array<DetailGroup, 4> DETAIL_GROUPS{{
    {"Progress", {"Gold", "Experience"}},
    {"Alignment & age", {"GoodEvil", "LawfulChaotic", "Age"}},
    {"Health & saves", {"CurrentHitPoints", "FortSaveThrow", "RefSaveThrow", "WillSaveThrow"}},
    {"Identity", {"FirstName", "LastName", "Race", "Appearance_Type", "Portrait"}},
}};

// The null test has to come first: "Progress" holds two names and three nulls, and a null taken as
// a Latin-1 string compares equal to an empty field name.
bool in_a_group(const QString& field)
{
    for (const DetailGroup& g : DETAIL_GROUPS)
        for (const char* f : g.fields)
            if (f && field == QLatin1String(f)) return true;
    return false;
}

// Used to keep the ability scores out of the catch-all "Other" group, so that they get no row in
// this tab.
bool is_ability(const QString& field)
{
    for (const char* f : brinmarch::ABILITY_FIELDS)
        if (field == QLatin1String(f)) return true;
    return false;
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

} // namespace

// What one row shows, so that a row whose value is the same stays.
struct DetailsTab::DetailLine {
    // The whole field is held, not just its text, so the defaulted equality below also notices a
    // change in its kind, label or bounds and update then replaces the row.
    CharacterField field;
    QString group;
    QString shown;
    bool dirty = false;
    // The type the record stores the field as, or -1 when there is no record or it lacks the
    // field. It is never displayed; it counts only in the equality, so a change of type alone
    // replaces the row.
    int stored_type = -1;
    // A number's stepper bounds, set while editing.
    qint64 lo = 0;
    qint64 hi = 0;
    QString reason;
    bool operator==(const DetailLine&) const = default;
};

// The Details tab's rows as built, each with its place, so that a staged edit replaces only the
// rows whose values it changed.
struct DetailsTab::DetailRows {
    // The pointers turn null by themselves when Qt deletes what they watch, which lets update
    // notice a row that has gone instead of touching freed memory.
    struct Row {
        DetailLine line;
        QPointer<QFrame> widget;
        QPointer<QBoxLayout> list;
    };
    QPointer<QWidget> body;
    // What the rows were laid out with: another mode, palette or set of fields builds anew.
    QString frame;
    // In the same order as the lines from detail_lines, because update pairs the two by index.
    std::vector<Row> rows;
};

DetailsTab::DetailsTab(CharacterSheet& sheet) : m_sheet(sheet), m_services(sheet.services()) {}

// Gathers the rows' contents without making any widget, so build and update work from the same
// result. Grouped fields come first in table order, then the leftovers; no value means there is
// nothing to show.
std::optional<std::vector<DetailsTab::DetailLine>> DetailsTab::detail_lines(const brinmarch::CharacterInfo* info)
{
    const auto fields = record_read(m_services, m_sheet.player(), "character fields",
                                    [](const GffStruct& p) { return player_fields(p); });
    if (!fields || fields->empty()) return std::nullopt;
    const QSet<QString> staged = m_sheet.staged_fields();
    const bool editing = m_services.editing();
    // The look tables are fetched only once an appearance field turns up. The flag is set before
    // the attempt, so a failed read is logged once and not tried again during this call.
    std::shared_ptr<const brinmarch::LookTables> looks;
    bool looks_read = false;
    std::vector<DetailLine> out;
    auto add = [&](const CharacterField& f, const QString& group) {
        DetailLine l;
        l.field = f;
        l.group = group;
        l.dirty = staged.contains(f.field);
        if (const GffStruct* record = m_sheet.player())
            if (const auto* stored = record->field(f.field.toLatin1())) l.stored_type = int(stored->type);
        // A field's value is shown as a number or as text; one holding neither gives an empty
        // string.
        const qint64* number = std::get_if<qint64>(&f.value);
        const QString* text = std::get_if<QString>(&f.value);
        l.shown = number ? QString::number(*number) : text ? *text : QString();
        if (number && f.kind == QLatin1String("appearance")) {
            if (!looks_read) {
                looks_read = true;
                try {
                    looks = m_services.look_tables();
                } catch (const std::exception& e) {
                    log_failure("look tables", e);
                }
            }
            // Without the tables the row falls back to the bare id, so appearance 12 reads "#12".
            l.shown = looks ? looks->appearance_name(*number) : QStringLiteral("#") + QString::number(*number);
        } else if (number && f.kind == QLatin1String("race")) {
            l.shown = brinmarch::race_name(*number);
        }
        // These kinds are edited through a dialog or a text box, so they get no stepper bounds and
        // keep lo and hi at 0.
        const bool picked = f.kind == QLatin1String("appearance") || f.kind == QLatin1String("race") ||
                            f.kind == QLatin1String("resref") || f.kind == QLatin1String("name");
        if (editing && number && !picked) {
            const rules::Limits lim = m_sheet.limits(f.field, info);
            // The range is the overlap of the rules' limits and the field's own. Limits of 0 to
            // 100 with a field range of 1 to 50 give 1 to 50. If the two do not meet, hi is raised
            // to lo, so the range shrinks to one value and is never inverted.
            l.lo = std::max(lim.minimum, f.minimum);
            l.hi = std::max(l.lo, std::min(lim.maximum, f.maximum));
            l.reason = lim.reason;
        }
        out.push_back(std::move(l));
    };
    for (const DetailGroup& g : DETAIL_GROUPS)
        for (const char* name : g.fields)
            if (name)
                for (const CharacterField& f : *fields)
                    if (f.field == QLatin1String(name)) add(f, QString::fromUtf8(g.caption));
    // What the table does not name goes last, in the order the record reader gave it, so a stored
    // field without a group is still reachable.
    for (const CharacterField& f : *fields)
        if (!in_a_group(f.field) && !is_ability(f.field)) add(f, QStringLiteral("Other"));
    return out;
}

// Sums up what decides the layout: editing mode, styling, and each row's group, field and kind, in
// order. Values are left out on purpose, as a changed value needs only its own row replaced.
QString DetailsTab::frame_key(const std::optional<std::vector<DetailLine>>& lines) const
{
    QStringList key{QString::number(m_services.editing()), tab_input_qss(), tok(Tok::TEXT), tok(Tok::TEXT_2),
                    tok(Tok::GOLD)};
    if (lines)
        for (const DetailLine& l : *lines)
            key << l.group + QLatin1Char('/') + l.field.field + QLatin1Char('/') + l.field.kind;
    else
        key << QStringLiteral("no record");
    // The separator is a control character, which keeps neighbouring parts from running together
    // into the same key.
    return key.join(QChar(0x1f));
}

// Brings the built rows up to date in place. True means the tab now matches the record; false
// means the caller has to build it anew, and some rows may already have been replaced by then.
bool DetailsTab::update(const QWidget* body, const brinmarch::CharacterInfo* info)
{
    DetailRows* rows = m_rows.get();
    // Rows built for another body widget do not count, nor do rows whose body has been deleted,
    // since the pointer is then null.
    if (!rows || !body || rows->body != body) return false;
    const auto lines = detail_lines(info);
    if (frame_key(lines) != rows->frame) return false;
    // With the frame unchanged and no lines, the message for a missing record is already on
    // display.
    if (!lines) return true;
    if (lines->size() != rows->rows.size()) return false;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        DetailRows::Row& kept = rows->rows[i];
        const DetailLine& line = (*lines)[i];
        if (!kept.widget || !kept.list) return false;
        // A stepper still holding clicks of its own, or a name typed and not yet finished, is
        // built anew, as a rebuild always did.
        bool same = kept.line == line;
        // The line can be equal while the control is not: if the save holds 100 and the stepper
        // has been clicked to 103, the row is replaced and shows 100 again.
        if (same)
            if (const auto* step = kept.widget->findChild<Stepper*>())
                if (const auto* n = std::get_if<qint64>(&line.field.value)) same = step->value() == WholeNumber(*n);
        if (same)
            if (const auto* edit = kept.widget->findChild<QLineEdit*>()) same = edit->text() == line.shown;
        if (same) continue;
        // The place is looked up while the old row is still in the layout, so that the new one can
        // go in at the same index.
        const int at = kept.list->indexOf(kept.widget);
        if (at < 0) return false;
        // A widget made without a parent starts hidden, so the replacement is shown explicitly
        // when the row it replaces was on screen.
        const bool shown = kept.widget->isVisible();
        retire(kept.widget);
        kept.line = line;
        kept.widget = detail_row(line);
        kept.list->insertWidget(at, kept.widget);
        if (shown) kept.widget->show();
    }
    return true;
}

// Fills an empty page and records what it made for later calls of update. The layout must already
// belong to a widget, because that widget is how update recognises the page.
void DetailsTab::build(QVBoxLayout* layout, const brinmarch::CharacterInfo* info)
{
    layout->setSpacing(12);
    const auto lines = detail_lines(info);
    auto rows = std::make_shared<DetailRows>();
    rows->body = layout->parentWidget();
    rows->frame = frame_key(lines);
    // Stored before the early return below, so update can also recognise a page that shows only
    // the message.
    m_rows = rows;
    if (!lines) {
        layout->addWidget(body(NO_RECORD, tok(Tok::TEXT_2)));
        layout->addStretch(1);
        return;
    }
    // The outer loop has no step of its own; the inner one moves i past each run of lines with the
    // same caption. It always takes at least one line, as the caption comes from the line at i.
    // With two Progress lines and three of the next group, panels start at 0 and 2.
    for (std::size_t i = 0; i < lines->size();) {
        const QString caption = (*lines)[i].group;
        layout->addWidget(cap_label(caption));
        Panel* panel = list_panel();
        panel->setObjectName(QStringLiteral("group_") + caption);
        layout->addWidget(panel);
        for (; i < lines->size() && (*lines)[i].group == caption; ++i) {
            QFrame* row = detail_row((*lines)[i]);
            panel->body_layout()->addWidget(row);
            // Keeps the panel's layout with the row, since update inserts a replacement there and
            // not in the page's own layout.
            rows->rows.push_back({(*lines)[i], row, panel->body_layout()});
        }
    }
    layout->addWidget(
        body(QStringLiteral("These are the values the save stores. The engine recomputes what it "
                            "derives from them — armour class, attack bonus, maximum hit points "
                            "and the final saving throws — when the save is loaded."),
             tok(Tok::TEXT_3), 11.5));
    layout->addStretch(1);
}

// Builds one row, with the control chosen by the field's kind first and by its value type last.
// The frame comes back without a parent; build or update gives it one by adding it to a layout.
QFrame* DetailsTab::detail_row(const DetailLine& line)
{
    const CharacterField& f = line.field;
    const bool dirty = line.dirty;
    QFrame* row = list_row(QStringLiteral("detail_") + f.field, dirty);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 8, 14, 8);
    h->setSpacing(12);
    if (dirty) h->addWidget(status_dot());
    h->addWidget(text_label(f.display, UI_FAMILY, 13, dirty ? tok(Tok::GOLD) : tok(Tok::TEXT)), 1);

    const qint64* number = std::get_if<qint64>(&f.value);
    const QString& shown = line.shown;

    // Outside editing each kind is plain text, so none of the controls below exist and nothing can
    // be staged from the tab.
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
        edit->setStyleSheet(tab_input_qss());
        // Only a real change stages: a name edit rewrites the whole string, so a name holding bytes
        // that are not text would lose them to a mere focus change.
        auto last = std::make_shared<QString>(shown);
        const QString field = f.field;
        const QString where = f.display;
        // editingFinished can fire for Enter and again when focus leaves; the shared last text
        // makes the second a no-op. The field name and label are captured as copies because the
        // line passed in need not outlive this call.
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, edit, last, field, where] {
            const QString now = edit->text();
            if (now == *last) return;
            *last = now;
            call_from_slot("name edit", [&] { set_name(field, now, where); });
        });
        h->addWidget(edit);
    } else if (f.kind == QLatin1String("appearance") || f.kind == QLatin1String("resref")) {
        QPushButton* button = small_ghost(shown.isEmpty() ? QStringLiteral("(none)") : shown);
        button->setObjectName(QStringLiteral("pick"));
        // Copied for the click handler, which runs long after the referenced line may have been
        // replaced.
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
        // A race value that is not a number is treated as 0 for the picker's comparison and for
        // the badge.
        const qint64 stored = number ? *number : 0;
        QPushButton* button = small_ghost(shown);
        button->setObjectName(QStringLiteral("pick"));
        QObject::connect(button, &QPushButton::clicked, m_sheet.widget(),
                         [this, stored] { call_from_slot("race picker", [&] { pick_race(stored); }); });
        h->addWidget(button);
        if (!brinmarch::is_base_race(stored)) h->addWidget(prc_badge());
    } else if (number) {
        StepperSpec spec;
        spec.minimum = line.lo;
        // A negative upper bound becomes 0 before the cast, since -1 turned into an unsigned
        // 64-bit number would be 18446744073709551615.
        spec.maximum = std::uint64_t(std::max<qint64>(line.hi, 0));
        spec.value = WholeNumber(*number);
        spec.keep_outside = true;
        spec.tooltip = line.reason;
        spec.width = 110;
        const QString field = f.field;
        const QString where = f.display;
        // A committed value that has no signed 64-bit form is dropped without staging anything.
        spec.on_commit = [this, field, where](WholeNumber v) {
            if (auto n = v.to_signed()) set_detail(field, *n, where);
        };
        Stepper* step = stepper(spec);
        step->setObjectName(QStringLiteral("stepper"));
        h->addWidget(step);
    }
    return row;
}

// The reference captures here and in set_name rely on the edit being run before stage_edit
// returns.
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

// Offers the races the current limits allow and stages the chosen one. Cancelling, choosing
// nothing or choosing the stored race leaves the session alone.
void DetailsTab::pick_race(qint64 stored)
{
    std::shared_ptr<const brinmarch::CharacterInfo> info;
    try {
        // A failure here is only logged: info stays null and the limits are asked for without the
        // summary.
        info = m_services.character_info();
    } catch (const std::exception& e) {
        log_failure("character summary", e);
    }
    const rules::Limits lim = m_sheet.limits(QStringLiteral("Race"), info.get());
    PickerItems items;
    // Ids outside the limits are left out of the list, and races beyond the base ones carry a
    // suffix so they can be told apart before choosing.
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
    // Asks when either end of the change is not a base race, so leaving such a race warns just as
    // taking one does. A change between two base races goes straight through.
    if (!brinmarch::is_base_race(*chosen) || !brinmarch::is_base_race(stored)) {
        const QString text =
            QStringLiteral("PRC builds its races from its own scripts and the creature skin, not "
                           "from this byte alone. Changing to or from one leaves the racial feats "
                           "and abilities as they are, and PRC may put the old race back.\n\n"
                           "Stage it anyway?");
        // No is the default button, and any answer but Yes drops the change.
        if (message(m_sheet.widget(), QMessageBox::Warning, QStringLiteral("PRC race"), text,
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    const qint64 race = *chosen;
    // Goes through change_race and not set_character_field, unlike the appearance and the plain
    // numbers.
    stage_edit(m_services, m_sheet.widget(),
               [&](SaveEditor& session) { change_race(session, race, QStringLiteral("Race")); });
}

// Works like pick_race but without limits or a warning. If the look tables cannot be read, the
// dialog still opens, with an empty list.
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

void DetailsTab::pick_portrait(const CharacterField& field)
{
    std::shared_ptr<const brinmarch::LookTables> looks;
    try {
        looks = m_services.look_tables();
    } catch (const std::exception& e) {
        log_failure("look tables", e);
    }
    std::vector<brinmarch::LookTables::PortraitEntry> entries;
    // Without the look tables the entries stay empty, and the chooser is opened all the same.
    if (looks) entries = looks->portrait_entries();
    // The staged value is the current one, so picking it again is no change.
    const QString* stored = std::get_if<QString>(&field.value);
    // The character's own race, staged or stored, so a gnome is offered gnome portraits.
    std::optional<int> race;
    // The record gives a wide integer while the chooser takes an int, so an id below 0 or above
    // INT_MAX is passed as no race at all rather than narrowed to a wrong one.
    if (const GffStruct* record = m_sheet.player())
        if (const auto id = record->get_int("Race"); id && *id >= 0 && *id <= INT_MAX) race = int(*id);
    const std::optional<QString> chosen =
        choose_portrait(m_sheet.widget(), std::move(entries), portrait_pictures(m_services.portrait_source()),
                        stored ? *stored : QString(), m_services.character_is_female(), race);
    if (!chosen) return;
    const QString resref = *chosen;
    stage_edit(m_services, m_sheet.widget(), [&](SaveEditor& session) {
        set_character_resref(session, field.field, resref, field.display);
    });
}

} // namespace quillmoor::ui
