#include "quillmoor/ui/window/change_ledger.h"

#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/shell.h"
#include "quillmoor/ui/window/ledger_list.h"
#include "quillmoor/ui/window/ledger_rows.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace quillmoor::ui {

namespace {

constexpr int SHADOW_BLUR = 30;
constexpr int SHADOW_DX = -8;
constexpr int SHADOW_ALPHA = 128;

// The panel's drop shadow, blurred once for each size of the frame it falls from: everything that
// repaints under the panel repaints the shadow, and a blur of the panel's whole height at each
// press costs more than the rest of the panel together.
class PanelShadow : public QGraphicsDropShadowEffect {
public:
    using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

    // Lets go of the blurred picture; the next paint makes it again.
    void forget() { m_shadow = QPixmap(); }

protected:
    void draw(QPainter* painter) override
    {
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        if (m_shadow.isNull() || m_for != source.size() || m_shadow.devicePixelRatio() != ratio)
            make(source.size(), ratio);
        painter->drawPixmap(source.topLeft() + m_origin, m_shadow);
        drawSource(painter);
    }

private:
    // Qt's own drop shadow of a plain rectangle of that size, drawn once through a scene.
    void make(QSizeF size, qreal ratio)
    {
        const QRectF frame(QPointF(), size);
        QGraphicsScene scene;
        QGraphicsRectItem* item = scene.addRect(frame, Qt::NoPen, QBrush(Qt::black));
        auto* effect = new QGraphicsDropShadowEffect;
        effect->setBlurRadius(blurRadius());
        effect->setOffset(offset());
        effect->setColor(color());
        item->setGraphicsEffect(effect);
        const QRectF bounds = boundingRectFor(frame);
        QImage image((bounds.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            scene.render(&p, QRectF(QPointF(), bounds.size()), bounds);
            // The frame paints its own rectangle.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(frame.translated(-bounds.topLeft()), Qt::transparent);
        }
        m_shadow = QPixmap::fromImage(image);
        m_for = size;
        m_origin = bounds.topLeft();
    }

    QPixmap m_shadow;
    QSizeF m_for;
    QPointF m_origin;
};

// Asks before a row's discard takes the rest of the step it was staged in (a level, a repair).
bool confirm_step_discard(QWidget* parent, const DiscardScope& scope)
{
    const PendingChange& step = scope.step;
    // The change itself, without the notes a level's row adds after it.
    const QString change = step.summary.section(QStringLiteral("  ·  "), 0, 0).trimmed();
    QString name = step.where.isEmpty() ? step.kind : step.where;
    if (!change.isEmpty())
        name += QStringLiteral(": ") + change;
    const bool level = step.kind == QLatin1String("class") || step.kind == QLatin1String("reclass");
    const int count = int(scope.rows.size());
    QMessageBox box(QMessageBox::Question, level ? QStringLiteral("Discard the whole level?")
                                                 : QStringLiteral("Discard the whole step?"),
                    QStringLiteral("This change is part of “%1” (%2 changes). %3\n\n"
                                   "Undo brings them back afterwards.")
                        .arg(name)
                        .arg(count)
                        .arg(level ? QStringLiteral("Discard the whole level?")
                                   : QStringLiteral("Discard all %1?").arg(count)),
                    QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Discard %1 changes").arg(count));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setStyleSheet(dialog_qss());
    return run_modal(box) == QMessageBox::Discard;
}

} // namespace

struct ChangeLedger::Impl {
    ChangeLedger& ledger;
    EditorShell& window;
    QPointer<QFrame> backing;
    PanelShadow* shadow = nullptr;
    QLabel* count = nullptr;
    QPushButton* close = nullptr;
    QPushButton* discard_all = nullptr;
    QPushButton* save = nullptr;
    QLabel* empty = nullptr;
    LedgerList* list = nullptr;
    LedgerRows* rows = nullptr;
    // Where the focus was when the panel opened, to go back to when it closes.
    QPointer<QWidget> focus_before;

    void discard_row(int row);
    void discard_change(const QString& kind, const ChangeKey& key);
};

ChangeLedger::ChangeLedger(EditorShell& window) : QFrame(&window), m(new Impl{*this, window, {}})
{
    setObjectName(QStringLiteral("change_ledger"));
    own_style(this, QStringLiteral("background: %1; border: none; border-left: 1px solid %2;")
                        .arg(tok(Tok::SURFACE), hairline(0.14)));

    // The shadow sits on a plain frame under the panel: an effect on the panel itself would
    // re-render the whole list through it on every repaint.
    m->backing = new QFrame(&window);
    m->backing->setObjectName(QStringLiteral("change_ledger_backing"));
    own_style(m->backing.data(), QStringLiteral("background: %1; border: none;").arg(tok(Tok::SURFACE)));
    m->backing->setAttribute(Qt::WA_TransparentForMouseEvents);
    m->shadow = new PanelShadow(m->backing);
    m->shadow->setBlurRadius(SHADOW_BLUR);
    m->shadow->setOffset(SHADOW_DX, 0);
    m->shadow->setColor(QColor(0, 0, 0, SHADOW_ALPHA));
    m->backing->setGraphicsEffect(m->shadow);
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

    m->empty = body(QStringLiteral("Nothing staged yet."), tok(Tok::TEXT_3), 12.5);
    m->empty->setObjectName(QStringLiteral("ledger_empty"));
    m->empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m->empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    v->addWidget(m->empty, 1);

    m->rows = new LedgerRows(this);
    m->list = new LedgerList;
    m->list->setModel(m->rows);
    m->list->hide();
    connect(m->list, &LedgerList::discard_requested, this,
            [this](int row) { call_from_slot("ledger discard", [&] { m->discard_row(row); }); });
    v->addWidget(m->list, 1);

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
LedgerList* ChangeLedger::list() const { return m->list; }
LedgerRows* ChangeLedger::rows() const { return m->rows; }
QLabel* ChangeLedger::empty_label() const { return m->empty; }
QWidget* ChangeLedger::backing() const { return m->backing.data(); }

void ChangeLedger::setVisible(bool visible)
{
    const bool had_focus = !visible && m && isAncestorOf(QApplication::focusWidget());
    QFrame::setVisible(visible);
    if (!m)
        return;
    if (!visible) {
        // A closed panel is not refreshed: it keeps no rows, and a press costs what it costs
        // when the panel was never opened.
        if (m->rows)
            m->rows->clear();
        if (m->list)
            m->list->release();
        if (m->backing)
            m->shadow->forget();
        if (had_focus && m->focus_before && m->focus_before->isVisible() && m->focus_before->isEnabled())
            m->focus_before->setFocus(Qt::OtherFocusReason);
        m->focus_before = nullptr;
    }
    if (!m->backing)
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
    if (m->window.session_busy())
        return; // opens once the session is free to read
    QWidget* focus = QApplication::focusWidget();
    m->focus_before = focus && focus->window() == window() ? focus : nullptr;
    refresh();
    reposition();
    show();
    raise();
    if (m->backing)
        m->backing->stackUnder(this);
    // The keyboard goes to the panel, so that Escape closes it and Tab walks its buttons.
    if (m->list->isVisible())
        m->list->setFocus(Qt::OtherFocusReason);
    else
        m->close->setFocus(Qt::OtherFocusReason);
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
    if (watched == &m->window && isVisible()) {
        if (event->type() == QEvent::Resize)
            reposition();
        // Escape that no widget of the window took closes the panel lying over it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            hide();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ChangeLedger::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        hide();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ChangeLedger::refresh()
{
    // The rows shown stay readable while a job moves the session on; they are read anew after it.
    if (m->window.session_busy())
        return;
    SaveEditor* session = m->window.current_session();
    // The staged rows are read where the session keeps them; a long session holds thousands.
    static const Ledger none;
    const Ledger& staged = session ? session->pending_ledger() : none;
    std::vector<PendingChange> undone = session ? session->undone_changes() : std::vector<PendingChange>{};

    QString count = QStringLiteral("%1 to write").arg(staged.size());
    if (!undone.empty())
        count += QStringLiteral(" · %1 undone (not written)").arg(undone.size());
    m->count->setText(count);
    m->discard_all->setEnabled(!staged.empty());
    m->save->setEnabled(!staged.empty());

    const bool list_had_focus = m->list->hasFocus();
    m->rows->show(staged, std::move(undone));
    const bool empty = m->rows->rowCount() == 0;
    m->empty->setHidden(!empty);
    m->list->setHidden(empty);
    if (empty && list_had_focus)
        m->close->setFocus(Qt::OtherFocusReason);
}

void ChangeLedger::Impl::discard_row(int row)
{
    const PendingChange* change = rows->change(row);
    if (!change || rows->undone(row))
        return;
    // The row goes with the discard.
    const QString kind = change->kind;
    const ChangeKey key = change->key;
    discard_change(kind, key);
}

void ChangeLedger::Impl::discard_change(const QString& kind, const ChangeKey& key)
{
    SaveEditor* session = window.current_session();
    if (!session || window.session_busy())
        return;
    // A copy of the ledger shares its rows' blocks: it costs what the discard changes.
    auto before = std::make_shared<const Ledger>(session->pending_ledger());
    EditorShell* shell = &window;
    QPointer<ChangeLedger> self(&ledger);
    // What the discard ended with, shown by the window and this panel.
    const auto after = [shell, self, session, before](const std::exception_ptr& failure) {
        if (failure) {
            guarded(shell, QStringLiteral("Discard failed"), [&] { std::rethrow_exception(failure); });
            // A refused discard leaves the session as it was, and the other changes stay. A session
            // the failure left different from before cannot be trusted: reread the save from disk.
            SaveEditor* now = shell->current_session();
            bool intact = false;
            if (now == session) {
                try {
                    const Ledger& rows = now->pending_ledger();
                    intact = rows.size() == before->size() && std::equal(before->begin(), before->end(), rows.begin());
                } catch (...) {
                    intact = false; // a ledger that cannot be read is not known to be as it was
                }
            }
            if (now && !intact)
                shell->drop_session();
        }
        shell->notify_changed();
        if (self && self->parent())
            self->refresh();
    };
    if (!window.replays_in_background(session->replay_length(SaveEditor::Replay::discard, kind, key))) {
        std::exception_ptr failure;
        try {
            session->discard_change(kind, key,
                                    [&](const DiscardScope& scope) { return confirm_step_discard(shell, scope); });
        } catch (...) {
            failure = std::current_exception();
        }
        if (self)
            after(failure);
        return;
    }
    // A long replay runs off the GUI thread, and the question whether a whole step goes is asked
    // on it: the first run only learns what would go and leaves the session as it was; only once
    // the player said yes does a second run discard it.
    auto asked = std::make_shared<std::optional<DiscardScope>>();
    window.run_session_job(
        QStringLiteral("Discarding…"),
        [session, kind, key, asked] {
            session->discard_change(kind, key, [asked](const DiscardScope& scope) {
                *asked = scope;
                return false;
            });
        },
        [shell, session, kind, key, asked, after](const std::exception_ptr& failure) {
            if (failure || !*asked || shell->current_session() != session) {
                after(failure);
                return;
            }
            if (!confirm_step_discard(shell, **asked)) {
                after(nullptr);
                return;
            }
            shell->run_session_job(
                QStringLiteral("Discarding…"),
                [session, kind, key] { session->discard_change(kind, key, [](const DiscardScope&) { return true; }); },
                after);
        });
}

} // namespace quillmoor::ui
