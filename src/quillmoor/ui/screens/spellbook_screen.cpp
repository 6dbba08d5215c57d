/*
 * Shows the player's spellbooks as a scrolling page of class pills, level pills and filterable
 * spell rows, and stages the adding or removing of a spell. refresh() reads the books and rebuilds
 * the whole content from m_class, m_level and m_filter; a pill click changes the choice and calls
 * it again. Adding and removing pass through confirm_prc() and then stage_edit(), without touching
 * the lists the page was drawn from. Those lists live in a vector local to refresh(), so click
 * handlers carry their own copies of what they need. capture_state() and restore_state() save and
 * reapply the choices and the scroll position.
 */
#include "quillmoor/ui/screens/spellbook_screen.h"

#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/natural_sort.h"
#include "quillmoor/edits/spellbook_edits.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/staging.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

namespace quillmoor::ui
{

namespace
{

QHBoxLayout* flat_row(QWidget* host, int spacing)
{
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

bool name_less(const QString& a, const QString& b)
{
    return brinmarch::win_less(a, b);
}

// Without a level it sums over the whole book. Lists of different kinds can share a level and are
// added together: two lists at level 2 with 4 and 3 spells give 7, and a spell held by both counts
// twice.
int spell_count(const ClassSpellbook& book, std::optional<int> level = std::nullopt)
{
    int n = 0;
    for (const SpellList& list : book.lists)
        if (!level || list.level == *level) n += int(list.spells.size());
    return n;
}

} // namespace

// Matches on the lowercased name, a space and the id, so "fire" finds a name and "10" finds ids 10
// and 107 alike. filter_field() applies the same rule to haystacks prepared in advance, so a
// change to the rule has to be made there and where the rows are built too.
bool spell_row_matches(const QString& filter, const QString& name, int spell)
{
    const QString needle = filter.trimmed().toLower();
    if (needle.isEmpty()) return true;
    return (name.toLower() + QLatin1Char(' ') + QString::number(spell)).contains(needle);
}

SpellbookScreen::SpellbookScreen(WindowServices& services, QWidget* parent)
    : SectionScreen(parent), m_services(services)
{
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    paints_own_background(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 22, 26, 22);
    layout->setSpacing(16);
    m_area = plain_scroll_area();
    layout->addWidget(m_area, 1);
    // Has to come last: refresh() puts its content into m_area.
    refresh();
}

// The old level is dropped because another class may not have it; refresh() then opens the lowest
// level of the new class. The text filter is kept.
void SpellbookScreen::choose_class(int class_index)
{
    m_class = class_index;
    m_level.reset();
    refresh();
}

void SpellbookScreen::choose_level(int level)
{
    m_level = level;
    refresh();
}

void SpellbookScreen::refresh()
{
    std::vector<ClassSpellbook> books;
    // A book that cannot be read shows as no book at all; the screen itself never fails.
    try {
        books = player_spellbook(m_services.session());
    } catch (const std::exception& e) {
        if (m_services.save()) log_failure("Spellbook screen", "spellbook", e); // else nothing to read
        books.clear();
    }

    QWidget* content = transparent_widget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(16);

    // Leaves m_class and m_level as they were, so a later refresh() that finds books again can
    // return to the same choice.
    if (books.empty()) {
        column->addWidget(heading(QStringLiteral("Spellbook")));
        column->addWidget(body(QStringLiteral("This character has no caster class with a spellbook."),
                               tok(Tok::TEXT_2), 13));
        column->addStretch(1);
        set_scroll_widget(m_area, content);
        return;
    }

    // The first book stands in when no class was chosen yet or the chosen one is no longer among
    // the books.
    auto chosen = std::find_if(books.begin(), books.end(),
                               [&](const ClassSpellbook& b) { return m_class && b.class_index == *m_class; });
    if (chosen == books.end()) chosen = books.begin();
    const ClassSpellbook& book = *chosen;
    // Stores the class really shown, which may be the fallback, so that capture_state() and the
    // next refresh() agree with the page.
    m_class = book.class_index;
    column->addWidget(class_row(books, book));

    // The set drops repeated levels and sorts them, so the pills run upwards and front() is the
    // lowest level.
    std::set<int> distinct;
    for (const SpellList& list : book.lists)
        distinct.insert(list.level);
    const std::vector<int> levels(distinct.begin(), distinct.end());
    // Checks the stored level against this book. With lists at levels 0, 1 and 2, a stored 5
    // becomes 0, while a stored 1 stays. ALL is exempt because it stands for no single list. A
    // book without lists leaves the level empty, and then no level row is drawn.
    if (!m_level || (*m_level != ALL && !distinct.count(*m_level))) {
        if (levels.empty())
            m_level.reset();
        else
            m_level = levels.front();
    }
    if (m_level) column->addWidget(level_row(book, levels));

    if (m_level && *m_level == ALL) {
        // Collects the kinds in the order they first appear, so the blocks keep the book's own
        // order and lists of one kind end up in one block.
        QStringList kinds;
        for (const SpellList& list : book.lists)
            if (!kinds.contains(list.kind)) kinds.append(list.kind);
        for (const QString& kind : kinds)
            column->addWidget(all_levels_block(book, kind));
    } else {
        // More than one list can match, since lists of different kinds may share a level; each
        // gets its own block.
        bool any = false;
        for (const SpellList& list : book.lists) {
            if (!m_level || list.level != *m_level) continue;
            column->addWidget(list_block(book, list));
            any = true;
        }
        if (!any) column->addWidget(body(QStringLiteral("Nothing at this level."), tok(Tok::TEXT_3), 12.5));
    }
    column->addStretch(1);
    set_scroll_widget(m_area, content);
}

QWidget* SpellbookScreen::class_row(const std::vector<ClassSpellbook>& books, const ClassSpellbook& chosen)
{
    QWidget* block = transparent_widget();
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(cap_label(QStringLiteral("Caster class")));
    QWidget* pills = transparent_widget();
    QHBoxLayout* row = flat_row(pills, 8);
    for (const ClassSpellbook& b : books) {
        QPushButton* pill = pill_toggle(b.class_name);
        pill->setObjectName(QStringLiteral("class_pill"));
        pill->setChecked(b.class_index == chosen.class_index);
        // The handler copies the index because b refers into the vector of refresh(), which is
        // gone by the time of a click.
        const int index = b.class_index;
        connect(pill, &QPushButton::clicked, this, [this, index] { choose_class(index); });
        row->addWidget(pill);
        if (!b.is_base) row->addWidget(prc_badge());
    }
    row->addStretch(1);
    v->addWidget(pills);
    // Only warns. The edits themselves are held back by confirm_prc(), which asks again each time.
    if (!chosen.is_base) {
        QLabel* note =
            body(QStringLiteral("This is a PRC prestige spellbook. PRC rebuilds it from its own data, so "
                                "an edit here may not stick in-game."),
                 tok(Tok::PRC_AMBER), 12);
        note->setWordWrap(true);
        v->addWidget(note);
    }
    return block;
}

QWidget* SpellbookScreen::level_row(const ClassSpellbook& book, const std::vector<int>& levels)
{
    QWidget* block = transparent_widget();
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(cap_label(QStringLiteral("Spell level")));
    QWidget* pills = transparent_widget();
    QHBoxLayout* row = flat_row(pills, 6);
    // The helper borrows row by reference, which is fine while level_row() runs. The click handler
    // inside it outlives the call and therefore copies the level.
    auto add_pill = [&](const QString& text, int level) {
        QPushButton* pill = pill_toggle(text);
        pill->setObjectName(QStringLiteral("level_pill"));
        pill->setChecked(m_level == level);
        connect(pill, &QPushButton::clicked, this, [this, level] { choose_level(level); });
        row->addWidget(pill);
        return pill;
    };
    QPushButton* all = add_pill(QStringLiteral("All  (%1)").arg(spell_count(book)), ALL);
    set_tooltip(all, QStringLiteral("Every spell this class knows, across all levels"));
    for (int level : levels)
        add_pill(QStringLiteral("L%1  (%2)").arg(level).arg(spell_count(book, level)), level);
    row->addStretch(1);
    v->addWidget(pills);
    return block;
}

// Filters by hiding rows, not by rebuilding the page, so the field keeps its focus and cursor
// while the user types. The lambda holds plain pointers to the row widgets, so the field must not
// outlive them; callers put both into the same block.
QLineEdit* SpellbookScreen::filter_field(const QList<Row>& rows)
{
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("spell_filter"));
    field->setPlaceholderText(QStringLiteral("Filter by name or id\u2026"));
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 5px;"
                       " color: %3; font-family: %4; font-size: 12px; padding: 5px 8px;"
                       " selection-background-color: %5; selection-color: %6; }"
                       " QLineEdit:focus { border-color: %7; }")
            .arg(tok(Tok::INPUT_BG), hairline(0.18), tok(Tok::TEXT), QLatin1String(UI_FAMILY), gold_tint(0.5),
                 tok(Tok::GOLD), gold_border(0.5)));
    // Text is set before the signal is connected, so the handler does not run for it; the explicit
    // apply() below does the first filtering.
    field->setText(m_filter);
    auto apply = [rows](const QString& text) {
        const QString needle = text.trimmed().toLower();
        for (const Row& r : rows)
            r.widget->setVisible(needle.isEmpty() || r.haystack.contains(needle));
    };
    apply(m_filter);
    // Storing the text in m_filter lets it survive the next refresh(), where new fields start from
    // it. Other blocks on the page keep their own text until then.
    connect(field, &QLineEdit::textChanged, this, [this, apply](const QString& text) {
        m_filter = text;
        apply(text);
    });
    return field;
}

QWidget* SpellbookScreen::list_block(const ClassSpellbook& book, const SpellList& list)
{
    QWidget* block = transparent_widget();
    block->setObjectName(QStringLiteral("spell_block"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    QWidget* header = transparent_widget();
    QHBoxLayout* h = flat_row(header, 10);
    // The number is the size of the list and does not follow the filter.
    h->addWidget(cap_label(
        QStringLiteral("%1 \u2014 level %2 (%3)").arg(list.kind).arg(list.level).arg(list.spells.size())));
    h->addStretch(1);
    if (m_services.editing()) {
        QPushButton* add = small_ghost(QStringLiteral("+ Add a spell\u2026"));
        add->setObjectName(QStringLiteral("add_spell"));
        // Copies book and list, since both references end with refresh(). The copies show the list
        // as it was when the page was built.
        connect(add, &QPushButton::clicked, this, [this, book, list] { add_spell_to(book, list); });
        h->addWidget(add);
    }
    v->addWidget(header);
    // Returns only after the header is in place, so an empty list still offers its add button
    // while editing.
    if (list.spells.empty()) {
        v->addWidget(body(QStringLiteral("No spells prepared at this level."), tok(Tok::TEXT_3), 12.5));
        return block;
    }
    // Sorts a copy, as the list itself is const; spells whose names compare equal keep their order
    // from the list.
    auto spells = list.spells;
    std::stable_sort(spells.begin(), spells.end(),
                     [](const auto& a, const auto& b) { return name_less(a.second, b.second); });
    auto* panel = new Panel(nullptr, -1, 0);
    panel->body_layout()->setSpacing(0);
    QList<Row> rows;
    for (const auto& [id, name] : spells) {
        QWidget* r = spell_row(book, list.list_field, id, name, std::nullopt);
        panel->body_layout()->addWidget(r);
        rows.append({r, name.toLower() + QLatin1Char(' ') + QString::number(id)});
    }
    // Called after the rows are in the panel's layout, because the filter calls setVisible() at
    // once, and in Qt showing a widget without a parent opens it as a window of its own.
    v->addWidget(filter_field(rows));
    v->addWidget(panel);
    return block;
}

// Merges the lists of one kind into a single panel. An entry remembers its level and list field,
// so its remove button still reaches the right list. Adding needs one particular list, which this
// view does not have, so it shows a hint where list_block() has its button.
QWidget* SpellbookScreen::all_levels_block(const ClassSpellbook& book, const QString& kind)
{
    QWidget* block = transparent_widget();
    block->setObjectName(QStringLiteral("spell_block"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    struct Entry {
        int level;
        int id;
        QString name;
        QString field;
    };
    std::vector<Entry> entries;
    for (const SpellList& list : book.lists)
        if (list.kind == kind)
            for (const auto& [id, name] : list.spells)
                entries.push_back({list.level, id, name, list.list_field});
    // Level decides first and name second: "Zeal" at level 1 comes before "Aid" at level 2.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.level != b.level) return a.level < b.level;
        return name_less(a.name, b.name);
    });
    QWidget* header = transparent_widget();
    QHBoxLayout* h = flat_row(header, 10);
    h->addWidget(cap_label(QStringLiteral("%1 \u2014 all levels (%2)").arg(kind).arg(entries.size())));
    h->addStretch(1);
    if (m_services.editing())
        if (m_services.editing()) {
            QLabel* note = body(QStringLiteral("Pick a level to add spells"), tok(Tok::TEXT_3), 11.5);
            note->setWordWrap(false); // a short note: wrapping it beside the caption only splits it
            h->addWidget(note);
        }
    v->addWidget(header);
    if (entries.empty()) {
        v->addWidget(body(QStringLiteral("No %1 spells.").arg(kind.toLower()), tok(Tok::TEXT_3), 12.5));
        return block;
    }
    auto* panel = new Panel(nullptr, -1, 0);
    panel->body_layout()->setSpacing(0);
    QList<Row> rows;
    for (const Entry& e : entries) {
        // Passing the level gives the row its "L" tag; list_block() passes none because its
        // caption already names the level.
        QWidget* r = spell_row(book, e.field, e.id, e.name, e.level);
        panel->body_layout()->addWidget(r);
        rows.append({r, e.name.toLower() + QLatin1Char(' ') + QString::number(e.id)});
    }
    v->addWidget(filter_field(rows));
    v->addWidget(panel);
    return block;
}

// Asks the session's pending changes afresh on each call and answers false when there is no
// session. The class, list field and spell id are all passed on, since the same spell can stand in
// several lists.
bool SpellbookScreen::is_staged(int class_index, const QString& list_field, int spell) const
{
    const SaveEditor* session = m_services.current_session();
    if (!session) return false;
    const std::vector<PendingChange> pending = session->pending_changes();
    return std::any_of(pending.begin(), pending.end(), [&](const PendingChange& change) {
        return stages_spell(change, class_index, list_field, spell);
    });
}

// The staged look is fixed when the row is built, so it changes only with the next refresh(). An
// empty level leaves out the level tag.
QWidget* SpellbookScreen::spell_row(const ClassSpellbook& book, const QString& list_field, int spell,
                                    const QString& name, std::optional<int> level)
{
    const bool staged = is_staged(book.class_index, list_field, spell);
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("spell_row"));
    row->setProperty("staged", staged);
    own_style(row, QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2;")
                       .arg(staged ? gold_tint(0.12) : QStringLiteral("transparent"), hairline(0.06)));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 7, 14, 7);
    h->setSpacing(10);
    if (staged) h->addWidget(status_dot());
    if (level) h->addWidget(mono(QStringLiteral("L%1").arg(*level), tok(Tok::TEXT_3), 11));
    QLabel* label = eliding_body(name, staged ? tok(Tok::GOLD) : tok(Tok::TEXT), 13);
    label->setObjectName(QStringLiteral("spell_name"));
    h->addWidget(label, 1);
    h->addWidget(mono(QString::number(spell), tok(Tok::TEXT_3), 11));
    if (m_services.editing()) {
        QPushButton* remove = small_ghost(QStringLiteral("\u00d7"));
        remove->setObjectName(QStringLiteral("remove_spell"));
        set_tooltip(remove, QStringLiteral("Remove ") + name);
        // book, list_field and spell are copied, because the references passed in do not last
        // until the click.
        connect(remove, &QPushButton::clicked, this,
                [this, book, list_field, spell] { remove_spell_from(book, list_field, spell); });
        h->addWidget(remove);
    }
    return row;
}

// Base classes pass without a question. For the others No is the default button, and an answer
// other than Yes stops the edit.
bool SpellbookScreen::confirm_prc(const ClassSpellbook& book)
{
    if (book.is_base) return true;
    const QString text = book.class_name +
                         QStringLiteral(" is a PRC class. PRC routes its casting through its own scripts and "
                                        "rebuilds the spellbook, so this edit may not stick in-game.\n\n"
                                        "Stage it anyway?");
    return message(this, QMessageBox::Warning, QStringLiteral("PRC spellbook"), text,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Gathers spell names, narrows them by the rule mode, lets the user pick one and stages it. Each
// early return leaves the session without a new change.
void SpellbookScreen::add_spell_to(const ClassSpellbook& book, const SpellList& list)
{
    if (!confirm_prc(book)) return;
    // The shipped names completed with the save's own game and haks, so a spell the shipped data
    // lacks can still be picked.
    std::shared_ptr<const brinmarch::GameNames> game_names;
    try {
        if (const std::optional<brinmarch::HakStack> stack = m_services.hak_stack())
            game_names = brinmarch::GameNames::for_stack(*stack);
    } catch (const std::exception& e) {
        log_failure("Spellbook screen", "game names", e); // the shipped names stand in
        game_names.reset();
    }
    // The reference may point into the object game_names owns, so that pointer has to stay alive
    // as long as the names are in use.
    const brinmarch::CharacterReference& reference =
        game_names ? game_names->reference() : brinmarch::default_reference();
    const std::shared_ptr<const SpellLevels> table =
        SpellLevels::for_install(m_services.game_root(), m_services.hak_dir());
    const bool strict = m_services.rule_mode() == QLatin1String("strict");
    // An unset value means no restriction, while a set but empty one means the class has no spell
    // at this level. Only strict mode with a table that describes the class sets it; otherwise the
    // picker offers everything and the note in its title says why.
    std::optional<std::set<int>> allowed;
    QString note;
    if (!strict)
        note = QStringLiteral(" \u2014 Free mode: every spell, including ones this class cannot cast");
    else if (table && table->describes(book.class_id))
        allowed = table->spells_at(book.class_id, list.level);
    else
        note = QStringLiteral(" \u2014 every spell (this class is not in spells.2da)");

    PickerItems items;
    // With allowed holding 10 and 20, id 10 is offered and id 11 is skipped.
    for (const auto& [id, name] : reference.spell_names)
        if (!allowed || allowed->count(int(id))) items.push_back({id, name});
    // If there are names but no items, the level restriction must have removed them all, which is
    // why the second message can speak of the class and level.
    if (items.empty()) {
        // Without any spell names the class is not known to cast nothing: the list is missing.
        const QString why = reference.spell_names.empty()
                                ? QStringLiteral("No spell list was found: set the game folder in Settings\u2026, or "
                                                 "make the reference data from your game (see the README).")
                                : QStringLiteral("%1 casts nothing at level %2.").arg(book.class_name).arg(list.level);
        message(this, QMessageBox::Information, QStringLiteral("No spells to add"), why, QMessageBox::Ok);
        return;
    }
    IdPickerOptions options;
    options.value_header = QStringLiteral("Spell");
    // The list holds each spell once, so picking one it holds would change nothing.
    for (const auto& [id, name] : list.spells) {
        options.mark_ids.insert(id);
        options.unpickable_ids.insert(id);
    }
    options.mark_label = list.kind == QLatin1String("Memorized") ? QStringLiteral("already memorized")
                                                                 : QStringLiteral("already known");
    IdPickerDialog picker(
        QStringLiteral("Add a Spell \u2014 %1 level %2%3").arg(book.class_name).arg(list.level).arg(note),
        items, options, this);
    style_dialog(&picker);
    if (run_modal(picker) != QDialog::Accepted) return;
    const std::optional<qint64> id = picker.selected_id();
    // An accepted dialog can still come back without a selection.
    if (!id) return;
    // A spell the list holds already would stage a change that changes nothing.
    if (std::any_of(list.spells.begin(), list.spells.end(), [&](const auto& s) { return s.first == *id; }))
        return;
    const int class_index = book.class_index;
    const QString field = list.list_field;
    // The edit lambda borrows locals by reference, so it is valid only until this method returns.
    stage_edit(m_services, this,
               [&](SaveEditor& session) { add_spell(session, class_index, field, int(*id)); });
}

// Takes the list field and not a level, because one level can have several lists. Like
// add_spell_to(), it does not call refresh() itself.
void SpellbookScreen::remove_spell_from(const ClassSpellbook& book, const QString& list_field, int spell)
{
    if (!confirm_prc(book)) return;
    const int class_index = book.class_index;
    stage_edit(m_services, this,
               [&](SaveEditor& session) { remove_spell(session, class_index, list_field, spell); });
}

namespace
{

// Travels inside a std::any. Being local to this file, the type can be unpacked only here.
struct SpellbookState {
    std::optional<int> class_index;
    std::optional<int> level;
    QString filter;
    int scrolled = 0;
};

} // namespace

std::any SpellbookScreen::capture_state() const
{
    return SpellbookState{m_class, m_level, m_filter, m_area ? m_area->verticalScrollBar()->value() : 0};
}

void SpellbookScreen::restore_state(const std::any& any)
{
    // The pointer form of any_cast gives null for an empty or foreign state instead of throwing,
    // and the screen then stays as it is.
    const auto* state = std::any_cast<SpellbookState>(&any);
    if (!state) return;
    // The members are set before refresh(), which checks them against the books now present: a
    // missing class falls back to the first one and a missing level to the lowest. The filter
    // fields pick up m_filter as they are built.
    m_class = state->class_index;
    m_level = state->level;
    m_filter = state->filter;
    refresh();
    // Scrolling has to follow refresh(), since the saved offset belongs to the content that call
    // creates.
    if (state->scrolled != 0) scroll_to(m_area, state->scrolled, 0);
}

} // namespace quillmoor::ui
