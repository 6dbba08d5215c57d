/*
 * Mounts a ramfs over a temporary folder, or records in why_not what prevented it. m_mounted is
 * set only after a successful mount, so the destructor never unmounts anything else.
 */
#include "support/ram_folder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

RamFolder::RamFolder()
{
    if (!m_dir.isValid()) {
        why_not = QStringLiteral("no temporary folder");
        return;
    }
#ifdef Q_OS_LINUX
    const QByteArray where = QFile::encodeName(m_dir.path());
    if (::mount("quillmoor-test", where.constData(), "ramfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700") != 0) {
        why_not = QStringLiteral("cannot mount a ramfs here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
#else
    why_not = QStringLiteral("a ramfs is mounted only on Linux");
#endif
}

// This body runs before m_dir is destroyed, so the mount is gone when QTemporaryDir removes the
// folder beneath it.
RamFolder::~RamFolder()
{
#ifdef Q_OS_LINUX
    // Detached, so a file still open elsewhere cannot keep it; what it held goes with it.
    if (m_mounted) ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
#endif
}
