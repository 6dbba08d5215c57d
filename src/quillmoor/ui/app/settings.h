#pragma once

#include "quillmoor/ui/services/host.h"
#include "quillmoor/ui/services/settings_dir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The host of a standalone run and its settings file `save_editor.json`.
namespace quillmoor::ui {

inline constexpr char STANDALONE_SETTINGS[] = "save_editor.json";

// What the settings file holds, after its read rules.
struct StoredSettings {
    QString save_editor_theme = QStringLiteral("dark");
    bool hak_item_icons = true;
    bool exact_item_icons = true;
    bool enable_class_level_editing = false;
    QStringList extra_save_dirs;
    QString window_geometry;
    std::optional<QString> game_root;
    std::optional<QString> game_user_dir;
    bool operator==(const StoredSettings&) const = default;
};

// Whether the bytes are what the editor writes: UTF-8 text holding one JSON object.
bool settings_readable(const QByteArray& bytes);
// Reads the file's bytes: anything that is not a UTF-8 JSON object reads as an empty object, and
// each key by its rule (an unknown theme reads "dark", flags by truth value, folder entries that
// are non-empty strings). Folders are kept as given; whether they exist is the host's question.
StoredSettings parse_settings(const QByteArray& bytes);
// The file's exact text: two-space indentation, keys in their fixed order, non-ASCII as \uXXXX,
// no newline after the closing brace. Written by hand: Qt's writer sorts keys.
QByteArray settings_text(const StoredSettings& settings);


// Where the game and the user folder are found when neither an option nor the settings name
// them. Install discovery is its own module; until it is wired in, both find nothing.
struct FolderDetection {
    // The root of the first installation found.
    std::function<std::optional<QString>()> game_root;
    // The platform's user-documents game folder (taken only when it is a folder).
    std::function<std::optional<QString>()> user_dir;
};
// Sets the process-wide detection used by hosts built without their own.
void set_folder_detection(FolderDetection detection);
std::optional<QString> default_game_root();
std::optional<QString> default_user_dir();

class StandaloneHost : public EditorHost {
public:
    // Reads the settings file (in `settings_dir`, else default_settings_dir()), settles both game
    // folders (option, else a remembered folder that still exists, else detection) and writes
    // the file back. Never fails. A file that cannot be read is moved aside under a name saying
    // so and the run starts from defaults; should the move fail, the file is left alone and
    // this run writes nothing over it.
    explicit StandaloneHost(std::optional<QString> game_root = std::nullopt,
                            std::optional<QString> game_user_dir = std::nullopt,
                            std::optional<QString> settings_dir = std::nullopt,
                            std::optional<FolderDetection> detection = std::nullopt);

    QString settings_path() const { return m_path; }
    // What the player is told once about an unreadable settings file; none when it read well.
    std::optional<QString> settings_notice() const { return m_notice; }
    // The theme of this run only, as a command line names it; the file keeps its own.
    void use_theme_for_this_run(const QString& name);
    // Window geometry is no longer remembered from here on: a run that only takes a picture of
    // the window must leave the player's size and place alone.
    void keep_geometry_for_this_run() { m_geometry_for_this_run_only = true; }
    StoredSettings stored() const;
    // The game folder the settings file named at start, there or not.
    std::optional<QString> remembered_game_root() const { return m_remembered.game_root; }

    EditorContext ctx() const override { return m_ctx; }
    HostSettings settings() const override;
    QString display_name() const override { return QStringLiteral("StandaloneHost"); }
    bool set_save_editor_theme(const QString& name) override;
    bool owns_application() const override { return true; }
    std::optional<QString> window_geometry() const override { return m_geometry; }
    bool set_window_geometry(const QString& base64) override;
    std::optional<QStringList> extra_save_dirs() const override { return m_extra_dirs; }
    bool can_set_extra_save_dirs() const override { return true; }
    void set_extra_save_dirs(const QStringList& dirs) override;
    bool can_set_game_paths() const override { return true; }
    void set_game_paths(const std::optional<QString>& game_root,
                        const std::optional<QString>& game_user_dir) override;
    bool can_set_item_icon_options() const override { return true; }
    void set_item_icon_options(std::optional<bool> hak_item_icons, std::optional<bool> exact_item_icons) override;
    bool can_set_class_level_editing() const override { return true; }
    void set_class_level_editing(bool enabled) override;

    // Writes the settings file from memory; errors are ignored and the values stay in memory.
    void remember_paths();

private:
    QString m_path;
    QString m_theme = QStringLiteral("dark");
    bool m_hak_item_icons = true;
    bool m_exact_item_icons = true;
    bool m_class_level_editing = false;
    QStringList m_extra_dirs;
    QString m_geometry;
    std::optional<QString> m_run_theme;
    std::optional<QString> m_notice;
    bool m_may_write = true;
    bool m_geometry_for_this_run_only = false;
    EditorContext m_ctx;
    // The folders the file named when it was read.
    EditorContext m_remembered;
};

} // namespace quillmoor::ui
