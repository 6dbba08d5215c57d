/*
 * Finds the largest integer below a limit among the fields of one label by walking the raw field
 * array, without building a tree. Offsets and counts come from the header and are cut to what the
 * file holds before the walk starts. Each entry then passes a type test, a label test whose
 * answers are remembered per label index, and a value read from the entry itself or, for Int64,
 * from the data block.
 */
#include "brinmarch/formats/gff_scan.h"

#include "brinmarch/formats/gff_types.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brinmarch {

namespace {

constexpr qint64 HEADER_SIZE = 56;
constexpr qint64 ENTRY_SIZE = 12;
constexpr qint64 LABEL_SIZE = 16;

} // namespace

std::optional<std::int64_t> largest_gff_integer(const Bytes& data, const Bytes& label, std::int64_t limit)
{
    // The size test comes first, so this compare and the header reads below, up to byte 35, stay
    // inside the data.
    if (data.size() < HEADER_SIZE || std::memcmp(data.constData() + 4, "V3.2", 4) != 0)
        return std::nullopt; // read_gff reads no tree from it either
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qint64 size = data.size();
    const auto u32 = [p](qint64 at) { return qFromLittleEndian<quint32>(p + at); };
    const qint64 field_off = u32(16);
    const qint64 label_off = u32(24);
    const qint64 data_off = u32(32);
    // Cut to whole entries that fit, so the loop needs no bounds test: 100 bytes with the array at
    // 56 and 10 fields declared gives (100 - 56) / 12 = 3.
    const qint64 fields = field_off < size ? std::min<qint64>(u32(20), (size - field_off) / ENTRY_SIZE) : 0;
    const qint64 labels = label_off < size ? (size - label_off) / LABEL_SIZE : 0;

    // Whether each label index names `label`, looked at once; a file may hold one label twice.
    enum : signed char { UNKNOWN, NO, YES };
    std::vector<signed char> named(size_t(std::min<qint64>(labels, fields)), UNKNOWN);
    const auto labelled = [&](std::uint32_t index) {
        if (index >= labels)
            return false; // read_gff refuses such a label
        if (index >= named.size())
            named.resize(size_t(index) + 1, UNKNOWN);
        signed char& match = named[index];
        if (match == UNKNOWN) {
            const auto* text = reinterpret_cast<const char*>(p + label_off + LABEL_SIZE * qint64(index));
            // A label that fills all 16 bytes has no terminator, so the search for one stops
            // there; a longer `label` matches nothing.
            const qsizetype length = qsizetype(qstrnlen(text, LABEL_SIZE));
            match = length == label.size() && std::memcmp(text, label.constData(), size_t(length)) == 0 ? YES : NO;
        }
        return match == YES;
    };

    std::optional<std::int64_t> best;
    const auto consider = [&](std::int64_t value) {
        if (value < limit && (!best || value > *best))
            best = value;
    };
    for (qint64 i = 0; i < fields; ++i) {
        const unsigned char* entry = p + field_off + ENTRY_SIZE * i;
        const std::uint32_t type = qFromLittleEndian<quint32>(entry);
        if (type > quint32(GffType::Int64) || type == quint32(GffType::Dword64))
            continue; // not a value a decoded tree holds as a signed integer
        if (!labelled(qFromLittleEndian<quint32>(entry + 4)))
            continue;
        const unsigned char* raw = entry + 8;
        switch (static_cast<GffType>(type)) {
        case GffType::Byte: consider(raw[0]); break;
        case GffType::Char: consider(static_cast<std::int8_t>(raw[0])); break;
        case GffType::Word: consider(qFromLittleEndian<quint16>(raw)); break;
        case GffType::Short: consider(qFromLittleEndian<qint16>(raw)); break;
        case GffType::Dword: consider(qFromLittleEndian<quint32>(raw)); break;
        case GffType::Int: consider(qFromLittleEndian<qint32>(raw)); break;
        // Only Int64 gets here. Both offsets are added in 64 bits, so the sum cannot wrap before
        // it is tested.
        default:
            if (const qint64 at = data_off + qint64(qFromLittleEndian<quint32>(raw)); at + 8 <= size)
                consider(static_cast<std::int64_t>(qFromLittleEndian<quint64>(p + at)));
            break;
        }
    }
    return best;
}

} // namespace brinmarch
