#pragma once

#include <QString>

#include <memory>
#include <optional>

class QLockFile;

namespace quillmoor
{

// The longest name, in bytes, a folder entry may have.
inline constexpr qsizetype NAME_LIMIT = 255;

// Folders a commit leaves beside a save while it works: the new save being written and the old
// one stepped aside during an overwrite. Their numbers count as used.
inline const QString STAGING_SUFFIX = QStringLiteral(".hm-staging");
inline const QString ASIDE_SUFFIX = QStringLiteral(".hm-replaced");
// A copy being made under a work name: a restore into the saves folder, or a backup on another
// device. Removed when the copy fails.
inline const QString COPY_SUFFIX = QStringLiteral(".hm-copying");
// The hidden file ("." + save folder name + this) beside the saves that a commit, restore or copy
// of that name holds locked while it works. Never a save, never copied.
inline const QString LOCK_SUFFIX = QStringLiteral(".hm-lock");
// The game lets a player name a save anything, so a name alone never makes a folder a work
// folder: a staging or copy folder is this program's only while it holds this file, written
// first into it and kept until the folder has its final name and nothing is left to put right.
// The old save stepped aside by an overwrite is this program's while its new save, staged or in
// place, holds it.
inline const QString WORK_MARKER = QStringLiteral(".hm-work");

// The staging folder of a commit to the save folder `folder`: beside it, its name followed by
// STAGING_SUFFIX. A name too long to take a work suffix (the game makes names of up to 255
// bytes) has a short hidden stem instead, made of its hash, for all its work names.
QString staging_path(const QString& folder);
// The folder of a commit to the save folder `folder` that an old save is deleted through, named
// as its staging folder is but with COPY_SUFFIX; under the same claim.
QString copy_path(const QString& folder);
// Where an overwrite steps the old save `folder` aside: beside it, its name followed by
// ASIDE_SUFFIX; for a name too long for that, inside a folder named by the short stem and
// ASIDE_SUFFIX, under its own name, so the name it goes back to is never lost.
QString aside_path(const QString& folder);
// The save folder that the entry `work` of a saves folder, named with a work suffix, stands for;
// none for a folder meant to hold an old save stepped aside under a long name that holds no such
// save alone (it is empty, say).
std::optional<QString> save_folder_of(const QString& work);
// Removes the folder a long-named old save was stepped aside into, once it is out of it and the
// folder is empty; a folder of any other kind is left alone.
void remove_aside_holder(const QString& aside);
// Brings an old save stepped aside under a long name, inside a hidden folder of its own that no
// listing shows, out beside the saves when it cannot be put back: under its name cut short to
// take ASIDE_SUFFIX (and " (2)" on while that is taken), where the listing shows it as a save.
// Returns where it is then; one stepped aside beside the saves already stays where it is.
QString bring_aside_into_view(const QString& aside);

// A work folder is made and marked under a passing name, the claim lock's name with this suffix
// for LOCK_SUFFIX, and only then renamed to its work name: under its work name it always holds
// its marker, and it goes back under the passing name to be removed, its marker last. A folder
// of such a name is never a save.
inline const QString PASSING_SUFFIX = QStringLiteral(".hm-new");
// The passing name of the work folder `work_folder`, beside its claim's lock.
QString passing_path(const QString& work_folder);
// Whether the entry name `name` is a passing name of a work folder.
bool is_passing_name(const QString& name);
// The lock a work folder under the passing name `passing` is claimed by.
QString passing_lock_path(const QString& passing);
// Removes a folder under a passing name that holds nothing but this program's marker or a
// piece of one; true when it is gone or was never there. The caller holds its claim.
bool clear_passing_folder(const QString& passing);

// Makes the work folder `path` (its parent must exist, it must not) and marks it, flushed; the
// caller holds its claim.
void make_work_folder(const QString& path);
// Removes the marked work folder `work`, claimed by the caller: what it holds first, then the
// marker under its passing name. A folder that is not marked is removed as it stands.
void remove_work_folder(const QString& work);
// The same for a work folder whose work failed; a failure to remove it is ignored.
void discard_work_folder(const QString& work);
// Deletes the folder `path` (an old save, or one copied elsewhere) so that no part of it is
// ever left looking like a save or a backup: it is moved into the new marked work folder
// `work`, claimed by the caller and beside it, which is then removed. A marked leftover at
// `work` is removed first. Raises with `path` as it was when it could not be moved.
void delete_through_work_folder(const QString& path, const QString& work);
// Removes `folder` when it is an empty folder, as a work folder cut short before it was marked
// leaves it: nothing of anyone's is in it. True when it was removed.
bool remove_if_empty(const QString& folder);
// Writes the marker into the existing folder `folder`, flushed.
void mark_work_folder(const QString& folder);
// Whether `folder` holds the marker this program writes: a regular file, never a link.
bool is_marked_work_folder(const QString& folder);
// Takes the marker out of a folder whose work is done; a marker that cannot go is left, as
// nothing reads it in a folder that has no work name.
void unmark_work_folder(const QString& folder);
// Copies the folder tree `from` to the new folder `to` inside the marked work folder `work`,
// which the caller has claimed and which must not exist: compared with `from`, moved to `to`,
// and the work folder removed. A failure before the move removes the work folder and raises;
// `to` is then not there.
void copy_through_work_folder(const QString& from, const QString& work, const QString& to);

// Why a lock was not had.
struct LockRefusal {
    // Another live holder has it: the caller may try again later.
    bool busy = false;
    // Otherwise what stands in the way and what to do, for the player; empty when the file was
    // not there and was not to be made.
    QString reason;
};

// A lock on a file that the system lets go of when the holding process ends, however it ends:
// a process that was killed never leaves a lock behind, whatever PID it had or namespace it ran
// in. Locks of one process exclude each other too.
class HeldLock
{
public:
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // The lock on the file at `path`, made when missing (never through a link), or none while
    // another holder has it or it cannot be had; `refusal` then says which. Letting go removes
    // the file. With `create` false, a missing file is none too.
    static std::unique_ptr<HeldLock> take(const QString& path, bool create = true,
                                          LockRefusal* refusal = nullptr);
    // A new lock file at `path`, in a folder only the caller writes into, that is already held
    // when it appears under its name; none when it cannot be made.
    static std::unique_ptr<HeldLock> create_held(const QString& path);

private:
    HeldLock() = default;
    QString m_path;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    std::unique_ptr<QLockFile> m_lock;
#endif
};

// The hidden file beside a work folder (a staging folder, a copy being made) that its claim
// locks: one per save folder name, in the folder the saves lie in, so every editor of that
// folder sees it whatever its temporary folder.
QString claim_lock_path(const QString& work_folder);

// Whether a live commit, restore or copy holds the claim on the work folder `folder` now; looked
// at without keeping it.
bool is_claimed(const QString& folder);

// A claim on a work folder's name for as long as it lives. It holds across processes and dies
// with a process that is killed: a work folder nobody claims is a leftover.
class WorkFolderClaim
{
public:
    WorkFolderClaim(WorkFolderClaim&&) noexcept;
    WorkFolderClaim& operator=(WorkFolderClaim&&) noexcept;
    ~WorkFolderClaim();

    // The claim on `folder`, or none while a live commit, restore or copy holds it or the claim
    // cannot be made at all; `refusal` then says which.
    static std::unique_ptr<WorkFolderClaim> take(const QString& folder, LockRefusal* refusal = nullptr);

private:
    explicit WorkFolderClaim(std::unique_ptr<HeldLock> lock);
    std::unique_ptr<HeldLock> m_lock;
};

} // namespace quillmoor
