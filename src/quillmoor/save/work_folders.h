#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace quillmoor
{

// A claim on a work folder's name (a staging folder, a copy being made) for as long as it
// lives. The claim is a lock file in the system's temporary folder, so it holds across
// processes and dies with a process that is killed: a work folder nobody claims is a leftover.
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
    explicit WorkFolderClaim(std::unique_ptr<QLockFile> lock);
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace quillmoor
