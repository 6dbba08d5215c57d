/*
 * Gives the backups tests a throwaway game user folder and a real editor window over it. Tests
 * first put saves and backups on disk with write_save and write_backup, then call open, which
 * scans the saves folder and switches the window to the backups section. Screen and row pointers
 * belong to the current window, so a second call to open ends the earlier ones.
 */
#pragma once

// A user folder with saves and backups, and a window over it on the Backups & Diff section, for
// the screen's tests and pictures.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/screens/backups_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace backups_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;

inline const QString SAVE_NAME = QStringLiteral("000001 - Into the Woods");

class BackupsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        m_host.m_ctx.game_user_dir = m_dir.path();
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        // SetUp names this folder but does not create it, so a test starts with no backups folder.
        m_backups = m_dir.filePath(QStringLiteral("hollowmere_backups"));
        QDir().mkpath(m_saves);
    }

    QString write_save(const QString& name, const save_builder::Parts& parts)
    {
        return save_builder::write_save(m_saves, name, parts);
    }
    QString write_backup(const QString& name, const save_builder::Parts& parts)
    {
        return save_builder::write_save(m_backups, name, parts);
    }

    // A window over the saves folder showing the Backups & Diff section.
    BackupsScreen* open(std::vector<SaveGame> saves = {})
    {
        if (saves.empty()) saves = scan_save_games(m_saves);
        m_window = std::make_unique<SaveEditorWindow>(std::move(saves), &m_host, nullptr, standard_screens());
        m_window->resize(1200, 800);
        m_window->set_section(QStringLiteral("backups"));
        auto* screen = qobject_cast<BackupsScreen*>(m_window->find_screen(QStringLiteral("backups")));
        EXPECT_TRUE(screen);
        return screen;
    }
    BackupsScreen* screen() const
    {
        // Looked up on each call, because a restore rebuilds the screen.
        return qobject_cast<BackupsScreen*>(m_window->find_screen(QStringLiteral("backups")));
    }
    QList<BackupRow*> rows() const { return screen()->findChildren<BackupRow*>(); }

    QTemporaryDir m_dir;
    QString m_saves, m_backups;
    ui_test::TestHost m_host;
    // Declared after the folder and the host, so it is destroyed before them.
    std::unique_ptr<SaveEditorWindow> m_window;
};

} // namespace backups_fixtures
