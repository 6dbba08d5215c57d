/*
 * Collects structs, fields, labels and two byte blocks, then joins them into one GFF image. The
 * typed methods encode a value and pass through field to field_with_label_index, which does the
 * actual storing. Values that fit 32 bits sit in the field's data word; larger ones go to a block
 * and the word holds their offset. Structs are named by the index add_struct returned, so a struct
 * must be added before it gets fields. build only reads this state, so it can be called again
 * after more is added.
 */
#include "support/raw_gff.h"

#include "brinmarch/formats/byte_reader.h"

#include <bit>

using brinmarch::GffType;

quint32 RawGff::add_struct(quint32 type)
{
    m_structs.push_back({type, {}});
    return quint32(m_structs.size() - 1);
}

// Reuses an equal label, so two fields of the same name share one entry. The comparison covers the
// full label, before build cuts it to 16 bytes.
quint32 RawGff::label_index(const QByteArray& label)
{
    for (size_t i = 0; i < m_labels.size(); ++i)
        if (m_labels[i] == label)
            return quint32(i);
    m_labels.push_back(label);
    return quint32(m_labels.size() - 1);
}

quint32 RawGff::field(quint32 s, const QByteArray& label, GffType type, quint32 raw)
{
    return field(s, label, static_cast<quint32>(type), raw);
}

quint32 RawGff::field(quint32 s, const QByteArray& label, quint32 type_id, quint32 raw)
{
    return field_with_label_index(s, label_index(label), type_id, raw);
}

quint32 RawGff::field_with_label_index(quint32 s, quint32 label_index, quint32 type_id, quint32 raw)
{
    m_fields.push_back({type_id, label_index, raw});
    const quint32 index = quint32(m_fields.size() - 1);
    // at() throws for a struct index not yet added. Child indices and label indices are stored
    // unchecked.
    m_structs.at(s).fields.push_back(index);
    return index;
}

quint32 RawGff::field_data(const QByteArray& bytes)
{
    const quint32 at = quint32(m_field_data.size());
    m_field_data += bytes;
    return at;
}

quint32 RawGff::list_data(const std::vector<quint32>& struct_indices)
{
    // The offset is in bytes, not entries: a first list of two structs sits at 0 and fills 12
    // bytes, so the next one starts at 12.
    const quint32 at = quint32(m_list_indices.size());
    brinmarch::put_u32(m_list_indices, quint32(struct_indices.size()));
    for (quint32 i : struct_indices)
        brinmarch::put_u32(m_list_indices, i);
    return at;
}

void RawGff::integer(quint32 s, const QByteArray& label, GffType type, qint64 value)
{
    quint32 raw = 0;
    switch (type) {
    case GffType::Byte:
        raw = quint8(value);
        break;
    case GffType::Char:
        // Narrowed first, then widened with its sign: -1 becomes 0xFFFFFFFF, whereas Byte and Word
        // leave the upper bits zero, so a Byte of 300 is stored as 44.
        raw = quint32(qint32(qint8(value)));
        break;
    case GffType::Word:
        raw = quint16(value);
        break;
    case GffType::Short:
        raw = quint32(qint32(qint16(value)));
        break;
    default:
        raw = quint32(value);
        break;
    }
    field(s, label, type, raw);
}

void RawGff::dword64(quint32 s, const QByteArray& label, quint64 value)
{
    QByteArray b;
    brinmarch::put_u64(b, value);
    // Eight bytes do not fit the data word, so they go to the field data.
    field(s, label, GffType::Dword64, field_data(b));
}

void RawGff::int64(quint32 s, const QByteArray& label, qint64 value)
{
    QByteArray b;
    brinmarch::put_u64(b, quint64(value));
    field(s, label, GffType::Int64, field_data(b));
}

void RawGff::real(quint32 s, const QByteArray& label, float value)
{
    // The bit pattern is kept, not the rounded number: 1.0f is stored as 0x3F800000.
    field(s, label, GffType::Float, std::bit_cast<quint32>(value));
}

void RawGff::real64(quint32 s, const QByteArray& label, double value)
{
    QByteArray b;
    brinmarch::put_u64(b, std::bit_cast<quint64>(value));
    field(s, label, GffType::Double, field_data(b));
}

void RawGff::exo_string(quint32 s, const QByteArray& label, const QByteArray& bytes)
{
    QByteArray b;
    brinmarch::put_u32(b, quint32(bytes.size()));
    b += bytes;
    field(s, label, GffType::CExoString, field_data(b));
}

void RawGff::resref(quint32 s, const QByteArray& label, const QByteArray& bytes)
{
    QByteArray b;
    // The length takes one byte here, against four in exo_string, so it matches the data for up to
    // 255 bytes.
    brinmarch::put_u8(b, quint8(bytes.size()));
    b += bytes;
    field(s, label, GffType::CResRef, field_data(b));
}

void RawGff::loc_string(quint32 s, const QByteArray& label, quint32 strref, const Substrings& substrings)
{
    QByteArray body;
    brinmarch::put_u32(body, strref);
    brinmarch::put_u32(body, quint32(substrings.size()));
    for (const auto& [id, text] : substrings) {
        brinmarch::put_u32(body, id);
        brinmarch::put_u32(body, quint32(text.size()));
        body += text;
    }
    QByteArray b;
    // The leading size leaves itself out. One substring "Hi" makes a body of 8 + 8 + 2 = 18, so 18
    // is written and 22 bytes are appended.
    brinmarch::put_u32(b, quint32(body.size()));
    b += body;
    field(s, label, GffType::CExoLocString, field_data(b));
}

void RawGff::loc_string(quint32 s, const QByteArray& label, const QByteArray& text)
{
    loc_string(s, label, 0xFFFFFFFFu, {{0, text}});
}

void RawGff::list(quint32 s, const QByteArray& label, const std::vector<quint32>& struct_indices)
{
    field(s, label, GffType::List, list_data(struct_indices));
}

void RawGff::struct_field(quint32 s, const QByteArray& label, quint32 child)
{
    field(s, label, GffType::Struct, child);
}

QByteArray RawGff::build(const QByteArray& file_type, const QByteArray& version) const
{
    QByteArray structs, fields, labels, indices;
    for (const Struct& s : m_structs) {
        brinmarch::put_u32(structs, s.type);
        // A lone field is named directly by its index. With several, the word is a byte offset
        // into the field indices: after a struct of three fields, the next such struct starts at
        // 12. An empty struct gets 0xFFFFFFFF.
        if (s.fields.size() == 1) {
            brinmarch::put_u32(structs, s.fields.front());
        } else {
            brinmarch::put_u32(structs, s.fields.empty() ? 0xFFFFFFFFu : quint32(indices.size()));
            for (quint32 f : s.fields)
                brinmarch::put_u32(indices, f);
        }
        brinmarch::put_u32(structs, quint32(s.fields.size()));
    }
    for (const Field& f : m_fields) {
        brinmarch::put_u32(fields, f.type);
        brinmarch::put_u32(fields, f.label);
        brinmarch::put_u32(fields, f.raw);
    }
    for (const QByteArray& l : m_labels)
        labels += l.left(16).leftJustified(16, '\0');

    QByteArray out = file_type.left(4).leftJustified(4, ' ') + version.left(4).leftJustified(4, ' ');
    // The header is 8 bytes of type and version plus six pairs of offset and count, 8 + 6 × 8 =
    // 56.
    quint32 at = 56;
    auto section = [&](const QByteArray& bytes, quint32 count) {
        brinmarch::put_u32(out, at);
        brinmarch::put_u32(out, count);
        at += quint32(bytes.size());
    };
    section(structs, quint32(m_structs.size()));
    section(fields, quint32(m_fields.size()));
    section(labels, quint32(m_labels.size()));
    // From here on the count is in bytes, while the first three sections count entries.
    section(m_field_data, quint32(m_field_data.size()));
    section(indices, quint32(indices.size()));
    section(m_list_indices, quint32(m_list_indices.size()));
    // Must keep the order of the section calls above, since each offset is the sum of the sizes
    // before it.
    return out + structs + fields + labels + m_field_data + indices + m_list_indices;
}
