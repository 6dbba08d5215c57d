/*
 * Exercises the helpers that let a screen replace widgets while code may still be using them.
 * retire hides and unparents a widget at once but destroys it on a later turn of the event loop,
 * and not while a nested loop runs. set_scroll_widget swaps a scroll area's content without moving
 * its position and lets the old content go in the same way, while commit_on_finish passes on a
 * spin box's value when editing ends. QPointers show when a widget is really gone, and pump turns
 * the event loop between the checks.
 */
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"

#include "quillmoor/ui/ui_test_support.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>


using namespace quillmoor::ui;
using ui_test::pump;

namespace {

// The result has no parent; the scroll area it is handed to becomes its owner.
QWidget* tall_content(int rows)
{
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    for (int i = 0; i < rows; ++i)
        layout->addWidget(new QLabel(QStringLiteral("row %1").arg(i)));
    return w;
}

} // namespace

TEST(Retire, HidesAtOnceAndDestroysAllOfOneTurnTogether)
{
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    QPointer<QLabel> a = new QLabel(QStringLiteral("a"));
    QPointer<QLabel> b = new QLabel(QStringLiteral("b"));
    QPointer<QLabel> c = new QLabel(QStringLiteral("c"));
    for (QLabel* l : {a.data(), b.data(), c.data()})
        layout->addWidget(l);
    parent.show();
    pump();

    retire(a);
    retire(b);
    retire(c);
    for (const QPointer<QLabel>& p : {a, b, c}) {
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->isVisible());
        EXPECT_EQ(p->parentWidget(), nullptr);
    }
    // Unparenting also takes a label out of its layout, so new rows can go in at once without the
    // old ones between them.
    EXPECT_EQ(layout->count(), 0);
    // Still alive until the event loop turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The labels outlive even an explicit flush of deferred deletes, so code later in the same
    // turn may still touch them.
    EXPECT_TRUE(a && b && c);
    pump();
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_FALSE(c);
}

TEST(Retire, AWidgetMayRetireItselfFromItsOwnClick)
{
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    QPointer<QPushButton> button = new QPushButton(QStringLiteral("Rebuild"));
    layout->addWidget(button);
    // retire runs inside the button's own clicked signal; destroying the button there would return
    // into a dead object.
    QObject::connect(button, &QPushButton::clicked, button, [&] { retire(button); });
    ASSERT_TRUE(ui_test::show_active(&parent));
    ui_test::click(button);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isVisible());
    pump();
    EXPECT_FALSE(button);
}

TEST(Retire, NullAndParentlessWidgetsAreFine)
{
    retire(nullptr);
    QPointer<QLabel> loose = new QLabel;
    // With no parent or layout to leave, the label must still be destroyed and not leak.
    retire(loose);
    pump();
    EXPECT_FALSE(loose);
}

TEST(Retire, WaitsWhileANestedLoopRunsThatMayStillUseTheWidget)
{
    // A toolbar button opens a modal; a rebuild inside the modal retires that very button. The
    // button's click handler is still on the stack under exec(), so it must outlive the modal.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QPointer<QPushButton> opener = new QPushButton(QStringLiteral("Settings…"));
    layout->addWidget(opener);
    bool alive_during_modal = false;
    bool alive_after_modal = false;
    QString text_after_modal;
    QObject::connect(opener, &QPushButton::clicked, opener, [&] {
        // A plain pointer, unlike opener, doesn't turn null, so reading the text through it later
        // relies on the button having really survived.
        QPushButton* self = opener.data();
        QDialog dialog(&window);
        QTimer::singleShot(0, &dialog, [&] { retire(opener); });
        // The retire above comes first, and the 200 ms leave the modal's loop many turns in which
        // a premature delete would show.
        QTimer::singleShot(200, &dialog, [&] {
            alive_during_modal = !opener.isNull();
            dialog.accept();
        });
        run_modal(dialog);
        alive_after_modal = !opener.isNull();
        // The handler goes on using its own button after the modal, as real handlers do.
        text_after_modal = self->text();
    });
    ASSERT_TRUE(ui_test::show_active(&window));
    ui_test::click(opener);
    EXPECT_TRUE(alive_during_modal);
    EXPECT_TRUE(alive_after_modal);
    EXPECT_EQ(text_after_modal, QStringLiteral("Settings…"));
    // Once the handler has returned and the modal loop is over, the postponed destruction must
    // still happen.
    EXPECT_TRUE(ui_test::pump_until([&] { return opener.isNull(); }));
}

TEST(Retire, WaitsDuringANestedLoop)
{
    QPointer<QLabel> label = new QLabel;
    {
        NestedLoopScope nested;
        QEventLoop loop;
        // Queued calls run in the order they were posted, so the label is retired inside
        // loop.exec() before the loop quits.
        QMetaObject::invokeMethod(qApp, [&] { retire(label); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(qApp, [&] { loop.quit(); }, Qt::QueuedConnection);
        loop.exec();
        // The loop has returned but the scope object still lives, and it is the scope that must
        // hold the delete back over these turns.
        ui_test::turns(5);
        EXPECT_TRUE(label) << "retired while the nested loop still ran";
    }
    EXPECT_TRUE(ui_test::pump_until([&] { return label.isNull(); }));
}

TEST(SetScrollWidget, KeepsThePositionAndRetiresTheOldContent)
{
    QScrollArea area;
    area.resize(200, 150);
    area.setWidgetResizable(true);
    area.setWidget(tall_content(60));
    area.show();
    pump();
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int two_thirds = bar->maximum() * 2 / 3;
    // Two thirds is neither end of the range, so a reset to the top or a jump to the bottom would
    // both be seen.
    bar->setValue(two_thirds);
    QPointer<QWidget> old = area.widget();

    set_scroll_widget(&area, tall_content(60));
    // Same turn, no jump to the top.
    EXPECT_EQ(bar->value(), two_thirds);
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->isVisible());
    pump();
    EXPECT_EQ(bar->value(), two_thirds);
    EXPECT_FALSE(old);

    bar->setValue(0);
    set_scroll_widget(&area, tall_content(60));
    EXPECT_EQ(bar->value(), 0);

    QScrollArea empty;
    // An area without content has nothing to retire and must simply take the new widget.
    set_scroll_widget(&empty, new QLabel);
    EXPECT_NE(empty.widget(), nullptr);
}


TEST(CommitOnFinish, CommitsOnEditingFinishedOnly)
{
    QSpinBox spin;
    spin.setRange(0, 100);
    QList<int> commits;
    commit_on_finish(&spin, [&](int v) { commits << v; });
    spin.setValue(5);
    spin.setValue(6);
    EXPECT_TRUE(commits.isEmpty());
    // setValue doesn't emit editingFinished, so the signal is sent by hand to play the end of an
    // edit.
    Q_EMIT spin.editingFinished();
    EXPECT_EQ(commits, QList<int>{6});
    // A callback that throws does not leave the slot.
    commit_on_finish(&spin, [](int) { throw std::runtime_error("stage failed"); });
    // The first callback is still connected, so this emit adds a second 6 to commits while the
    // other one throws.
    Q_EMIT spin.editingFinished();
    EXPECT_EQ(commits.size(), 2);
}
