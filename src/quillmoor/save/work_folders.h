#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace quillmoor
{

// Folders a commit leaves beside a save while it works: the new save being written and the old
// one stepped aside during an overwrite. Never listed as saves; their numbers count as used.
inline const QString STAGING_SUFFIX = QStringLiteral(".hm-staging");
inline const QString ASIDE_SUFFIX = QStringLiteral(".hm-replaced");
// A copy being made under a work name: a restore into the saves folder, or a backup on another
// device. Never listed; removed when the copy fails.
inline const QString COPY_SUFFIX = QStringLiteral(".hm-copying");
// The hidden file ("." + save folder name + this) beside the saves that a commit, restore or copy
// of that name holds locked while it works. Never a save, never listed, never copied.
inline const QString LOCK_SUFFIX = QStringLiteral(".hm-lock");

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
    // another holder has it or it cannot be had. Letting go removes the file. With `create`
    // false, a missing file is none too.
    static std::unique_ptr<HeldLock> take(const QString& path, bool create = true);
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

// A claim on a work folder's name for as long as it lives. It holds across processes and dies
// with a process that is killed: a work folder nobody claims is a leftover.
class WorkFolderClaim
{
public:
    WorkFolderClaim(WorkFolderClaim&&) noexcept;
    WorkFolderClaim& operator=(WorkFolderClaim&&) noexcept;
    ~WorkFolderClaim();

    // The claim on `folder`, or none while a live commit, restore or copy holds it (or the
    // claim cannot be made at all, which counts as in use).
    static std::unique_ptr<WorkFolderClaim> take(const QString& folder);

private:
    explicit WorkFolderClaim(std::unique_ptr<HeldLock> lock);
    std::unique_ptr<HeldLock> m_lock;
};

} // namespace quillmoor
