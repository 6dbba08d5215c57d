#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace quillmoor
{

// What a save's module.ifo says about the module, decoded read-only.
struct ModuleSaveInfo {
    QString name;
    QString description;
    QString tag;
    QString entry_area;
    QString min_game_version;
    qint64 xp_scale = 0;
    qint64 year = 0;
    qint64 month = 0;
    qint64 day = 0;
    qint64 hour = 0;
    qint64 minute = 0;
    qint64 minutes_per_hour = 0;
    qint64 dawn_hour = 0;
    qint64 dusk_hour = 0;
    // (area resref, display name) in module order.
    std::vector<std::pair<QString, QString>> areas;
    qint64 player_count = 0;
    // The module's hak names in load order, as its Mod_HakList holds them.
    QStringList haks;

    // "1372/10/01 13:00"; empty when the year is 0.
    QString game_time() const;

    friend bool operator==(const ModuleSaveInfo&, const ModuleSaveInfo&) = default;
};

// The summary of the archive at `sav_path`; see SaveGame::module_info.
std::optional<ModuleSaveInfo> read_module_info(const QString& sav_path, bool read_area_names = true);

} // namespace quillmoor
