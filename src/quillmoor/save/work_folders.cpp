#include "quillmoor/save/work_folders.h"

#include "brinmarch/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmoor
{

namespace
{

const QByteArray MARKER_TEXT = QByteArrayLiteral("Quillmoor work folder\n");

#ifdef Q_OS_UNIX
QString system_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What a lock file open as `st` is instead of an empty regular file; empty when it is one.
QString kind_refusal(const QString& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("the lock file %1 is a folder; move it away, then try again").arg(path);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("the lock file %1 is not a regular file (a pipe, socket or device); delete it, "
                              "then try again")
            .arg(path);
    // Locks of this program hold nothing: a file with data in it is someone else's.
    if (st.st_size != 0)
        return QStringLiteral("%1 holds data, so it is not a lock file of this program; move it away, then "
                              "try again")
            .arg(path);
    return {};
}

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

// What stands in the way of the lock file at `path` that could not be opened with `error`.
QString open_refusal(const QString& path, int error)
{
    struct stat st {};
    const bool there = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    if (there && S_ISLNK(st.st_mode))
        return QStringLiteral("the lock file %1 is a link; delete it, then try again").arg(path);
    if (there && !S_ISREG(st.st_mode)) return kind_refusal(path, st);
    if (there)
        return QStringLiteral("the lock file %1 cannot be opened (%2); delete it, then try again")
            .arg(path, system_text(error));
    return QStringLiteral("the folder %1 cannot be written to (%2); make it writable, then try again")
        .arg(QFileInfo(path).absolutePath(), system_text(error));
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

std::unique_ptr<HeldLock> HeldLock::take(const QString& path, bool create, LockRefusal* refusal)
{
    LockRefusal unused;
    LockRefusal& why = refusal ? *refusal : unused;
    why = LockRefusal{};
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    // A holder removes the file as it lets go: a lock got on a file no longer named there holds
    // nothing, and the next turn opens the one now there.
    for (int turn = 0; turn < 16; ++turn) {
        const int fd = ::open(name.constData(), flags, 0644);
        if (fd < 0) {
            if (errno != ENOENT || create) why.reason = open_refusal(path, errno);
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            why.reason = QStringLiteral("the lock file %1 cannot be read (%2)").arg(path, system_text(errno));
            ::close(fd);
            return nullptr;
        }
        if (const QString odd = kind_refusal(path, st); !odd.isEmpty()) {
            why.reason = odd;
            ::close(fd);
            return nullptr;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Only a live holder makes it busy; a system that cannot lock here never will.
            if (errno == EWOULDBLOCK)
                why.busy = true;
            else
                why.reason =
                    QStringLiteral("the lock file %1 cannot be locked here (%2); keep the saves on a "
                                   "local disk")
                        .arg(path, system_text(errno));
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
    // Made and let go of again and again meanwhile: others are at work on it.
    why.busy = true;
    return nullptr;
#else
    if (!create && !QFileInfo::exists(path)) return nullptr;
    auto file = std::make_unique<QLockFile>(path);
    // Only a dead holder frees it: a commit of a big save may hold it for minutes.
    file->setStaleLockTime(0);
    if (!file->tryLock(0)) {
        if (file->error() == QLockFile::LockFailedError)
            why.busy = true;
        else if (QFileInfo(path).isDir())
            why.reason =
                QStringLiteral("the lock file %1 is a folder; move it away, then try again").arg(path);
        else
            why.reason =
                QStringLiteral("the folder %1 cannot be written to; make it writable, then try again")
                    .arg(QFileInfo(path).absolutePath());
        return nullptr;
    }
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

namespace
{

// The hidden stem of a name too long for its work names: "." and 20 hex digits of its hash.
QString hashed_stem(const QString& name)
{
    return QLatin1Char('.') +
           QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}

bool too_long_for_work_names(const QString& name)
{
    return QFile::encodeName(name + ASIDE_SUFFIX).size() > NAME_LIMIT;
}

// `folder` with its name replaced by `name`, the rest as it was written.
QString beside(const QString& folder, const QString& name)
{
    return folder.chopped(QFileInfo(folder).fileName().size()) + name;
}

// The work folder of the save folder `folder` with `suffix`, the short stem for a long name.
QString work_path(const QString& folder, const QString& suffix)
{
    const QString name = QFileInfo(folder).fileName();
    if (!too_long_for_work_names(name)) return folder + suffix;
    return beside(folder, hashed_stem(name) + suffix);
}

} // namespace

QString staging_path(const QString& folder)
{
    return work_path(folder, STAGING_SUFFIX);
}

QString copy_path(const QString& folder)
{
    return work_path(folder, COPY_SUFFIX);
}

QString aside_path(const QString& folder)
{
    const QString name = QFileInfo(folder).fileName();
    if (!too_long_for_work_names(name)) return folder + ASIDE_SUFFIX;
    return beside(folder, hashed_stem(name) + ASIDE_SUFFIX) + QLatin1Char('/') + name;
}

std::optional<QString> save_folder_of(const QString& work)
{
    const QString name = QFileInfo(work).fileName();
    QString stem = name;
    for (const QString& suffix : {STAGING_SUFFIX, ASIDE_SUFFIX, COPY_SUFFIX})
        if (name.endsWith(suffix)) stem = name.chopped(suffix.size());
    const QString saves_dir = QFileInfo(work).absolutePath();
    static const QRegularExpression hashed(QStringLiteral("^\\.[0-9a-f]{20}$"));
    if (hashed.match(stem).hasMatch()) {
        // The long name it stands for: inside it for an old save stepped aside, else beside it.
        const auto stands_for = [&](const QString& candidate) {
            return too_long_for_work_names(candidate) && hashed_stem(candidate) == stem;
        };
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        if (name.endsWith(ASIDE_SUFFIX)) {
            if (!QFileInfo(work).isDir() || QFileInfo(work).isSymLink()) return std::nullopt;
            const QStringList inside = QDir(work).entryList(all);
            if (inside.size() == 1 && stands_for(inside.front())) return QDir(saves_dir).filePath(inside.front());
            return std::nullopt;
        }
        for (const QString& entry : QDir(saves_dir).entryList(all))
            if (stands_for(entry)) return QDir(saves_dir).filePath(entry);
    }
    return beside(work, stem);
}

void remove_aside_holder(const QString& aside)
{
    const QString name = QFileInfo(aside).fileName();
    if (!too_long_for_work_names(name)) return;
    const QString holder = QFileInfo(aside).absolutePath();
    if (QFileInfo(holder).fileName() != hashed_stem(name) + ASIDE_SUFFIX) return;
    // Only an empty folder goes: nothing of the player's is ever in it then.
    QDir().rmdir(holder);
}

QString bring_aside_into_view(const QString& aside)
{
    FileOps& fs = file_ops();
    const QString name = QFileInfo(aside).fileName();
    const QString holder = QFileInfo(aside).absolutePath();
    if (!too_long_for_work_names(name) || QFileInfo(holder).fileName() != hashed_stem(name) + ASIDE_SUFFIX)
        return aside;
    const QString saves_dir = QFileInfo(holder).absolutePath();
    for (int n = 1; n < 100; ++n) {
        const QString tail = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
        QString kept = name;
        while (!kept.isEmpty() && QFile::encodeName(kept + tail + ASIDE_SUFFIX).size() > NAME_LIMIT)
            kept.chop(kept.size() >= 2 && kept.back().isLowSurrogate() ? 2 : 1);
        const QString target = QDir(saves_dir).filePath(kept + tail + ASIDE_SUFFIX);
        if (fs.exists(target)) continue;
        try {
            fs.rename(aside, target);
        } catch (...) {
            if (!moved(aside, target)) throw;
        }
        remove_aside_holder(aside);
        return target;
    }
    throw brinmarch::IoError(aside, QStringLiteral("no free name beside the saves to bring it out under"));
}

QString claim_lock_path(const QString& work_folder)
{
    const QFileInfo info(work_folder);
    QString save_name = info.fileName();
    for (const QString& suffix : {STAGING_SUFFIX, COPY_SUFFIX})
        if (save_name.endsWith(suffix)) save_name.chop(suffix.size());
    QString lock_name = QLatin1Char('.') + save_name + LOCK_SUFFIX;
    // A name the folder cannot hold goes by its hash, still hidden and never a save's name.
    if (QFile::encodeName(lock_name).size() > NAME_LIMIT) lock_name = hashed_stem(save_name) + LOCK_SUFFIX;
    return QDir(info.absolutePath()).filePath(lock_name);
}

bool is_claimed(const QString& folder)
{
    const QString path = claim_lock_path(folder);
#ifdef Q_OS_UNIX
    // A shared lock is refused while a holder has its lock, and given up at once otherwise: the
    // file is left as it is.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    LockRefusal refusal;
    return !HeldLock::take(path, false, &refusal) && refusal.busy;
#endif
}

WorkFolderClaim::WorkFolderClaim(std::unique_ptr<HeldLock> lock) : m_lock(std::move(lock)) {}
WorkFolderClaim::WorkFolderClaim(WorkFolderClaim&&) noexcept = default;
WorkFolderClaim& WorkFolderClaim::operator=(WorkFolderClaim&&) noexcept = default;
WorkFolderClaim::~WorkFolderClaim() = default;

std::unique_ptr<WorkFolderClaim> WorkFolderClaim::take(const QString& folder, LockRefusal* refusal)
{
    auto lock = HeldLock::take(claim_lock_path(folder), true, refusal);
    if (!lock) return nullptr;
    return std::unique_ptr<WorkFolderClaim>(new WorkFolderClaim(std::move(lock)));
}

QString passing_path(const QString& work_folder)
{
    return claim_lock_path(work_folder).chopped(LOCK_SUFFIX.size()) + PASSING_SUFFIX;
}

bool is_passing_name(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) && name.endsWith(PASSING_SUFFIX);
}

QString passing_lock_path(const QString& passing)
{
    return passing.chopped(PASSING_SUFFIX.size()) + LOCK_SUFFIX;
}

namespace
{

// Whether `path` is the marker, whole or cut short, or the temporary file a write of it makes
// (its name, "." and six letters or digits): a regular file no larger than the marker, holding
// a beginning of its text.
bool is_piece_of_marker(const QString& path)
{
    static const QRegularExpression temporary(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(WORK_MARKER) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QString name = QFileInfo(path).fileName();
    if (name != WORK_MARKER && !temporary.match(name).hasMatch()) return false;
    std::error_code ec;
    const std::filesystem::path native = native_path(path);
    const std::filesystem::file_status own = std::filesystem::symlink_status(native, ec);
    if (ec || !std::filesystem::is_regular_file(own)) return false;
    const auto size = std::filesystem::file_size(native, ec);
    if (ec || size > std::uintmax_t(MARKER_TEXT.size())) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray held = file.read(MARKER_TEXT.size() + 1);
    return held.size() == qsizetype(size) && MARKER_TEXT.startsWith(held);
}

} // namespace

bool clear_passing_folder(const QString& passing)
{
    FileOps& fs = file_ops();
    if (!fs.exists(passing)) return true;
    if (QFileInfo(passing).isSymLink() || !fs.is_dir(passing)) return false;
    // The marker, or what a write of it cut short left; anything else is not this program's.
    std::error_code ec;
    for (const QString& name : sorted_entry_names(native_path(passing), ec))
        if (!is_piece_of_marker(QDir(passing).filePath(name))) return false;
    if (ec) return false;
    fs.remove_tree(passing);
    return true;
}

namespace
{

void refuse_in_the_way(const QString& path)
{
    throw brinmarch::IoError(path, QStringLiteral("is in the way; move it away, then try again"));
}

// Moving a folder into another rewrites its "..", which a folder its owner cannot write to
// refuses: it is made writable for the move. Returns the mode to put back, or none when
// nothing was changed.
std::optional<unsigned> let_move(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR) &&
        ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) == 0)
        return unsigned(st.st_mode & 07777);
#else
    Q_UNUSED(path);
#endif
    return std::nullopt;
}

void put_mode_back(const QString& path, const std::optional<unsigned>& mode)
{
#ifdef Q_OS_UNIX
    if (mode) (void)::chmod(QFile::encodeName(path).constData(), mode_t(*mode));
#else
    Q_UNUSED(path);
    Q_UNUSED(mode);
#endif
}

} // namespace

void make_work_folder(const QString& path)
{
    FileOps& fs = file_ops();
    const QString passing = passing_path(path);
    if (!clear_passing_folder(passing)) refuse_in_the_way(passing);
    fs.make_dir(passing);
    try {
        mark_work_folder(passing);
        fs.rename(passing, path);
    } catch (...) {
        // A rename can take effect and still report a failure: what is on disk decides.
        if (!moved(passing, path)) {
            remove_quietly(passing);
            throw;
        }
    }
}

void remove_work_folder(const QString& work)
{
    FileOps& fs = file_ops();
    if (!is_marked_work_folder(work)) {
        fs.remove_tree(work);
        return;
    }
    // A name Qt cannot give goes with the folder at the end.
    for (const std::filesystem::path& entry : folder_entries(native_path(work)))
        if (qt_can_name(entry) && from_native(entry) != WORK_MARKER)
            fs.remove_tree(QDir(work).filePath(from_native(entry)));
    const QString passing = passing_path(work);
    if (!clear_passing_folder(passing)) {
        fs.remove_tree(work);
        return;
    }
    try {
        fs.rename(work, passing);
    } catch (...) {
        if (!moved(work, passing)) throw;
    }
    fs.remove_tree(passing);
}

void discard_work_folder(const QString& work)
{
    try {
        remove_work_folder(work);
    } catch (...) {
        // The failure that led here is the one the caller throws; what stays, still marked, the
        // next clean-up of interrupted commits clears.
    }
}

void delete_through_work_folder(const QString& path, const QString& work)
{
    FileOps& fs = file_ops();
    if (fs.exists(work)) {
        if (!is_marked_work_folder(work) && !remove_if_empty(work)) refuse_in_the_way(work);
        if (fs.exists(work)) remove_work_folder(work);
    }
    make_work_folder(work);
    const QString inner = QDir(work).filePath(QFileInfo(path).fileName());
    // About to be deleted: its removal would make it writable anyway.
    const std::optional<unsigned> mode = let_move(path);
    try {
        fs.rename(path, inner);
    } catch (...) {
        if (!moved(path, inner)) {
            put_mode_back(path, mode);
            discard_work_folder(work);
            throw;
        }
    }
    remove_work_folder(work);
}

bool remove_if_empty(const QString& folder)
{
    return !QFileInfo(folder).isSymLink() && QDir().rmdir(folder);
}

void mark_work_folder(const QString& folder)
{
    const QString marker = QDir(folder).filePath(WORK_MARKER);
    file_ops().write_file(marker, MARKER_TEXT);
    // Cut short, it would tie nothing: a leftover of this folder would then stay for good.
    if (!is_marked_work_folder(folder))
        throw brinmarch::IoError(marker, QStringLiteral("the work marker does not read back as written"));
    file_ops().sync_dir(folder);
}

bool is_marked_work_folder(const QString& folder)
{
    if (QFileInfo(folder).isSymLink()) return false;
    const QString marker = QDir(folder).filePath(WORK_MARKER);
    const QFileInfo info(marker);
    if (info.isSymLink() || !info.isFile() || info.size() != MARKER_TEXT.size()) return false;
    QFile file(marker);
    return file.open(QIODevice::ReadOnly) && file.readAll() == MARKER_TEXT;
}

void unmark_work_folder(const QString& folder)
{
    // A file of the player's under the marker's name is theirs: only this program's marker goes.
    if (is_marked_work_folder(folder)) remove_quietly(QDir(folder).filePath(WORK_MARKER));
}

void copy_through_work_folder(const QString& from, const QString& work, const QString& to)
{
    FileOps& fs = file_ops();
    // Made inside the marked folder, so a copy cut short is never taken for a save or a backup.
    const QString inner = QDir(work).filePath(QFileInfo(to).fileName());
    make_work_folder(work);
    std::optional<unsigned> mode;
    try {
        fs.copy_tree(from, inner);
        if (!same_tree(from, inner))
            throw brinmarch::IoError(inner, QStringLiteral("the copy differs from %1").arg(from));
        // A copy of a read-only folder is read-only too, and gets its mode back once out.
        mode = let_move(inner);
        fs.rename(inner, to);
    } catch (...) {
        // A rename can take effect and still report a failure: what is on disk decides.
        if (!moved(inner, to)) {
            discard_work_folder(work);
            throw;
        }
    }
    put_mode_back(to, mode);
    // Only the marker is left; the clean-up clears it should it stay.
    discard_work_folder(work);
}

} // namespace quillmoor
