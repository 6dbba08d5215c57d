#include "quillmoor/ui/kit/tab_order.h"

#include <QAbstractScrollArea>
#include <QGridLayout>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace quillmoor::ui {

namespace {

bool takes_tab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); }

struct Walk {
    const QWidget* root;
    QList<QWidget*> order;
    QSet<const QWidget*> seen;

    void widget(QWidget* w)
    {
        if (seen.contains(w) || (w->isWindow() && w != root))
            return;
        seen.insert(w);
        if (w != root && takes_tab(w)) {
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
    Walk walk{root, {}, {}};
    walk.widget(root);
    if (walk.order.isEmpty())
        return;
    // The chain runs through every widget of the window: the last one before `root` that takes
    // Tab, made before it, is where its widgets follow.
    QWidget* window = root->window();
    QWidget* previous = nullptr;
    for (QWidget* w = root->previousInFocusChain(); w && w != root && w != window; w = w->previousInFocusChain())
        if (takes_tab(w) && !root->isAncestorOf(w)) {
            previous = w;
            break;
        }
    if (root != window && takes_tab(root))
        previous = root;
    for (QWidget* w : std::as_const(walk.order)) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace quillmoor::ui
