/*
 * Writes, stamps and lists the files of test trees, and ends the process through qFatal when a
 * write fails. Modification times are set through std::filesystem, while change times can only be
 * read. rewrite_in_place therefore restores the modification time and lets until_change_time_moves
 * repeat that touch until change_time reports something new.
 */
#include "support/folder_tree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace folder_tree {

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qUtf8Printable(path));
}

void make_dir(const QString& path)
{
    if (!QDir().mkpath(path))
        qFatal("cannot create test folder %s", qUtf8Printable(path));
}

void set_mtime(const QString& path, const QDateTime& time)
{
    namespace fs = std::filesystem;
    // The file clock may count from another epoch than the system clock, so the target is carried
    // over as a distance from now: a time one hour ago becomes the file clock's now minus one
    // hour. The clocks are read one after the other, so the result can be off by the moment
    // between the two reads.
    const auto now_sys = std::chrono::system_clock::now();
    const auto now_file = fs::file_time_type::clock::now();
    const auto target = std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
    fs::last_write_time(fs::path(QFile::encodeName(path).toStdString()),
                        now_file + std::chrono::duration_cast<fs::file_time_type::duration>(target - now_sys));
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void rewrite_in_place(const QString& path)
{
    namespace fs = std::filesystem;
    const fs::path native(QFile::encodeName(path).toStdString());
    // Both times have to be read before the write below, which moves them.
    const auto time = fs::last_write_time(native);
    const std::optional<ChangeTime> before = change_time(path);
    QFile f(path);
    // An empty file has no last byte to change, so it aborts here as a failed open does.
    if (!f.open(QIODevice::ReadWrite) || f.size() == 0 || !f.seek(f.size() - 1))
        qFatal("cannot rewrite test file %s", qUtf8Printable(path));
    const char last = f.read(1).at(0);
    // Flipping one bit guarantees a different byte whatever was there: 'a' (0x61) becomes 'A'
    // (0x41). The seek is repeated because the read moved the position on.
    if (!f.seek(f.size() - 1) || f.write(QByteArray(1, char(last ^ 0x20))) != 1)
        qFatal("cannot rewrite test file %s", qUtf8Printable(path));
    // Closing flushes the buffered byte; if that came after the time was restored, it would move
    // the modification time again.
    f.close();
    fs::last_write_time(native, time);
    // Putting the time back again moves the change time once the clock has ticked.
    until_change_time_moves(path, before, [&] { fs::last_write_time(native, time); });
}

std::optional<ChangeTime> change_time(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
#ifdef Q_OS_DARWIN
    const timespec changed = st.st_ctimespec;
#else
    const timespec changed = st.st_ctim;
#endif
    return ChangeTime{qint64(changed.tv_sec), qint64(changed.tv_nsec)};
#else
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    return ChangeTime{info.metadataChangeTime().toMSecsSinceEpoch(), 0};
#endif
}

void chmod_again(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so
    // 0100644 is set as 0644.
    const bool done = ::stat(native.constData(), &st) == 0 && ::chmod(native.constData(), st.st_mode & 07777) == 0;
#else
    QFile file(path);
    const bool done = file.exists() && file.setPermissions(file.permissions());
#endif
    if (!done) qFatal("cannot set the mode of test file %s again", qUtf8Printable(path));
}

void until_change_time_moves(const QString& path, const std::optional<ChangeTime>& before,
                             const std::function<void()>& again)
{
    const QDeadlineTimer bound(std::chrono::seconds(10));
    // `again` is not called if the time has already moved. A file that was unreadable before and
    // still is compares equal, so the loop then runs until the bound unless `again` creates it.
    while (change_time(path) == before) {
        if (bound.hasExpired())
            qFatal("the change time of test file %s never moved on", qUtf8Printable(path));
        std::this_thread::yield();
        again();
    }
}

} // namespace folder_tree
