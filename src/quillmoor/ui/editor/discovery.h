#pragma once

#include "quillmoor/save/save_game.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// How the shell finds saves: the engine's discovery, replaceable in tests.
namespace quillmoor::ui {

struct SaveDiscovery {
    // Every save of the primary and extra saves folders, each once, newest first.
    std::function<std::vector<SaveGame>(const std::optional<QString>& user_dir, const QStringList& extra_dirs)>
        scan_all_saves;
    // The primary saves folder of a user folder (which may not exist); none without one.
    std::function<std::optional<QString>(const std::optional<QString>& user_dir)> primary_saves_dir;
    // Whether the primary saves folder or an extra one exists, saves or not.
    std::function<bool(const std::optional<QString>& user_dir, const QStringList& extra_dirs)>
        has_saves_directory;
};

// The engine's discovery.
SaveDiscovery fallback_save_discovery();
// Installs the discovery the shell uses (members left empty keep the fallback's); returns the
// previous one.
SaveDiscovery set_save_discovery(SaveDiscovery discovery);
const SaveDiscovery& save_discovery();

std::vector<SaveGame> scan_all_saves(const std::optional<QString>& user_dir, const QStringList& extra_dirs);
std::optional<QString> primary_saves_dir(const std::optional<QString>& user_dir);
bool has_saves_directory(const std::optional<QString>& user_dir, const QStringList& extra_dirs);

} // namespace quillmoor::ui
