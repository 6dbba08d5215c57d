#include "quillmoor/save/save_identity.h"

#include "brinmarch/background.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/work_folders.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/utsname.h>
#include <sys/vfs.h>
#endif

namespace quillmoor
{

namespace fsys = std::filesystem;

namespace
{

constexpr QCryptographicHash::Algorithm DIGEST = QCryptographicHash::Blake2b_256;
// Small enough that a session dropped while its digests are taken waits for little.
constexpr qint64 CHUNK = qint64(256) << 10;
// From this size on a file is digested in pieces of PIECE on up to PIECE_THREADS cores.
constexpr qint64 PIECES_FROM = qint64(16) << 20;
constexpr qint64 PIECE = qint64(4) << 20;
constexpr qint64 PIECE_THREADS = 4;

// How far apart two writes may be and still leave a file the same times, where the file
// system keeps them a tick at a time: FAT's two seconds, and a tick more for the clock it takes
// them from, which lags the one read here.
constexpr qint64 COARSE_TIME_STEP_NS = qint64(2'100'000'000);

std::atomic<DigestHook> g_digest_hook{nullptr};

qint64 clock_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

enum class Kind { File, Folder, Link, Other };

// What the system keeps of an entry. Unix: mode, size, modification and change times to the
// nanosecond, device and file number. Elsewhere: kind, size and modification time.
struct Row {
    std::array<qint64, 8> fields{};
    bool operator==(const Row&) const = default;
};

#ifdef Q_OS_UNIX
Row row_from(const struct stat& st)
{
#ifdef Q_OS_DARWIN
    const timespec modified = st.st_mtimespec, changed = st.st_ctimespec;
#else
    const timespec modified = st.st_mtim, changed = st.st_ctim;
#endif
    return Row{{qint64(st.st_mode), qint64(st.st_size), qint64(modified.tv_sec), qint64(modified.tv_nsec),
                qint64(changed.tv_sec), qint64(changed.tv_nsec), qint64(st.st_dev), qint64(st.st_ino)}};
}

Kind kind_of(const Row& row)
{
    const auto mode = mode_t(row.fields[0]);
    return S_ISREG(mode) ? Kind::File : S_ISDIR(mode) ? Kind::Folder : S_ISLNK(mode) ? Kind::Link : Kind::Other;
}
// When the entry last changed, by the system's clock: its change time, which no program sets.
qint64 changed_ns(const Row& row)
{
    return row.fields[4] * 1'000'000'000 + row.fields[5];
}
#else
Kind kind_of(const Row& row)
{
    return Kind(row.fields[0]);
}

qint64 changed_ns(const Row& row)
{
    const fsys::file_time_type modified{fsys::file_time_type::duration(row.fields[2])};
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::clock_cast<std::chrono::system_clock>(modified).time_since_epoch())
        .count();
}
#endif

// The step of the times the file system at `path` gives: none where every change moves them
// (Linux from 6.13 on gives a change after a look a finer time than the one looked at, on ext4,
// xfs, btrfs and tmpfs), a coarse tick elsewhere.
qint64 time_step_of(const fsys::path& path)
{
#ifdef Q_OS_LINUX
    struct utsname name {};
    struct statfs fs {};
    if (::uname(&name) == 0 && ::statfs(path.c_str(), &fs) == 0) {
        const char* const end = name.release + std::strlen(name.release);
        int major = 0, minor = 0;
        const auto [dot, ec] = std::from_chars(name.release, end, major);
        if (ec == std::errc() && dot < end && *dot == '.') std::from_chars(dot + 1, end, minor);
        constexpr unsigned long EXT4 = 0xEF53, XFS = 0x58465342, BTRFS = 0x9123683E, TMPFS = 0x01021994;
        const auto type = static_cast<unsigned long>(fs.f_type);
        if ((major > 6 || (major == 6 && minor >= 13)) && (type == EXT4 || type == XFS || type == BTRFS || type == TMPFS))
            return 0;
    }
#else
    Q_UNUSED(path);
#endif
    return COARSE_TIME_STEP_NS;
}

// The row of the entry at `path`, read through a link with `follow`; none when it is not there
// or cannot be looked at.
std::optional<Row> row_of(const fsys::path& path, bool follow)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return row_from(st);
#else
    std::error_code ec;
    const fsys::file_status status = follow ? fsys::status(path, ec) : fsys::symlink_status(path, ec);
    if (ec || !fsys::exists(status)) return std::nullopt;
    const Kind kind = fsys::is_symlink(status)      ? Kind::Link
                      : fsys::is_directory(status)  ? Kind::Folder
                      : fsys::is_regular_file(status) ? Kind::File
                                                      : Kind::Other;
    Row row;
    row.fields[0] = qint64(kind);
    if (kind == Kind::File) row.fields[1] = qint64(fsys::file_size(path, ec));
    row.fields[2] = qint64(fsys::last_write_time(path, ec).time_since_epoch().count());
    if (ec) return std::nullopt;
    return row;
#endif
}

// The key of an entry below the folder: its path from there, by its bytes.
std::string key_of(const fsys::path& relative)
{
#ifdef Q_OS_WIN
    return from_native(relative).toUtf8().toStdString();
#else
    return relative.native();
#endif
}

// A link's own target, by its bytes; none when it cannot be read.
std::optional<std::string> target_of(const fsys::path& path)
{
    std::error_code ec;
    const fsys::path target = fsys::read_symlink(path, ec);
    if (ec) return std::nullopt;
    return key_of(target);
}

#ifdef Q_OS_UNIX
// A large file is digested a piece at a time on several cores, the pieces read by their own
// positions, and its digest is that of its size and of theirs in order: the session takes the
// digest of its archive as it first reads it, and a save of a hundred megabytes should open at
// once. None when a piece cannot be read whole, or `stop` asks for it.
std::optional<QByteArray> pieces_digest(int fd, qint64 size, const std::atomic<bool>* stop)
{
    const qint64 count = (size + PIECE - 1) / PIECE;
    std::vector<QByteArray> sums(static_cast<size_t>(count));
    std::atomic<bool> failed{false};
    try {
        brinmarch::for_each_index(
            size_t(count),
            [&](size_t i) {
                if (failed.load()) return;
                QByteArray buffer(qsizetype(CHUNK), Qt::Uninitialized);
                QCryptographicHash hash(DIGEST);
                const qint64 end = std::min(size, qint64(i + 1) * PIECE);
                for (qint64 at = qint64(i) * PIECE; at < end;) {
                    if (stop && stop->load(std::memory_order_relaxed)) return failed.store(true);
                    const ssize_t n = ::pread(fd, buffer.data(), size_t(std::min(CHUNK, end - at)), off_t(at));
                    if (n < 0 && errno == EINTR) continue;
                    // Shorter than it was: it is being written to, and the row will say so.
                    if (n <= 0) return failed.store(true);
                    hash.addData(QByteArrayView(buffer.constData(), qsizetype(n)));
                    at += n;
                }
                sums[i] = hash.result();
            },
            size_t(PIECE_THREADS), 1);
    } catch (...) {
        failed = true; // no digest, as for a file read short: the caller counts any move of its row
    }
    if (failed) return std::nullopt;
    QCryptographicHash whole(DIGEST);
    const QByteArray length = QByteArray::number(size);
    whole.addData(length);
    for (const QByteArray& sum : sums)
        whole.addData(sum);
    return whole.result();
}
#endif

// The digest of what the file at `path` holds, read whole while it stays the file `expected`
// describes; none, with `why` saying so, when it is another, changes while it is read or cannot
// be read. `stop` ends the reading early, as none.
std::optional<QByteArray> digest_of(const fsys::path& path, bool follow, const Row& expected,
                                    const std::atomic<bool>* stop, QString* why = nullptr)
{
    const auto fail = [&](const char* reason) -> std::optional<QByteArray> {
        if (why) *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    QCryptographicHash hash(DIGEST);
#ifdef Q_OS_UNIX
    // Never waits on a pipe put in its place, and never reads through a link that was a file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return fail("cannot be read");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(row_from(st) == expected)) return fail("is being written to");
    if (qint64(st.st_size) >= PIECES_FROM) {
        const std::optional<QByteArray> sum = pieces_digest(fd, qint64(st.st_size), stop);
        if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
        if (!sum) return fail("cannot be read");
        if (::fstat(fd, &st) != 0 || !(row_from(st) == expected)) return fail("is being written to");
        return sum;
    }
    QByteArray buffer(qsizetype(CHUNK), Qt::Uninitialized);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot be read");
        if (n == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), qsizetype(n)));
    }
    // The change time moves with every write: the same row after means what was read is whole.
    if (::fstat(fd, &st) != 0 || !(row_from(st) == expected)) return fail("is being written to");
#else
    QFile file(from_native(path));
    if (!file.open(QIODevice::ReadOnly)) return fail("cannot be read");
    if (row_of(path, follow) != expected) return fail("is being written to");
    QByteArray buffer(qsizetype(CHUNK), Qt::Uninitialized);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
        const qint64 n = file.read(buffer.data(), CHUNK);
        if (n < 0) return fail("cannot be read");
        if (n == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), qsizetype(n)));
    }
    if (row_of(path, follow) != expected) return fail("is being written to");
#endif
    return hash.result();
}

QString kind_words(Kind kind)
{
    switch (kind) {
    case Kind::File:
        return QStringLiteral("a file");
    case Kind::Folder:
        return QStringLiteral("a folder");
    case Kind::Link:
        return QStringLiteral("a link");
    case Kind::Other:
        break;
    }
    return QStringLiteral("a pipe, socket or device");
}

// The path from the folder that a key stands for.
fsys::path path_of(const std::string& key)
{
#ifdef Q_OS_WIN
    return native_path(QString::fromStdString(key));
#else
    return fsys::path(key);
#endif
}

QString shown(const std::string& key)
{
    return shown_path(path_of(key));
}

// Every entry below `root` with its row, links as links, in the order of their keys; none when
// the folder cannot be walked. What lies deeper than any copy carries is left out, and so is the
// marker of this program's own work directly inside.
std::optional<std::map<std::string, Row>> list_tree(const fsys::path& root, bool skip_marker)
{
    std::map<std::string, Row> rows;
    std::error_code ec;
    fsys::recursive_directory_iterator it(root, ec);
    for (fsys::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fsys::path relative = it->path().lexically_relative(root);
        if (it.depth() == 0 && skip_marker && relative == native_path(WORK_MARKER)) continue;
        if (it.depth() >= MAX_COPY_DEPTH) it.disable_recursion_pending();
        const std::optional<Row> row = row_of(it->path(), false);
        if (!row) {
            // Gone since it was listed: not there, as a listing a moment later would find.
            std::error_code gone;
            if (fsys::symlink_status(it->path(), gone).type() == fsys::file_type::not_found) continue;
            return std::nullopt;
        }
        rows.emplace(key_of(relative), *row);
    }
    if (ec) return std::nullopt;
    return rows;
}

// What a file held, as a digest, and the row and time it was taken under.
struct Digest {
    std::optional<QByteArray> sum; // none when it could not be taken
    Row row;
    qint64 taken_ns = 0; // the clock as its reading began
};

// The digest of the file at `path`, taken under the row it has as it is read: the row it had when
// listed, or the one it moved to before anything of it was read (what it holds then is what the
// session and a commit read). None when it cannot be read whole, and when anything fails on the
// way: the check then counts any move of its row as a change.
Digest take_digest(const fsys::path& path, bool follow, const Row& listed, const std::atomic<bool>* stop)
{
    Digest digest{std::nullopt, listed, 0};
    try {
        if (const DigestHook hook = g_digest_hook.load()) hook(from_native(path));
        for (int attempt = 0; attempt < 3; ++attempt) {
            digest.taken_ns = clock_ns();
            digest.sum = digest_of(path, follow, digest.row, stop);
            if (digest.sum || (stop && stop->load(std::memory_order_relaxed))) break;
            const std::optional<Row> now = row_of(path, follow);
            if (!now || kind_of(*now) != Kind::File || *now == digest.row) break;
            digest.row = *now;
        }
    } catch (...) {
        digest.sum.reset(); // none, as said above: the check falls back on the row
    }
    return digest;
}

} // namespace

void set_digest_hook(DigestHook hook)
{
    g_digest_hook = hook;
}

struct SaveIdentity::Impl {
    struct Entry {
        Row row;
        // Index of its digest, for a file.
        int job = -1;
        std::optional<std::string> target; // a link's
    };
    // A file the session reads: the tree's own entry when it was a file there, else an entry of
    // its own read through the link (none when it was not there).
    struct ReadFile {
        std::string name;
        Entry* in_tree = nullptr;
        std::optional<Entry> through_link;
    };
    struct Job {
        fsys::path path;
        bool follow = false;
        Row row;
        // Taken as the session first reads, before the constructor returns; the others in the
        // background.
        bool at_once = false;
    };

    QString folder;
    fsys::path root;
    // None when the folder could not be walked when first read.
    std::optional<std::map<std::string, Entry>> tree;
    std::vector<ReadFile> read_files;
    qint64 time_step = COARSE_TIME_STEP_NS;

    // Taken in the background; read only once `worker` has ended.
    std::vector<Job> jobs;
    std::vector<Digest> digests;
    std::atomic<bool> stop{false};
    brinmarch::BackgroundJob<void> worker;

    Entry pinned(const fsys::path& path, const Row& row, bool follow)
    {
        Entry entry{row};
        if (kind_of(row) == Kind::File) {
            entry.job = int(jobs.size());
            jobs.push_back(Job{path, follow, row});
        } else if (kind_of(row) == Kind::Link) {
            entry.target = target_of(path);
        }
        return entry;
    }

    void settle()
    {
        worker.wait();
    }

    bool skip_marker() const { return is_marked_work_folder(folder); }

    // The digest of a file's entry, once taken; the entry's row is then the one it was taken under.
    Digest& digest_for(Entry& entry)
    {
        if (!jobs[size_t(entry.job)].at_once) settle();
        Digest& digest = digests[size_t(entry.job)];
        if (digest.sum) entry.row = digest.row;
        return digest;
    }

    // Whether a file whose row is as it was changed all the same: a change within the step of
    // the file system's times leaves them as they were, so a row not older than its digest by
    // that step is looked at for its contents until the clock has moved past it.
    std::optional<QString> racy_change(Entry& entry, const fsys::path& path, bool follow, const QString& name)
    {
        if (time_step == 0 || kind_of(entry.row) != Kind::File) return std::nullopt;
        Digest& before = digest_for(entry);
        if (!before.sum || changed_ns(entry.row) + time_step <= before.taken_ns) return std::nullopt;
        const qint64 looked = clock_ns();
        QString why;
        const std::optional<QByteArray> now = digest_of(path, follow, entry.row, nullptr, &why);
        if (!now) return QStringLiteral("%1 %2").arg(name, why);
        if (*now != *before.sum) return QStringLiteral("the contents of %1 changed").arg(name);
        before.taken_ns = looked;
        return std::nullopt;
    }

    // What changed of an entry whose row moved to `now`; none when what matters is as it was,
    // and its row is then taken as it stands.
    std::optional<QString> look_at(Entry& entry, const Row& now, const fsys::path& path, bool follow,
                                   const QString& name)
    {
        const Kind was = kind_of(entry.row), is = kind_of(now);
        if (was != is) return QStringLiteral("%1 was replaced by %2").arg(name, kind_words(is));
        if (is == Kind::Link && target_of(path) != entry.target)
            return QStringLiteral("the link %1 points elsewhere").arg(name);
        if (is == Kind::File) {
            Digest& before = digest_for(entry);
            // Moved before its digest was taken, to the row it was taken under.
            if (before.sum && now == entry.row) return racy_change(entry, path, follow, name);
            // What it held before is not known: it could not be read whole.
            if (!before.sum) return QStringLiteral("%1 was written to").arg(name);
            const qint64 looked = clock_ns();
            QString why;
            const std::optional<QByteArray> after = digest_of(path, follow, now, nullptr, &why);
            if (!after) return QStringLiteral("%1 %2").arg(name, why);
            if (*after != *before.sum) return QStringLiteral("the contents of %1 changed").arg(name);
            before.row = now;
            before.taken_ns = looked;
        }
        entry.row = now;
        return std::nullopt;
    }

    std::optional<QString> read_file_change(ReadFile& file)
    {
        const fsys::path path = root / path_of(file.name);
        const QString name = shown(file.name);
        const bool follow = !file.in_tree;
        const std::optional<Row> now = row_of(path, follow);
        Entry* entry = file.in_tree ? file.in_tree : file.through_link ? &*file.through_link : nullptr;
        if (!entry) {
            if (now) return QStringLiteral("%1 was added").arg(name);
            return std::nullopt;
        }
        if (!now) return QStringLiteral("%1 was removed").arg(name);
        if (*now == entry->row) return racy_change(*entry, path, follow, name);
        return look_at(*entry, *now, path, follow, name);
    }
};

SaveIdentity::SaveIdentity(const QString& folder, const QStringList& read_files) : m(std::make_unique<Impl>())
{
    m->folder = folder;
    m->root = native_path(folder);
    m->time_step = time_step_of(m->root);
    if (const auto rows = list_tree(m->root, m->skip_marker())) {
        m->tree.emplace();
        for (const auto& [key, row] : *rows)
            m->tree->emplace(key, m->pinned(m->root / path_of(key), row, false));
    }
    for (const QString& name : read_files) {
        Impl::ReadFile file{key_of(native_path(name))};
        const fsys::path path = m->root / native_path(name);
        const std::optional<Row> own = row_of(path, false);
        if (own && kind_of(*own) == Kind::File && m->tree && m->tree->count(file.name)) {
            file.in_tree = &m->tree->at(file.name);
        } else if (const std::optional<Row> through = row_of(path, true)) {
            file.through_link = m->pinned(path, *through, true);
        }
        Impl::Entry* entry = file.in_tree ? file.in_tree : file.through_link ? &*file.through_link : nullptr;
        if (entry && entry->job >= 0) m->jobs[size_t(entry->job)].at_once = true;
        m->read_files.push_back(std::move(file));
    }
    m->digests.resize(m->jobs.size());
    // What the session reads is read whole now, as it first reads it: a row that moves a moment
    // later has a digest to be compared with.
    bool background = false;
    for (size_t i = 0; i < m->jobs.size(); ++i) {
        const Impl::Job& job = m->jobs[i];
        if (job.at_once)
            m->digests[i] = take_digest(job.path, job.follow, job.row, nullptr);
        else
            background = true;
    }
    if (!background) return;
    Impl* const impl = m.get();
    m->worker.start([impl] {
        for (size_t i = 0; i < impl->jobs.size() && !impl->stop.load(std::memory_order_relaxed); ++i) {
            const Impl::Job& job = impl->jobs[i];
            if (!job.at_once) impl->digests[i] = take_digest(job.path, job.follow, job.row, &impl->stop);
        }
    });
}

SaveIdentity::~SaveIdentity()
{
    m->stop = true;
    m->settle();
}

void SaveIdentity::settle()
{
    m->settle();
}

std::optional<QString> SaveIdentity::read_files_change()
{
    for (Impl::ReadFile& file : m->read_files)
        if (auto change = m->read_file_change(file)) return change;
    return std::nullopt;
}

std::optional<QString> SaveIdentity::folder_change()
{
    const std::optional<std::map<std::string, Row>> now = list_tree(m->root, m->skip_marker());
    if (!now || !m->tree) {
        if (!now && !m->tree) return read_files_change();
        return now ? QStringLiteral("the save folder can be read now, and could not be as editing began")
                   : QStringLiteral("the save folder can no longer be read");
    }
    // Both in the order of their keys: the first difference is the one nearest the top.
    auto was = m->tree->begin();
    auto is = now->begin();
    while (was != m->tree->end() || is != now->end()) {
        if (is == now->end() || (was != m->tree->end() && was->first < is->first))
            return QStringLiteral("%1 was removed").arg(shown(was->first));
        if (was == m->tree->end() || is->first < was->first)
            return QStringLiteral("%1 was added").arg(shown(is->first));
        const fsys::path path = m->root / path_of(is->first);
        std::optional<QString> change = was->second.row == is->second
                                            ? m->racy_change(was->second, path, false, shown(is->first))
                                            : m->look_at(was->second, is->second, path, false, shown(is->first));
        if (change) return change;
        ++was;
        ++is;
    }
    return read_files_change();
}

std::optional<QString> SaveIdentity::first_touched() const
{
    const std::optional<std::map<std::string, Row>> now = list_tree(m->root, m->skip_marker());
    if (now.has_value() != m->tree.has_value()) return shown_path(m->root);
    if (now) {
        auto was = m->tree->begin();
        auto is = now->begin();
        for (; was != m->tree->end() && is != now->end(); ++was, ++is) {
            if (was->first != is->first || !(was->second.row == is->second))
                return shown(std::min(was->first, is->first));
            // Written to within a tick of the last look, its row may not show it.
            if (m->racy_change(was->second, m->root / path_of(is->first), false, shown(is->first)))
                return shown(is->first);
        }
        if (was != m->tree->end()) return shown(was->first);
        if (is != now->end()) return shown(is->first);
    }
    for (Impl::ReadFile& file : m->read_files) {
        if (file.in_tree) continue;
        const fsys::path path = m->root / path_of(file.name);
        const std::optional<Row> row = row_of(path, true);
        if (row.has_value() != file.through_link.has_value() || (row && !(*row == file.through_link->row)))
            return shown(file.name);
        if (row && m->racy_change(*file.through_link, path, true, shown(file.name))) return shown(file.name);
    }
    return std::nullopt;
}

} // namespace quillmoor
