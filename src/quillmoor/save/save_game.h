#pragma once

#include "quillmoor/save/work_folders.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QFile;

namespace brinmarch
{
class ErfReader;
struct ErfResource;
} // namespace brinmarch

namespace quillmoor
{

// The location text the game writes into every save folder.
inline const QString SAVE_INFO_FILE = QStringLiteral("savenfo.txt");
inline const QString GAME_LOCATION_FAILED = QStringLiteral("Location in game unavailable");
// Screenshot names in order of preference.
inline const QStringList SCREENSHOT_NAMES = {QStringLiteral("screen.tga"), QStringLiteral("portrait.tga")};
// Files whose presence marks a folder as a save even when its archive is not on this device.
inline const QStringList SAVE_MARKER_FILES = {QStringLiteral("savenfo.txt"), QStringLiteral("screen.tga"),
                                              QStringLiteral("portrait.tga"), QStringLiteral("player.bic")};
// "<number> - <name>": the game's save folder names.
inline const QString SAVE_NAME_SEPARATOR = QStringLiteral(" - ");
// The folder beside a saves folder that an overwrite moves the old save into.
inline const QString BACKUPS_FOLDER = QStringLiteral("hollowmere_backups");
// The backups folder of a save folder: BACKUPS_FOLDER in the parent of its saves folder.
QString backups_dir_for(const QString& save_folder);
// Save folder numbers run from 1 to this, written with six digits.
inline constexpr int SAVE_NUMBER_LIMIT = 999999;
// The largest GFF resource or loose character file a session decodes. The game's own stay
// within a few megabytes; anything near this is damaged, and reading it would take minutes and
// gigabytes before failing.
inline constexpr qint64 MAX_SAVE_GFF_BYTES = qint64(128) << 20;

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

// Why `resource` cannot be read whole from an archive of `archive_size` bytes (its range runs
// past the end, or it is larger than MAX_SAVE_GFF_BYTES); none when it can.
std::optional<QString> resource_range_problem(const brinmarch::ErfResource& resource, qint64 archive_size);

// The bytes of one GFF resource of a save's archive. Raises SaveEditError when the file is not
// an archive, when the resource is missing (with `missing_message`) and when
// resource_range_problem finds one.
QByteArray read_save_resource(brinmarch::ErfReader& reader, const QString& sav_path, const QString& resref,
                              int res_type, const QString& missing_message);

// The whole of an open loose GFF file of a save (player.bic); raises SaveEditError when it is
// larger than MAX_SAVE_GFF_BYTES or cannot be read.
QByteArray read_save_file(QFile& file);

// Why `name` cannot name an entry of a folder at all (empty, "." or "..", a separator); none
// when it can. The stricter rules for names the player makes up are invalid_save_name_reason's.
std::optional<QString> unsafe_folder_name_reason(const QString& name);
// Whether `name` may name a save folder on every platform the game runs on; the reason when
// it may not.
std::optional<QString> invalid_save_name_reason(const QString& name);

// The summary of the archive at `sav_path`; see SaveGame::module_info.
std::optional<ModuleSaveInfo> read_module_info(const QString& sav_path, bool read_area_names = true);

// The save folder's location text and, when it could not be read, why
// (the text is then GAME_LOCATION_FAILED).
std::pair<QString, std::optional<QString>> get_location_in_game_save(const QString& folder);

// The record a scan would make of `folder`: location, folder time and whether its archive is here.
SaveGame save_game_at(const QString& folder);

// What is wrong with the archive at `sav_path` when it is cut short or damaged, none when it is
// whole; raises IoError when it cannot be opened.
std::optional<QString> archive_damage(const QString& sav_path);
// Why the archive at `sav_path` cannot be edited, as the player is told it (naming the archive):
// of a version this program does not read, cut short or damaged, or laid out so that the commit
// could not write it back; none when it can be. Raises IoError when it cannot be opened.
std::optional<QString> archive_edit_refusal(const QString& sav_path);
// Raises SaveEditError, naming what is wrong, when the archive at `sav_path` is cut short or
// damaged, and IoError when it cannot be opened.
void refuse_damaged_archive(const QString& sav_path);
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

// The number a save folder name starts with: the ASCII digits before its first " - "
// ("000012 - Name" gives 12); none when that part is not all digits. Overlong numbers read
// as the largest qint64.
std::optional<qint64> save_folder_number(const QString& folder_name);

// "000012 - Name".
QString save_folder_name(int number, const QString& name);

// The smallest number from 1 to SAVE_NUMBER_LIMIT that no entry of `saves_dir` uses (staging and
// aside folders included). Raises IoError when the folder cannot be listed and SaveEditError
// when every number is taken.
int next_free_save_number(const QString& saves_dir);
// The same over entry names already listed; `saves_dir` only names the folder in the error.
int next_free_save_number(const QStringList& entry_names, const QString& saves_dir);

} // namespace quillmoor
