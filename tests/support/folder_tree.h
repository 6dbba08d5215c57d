#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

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
// its modification time put back to the nanosecond, and a change time that reads differently
// from the one it had (see `until_change_time_moves`).
void rewrite_in_place(const QString& path);

// A file's change time, seconds and nanoseconds: the one time no call can set. None when the
// file cannot be read.
using ChangeTime = std::pair<qint64, qint64>;
std::optional<ChangeTime> change_time(const QString& path);
// Sets a file's mode again as it is: its change time moves (on the clock's next tick), nothing
// else does.
void chmod_again(const QString& path);
// Calls `again` for as long as `path`'s change time still reads `before`. File times come from a
// clock that moves on a tick at a time, of a length no test knows, so a test whose touch must
// show in the file's row touches it again until it does. Aborts the test binary when ten seconds
// of touches never move it.
void until_change_time_moves(const QString& path, const std::optional<ChangeTime>& before,
                             const std::function<void()>& again);

} // namespace folder_tree
