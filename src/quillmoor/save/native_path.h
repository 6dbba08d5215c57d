#pragma once

// Paths between Qt and std::filesystem, for the walks that need the system's error codes.
#include <QFile>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace quillmoor {

inline std::filesystem::path native_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

inline QString from_native(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// The names in a folder, sorted; `ec` tells whether the listing stopped on an error.
inline std::vector<QString> sorted_entry_names(const std::filesystem::path& folder, std::error_code& ec)
{
    std::vector<QString> names;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(from_native(it->path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace quillmoor
