#include "quillmoor/save/backups.h"

#include "brinmarch/errors.h"
#include "brinmarch/quote.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_names.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/save/work_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

QString backups_dir_for(const QString& save_folder)
{
    const QString saves_dir = QFileInfo(save_folder).absolutePath();
    return QDir(QFileInfo(saves_dir).absolutePath()).filePath(BACKUPS_FOLDER);
}

QString backup_name(const QString& backups, const QString& save_name)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The save's name is cut short where the whole would not fit beside the copy's work suffix:
    // the game makes names of up to 255 bytes.
    const auto named = [&](const QString& prefix) {
        QString kept = save_name;
        if (QFile::encodeName(prefix + kept + COPY_SUFFIX).size() <= NAME_LIMIT) return prefix + kept;
        while (!kept.isEmpty() && QFile::encodeName(prefix + kept + COPY_SUFFIX).size() > NAME_LIMIT)
            kept.chop(kept.size() >= 2 && kept.back().isLowSurrogate() ? 2 : 1);
        // Where it was cut, not ending as Windows would not name a folder.
        while (kept.endsWith(QLatin1Char(' ')) || kept.endsWith(QLatin1Char('.')))
            kept.chop(1);
        return prefix + kept;
    };
    QString name = named(stamp + QStringLiteral(" - "));
    // A name whose copy is under way, or was left by a copy that was cut short, is taken too:
    // the copy for this one would meet it.
    const auto taken = [&](const QString& candidate) {
        const QString path = QDir(backups).filePath(candidate);
        return file_ops().exists(path) || file_ops().exists(path + COPY_SUFFIX);
    };
    for (int n = 2; taken(name); ++n)
        name = named(stamp + QStringLiteral(".%1 - ").arg(n));
    return QDir(backups).filePath(name);
}

namespace
{

// access(2)'s bits, which every system the game runs on gives the same values.
constexpr int MAY_READ = 4, MAY_WRITE = 2, MAY_SEARCH = 1;

// Whether this process may reach `path` for `mode`, as its effective user.
bool may_access(const fs::path& path, int mode)
{
#ifdef Q_OS_UNIX
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
#else
    const QFileInfo info(from_native(path));
    return (!(mode & MAY_WRITE) || info.isWritable()) && (!(mode & MAY_READ) || info.isReadable());
#endif
}

bool may_access(const QString& path, int mode)
{
    return may_access(native_path(path), mode);
}

// Whether a rename can take the folder `from` into the folder `into`: one device, and (on a
// system that rewrites a moved folder's "..") a folder it may write to.
bool can_move_into(const QString& from, const QString& into)
{
    FileOps& fs = file_ops();
    if (QFileInfo(from).isSymLink() || !fs.same_device(from, into)) return false;
#ifdef Q_OS_UNIX
    return may_access(from, MAY_WRITE);
#else
    return true;
#endif
}

// The first entry below `folder`, itself included, that a copy could not read; none when
// every one can be.
std::optional<QString> first_unreadable(const QString& folder)
{
#ifdef Q_OS_UNIX
    if (!may_access(folder, MAY_READ | MAY_SEARCH)) return folder;
    std::error_code ec;
    fs::recursive_directory_iterator it(native_path(folder), ec);
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= MAX_COPY_DEPTH) it.disable_recursion_pending();
        std::error_code kind_error;
        const fs::file_type kind = it->symlink_status(kind_error).type();
        // A link is copied as a link; anything but a file or a folder refuses the copy by name.
        if (kind == fs::file_type::directory ? !may_access(it->path(), MAY_READ | MAY_SEARCH)
            : kind == fs::file_type::regular ? !may_access(it->path(), MAY_READ)
                                             : false)
            return shown_path(it->path());
    }
    if (ec) return folder;
#else
    Q_UNUSED(folder);
#endif
    return std::nullopt;
}

// The work folder a save folder stepped aside or staged is deleted through: beside the save it
// stood for, under the claim its commit holds.
QString deletion_folder(const QString& from)
{
    const QFileInfo info(from);
    QString folder = from;
    if (info.fileName().endsWith(ASIDE_SUFFIX) || info.fileName().endsWith(STAGING_SUFFIX)) {
        folder = save_folder_of(from).value_or(from);
    } else {
        // A long-named old save steps aside into a folder of its own, under its own name.
        const QString save = QDir(QFileInfo(info.absolutePath()).absolutePath()).filePath(info.fileName());
        if (QDir::cleanPath(aside_path(save)) == QDir::cleanPath(info.absoluteFilePath())) folder = save;
    }
    return copy_path(folder);
}

// Whether the folder can be made writable to be deleted once it is copied: its own, or
// writable already.
bool can_be_emptied(const QString& folder)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    return may_access(folder, MAY_WRITE) ||
           (::lstat(QFile::encodeName(folder).constData(), &st) == 0 && st.st_uid == ::geteuid());
#else
    Q_UNUSED(folder);
    return true;
#endif
}

} // namespace

namespace
{

// Why a copy of the save folder `folder` cannot fit in the folder `into` of the backups: the
// room it needs and the room there; none when it fits or the system cannot tell.
std::optional<QString> backups_disk_full(const QString& folder, const QString& into)
{
    const std::optional<qint64> free = file_ops().free_space(into);
    if (!free) return std::nullopt;
    const qint64 needed = room_for_copy(folder);
    if (needed <= *free) return std::nullopt;
    return QStringLiteral("the backups disk is full: the old save needs %1 in the backups folder %2, which has "
                          "%3 free")
        .arg(size_text(needed), into, size_text(*free));
}

} // namespace

std::optional<QString> backup_refusal(const QString& folder, const QString& backups_dir)
{
    FileOps& fs = file_ops();
    // The backups folder, or the nearest folder above it that it will be made in.
    QString existing = QDir::cleanPath(QFileInfo(backups_dir).absoluteFilePath());
    while (!fs.exists(existing) && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    const QString start = QStringLiteral("cannot overwrite %1 with a backup: ").arg(folder);
    const QString end = QStringLiteral("; make it writable, or overwrite without a backup");
    if (!fs.is_dir(existing))
        return start + QStringLiteral("the backups folder %1 cannot be made, as %2 is not a folder")
                           .arg(backups_dir, existing) + end;
    if (!may_access(existing, MAY_WRITE | MAY_SEARCH))
        return start + (existing == QDir::cleanPath(QFileInfo(backups_dir).absoluteFilePath())
                            ? QStringLiteral("the backups folder %1 cannot be written to").arg(existing)
                            : QStringLiteral("the backups folder %1 cannot be made, as %2 cannot be written to")
                                  .arg(backups_dir, existing)) +
               end;
    if (can_move_into(folder, existing)) return std::nullopt;
    // Not to be moved there (a read-only folder, another device): copied, which needs only
    // reading, and then deleted from the saves folder.
    if (const std::optional<QString> unreadable = first_unreadable(folder))
        return start +
               QStringLiteral("the old save can neither be moved into the backups folder %1 nor copied there, as "
                              "%2 cannot be read; make it readable, or overwrite without a backup")
                   .arg(backups_dir, *unreadable);
    if (!can_be_emptied(folder))
        return start + QStringLiteral("the old save can neither be moved into the backups folder %1 nor deleted "
                                      "from the saves folder once copied there, as it cannot be written to")
                           .arg(backups_dir) +
               end;
    // Copied, it needs its room there: found out now, before the new save takes its place.
    if (const std::optional<QString> full = backups_disk_full(folder, existing))
        return start + *full + QStringLiteral("; make room there, or overwrite without a backup");
    return std::nullopt;
}

// Moves a save folder to `target` in the backups folder: renamed when it can be, else copied
// under a work name, checked, renamed and only then deleted. A save folder that is a link is
// copied too, so the backup holds the save and not a link to it.
void move_into_backups(const QString& from, const QString& target)
{
    FileOps& fs = file_ops();
    if (can_move_into(from, QFileInfo(target).absolutePath())) {
        try {
            fs.rename(from, target);
            return;
        } catch (...) {
            if (moved(from, target)) return;
            // Refused all the same (a mount point between, a folder the system keeps): copied.
            if (!fs.exists(from) || fs.exists(target)) throw;
        }
    }
    const QString partial = target + COPY_SUFFIX;
    LockRefusal refusal;
    const auto claim = WorkFolderClaim::take(partial, &refusal);
    if (!claim)
        throw SaveEditError(refusal.busy ? QStringLiteral("%1 is in use by another copy").arg(partial)
                                         : refusal.reason);
    // Free names are picked beside copies under way, so one here is a leftover of this
    // program's, or a folder it does not own.
    if (fs.exists(partial)) {
        if (!is_marked_work_folder(partial))
            throw SaveEditError(
                QStringLiteral("%1 is in the way; move it out of the backups folder, then try "
                               "again")
                    .arg(partial));
        remove_work_folder(partial);
    }
    const QString backups = QFileInfo(target).absolutePath();
    if (const std::optional<QString> full = backups_disk_full(from, backups)) throw SaveEditError(*full);
    try {
        copy_through_work_folder(from, partial, target);
    } catch (const std::exception& e) {
        // Room taken meanwhile, or less than the system said: the cause is named.
        const std::optional<QString> full = backups_disk_full(from, backups);
        const QString reason = QString::fromUtf8(e.what());
        if (full || reason.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            throw SaveEditError(QStringLiteral("the backups disk is full: %1").arg(reason));
        throw;
    }
    // Deleted only inside a marked folder: cut short, what is left of it is no second backup.
    delete_through_work_folder(from, deletion_folder(from));
}

} // namespace quillmoor
