#pragma once

// Files of gigabytes that cost no disk: the bytes given, then a hole up to the size asked for.

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace sparse_file
{

inline constexpr qint64 THREE_GB = qint64(3) << 30;

// Writes `bytes` to `path` and grows the file to `size` bytes. False when the file cannot be
// written or this file system stores the hole (more than 64 MB taken): callers skip then.
inline bool write(const QString& path, const QByteArray& bytes, qint64 size = THREE_GB)
{
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() ||
            !f.resize(size))
            return false;
    }
#ifdef Q_OS_UNIX
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    if (qint64(st.st_blocks) * 512 > (qint64(64) << 20)) {
        QFile::remove(path);
        return false;
    }
    return true;
#else
    return false;
#endif
}

// `head`, a hole of `hole` bytes, then `tail`: a file whose tables run through a hole and go on
// after it. False, as for write, when the hole would be stored.
inline bool write_split(const QString& path, const QByteArray& head, qint64 hole, const QByteArray& tail)
{
    const qint64 size = head.size() + hole + tail.size();
    if (!write(path, head, size)) return false;
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(head.size() + hole) && f.write(tail) == tail.size();
}

} // namespace sparse_file
