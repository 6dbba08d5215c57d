#pragma once

#include "quillmoor/save/save_game.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmoor
{

// Files whose presence marks a folder as a save even when its archive is not on this device.
inline const QStringList SAVE_MARKER_FILES = {QStringLiteral("savenfo.txt"), QStringLiteral("screen.tga"),
                                              QStringLiteral("portrait.tga"), QStringLiteral("player.bic")};

// The record a scan would make of `folder`: location, folder time and whether its archive is here.
SaveGame save_game_at(const QString& folder);

// The saves of one saves folder, newest first; empty when it is none or cannot be listed. What
// interrupted commits left is put right first by the caller (recover_interrupted_commits): an
// old save that could not be put back is then listed under its work name, so it can still be
// opened.
std::vector<SaveGame> scan_save_games(const std::optional<QString>& saves_dir);

// The folder named by the SAVES entry of nwn.ini's [Alias] section, when that is a folder.
std::optional<QString> saves_alias_from_ini(const QString& user_dir);

// The alias folder, else <user folder>/saves (which may not exist); none without a user folder.
std::optional<QString> primary_saves_dir(const std::optional<QString>& user_dir);

// Whether the primary saves folder or any of the extra ones exists, saves or not.
bool has_saves_directory(const std::optional<QString>& user_dir, const QStringList& extra_dirs);

// Every save of the primary and the extra saves folders, each once (the first folder that
// reaches it wins), newest first.
std::vector<SaveGame> scan_all_saves(const std::optional<QString>& user_dir, const QStringList& extra_dirs);

} // namespace quillmoor
