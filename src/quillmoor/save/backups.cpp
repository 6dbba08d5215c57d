#include "quillmoor/save/backups.h"

#include "brinmarch/errors.h"
#include "brinmarch/quote.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/work_folders.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <system_error>

namespace quillmoor
{

using brinmarch::IoError;
namespace fs = std::filesystem;

namespace
{

// "20240131-235959", optionally ".2", then " - " and the save's folder name.
const QRegularExpression& backup_pattern()
{
    static const QRegularExpression re(
        QStringLiteral(
            "^([0-9]{4})([0-9]{2})([0-9]{2})-([0-9]{2})([0-9]{2})([0-9]{2})(?:\\.[0-9]+)? - (.+)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// Whether the folder can be listed at all.
bool can_list(const fs::path& native)
{
    std::error_code ec;
    fs::directory_iterator it(native, ec);
    return !ec;
}

} // namespace

SaveGame Backup::save() const
{
    return save_game_at(folder);
}

qint64 Backup::size() const
{
    std::error_code ec;
    qint64 total = 0;
    fs::recursive_directory_iterator it(native_path(folder), ec);
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const bool regular = it->is_regular_file(ec);
        if (ec) return 0;
        if (!regular) continue;
        const auto n = it->file_size(ec);
        if (ec) return 0;
        total += qint64(n);
    }
    return ec ? 0 : total;
}

std::vector<Backup> list_backups(const std::optional<QString>& backups_dir)
{
    if (!backups_dir || backups_dir->isEmpty()) return {};
    const fs::path root = native_path(*backups_dir);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return {};
    const std::vector<QString> names = sorted_entry_names(root, ec);
    if (ec) throw IoError(*backups_dir, error_text(ec));

    std::vector<Backup> dated, undated;
    for (const QString& name : names) {
        // A copy still being made, or an entry that cannot be read (a dangling link, a folder
        // without permission), is no backup; it must not hide the others.
        const QString folder = QDir(*backups_dir).filePath(name);
        if ((name.endsWith(STAGING_SUFFIX) || name.endsWith(COPY_SUFFIX)) && is_marked_work_folder(folder))
            continue;
        const fs::path native = native_path(folder);
        std::error_code entry_error;
        const bool is_dir = fs::is_directory(native, entry_error);
        if (entry_error || !is_dir || !can_list(native) || !SaveGame{folder}.sav_path()) continue;
        Backup b{folder, name, std::nullopt};
        const QRegularExpressionMatch m = backup_pattern().match(name);
        if (m.hasMatch()) {
            b.original_name = m.captured(7);
            const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
            if (date.isValid() && time.isValid()) b.taken = QDateTime(date, time);
        }
        (b.taken ? dated : undated).push_back(std::move(b));
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const Backup& a, const Backup& b) { return *a.taken > *b.taken; });
    dated.insert(dated.end(), std::make_move_iterator(undated.begin()),
                 std::make_move_iterator(undated.end()));
    return dated;
}

SaveGame restore(const Backup& backup, const QString& saves_dir, const std::optional<QString>& name)
{
    const QString target = name.value_or(backup.original_name);
    QString base = target;
    if (save_folder_number(target))
        base = target.mid(target.indexOf(SAVE_NAME_SEPARATOR) + SAVE_NAME_SEPARATOR.size());

    FileOps& fs = file_ops();
    if (!fs.is_dir(saves_dir))
        throw SaveEditError(QStringLiteral("saves folder not found: %1").arg(saves_dir));
    const QString folder_name = save_folder_name(next_free_save_number(saves_dir), base);
    // A typed name must suit every platform; one kept from a folder that existed here need only
    // name a folder here.
    if (const auto reason =
            name ? invalid_save_name_reason(folder_name) : unsafe_folder_name_reason(folder_name))
        throw SaveEditError(
            QStringLiteral("cannot restore as %1: %2").arg(brinmarch::quoted(folder_name), *reason));
    const QString dest = QDir(saves_dir).filePath(folder_name);
    const QString staging = dest + COPY_SUFFIX;
    LockRefusal refusal;
    const auto claim = WorkFolderClaim::take(staging, &refusal);
    if (!claim)
        throw SaveEditError(refusal.busy
                                ? QStringLiteral("cannot restore: another restore is copying into %1; "
                                                 "try again once it has finished")
                                      .arg(staging)
                                : QStringLiteral("cannot restore: %1").arg(refusal.reason));
    // The number is free, so neither name is taken; a leftover copy of that name would have
    // counted the number as used, and is only part of a copy of a backup that is still whole.
    if (fs.exists(staging)) {
        if (is_marked_work_folder(staging)) discard_work_folder(staging);
        if (fs.exists(staging))
            throw SaveEditError(QStringLiteral("cannot restore: %1 is in the way; move it out of the saves "
                                               "folder, then try again")
                                    .arg(staging));
    }
    // Copied inside a marked work folder and moved out at the end, so a failed copy never shows
    // up as a broken save.
    copy_through_work_folder(backup.folder, staging, dest);
    // The restored save stands whole from here on: a failure now must not read as a failed copy,
    // which a retry would make a second time.
    try {
        fs.sync_dir(saves_dir);
    } catch (const std::exception& e) {
        throw SaveWrittenError(QStringLiteral("the backup was restored to %1, but the saves folder could not be "
                                              "flushed to disk (%2), so the restored save may not outlast a "
                                              "power cut; it is there now, whole")
                                   .arg(dest, QString::fromUtf8(e.what())),
                               dest);
    }
    return save_game_at(dest);
}

} // namespace quillmoor
