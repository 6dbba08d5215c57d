/*
 * Performs the disk work of saving through one replaceable FileOps object, which callers reach
 * with file_ops(). Failures are thrown as IoError with the path concerned. make_dir, copy_file,
 * copy_tree and rename refuse a target that already exists, whereas write_file replaces it.
 * copy_tree is built from make_dir, copy_file and sync_dir.
 */
#include "quillmoor/file_ops.h"

#include "brinmarch/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmoor {

using brinmarch::IoError;

namespace {

FileOps g_real;
// The pointer does not own its object, so one installed through set_file_ops must live until
// another takes its place.
FileOps* g_active = &g_real;

// Call this directly after the failing system call, before anything else can overwrite errno.
QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

void fsync_path(const QString& path, bool directory)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        throw IoError(path, errno_text());
    const int rc = ::fsync(fd);
    // Kept before close, which may set errno itself and hide why fsync failed.
    const int saved = errno;
    ::close(fd);
    // Some file systems refuse fsync on folders; the data itself was flushed.
    if (rc != 0 && !(directory && (saved == EINVAL || saved == ENOTSUP)))
        throw IoError(path, QString::fromLocal8Bit(std::strerror(saved)));
#else
    // On other platforms nothing is flushed, and sync_dir returns without looking at the path.
    Q_UNUSED(path);
    Q_UNUSED(directory);
#endif
}

} // namespace

FileOps& file_ops() { return *g_active; }

// Returns the object that was active, so the caller can put it back later; null reinstates the
// real one.
FileOps* set_file_ops(FileOps* ops)
{
    FileOps* previous = g_active;
    g_active = ops ? ops : &g_real;
    return previous;
}

// QFileInfo::exists follows links and is false for a dangling one. The second test makes such a
// link count, so its name is treated as taken.
bool FileOps::exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

bool FileOps::is_dir(const QString& path) { return QFileInfo(path).isDir(); }

void FileOps::make_dir(const QString& path)
{
    if (exists(path))
        throw IoError(path, QStringLiteral("already exists"));
    if (!QDir().mkdir(path))
        throw IoError(path, QStringLiteral("cannot create the folder"));
}

// Unlike make_dir, this creates missing parents and accepts a folder that is already there.
void FileOps::make_path(const QString& path)
{
    if (!QDir().mkpath(path))
        throw IoError(path, QStringLiteral("cannot create the folder"));
}

void FileOps::copy_file(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw IoError(from, in.errorString());
    if (exists(to))
        throw IoError(to, QStringLiteral("already exists"));
    QFile out(to);
    // NewOnly makes the open fail if the file has appeared since the test above, so it is not
    // overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw IoError(to, out.errorString());
    QByteArray chunk;
    // Copies in pieces of 1 MiB. An empty piece means either the end or a read error, which is why
    // the error is checked after the loop.
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size())
            throw IoError(to, out.errorString());
    if (in.error() != QFileDevice::NoError)
        throw IoError(from, in.errorString());
    // The flush hands Qt's buffer to the system and the fsync then forces it to disk; in the other
    // order, buffered bytes would be missed.
    if (!out.flush())
        throw IoError(to, out.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(out.handle()) != 0)
        throw IoError(to, errno_text());
#endif
    const QFileInfo info(from);
    // The time is set after the last write, which would otherwise change it again, and before
    // close, because setFileTime needs an open file.
    out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    out.close();
    out.setPermissions(info.permissions());
}

// QSaveFile writes to a temporary file, so a failure before the commit leaves the old content at
// `path` untouched.
void FileOps::write_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(path, file.errorString());
    if (file.write(bytes) != bytes.size())
        throw IoError(path, file.errorString());
    if (!file.commit()) // flushes to disk before renaming into place
        throw IoError(path, file.errorString());
}

QByteArray FileOps::read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(path, file.errorString());
    // One read into a buffer of the file's size; readAll grows its buffer step by step,
    // which costs a large save several copies.
    const qint64 size = file.size();
    QByteArray bytes;
    if (size > 0 && size < std::numeric_limits<qsizetype>::max()) {
        bytes.resize(qsizetype(size));
        qint64 got = 0;
        // A read may deliver less than asked for, so the loop goes on until the buffer is full or
        // nothing more comes.
        while (got < size) {
            const qint64 n = file.read(bytes.data() + got, size - got);
            if (n <= 0)
                break;
            got += n;
        }
        // Drops the unfilled tail when the file shrank after its size was taken: 60 bytes read of
        // an expected 100 leave 60.
        bytes.truncate(qsizetype(got));
    }
    QByteArray rest = file.readAll(); // a file that grew meanwhile, or one whose size is unknown
    if (file.error() != QFileDevice::NoError)
        throw IoError(path, file.errorString());
    bytes += rest;
    return bytes;
}

void FileOps::sync_dir(const QString& path) { fsync_path(path, true); }

void FileOps::rename(const QString& from, const QString& to)
{
#if defined(Q_OS_LINUX)
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return;
    // These two codes mean that the kernel or file system does not support the flag, so the
    // fallback below is tried. Others, such as EEXIST for a taken target, are final.
    if (errno != EINVAL && errno != ENOSYS)
        throw IoError(from, QStringLiteral("cannot rename to %1: %2").arg(to, errno_text()));
#endif
    // No atomic no-replace rename here: test first, and never hand a folder to a call
    // that could replace an empty one at the target.
    if (exists(to))
        throw IoError(to, QStringLiteral("already exists"));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw IoError(from, QStringLiteral("cannot rename to %1: %2").arg(to, errno_text()));
}

void FileOps::remove_tree(const QString& path)
{
    QFileInfo info(path);
    // Links are tested first so that a link to a folder is itself removed and the folder behind it
    // stays. This also catches dangling links, for which exists() is false.
    if (info.isSymLink() || info.isFile()) {
        if (!QFile::remove(path))
            throw IoError(path, QStringLiteral("cannot delete"));
        return;
    }
    // A path that is already gone counts as deleted.
    if (!info.exists())
        return;
    if (!QDir(path).removeRecursively())
        throw IoError(path, QStringLiteral("cannot delete the folder"));
}

// Stops at the first failure and leaves what has been copied so far at `to`.
void FileOps::copy_tree(const QString& from, const QString& to)
{
    make_dir(to);
    const QDir source(from);
    // Without the Hidden and System filters, such entries would be silently missing from the copy.
    const QFileInfoList entries =
        source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        const QString target = QDir(to).filePath(e.fileName());
        if (e.isSymLink())
            continue; // a link could point anywhere; a save holds none
        if (e.isDir())
            copy_tree(e.filePath(), target);
        else
            copy_file(e.filePath(), target);
    }
    // Applied after the contents, because a read-only source folder would otherwise make its copy
    // refuse new files.
    QFile::setPermissions(to, QFileInfo(from).permissions());
    // copy_file flushes the data of each file; this flushes the folder's list of names. Subfolders
    // have already done the same in their own call.
    sync_dir(to);
}

bool FileOps::same_device(const QString& a, const QString& b)
{
#ifdef Q_OS_UNIX
    struct stat sa, sb;
    // A path that cannot be examined, for instance a missing one, gives false.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
#else
    // Compares the first two characters of the absolute paths, so "C:/a" and "c:/b" count as the
    // same drive.
    return QFileInfo(a).absolutePath().left(2).compare(QFileInfo(b).absolutePath().left(2), Qt::CaseInsensitive) == 0;
#endif
}

} // namespace quillmoor
