#include "quillmoor/save/interrupted_commits.h"

#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/save_game.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <system_error>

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
                whole = false;
            }
            if (whole) {
                const QString backups = backups_dir_for(save_folder);
                fs.make_path(backups);
                // A backup is a save like any other, and the old save it stood for is gone.
                unmark_work_folder(work);
                try {
                    move_into_backups(work, backup_name(backups, QFileInfo(save_folder).fileName()));
                } catch (...) {
                    // Still where it was: it stays a leftover the next listing can move.
                    if (fs.exists(work)) mark_work_folder(work);
                    throw;
                }
                return;
            }
        }
    }
    fs.remove_tree(work);
}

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
    fs.make_path(backups);
    move_into_backups(aside, backup_name(backups, QFileInfo(folder).fileName()));
    remove_aside_holder(aside);
    unmark_work_folder(folder);
}

void recover_interrupted_commits(const QString& saves_dir)
{
    FileOps& fs = file_ops();
    std::error_code ec;
    for (const QString& name : sorted_entry_names(native_path(saves_dir), ec)) {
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
                if (fs.exists(aside_path(folder)) || !is_marked_work_folder(work)) continue;
                // Looked at again once claimed: the commit may have finished meanwhile.
                if (const auto claim = WorkFolderClaim::take(work); claim && is_marked_work_folder(work))
                    clear_leftover(work, folder);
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
    // where it was.
    const QString backups = backups_dir_for(QDir(saves_dir).filePath(QStringLiteral("x")));
    for (const QString& name : sorted_entry_names(native_path(backups), ec)) {
        if (!name.endsWith(COPY_SUFFIX)) continue;
        const QString work = QDir(backups).filePath(name);
        if (!is_marked_work_folder(work)) continue;
        if (const auto claim = WorkFolderClaim::take(work); claim && is_marked_work_folder(work))
            remove_quietly(work);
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
