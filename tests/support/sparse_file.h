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

} // namespace sparse_file
