/*
 * Checks that widgets made later than their neighbours are still reached by Tab where they are
 * shown. Qt puts a new widget at the end of its window's focus chain, so rebuilt content would
 * come last unless keep_tab_order or set_scroll_widget moves it back. chain_from walks the chain
 * from the top button, and the tests compare object names, in which the two unnamed buttons appear
 * as empty strings.
 */
#include "quillmoor/ui/kit/tab_order.h"

#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/ui_test_support.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace {

// Collects up to count Tab stops starting with first, which is taken unchecked; the list is
// shorter if the chain comes round before that.
QList<QWidget*> chain_from(QWidget* first, int count)
{
    QList<QWidget*> out{first};
    QWidget* w = first;
    while (out.size() < count) {
        w = w->nextInFocusChain();
        // The focus chain is a ring, so without this a count larger than the number of stops would
        // loop forever.
        if (w == first)
            break;
        // Containers sit in the chain too, and a widget with a focus proxy hands its focus on, so
        // neither counts as a stop.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            out << w;
    }
    return out;
}

QLineEdit* field(const QString& name)
{
    auto* f = new QLineEdit;
    f->setObjectName(name);
    return f;
}

} // namespace

TEST(TabOrder, RowsBuiltAnewInTheMiddleRejoinTheChainWhereTheyAreShown)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* top = new QPushButton(QStringLiteral("top"));
    column->addWidget(top);
    auto* list = new QWidget;
    column->addWidget(list);
    auto* rows = new QVBoxLayout(list);
    for (const char* name : {"a", "b", "c"})
        rows->addWidget(field(QString::fromLatin1(name)));
    // A grid row whose cells were added out of order.
    auto* grid_row = new QWidget;
    auto* grid = new QGridLayout(grid_row);
    // g2 is made before g1 but stands in the column to its right, so order of creation and order
    // on screen disagree.
    grid->addWidget(field(QStringLiteral("g2")), 0, 1);
    grid->addWidget(field(QStringLiteral("g1")), 0, 0);
    rows->addWidget(grid_row);
    auto* bottom = new QPushButton(QStringLiteral("bottom"));
    column->addWidget(bottom);

    // "b" built anew where it stood: made last, it is last in the chain.
    QWidget* old = rows->itemAt(1)->widget();
    rows->removeWidget(old);
    delete old;
    rows->insertWidget(1, field(QStringLiteral("b2")));

    // Called once the rows are in their final places, since the order is to follow what is shown.
    keep_tab_order(list);
    QStringList names;
    for (QWidget* w : chain_from(top, 7))
        names << w->objectName();
    EXPECT_EQ(names, (QStringList{QString(), "a", "b2", "c", "g1", "g2", QString()}));
    // Both buttons have empty names, so only the pointer tells that the seventh stop is bottom and
    // not another unnamed widget.
    EXPECT_EQ(chain_from(top, 7).back(), bottom);
}

TEST(TabOrder, ANewScrollContentTakesTheOldOnesPlace)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* top = new QPushButton(QStringLiteral("top"));
    column->addWidget(top);
    auto* area = new QScrollArea;
    // Keeps the area itself from being a stop between top and the first field.
    area->setFocusPolicy(Qt::NoFocus);
    column->addWidget(area);
    auto* bottom = new QPushButton(QStringLiteral("bottom"));
    column->addWidget(bottom);
    auto content = [](const QString& name) {
        auto* w = new QWidget;
        auto* l = new QVBoxLayout(w);
        l->addWidget(field(name + QStringLiteral("1")));
        l->addWidget(field(name + QStringLiteral("2")));
        return w;
    };
    set_scroll_widget(area, content(QStringLiteral("old")));
    // The second call replaces content whose fields already stood between top and bottom; the new
    // fields were made after bottom.
    set_scroll_widget(area, content(QStringLiteral("new")));
    ui_test::pump();
    QStringList names;
    for (QWidget* w : chain_from(top, 4))
        names << w->objectName();
    EXPECT_EQ(names, (QStringList{QString(), "new1", "new2", QString()}));
    EXPECT_EQ(chain_from(top, 4).back(), bottom);
}
