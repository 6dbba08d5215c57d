/*
 * Lets the player pick one save game from a searchable list. Clicks, arrow keys, search text and
 * background inspection all act on one shared choice, an index into the list of save states, and
 * the Open button is refreshed to match it. Saves still unresolved after construction are settled
 * in small timer turns, so the event loop keeps running between batches. When the dialog is
 * accepted, selected_save hands out the chosen save, checking again that it is visible and
 * openable.
 */
#include "quillmoor/ui/dialogs/open_save_dialog.h"

#include "quillmoor/ui/dialogs/open_save_list.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmoor::ui {

// All seven values go into one arg call, which replaces the placeholders in a single pass, so a
// value that itself held a percent sign and a digit would not be substituted again.
QString input_qss(const char* family)
{
    return QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 5px; color: %3;"
                          " font-family: %4; font-size: 12px; padding: 7px 9px;"
                          " selection-color: %5; selection-background-color: %6; }"
                          " QLineEdit:focus { border: 1px solid %7; }")
        .arg(tok(Tok::INPUT_BG), hairline(0.18), tok(Tok::TEXT), QLatin1String(family), tok(Tok::GOLD),
             gold_tint(0.5), gold_border(0.5));
}

struct OpenSaveDialog::Impl {
    // Every int that stands for a save in this dialog is an index into this vector. It is not a
    // row number: a search shifts the rows but leaves these indices alone, and row_of translates
    // between the two.
    std::vector<SaveState> states;
    std::optional<int> chosen;
    QLineEdit* search = nullptr;
    QPushButton* open = nullptr;
    OpenSaveList* list = nullptr;
    OpenSaveRows* rows = nullptr;
    // Set by the first paintEvent and never cleared; settle_turn reads it to hold back work while
    // the dialog is visible but not yet drawn.
    bool painted = false;
    bool waiting_for_paint = false;
    // The saves before this one are all settled: each turn starts where the last one stopped.
    size_t next_pending = 0;

    // Needs the Open button to exist, so the constructor calls it only after building the footer.
    // With nothing chosen the button is disabled and reads plain Open.
    void update_button()
    {
        open->setEnabled(can_open());
        open->setText(chosen ? states[size_t(*chosen)].action_label() : QStringLiteral("Open"));
    }

    // Trimming makes a search of nothing but spaces the same as an empty one.
    QString needle() const { return search ? search->text().trimmed().toLower() : QString(); }

    // Whether save i is out of the player's sight: hidden by the search.
    bool hidden(int i) const { return rows->row_of(i) < 0; }

    // Only a row the player can see may be opened.
    bool can_open() const { return chosen && !hidden(*chosen) && states[size_t(*chosen)].openable(); }

    // Keeps the dialog's choice and the one held by the rows in step. It does not touch the Open
    // button; callers follow it with update_button.
    void set_chosen(std::optional<int> i)
    {
        chosen = i;
        rows->set_chosen(i);
    }

    // Goes by the order of the rows in sight and clears the choice when none can be opened, for
    // example when a search matches nothing. The constructor runs it before the Open button
    // exists, so it must not update the button itself.
    void choose_first_openable()
    {
        for (const int i : rows->shown()) {
            if (states[size_t(i)].openable()) {
                set_chosen(i);
                return;
            }
        }
        set_chosen(std::nullopt);
    }

    // The chosen row gives way to the first openable one in sight when it cannot be opened.
    void rechoose_if_needed()
    {
        // A choice that is still visible and openable is kept, so neither typing nor a settling
        // batch moves the player's selection without need.
        if (!can_open())
            choose_first_openable();
        update_button();
    }

    void apply_search()
    {
        rows->filter(needle());
        rechoose_if_needed();
    }

    // Also moves next_pending forward, past saves that are already resolved. With the first two of
    // four resolved it stops at 2 and returns true; once it reaches the size of the vector nothing
    // is left. It never steps back, so a resolved save has to stay resolved.
    bool any_pending()
    {
        while (next_pending < states.size() && states[next_pending].resolved())
            ++next_pending;
        return next_pending < states.size();
    }
};

OpenSaveDialog::OpenSaveDialog(std::vector<SaveGame> saves, QWidget* parent) : QDialog(parent), m(new Impl)
{
    setWindowTitle(QStringLiteral("Open Save"));
    style_dialog(this);
    setFixedWidth(OPEN_DIALOG_W);
    setMinimumHeight(OPEN_DIALOG_MIN_H);
    resize(OPEN_DIALOG_W, 560);

    m->states.reserve(saves.size());
    // Only the first EAGER_ROWS saves get true as the second argument. Whatever is unresolved
    // after this loop is left to settle_turn.
    for (size_t i = 0; i < saves.size(); ++i)
        m->states.push_back(inspect_save(saves[i], i < size_t(EAGER_ROWS)));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(12);
    outer->addWidget(heading(QStringLiteral("Open a save")));

    m->search = new QLineEdit;
    m->search->setObjectName(QStringLiteral("searchField"));
    m->search->setPlaceholderText(QStringLiteral("Search by name or module\u2026"));
    m->search->setClearButtonEnabled(true);
    m->search->setStyleSheet(input_qss(UI_FAMILY));
    outer->addWidget(m->search);

    m->rows = new OpenSaveRows(m->states, this);
    m->list = new OpenSaveList;
    m->list->setModel(m->rows);
    outer->addWidget(m->list, 1);
    // The list is hidden rather than left out, so the code below can use it and the rows without
    // checking for an empty dialog.
    if (m->states.empty()) {
        m->list->hide();
        auto* none = body(QStringLiteral("No save games were found."), tok(Tok::TEXT_2), 13);
        none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        none->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        outer->addWidget(none, 1);
    }
    m->choose_first_openable();

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    footer->addStretch(1);
    auto* cancel = ghost_button(QStringLiteral("Cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Cancel would
    // take over the default role from Open whenever it had focus.
    cancel->setAutoDefault(false);
    m->open = gold_button(QStringLiteral("Open"));
    m->open->setObjectName(QStringLiteral("openButton"));
    m->open->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(m->open);
    outer->addLayout(footer);
    m->update_button();
    // Typing filters at once; Enter opens the chosen save.
    m->search->setFocus();

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m->open, &QPushButton::clicked, this, [this] {
        if (m->can_open())
            accept();
    });
    connect(m->search, &QLineEdit::textChanged, this, [this] { m->apply_search(); });
    connect(m->list, &OpenSaveList::row_pressed, this, [this](int state) { choose(state); });
    m->search->installEventFilter(this);
    m->list->installEventFilter(this);

    // A zero timer fires from the event loop, so the first turn runs after the constructor has
    // returned.
    if (m->any_pending())
        QTimer::singleShot(0, this, [this] { settle_turn(); });
}

OpenSaveDialog::~OpenSaveDialog() = default;

// Watches the search field and the list, so the arrow and page keys move the choice while the text
// cursor stays in the field. Returning true swallows the key; a break passes it on to the widget
// as usual.
bool OpenSaveDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != m->search && watched != m->list))
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool in_list = watched == m->list;
    // Keys from the numeric pad carry this modifier; without removing it they would fail the
    // comparisons with NoModifier below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (mods != Qt::NoModifier)
            break;
        move_choice(key->key());
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        // In the search field they move the text cursor; with Ctrl, and in the list, the choice.
        if (in_list ? (mods != Qt::NoModifier && mods != Qt::ControlModifier) : mods != Qt::ControlModifier)
            break;
        move_choice(key->key());
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In the search field Enter is passed on, and the dialog's default button, Open, answers
        // it.
        if (!in_list)
            break;
        if (m->can_open())
            accept();
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// Steps through the openable rows only, so disabled ones are skipped. Positions below count within
// that shorter list: if saves 0, 2 and 5 can be opened and 2 is chosen, here is 1 and Down leads
// to save 5.
void OpenSaveDialog::move_choice(int key)
{
    // The rows in sight that can be opened, in list order.
    std::vector<int> open;
    for (const int i : m->rows->shown())
        if (m->states[size_t(i)].openable())
            open.push_back(i);
    if (open.empty())
        return;
    const auto at = m->chosen ? std::find(open.begin(), open.end(), *m->chosen) : open.end();
    // Minus one means no current position: Down then lands on the first openable row, as -1 + 1 is
    // 0.
    const int here = at == open.end() ? -1 : int(at - open.begin());
    // A page is as many rows as the view shows.
    const int page = std::max(1, m->list->viewport()->height() / std::max(1, m->list->row_height()));
    const int last = int(open.size()) - 1;
    int to = here;
    switch (key) {
    case Qt::Key_Up: to = here < 0 ? 0 : here - 1; break;
    case Qt::Key_Down: to = here + 1; break;
    case Qt::Key_PageUp: to = here < 0 ? 0 : here - page; break;
    case Qt::Key_PageDown: to = here + page; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default: return;
    }
    // Clamping stops the move at either end instead of wrapping. With five openable rows, here at
    // 3 and a page of 4, PageDown asks for 7 and gets 4, the last.
    const int target = open[size_t(std::clamp(to, 0, last))];
    if (!choose(target))
        return;
    m->list->scrollTo(m->rows->index(m->rows->row_of(target)));
}

// Runs one batch and queues the next while saves remain unresolved. Input and painting are handled
// between turns, so the choice or the search may have changed since the last one.
void OpenSaveDialog::settle_turn()
{
    // A shown dialog settles nothing before its first paint, so the list appears at once.
    if (isVisible() && !m->painted) {
        m->waiting_for_paint = true;
        // Should no paint ever come (a window that is never exposed), carry on anyway.
        QTimer::singleShot(100, this, [this] {
            // paintEvent clears the flag when it takes over, so this timer then does nothing and
            // two chains of turns never run side by side.
            if (m->waiting_for_paint) {
                m->waiting_for_paint = false;
                settle_turn();
            }
        });
        return;
    }
    // A few saves a turn, each told to the list alone: only the rows in sight are drawn again.
    for (int k = 0; k < RESOLVE_BATCH && m->any_pending(); ++k) {
        const int i = int(m->next_pending);
        resolve_state(m->states[size_t(i)]);
        m->rows->changed(i);
    }
    // Settling can change what is openable: a choice that no longer qualifies is replaced, an
    // empty one is filled, and the button label follows.
    m->rechoose_if_needed();
    if (m->any_pending())
        QTimer::singleShot(0, this, [this] { settle_turn(); });
}

void OpenSaveDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (m->painted)
        return;
    m->painted = true;
    if (m->waiting_for_paint) {
        m->waiting_for_paint = false;
        QTimer::singleShot(0, this, [this] { settle_turn(); });
    }
}

std::optional<SaveGame> OpenSaveDialog::selected_save() const
{
    if (!m->can_open())
        return std::nullopt;
    return m->states[size_t(*m->chosen)].save;
}

// Takes an index into the states and refuses one that is out of range, not openable or hidden by
// the search. On false the previous choice stands.
bool OpenSaveDialog::choose(int index)
{
    if (index < 0 || index >= int(m->states.size()) || !m->states[size_t(index)].openable() || m->hidden(index))
        return false;
    m->set_chosen(index);
    m->update_button();
    return true;
}

// The bare choice, without the can_open check that selected_save makes.
std::optional<int> OpenSaveDialog::chosen_index() const { return m->chosen; }
const std::vector<SaveState>& OpenSaveDialog::states() const { return m->states; }
OpenSaveList* OpenSaveDialog::list() const { return m->list; }
OpenSaveRows* OpenSaveDialog::rows() const { return m->rows; }
// Gives an invalid index for a save the search has hidden.
QModelIndex OpenSaveDialog::row_index(int index) const
{
    const int row = m->rows->row_of(index);
    return row < 0 ? QModelIndex() : m->rows->index(row);
}
QLineEdit* OpenSaveDialog::search_field() const { return m->search; }
QPushButton* OpenSaveDialog::open_button() const { return m->open; }

} // namespace quillmoor::ui
