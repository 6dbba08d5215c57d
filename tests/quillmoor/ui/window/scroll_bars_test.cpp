// Scroll bars wear the kit's thin style wherever the player scrolls, and never cover what they
// scroll past.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/window/guide.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/save_builder.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace {

// The kit's bar is 9 pixels wide; the toolkit's own is wider.
constexpr int KIT_BAR_W = 9;

// The widget's rectangle in the ancestor's coordinates. Two widgets with different parents can be
// compared once both are mapped to the same ancestor, which must be a parent of each, near or far.
QRect in(QWidget* w, QWidget* ancestor) { return {w->mapTo(ancestor, QPoint(0, 0)), w->size()}; }

} // namespace

TEST(ScrollBars, TheGuideScrollsWithTheKitsBar)
{
    // The dialog is built anew after each switch, so what is measured is a guide created under
    // that theme.
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        EditorGuideDialog guide;
        // Made small on purpose, so that the text overflows and the bar has to appear; its width
        // is read only once it is visible.
        guide.resize(500, 300);
        guide.show();
        QTextBrowser* browser = guide.findChild<QTextBrowser*>();
        ASSERT_TRUE(browser);
        QScrollBar* bar = browser->verticalScrollBar();
        ASSERT_TRUE(ui_test::pump_until([&] { return bar->isVisible(); })) << "the guide is longer than 300 pixels";
        EXPECT_EQ(bar->width(), KIT_BAR_W) << theme.toStdString();
    }
    // The theme is shared by the process, so it is put back for the tests that follow.
    set_theme(QStringLiteral("dark"));
}

TEST(ScrollBars, TheSaveListsBarKeepsClearOfTheChosenRow)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user"));
    const QString saves = QDir(user).filePath(QStringLiteral("saves"));
    // The number is padded to six digits: 3 gives the folder "000003 - Save 3".
    for (int i = 1; i <= 8; ++i)
        save_builder::write_save(saves, QStringLiteral("%1 - Save %2").arg(i, 6, 10, QLatin1Char('0')).arg(i),
                                 save_builder::synthetic_parts());
    ui_test::TestHost host;
    host.m_ctx.game_user_dir = user;
    SaveEditorWindow w(scan_all_saves(user, {}), &host);
    w.resize(WINDOW_W, WINDOW_H);
    w.show();
    QWidget* sidebar = w.findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_TRUE(sidebar);
    QScrollArea* list = sidebar->findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(ui_test::pump_until([&] { return bar->isVisible(); })) << "eight rows are more than the list shows";
    EXPECT_EQ(bar->width(), KIT_BAR_W);
    ASSERT_FALSE(w.save_rows().isEmpty());
    SaveRow* chosen = w.save_rows()[0];
    // The first row is the current one without a click, so the test measures a row drawn as
    // chosen.
    ASSERT_TRUE(chosen->isChecked());
    const QRect row = in(chosen, sidebar);
    const QRect at = in(bar, sidebar);
    // QRect counts its right edge as the last column inside: a row starting at 10 and 200 wide
    // ends at 209, so the bar may start at 210 at the earliest.
    EXPECT_LT(row.right(), at.left());
}
