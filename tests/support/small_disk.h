#pragma once

// A small file system of its own at a folder, for the tests of a disk that fills up or that
// cannot be written: a memory-backed one mounted there where this process may mount (root on
// Linux), else none, and the test skips.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

namespace small_disk
{

class Disk
{
public:
    // Mounts a file system of `bytes` at `folder`, made when missing.
    Disk(const QString& folder, qint64 bytes) : m_folder(folder)
    {
#ifdef Q_OS_LINUX
        if (!QDir().mkpath(folder)) return;
        const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(bytes) + QByteArrayLiteral(",mode=0755");
        m_native = QFile::encodeName(folder);
        m_mounted = ::mount("quillmoor-test", m_native.constData(), "tmpfs", 0, options.constData()) == 0;
#else
        Q_UNUSED(bytes);
#endif
    }
    ~Disk()
    {
#ifdef Q_OS_LINUX
        if (m_mounted) ::umount2(m_native.constData(), MNT_DETACH);
#endif
    }
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& folder() const { return m_folder; }
    // Nothing on it can be written or deleted from now on, by anyone.
    bool make_read_only()
    {
#ifdef Q_OS_LINUX
        return m_mounted &&
               ::mount(nullptr, m_native.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
        return false;
#endif
    }

    // Gives it `bytes` in all, keeping what it holds.
    bool resize(qint64 bytes)
    {
#ifdef Q_OS_LINUX
        const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(bytes);
        return m_mounted && ::mount(nullptr, m_native.constData(), nullptr, MS_REMOUNT, options.constData()) == 0;
#else
        Q_UNUSED(bytes);
        return false;
#endif
    }

private:
    QString m_folder;
    QByteArray m_native;
    bool m_mounted = false;
};

} // namespace small_disk
