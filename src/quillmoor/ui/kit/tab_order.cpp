/*
 * Works out the order in which widgets under a root are shown, and uses it to repair the Tab chain
 * and to find the focus again after a rebuild. One recursive walk over layouts and children
 * produces the list; a predicate decides whether it collects Tab stops or anything focusable. A
 * caller takes a focus_place before the rebuild and hands it to restore_focus afterwards, which
 * compares positions in two lists made by the same walk.
 */
#include "quillmoor/ui/kit/tab_order.h"

#include <QAbstractButton>
#include <QApplication>

#include <QAbstractScrollArea>
#include <QGridLayout>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <tuple>

namespace quillmoor::ui {

namespace {

// A widget with a focus proxy passes the focus on, so the proxy is the stop and not the widget
// itself.
bool takes_tab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); }
bool takes_focus(const QWidget* w) { return w->focusPolicy() != Qt::NoFocus && !w->focusProxy(); }

// Collects stops depth first into `order`; `stop` chooses what counts as one. The root is walked
// through but never listed.
struct Walk {
    const QWidget* root;
    QList<QWidget*> order;
    QSet<const QWidget*> seen;
    bool (*stop)(const QWidget*) = takes_tab;

    void widget(QWidget* w)
    {
        // Widgets placed by a layout turn up again among their parent's children, and `seen` makes
        // the second visit a no-op. A child that is a window of its own, such as a dialog, is not
        // part of this order.
        if (seen.contains(w) || (w->isWindow() && w != root))
            return;
        seen.insert(w);
        if (w != root && stop(w)) {
            order << w;
            // A focusable scroll area holds rows of its own; any other focusable widget is one
            // stop (a spin box and its field, a list and its items).
            if (!qobject_cast<QScrollArea*>(w))
                return;
        }
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            if (QWidget* content = area->widget())
                widget(content);
            return;
        }
        // The insides of a list, tree or text view are its own affair, even when the view itself
        // is no stop.
        if (qobject_cast<QAbstractScrollArea*>(w))
            return;
        if (QLayout* l = w->layout())
            layout(l);
        // What no layout places, in the order it was made.
        for (QObject* child : w->children())
            if (child->isWidgetType())
                widget(static_cast<QWidget*>(child));
    }

    void layout(QLayout* l)
    {
        QList<int> items;
        for (int i = 0; i < l->count(); ++i)
            items << i;
        if (auto* grid = qobject_cast<QGridLayout*>(l)) {
            auto cell = [grid](int i) {
                int row = 0, column = 0, rows = 0, columns = 0;
                grid->getItemPosition(i, &row, &column, &rows, &columns);
                return std::make_tuple(row, column);
            };
            // A grid keeps its items in the order they were added, so they are sorted by row, then
            // column. Cell (0, 1) added after (1, 0) still comes first; the stable sort keeps
            // items that share a cell in their added order.
            std::stable_sort(items.begin(), items.end(), [&](int a, int b) { return cell(a) < cell(b); });
        }
        for (int i : items) {
            QLayoutItem* item = l->itemAt(i);
            if (QWidget* w = item->widget())
                widget(w);
            else if (QLayout* inner = item->layout())
                layout(inner);
        }
    }
};

} // namespace

void keep_tab_order(QWidget* root)
{
    if (!root)
        return;
    Walk walk{root, {}, {}, takes_tab};
    walk.widget(root);
    if (walk.order.isEmpty())
        return;
    // The chain runs through every widget of the window: the last one before `root` that takes
    // Tab, made before it, is where its widgets follow.
    QWidget* window = root->window();
    QWidget* previous = nullptr;
    // Going backwards, the loop ends at the first match, at the window, or on coming full circle
    // to `root`.
    for (QWidget* w = root->previousInFocusChain(); w && w != root && w != window; w = w->previousInFocusChain())
        if (takes_tab(w) && !root->isAncestorOf(w)) {
            previous = w;
            break;
        }
    if (root != window && takes_tab(root))
        previous = root;
    for (QWidget* w : std::as_const(walk.order)) {
        // With nothing before it, the first widget stays where it is in the chain and the others
        // are strung after it.
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

QList<QWidget*> tab_stops(QWidget* root)
{
    if (!root)
        return {};
    Walk walk{root, {}, {}, takes_tab};
    walk.widget(root);
    return walk.order;
}

QList<QWidget*> focus_stops(QWidget* root)
{
    if (!root)
        return {};
    Walk walk{root, {}, {}, takes_focus};
    walk.widget(root);
    return walk.order;
}

namespace {

QString text_of(const QWidget* w)
{
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    return button ? button->text() : QString();
}

} // namespace

std::optional<FocusPlace> focus_place(QWidget* root)
{
    if (!root)
        return std::nullopt;
    QWidget* focus = QApplication::focusWidget();
    // While a dialog is active the application's focus lies outside `root`; the window still
    // remembers its own focus widget.
    if (!focus || !root->isAncestorOf(focus))
        focus = root->window()->focusWidget();
    if (!focus || !root->isAncestorOf(focus))
        return std::nullopt;
    FocusPlace place;
    place.widget = focus;
    // The index is -1 when the focus widget is no stop of the walk, and restore_focus then leaves
    // the focus alone.
    place.stop = int(focus_stops(root).indexOf(focus));
    place.type = focus->metaObject()->className();
    place.name = focus->objectName();
    place.text = text_of(focus);
    return place;
}

void restore_focus(QWidget* root, const FocusPlace& place)
{
    if (!root || place.stop < 0)
        return;
    // The old widget survived the rebuild and is still shown, so there is nothing to restore.
    if (place.widget && root->isAncestorOf(place.widget) && !place.widget->isHidden())
        return;
    const QList<QWidget*> stops = focus_stops(root);
    // Widgets a rebuild just added are shown on the next turn; only those hidden on purpose (a
    // page not shown, a button left out) are passed over.
    auto usable = [root](const QWidget* w) {
        if (!w->isEnabled())
            return false;
        for (; w && w != root; w = w->parentWidget())
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                return false;
        return true;
    };
    auto nearest = [&](const std::function<bool(const QWidget*)>& fits) -> QWidget* {
        QWidget* best = nullptr;
        int distance = 0;
        for (int i = 0; i < stops.size(); ++i) {
            QWidget* w = stops[i];
            if (!usable(w) || !fits(w))
                continue;
            const int d = std::abs(i - place.stop);
            // The strict comparison lets the earlier stop win a tie: for old position 4,
            // candidates at 3 and 5 are both one away and 3 is taken.
            if (!best || d < distance) {
                best = w;
                distance = d;
            }
        }
        return best;
    };
    auto same_kind = [&](const QWidget* w) {
        return w->metaObject()->className() == place.type && w->objectName() == place.name;
    };
    // Each try asks for less than the one before, ending with any usable stop. When none is usable
    // the focus is left as it is.
    QWidget* target = nearest([&](const QWidget* w) { return same_kind(w) && text_of(w) == place.text; });
    if (!target)
        target = nearest(same_kind);
    if (!target)
        target = nearest([](const QWidget*) { return true; });
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace quillmoor::ui
