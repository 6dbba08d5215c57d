#pragma once

// Paths between Qt and std::filesystem, for the walks that need the system's error codes.
#include <QFile>
#include <QString>

#include <filesystem>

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

} // namespace quillmoor
