/*
 * Runs operations through guarded and checks both outcomes: one that returns normally gives true
 * and shows nothing, one that throws gives false and a critical box carrying the message under the
 * given title. A modal hook answers each box, so the test doesn't wait for a click.
 */
#include "quillmoor/errors.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"

#include <QMessageBox>

#include <gtest/gtest.h>

using namespace quillmoor;

TEST(Guarded, ShowsTheErrorTextUnderTheOperationsTitle)
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int boxes = 0;
    // The locals are captured by reference, so title and text keep what the last box held until
    // another overwrites them.
    ui::ScopedModalHook hook([&](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        EXPECT_NE(box, nullptr);
        ++boxes;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        return int(QMessageBox::Ok);
    });
    EXPECT_TRUE(ui::guarded(nullptr, QStringLiteral("Edit failed"), [] {}));
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(ui::guarded(nullptr, QStringLiteral("Edit failed"),
                             [] { throw SaveEditError(QStringLiteral("No such skill: 99")); }));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title, QStringLiteral("Edit failed"));
    EXPECT_EQ(text, QStringLiteral("No such skill: 99"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    // An int carries no message to show, so a fixed text has to take its place.
    EXPECT_FALSE(ui::guarded(nullptr, QStringLiteral("Place failed"), [] { throw 42; }));
    EXPECT_EQ(text, QStringLiteral("Unexpected error"));
}
