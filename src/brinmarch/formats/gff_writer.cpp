/*
 * Turns a Gff tree into file bytes. A first walk only adds up sizes to reserve the buffers; a
 * second, depth first, has emit_struct, emit_field and data_word call each other and append to
 * separate buffers for structs, fields, labels, data and lists, handing back indices and offsets
 * for the parent to store. Last, assemble resolves each struct's field word and joins the sections
 * behind the header. An append can move a buffer, so code that spans a nested call keeps an
 * offset, not a pointer.
 */
#include "brinmarch/formats/gff_writer.h"

#include "brinmarch/formats/gff_layout.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/quote.h"

#include <QtEndian>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace brinmarch {

using namespace gff_layout;


namespace {

[[noreturn]] void value_error(const Bytes& label, GffType type, const QString& what)
{
    throw FormatError(QStringLiteral("Cannot store field %1 of type %2: %3")
                          .arg(quoted(gff_text::decode(label)), QString::fromLatin1(gff_type_name(type)), what));
}

// index() picks the name, so the list must stay in the order of GffValue's alternatives.
const char* alternative_name(const GffValue& v)
{
    static const char* const names[] = {"an integer", "an unsigned 64-bit integer", "a float", "a double",
                                        "a byte string", "a localized string", "a struct", "a list"};
    return names[v.index()];
}

// A byte buffer that appends words without a library call each; it grows by doubling.
class Sink {
public:
    void reserve(qint64 n)
    {
        if (n > m_capacity)
            grow(n);
    }
    qint64 size() const { return m_size; }
    const char* data() const { return m_data.get(); }
    char* at(qint64 offset) { return m_data.get() + offset; }

    char* claim(qint64 n)
    {
        // With capacity 16 and size 12, a claim of 8 exceeds the 4 left and grows to max(20, 32) =
        // 32. The max also covers an empty sink, where doubling gives 0.
        if (n > m_capacity - m_size)
            grow(std::max(m_size + n, 2 * m_capacity));
        char* p = m_data.get() + m_size;
        m_size += n;
        return p;
    }
    void u8(std::uint8_t v) { *claim(1) = static_cast<char>(v); }
    void u32(std::uint32_t v) { qToLittleEndian<quint32>(v, claim(4)); }
    void u64(std::uint64_t v) { qToLittleEndian<quint64>(v, claim(8)); }
    void bytes(const char* p, qint64 n)
    {
        // On a sink without a buffer claim(0) gives a null pointer, which memcpy must not get even
        // for zero bytes.
        if (n > 0)
            std::memcpy(claim(n), p, size_t(n));
    }
    void bytes(const Bytes& b) { bytes(b.constData(), b.size()); }
    void zeros(qint64 n) { std::memset(claim(n), 0, size_t(n)); }

private:
    void grow(qint64 capacity)
    {
        std::unique_ptr<char[]> bigger(new char[size_t(capacity)]);
        if (m_size > 0)
            std::memcpy(bigger.get(), m_data.get(), size_t(m_size));
        m_data = std::move(bigger);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    qint64 m_size = 0;
    qint64 m_capacity = 0;
};

// Labels by their bytes, numbered in the order they first appear. A plain open-addressing
// table: a tree has few distinct labels, looked up once per field.
class LabelTable {
public:
    // The label's number and whether it is new.
    std::pair<std::uint32_t, bool> insert(const Bytes& label)
    {
        // Keeps the table at most half full, so the probe below meets an empty slot and ends.
        // Sizes start at 64 and double, staying powers of two as the mask needs: once 32 labels
        // are held, the next lookup makes 2 * 33 = 66 > 64 and moves to 128 slots.
        if (2 * (m_labels.size() + 1) > m_slots.size())
            rehash(std::max<size_t>(64, 2 * m_slots.size()));
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash(label) & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = m_slots[i];
            if (slot == EMPTY) {
                const auto index = static_cast<std::uint32_t>(m_labels.size());
                m_slots[i] = index;
                m_labels.push_back(label);
                return {index, true};
            }
            if (m_labels[slot] == label)
                return {slot, false};
        }
    }

private:
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

    static size_t hash(const Bytes& label)
    {
        std::uint64_t h = 0xcbf29ce484222325ull; // FNV-1a
        const char* p = label.constData();
        for (qsizetype i = 0, n = label.size(); i < n; ++i)
            h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ull;
        // The mask keeps the low bits only, so higher ones are folded into them.
        return static_cast<size_t>(h ^ (h >> 29));
    }

    // Places the known labels again under the new mask. They keep their numbers, which fields
    // already written refer to, and are distinct, so no compare is needed.
    void rehash(size_t slots)
    {
        m_slots.assign(slots, EMPTY);
        const size_t mask = slots - 1;
        for (std::uint32_t index = 0; index < m_labels.size(); ++index) {
            size_t i = hash(m_labels[index]) & mask;
            while (m_slots[i] != EMPTY)
                i = (i + 1) & mask;
            m_slots[i] = index;
        }
    }

    std::vector<Bytes> m_labels;
    std::vector<std::uint32_t> m_slots;
};

class Writer {
public:
    // The buffers are not cleared, so a Writer serves for one file.
    Bytes write(const Gff& gff)
    {
        // Sizing every buffer up front saves the copies of repeated growth.
        Totals t;
        count(gff.root, t);
        m_structs.reserve(t.structs);
        m_struct_fields.reserve(t.fields);
        m_fields.reserve(t.fields * ENTRY_SIZE);
        m_data.reserve(t.data);
        m_lists.reserve(t.lists);
        m_field_indices_size = t.field_indices;
        emit_struct(gff.root);
        return assemble(gff);
    }

private:
    struct Totals {
        qint64 structs = 0, fields = 0, data = 0, lists = 0, field_indices = 0;
    };

    // The sums are upper bounds: a number kept in the field entry itself is still counted as 8
    // data bytes. Labels are left out, as only distinct ones are stored.
    static void count(const GffStruct& s, Totals& t)
    {
        ++t.structs;
        t.fields += qint64(s.fields.size());
        // A lone field is named by the struct entry itself, so it takes no room here.
        if (s.fields.size() > 1)
            t.field_indices += 4 * qint64(s.fields.size());
        for (const auto& e : s.fields) {
            const GffValue& v = e.field.value;
            if (const auto* b = std::get_if<Bytes>(&v)) {
                t.data += 4 + b->size();
            } else if (const auto* ls = std::get_if<LocString>(&v)) {
                // Total length, StrRef and count, then language and length before each text: one
                // text of 5 bytes makes 12 + 8 + 5 = 25.
                t.data += 12;
                for (const auto& sub : ls->substrings)
                    t.data += 8 + sub.text.size();
            } else if (const auto* box = std::get_if<Box<GffStruct>>(&v)) {
                count(**box, t);
            } else if (const auto* list = std::get_if<GffList>(&v)) {
                t.lists += 4 + 4 * qint64(list->structs.size());
                for (const GffStruct& child : list->structs)
                    count(child, t);
            } else {
                t.data += 8;
            }
        }
    }

    struct StructInfo {
        std::uint32_t type;
        std::uint32_t count;
        std::uint32_t first; // into m_struct_fields
    };

    // Writes `s` and all below it, and returns its number. The number is taken before the
    // children's, so the root is 0 and parents precede children.
    std::uint32_t emit_struct(const GffStruct& s)
    {
        const auto index = static_cast<std::uint32_t>(m_structs.size());
        m_structs.push_back({s.struct_type, static_cast<std::uint32_t>(s.fields.size()), 0});
        // Children claim their own field indices while this struct's are collected, so keep
        // them aside and file them together once the struct is done.
        std::uint32_t local[16];
        std::vector<std::uint32_t> spill;
        const size_t n = s.fields.size();
        std::uint32_t* out = local;
        if (n > 16) {
            spill.resize(n);
            out = spill.data();
        }
        for (size_t i = 0; i < n; ++i)
            out[i] = emit_field(s.fields[i]);
        // Looked up again by index, since children may have moved m_structs. For a root of A, S
        // holding X and Y, and B, the fields are numbered 0, 1, 2, 3, 4 as A, S, X, Y, B; S files
        // {2, 3} first, then the root files {0, 1, 4} from position 2.
        m_structs[index].first = static_cast<std::uint32_t>(m_struct_fields.size());
        m_struct_fields.insert(m_struct_fields.end(), out, out + n);
        return index;
    }

    // The table and m_labels grow together, so a label's number is also its place among the
    // fixed-size label records.
    std::uint32_t label_index(const Bytes& label)
    {
        const auto [index, added] = m_label_index.insert(label);
        if (added) {
            char* padded = m_labels.claim(LABEL_SIZE);
            std::memset(padded, 0, LABEL_SIZE);
            std::memcpy(padded, label.constData(), size_t(std::min<qsizetype>(label.size(), LABEL_SIZE)));
        }
        return index;
    }

    // Returns the field's number. The entry is claimed before data_word runs, since a struct or
    // list adds its own fields there and would otherwise take this place.
    std::uint32_t emit_field(const GffStruct::Entry& e)
    {
        const GffField& f = e.field;
        const auto type_id = static_cast<std::uint32_t>(f.type);
        if (type_id >= GFF_TYPE_COUNT)
            throw FormatError(QStringLiteral("Cannot serialise field type %1").arg(type_id));

        const auto index = static_cast<std::uint32_t>(m_fields.size() / ENTRY_SIZE);
        const qint64 entry = m_fields.size();
        m_fields.claim(ENTRY_SIZE);
        const std::uint32_t label = label_index(e.label);
        const std::uint32_t word = data_word(e.label, f);
        // Fetched only now: data_word may have grown m_fields and freed the block that claim
        // pointed into.
        auto* p = m_fields.at(entry);
        qToLittleEndian<quint32>(type_id, p);
        qToLittleEndian<quint32>(label, p + 4);
        qToLittleEndian<quint32>(word, p + 8);
        return index;
    }

    // Accepts either integer alternative. Unsigned values pass up to 2^63 - 1; a float or double
    // is refused, not rounded.
    std::int64_t signed_value(const Bytes& label, const GffField& f)
    {
        if (const auto* i = std::get_if<std::int64_t>(&f.value))
            return *i;
        if (const auto* u = std::get_if<std::uint64_t>(&f.value)) {
            if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(*u);
            value_error(label, f.type, QStringLiteral("%1 is out of range").arg(*u));
        }
        value_error(label, f.type, QStringLiteral("it holds %1").arg(QLatin1String(alternative_name(f.value))));
    }

    std::int64_t ranged(const Bytes& label, const GffField& f)
    {
        const std::int64_t v = signed_value(label, f);
        // Only for the integer types: for others storable_range is empty and must not be
        // dereferenced. A Byte holding 300 fails against 0..255.
        const StorableRange r = *storable_range(f.type);
        if (!r.contains(v))
            value_error(label, f.type, QStringLiteral("%1 is out of range %2..%3").arg(v).arg(r.min).arg(r.max));
        return v;
    }

    const Bytes& bytes_value(const Bytes& label, const GffField& f)
    {
        const auto* b = std::get_if<Bytes>(&f.value);
        if (!b)
            value_error(label, f.type,
                        QStringLiteral("it holds %1").arg(QLatin1String(alternative_name(f.value))));
        return *b;
    }

    // Gives the last word of a field entry: the value itself for numbers of up to 4 bytes, a byte
    // offset into m_data for longer values and strings, a struct number for Struct and a byte
    // offset into m_lists for List.
    std::uint32_t data_word(const Bytes& label, const GffField& f)
    {
        const auto data_at = [this] { return static_cast<std::uint32_t>(m_data.size()); };
        switch (f.type) {
        case GffType::Byte: return static_cast<std::uint32_t>(ranged(label, f));
        // -2 becomes FFFFFFFE; largest_gff_integer reads the low byte, FE, back as -2.
        case GffType::Char: return static_cast<std::uint32_t>(static_cast<std::int32_t>(ranged(label, f)));
        case GffType::Word: return static_cast<std::uint32_t>(ranged(label, f));
        case GffType::Short:
            // Negative values are sign-extended across the word, as the game writes them.
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(ranged(label, f)));
        case GffType::Dword: return static_cast<std::uint32_t>(ranged(label, f));
        case GffType::Int: return static_cast<std::uint32_t>(static_cast<std::int32_t>(ranged(label, f)));
        case GffType::Float: {
            float value;
            if (const auto* fl = std::get_if<float>(&f.value)) {
                value = *fl;
            } else if (const auto* d = std::get_if<double>(&f.value)) {
                // Finite doubles beyond FLT_MAX are refused, not turned into something else;
                // infinities and NaN have a float form and pass.
                if (std::isfinite(*d) && std::fabs(*d) > double(FLT_MAX))
                    value_error(label, f.type, QStringLiteral("%1 does not fit a float").arg(*d));
                value = static_cast<float>(*d);
            } else if (std::holds_alternative<std::int64_t>(f.value)) {
                value = static_cast<float>(std::get<std::int64_t>(f.value));
            } else {
                value_error(label, f.type, QStringLiteral("it holds %1").arg(QLatin1String(alternative_name(f.value))));
            }
            std::uint32_t bits;
            std::memcpy(&bits, &value, 4);
            return bits;
        }
        case GffType::Dword64: {
            std::uint64_t v;
            if (const auto* u = std::get_if<std::uint64_t>(&f.value)) {
                v = *u;
            } else {
                // Not an unsigned value here, so only a signed integer gets through, and it must
                // not be negative.
                const std::int64_t s = signed_value(label, f);
                if (s < 0)
                    value_error(label, f.type, QStringLiteral("%1 is out of range").arg(s));
                v = static_cast<std::uint64_t>(s);
            }
            const std::uint32_t at = data_at();
            m_data.u64(v);
            return at;
        }
        case GffType::Int64: {
            const std::uint32_t at = data_at();
            m_data.u64(static_cast<std::uint64_t>(signed_value(label, f)));
            return at;
        }
        case GffType::Double: {
            double d;
            if (const auto* dv = std::get_if<double>(&f.value))
                d = *dv;
            else if (const auto* fl = std::get_if<float>(&f.value))
                d = *fl;
            else
                d = static_cast<double>(signed_value(label, f));
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            const std::uint32_t at = data_at();
            m_data.u64(bits);
            return at;
        }
        case GffType::CExoString:
        case GffType::Void: {
            const Bytes& b = bytes_value(label, f);
            if (qint64(b.size()) > qint64(0xFFFFFFFFll))
                value_error(label, f.type, QStringLiteral("it is too long"));
            const std::uint32_t at = data_at();
            // A 4-byte length, then the bytes with no terminator: "abc" takes 4 + 3 = 7.
            m_data.u32(static_cast<std::uint32_t>(b.size()));
            m_data.bytes(b);
            return at;
        }
        case GffType::CResRef: {
            const Bytes& b = bytes_value(label, f);
            if (b.size() > 255)
                value_error(label, f.type, QStringLiteral("%1 bytes is more than 255").arg(b.size()));
            const std::uint32_t at = data_at();
            m_data.u8(static_cast<std::uint8_t>(b.size()));
            m_data.bytes(b);
            return at;
        }
        case GffType::CExoLocString: {
            const auto* ls = std::get_if<LocString>(&f.value);
            if (!ls)
                value_error(label, f.type, QStringLiteral("it holds %1").arg(QLatin1String(alternative_name(f.value))));
            if (ls->strref > qint64(0xFFFFFFFFll))
                value_error(label, f.type, QStringLiteral("StrRef %1 is out of range").arg(ls->strref));
            // The stored total leaves out its own 4 bytes: StrRef and count make 8, and one text
            // of 5 bytes brings it to 8 + 8 + 5 = 21, while the value takes 25.
            qint64 total = 8;
            for (const auto& sub : ls->substrings)
                total += 8 + sub.text.size();
            // Bounds the count and each text length too, so the casts below lose nothing.
            if (total > qint64(0xFFFFFFFFll))
                value_error(label, f.type, QStringLiteral("it is too long"));
            const std::uint32_t at = data_at();
            m_data.u32(static_cast<std::uint32_t>(total));
            m_data.u32(ls->strref < 0 ? NO_STRREF : static_cast<std::uint32_t>(ls->strref));
            m_data.u32(static_cast<std::uint32_t>(ls->substrings.size()));
            for (const auto& sub : ls->substrings) {
                m_data.u32(sub.language);
                m_data.u32(static_cast<std::uint32_t>(sub.text.size()));
                m_data.bytes(sub.text);
            }
            return at;
        }
        case GffType::Struct: {
            const auto* box = std::get_if<Box<GffStruct>>(&f.value);
            if (!box)
                value_error(label, f.type, QStringLiteral("it holds %1").arg(QLatin1String(alternative_name(f.value))));
            return emit_struct(**box);
        }
        case GffType::List: {
            const auto* list = std::get_if<GffList>(&f.value);
            if (!list)
                value_error(label, f.type, QStringLiteral("it holds %1").arg(QLatin1String(alternative_name(f.value))));
            // The whole block is reserved before any child is emitted, so nested lists follow it.
            const auto at = static_cast<std::uint32_t>(m_lists.size());
            // With two structs at offset 0 the block is 12 bytes: the count, then child numbers at
            // 4 and 8; a list inside a child starts at 12 or later.
            m_lists.u32(static_cast<std::uint32_t>(list->structs.size()));
            m_lists.claim(4 * qint64(list->structs.size()));
            for (size_t i = 0; i < list->structs.size(); ++i) {
                const std::uint32_t child = emit_struct(list->structs[i]);
                // The address is taken anew for each child, as emit_struct may have grown m_lists.
                qToLittleEndian<quint32>(child, m_lists.at(at + 4 + 4 * qint64(i)));
            }
            return at;
        }
        }
        throw FormatError(QStringLiteral("Cannot serialise field type %1").arg(type_id_of(f)));
    }

    static std::uint32_t type_id_of(const GffField& f) { return static_cast<std::uint32_t>(f.type); }

    Bytes assemble(const Gff& gff)
    {
        Sink structs;
        Sink field_indices;
        structs.reserve(qint64(m_structs.size()) * ENTRY_SIZE);
        field_indices.reserve(m_field_indices_size);
        for (const StructInfo& s : m_structs) {
            // What the word means depends on the count: the field's number for 1, a byte offset
            // into the field indices for more, and this constant for none. In the example in
            // emit_struct the root comes first with offset 0 and 3 indices, then S with offset 12.
            std::uint32_t word = EMPTY_STRUCT;
            if (s.count == 1) {
                word = m_struct_fields[s.first];
            } else if (s.count > 1) {
                word = static_cast<std::uint32_t>(field_indices.size());
                for (std::uint32_t i = 0; i < s.count; ++i)
                    field_indices.u32(m_struct_fields[s.first + i]);
            }
            structs.u32(s.type);
            structs.u32(word);
            structs.u32(s.count);
        }

        const Sink* sections[6] = {&structs, &m_fields, &m_labels, &m_data, &field_indices, &m_lists};
        // The header counts these three sections in entries and the last three in bytes.
        const qint64 counts[3] = {qint64(m_structs.size()), m_fields.size() / ENTRY_SIZE,
                                  m_labels.size() / LABEL_SIZE};
        qint64 total = HEADER_SIZE;
        for (const Sink* section : sections)
            total += section->size();
        // Offsets are 32 bits wide. The casts made while emitting are covered as well, since no
        // section is longer than the total.
        if (total > qint64(0xFFFFFFFFll))
            throw FormatError(QStringLiteral("GFF data too large to store (%1 bytes)").arg(total));

        // Left unfilled because every byte is written below: 8 for type and version, 6 * 8 for the
        // offset and count of each section, 56 in all, then the sections.
        Bytes out(total, Qt::Uninitialized);
        char* p = out.data();
        auto four = [&p](const Bytes& b) {
            for (qsizetype i = 0; i < 4; ++i)
                *p++ = i < b.size() ? b[i] : ' ';
        };
        four(gff.file_type);
        four(gff.version);
        qint64 offset = HEADER_SIZE;
        for (int i = 0; i < 6; ++i) {
            qToLittleEndian<quint32>(static_cast<std::uint32_t>(offset), p);
            const qint64 count = i < 3 ? counts[i] : sections[i]->size();
            qToLittleEndian<quint32>(static_cast<std::uint32_t>(count), p + 4);
            p += 8;
            offset += sections[i]->size();
        }
        for (const Sink* section : sections) {
            // An empty section may have no buffer at all, only a null pointer.
            if (section->size() > 0)
                std::memcpy(p, section->data(), size_t(section->size()));
            p += section->size();
        }
        return out;
    }

    std::vector<StructInfo> m_structs;
    std::vector<std::uint32_t> m_struct_fields;
    Sink m_fields;
    Sink m_labels;
    LabelTable m_label_index;
    Sink m_data;
    Sink m_lists;
    qint64 m_field_indices_size = 0;
};

} // namespace

Bytes write_gff(const Gff& gff)
{
    Writer writer;
    return writer.write(gff);
}

} // namespace brinmarch
