#include "brinmarch/formats/gff_scan.h"

#include "brinmarch/formats/gff_types.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace brinmarch {

namespace {

constexpr qint64 HEADER_SIZE = 56;
constexpr qint64 ENTRY_SIZE = 12;
constexpr qint64 LABEL_SIZE = 16;

class Scan {
public:
    Scan(const Bytes& data, const Bytes& label)
        : m_data(reinterpret_cast<const unsigned char*>(data.constData())), m_size(data.size()), m_label(label)
    {
        m_struct_off = u32(8);
        m_field_off = u32(16);
        m_label_off = u32(24);
        m_data_off = u32(32);
        m_field_idx_off = u32(40);
        m_list_idx_off = u32(48);
        m_label_match.assign(size_t(m_label_off < m_size ? (m_size - m_label_off) / LABEL_SIZE : 0), UNKNOWN);
        m_seen.assign(size_t(m_struct_off < m_size ? (m_size - m_struct_off) / ENTRY_SIZE : 0), false);
    }

    std::optional<std::int64_t> largest_below(std::int64_t limit)
    {
        m_limit = limit;
        // Each struct once: the file's own references cannot make the walk loop or repeat.
        std::vector<std::uint32_t> pending{0};
        while (!pending.empty()) {
            const std::uint32_t index = pending.back();
            pending.pop_back();
            if (index >= m_seen.size() || m_seen[index])
                continue;
            m_seen[index] = true;
            visit_struct(index, pending);
        }
        return m_best;
    }

private:
    enum : signed char { UNKNOWN, NO, YES };

    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at <= m_size && count <= m_size - at; }
    std::uint32_t u32(qint64 at) const { return qFromLittleEndian<quint32>(m_data + at); }

    bool labelled(std::uint32_t index)
    {
        if (index >= m_label_match.size())
            return false; // read_gff refuses such a label
        signed char& match = m_label_match[index];
        if (match == UNKNOWN) {
            const auto* p = reinterpret_cast<const char*>(m_data + m_label_off + LABEL_SIZE * qint64(index));
            const qsizetype length = qsizetype(qstrnlen(p, LABEL_SIZE));
            match = length == m_label.size() && std::memcmp(p, m_label.constData(), size_t(length)) == 0 ? YES : NO;
        }
        return match == YES;
    }

    void consider(std::int64_t value)
    {
        if (value < m_limit && (!m_best || value > *m_best))
            m_best = value;
    }

    void visit_struct(std::uint32_t index, std::vector<std::uint32_t>& pending)
    {
        const qint64 entry = m_struct_off + ENTRY_SIZE * qint64(index);
        if (!has(entry, ENTRY_SIZE))
            return;
        const std::uint32_t word = u32(entry + 4);
        const std::uint32_t count = u32(entry + 8);
        if (count == 1) {
            visit_field(word, pending);
            return;
        }
        const qint64 indices = m_field_idx_off + qint64(word);
        if (count == 0 || !has(indices, 4 * qint64(count)))
            return;
        for (std::uint32_t i = 0; i < count; ++i)
            visit_field(u32(indices + 4 * qint64(i)), pending);
    }

    void visit_field(std::uint32_t index, std::vector<std::uint32_t>& pending)
    {
        const qint64 entry = m_field_off + ENTRY_SIZE * qint64(index);
        if (!has(entry, ENTRY_SIZE))
            return;
        const std::uint32_t type = u32(entry);
        const unsigned char* raw = m_data + entry + 8;
        const std::uint32_t word = u32(entry + 8);
        switch (static_cast<GffType>(type)) {
        case GffType::Struct:
            pending.push_back(word);
            return;
        case GffType::List: {
            const qint64 at = m_list_idx_off + qint64(word);
            if (!has(at, 4))
                return;
            const std::uint32_t count = u32(at);
            if (!has(at + 4, 4 * qint64(count)))
                return;
            for (std::uint32_t i = count; i-- > 0;)
                pending.push_back(u32(at + 4 + 4 * qint64(i)));
            return;
        }
        case GffType::Byte:
        case GffType::Char:
        case GffType::Word:
        case GffType::Short:
        case GffType::Dword:
        case GffType::Int:
        case GffType::Int64:
            break;
        default:
            return;
        }
        if (!labelled(u32(entry + 4)))
            return;
        switch (static_cast<GffType>(type)) {
        case GffType::Byte: consider(raw[0]); break;
        case GffType::Char: consider(static_cast<std::int8_t>(raw[0])); break;
        case GffType::Word: consider(qFromLittleEndian<quint16>(raw)); break;
        case GffType::Short: consider(qFromLittleEndian<qint16>(raw)); break;
        case GffType::Dword: consider(word); break;
        case GffType::Int: consider(static_cast<std::int32_t>(word)); break;
        default:
            if (const qint64 at = m_data_off + qint64(word); has(at, 8))
                consider(static_cast<std::int64_t>(qFromLittleEndian<quint64>(m_data + at)));
            break;
        }
    }

    const unsigned char* m_data;
    qint64 m_size;
    const Bytes& m_label;
    qint64 m_struct_off, m_field_off, m_label_off, m_data_off, m_field_idx_off, m_list_idx_off;
    std::vector<signed char> m_label_match;
    std::vector<bool> m_seen;
    std::int64_t m_limit = 0;
    std::optional<std::int64_t> m_best;
};

} // namespace

std::optional<std::int64_t> largest_gff_integer(const Bytes& data, const Bytes& label, std::int64_t limit)
{
    if (data.size() < HEADER_SIZE || std::memcmp(data.constData() + 4, "V3.2", 4) != 0)
        return std::nullopt; // read_gff reads no tree from it either
    return Scan(data, label).largest_below(limit);
}

} // namespace brinmarch
