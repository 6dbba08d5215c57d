/*
 * Routes save lookups through one replaceable set of functions shared by the whole process. The
 * free functions at the end forward to whatever set_save_discovery() last installed, or to the
 * engine's own functions before that.
 */
#include "quillmoor/ui/editor/discovery.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <utility>

namespace quillmoor::ui {

namespace {

SaveDiscovery& current()
{
    // Created on first use, so callers need no setup step.
    static SaveDiscovery d = fallback_save_discovery();
    return d;
}

} // namespace

SaveDiscovery fallback_save_discovery()
{
    SaveDiscovery d;
    d.scan_all_saves = [](const std::optional<QString>& user_dir, const QStringList& extra) {
        // The full qualification matters: the unqualified name would find this namespace's own
        // forwarder, which calls back through current() and would recurse without end.
        return quillmoor::scan_all_saves(user_dir, extra);
    };
    d.primary_saves_dir = [](const std::optional<QString>& user_dir) { return quillmoor::primary_saves_dir(user_dir); };
    d.has_saves_directory = [](const std::optional<QString>& user_dir, const QStringList& extra) {
        return quillmoor::has_saves_directory(user_dir, extra);
    };
    return d;
}

SaveDiscovery set_save_discovery(SaveDiscovery discovery)
{
    // Filling the gaps here lets the forwarders call each member unchecked, since calling an empty
    // std::function throws. The previous set is returned so a caller can put it back later.
    const SaveDiscovery fallback = fallback_save_discovery();
    if (!discovery.scan_all_saves)
        discovery.scan_all_saves = fallback.scan_all_saves;
    if (!discovery.primary_saves_dir)
        discovery.primary_saves_dir = fallback.primary_saves_dir;
    if (!discovery.has_saves_directory)
        discovery.has_saves_directory = fallback.has_saves_directory;
    return std::exchange(current(), std::move(discovery));
}

const SaveDiscovery& save_discovery() { return current(); }

std::vector<SaveGame> scan_all_saves(const std::optional<QString>& user_dir, const QStringList& extra_dirs)
{
    return current().scan_all_saves(user_dir, extra_dirs);
}

std::optional<QString> primary_saves_dir(const std::optional<QString>& user_dir)
{
    return current().primary_saves_dir(user_dir);
}

bool has_saves_directory(const std::optional<QString>& user_dir, const QStringList& extra_dirs)
{
    return current().has_saves_directory(user_dir, extra_dirs);
}

} // namespace quillmoor::ui
