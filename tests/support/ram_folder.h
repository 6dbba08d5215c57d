#pragma once

// A folder on a file system of its own whose file times move a clock tick at a time, as FAT,
// exFAT and NTFS drives, and ext4, xfs, btrfs and tmpfs before Linux 6.13, keep them: a ramfs,
// mounted for the test's life. Mounting needs Linux and the right to mount; `mounted()` is false,
// with `why_not` saying why, where the machine cannot make one.

#include <QString>
#include <QTemporaryDir>

class RamFolder
{
public:
    RamFolder();
    ~RamFolder();
    RamFolder(const RamFolder&) = delete;
    RamFolder& operator=(const RamFolder&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString why_not;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
