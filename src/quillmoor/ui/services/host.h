#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the editor asks of whoever opens its window: the standalone launcher's StandaloneHost, or a
// host application that embeds the editor. Beyond the context and the settings, every ability is
// optional: a virtual function whose default says the host lacks it, and the editor simply goes
// without the matching feature.
namespace quillmoor::ui {

struct IconSourceOptions;

inline constexpr char DEFAULT_WORDMARK[] = "QUILLMOOR";

// The two game folders; either may be unknown.
struct EditorContext {
    std::optional<QString> game_root;
    std::optional<QString> game_user_dir;
    bool operator==(const EditorContext&) const = default;
};

// The host's settings, read field by field; a field the host lacks takes the reader's default.
struct HostSettings {
    std::optional<QString> save_editor_theme;
    std::optional<bool> hak_item_icons;
    std::optional<bool> exact_item_icons;
    std::optional<bool> enable_class_level_editing;
};

// A host's answer to a portrait lookup; its answer, none included, is final.
struct PortraitAnswer {
    std::optional<QString> path;
};

class EditorHost {
public:
    virtual ~EditorHost() = default;

    virtual EditorContext ctx() const = 0;
    // A snapshot; may throw, which counts as a host without settings.
    virtual HostSettings settings() const = 0;
    // Named in notes that say which application manages something ("" reads as "the application").
    virtual QString display_name() const { return {}; }

    // Remembers the theme the user switched to; false when the host does not offer it.
    virtual bool set_save_editor_theme(const QString& name) { return false; }

    // Optional abilities. Each default says the host lacks it.
    virtual std::optional<QString> wordmark() const { return std::nullopt; }
    virtual std::optional<QString> editor_theme() const { return std::nullopt; }
    virtual std::optional<PortraitAnswer> portrait_path(const QString& resref, const QStringList& extra_dirs) const
    {
        return std::nullopt;
    }
    virtual bool owns_application() const { return false; }
    virtual std::optional<QString> window_geometry() const { return std::nullopt; }
    // False when the host does not remember geometry.
    virtual bool set_window_geometry(const QString& base64) { return false; }
    virtual std::optional<QStringList> extra_save_dirs() const { return std::nullopt; }

    // Setters whose presence decides what the editor shows before anything is called.
    virtual bool can_set_extra_save_dirs() const { return false; }
    virtual void set_extra_save_dirs(const QStringList& dirs) {}
    virtual bool can_set_game_paths() const { return false; }
    // A none argument leaves that folder unchanged.
    virtual void set_game_paths(const std::optional<QString>& game_root, const std::optional<QString>& game_user_dir) {}
    virtual bool can_set_item_icon_options() const { return false; }
    virtual void set_item_icon_options(std::optional<bool> hak_item_icons, std::optional<bool> exact_item_icons) {}
    virtual bool can_set_class_level_editing() const { return false; }
    virtual void set_class_level_editing(bool enabled) {}
};

// Defensive readers: a missing host, a missing ability and an ability that throws all read as
// absence, with the documented default.
QString wordmark_for(const EditorHost* host);
EditorContext host_ctx(const EditorHost* host);
std::optional<HostSettings> host_settings(const EditorHost* host);
// The theme a window opens in: the host's editor_theme() when it answers "dark" or "light",
// else its settings' save_editor_theme, else "dark".
QString saved_theme(const EditorHost* host);
bool class_level_editing_enabled(const EditorHost* host);
// The item-icon source's reading (hak icons off, exact icons on when unsaid).
bool hak_item_icons_enabled(const EditorHost* host);
bool exact_item_icons_enabled(const EditorHost* host);
// The folders and switches of the host's item-icon source.
IconSourceOptions icon_source_options(const EditorHost* host);
QStringList host_extra_save_dirs(const EditorHost* host);
// Appends `dir` to the host's extra save folders unless its path text is already there; whether
// it was added. Needs a host that can set them.
bool add_extra_save_dir(EditorHost& host, const QString& dir);
// The name notes give the host that owns the folders: its display name, or "the application"
// when it has none, it starts with an underscore or asking fails.
QString host_display_name(const EditorHost* host);
QString host_window_geometry(const EditorHost* host);
void remember_window_geometry(EditorHost* host, const QString& base64);
void remember_theme(EditorHost* host, const QString& name);
// None when the host has no portrait lookup or its lookup fails (the window then searches itself).
std::optional<PortraitAnswer> host_portrait_path(const EditorHost* host, const QString& resref,
                                                 const QStringList& extra_dirs);

// Why `path` cannot be taken as the game folder, as the player is told it; none when it holds the
// game's key file (data/nwn_base.key, data/nwn_retail.key or, in the older layout, chitin.key).
std::optional<QString> game_folder_problem(const QString& path);

// Only for a host that owns the application: the application palette's tooltip colours follow the
// active palette, reaching tooltips of windows the editor did not style. Returns whether it did.
bool apply_tooltip_palette(const EditorHost* host);

} // namespace quillmoor::ui
