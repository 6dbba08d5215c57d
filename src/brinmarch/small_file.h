#pragma once

#include "brinmarch/errors.h"

#include <QString>

#include <optional>

namespace brinmarch
{

// The bytes of a file of a kind that is known to be small (settings, manifests, caches, the
// text files the game writes), or why they were not read. Only a regular file is read: a pipe
// or a device is never opened to wait on, and a file over `limit` bytes is never read whole.
struct SmallFile {
    std::optional<Bytes> bytes;
    QString problem; // when `bytes` is none: a sentence fragment such as "it is not a regular file"
    bool missing = false;
};

enum class OverLimit { Refuse, ReadPrefix };

// With ReadPrefix a larger file yields its first `limit` bytes.
SmallFile read_small_file(const QString& path, qint64 limit, OverLimit over = OverLimit::Refuse);

} // namespace brinmarch
