#include "quillmoor/save/file_ops.h"

#include "brinmarch/errors.h"
#include "quillmoor/save/native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#include <QStorageInfo>
#endif

namespace quillmoor
{

using brinmarch::IoError;

QString error_text(const std::error_code& ec)
{
    return QString::fromLocal8Bit(ec.message());
}

namespace
{

FileOps g_real;
FileOps* g_active = &g_real;

QString errno_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void fsync_bytes(const std::filesystem::path& path, bool directory)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(path.c_str(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0) throw IoError(shown_path(path), errno_text());
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    // Some file systems refuse fsync on folders; the data itself was flushed.
    if (rc != 0 && !(directory && (saved == EINVAL || saved == ENOTSUP)))
        throw IoError(shown_path(path), QString::fromLocal8Bit(std::strerror(saved)));
#else
    Q_UNUSED(path);
    Q_UNUSED(directory);
#endif
}

void fsync_path(const QString& path, bool directory)
{
    fsync_bytes(native_path(path), directory);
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

namespace fsys = std::filesystem;

#ifdef Q_OS_UNIX
// Closes a descriptor on leaving.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Copies one regular file (or the file a link names) by the bytes of its paths, so a name that
// is not valid text is copied as it is.
void copy_file_bytes(const fsys::path& from, const fsys::path& to)
{
    const QString shown_from = shown_path(from), shown_to = shown_path(to);
    // Opening a pipe or a device would wait or read without end.
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) throw IoError(shown_from, errno_text());
    if (!S_ISREG(st.st_mode)) throw IoError(shown_from, QStringLiteral("not a regular file"));
    const Descriptor in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) throw IoError(shown_from, errno_text());
    if (::fstat(in.fd, &st) != 0) throw IoError(shown_from, errno_text());
    if (!S_ISREG(st.st_mode)) throw IoError(shown_from, QStringLiteral("not a regular file"));
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.fd < 0)
        throw IoError(shown_to, errno == EEXIST ? QStringLiteral("already exists") : errno_text());
    try {
#ifdef Q_OS_LINUX
        copy_keeping_holes(in.fd, shown_from, out.fd, shown_to);
#else
        QByteArray buffer(qsizetype(1) << 20, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(in.fd, buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw IoError(shown_from, errno_text());
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t put = ::write(out.fd, buffer.constData() + done, size_t(n - done));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) throw IoError(shown_to, errno_text());
                done += put;
            }
        }
#endif
#ifdef Q_OS_DARWIN
        const timespec modified = st.st_mtimespec;
#else
        const timespec modified = st.st_mtim;
#endif
        const timespec times[2] = {{0, UTIME_OMIT}, modified};
        if (::futimens(out.fd, times) != 0 || ::fchmod(out.fd, st.st_mode & 0777) != 0)
            throw IoError(shown_to, errno_text());
        if (::fsync(out.fd) != 0) throw IoError(shown_to, errno_text());
    } catch (...) {
        // A part of a file is never left looking like a copy.
        ::unlink(to.c_str());
        throw;
    }
    if (::close(out.fd) != 0) {
        out.fd = -1;
        ::unlink(to.c_str());
        throw IoError(shown_to, errno_text());
    }
    out.fd = -1;
}

// Makes a folder of the save's own readable, writable and searchable by its owner, so what it
// holds can be listed and removed. `dir` is open on it: the mode changed is never a link's
// target's. Where that is not allowed the removal of its entries says what is in the way.
void make_removable(int dir)
{
    struct stat st {};
    if (::fstat(dir, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        (void)::fchmod(dir, (st.st_mode & 07777) | S_IRWXU);
}

// Opens the folder `name` in `parent` (a descriptor, or AT_FDCWD) for removing what it holds;
// none when it is no longer there. A folder that cannot even be opened is made removable by
// name first, which never follows a link either. `shown` names it, asked only for an error.
template <class Shown> std::optional<int> open_for_removal(int parent, const char* name, const Shown& shown)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name, flags);
    if (fd < 0 && errno == EACCES) {
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
            fd = ::openat(parent, name, flags);
        else
            errno = EACCES;
    }
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw IoError(shown(), errno_text());
    }
    make_removable(fd);
    return fd;
}

// The names in the open folder `dir` but "." and "..", from its start.
template <class Shown> std::vector<std::string> names_in(int dir, const Shown& shown)
{
    std::vector<std::string> names;
    const int listing_fd = ::dup(dir);
    if (listing_fd < 0) throw IoError(shown(), errno_text());
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        throw IoError(shown(), errno_text());
    }
    // The copy shares its place with `dir`, which may have been listed before.
    ::rewinddir(listing);
    errno = 0;
    while (const dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    const int saved = errno;
    ::closedir(listing);
    if (saved != 0) throw IoError(shown(), QString::fromLocal8Bit(std::strerror(saved)));
    return names;
}

// Removes everything in the open folder `top`, never following a link; an entry that cannot be
// removed is named. It goes down one folder at a time and back up through "..", checked to be
// the folder it came down from, so a tree of any depth takes a few descriptors and no long path.
void clear_folder(int top, const QString& shown_top)
{
    struct Above {
        dev_t dev;
        ino_t ino;
        std::string child;             // the folder below it being cleared
        std::vector<std::string> rest; // its other folders still to clear
    };
    std::vector<Above> above;
    // Paths are put together only for a message: at every level they would cost the square of
    // the depth.
    const auto here = [&] {
        QString path = shown_top;
        for (const Above& a : above)
            path += QLatin1Char('/') + shown_path(fsys::path(a.child));
        return path;
    };
    const auto entry = [&](const std::string& name) {
        return here() + QLatin1Char('/') + shown_path(fsys::path(name));
    };
    Descriptor dir(::dup(top));
    if (dir.fd < 0) throw IoError(shown_top, errno_text());
    std::vector<std::string> rest; // folders of this one that hold something, cleared first
    for (;;) {
        // Listed once on the way down and once more when emptied, for what came meanwhile.
        if (rest.empty()) {
            for (const std::string& name : names_in(dir.fd, here)) {
                struct stat st {};
                if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue;
                    throw IoError(entry(name), errno_text());
                }
                if (S_ISDIR(st.st_mode)) {
                    if (::unlinkat(dir.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                        rest.push_back(name);
                } else if (::unlinkat(dir.fd, name.c_str(), 0) != 0 && errno != ENOENT) {
                    throw IoError(entry(name), QStringLiteral("cannot delete: %1").arg(errno_text()));
                }
            }
        }
        if (!rest.empty()) {
            const std::string name = rest.back();
            rest.pop_back();
            struct stat own {};
            if (::fstat(dir.fd, &own) != 0) throw IoError(here(), errno_text());
            const std::optional<int> down =
                open_for_removal(dir.fd, name.c_str(), [&] { return entry(name); });
            if (!down) continue; // gone meanwhile
            above.push_back({own.st_dev, own.st_ino, name, std::move(rest)});
            rest.clear();
            ::close(dir.fd);
            dir.fd = *down;
            continue;
        }
        if (above.empty()) return;
        // Emptied: back to the folder above, which must still be the one it was.
        const int up = ::openat(dir.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) throw IoError(here(), errno_text());
        struct stat st {};
        if (::fstat(up, &st) != 0 || st.st_dev != above.back().dev || st.st_ino != above.back().ino) {
            ::close(up);
            throw IoError(here(), QStringLiteral("the folder was moved while it was being deleted"));
        }
        ::close(dir.fd);
        dir.fd = up;
        const std::string emptied = above.back().child;
        rest = std::move(above.back().rest);
        above.pop_back();
        if (::unlinkat(dir.fd, emptied.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            throw IoError(entry(emptied), QStringLiteral("cannot delete the folder: %1").arg(errno_text()));
    }
}
#endif

// The names in a folder by their bytes, sorted.
std::vector<fsys::path> folder_entries(const fsys::path& folder, std::error_code& ec)
{
    std::vector<fsys::path> names;
    for (fsys::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void copy_link_bytes(const fsys::path& from, const fsys::path& to)
{
    std::error_code ec;
    const fsys::file_status own = fsys::symlink_status(from, ec);
    if (ec || !fsys::is_symlink(own)) throw IoError(shown_path(from), QStringLiteral("not a link"));
    const fsys::path target = fsys::read_symlink(from, ec);
    if (ec) throw IoError(shown_path(from), error_text(ec));
    if (fsys::exists(fsys::symlink_status(to, ec)))
        throw IoError(shown_path(to), QStringLiteral("already exists"));
    fsys::create_symlink(target, to, ec);
    if (ec) throw IoError(shown_path(to), error_text(ec));
}

void copy_tree_bytes(FileOps& ops, const fsys::path& from, const fsys::path& to);

// Copies one entry of a folder being copied: through the steps of `ops` when Qt can name both
// paths, else by their bytes. Returns the size of a regular file copied.
qint64 copy_entry_bytes(FileOps& ops, const fsys::path& from, const fsys::path& to)
{
    std::error_code ec;
    const fsys::file_status own = fsys::symlink_status(from, ec);
    if (ec) throw IoError(shown_path(from), error_text(ec));
    const bool named = qt_can_name(from) && qt_can_name(to);
    // A link is carried as it stands: following one could loop or reach anything.
    if (fsys::is_symlink(own)) {
        if (named)
            ops.copy_link(from_native(from), from_native(to));
        else
            copy_link_bytes(from, to);
        return 0;
    }
    if (fsys::is_directory(own)) {
        if (named)
            ops.copy_tree(from_native(from), from_native(to));
        else
            copy_tree_bytes(ops, from, to);
        return 0;
    }
    if (fsys::is_regular_file(own)) {
        const auto size = fsys::file_size(from, ec);
#ifdef Q_OS_UNIX
        if (!named) {
            copy_file_bytes(from, to);
            return ec ? 0 : qint64(size);
        }
#endif
        ops.copy_file(from_native(from), from_native(to));
        return ec ? 0 : qint64(size);
    }
    throw IoError(shown_path(from), QStringLiteral("not a regular file, folder or link (a pipe, socket or "
                                                   "device), which cannot be copied"));
}

// How many folders deep the copy under way is, on this thread.
thread_local int g_copy_depth = 0;

void copy_tree_bytes(FileOps& ops, const fsys::path& from, const fsys::path& to)
{
    struct Deeper {
        Deeper() { ++g_copy_depth; }
        ~Deeper() { --g_copy_depth; }
    } deeper;
    if (g_copy_depth > MAX_COPY_DEPTH)
        throw IoError(shown_path(from),
                      QStringLiteral("folders are nested more than %1 deep here, too deep to "
                                     "copy; move this folder out, then try again")
                          .arg(MAX_COPY_DEPTH));
    // A folder that cannot be listed would come out empty.
    std::error_code ec;
    const std::vector<fsys::path> names = folder_entries(from, ec);
    if (ec) throw IoError(shown_path(from), error_text(ec));
    const bool named = qt_can_name(to);
    if (named) {
        ops.make_dir(from_native(to));
    } else {
        if (fsys::exists(fsys::symlink_status(to, ec)))
            throw IoError(shown_path(to), QStringLiteral("already exists"));
        if (!fsys::create_directory(to, ec) || ec)
            throw IoError(shown_path(to),
                          QStringLiteral("cannot create the folder: %1")
                              .arg(ec ? error_text(ec) : QStringLiteral("it already exists")));
    }
    for (const fsys::path& name : names)
        copy_entry_bytes(ops, from / name, to / name);
    const fsys::perms mode = fsys::status(from, ec).permissions();
    if (!ec) fsys::permissions(to, mode & fsys::perms::all, ec);
    if (named)
        ops.sync_dir(from_native(to));
    else
        fsync_bytes(to, true);
}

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
    std::error_code ec;
    if (!fsys::create_directory(native_path(path), ec) || ec)
        throw IoError(path, QStringLiteral("cannot create the folder: %1")
                                .arg(ec ? error_text(ec) : QStringLiteral("it already exists")));
}

void FileOps::make_path(const QString& path)
{
    std::error_code ec;
    fsys::create_directories(native_path(path), ec);
    if (ec) throw IoError(path, QStringLiteral("cannot create the folder: %1").arg(error_text(ec)));
    if (!is_dir(path)) throw IoError(path, QStringLiteral("cannot create the folder: it is not a folder"));
}

void FileOps::copy_file(const QString& from, const QString& to)
{
#ifdef Q_OS_UNIX
    copy_file_bytes(native_path(from), native_path(to));
#else
    // Opening a pipe or a device would wait or read without end.
    if (!QFileInfo(from).isFile()) throw IoError(from, QStringLiteral("not a regular file"));
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) throw IoError(from, in.errorString());
    if (exists(to)) throw IoError(to, QStringLiteral("already exists"));
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw IoError(to, out.errorString());
    try {
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty())
            write_all(out, chunk.constData(), chunk.size(), to);
        if (in.error() != QFileDevice::NoError) throw IoError(from, in.errorString());
    } catch (...) {
        out.remove(); // a part of a file is never left looking like a copy
        throw;
    }
    const QFileInfo info(from);
    out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    out.close();
    out.setPermissions(info.permissions());
#endif
}

void FileOps::write_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered, so a full disk fails the write itself: a buffered one can fail at the flush
    // inside commit without saying so.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw IoError(path, file.errorString());
    write_all(file, bytes.constData(), bytes.size(), path);
    // The commit's own flush ignores a failure, and a verify would then read the page cache:
    // flushed here, so a disk that does not take the bytes fails the write before the rename.
    try {
        sync_file(file, path);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit()) throw IoError(path, file.errorString());
}

void FileOps::sync_file(QFileDevice& file, const QString& path)
{
    if (!file.flush()) throw IoError(path, file.errorString());
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd < 0) throw IoError(path, QStringLiteral("cannot be flushed to disk: the file is not open"));
#ifdef Q_OS_LINUX
    const int rc = ::fdatasync(fd);
#else
    const int rc = ::fsync(fd);
#endif
    if (rc != 0) throw IoError(path, QStringLiteral("cannot be flushed to disk: %1").arg(errno_text()));
#else
    Q_UNUSED(file);
#endif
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
#ifdef Q_OS_UNIX
    // By descriptors and never through a link: a link is removed itself, and no mode is changed
    // but that of the tree's own folders.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT) return;
        throw IoError(path, errno_text());
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            throw IoError(path, QStringLiteral("cannot delete: %1").arg(errno_text()));
        return;
    }
    if (const std::optional<int> dir = open_for_removal(AT_FDCWD, native.constData(), [&] { return path; })) {
        const Descriptor held(*dir);
        clear_folder(held.fd, path);
    }
    if (::rmdir(native.constData()) != 0 && errno != ENOENT)
        throw IoError(path, QStringLiteral("cannot delete the folder: %1").arg(errno_text()));
#else
    std::error_code ec;
    fsys::remove_all(native_path(path), ec);
    if (ec) throw IoError(path, QStringLiteral("cannot delete: %1").arg(error_text(ec)));
#endif
}

void FileOps::copy_link(const QString& from, const QString& to)
{
    copy_link_bytes(native_path(from), native_path(to));
}

void FileOps::copy_tree(const QString& from, const QString& to)
{
    copy_tree_bytes(*this, native_path(from), native_path(to));
}

qint64 copy_entry(FileOps& ops, const std::filesystem::path& from, const std::filesystem::path& to)
{
    return copy_entry_bytes(ops, from, to);
}

std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::vector<fsys::path> names = folder_entries(folder, ec);
    if (ec) throw IoError(shown_path(folder), error_text(ec));
    return names;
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

bool same_bytes(const fsys::path& a, const fsys::path& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ca(size_t(1) << 20), cb(ca.size());
    for (;;) {
        fa.read(ca.data(), std::streamsize(ca.size()));
        fb.read(cb.data(), std::streamsize(cb.size()));
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || std::memcmp(ca.data(), cb.data(), size_t(na)) != 0) return false;
        if (na == 0 || fa.eof() || fb.eof()) return fa.eof() && fb.eof() && !fa.bad() && !fb.bad();
    }
}

// Walks `from` against `to` by the bytes of the names; `compare_bytes` also reads every file
// pair. A folder that cannot be listed counts as a difference: what it holds cannot be vouched for.
std::optional<QString> first_difference(const fsys::path& from, const fsys::path& to, const QStringList& skip,
                                        bool compare_bytes, const QString& prefix)
{
    std::error_code ec;
    const std::vector<fsys::path> names = folder_entries(from, ec);
    if (ec) return prefix.isEmpty() ? shown_path(from) : prefix.chopped(1);
    for (const fsys::path& entry : names) {
        if (qt_can_name(entry) && skip.contains(from_native(entry))) continue;
        const QString name = prefix + shown_path(entry);
        const fsys::path x = from / entry, y = to / entry;
        std::error_code xe, ye;
        const fsys::file_status xs = fsys::symlink_status(x, xe), ys = fsys::symlink_status(y, ye);
        if (xe || ye) return name;
        if (fsys::is_symlink(xs)) {
            const fsys::path target = fsys::read_symlink(x, xe);
            if (xe || !fsys::is_symlink(ys) || fsys::read_symlink(y, ye) != target || ye) return name;
        } else if (fsys::is_directory(xs)) {
            if (!fsys::is_directory(ys)) return name;
            if (auto inner = first_difference(x, y, {}, compare_bytes, name + QLatin1Char('/'))) return inner;
        } else if (!fsys::is_regular_file(xs) || !fsys::is_regular_file(ys) ||
                   fsys::file_size(x, xe) != fsys::file_size(y, ye) || xe || ye ||
                   (compare_bytes && !same_bytes(x, y))) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> first_not_carried(const QString& from, const QString& to, const QStringList& skip)
{
    return first_difference(native_path(from), native_path(to), skip, false, QString());
}

bool same_tree(const QString& a, const QString& b)
{
    // Every entry of `a` has its like in `b`, and nothing in `b` is missing from `a`.
    const fsys::path x = native_path(a), y = native_path(b);
    return !first_difference(x, y, {}, true, QString()) && !first_difference(y, x, {}, false, QString());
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

std::optional<qint64> FileOps::free_space(const QString& path)
{
#ifdef Q_OS_UNIX
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
#else
    const QStorageInfo storage(path);
    if (!storage.isValid()) return std::nullopt;
    return storage.bytesAvailable();
#endif
}

qint64 room_for_copy(const QString& folder)
{
    constexpr qint64 BLOCK = 4096;
    const auto blocks = [](qint64 bytes) { return (bytes + BLOCK - 1) / BLOCK * BLOCK; };
    qint64 total = BLOCK;
    std::error_code ec;
    fsys::recursive_directory_iterator it(native_path(folder), ec);
    for (fsys::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        const fsys::file_status own = it->symlink_status(entry_ec);
        if (entry_ec) continue;
        if (fsys::is_regular_file(own)) {
            const auto size = it->file_size(entry_ec);
            if (!entry_ec) total += blocks(qint64(size));
        } else {
            total += BLOCK;
        }
    }
    return total;
}

QString size_text(qint64 bytes)
{
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 kB").arg(QString::number(double(bytes) / 1024, 'f', 1));
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / (1024 * 1024), 'f', 1));
}

void remove_quietly(const QString& path)
{
    try {
        file_ops().remove_tree(path);
    } catch (...) {
        // The failure that led here is the one the caller throws; a part left behind is a work
        // folder's, which the next clean-up clears.
    }
}

bool moved(const QString& from, const QString& to)
{
    return !file_ops().exists(from) && file_ops().exists(to);
}

} // namespace quillmoor
