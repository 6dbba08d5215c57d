#include "quillmoor/save/work_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmoor
{

namespace
{

constexpr qsizetype NAME_LIMIT = 255;

#ifdef Q_OS_UNIX
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the file open as `fd`.
bool still_named(int fd, const QByteArray& path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && same_file(held, named);
}
#endif

} // namespace

HeldLock::~HeldLock()
{
#ifdef Q_OS_UNIX
    // Removed while still held, so whoever opened it meanwhile sees that it is gone and
    // makes a new one.
    const QByteArray name = QFile::encodeName(m_path);
    if (still_named(m_fd, name)) ::unlink(name.constData());
    ::close(m_fd);
#endif
}

std::unique_ptr<HeldLock> HeldLock::take(const QString& path, bool create)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    // A holder removes the file as it lets go: a lock got on a file no longer named there holds
    // nothing, and the next turn opens the one now there.
    for (int turn = 0; turn < 16; ++turn) {
        const int fd = ::open(name.constData(), flags, 0644);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return nullptr;
        }
        if (still_named(fd, name)) {
            std::unique_ptr<HeldLock> lock(new HeldLock);
            lock->m_path = path;
            lock->m_fd = fd;
            return lock;
        }
        ::close(fd);
        if (!create) return nullptr;
    }
    return nullptr;
#else
    if (!create && !QFileInfo::exists(path)) return nullptr;
    auto file = std::make_unique<QLockFile>(path);
    // Only a dead holder frees it: a commit of a big save may hold it for minutes.
    file->setStaleLockTime(0);
    if (!file->tryLock(0)) return nullptr;
    std::unique_ptr<HeldLock> lock(new HeldLock);
    lock->m_path = path;
    lock->m_lock = std::move(file);
    return lock;
#endif
}

std::unique_ptr<HeldLock> HeldLock::create_held(const QString& path)
{
#ifdef Q_OS_UNIX
    // Locked under a passing name and then renamed: under its own name it is never unheld.
    const QByteArray passing = QFile::encodeName(path + QStringLiteral(".new"));
    const int fd = ::open(passing.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          0644);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(passing.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(passing.constData());
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<HeldLock> lock(new HeldLock);
    lock->m_path = path;
    lock->m_fd = fd;
    return lock;
#else
    return take(path);
#endif
}

QString claim_lock_path(const QString& work_folder)
{
    const QFileInfo info(work_folder);
    QString save_name = info.fileName();
    for (const QString& suffix : {STAGING_SUFFIX, COPY_SUFFIX})
        if (save_name.endsWith(suffix)) save_name.chop(suffix.size());
    QString lock_name = QLatin1Char('.') + save_name + LOCK_SUFFIX;
    // A name the folder cannot hold goes by its hash, still hidden and never a save's name.
    if (QFile::encodeName(lock_name).size() > NAME_LIMIT) {
        const QByteArray hash =
            QCryptographicHash::hash(save_name.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
        lock_name = QLatin1Char('.') + QString::fromLatin1(hash) + LOCK_SUFFIX;
    }
    return QDir(info.absolutePath()).filePath(lock_name);
}

WorkFolderClaim::WorkFolderClaim(std::unique_ptr<HeldLock> lock) : m_lock(std::move(lock)) {}
WorkFolderClaim::WorkFolderClaim(WorkFolderClaim&&) noexcept = default;
WorkFolderClaim& WorkFolderClaim::operator=(WorkFolderClaim&&) noexcept = default;
WorkFolderClaim::~WorkFolderClaim() = default;

std::unique_ptr<WorkFolderClaim> WorkFolderClaim::take(const QString& folder)
{
    auto lock = HeldLock::take(claim_lock_path(folder));
    if (!lock) return nullptr;
    return std::unique_ptr<WorkFolderClaim>(new WorkFolderClaim(std::move(lock)));
}

} // namespace quillmoor
