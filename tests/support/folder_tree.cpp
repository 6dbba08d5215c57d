#include "support/folder_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <thread>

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
    const auto time = fs::last_write_time(native);
    // File times come from a clock that moves on a few milliseconds at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() == 0 || !f.seek(f.size() - 1))
        qFatal("cannot rewrite test file %s", qUtf8Printable(path));
    const char last = f.read(1).at(0);
    if (!f.seek(f.size() - 1) || f.write(QByteArray(1, char(last ^ 0x20))) != 1)
        qFatal("cannot rewrite test file %s", qUtf8Printable(path));
    f.close();
    fs::last_write_time(native, time);
}

} // namespace folder_tree
