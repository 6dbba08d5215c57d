#include "quillmoor/save/interrupted_commits.h"

#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_resources.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/save/work_folders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

namespace quillmoor
{

// Clears a work folder an earlier commit, restore or copy left behind; the caller holds its
// claim. A staging folder holding a whole save (the edits of a commit that never finished) goes
// into the backups, where it can be restored; anything else is a part of a copy and is removed.
void clear_leftover(const QString& work, const QString& save_folder)
{
    FileOps& fs = file_ops();
    if (work.endsWith(STAGING_SUFFIX)) {
        if (const std::optional<QString> sav = SaveGame{work}.sav_path()) {
            bool whole = true;
            try {
                refuse_damaged_archive(*sav);
            } catch (const std::exception&) {
                whole = false; // a damaged archive is a copy cut short, not edits to keep
            }
            if (whole) {
                const QString backups = backups_dir_for(save_folder);
                fs.make_path(backups);
                // Moved with its marker, which comes out once it is there: cut short, it is a
                // backup still marked, which the next clean-up unmarks, and never a staging
                // folder without its marker beside the saves.
                const QString target = backup_name(backups, QFileInfo(save_folder).fileName());
                move_into_backups(work, target);
                unmark_work_folder(target);
                return;
            }
        }
    }
    remove_work_folder(work);
}

namespace
{

// Clears a folder left under a passing name once its claim is had: a live commit may be
// marking it.
void clear_passing_leftover(const QString& passing)
{
    if (const auto lock = HeldLock::take(passing_lock_path(passing))) clear_passing_folder(passing);
}

} // namespace

void recover_interrupted_commit(const QString& folder)
{
    FileOps& fs = file_ops();
    const QString aside = aside_path(folder);
    if (!fs.is_dir(aside)) {
        remove_aside_holder(aside); // made for a long name, and left empty
        return;
    }
    // Only an overwrite's own new save, staged or in place, ties the folder to it.
    const QString staging = staging_path(folder);
    if (!is_marked_work_folder(staging) && !is_marked_work_folder(folder)) return;
    if (!fs.exists(folder)) {
        // The new save never arrived: the old one goes back.
        try {
            fs.rename(aside, folder);
        } catch (...) {
            if (!moved(aside, folder)) throw;
        }
        remove_aside_holder(aside);
        return;
    }
    // The new save arrived and the old one was still to be backed up or deleted: keep it where
    // the player can restore it.
    const QString backups = backups_dir_for(folder);
    try {
        fs.make_path(backups);
        move_into_backups(aside, backup_name(backups, QFileInfo(folder).fileName()));
    } catch (...) {
        // Kept where the listing shows it; one under a long name is brought out of its hidden
        // folder, and then ties nothing to the new save.
        if (fs.exists(aside) && bring_aside_into_view(aside) != aside) unmark_work_folder(folder);
        throw;
    }
    remove_aside_holder(aside);
    unmark_work_folder(folder);
}

void recover_interrupted_commits(const QString& saves_dir)
{
    FileOps& fs = file_ops();
    std::error_code ec;
    std::vector<QString> names = sorted_entry_names(native_path(saves_dir), ec);
    // Old saves stepped aside first: a work folder beside one waits until it is put right.
    std::stable_partition(names.begin(), names.end(), [](const QString& n) { return n.endsWith(ASIDE_SUFFIX); });
    for (const QString& name : names) {
        try {
            if (name.endsWith(ASIDE_SUFFIX)) {
                const QString entry = QDir(saves_dir).filePath(name);
                // None for the empty folder a long-named old save was to be stepped aside into.
                const std::optional<QString> folder = save_folder_of(entry);
                const QString staging =
                    folder ? staging_path(*folder) : entry.chopped(ASIDE_SUFFIX.size()) + STAGING_SUFFIX;
                if (const auto claim = WorkFolderClaim::take(staging)) {
                    if (folder)
                        recover_interrupted_commit(*folder);
                    else
                        QDir().rmdir(entry);
                }
            } else if (name.endsWith(STAGING_SUFFIX) || name.endsWith(COPY_SUFFIX)) {
                // Never one a live commit or restore is working in.
                const QString work = QDir(saves_dir).filePath(name);
                const QString folder = save_folder_of(work).value_or(work);
                if (fs.exists(aside_path(folder))) continue;
                if (!is_marked_work_folder(work)) {
                    // Made and cut short before its marker by an older version: an empty one
                    // holds nothing of anyone's.
                    if (const auto claim = WorkFolderClaim::take(work)) remove_if_empty(work);
                    continue;
                }
                // Looked at again once claimed: the commit may have finished meanwhile.
                if (const auto claim = WorkFolderClaim::take(work); claim && is_marked_work_folder(work))
                    clear_leftover(work, folder);
            } else if (is_passing_name(name)) {
                clear_passing_leftover(QDir(saves_dir).filePath(name));
            } else if (name.startsWith(QLatin1Char('.')) && name.endsWith(LOCK_SUFFIX)) {
                // Left by a process that died holding it: taken, it goes as it is let go.
                HeldLock::take(QDir(saves_dir).filePath(name), false);
            }
        } catch (const std::exception&) {
            // Left where it is: an old save stepped aside is then listed, so it can still be
            // opened; a work folder that cannot be cleared stays out of the list.
        }
    }
    // A copy into the backups folder that stopped part-way: the save it copied is still whole
    // where it was. A backup moved there from a staging folder may still hold its marker.
    const QString backups = backups_dir_for(QDir(saves_dir).filePath(QStringLiteral("x")));
    for (const QString& name : sorted_entry_names(native_path(backups), ec)) {
        const QString path = QDir(backups).filePath(name);
        try {
            if (is_passing_name(name)) {
                clear_passing_leftover(path);
            } else if (name.startsWith(QLatin1Char('.')) && name.endsWith(LOCK_SUFFIX)) {
                HeldLock::take(path, false);
            } else if (!name.endsWith(COPY_SUFFIX)) {
                unmark_work_folder(path);
            } else if (const auto claim = WorkFolderClaim::take(path)) {
                if (is_marked_work_folder(path))
                    remove_work_folder(path);
                else
                    remove_if_empty(path);
            }
        } catch (const std::exception&) {
            // Left for the next clean-up.
        }
    }
}

void recover_interrupted_commits(const std::optional<QString>& user_dir, const QStringList& extra_dirs)
{
    QStringList folders;
    if (const std::optional<QString> primary = primary_saves_dir(user_dir)) folders << *primary;
    folders << extra_dirs;
    for (const QString& folder : folders)
        if (!folder.isEmpty() && file_ops().is_dir(folder)) recover_interrupted_commits(folder);
}

} // namespace quillmoor
