// The window under a window manager goes no smaller than the size at which every screen fits,
// however the player drags its edges.
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/xserver_support.h"
#include "support/save_builder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

TEST(WindowSizeOnAScreen, ResizedSmallTheWindowStopsAtItsLeastSize)
{
    xserver::Session* x = xserver::shared();
    if (!x)
        GTEST_SKIP() << xserver::why_absent().toStdString();
    ui_test::OneSaveUser user;
    ASSERT_TRUE(user.dir.isValid());
    SaveEditorWindow window(user.saves(), &user.host);
    ASSERT_TRUE(ui_test::show_settled(&window));
    const QString id = QString::number(window.winId());
    const QSize before = window.size();
    ASSERT_GT(before.width(), WINDOW_MIN_W);
    ASSERT_TRUE(x->run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), id, QStringLiteral("600"),
                                                   QStringLiteral("400")}));
    // The window manager answers the drag with the least size it allows.
    EXPECT_TRUE(ui_test::pump_until([&] { return window.size() != before; }));
    EXPECT_GE(window.width(), WINDOW_MIN_W);
    EXPECT_GE(window.height(), WINDOW_MIN_H);
    const std::optional<QRect> frame = x->frame_of(id);
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->width(), WINDOW_MIN_W);
    EXPECT_GE(frame->height(), WINDOW_MIN_H);
    window.close();
}
