#pragma once

#include "quillmoor/save/module_info.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quillmoor
{

// The location text the game writes into every save folder.
inline const QString SAVE_INFO_FILE = QStringLiteral("savenfo.txt");
inline const QString GAME_LOCATION_FAILED = QStringLiteral("Location in game unavailable");
// Screenshot names in order of preference.
inline const QStringList SCREENSHOT_NAMES = {QStringLiteral("screen.tga"), QStringLiteral("portrait.tga")};

// The last summary a SaveGame read, with the identity of the archive it came from.
struct ModuleInfoMemo {
    QString path;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    bool with_area_names = false;
    std::optional<ModuleSaveInfo> info;
};

// One save folder: "<six digits> - <name>" holding the .sav archive, player.bic,
// savenfo.txt and a screenshot. Paths are derived afresh on every call, so a file that
// appears or vanishes is seen at once.
struct SaveGame {
    QString folder;
    QString location;
    std::optional<QDateTime> saved;
    bool sav_available = true;
    // Why a save without an archive here is not simply in the cloud: its archive is a link to
    // nothing or a pipe, or its folder's name cannot be read. None when it opens or is only in the
    // cloud.
    std::optional<QString> problem;
    // Not part of the value: a cache for module_info.
    mutable std::optional<ModuleInfoMemo> module_memo;

    QString name() const;
    // The first "*.sav" file of the folder in sorted order.
    std::optional<QString> sav_path() const;
    std::optional<QString> player_bic() const;
    // screen.tga, else portrait.tga.
    std::optional<QString> screenshot() const;

    // The module summary of the archive, read again only when the archive changed on disk or
    // area names are wanted now and were not before. None without an archive or module.ifo,
    // or when module.ifo's header is unreadable; a truncated body raises FormatError.
    std::optional<ModuleSaveInfo> module_info(bool read_area_names = true) const;

    friend bool operator==(const SaveGame& a, const SaveGame& b)
    {
        return a.folder == b.folder && a.location == b.location && a.saved == b.saved &&
               a.sav_available == b.sav_available && a.problem == b.problem;
    }
};

// The save folder's location text and, when it could not be read, why
// (the text is then GAME_LOCATION_FAILED).
std::pair<QString, std::optional<QString>> get_location_in_game_save(const QString& folder);

} // namespace quillmoor
