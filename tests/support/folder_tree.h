#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Small folder trees for discovery, backup and restore tests.
namespace folder_tree {

// Writes `bytes` to `path`, creating the missing folders; aborts the test binary on failure.
void put(const QString& path, const QByteArray& bytes = QByteArray());
void make_dir(const QString& path);
// Sets a file's or folder's modification time.
void set_mtime(const QString& path, const QDateTime& time);
// The names of a folder's entries, sorted (hidden ones included).
QStringList entries(const QString& folder);
// Writes over the last byte of a file in place, as another program might: same file, same size,
// its modification time put back to the nanosecond. Waits for the system's clock to move on
// first, so the change time it leaves is a later one.
void rewrite_in_place(const QString& path);

} // namespace folder_tree
