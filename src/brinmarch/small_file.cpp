#include "brinmarch/small_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brinmarch
{

namespace
{

SmallFile refused(const QString& why, bool missing = false)
{
    return SmallFile{std::nullopt, why, missing};
}

QString too_large(qint64 size, qint64 limit)
{
    return QStringLiteral("it is %1 bytes, more than the %2 such a file holds").arg(size).arg(limit);
}

#ifndef Q_OS_UNIX
SmallFile read_open(QFile& file, qint64 size, qint64 limit, OverLimit over)
{
    if (size > limit && over == OverLimit::Refuse) return refused(too_large(size, limit));
    // One byte more than allowed tells a file that grew since it was looked at.
    const qint64 most = limit + (over == OverLimit::Refuse ? 1 : 0);
    // Read by the file's own size (and a byte to see it end): a buffer of the whole bound is
    // mapped afresh for every read, which slowed reading hundreds of small files.
    Bytes bytes = file.read(std::min(most, std::max<qint64>(size, 0) + 1));
    if (bytes.size() > size && bytes.size() < most && file.error() == QFileDevice::NoError)
        bytes += file.read(most - bytes.size()); // it grew meanwhile
    if (file.error() != QFileDevice::NoError) return refused(file.errorString());
    if (bytes.size() > limit) return refused(too_large(bytes.size(), limit));
    return SmallFile{bytes, QString()};
}
#endif

#ifdef Q_OS_UNIX
// As above, straight from the descriptor, which it closes: a file object around it would look at
// the file twice more, for each of the hundreds of small files a start-up reads.
SmallFile read_open(int fd, qint64 size, qint64 limit, OverLimit over)
{
    if (size > limit && over == OverLimit::Refuse) {
        ::close(fd);
        return refused(too_large(size, limit));
    }
    const qint64 most = limit + (over == OverLimit::Refuse ? 1 : 0);
    Bytes bytes;
    bytes.resize(std::min(most, std::max<qint64>(size, 0) + 1));
    qint64 got = 0;
    const auto fill = [&](qint64 upto) {
        while (got < upto) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(upto - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) break;
            got += n;
        }
        return 0;
    };
    int failed = fill(bytes.size());
    if (!failed && got > size && got < most) { // it grew meanwhile
        bytes.resize(most);
        failed = fill(most);
    }
    ::close(fd);
    if (failed) return refused(QString::fromLocal8Bit(std::strerror(failed)));
    bytes.resize(got);
    if (bytes.size() > limit) return refused(too_large(bytes.size(), limit));
    return SmallFile{bytes, QString()};
}
#endif

} // namespace

SmallFile read_small_file(const QString& path, qint64 limit, OverLimit over)
{
#ifdef Q_OS_UNIX
    // Opened without waiting, then looked at through the open file, so a pipe put in its place
    // meanwhile is still never read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int saved = errno;
        return refused(QString::fromLocal8Bit(std::strerror(saved)), saved == ENOENT);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(QStringLiteral("it is not a regular file"));
    }
    return read_open(fd, qint64(st.st_size), limit, over);
#else
    const QFileInfo info(path);
    if (!info.exists()) return refused(QStringLiteral("it does not exist"), true);
    if (!info.isFile()) return refused(QStringLiteral("it is not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refused(file.errorString());
    return read_open(file, file.size(), limit, over);
#endif
}

} // namespace brinmarch
