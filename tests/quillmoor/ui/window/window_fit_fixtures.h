/*
 * Gives each test a demo user folder of its own and opens editor windows over it, all through one
 * host. SetUp() writes the folder that window() scans, and stage_five() then records pending
 * changes in such a window's session.
 */
#pragma once

// The window over the demo user folder with every option on, for the window-fit tests and
// pictures.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/demo_save.h"
#include "support/test_edits.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace window_fit_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;

class WindowFit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_user = m_dir.filePath(QStringLiteral("user"));
        ASSERT_TRUE(demo_save::write_user_dir(m_user));
        m_host.m_ctx.game_user_dir = m_user;
        m_host.m_extra = true;
        m_host.m_paths = true;
        m_host.m_icon_options = true;
        m_host.m_class_editing = true;
    }
    // The theme is global, so a light one would carry over into the next test.
    void TearDown() override { set_theme(QStringLiteral("dark")); }

    // The window keeps no ownership of the host, so it must be destroyed before the fixture.
    std::unique_ptr<SaveEditorWindow> window(const QString& theme)
    {
        m_host.m_theme = theme;
        auto w = std::make_unique<SaveEditorWindow>(scan_all_saves(m_user, {}), &m_host);
        EXPECT_TRUE(ui_test::show_settled(w.get()));
        return w;
    }

    // Five changes: one more than the footer lists, with summaries of real length.
    static void stage_five(SaveEditorWindow& w)
    {
        // A repeated call on one window finds it editing already and leaves the pill alone.
        if (!w.editing()) w.edit_pill()->click();
        // Skills 0 to 3 get 10 to 13.
        for (int skill = 0; skill < 4; ++skill)
            w.session().record(test_edits::SetSkill{skill, 10 + skill});
        w.session().record(test_edits::SetStoreMarkUp{QStringLiteral("saltmere_market"), 150});
        // Recording went straight to the session, so the window has to be told.
        w.notify_changed();
        ui_test::pump();
    }

    static QList<QPushButton*> toolbar_buttons(SaveEditorWindow& w)
    {
        QWidget* bar = w.findChild<QWidget*>(QStringLiteral("toolbar"));
        // Hidden buttons are included; callers check visibility.
        return bar ? bar->findChildren<QPushButton*>() : QList<QPushButton*>{};
    }

    QTemporaryDir m_dir;
    QString m_user;
    ui_test::TestHost m_host;
};

} // namespace window_fit_fixtures
