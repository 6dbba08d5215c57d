#pragma once

#include "quillmoor/save/save_game.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace quillmoor
{

// The folder beside a saves folder that an overwrite moves the old save into.
inline const QString BACKUPS_FOLDER = QStringLiteral("hollowmere_backups");
// The backups folder of a save folder: BACKUPS_FOLDER in the parent of its saves folder.
QString backups_dir_for(const QString& save_folder);

// A name in `backups` for a backup of the save folder named `save_name` taken now:
// "<yyyyMMdd-HHmmss>[.N] - <save_name>", numbered past the names already taken; a save name too
// long for that is cut short.
QString backup_name(const QString& backups, const QString& save_name);
// Moves a save folder to `target` in the backups folder. Raises on a file-system failure, the
// save still whole where it was.
void move_into_backups(const QString& from, const QString& target);
// Why the save folder `folder` could not go into `backups_dir` once a new save stands in its
// place: the backups folder cannot be made or written to, or the folder can neither be moved
// there nor read to be copied there. None when it can go.
std::optional<QString> backup_refusal(const QString& folder, const QString& backups_dir);

// One folder of the backups folder: a save an overwrite replaced, named
// "<yyyyMMdd-HHmmss>[.N] - <the save's folder name>".
struct Backup {
    QString folder;
    // The save's folder name before the overwrite, or the whole folder name when it is not
    // in the dated form.
    QString original_name;
    // The time stamp of the name; none when there is none or it is not a valid date and time.
    std::optional<QDateTime> taken;

    // The backup as a save: the earlier side of a diff.
    SaveGame save() const;
    // Bytes of every file below the folder; 0 when any of it cannot be read.
    qint64 size() const;

    friend bool operator==(const Backup&, const Backup&) = default;
};

// The backups in `backups_dir` (folders holding a .sav), dated ones newest first, then the
// others in name order. Entries that cannot be read are left out; raises IoError when the
// folder itself cannot be listed.
std::vector<Backup> list_backups(const std::optional<QString>& backups_dir);

// Copies the backup into `saves_dir` as a new save "<smallest free number> - <name>", where the
// name is `name` or the backup's original name, less any number it starts with. Nothing is
// moved or replaced; a copy that fails leaves nothing behind. Raises SaveEditError for a name
// that cannot name a folder, IoError for a file-system failure, and SaveWrittenError when the
// restored save is in place but could not be flushed to disk.
SaveGame restore(const Backup& backup, const QString& saves_dir,
                 const std::optional<QString>& name = std::nullopt);

} // namespace quillmoor
