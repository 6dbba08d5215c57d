#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Putting right what a commit, a restore or a copy of this program left when it was cut short.
// Only folders holding the work marker the program itself wrote are touched.
namespace quillmoor
{

// Puts back what an interrupted overwrite of the save folder `folder` left, when its new save,
// staged or in place, holds the work marker: the old save goes back to its name when that is
// free, and into the backups folder when the new save stands there. Raises on a failure.
void recover_interrupted_commit(const QString& folder);
// The same for every save of `saves_dir`; a marked new save whose commit stopped before it was
// moved into place goes to the backups folder when its archive is whole. Folders named like work
// but unmarked are the player's, and what cannot be put right is left as it is.
void recover_interrupted_commits(const QString& saves_dir);
// The same for every saves folder scan_all_saves lists: run before listing them.
void recover_interrupted_commits(const std::optional<QString>& user_dir, const QStringList& extra_dirs);

// Clears the marked work folder `work` of the save folder `save_folder` that an earlier commit,
// restore or copy left; the caller holds its claim. A staged whole save goes into the backups.
void clear_leftover(const QString& work, const QString& save_folder);

} // namespace quillmoor
