#include "brinmarch/formats/tlk_reader.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/windows_1252.h"
#include "brinmarch/log.h"

#include <QFile>

namespace brinmarch {

namespace {

const QLoggingCategory& log_() { return get_logger(QStringLiteral("brinmarch.formats.tlk_reader")); }

void warn(const QString& message) { qCWarning(log_(), "%s", qUtf8Printable(message)); }

constexpr qint64 HEADER_SIZE = 20;
constexpr qint64 ENTRY_SIZE = 40;
constexpr std::uint32_t FLAG_TEXT_PRESENT = 0x1;

// The signature as a byte-string literal, b'...', the way the message has always shown it.
QString bytes_literal(const Bytes& bytes)
{
    const QChar quote = (bytes.contains('\'') && !bytes.contains('"')) ? QLatin1Char('"') : QLatin1Char('\'');
    QString out = QStringLiteral("b");
    out += quote;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == quote.unicode() || c == '\\') {
            out += QLatin1Char('\\');
            out += QLatin1Char(ch);
        } else if (c == '\t') {
            out += QLatin1String("\\t");
        } else if (c == '\n') {
            out += QLatin1String("\\n");
        } else if (c == '\r') {
            out += QLatin1String("\\r");
        } else if (c < 0x20 || c >= 0x7F) {
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QLatin1Char(ch);
        }
    }
    out += quote;
    return out;
}

} // namespace

QString decode_windows_1252(const char* data, qsizetype size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    QString out(size, Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < size; ++i) {
        const std::optional<char16_t> c = windows_1252_char(bytes[i]);
        if (!c) return QString::fromLatin1(data, size);
        dst[i] = *c;
    }
    return out;
}

std::optional<QString> TlkTable::get(std::int64_t strref) const
{
    if (strref < 0 || strref >= m_count)
        return std::nullopt;
    // `count` comes from the header: every entry and string is checked against the bytes held.
    const ByteReader r(m_data);
    const qint64 entry = HEADER_SIZE + ENTRY_SIZE * strref;
    if (!r.has(entry, ENTRY_SIZE))
        return std::nullopt;
    if ((r.u32(entry) & FLAG_TEXT_PRESENT) == 0)
        return QString();
    const qint64 offset = qint64(m_string_data_offset) + r.u32(entry + 28);
    const qint64 size = r.u32(entry + 32);
    if (!r.has(offset, size))
        return std::nullopt;
    return decode_windows_1252(m_data.constData() + offset, size);
}

std::optional<TlkTable> TlkReader::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("Could not read tlk %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const Bytes data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        warn(QStringLiteral("Could not read tlk %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return parse(data, path);
}

std::optional<TlkTable> TlkReader::parse(const Bytes& data, const QString& path)
{
    if (data.size() < HEADER_SIZE)
        return std::nullopt;
    if (!data.startsWith("TLK ")) {
        warn(QStringLiteral("%1 is not a TLK file (sig %2)").arg(path, bytes_literal(data.left(8))));
        return std::nullopt;
    }
    const ByteReader r(data);
    return TlkTable(data, r.u32(12), r.u32(16));
}

} // namespace brinmarch
