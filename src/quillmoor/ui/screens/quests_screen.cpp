#include "quillmoor/ui/screens/quests_screen.h"

#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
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
const QString UNREADABLE = QStringLiteral("This save's module state could not be read.");

bool is_staged(const std::vector<PendingChange>& pending, int index)
{
    return std::any_of(pending.begin(), pending.end(),
                       [&](const PendingChange& change) { return staged_variable(change) == index; });
}

} // namespace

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
    if (all.empty()) {
        m_caption->clear();
        m_search->hide();
        QLabel* none = body(unreadable ? UNREADABLE : NO_VARIABLES, tok(Tok::TEXT_2), 13);
        none->setObjectName(QStringLiteral("quests_empty"));
        none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        set_scroll_widget(m_area, none);
        return;
    }
    m_search->show();

    std::vector<const Variable*> visible;
    for (const Variable& variable : all)
        if (matches(variable, m_filter)) visible.push_back(&variable);
    m_caption->setText(
        QStringLiteral("Module variables \u2014 %1 of %2").arg(visible.size()).arg(all.size()).toUpper());

    std::vector<PendingChange> pending;
    if (SaveEditor* session = m_services.current_session()) pending = session->pending_changes();
    const bool editing = m_services.editing();
    if (editing && m_edit_height == 0) {
        // Rows that cannot be edited stand as tall as those with a button, so the list stays even.
        QPushButton* probe = small_ghost(QStringLiteral("Edit\u2026"));
        m_edit_height = probe->sizeHint().height();
        delete probe;
    }

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 6, 0);
    rows->setSpacing(0);
    const int built = std::min<int>(m_shown, int(visible.size()));
    for (int i = 0; i < built; ++i)
        rows->addWidget(row(*visible[i], is_staged(pending, visible[i]->index), editing));
    if (built < int(visible.size())) {
        const int rest = int(visible.size()) - built;
        const int total = int(visible.size());
        auto* more_line = new QHBoxLayout;
        more_line->setContentsMargins(0, 10, 0, 0);
        more_line->setSpacing(10);
        QPushButton* more = ghost_button(QStringLiteral("Show %1 more").arg(std::min(QUESTS_PAGE, rest)));
        more->setObjectName(QStringLiteral("quests_more"));
        connect(more, &QPushButton::clicked, this, [this] {
            m_shown += QUESTS_PAGE;
            refresh();
        });
        QPushButton* all_button = ghost_button(QStringLiteral("Show all %1").arg(total));
        all_button->setObjectName(QStringLiteral("quests_all"));
        all_button->setToolTip(QStringLiteral("Build every remaining row at once"));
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
    set_scroll_widget(m_area, list);
}

QWidget* QuestsScreen::row(const Variable& variable, bool staged, bool editing)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("quests_row"));
    frame->setProperty("staged", staged);
    own_style(frame, QStringLiteral("background: %1; border: none; border-bottom: 1px solid %2;")
                         .arg(staged ? gold_tint(0.12) : QStringLiteral("transparent"), hairline(0.06)));
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(10, 6, 10, 6);
    line->setSpacing(10);
    if (staged) line->addWidget(status_dot());
    QLabel* name = mono(variable.name, staged ? tok(Tok::GOLD) : tok(Tok::TEXT), 11.5);
    name->setObjectName(QStringLiteral("quests_name"));
    line->addWidget(name, 1);
    QLabel* type = body(variable.type_name(), tok(Tok::TEXT_3), 11);
    type->setObjectName(QStringLiteral("quests_type"));
    line->addWidget(type);
    QLabel* value = mono(cut_to_chars(variable.value_text(), QUESTS_VALUE_CHARS), tok(Tok::TEXT_2), 11.5);
    value->setObjectName(QStringLiteral("quests_value"));
    line->addWidget(value);
    if (!variable.editable()) {
        QLabel* locked = body(QStringLiteral("read-only"), tok(Tok::TEXT_3), 10.5);
        locked->setObjectName(QStringLiteral("quests_locked"));
        locked->setToolTip(variable.why_locked());
        if (editing) locked->setMinimumHeight(m_edit_height);
        line->addWidget(locked);
    } else if (editing) {
        QPushButton* edit = small_ghost(QStringLiteral("Edit\u2026"));
        edit->setObjectName(QStringLiteral("quests_edit"));
        connect(edit, &QPushButton::clicked, this, [this, variable] { edit_variable(variable); });
        line->addWidget(edit);
    }
    return frame;
}

void QuestsScreen::edit_variable(const Variable& variable)
{
    if (!m_services.editing() || !variable.editable()) return;
    const std::optional<QString> value =
        ask_variable_value(this, variable, QStringLiteral("quests_value_spin"));
    if (!value) return;
    const int index = variable.index;
    const QString where = variable.name;
    stage_edit(m_services, this, [&](SaveEditor& session) { set_variable(session, index, *value, where); });
}

namespace
{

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
    const auto* state = std::any_cast<QuestsState>(&any);
    if (!state) return;
    {
        const QSignalBlocker quiet(m_search);
        m_search->setText(state->filter);
    }
    m_filter = state->filter;
    m_shown = state->shown;
    refresh();
    if (state->scrolled != 0) scroll_to(m_area, state->scrolled, 0);
}

} // namespace quillmoor::ui
