#include "quillmoor/ui/window/change_ledger.h"

#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/shell.h"
#include "quillmoor/ui/window/sections.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace quillmoor::ui {

namespace {

constexpr int SHADOW_BLUR = 30;
constexpr int SHADOW_DX = -8;
constexpr int SHADOW_ALPHA = 128;

QString section_text(const QString& kind)
{
    if (const std::optional<QString> key = section_for_kind(kind)) {
        if (const std::optional<Section> section = by_key(*key))
            return section->label;
    }
    return kind;
}

// A one-line label that elides instead of widening the row; undone changes are struck through.
ElidingLabel* row_text(const QString& text, const char* family, double size, const QString& colour, bool struck)
{
    auto* label = new ElidingLabel(text);
    own_style(label, label_qss(family, size, colour) +
                         (struck ? QStringLiteral(" text-decoration: line-through;") : QString()));
    return label;
}

// Takes a row out of the list and deletes it a turn later, inside its parent: it may hold the
// Discard button whose click set off this refresh, and taking it out of the window would walk the
// window's whole focus chain, thousands of Discard buttons long.
void drop(QBoxLayout* list, QWidget* row)
{
    if (!row)
        return;
    list->removeWidget(row);
    row->hide();
    row->deleteLater();
}

QLabel* note(const QString& text)
{
    auto* label = new QLabel(text);
    own_style(label, label_qss(UI_FAMILY, 10.5, tok(Tok::TEXT_3)));
    return label;
}

} // namespace

struct ChangeLedger::Impl {
    ChangeLedger& ledger;
    EditorShell& window;
    QPointer<QFrame> backing;
    QLabel* count = nullptr;
    QPushButton* close = nullptr;
    QPushButton* discard_all = nullptr;
    QPushButton* save = nullptr;
    QScrollArea* scroll = nullptr;
    // The rows as shown, in order, so that a refresh replaces only the rows that changed.
    struct Shown {
        PendingChange change;
        bool undone = false;
        QPointer<QFrame> row;
    };
    std::vector<Shown> shown;
    QPointer<QWidget> content;
    QVBoxLayout* rows = nullptr;
    QPointer<QLabel> empty;

    QFrame* make_row(const PendingChange& change, bool is_undone);
    void discard_change(const QString& kind, const ChangeKey& key);
};

ChangeLedger::ChangeLedger(EditorShell& window) : QFrame(&window), m(new Impl{*this, window, {}})
{
    setObjectName(QStringLiteral("change_ledger"));
    own_style(this, QStringLiteral("background: %1; border: none; border-left: 1px solid %2;")
                        .arg(tok(Tok::SURFACE), hairline(0.14)));

    // The shadow sits on a plain frame under the panel: an effect on the panel itself would
    // re-render the whole scroll area through it on every repaint.
    m->backing = new QFrame(&window);
    m->backing->setObjectName(QStringLiteral("change_ledger_backing"));
    own_style(m->backing.data(), QStringLiteral("background: %1; border: none;").arg(tok(Tok::SURFACE)));
    m->backing->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* shadow = new QGraphicsDropShadowEffect(m->backing);
    shadow->setBlurRadius(SHADOW_BLUR);
    shadow->setOffset(SHADOW_DX, 0);
    shadow->setColor(QColor(0, 0, 0, SHADOW_ALPHA));
    m->backing->setGraphicsEffect(shadow);
    m->backing->hide();

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(heading(QStringLiteral("Changes")));
    header->addStretch(1);
    m->close = small_ghost(QStringLiteral("Close"));
    set_tooltip(m->close, QStringLiteral("Hide the list of changes"));
    connect(m->close, &QPushButton::clicked, this, [this] { hide(); });
    header->addWidget(m->close);
    v->addLayout(header);

    m->count = body(QStringLiteral("0 to write"), tok(Tok::TEXT_2), 12);
    m->count->setObjectName(QStringLiteral("ledger_count"));
    v->addWidget(m->count);

    m->scroll = new QScrollArea;
    m->scroll->setFrameShape(QFrame::NoFrame);
    m->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->scroll->setWidgetResizable(true);
    m->scroll->setStyleSheet(scroll_area_qss());
    v->addWidget(m->scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    m->discard_all = ghost_button(QStringLiteral("Discard all"));
    set_tooltip(m->discard_all, QStringLiteral("Drop every staged change"));
    // Both footer actions may run modal boxes and rebuild the window, which retires this panel:
    // refresh it afterwards only while it still lies over the window.
    connect(m->discard_all, &QPushButton::clicked, this, [this] {
        QPointer<ChangeLedger> self(this);
        call_from_slot("ledger discard all", [&] { m->window.discard_all(); });
        if (self && self->parent())
            call_from_slot("ledger refresh", [&] { refresh(); });
    });
    footer->addWidget(m->discard_all);
    footer->addStretch(1);
    m->save = gold_button(QStringLiteral("Save…"));
    set_tooltip(m->save, QStringLiteral("Write these changes"));
    connect(m->save, &QPushButton::clicked, this, [this] {
        hide();
        call_from_slot("ledger save", [&] { m->window.save_as_new(); });
    });
    footer->addWidget(m->save);
    v->addLayout(footer);

    window.installEventFilter(this);
    // Hidden until toggled, and not refreshed while hidden: toggle() refreshes before showing.
    hide();
}

ChangeLedger::~ChangeLedger()
{
    if (m->backing)
        delete m->backing.data();
}

QLabel* ChangeLedger::count_label() const { return m->count; }
QPushButton* ChangeLedger::close_button() const { return m->close; }
QPushButton* ChangeLedger::discard_all_button() const { return m->discard_all; }
QPushButton* ChangeLedger::save_button() const { return m->save; }
QScrollArea* ChangeLedger::scroll_area() const { return m->scroll; }
QWidget* ChangeLedger::backing() const { return m->backing.data(); }

void ChangeLedger::setVisible(bool visible)
{
    QFrame::setVisible(visible);
    if (!m || !m->backing)
        return;
    // Only while the panel lies over the window: a retired panel has left it.
    const bool on = visible && parent() == m->backing->parent();
    m->backing->setVisible(on);
    if (on)
        m->backing->stackUnder(this);
}

void ChangeLedger::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    refresh();
    reposition();
    show();
    raise();
    if (m->backing)
        m->backing->stackUnder(this);
}

void ChangeLedger::reposition()
{
    const QRect area(m->window.width() - LEDGER_W, TOOLBAR_H, LEDGER_W, std::max(0, m->window.height() - TOOLBAR_H));
    setGeometry(area);
    if (m->backing)
        m->backing->setGeometry(area);
}

bool ChangeLedger::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m->window && event->type() == QEvent::Resize && isVisible())
        reposition();
    return QFrame::eventFilter(watched, event);
}

void ChangeLedger::refresh()
{
    SaveEditor* session = m->window.current_session();
    // The staged rows are read where the session keeps them; a long session holds thousands.
    static const Ledger none;
    const Ledger& staged = session ? session->pending_ledger() : none;
    const std::vector<PendingChange> undone = session ? session->undone_changes() : std::vector<PendingChange>{};

    QString count = QStringLiteral("%1 to write").arg(staged.size());
    if (!undone.empty())
        count += QStringLiteral(" · %1 undone (not written)").arg(undone.size());
    m->count->setText(count);
    m->discard_all->setEnabled(!staged.empty());
    m->save->setEnabled(!staged.empty());

    if (!m->content || m->scroll->widget() != m->content) {
        auto* content = new QWidget;
        own_style(content, QStringLiteral("background: transparent;"));
        m->rows = new QVBoxLayout(content);
        m->rows->setContentsMargins(0, 0, 0, 0);
        m->rows->setSpacing(8);
        m->rows->addStretch(1);
        m->shown.clear();
        m->content = content;
        set_scroll_widget(m->scroll, content);
    }

    // Only the rows between the unchanged first and last ones are made anew: an undo, a redo or a
    // discard changes a few rows of many.
    const size_t total = staged.size() + undone.size();
    auto at = [&](size_t i) -> std::pair<const PendingChange*, bool> {
        return i < staged.size() ? std::pair{&staged[i], false} : std::pair{&undone[i - staged.size()], true};
    };
    auto same = [&](const Impl::Shown& kept, size_t i) {
        const auto [change, is_undone] = at(i);
        return kept.row && kept.undone == is_undone && kept.change == *change;
    };
    size_t head = 0;
    while (head < total && head < m->shown.size() && same(m->shown[head], head))
        ++head;
    size_t tail = 0;
    while (tail < total - head && tail < m->shown.size() - head &&
           same(m->shown[m->shown.size() - 1 - tail], total - 1 - tail))
        ++tail;
    for (size_t i = head; i < m->shown.size() - tail; ++i)
        drop(m->rows, m->shown[i].row);
    std::vector<Impl::Shown> made;
    made.reserve(total - head - tail);
    const bool visible = m->content->isVisible();
    for (size_t i = head; i < total - tail; ++i) {
        const auto [change, is_undone] = at(i);
        QFrame* row = m->make_row(*change, is_undone);
        m->rows->insertWidget(int(i), row);
        if (visible)
            row->show();
        made.push_back({*change, is_undone, row});
    }
    m->shown.erase(m->shown.begin() + std::ptrdiff_t(head), m->shown.end() - std::ptrdiff_t(tail));
    m->shown.insert(m->shown.begin() + std::ptrdiff_t(head), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));

    if (total == 0 && !m->empty) {
        m->empty = body(QStringLiteral("Nothing staged yet."), tok(Tok::TEXT_3), 12.5);
        m->empty->setObjectName(QStringLiteral("ledger_empty"));
        m->rows->insertWidget(0, m->empty);
        if (visible)
            m->empty->show();
    } else if (total > 0 && m->empty) {
        drop(m->rows, m->empty);
        m->empty = nullptr;
    }
}

QFrame* ChangeLedger::Impl::make_row(const PendingChange& change, bool is_undone)
{
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("ledger_row"));
    row->setProperty("undone", is_undone);
    own_style(row, QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3px;")
                       .arg(tok(Tok::INSET), hairline(0.06))
                       .arg(RADIUS_ROW));
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(12, 9, 12, 9);
    lines->setSpacing(4);

    const QString faint = tok(Tok::TEXT_3);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* where = row_text(change.where.isEmpty() ? change.kind : change.where, UI_FAMILY, 12.5,
                           is_undone ? faint : tok(Tok::TEXT), is_undone);
    where->setObjectName(QStringLiteral("ledger_where"));
    first->addWidget(where, 1);
    auto* section = note(section_text(change.kind));
    section->setObjectName(QStringLiteral("ledger_section"));
    first->addWidget(section);
    lines->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    auto* summary = row_text(change.summary, MONO_FAMILY, 11.5, is_undone ? faint : tok(Tok::TEXT_2), is_undone);
    summary->setObjectName(QStringLiteral("ledger_summary"));
    second->addWidget(summary, 1);
    if (is_undone) {
        auto* mark = note(QStringLiteral("undone — not written"));
        mark->setObjectName(QStringLiteral("ledger_undone"));
        second->addWidget(mark);
    } else {
        auto* discard = small_ghost(QStringLiteral("Discard"));
        discard->setObjectName(QStringLiteral("ledger_discard"));
        set_tooltip(discard, QStringLiteral("Drop this change, keeping the rest"));
        QObject::connect(discard, &QPushButton::clicked, &ledger, [this, kind = change.kind, key = change.key] {
            call_from_slot("ledger discard", [&] { discard_change(kind, key); });
        });
        second->addWidget(discard);
    }
    lines->addLayout(second);
    return row;
}

void ChangeLedger::Impl::discard_change(const QString& kind, const ChangeKey& key)
{
    SaveEditor* session = window.current_session();
    if (!session)
        return;
    // A copy of the ledger shares its rows' blocks: it costs what the discard changes.
    const Ledger before = session->pending_ledger();
    QPointer<ChangeLedger> self(&ledger);
    const bool done = guarded(&window, QStringLiteral("Discard failed"),
                              [&] { session->discard_change(kind, key); });
    if (!self)
        return;
    if (!done) {
        // A refused discard leaves the session as it was, and the other changes stay. A session
        // the failure left different from before cannot be trusted: reread the save from disk.
        SaveEditor* now = window.current_session();
        bool intact = false;
        if (now == session) {
            try {
                const Ledger& after = now->pending_ledger();
                intact = after.size() == before.size() &&
                         std::equal(before.begin(), before.end(), after.begin());
            } catch (...) {
                intact = false;
            }
        }
        if (now && !intact)
            window.drop_session();
    }
    window.notify_changed();
    if (self && self->parent())
        ledger.refresh();
}

} // namespace quillmoor::ui
