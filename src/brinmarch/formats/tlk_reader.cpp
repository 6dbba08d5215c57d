#include "brinmarch/formats/tlk_reader.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/file_holes.h"
#include "brinmarch/formats/windows_1252.h"
#include "brinmarch/log.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <new>
#include <utility>

namespace brinmarch {

namespace {

const QLoggingCategory& log_() { return get_logger(QStringLiteral("brinmarch.formats.tlk_reader")); }

void warn(const QString& message) { qCWarning(log_(), "%s", qUtf8Printable(message)); }

constexpr qint64 HEADER_SIZE = 20;
constexpr qint64 ENTRY_SIZE = 40;
constexpr std::uint32_t FLAG_TEXT_PRESENT = 0x1;
// Strings are read this much at a time.
constexpr qint64 READ_PIECE = qint64(1) << 20;
// Bytes between two strings read with them rather than sought past.
constexpr qint64 MAX_GAP_HELD = qint64(64) << 10;
// Entries read at a time: 640 KiB.
constexpr qint64 ENTRIES_PER_READ = qint64(16) << 10;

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
    // `count` comes from the header: every entry and string is checked against what was read.
    if (strref < 0 || strref >= m_count || strref >= m_entries_present)
        return std::nullopt;
    if (!m_texts)
        return QString();
    const auto it = std::lower_bound(m_texts->begin(), m_texts->end(), strref,
                                     [](const Text& t, std::int64_t s) { return t.strref < s; });
    if (it == m_texts->end() || it->strref != strref)
        return QString(); // no text, or an empty one inside the file
    const qint64 offset = it->file_at;
    const qint64 size = it->size;
    if (size == 0)
        return std::nullopt; // kept only because it points past the end
    if (!m_spans)
        return std::nullopt;
    // The last span starting at or before the string holds it, if any does.
    const auto after = std::upper_bound(m_spans->begin(), m_spans->end(), offset,
                                        [](qint64 at, const Span& s) { return at < s.file_at; });
    if (after == m_spans->begin())
        return std::nullopt;
    const Span& span = *(after - 1);
    if (offset + size > span.file_at + span.size)
        return std::nullopt;
    return decode_windows_1252(m_strings.constData() + span.held_at + (offset - span.file_at), size);
}

std::optional<TlkTable> TlkReader::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("Could not read tlk %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    try {
        return read_from(file, path);
    } catch (const FormatError& e) {
        warn(QStringLiteral("Could not read tlk ") + e.message());
    } catch (const std::bad_alloc&) {
        warn(QStringLiteral("Could not read tlk %1: not enough memory for its strings").arg(path));
    }
    return std::nullopt;
}

std::optional<TlkTable> TlkReader::parse(const Bytes& data, const QString& path)
{
    Bytes copy = data;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return read_from(buffer, path);
    } catch (const FormatError& e) {
        warn(QStringLiteral("Could not read tlk ") + e.message());
    }
    return std::nullopt;
}

std::optional<TlkTable> TlkReader::read_from(QIODevice& device, const QString& path)
{
    const qint64 file_size = device.size();
    // Ranges are measured against the size first, so a short read means the file changed.
    const auto read_range = [&](qint64 offset, qint64 length, char* out) {
        const auto failed = [&](const QString& why) {
            return FormatError(
                QStringLiteral("%1: %2 bytes at offset %3: %4").arg(path).arg(length).arg(offset).arg(why));
        };
        if (offset < 0 || length < 0 || offset > file_size - length)
            throw failed(QStringLiteral("past its end (%1 bytes)").arg(file_size));
        if (!device.seek(offset))
            throw failed(device.errorString());
        for (qint64 got = 0; got < length;) {
            const qint64 n = device.read(out + got, std::min(length - got, READ_PIECE));
            if (n <= 0)
                throw failed(n < 0 ? device.errorString() : QStringLiteral("the file ended early"));
            got += n;
        }
    };

    if (file_size < HEADER_SIZE)
        return std::nullopt;
    Bytes header(HEADER_SIZE, Qt::Uninitialized);
    read_range(0, HEADER_SIZE, header.data());
    if (!header.startsWith("TLK ")) {
        warn(QStringLiteral("%1 is not a TLK file (sig %2)").arg(path, bytes_literal(header.left(8))));
        return std::nullopt;
    }
    const ByteReader h(header);
    TlkTable table;
    table.m_file_size = file_size;
    table.m_count = h.u32(12);
    table.m_string_data_offset = h.u32(16);

    // The entries the file holds, never more than the header's count, and ending where the
    // strings begin when those follow them: a count beyond that costs only the entries there.
    qint64 entries_end = file_size;
    if (table.m_string_data_offset > HEADER_SIZE)
        entries_end = std::min<qint64>(entries_end, table.m_string_data_offset);
    const qint64 entries = std::min<qint64>(table.m_count, (entries_end - HEADER_SIZE) / ENTRY_SIZE);
    table.m_entries_present = entries;

    // Entries are read a piece at a time and only those with text are kept, with where their
    // strings lie; an empty one answers "" by not being there. Stretches of the file it stores
    // as holes hold only entries of zeros, so they are passed over unread.
    auto texts = std::make_shared<std::vector<TlkTable::Text>>();
    std::vector<std::pair<qint64, qint64>> ranges; // the strings wholly inside the file
    // Room for a piece's worth, never for what the header claims.
    texts->reserve(std::size_t(std::min(entries, ENTRIES_PER_READ)));
    ranges.reserve(std::size_t(std::min(entries, ENTRIES_PER_READ)));
    Bytes piece(std::min(entries, ENTRIES_PER_READ) * ENTRY_SIZE, Qt::Uninitialized);
    for (qint64 first = 0; first < entries;) {
        const qint64 at = HEADER_SIZE + first * ENTRY_SIZE;
        const qint64 data = next_data_offset(device, at);
        if (data < 0)
            break;
        first = std::max(first, (data - HEADER_SIZE) / ENTRY_SIZE);
        if (first >= entries)
            break;
        const qint64 n = std::min(entries - first, ENTRIES_PER_READ);
        read_range(HEADER_SIZE + first * ENTRY_SIZE, n * ENTRY_SIZE, piece.data());
        const ByteReader r(reinterpret_cast<const unsigned char*>(piece.constData()), n * ENTRY_SIZE);
        for (qint64 i = 0; i < n; ++i) {
            const qint64 entry = ENTRY_SIZE * i;
            if ((r.u32(entry) & FLAG_TEXT_PRESENT) == 0)
                continue;
            const qint64 offset = qint64(table.m_string_data_offset) + r.u32(entry + 28);
            const std::uint32_t size = r.u32(entry + 32);
            const bool inside = offset <= file_size - size;
            if (size == 0 && inside)
                continue; // the same "" as an entry without text
            texts->push_back({std::uint32_t(first + i), size, offset});
            if (size > 0 && inside)
                ranges.emplace_back(offset, offset + size);
        }
        first += n;
    }
    texts->shrink_to_fit();
    table.m_texts = std::move(texts);

    // The game writes the strings in entry order; only another order needs sorting.
    if (!std::is_sorted(ranges.begin(), ranges.end()))
        std::sort(ranges.begin(), ranges.end());
    auto spans = std::make_shared<std::vector<TlkTable::Span>>();
    qint64 held = 0;
    for (const auto& [begin, end] : ranges) {
        if (!spans->empty() && begin <= spans->back().file_at + spans->back().size + MAX_GAP_HELD) {
            TlkTable::Span& last = spans->back();
            const qint64 grown = std::max(last.file_at + last.size, end) - last.file_at;
            held += grown - last.size;
            last.size = grown;
        } else {
            spans->push_back({begin, end - begin, held});
            held += end - begin;
        }
    }
    table.m_strings = Bytes(held, Qt::Uninitialized);
    for (const TlkTable::Span& span : *spans)
        read_range(span.file_at, span.size, table.m_strings.data() + span.held_at);
    table.m_spans = std::move(spans);
    return table;
}

} // namespace brinmarch
