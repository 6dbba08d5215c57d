#include "brinmarch/formats/gff_reader.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/gff_layout.h"
#include "brinmarch/quote.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brinmarch {

using namespace gff_layout;

namespace {


QString header_text(const unsigned char* p) { return ascii_text(p, 4); }

// The short strings of one tree share blocks: each is a QByteArray over its own slice of a
// block and holds a reference to it, which saves an allocation and a free per value. A slice
// ends in a NUL like any QByteArray, and a change to it while the block is shared detaches it.
class ValueBlocks {
public:
    explicit ValueBlocks(qint64 block_size) : m_block_size(std::max(block_size, LONGEST_SHARED + 1)) {}
    ValueBlocks(const ValueBlocks&) = delete;
    ValueBlocks& operator=(const ValueBlocks&) = delete;
    ~ValueBlocks() { drop(); }

    Bytes copy(const unsigned char* from, qint64 n)
    {
        const auto* p = reinterpret_cast<const char*>(from);
        if (n <= 0)
            return Bytes();
        // A long value gets its own block, so it never keeps a shared one alive alone.
        if (n > LONGEST_SHARED)
            return Bytes(p, n);
        if (n + 1 > m_left)
            start_block();
        char* at = m_next;
        std::memcpy(at, p, size_t(n));
        at[n] = '\0';
        m_next += n + 1;
        m_left -= n + 1;
        m_block->ref();
        return Bytes(QByteArrayData(m_block, at, n));
    }

private:
    static constexpr qint64 LONGEST_SHARED = 1024;

    void start_block()
    {
        drop();
        auto [block, data] = QTypedArrayData<char>::allocate(m_block_size);
        Q_CHECK_PTR(block);
        m_block = block;
        m_next = data;
        m_left = m_block_size;
    }

    void drop()
    {
        if (m_block && !m_block->deref())
            QTypedArrayData<char>::deallocate(m_block);
        m_block = nullptr;
    }

    const qint64 m_block_size;
    QTypedArrayData<char>* m_block = nullptr; // this reader's own reference
    char* m_next = nullptr;
    qint64 m_left = 0;
};

class Reader {
public:
    explicit Reader(const Bytes& data)
        : m_in(data), m_values(std::min<qint64>(data.size(), 64 * 1024))
    {
        m_struct_off = m_in.u32(8);
        m_field_off = m_in.u32(16);
        m_field_count = m_in.u32(20);
        m_label_off = m_in.u32(24);
        m_data_off = m_in.u32(32);
        m_field_idx_off = m_in.u32(40);
        m_list_idx_off = m_in.u32(48);
        // A struct or field referenced from several places is decoded once per reference;
        // these budgets keep a file that abuses that from costing more than a few times
        // what its own size allows.
        const qint64 size = m_in.size();
        m_structs_left = 4 * (size / ENTRY_SIZE) + 4096;
        m_fields_left = 4 * (size / ENTRY_SIZE) + 4096;
        m_bytes_left = 4 * size + (1 << 20);
        // Labels the header counts are kept once read; a field may still name one past them
        // that lies in the file, which is read each time.
        const qint64 labels_in_file = m_label_off < size ? (size - m_label_off) / LABEL_SIZE : 0;
        const qint64 cached = std::min<qint64>(labels_in_file, m_in.u32(28));
        m_labels.resize(static_cast<size_t>(cached));
        m_label_known.assign(static_cast<size_t>(cached), false);
    }

    GffStruct read_struct(std::uint32_t index, int depth)
    {
        if (depth > GFF_MAX_DEPTH)
            throw FormatError(QStringLiteral("GFF struct references nest too deeply or form a cycle"));
        if (--m_structs_left < 0)
            throw FormatError(QStringLiteral("GFF struct references form a cycle or repeat too often"));

        const qint64 entry = m_struct_off + ENTRY_SIZE * qint64(index);
        GffStruct s(m_in.u32(entry));
        const std::uint32_t word = m_in.u32(entry + 4);
        const std::uint32_t count = m_in.u32(entry + 8);
        if (count == 0)
            return s;

        qint64 indices = -1;
        if (count > 1) {
            indices = m_field_idx_off + qint64(word);
            m_in.require(indices, 4 * qint64(count)); // before anything is sized by the count
        }
        m_fields_left -= count;
        if (m_fields_left < 0)
            throw FormatError(QStringLiteral("GFF field references form a cycle or repeat too often"));

        s.fields.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t field_index = count == 1 ? word : m_in.u32(indices + 4 * qint64(i));
            read_field(field_index, depth, s);
        }
        return s;
    }

private:
    Bytes label(std::uint32_t index)
    {
        const bool cached = index < m_labels.size();
        if (cached && m_label_known[index])
            return m_labels[index];
        const qint64 at = m_label_off + LABEL_SIZE * qint64(index);
        m_in.require(at, LABEL_SIZE);
        const auto* p = reinterpret_cast<const char*>(m_in.data() + at);
        const auto len = static_cast<qsizetype>(qstrnlen(p, LABEL_SIZE));
        if (!cached)
            return Bytes(p, len);
        m_labels[index] = Bytes(p, len);
        m_label_known[index] = true;
        return m_labels[index];
    }

    // `overhead` is what the value costs beyond its bytes: an empty loc-string substring
    // still takes a slot, and one block of them shared by many fields would otherwise be free.
    Bytes take_bytes(qint64 at, qint64 length, qint64 overhead = 0)
    {
        const qint64 n = m_in.clamped_length(at, length);
        m_bytes_left -= n + overhead;
        if (m_bytes_left < 0)
            throw FormatError(QStringLiteral("GFF string data is referenced too often"));
        return m_values.copy(m_in.data() + at, n);
    }

    void read_field(std::uint32_t index, int depth, GffStruct& into)
    {
        // The header's count bounds the field array, as for largest_gff_integer: what lies past
        // it is another section's bytes.
        if (index >= m_field_count)
            throw FormatError(QStringLiteral("GFF field %1 lies past the %2 fields its header declares")
                                  .arg(index)
                                  .arg(m_field_count));
        const qint64 entry = m_field_off + ENTRY_SIZE * qint64(index);
        const std::uint32_t type_id = m_in.u32(entry);
        const std::uint32_t label_index = m_in.u32(entry + 4);
        m_in.require(entry + 8, 4);
        const unsigned char* raw = m_in.data() + entry + 8;
        const std::uint32_t word = qFromLittleEndian<quint32>(raw);
        if (type_id >= GFF_TYPE_COUNT)
            throw FormatError(QStringLiteral("%1 is not a valid GffType").arg(type_id));

        const auto type = static_cast<GffType>(type_id);
        // Filled in place: read_struct reserved room for every field, so the reference holds;
        // on an error the half-read tree is dropped whole.
        GffStruct::Entry& e =
            into.fields.emplace_back(GffStruct::Entry{label(label_index), GffField{type, std::int64_t(0)}});
        GffValue& v = e.field.value;
        const qint64 data = m_data_off + qint64(word);
        switch (type) {
        case GffType::Byte: v = std::int64_t(raw[0]); break;
        case GffType::Char: v = std::int64_t(static_cast<std::int8_t>(raw[0])); break;
        case GffType::Word: v = std::int64_t(qFromLittleEndian<quint16>(raw)); break;
        case GffType::Short: v = std::int64_t(qFromLittleEndian<qint16>(raw)); break;
        case GffType::Dword: v = std::int64_t(word); break;
        case GffType::Int: v = std::int64_t(static_cast<std::int32_t>(word)); break;
        case GffType::Float: {
            float f;
            std::memcpy(&f, &word, 4);
            v = f;
            break;
        }
        case GffType::Dword64: v = m_in.u64(data); break;
        case GffType::Int64: v = static_cast<std::int64_t>(m_in.u64(data)); break;
        case GffType::Double: {
            const std::uint64_t bits = m_in.u64(data);
            double d;
            std::memcpy(&d, &bits, 8);
            v = d;
            break;
        }
        case GffType::CExoString:
        case GffType::Void: v = take_bytes(data + 4, m_in.u32(data)); break;
        case GffType::CResRef: v = take_bytes(data + 1, m_in.u8(data)); break;
        case GffType::CExoLocString: {
            LocString ls;
            const std::uint32_t strref = m_in.u32(data + 4);
            ls.strref = strref == NO_STRREF ? -1 : std::int64_t(strref);
            const std::uint32_t count = m_in.u32(data + 8);
            qint64 at = data + 12;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t language = m_in.u32(at);
                const std::uint32_t length = m_in.u32(at + 4);
                ls.substrings.push_back({language, take_bytes(at + 8, length, SUBSTRING_HEADER)});
                at += 8 + qint64(length);
            }
            v = std::move(ls);
            break;
        }
        case GffType::Struct: v = Box<GffStruct>(read_struct(word, depth + 1)); break;
        case GffType::List: {
            const qint64 at = m_list_idx_off + qint64(word);
            const std::uint32_t count = m_in.u32(at);
            m_in.require(at + 4, 4 * qint64(count));
            GffList list;
            list.structs.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i)
                list.structs.push_back(read_struct(m_in.u32(at + 4 + 4 * qint64(i)), depth + 1));
            v = std::move(list);
            break;
        }
        }
    }

    ByteReader m_in;
    ValueBlocks m_values;
    qint64 m_field_count;
    qint64 m_struct_off, m_field_off, m_label_off, m_data_off, m_field_idx_off, m_list_idx_off;
    qint64 m_structs_left, m_fields_left, m_bytes_left;
    std::vector<Bytes> m_labels;
    std::vector<bool> m_label_known;
};

} // namespace

Gff read_gff(const Bytes& data)
{
    if (data.size() < HEADER_SIZE)
        throw FormatError(QStringLiteral("File too small to be a valid GFF file"));
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    if (std::memcmp(p + 4, "V3.2", 4) != 0)
        throw FormatError(QStringLiteral("Unsupported GFF version %1 (expected 'V3.2')")
                              .arg(quoted(header_text(p + 4))));
    Gff gff;
    gff.file_type = data.left(4);
    gff.version = data.mid(4, 4);
    Reader reader(data);
    gff.root = reader.read_struct(0, 0);
    return gff;
}

} // namespace brinmarch
