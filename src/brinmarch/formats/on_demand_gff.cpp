/*
 * Decodes the structs, fields and values of a GFF V3.2 file straight from its byte buffer as the
 * caller asks for them, with no tree built. The constructor keeps the header's table offsets, and
 * later calls turn an index or a raw word into a position from them. A field's type and raw word
 * from iter_struct_fields go to read_value, which returns structs and lists as indices to pass
 * back in. GffWalk wraps these two calls for walking a whole tree, charging what is read to one
 * budget, so that shared or cyclic structs end in a FormatError.
 */
#include "brinmarch/formats/on_demand_gff.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/quote.h"

#include <bit>
#include <limits>

namespace brinmarch {

namespace {

constexpr qint64 HEADER_SIZE = 56;
constexpr qint64 STRUCT_ENTRY_SIZE = 12;
constexpr qint64 FIELD_ENTRY_SIZE = 12;
constexpr qint64 LABEL_SIZE = 16;

// Text as the game reads it, the way the whole-tree reader shows it.
QString decode_text(const unsigned char* p, qint64 n)
{
    return gff_text::decode(reinterpret_cast<const char*>(p), n);
}

// `count` bytes at `offset`, clamped to the buffer, decoded by `decode`.
template <typename Decode>
QString clamped_text(const ByteReader& r, qint64 offset, qint64 count, Decode decode)
{
    // A declared length that runs past the buffer gives shortened text, not an error. With nothing
    // left, no pointer is formed from an offset that may lie beyond the end.
    const qint64 n = r.clamped_length(offset, count);
    return n > 0 ? decode(r.data() + offset, n) : QString();
}

} // namespace

OnDemandGff::OnDemandGff(const Bytes& data) : m_data(data)
{
    // Comes first because the version at byte 4 and the header words, the last one used at byte
    // 48, are read from these 56 bytes.
    if (m_data.size() < HEADER_SIZE)
        throw FormatError(QStringLiteral("File too small to be a valid GFF file"));
    const ByteReader r(m_data);
    const QString version = ascii_text(r.data() + 4, 4);
    if (version != QLatin1String("V3.2"))
        throw FormatError(QStringLiteral("Unsupported GFF version ") + quoted(version) +
                          QStringLiteral(" (expected 'V3.2')"));
    m_struct_offset = r.u32(8);
    m_struct_count = r.u32(12);
    m_field_offset = r.u32(16);
    m_label_offset = r.u32(24);
    m_label_count = r.u32(28);
    m_field_data_offset = r.u32(32);
    m_field_indices_offset = r.u32(40);
    m_list_indices_offset = r.u32(48);
}

qint64 OnDemandGff::struct_type(qint64 index) const
{
    // The type is an unsigned 32-bit word widened to 64 bits, so a stored 0xFFFFFFFF comes back as
    // 4294967295 and cannot be mistaken for this -1.
    if (index < 0 || index >= m_struct_count)
        return -1;
    return ByteReader(m_data).u32(m_struct_offset + STRUCT_ENTRY_SIZE * index);
}

std::vector<GffFieldRef> OnDemandGff::iter_struct_fields(qint64 index) const
{
    std::vector<GffFieldRef> out;
    if (index < 0 || index >= m_struct_count)
        return out;
    const ByteReader r(m_data);
    const qint64 entry = m_struct_offset + STRUCT_ENTRY_SIZE * index;
    r.require(entry, STRUCT_ENTRY_SIZE);
    // Its meaning depends on the count: the field's own index when there is one field, an offset
    // when there are more, unused when there are none. With word 8 and count 3, the indices sit 8,
    // 12 and 16 bytes into the field indices.
    const quint32 word = r.u32(entry + 4);
    const quint32 count = r.u32(entry + 8);

    auto field = [&](quint32 field_index) {
        const qint64 at = m_field_offset + FIELD_ENTRY_SIZE * qint64(field_index);
        r.require(at, FIELD_ENTRY_SIZE);
        GffFieldRef f;
        f.type = r.u32(at);
        const quint32 label_index = r.u32(at + 4);
        f.raw = r.u32(at + 8);
        // A label index outside the table leaves the label empty and keeps the field.
        if (label_index < m_label_count) {
            const qint64 label_at = m_label_offset + LABEL_SIZE * qint64(label_index);
            const qint64 n = r.clamped_length(label_at, LABEL_SIZE);
            qint64 len = 0;
            // A label of the full 16 bytes has no NUL, so the length bound has to end the scan.
            while (len < n && r.data()[label_at + len] != 0)
                ++len;
            if (len > 0)
                f.label = ascii_text(r.data() + label_at, len);
        }
        return f;
    };

    if (count == 1) {
        out.push_back(field(word));
    } else if (count > 1) {
        // A byte offset into the field indices, not an index; the run must be there in full
        // before anything is reserved for it.
        const qint64 run = m_field_indices_offset + word;
        r.require(run, 4 * qint64(count));
        out.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            out.push_back(field(r.u32(run + 4 * i)));
    }
    return out;
}

// Types of up to 32 bits hold their value in the raw word. For the larger ones it is a byte
// offset, into the field data or, for a list, into the list indices.
OnDemandValue OnDemandGff::read_value(quint32 type, quint32 raw) const
{
    const ByteReader r(m_data);
    const qint64 data_at = m_field_data_offset + raw;
    switch (static_cast<GffType>(type)) {
    case GffType::Byte:
        return qint64(raw & 0xFF);
    case GffType::Char:
        // The narrow cast restores the sign: raw 0xFF is 255 as a Byte but -1 here.
        return qint64(static_cast<qint8>(raw & 0xFF));
    case GffType::Word:
        return qint64(raw & 0xFFFF);
    case GffType::Short:
        return qint64(static_cast<qint16>(raw & 0xFFFF));
    case GffType::Dword:
        return qint64(raw);
    case GffType::Int:
        return qint64(static_cast<qint32>(raw));
    case GffType::Float:
        return double(std::bit_cast<float>(raw));
    case GffType::Dword64:
        return quint64(r.u64(data_at));
    case GffType::Int64:
        return static_cast<qint64>(r.u64(data_at));
    case GffType::Double:
        return std::bit_cast<double>(r.u64(data_at));
    case GffType::CExoString: {
        const quint32 length = r.u32(data_at);
        return clamped_text(r, data_at + 4, length, decode_text);
    }
    case GffType::CResRef: {
        const quint8 length = r.u8(data_at);
        return clamped_text(r, data_at + 1, length, ascii_text);
    }
    case GffType::CExoLocString: {
        // total size, StrRef, substring count; only the first substring is read
        r.require(data_at, 12);
        if (r.u32(data_at + 8) == 0)
            return QString();
        // The first substring starts with 8 bytes of its own, the second word being its length, so
        // the text begins 20 bytes in.
        r.require(data_at + 12, 8);
        const quint32 length = r.u32(data_at + 16);
        return clamped_text(r, data_at + 20, length, decode_text);
    }
    case GffType::Struct:
        return StructIndex{raw};
    case GffType::List: {
        const qint64 at = m_list_indices_offset + raw;
        const quint32 count = r.u32(at);
        // Checked before the reserve, so a damaged count cannot ask for more memory than the
        // buffer could fill.
        r.require(at + 4, 4 * qint64(count));
        std::vector<quint32> indices;
        indices.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            indices.push_back(r.u32(at + 4 + 4 * i));
        return indices;
    }
    case GffType::Void:
        break;
    }
    return std::monostate();
}

qint32 OnDemandGff::read_locstring_strref(quint32 raw) const
{
    // Skips the total size. The type is not checked, so the raw word must come from a
    // CExoLocString field.
    return ByteReader(m_data).i32(m_field_data_offset + raw + 4);
}

// Absent for non-integers and for a Dword64 above the signed 64-bit maximum, which would otherwise
// turn negative.
std::optional<qint64> on_demand_integer(const OnDemandValue& value)
{
    if (const qint64* v = std::get_if<qint64>(&value))
        return *v;
    if (const quint64* v = std::get_if<quint64>(&value)) {
        if (*v <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(*v);
    }
    return std::nullopt;
}

QString on_demand_text(const OnDemandValue& value)
{
    if (const QString* s = std::get_if<QString>(&value))
        return *s;
    return QString();
}

std::vector<quint32> gff_list(const OnDemandValue& value)
{
    if (const auto* list = std::get_if<std::vector<quint32>>(&value))
        return *list;
    return {};
}

GffFieldMap gff_field_map(const std::vector<GffFieldRef>& fields)
{
    GffFieldMap map;
    map.reserve(qsizetype(fields.size()));
    for (const GffFieldRef& f : fields)
        map.insert(f.label, f);
    return map;
}

GffWalk::GffWalk(const OnDemandGff& gff, SharedStructs shared)
    : m_gff(gff), m_shared(shared), m_budget(4 * qint64(gff.data().size()) + 65536)
{
}

std::vector<GffFieldRef> GffWalk::fields(qint64 index)
{
    if (m_shared == SharedStructs::refused) {
        // The index is recorded before the struct is read, so a struct that contains itself is
        // caught on its second visit.
        if (m_entered.contains(index))
            throw FormatError(
                QStringLiteral("Struct %1 is reached twice: the file's structs are shared or cyclic")
                    .arg(index));
        m_entered.insert(index);
    }
    std::vector<GffFieldRef> out = m_gff.iter_struct_fields(index);
    // Each visit pays for its struct entry too, so even empty structs reached again and
    // again run the budget down.
    charge(FIELD_ENTRY_SIZE * qint64(out.size() + 1));
    return out;
}

// Text is charged by its characters and a list by 4 bytes per index; other values cost nothing.
OnDemandValue GffWalk::value(quint32 type, quint32 raw)
{
    OnDemandValue v = m_gff.read_value(type, raw);
    if (const QString* s = std::get_if<QString>(&v))
        charge(s->size());
    else if (const auto* list = std::get_if<std::vector<quint32>>(&v))
        charge(4 * qint64(list->size()));
    return v;
}

void GffWalk::charge(qint64 bytes)
{
    // Nothing is ever paid back, so one walk object covers one walk. A 1,000,000-byte file allows
    // 4,065,536 bytes, and spending exactly that still passes.
    m_budget -= bytes;
    if (m_budget < 0)
        throw FormatError(QStringLiteral("The file's structs share data: reading them takes more than %1 "
                                         "bytes")
                              .arg(4 * qint64(m_gff.data().size()) + 65536));
}

} // namespace brinmarch
