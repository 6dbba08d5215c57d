/*
 * Turns the answers of an optional host into plain values with a default for every gap. Readings
 * of the host go through probe, which logs an exception and yields an empty value that the reader
 * then replaces or passes on. The on/off switches build on host_settings, and icon_source_options
 * joins them with the folders from host_ctx. No answer is kept, so each call asks the host again.
 */
#include "quillmoor/ui/services/host.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/tokens.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QDebug>
#include <QPalette>

#include <exception>

namespace quillmoor::ui {

namespace {

// Runs one host call; after an exception the result is value-initialised: false for a bool, none
// for an optional, an empty QString. The callable's return type must therefore be one that {} can
// build.
template <class F>
auto probe(F&& fn) -> decltype(fn())
{
    try {
        return fn();
    } catch (const std::exception& e) {
        qWarning("host capability failed: %s", e.what());
    } catch (...) {
        qWarning("host capability failed");
    }
    return {};
}

bool is_theme_name(const QString& name) { return themes().contains(name); }

} // namespace

QString wordmark_for(const EditorHost* host)
{
    if (host) {
        const std::optional<QString> mark = probe([&] { return host->wordmark(); });
        // A blank mark counts as none, so "  " falls through to DEFAULT_WORDMARK.
        if (mark && !mark->trimmed().isEmpty())
            return mark->trimmed();
    }
    return QString::fromLatin1(DEFAULT_WORDMARK);
}

EditorContext host_ctx(const EditorHost* host)
{
    if (!host)
        return {};
    return probe([&] { return host->ctx(); });
}

std::optional<HostSettings> host_settings(const EditorHost* host)
{
    if (!host)
        return std::nullopt;
    // Wrapped in an optional inside the lambda, so that a throw reads as none and not as a
    // HostSettings with every field unset.
    return probe([&] { return std::optional<HostSettings>(host->settings()); });
}

QString saved_theme(const EditorHost* host)
{
    if (host) {
        const std::optional<QString> theme = probe([&] { return host->editor_theme(); });
        // A name outside themes() is passed over, so an unknown editor_theme still leaves the
        // choice to the settings before "dark" applies.
        if (theme && is_theme_name(*theme))
            return *theme;
        if (const auto settings = host_settings(host); settings && settings->save_editor_theme &&
                                                       is_theme_name(*settings->save_editor_theme))
            return *settings->save_editor_theme;
    }
    return QStringLiteral("dark");
}

bool class_level_editing_enabled(const EditorHost* host)
{
    const auto settings = host_settings(host);
    return settings && settings->enable_class_level_editing.value_or(false);
}

bool hak_item_icons_enabled(const EditorHost* host)
{
    const auto settings = host_settings(host);
    return settings && settings->hak_item_icons.value_or(false);
}

bool exact_item_icons_enabled(const EditorHost* host)
{
    const auto settings = host_settings(host);
    // Only an explicit false turns this off: no settings and an unset field both read as true, the
    // reverse of hak_item_icons_enabled.
    return !settings || settings->exact_item_icons.value_or(true);
}

IconSourceOptions icon_source_options(const EditorHost* host)
{
    const EditorContext ctx = host_ctx(host);
    IconSourceOptions options;
    options.game_root = ctx.game_root;
    if (ctx.game_user_dir && hak_item_icons_enabled(host))
        options.hak_dir = QDir(*ctx.game_user_dir).filePath(QStringLiteral("hak"));
    options.exact = exact_item_icons_enabled(host);
    // The user folder comes before the game folder. With /u and /g the list is /u/override,
    // /u/ovr, /g/override, /g/ovr; an unknown folder adds nothing.
    for (const auto& base : {ctx.game_user_dir, ctx.game_root}) {
        if (!base) continue;
        options.override_dirs << QDir(*base).filePath(QStringLiteral("override"))
                              << QDir(*base).filePath(QStringLiteral("ovr"));
    }
    return options;
}

QStringList host_extra_save_dirs(const EditorHost* host)
{
    if (!host)
        return {};
    return probe([&] { return host->extra_save_dirs(); }).value_or(QStringList{});
}

bool add_extra_save_dir(EditorHost& host, const QString& dir)
{
    const QStringList old = host_extra_save_dirs(&host);
    if (dir.isEmpty() || old.contains(dir))
        return false;
    // The whole list is handed over, old entries first. This call is outside probe, so what it
    // throws reaches the caller.
    host.set_extra_save_dirs(old + QStringList{dir});
    return true;
}

QString host_display_name(const EditorHost* host)
{
    const QString name = host ? probe([&] { return host->display_name(); }).trimmed() : QString();
    if (name.isEmpty() || name.startsWith(QLatin1Char('_')))
        return QStringLiteral("the application");
    return name;
}

QString host_window_geometry(const EditorHost* host)
{
    if (!host)
        return {};
    return probe([&] { return host->window_geometry(); }).value_or(QString{});
}

void remember_window_geometry(EditorHost* host, const QString& base64)
{
    if (host)
        probe([&] { return host->set_window_geometry(base64); });
}

void remember_theme(EditorHost* host, const QString& name)
{
    if (host)
        probe([&] { return host->set_save_editor_theme(name); });
}

std::optional<PortraitAnswer> host_portrait_path(const EditorHost* host, const QString& resref,
                                                 const QStringList& extra_dirs)
{
    if (!host)
        return std::nullopt;
    // None means the host gave no answer; a PortraitAnswer without a path is passed on as it is,
    // because it is an answer too.
    return probe([&] { return host->portrait_path(resref, extra_dirs); });
}

bool apply_tooltip_palette(const EditorHost* host)
{
    if (!host || !probe([&] { return host->owns_application(); }))
        return false;
    // Starts from the current palette so that the other roles keep their colours. The two tokens
    // are read now, so a later theme switch needs another call.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::ToolTipBase, QColor(tok(Tok::SURFACE)));
    palette.setColor(QPalette::ToolTipText, QColor(tok(Tok::TEXT)));
    QApplication::setPalette(palette);
    return true;
}

std::optional<QString> game_folder_problem(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // Tested before isDir(), which is also false for a missing path and would have it reported as
    // a file.
    if (!info.exists()) return QStringLiteral("%1 does not exist.").arg(shown);
    if (!info.isDir()) return QStringLiteral("%1 is a file, not the game's folder.").arg(shown);
    // The game's names are case-blind: a copy from Windows may spell them "Data/NWN_BASE.KEY".
    for (const char* key : brinmarch::KEY_PATHS)
        if (brinmarch::find_relative(path, QString::fromLatin1(key))) return std::nullopt;
    return QStringLiteral("%1 is not the game's folder: it holds neither data/nwn_base.key nor chitin.key.")
        .arg(shown);
}

} // namespace quillmoor::ui
