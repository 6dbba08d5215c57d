#pragma once

#include "brinmarch/errors.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace brinmarch {

// How many of `count` bytes from `offset` lie inside [0, limit): a variable-length read clamped
// to what is there, 0 for an offset outside or a count that is not positive.
inline qint64 clamped_length(qint64 offset, qint64 count, qint64 limit)
{
    if (offset < 0 || offset >= limit || count <= 0)
        return 0;
    return count < limit - offset ? count : limit - offset;
}

// Bounds-checked little-endian reads over a byte buffer. Every offset is 64-bit so that a
// number read from a file can never wrap; fixed-size reads past the end raise FormatError,
// variable-length reads are clamped to the bytes present.
class ByteReader {
public:
    explicit ByteReader(const Bytes& data)
        : m_data(reinterpret_cast<const unsigned char*>(data.constData())), m_size(data.size())
    {
    }
    ByteReader(const unsigned char* data, qint64 size) : m_data(data), m_size(size) {}

    qint64 size() const { return m_size; }
    const unsigned char* data() const { return m_data; }

    bool has(qint64 offset, qint64 count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_size && count <= m_size - offset;
    }
    void require(qint64 offset, qint64 count) const
    {
        if (!has(offset, count)) [[unlikely]]
            past_end(offset, count);
    }

    std::uint8_t u8(qint64 offset) const
    {
        require(offset, 1);
        return m_data[offset];
    }
    std::uint16_t u16(qint64 offset) const
    {
        require(offset, 2);
        return qFromLittleEndian<quint16>(m_data + offset);
    }
    std::uint32_t u32(qint64 offset) const
    {
        require(offset, 4);
        return qFromLittleEndian<quint32>(m_data + offset);
    }
    std::int32_t i32(qint64 offset) const { return static_cast<std::int32_t>(u32(offset)); }
    std::uint64_t u64(qint64 offset) const
    {
        require(offset, 8);
        return qFromLittleEndian<quint64>(m_data + offset);
    }

    // Up to `count` bytes from `offset`: whatever part of the range lies inside the buffer.
    Bytes clamped(qint64 offset, qint64 count) const
    {
        const qint64 n = clamped_length(offset, count);
        return n > 0 ? Bytes(reinterpret_cast<const char*>(m_data + offset), n) : Bytes();
    }
    qint64 clamped_length(qint64 offset, qint64 count) const { return brinmarch::clamped_length(offset, count, m_size); }

private:
    // Out of line, so the checks on the hot paths stay small enough to inline.
    [[noreturn]] Q_DECL_COLD_FUNCTION Q_NEVER_INLINE void past_end(qint64 offset, qint64 count) const
    {
        throw FormatError(QStringLiteral("Unexpected end of data: %1 byte(s) wanted at offset %2 of %3")
                              .arg(count)
                              .arg(offset)
                              .arg(m_size));
    }

    const unsigned char* m_data;
    qint64 m_size;
};

// Little-endian appends to a growing buffer.
inline void put_u8(Bytes& out, std::uint8_t v) { out.append(static_cast<char>(v)); }
inline void put_u16(Bytes& out, std::uint16_t v)
{
    char b[2];
    qToLittleEndian<quint16>(v, b);
    out.append(b, 2);
}
inline void put_u32(Bytes& out, std::uint32_t v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
inline void put_u64(Bytes& out, std::uint64_t v)
{
    char b[8];
    qToLittleEndian<quint64>(v, b);
    out.append(b, 8);
}
inline void patch_u32(Bytes& out, qint64 offset, std::uint32_t v)
{
    qToLittleEndian<quint32>(v, out.data() + offset);
}

// Four header characters as text; a byte above 0x7F shows as U+FFFD.
inline QString ascii_text(const unsigned char* p, qint64 n)
{
    QString s;
    s.reserve(n);
    for (qint64 i = 0; i < n; ++i)
        s.append(p[i] < 0x80 ? QChar(p[i]) : QChar(0xFFFD));
    return s;
}

} // namespace brinmarch
