#pragma once

// Paths between Qt and std::filesystem, for the walks that need the system's error codes.
#include <QFile>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <string>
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

// Whether Qt can name the path: its text leads back to the same bytes. A name that is not valid
// text (Latin-1 bytes from an older system) cannot, and must be handled by its bytes.
inline bool qt_can_name(const std::filesystem::path& path)
{
    return native_path(from_native(path)) == path;
}

// A name for messages: its text, with every byte that is not part of valid UTF-8 shown as \xHH.
inline QString shown_path(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    return from_native(path);
#else
    const std::string& b = path.native();
    QString out;
    const auto continuation = [&](size_t i) { return i < b.size() && (uchar(b[i]) & 0xC0) == 0x80; };
    for (size_t i = 0; i < b.size();) {
        const uchar c = uchar(b[i]);
        size_t n = c < 0x80                 ? 1
                   : c >= 0xC2 && c <= 0xDF ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if (n >= 3 && i + 1 < b.size()) {
            const uchar d = uchar(b[i + 1]);
            if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
                (c == 0xF4 && d > 0x8F))
                n = 0;
        }
        for (size_t k = 1; k < n; ++k)
            if (!continuation(i + k)) n = 0;
        if (n == 0) {
            out +=
                QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++i;
        } else {
            out += QString::fromUtf8(b.data() + i, qsizetype(n));
            i += n;
        }
    }
    return out;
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
