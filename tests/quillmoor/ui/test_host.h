/*
 * Gives the widget tests a host that lives in memory, and a temporary user folder with one save to
 * open through it. The can_set answers read flags that start off, and the setters write into the
 * same fields the getters read, so a change made through the interface shows at the next read.
 * OneSaveUser points its host at the temporary folder, which is deleted with the object.
 */
#pragma once

#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/services/host.h"
#include "support/save_builder.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>
#include <vector>

// A host for the widget tests whose every ability is a switch, so one test can show what a host
// without it gets. Nothing it remembers reaches the disk.
namespace ui_test {

struct TestHost : quillmoor::ui::EditorHost {
    quillmoor::ui::EditorContext m_ctx;
    quillmoor::ui::HostSettings m_settings;
    QString m_name;
    QString m_theme = QStringLiteral("dark");
    QString m_geometry;
    QStringList m_extra_dirs;
    std::optional<quillmoor::ui::PortraitAnswer> m_portrait;
    bool m_extra = false;
    bool m_paths = false;
    bool m_icon_options = false;
    bool m_class_editing = false;
    // Goes up at each set_game_paths call, even one that passes no path, so a test can tell a call
    // without effect from no call.
    int m_game_path_calls = 0;

    quillmoor::ui::EditorContext ctx() const override { return m_ctx; }
    quillmoor::ui::HostSettings settings() const override
    {
        quillmoor::ui::HostSettings s = m_settings;
        // m_theme is the one source of the theme: whatever a test puts into
        // m_settings.save_editor_theme is overwritten here.
        s.save_editor_theme = m_theme;
        return s;
    }
    QString display_name() const override { return m_name; }
    bool set_save_editor_theme(const QString& name) override
    {
        m_theme = name;
        return true;
    }
    std::optional<quillmoor::ui::PortraitAnswer> portrait_path(const QString&, const QStringList&) const override
    {
        return m_portrait;
    }
    std::optional<QString> window_geometry() const override { return m_geometry; }
    bool set_window_geometry(const QString& text) override
    {
        m_geometry = text;
        return true;
    }
    std::optional<QStringList> extra_save_dirs() const override
    {
        // With the switch on and no folders this is an empty list, not std::nullopt, so "none
        // chosen" stays apart from "not offered".
        return m_extra ? std::optional<QStringList>(m_extra_dirs) : std::nullopt;
    }
    bool can_set_extra_save_dirs() const override { return m_extra; }
    void set_extra_save_dirs(const QStringList& dirs) override { m_extra_dirs = dirs; }
    bool can_set_game_paths() const override { return m_paths; }
    void set_game_paths(const std::optional<QString>& game_root, const std::optional<QString>& game_user_dir) override
    {
        ++m_game_path_calls;
        // An absent argument leaves that path as it was, so one of the two can be changed alone.
        if (game_root)
            m_ctx.game_root = game_root;
        if (game_user_dir)
            m_ctx.game_user_dir = game_user_dir;
    }
    bool can_set_item_icon_options() const override { return m_icon_options; }
    void set_item_icon_options(std::optional<bool> hak, std::optional<bool> exact) override
    {
        if (hak)
            m_settings.hak_item_icons = hak;
        if (exact)
            m_settings.exact_item_icons = exact;
    }
    bool can_set_class_level_editing() const override { return m_class_editing; }
    void set_class_level_editing(bool enabled) override { m_settings.enable_class_level_editing = enabled; }
};

// A user folder whose saves folder holds one save, "000001 - Quick Save", and a host over it.
struct OneSaveUser {
    QTemporaryDir dir;
    TestHost host;
    OneSaveUser()
    {
        const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        save_builder::write_save(saves, QStringLiteral("000001 - Quick Save"), save_builder::synthetic_parts());
        host.m_ctx.game_user_dir = dir.path();
    }
    // Scans the folder anew at each call, so saves written since the last call are found.
    std::vector<quillmoor::SaveGame> saves() const { return quillmoor::scan_all_saves(dir.path(), {}); }
};

} // namespace ui_test
