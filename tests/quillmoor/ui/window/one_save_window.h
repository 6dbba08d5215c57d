/*
 * Builds a synthetic save in a temporary folder and shows a real window over it, so that a test
 * body starts with the window on screen. SetUp writes the save before the window is built on its
 * path, and TearDown destroys the window while the host and the folder it was given still exist.
 */
#pragma once

// A shown window over one synthetic save, for the tests of what it does with its session.
#include "quillmoor/save/save_game.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace one_save_window {

class OneSaveWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        quillmoor::ui::set_theme(QStringLiteral("dark"));
        m_host.m_ctx.game_user_dir = m_dir.path();
        const QString saves = QDir(m_dir.path()).filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        const QString folder =
            save_builder::write_save(saves, QStringLiteral("000001 - Hero"), save_builder::synthetic_parts());
        m_window = std::make_unique<quillmoor::ui::SaveEditorWindow>(
            std::vector<quillmoor::SaveGame>{quillmoor::SaveGame{folder, QStringLiteral("Bree")}}, &m_host, nullptr,
            quillmoor::ui::ScreenBuilders{});
        m_window->resize(1200, 800);
        m_window->show();
        ui_test::pump();
    }

    void TearDown() override
    {
        // The window goes before the pump, so that events its destruction leaves queued are
        // handled here and not in the next test.
        m_window.reset();
        ui_test::pump();
    }

    quillmoor::ui::SaveEditorWindow& window() { return *m_window; }
    quillmoor::ui::ChangeLedger& ledger() { return *m_window->ledger(); }

    // Members are destroyed in reverse order, so the window has to stay last: it holds a raw
    // pointer to the host.
    QTemporaryDir m_dir;
    ui_test::TestHost m_host;
    std::unique_ptr<quillmoor::ui::SaveEditorWindow> m_window;
};

} // namespace one_save_window
