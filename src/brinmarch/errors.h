#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace brinmarch {

// File contents, resource data, VOID values and the exact bytes of GFF strings.
using Bytes = QByteArray;

// Malformed game data: raised by the GFF reader and writer, the archive writers and the exporter.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A file could not be read or written; carries the path and the operating system's text.
class IoError : public std::runtime_error {
public:
    IoError(const QString& path, const QString& reason)
        : std::runtime_error(QStringLiteral("%1: %2").arg(path, reason).toStdString()), m_path(path),
          m_reason(reason)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

} // namespace brinmarch
