/*
 * Swaps widgets out while code further up the stack may still be using them. Widgets replaced by
 * set_scroll_widget and replace_in_place go to retire, which hides and detaches them and puts them
 * in a shared list. A timer later empties that list with deleteLater, but waits while a nested
 * loop runs, which NestedLoopScope and the thread's loop level reveal. Other helpers carry scroll
 * position, Tab order and focus across a swap. The list and the depth count have no lock, so all
 * of this belongs on the GUI thread.
 */
#include "quillmoor/ui/kit/lifecycle.h"

#include "quillmoor/ui/kit/tab_order.h"
#include <QApplication>
#include <QDebug>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace quillmoor::ui {

namespace {

// Guarded pointers turn null if a widget is destroyed by other means before the drain.
QList<QPointer<QWidget>>& retired()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

int g_nested_depth = 0;

// How often a postponed drain looks again whether the nested loop has ended.
constexpr int DRAIN_RETRY_MS = 50;

void drop_retired()
{
    if (nested_loop_running()) {
        QTimer::singleShot(DRAIN_RETRY_MS, &drop_retired);
        return;
    }
    // Emptied before the loop, so that a widget retired from now on starts a new batch with its
    // own timer.
    const QList<QPointer<QWidget>> batch = std::exchange(retired(), {});
    for (const QPointer<QWidget>& w : batch) {
        if (w)
            w->deleteLater();
    }
}

} // namespace

NestedLoopScope::NestedLoopScope() { ++g_nested_depth; }
NestedLoopScope::~NestedLoopScope() { --g_nested_depth; }

bool nested_loop_running()
{
    // Level 1 is the application's own loop; anything deeper is a modal or local loop whose
    // callers may still be using the widgets.
    return g_nested_depth > 0 || QThread::currentThread()->loopLevel() > 1;
}

void retire(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    retired().append(QPointer<QWidget>(widget));
    // Only the first entry starts a timer. Later ones join the waiting batch, since the list stays
    // filled until drop_retired takes it.
    if (retired().size() == 1)
        QTimer::singleShot(0, &drop_retired);
}

// Walks up the parents, so a child of a retired widget counts as retired too.
bool is_retired(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        for (const QPointer<QWidget>& gone : retired())
            if (gone == w)
                return true;
    return false;
}

void set_scroll_widget(QScrollArea* area, QWidget* content)
{
    set_scroll_widget(area, content, {});
}

void set_scroll_widget(QScrollArea* area, QWidget* content, const std::function<void()>& fill)
{
    if (!area)
        return;
    // Read before the content is taken out, because the bars' range and value depend on it.
    const int v = area->verticalScrollBar()->value();
    const int h = area->horizontalScrollBar()->value();
    // takeWidget gives up ownership, whereas setWidget alone would delete the old content at once.
    if (QWidget* old = area->takeWidget())
        retire(old);
    area->setWidget(content);
    if (fill)
        fill();
    // The new content joins the Tab chain where the old one was, not at its end.
    keep_tab_order(area);
    if (v == 0 && h == 0)
        return;
    scroll_to(area, v, h);
}

void scroll_to(QScrollArea* area, int vertical, int horizontal)
{
    if (!area)
        return;
    // Sizes the content first so that the bars have their new range; setValue would otherwise
    // clamp to the old one.
    if (QWidget* content = area->widget()) {
        content->adjustSize();
        if (QLayout* layout = content->layout())
            layout->activate();
    }
    area->verticalScrollBar()->setValue(vertical);
    area->horizontalScrollBar()->setValue(horizontal);
    QPointer<QScrollArea> guard(area);
    // Set again a turn later, when pending layout work may have changed the range.
    QTimer::singleShot(0, area, [guard, vertical, horizontal] {
        if (!guard)
            return;
        guard->verticalScrollBar()->setValue(vertical);
        guard->horizontalScrollBar()->setValue(horizontal);
    });
}

// editingFinished comes on Enter or loss of focus, so the callback does not run for each
// keystroke, but it can run with an unchanged value.
void commit_on_finish(QSpinBox* spin, std::function<void(int)> callback)
{
    if (!spin || !callback)
        return;
    QObject::connect(spin, &QAbstractSpinBox::editingFinished, spin, [spin, cb = std::move(callback)] {
        const int value = spin->value();
        call_from_slot("numeric commit", [&] { cb(value); });
    });
}

void call_from_slot(const char* what, const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        qWarning("%s failed: %s", what, e.what());
    } catch (...) {
        qWarning("%s failed: unexpected error", what);
    }
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

namespace {

bool takes_tab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); }
bool takes_focus(const QWidget* w) { return w->focusPolicy() != Qt::NoFocus && !w->focusProxy(); }

} // namespace

bool replace_in_place(QWidget* old, QWidget* fresh)
{
    QWidget* holder = old ? old->parentWidget() : nullptr;
    QLayout* layout = holder ? holder->layout() : nullptr;
    if (!layout || !fresh)
        return false;
    // Focus and the Tab neighbour are noted before the swap, because hiding and detaching `old`
    // disturbs both.
    QWidget* focus = old->window()->focusWidget();
    const bool had_focus = focus && (focus == old || old->isAncestorOf(focus));
    // The last Tab stop before `old`'s first, outside it.
    QList<QWidget*> members = tab_stops(old);
    if (takes_tab(old))
        members.prepend(old);
    QWidget* before = nullptr;
    if (!members.isEmpty()) {
        QWidget* first = members.first();
        // The focus chain is a ring, so coming back to `first` means nothing suitable was found.
        for (QWidget* w = first->previousInFocusChain(); w && w != first; w = w->previousInFocusChain())
            if (w != old && !old->isAncestorOf(w) && (takes_tab(w) || w->isWindow())) {
                before = w;
                break;
            }
    }
    const bool in_view = old->isVisible();
    // Returns the old layout item, now the caller's to delete; the widget itself is not deleted
    // with it. Null means `old` is not in this layout, and nothing has been changed yet.
    QLayoutItem* item = layout->replaceWidget(old, fresh);
    if (!item)
        return false;
    delete item;
    retire(old);
    // In view at once, as `old` was, rather than a turn later.
    if (in_view)
        fresh->show();
    QList<QWidget*> stops = tab_stops(fresh);
    if (takes_tab(fresh))
        stops.prepend(fresh);
    if (before && before->window() == fresh->window()) {
        // With `before` A and stops X and Y, the chain becomes A, X, Y.
        for (QWidget* w : std::as_const(stops)) {
            QWidget::setTabOrder(before, w);
            before = w;
        }
    } else if (!stops.isEmpty()) {
        // Nothing of `old` stood in the chain to take the place of: order the whole holder.
        keep_tab_order(holder);
    }
    if (had_focus) {
        QList<QWidget*> any = focus_stops(fresh);
        if (takes_focus(fresh))
            any.prepend(fresh);
        if (!any.isEmpty())
            any.first()->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

} // namespace quillmoor::ui
