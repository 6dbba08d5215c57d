#include "quillmoor/save/file_ops.h"

#include "brinmarch/errors.h"
#include "quillmoor/save/native_path.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmoor
{

using brinmarch::IoError;

namespace
{

FileOps g_real;
FileOps* g_active = &g_real;

QString errno_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void fsync_path(const QString& path, bool directory)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0) throw IoError(path, errno_text());
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    // Some file systems refuse fsync on folders; the data itself was flushed.
    if (rc != 0 && !(directory && (saved == EINVAL || saved == ENOTSUP)))
        throw IoError(path, QString::fromLocal8Bit(std::strerror(saved)));
#else
    Q_UNUSED(path);
    Q_UNUSED(directory);
#endif
}

// Writes all of `data`. A disk that fills up part-way first takes a short write and gives its
// reason only on the next call, so the rest is offered until the reason comes.
void write_all(QFileDevice& out, const char* data, qint64 size, const QString& path)
{
    while (size > 0) {
        errno = 0;
        const qint64 n = out.write(data, size);
        if (n <= 0) {
            const int saved = errno;
            QString reason = out.errorString();
            if (saved != 0 &&
                (out.error() == QFileDevice::NoError || reason == QLatin1String("Unknown error")))
                reason = QString::fromLocal8Bit(std::strerror(saved));
            throw IoError(path, reason);
        }
        data += n;
        size -= n;
    }
}

#ifdef Q_OS_LINUX
// Copies `size` bytes from `offset` of `src` to the same offset of `dst`: by the kernel where it
// can, else through a buffer.
void copy_span(int src, const QString& from, int dst, const QString& to, off_t offset, off_t size)
{
    static thread_local QByteArray buffer;
    bool kernel = true;
    while (size > 0) {
        if (kernel) {
            off64_t in_at = offset, out_at = offset;
            const ssize_t n = ::copy_file_range(src, &in_at, dst, &out_at, size_t(size), 0);
            if (n > 0) {
                offset += n;
                size -= n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Not offered here, or stopped short: the copy by hand tells a real end of file or
            // error apart.
            kernel = false;
        }
        if (buffer.isEmpty()) buffer.resize(qsizetype(1) << 20);
        const ssize_t got = ::pread(src, buffer.data(), size_t(std::min<off_t>(size, buffer.size())), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw IoError(from, errno_text());
        if (got == 0) throw IoError(from, QStringLiteral("the file ended while it was copied"));
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(dst, buffer.constData() + done, size_t(got - done), offset + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) throw IoError(to, errno_text());
            done += put;
        }
        offset += got;
        size -= got;
    }
}

// Copies a whole file, leaving its holes as holes: a sparse file of gigabytes stays small.
void copy_keeping_holes(int src, const QString& from, int dst, const QString& to)
{
    struct stat st {};
    if (::fstat(src, &st) != 0) throw IoError(from, errno_text());
    const off_t size = st.st_size;
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(src, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break; // only a hole is left
            data = at;                 // no hole finding here: copy the rest whole
        }
        off_t hole = ::lseek(src, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        copy_span(src, from, dst, to, data, hole - data);
        at = hole;
    }
    // The length, with any hole at the end.
    if (::ftruncate(dst, size) != 0) throw IoError(to, errno_text());
}
#endif

} // namespace

FileOps& file_ops()
{
    return *g_active;
}

FileOps* set_file_ops(FileOps* ops)
{
    FileOps* previous = g_active;
    g_active = ops ? ops : &g_real;
    return previous;
}

bool FileOps::exists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool FileOps::is_dir(const QString& path)
{
    return QFileInfo(path).isDir();
}

void FileOps::make_dir(const QString& path)
{
    if (exists(path)) throw IoError(path, QStringLiteral("already exists"));
    if (!QDir().mkdir(path)) throw IoError(path, QStringLiteral("cannot create the folder"));
}

void FileOps::make_path(const QString& path)
{
    if (!QDir().mkpath(path)) throw IoError(path, QStringLiteral("cannot create the folder"));
}

void FileOps::copy_file(const QString& from, const QString& to)
{
    // Opening a pipe or a device would wait or read without end.
    if (!QFileInfo(from).isFile()) throw IoError(from, QStringLiteral("not a regular file"));
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) throw IoError(from, in.errorString());
    if (exists(to)) throw IoError(to, QStringLiteral("already exists"));
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw IoError(to, out.errorString());
    try {
#ifdef Q_OS_LINUX
        copy_keeping_holes(in.handle(), from, out.handle(), to);
#else
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty())
            write_all(out, chunk.constData(), chunk.size(), to);
        if (in.error() != QFileDevice::NoError) throw IoError(from, in.errorString());
#endif
#ifdef Q_OS_UNIX
        if (::fsync(out.handle()) != 0) throw IoError(to, errno_text());
#endif
    } catch (...) {
        out.remove(); // a part of a file is never left looking like a copy
        throw;
    }
    const QFileInfo info(from);
    out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    out.close();
    out.setPermissions(info.permissions());
}

void FileOps::write_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered, so a full disk fails the write itself: a buffered one can fail at the flush
    // inside commit without saying so.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw IoError(path, file.errorString());
    write_all(file, bytes.constData(), bytes.size(), path);
    if (!file.commit()) // flushes to disk before renaming into place
        throw IoError(path, file.errorString());
}

brinmarch::ErfPlan FileOps::write_erf(const QString& path, const QString& source_path,
                                      const brinmarch::ErfReplacements& replacements)
{
    QFile in(source_path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw IoError(source_path, in.errorString());
    brinmarch::ErfPlan plan = brinmarch::plan_erf(in, source_path, replacements);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw IoError(path, out.errorString());
    const QString ended = QStringLiteral("the file ended before the data it lists");
#ifdef Q_OS_UNIX
    // Plain descriptors throughout: the kernel's copy moves the file offset behind QFile's back.
    const int src = in.handle(), dst = out.handle();
    auto put = [&](const char* data, qint64 size) {
        while (size > 0) {
            const ssize_t n = ::write(dst, data, size_t(size));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw IoError(path, errno_text());
            data += n;
            size -= n;
        }
    };
    QByteArray buffer;
#ifdef Q_OS_LINUX
    bool kernel_copy = true;
#endif
    auto copy_range = [&](qint64 offset, qint64 size) {
#ifdef Q_OS_LINUX
        while (kernel_copy && size > 0) {
            off64_t from = offset;
            const ssize_t n = ::copy_file_range(src, &from, dst, nullptr, size_t(size), 0);
            if (n > 0) {
                offset += n;
                size -= n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // Not offered between these files, stopped short, or failed: the copy by hand
                // below goes on from here and tells a real end of file or a read or write
                // error apart, against the file at fault.
                kernel_copy = false;
            }
        }
#endif
        if (size > 0 && buffer.isEmpty()) buffer.resize(qsizetype(1) << 20);
        while (size > 0) {
            const ssize_t n =
                ::pread(src, buffer.data(), size_t(std::min<qint64>(size, buffer.size())), off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw IoError(source_path, errno_text());
            if (n == 0) throw IoError(source_path, ended);
            put(buffer.constData(), n);
            offset += n;
            size -= n;
        }
    };
#else
    auto put = [&](const char* data, qint64 size) {
        if (out.write(data, size) != size) throw IoError(path, out.errorString());
    };
    auto copy_range = [&](qint64 offset, qint64 size) {
        if (!in.seek(offset)) throw IoError(source_path, in.errorString());
        while (size > 0) {
            const QByteArray chunk = in.read(std::min<qint64>(size, qint64(1) << 20));
            if (chunk.isEmpty())
                throw IoError(source_path, in.error() != QFileDevice::NoError ? in.errorString() : ended);
            put(chunk.constData(), chunk.size());
            size -= chunk.size();
        }
    };
#endif
    put(plan.head.constData(), plan.head.size());
    for (const brinmarch::ErfPiece& piece : plan.pieces) {
        if (piece.replacement)
            put(piece.replacement->constData(), piece.replacement->size());
        else
            copy_range(piece.source_offset, piece.size);
    }
#ifdef Q_OS_UNIX
    if (::fsync(dst) != 0) throw IoError(path, errno_text());
#endif
    out.close();
    return plan;
}

bool FileOps::same_contents(const QString& path, QByteArrayView expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(path, file.errorString());
    constexpr qint64 CHUNK = qint64(1) << 20;
    QByteArray buffer(qsizetype(CHUNK), Qt::Uninitialized);
    qint64 at = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), CHUNK);
        if (n < 0) throw IoError(path, file.errorString());
        if (n == 0) break;
        if (at + n > expected.size() || std::memcmp(buffer.constData(), expected.data() + at, size_t(n)) != 0)
            return false;
        at += n;
    }
    return at == expected.size();
}

void FileOps::sync_dir(const QString& path)
{
    fsync_path(path, true);
}

void FileOps::rename(const QString& from, const QString& to)
{
#if defined(Q_OS_LINUX)
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS)
        throw IoError(from, QStringLiteral("cannot rename to %1: %2").arg(to, errno_text()));
#endif
    // No atomic no-replace rename here: test first, and never hand a folder to a call
    // that could replace an empty one at the target.
    if (exists(to)) throw IoError(to, QStringLiteral("already exists"));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw IoError(from, QStringLiteral("cannot rename to %1: %2").arg(to, errno_text()));
}

void FileOps::remove_tree(const QString& path)
{
    QFileInfo info(path);
    if (info.isSymLink() || info.isFile()) {
        if (!QFile::remove(path)) throw IoError(path, QStringLiteral("cannot delete"));
        return;
    }
    if (!info.exists()) return;
    if (!QDir(path).removeRecursively()) throw IoError(path, QStringLiteral("cannot delete the folder"));
}

void FileOps::copy_link(const QString& from, const QString& to)
{
    const std::optional<QString> target = link_target(from);
    if (!target) throw IoError(from, QStringLiteral("not a link"));
    if (exists(to)) throw IoError(to, QStringLiteral("already exists"));
    std::error_code ec;
    std::filesystem::create_symlink(native_path(*target), native_path(to), ec);
    if (ec) throw IoError(to, QString::fromLocal8Bit(ec.message()));
}

void FileOps::copy_tree(const QString& from, const QString& to)
{
    // A folder that cannot be listed would come out empty.
    std::error_code ec;
    std::filesystem::directory_iterator listing(native_path(from), ec);
    if (ec) throw IoError(from, QString::fromLocal8Bit(ec.message()));
    make_dir(to);
    const QDir source(from);
    const QFileInfoList entries = source.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        const QString target = QDir(to).filePath(e.fileName());
        // A link is carried as it stands: following one could loop or reach anything.
        if (e.isSymLink())
            copy_link(e.filePath(), target);
        else if (e.isDir())
            copy_tree(e.filePath(), target);
        else if (e.isFile())
            copy_file(e.filePath(), target);
        else
            throw IoError(e.filePath(), QStringLiteral("not a regular file, folder or link (a pipe, "
                                                       "socket or device), which cannot be copied"));
    }
    QFile::setPermissions(to, QFileInfo(from).permissions());
    sync_dir(to);
}

std::optional<QString> link_target(const QString& path)
{
    std::error_code ec;
    const std::filesystem::path native = native_path(path);
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(native, ec)) || ec) return std::nullopt;
    const std::filesystem::path target = std::filesystem::read_symlink(native, ec);
    if (ec) return std::nullopt;
    return from_native(target);
}

namespace
{

constexpr QDir::Filters EVERY_ENTRY = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

bool same_bytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    for (;;) {
        const QByteArray ca = fa.read(1 << 20), cb = fb.read(1 << 20);
        if (ca != cb) return false;
        if (ca.isEmpty()) return fa.error() == QFileDevice::NoError && fb.error() == QFileDevice::NoError;
    }
}

// Walks `from` against `to`; `compare_bytes` also reads every file pair.
std::optional<QString> first_difference(const QString& from, const QString& to, const QStringList& skip,
                                        bool compare_bytes, const QString& prefix)
{
    for (const QFileInfo& x : QDir(from).entryInfoList(EVERY_ENTRY, QDir::Name)) {
        if (skip.contains(x.fileName())) continue;
        const QString name = prefix + x.fileName();
        const QFileInfo y(QDir(to).filePath(x.fileName()));
        if (x.isSymLink()) {
            const auto target = link_target(x.filePath());
            if (!target || !y.isSymLink() || link_target(y.filePath()) != target) return name;
        } else if (x.isDir()) {
            if (y.isSymLink() || !y.isDir()) return name;
            if (auto inner = first_difference(x.filePath(), y.filePath(), {}, compare_bytes,
                                              name + QLatin1Char('/')))
                return inner;
        } else if (!x.isFile() || y.isSymLink() || !y.isFile() || x.size() != y.size() ||
                   (compare_bytes && !same_bytes(x.filePath(), y.filePath()))) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> first_not_carried(const QString& from, const QString& to, const QStringList& skip)
{
    return first_difference(from, to, skip, false, QString());
}

bool same_tree(const QString& a, const QString& b)
{
    const auto count = [](const QString& folder) { return QDir(folder).entryList(EVERY_ENTRY).size(); };
    if (count(a) != count(b)) return false;
    if (first_difference(a, b, {}, true, QString())) return false;
    // Every entry of `a` has its like in `b` and the counts agree; the same must hold below.
    const std::function<bool(const QString&, const QString&)> same_counts = [&](const QString& x,
                                                                                const QString& y) {
        for (const QFileInfo& e : QDir(x).entryInfoList(EVERY_ENTRY | QDir::NoSymLinks, QDir::Name))
            if (e.isDir() && (count(e.filePath()) != count(QDir(y).filePath(e.fileName())) ||
                              !same_counts(e.filePath(), QDir(y).filePath(e.fileName()))))
                return false;
        return true;
    };
    return same_counts(a, b);
}

bool FileOps::same_device(const QString& a, const QString& b)
{
#ifdef Q_OS_UNIX
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
#else
    return QFileInfo(a).absolutePath().left(2).compare(QFileInfo(b).absolutePath().left(2),
                                                       Qt::CaseInsensitive) == 0;
#endif
}

} // namespace quillmoor
