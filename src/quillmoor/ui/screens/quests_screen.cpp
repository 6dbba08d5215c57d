/*
 * Lists the module's persistent variables, filtered and a page at a time, and stages edits to
 * them. refresh() reads the variables and compares what should be shown with what was built last:
 * the same rows are patched through update_row(), while a different set of rows goes to
 * build_list(). m_rows and m_states run in parallel, one entry for each built row, and must change
 * together. An edit starts from a row's index, reads the variable again and goes through
 * stage_edit().
 */
#include "quillmoor/ui/screens/quests_screen.h"

#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tab_order.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/staging.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace quillmoor::ui
{

namespace
{

const QString NO_VARIABLES = QStringLiteral("This module keeps no persistent variables.");
// Shown when reading throws. A module without variables, like a window without a save, gets
// NO_VARIABLES instead.
const QString UNREADABLE = QStringLiteral("This save's module state could not be read.");

// Pending changes are looked up by the variable's index, not its name or its place in the filtered
// list. Without a session nothing counts as staged.
bool is_staged(const SaveEditor* session, int index)
{
    return session && session->pending_ledger().find(QString(VARIABLE_KIND), ChangeKey{qint64(index)});
}

// Shared by row() and update_row(), so a restyled row looks the same as one built anew.
QString row_qss(bool staged)
{
    return QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2;")
        .arg(staged ? gold_tint(0.12) : QStringLiteral("transparent"), hairline(0.06));
}

// The object name matters: update_row() finds the label by it when the staged state changes.
QLabel* name_label(const QString& name, bool staged)
{
    QLabel* label = mono(name, staged ? tok(Tok::GOLD) : tok(Tok::TEXT), 11.5);
    label->setObjectName(QStringLiteral("quests_name"));
    return label;
}

// update_row() finds the dot by this object name to remove it once the row is no longer staged.
QWidget* staged_dot()
{
    QWidget* dot = status_dot();
    dot->setObjectName(QStringLiteral("quests_dot"));
    return dot;
}

// A short label that never wraps: a list of rows that ask no height for their width lays out a
// changed row without asking every other row again.
QLabel* one_line(QLabel* label)
{
    label->setWordWrap(false);
    QSizePolicy policy = label->sizePolicy();
    policy.setHeightForWidth(false);
    label->setSizePolicy(policy);
    return label;
}

} // namespace

// Counts a surrogate pair as one character, so the cut does not split it. For "a", an emoji and
// "b" with limit 2, units goes 0, 1, 3 and the result is "a" with the whole emoji. A text shorter
// than the limit comes back whole, and a limit of 0 gives an empty one.
QString cut_to_chars(const QString& text, int limit)
{
    int units = 0;
    for (int chars = 0; units < text.size() && chars < limit; ++chars)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

QuestsScreen::QuestsScreen(WindowServices& services, QWidget* parent)
    : SectionScreen(parent), m_services(services)
{
    own_style(this, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 22, 26, 22);
    column->setSpacing(14);
    column->addWidget(heading(QStringLiteral("Quests & World State")));
    QLabel* note =
        body(QStringLiteral("A save carries the module's persistent script state but not the quest "
                            "journal \u2014 there is no .jrl resource in a .sav, so journal entries "
                            "can only be read in-game."),
             tok(Tok::TEXT_3), 11.5);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* stack = new QStackedWidget;
    auto* page = new QWidget;
    auto* inner = new QVBoxLayout(page);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(10);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    m_caption = cap_label(QString());
    m_caption->setObjectName(QStringLiteral("quests_caption"));
    line->addWidget(m_caption, 1);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("quests_search"));
    m_search->setPlaceholderText(QStringLiteral("Search by name or value\u2026"));
    m_search->setMinimumWidth(260);
    own_style(m_search, QStringLiteral("background: %1; border: 1px solid %2; border-radius: 5px; color: %3;"
                                       " font-family: %4; font-size: 12px; padding: 6px 9px;"
                                       " selection-background-color: %5; selection-color: %6;")
                            .arg(tok(Tok::INPUT_BG), hairline(0.18), tok(Tok::TEXT),
                                 QString::fromLatin1(UI_FAMILY), gold_tint(0.5), tok(Tok::GOLD)));
    // A new filter starts again at one page; otherwise a list opened with "Show all" would keep
    // building as many rows for the next search.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter = text;
        m_shown = QUESTS_PAGE;
        refresh();
    });
    line->addWidget(m_search);
    inner->addLayout(line);
    m_area = new QScrollArea;
    m_area->setObjectName(QStringLiteral("quests_list"));
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setStyleSheet(scroll_area_qss());
    inner->addWidget(m_area, 1);
    stack->addWidget(page);
    column->addWidget(stack, 1);
    refresh();
}

// Safe to call at any time after construction: it copes with no save, an unreadable module and an
// empty list, and rebuilds as little as it can.
void QuestsScreen::refresh()
{
    std::vector<Variable> all;
    bool unreadable = false;
    try {
        if (m_services.save()) all = module_variables(m_services.session());
    } catch (...) {
        // Shown as a sentence below; an unreadable module never leaves half a list.
        unreadable = true;
    }
    // This tests the variables before filtering. A search without a match therefore keeps the
    // search box and shows "0 of" the total, so the user can change the text.
    if (all.empty()) {
        m_caption->clear();
        m_search->hide();
        QLabel* none = body(unreadable ? UNREADABLE : NO_VARIABLES, tok(Tok::TEXT_2), 13);
        none->setObjectName(QStringLiteral("quests_empty"));
        none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        set_scroll_widget(m_area, none);
        // The old list has just been replaced, so its pointers are dropped with it. The null
        // m_list makes the next refresh with variables build a new list instead of patching.
        m_list = nullptr;
        m_rows.clear();
        m_states.clear();
        return;
    }
    m_search->show();

    // These pointers lead into `all`, which must not change while they are in use. They serve this
    // one call; what has to last is copied into the row states.
    std::vector<const Variable*> visible;
    for (const Variable& variable : all)
        if (matches(variable, m_filter)) visible.push_back(&variable);
    m_caption->setText(
        QStringLiteral("Module variables \u2014 %1 of %2").arg(visible.size()).arg(all.size()).toUpper());

    const SaveEditor* session = m_services.current_session();
    const bool editing = m_services.editing();
    // Measured once and kept, with 0 meaning not measured yet. row() uses it as the minimum height
    // of the "read-only" label.
    if (editing && m_edit_height == 0) {
        // Rows that cannot be edited stand as tall as those with a button, so the list stays even.
        QPushButton* probe = small_ghost(QStringLiteral("Edit\u2026"));
        m_edit_height = probe->sizeHint().height();
        delete probe;
    }

    // With 30 matches and m_shown at 100 this is 30, so m_shown may exceed the list.
    const int built = std::min<int>(m_shown, int(visible.size()));
    // The shape says whether the built rows can be kept: the same variables in the same order, the
    // same editing mode and the same number of matches. The last counts because the buttons below
    // the rows show numbers derived from it.
    ListShape shape{{}, editing, int(visible.size())};
    std::vector<RowState> states;
    shape.indices.reserve(built);
    states.reserve(built);
    for (int i = 0; i < built; ++i) {
        const Variable& v = *visible[i];
        shape.indices.push_back(v.index);
        // The stored values are compared; only a row that changed formats its text.
        states.push_back({v.index, v.name, v.type_code, v.value, is_staged(session, v.index)});
    }
    // An edit changes a row or two of hundreds: those alone are built again.
    if (m_list && m_area->widget() == m_list && shape == m_shape && m_rows.size() == states.size()) {
        // The shape matches, so row i still stands for the same variable and can be compared with
        // its old state.
        for (int i = 0; i < built; ++i) {
            if (states[i] == m_states[i] || !m_rows[i])
                continue;
            // Patching the row is tried first; a new row is built when update_row() declines.
            if (update_row(m_rows[i], m_states[i], states[i], *visible[i])) continue;
            QWidget* fresh = row(*visible[i], states[i].staged, editing);
            if (replace_in_place(m_rows[i], fresh)) {
                m_rows[i] = fresh;
            } else {
                delete fresh;
                // The old row is still on show, so its old state is put back. The next refresh
                // then sees a difference again and retries, where the new state would have hidden
                // it.
                states[i] = m_states[i];
            }
        }
        m_states = std::move(states);
        return;
    }
    m_shape = std::move(shape);
    m_states = std::move(states);
    // Reached when the rows differ in number, order or editing mode, or when there is no list yet.
    // m_states is set before the call, as its length tells build_list() how many rows to make.
    build_list(visible, m_states, editing);
}

// `visible` may be longer than `states`: the first rows are built, and the rest are offered
// through the buttons at the end.
void QuestsScreen::build_list(const std::vector<const Variable*>& visible, const std::vector<RowState>& states,
                              bool editing)
{
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 6, 0);
    rows->setSpacing(0);
    const int built = int(states.size());
    m_rows.clear();
    m_rows.reserve(built);
    for (int i = 0; i < built; ++i) {
        QWidget* line = row(*visible[i], states[i].staged, editing);
        m_rows.push_back(line);
        rows->addWidget(line);
    }
    if (built < int(visible.size())) {
        const int rest = int(visible.size()) - built;
        const int total = int(visible.size());
        auto* more_line = new QHBoxLayout;
        more_line->setContentsMargins(0, 10, 0, 0);
        more_line->setSpacing(10);
        // The smaller number keeps the label true on the last page: with 30 rows left and a page
        // of 100, it says 30.
        QPushButton* more = ghost_button(QStringLiteral("Show %1 more").arg(std::min(QUESTS_PAGE, rest)));
        more->setObjectName(QStringLiteral("quests_more"));
        connect(more, &QPushButton::clicked, this, [this] {
            m_shown += QUESTS_PAGE;
            refresh();
        });
        QPushButton* all_button = ghost_button(QStringLiteral("Show all %1").arg(total));
        all_button->setObjectName(QStringLiteral("quests_all"));
        all_button->setToolTip(QStringLiteral("Build every remaining row at once"));
        // The total is captured by value and matches this list, because a change in the number of
        // matches builds the list and its buttons again.
        connect(all_button, &QPushButton::clicked, this, [this, total] {
            m_shown = total;
            refresh();
        });
        more_line->addWidget(more);
        more_line->addWidget(all_button);
        more_line->addStretch(1);
        rows->addLayout(more_line);
    }
    rows->addStretch(1);
    // refresh() compares this pointer with the scroll area's widget before it patches rows, so the
    // two must be set together.
    m_list = list;
    set_scroll_widget(m_area, list);
}

// The order of the parts matters to update_row(): the dot, if there is one, comes first, then the
// name. The object names are what it finds them by later.
QWidget* QuestsScreen::row(const Variable& variable, bool staged, bool editing)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("quests_row"));
    frame->setProperty("staged", staged);
    own_style(frame, row_qss(staged));
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(10, 6, 10, 6);
    line->setSpacing(10);
    if (staged) line->addWidget(staged_dot());
    line->addWidget(name_label(variable.name, staged), 1);
    QLabel* type = one_line(body(variable.type_name(), tok(Tok::TEXT_3), 11));
    type->setObjectName(QStringLiteral("quests_type"));
    line->addWidget(type);
    QLabel* value = mono(cut_to_chars(variable.value_text(), QUESTS_VALUE_CHARS), tok(Tok::TEXT_2), 11.5);
    value->setObjectName(QStringLiteral("quests_value"));
    line->addWidget(value);
    if (!variable.editable()) {
        QLabel* locked = one_line(body(QStringLiteral("read-only"), tok(Tok::TEXT_3), 10.5));
        locked->setObjectName(QStringLiteral("quests_locked"));
        locked->setToolTip(variable.why_locked());
        if (editing) locked->setMinimumHeight(m_edit_height);
        line->addWidget(locked);
    } else if (editing) {
        QPushButton* edit = small_ghost(QStringLiteral("Edit\u2026"));
        edit->setObjectName(QStringLiteral("quests_edit"));
        // The row may show a later value than it was built with: the edit reads the variable then.
        connect(edit, &QPushButton::clicked, this, [this, index = variable.index] { edit_variable_at(index); });
        line->addWidget(edit);
    }
    return frame;
}

// Patches a row for a changed value or staged state. A different index, name or type returns false
// before anything is touched, and the caller builds a new row.
bool QuestsScreen::update_row(QWidget* row, const RowState& was, const RowState& now, const Variable& variable)
{
    auto* line = row ? qobject_cast<QHBoxLayout*>(row->layout()) : nullptr;
    if (!line || was.index != now.index || was.name != now.name || was.type != now.type) return false;
    if (was.value != now.value)
        if (auto* value = row->findChild<QLabel*>(QStringLiteral("quests_value")))
            value->setText(cut_to_chars(variable.value_text(), QUESTS_VALUE_CHARS));
    if (was.staged != now.staged) {
        row->setProperty("staged", now.staged);
        own_style(row, row_qss(now.staged));
        if (QLabel* name = row->findChild<QLabel*>(QStringLiteral("quests_name"))) {
            // replaceWidget() hands back the old layout item, which the caller must delete. The
            // label itself is not deleted with it, hence the separate delete below.
            delete line->replaceWidget(name, name_label(now.name, now.staged));
            delete name;
        }
        // Position 0 is where row() puts the dot. When a row stops being staged, deleting the dot
        // also takes it out of the layout, and deleting a null result does nothing.
        if (now.staged)
            line->insertWidget(0, staged_dot());
        else
            delete row->findChild<QWidget*>(QStringLiteral("quests_dot"));
    }
    return true;
}

// Looks the variable up by index in a fresh reading, so the dialog starts from the current value.
// If the index is no longer there, nothing opens.
void QuestsScreen::edit_variable_at(int index)
{
    std::vector<Variable> all;
    // The row was read; a module that cannot be read now is said, rather than a press doing nothing.
    if (!guarded(this, EDIT_FAILED, [&] { all = module_variables(m_services.session()); })) return;
    for (const Variable& variable : all)
        if (variable.index == index) {
            edit_variable(variable);
            return;
        }
}

void QuestsScreen::edit_variable(const Variable& variable)
{
    // Tested again here, since the button's presence reflects the moment its row was built.
    if (!m_services.editing() || !variable.editable()) return;
    const std::optional<QString> value =
        ask_variable_value(this, variable, QStringLiteral("quests_value_spin"));
    // No value means there is nothing to stage, so the save stays as it was.
    if (!value) return;
    const int index = variable.index;
    const QString where = variable.name;
    stage_edit(m_services, this, [&](SaveEditor& session) { set_variable(session, index, *value, where); });
}

namespace
{

// Travels inside a std::any; restore_state() recognises it by this exact type.
struct QuestsState {
    QString filter;
    int shown = 0;
    int scrolled = 0;
};

} // namespace

std::any QuestsScreen::capture_state() const
{
    return QuestsState{m_filter, m_shown, m_area ? m_area->verticalScrollBar()->value() : 0};
}

void QuestsScreen::restore_state(const std::any& any)
{
    // The pointer form of any_cast gives null for an empty or foreign state instead of throwing,
    // and the screen then stays as it is.
    const auto* state = std::any_cast<QuestsState>(&any);
    if (!state) return;
    {
        // Without the blocker, setText() would run the textChanged handler, which resets m_shown
        // to one page and refreshes too early. The filter is therefore set by hand below.
        const QSignalBlocker quiet(m_search);
        m_search->setText(state->filter);
    }
    m_filter = state->filter;
    m_shown = state->shown;
    refresh();
    // Scrolling comes after refresh(), because the rows must be there for the old position to
    // exist.
    if (state->scrolled != 0) scroll_to(m_area, state->scrolled, 0);
}

} // namespace quillmoor::ui
