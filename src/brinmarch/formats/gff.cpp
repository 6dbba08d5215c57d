#include "brinmarch/formats/gff.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/quote.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace brinmarch {

const char* gff_type_name(GffType type)
{
    static const char* const names[GFF_TYPE_COUNT] = {
        "BYTE",  "CHAR",   "WORD",       "SHORT",   "DWORD",         "INT",  "DWORD64", "INT64",
        "FLOAT", "DOUBLE", "CEXOSTRING", "CRESREF", "CEXOLOCSTRING", "VOID", "STRUCT",  "LIST"};
    const auto id = static_cast<std::uint32_t>(type);
    return id < GFF_TYPE_COUNT ? names[id] : "unknown";
}

bool operator==(const GffList& a, const GffList& b) { return a.structs == b.structs; }

// ---------------------------------------------------------------------------------------------
// Shared entries

namespace {

GffStruct shared_struct(const GffStruct& s) { return GffStruct::shared(s); }

// The entries themselves copied, every struct below them shared.
std::vector<GffEntry> shallow_copy(const std::vector<GffEntry>& from)
{
    std::vector<GffEntry> out;
    out.reserve(from.size());
    for (const GffEntry& e : from) {
        if (const auto* box = std::get_if<Box<GffStruct>>(&e.field.value)) {
            out.push_back(GffEntry{e.label, GffField{e.field.type, Box<GffStruct>(shared_struct(**box))}});
        } else if (const auto* list = std::get_if<GffList>(&e.field.value)) {
            std::vector<GffStruct> structs;
            structs.reserve(list->structs.size());
            for (const GffStruct& child : list->structs)
                structs.push_back(shared_struct(child));
            out.push_back(GffEntry{e.label, GffField{e.field.type, GffList(std::move(structs))}});
        } else {
            out.push_back(e);
        }
    }
    return out;
}

} // namespace

GffFields::GffFields(std::vector<GffEntry> entries)
{
    if (!entries.empty())
        m_block = std::make_shared<std::vector<GffEntry>>(std::move(entries));
}

GffFields::GffFields(const GffFields& other)
{
    if (other.m_block && !other.m_block->empty())
        m_block = std::make_shared<std::vector<GffEntry>>(*other.m_block);
}

GffFields& GffFields::operator=(const GffFields& other)
{
    if (this != &other)
        *this = GffFields(other);
    return *this;
}

GffFields GffFields::shared(const GffFields& other)
{
    GffFields out;
    out.m_block = other.m_block;
    return out;
}

std::vector<GffEntry>& GffFields::edit()
{
    if (!m_block)
        m_block = std::make_shared<std::vector<GffEntry>>();
    else if (m_block.use_count() > 1)
        m_block = std::make_shared<std::vector<GffEntry>>(shallow_copy(*m_block));
    return *m_block;
}

const std::vector<GffEntry>& GffFields::empty_entries()
{
    static const std::vector<GffEntry> none;
    return none;
}

// ---------------------------------------------------------------------------------------------
// Struct access

namespace {

// Where the last entry under `label` stands, or -1.
std::ptrdiff_t last_index(const GffFields& fields, const Bytes& label)
{
    for (std::ptrdiff_t i = std::ptrdiff_t(fields.size()); i-- > 0;)
        if (fields[size_t(i)].label == label)
            return i;
    return -1;
}

} // namespace

const GffField* GffStruct::field(const Bytes& label) const
{
    const std::ptrdiff_t i = last_index(fields, label);
    return i < 0 ? nullptr : &fields[size_t(i)].field;
}

GffField* GffStruct::field(const Bytes& label)
{
    // Found before anything is copied: a miss changes nothing.
    const std::ptrdiff_t i = last_index(fields, label);
    return i < 0 ? nullptr : &fields[size_t(i)].field;
}

const GffValue* GffStruct::get(const Bytes& label) const
{
    const GffField* f = field(label);
    return f ? &f->value : nullptr;
}

GffValue* GffStruct::get(const Bytes& label)
{
    GffField* f = field(label);
    return f ? &f->value : nullptr;
}

std::optional<std::int64_t> GffStruct::get_int(const Bytes& label) const
{
    const GffValue* v = get(label);
    if (!v)
        return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(v))
        return *i;
    if (const auto* u = std::get_if<std::uint64_t>(v))
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*u);
    return std::nullopt;
}

std::optional<double> GffStruct::get_real(const Bytes& label) const
{
    const GffValue* v = get(label);
    if (!v)
        return std::nullopt;
    if (const auto* f = std::get_if<float>(v))
        return *f;
    if (const auto* d = std::get_if<double>(v))
        return *d;
    return std::nullopt;
}

const Bytes* GffStruct::get_bytes(const Bytes& label) const
{
    const GffValue* v = get(label);
    return v ? std::get_if<Bytes>(v) : nullptr;
}

const LocString* GffStruct::get_locstring(const Bytes& label) const
{
    const GffValue* v = get(label);
    return v ? std::get_if<LocString>(v) : nullptr;
}

const GffStruct* GffStruct::get_struct(const Bytes& label) const
{
    const GffValue* v = get(label);
    if (!v)
        return nullptr;
    const auto* box = std::get_if<Box<GffStruct>>(v);
    return box ? &**box : nullptr;
}

GffStruct* GffStruct::get_struct(const Bytes& label)
{
    if (!std::as_const(*this).get_struct(label))
        return nullptr;
    return &*std::get<Box<GffStruct>>(*get(label));
}

const GffList* GffStruct::get_list(const Bytes& label) const
{
    const GffValue* v = get(label);
    return v ? std::get_if<GffList>(v) : nullptr;
}

GffList* GffStruct::get_list(const Bytes& label)
{
    if (!std::as_const(*this).get_list(label))
        return nullptr;
    return &std::get<GffList>(*get(label));
}

void GffStruct::set_scalar(const Bytes& label, GffType type, GffValue value)
{
    set(label, GffField{type, std::move(value)});
}

void GffStruct::set(const Bytes& label, GffField f)
{
    if (GffField* existing = field(label))
        *existing = std::move(f);
    else
        fields.push_back(Entry{label, std::move(f)});
}

int GffStruct::remove(const Bytes& label)
{
    const auto has = [&](const Entry& e) { return e.label == label; };
    if (std::none_of(fields.cbegin(), fields.cend(), has))
        return 0;
    const auto before = fields.size();
    std::erase_if(fields.edit(), has);
    return static_cast<int>(before - fields.size());
}

QString Gff::file_type_text() const
{
    return ascii_text(reinterpret_cast<const unsigned char*>(file_type.constData()), file_type.size());
}

// ---------------------------------------------------------------------------------------------
// Text

namespace gff_text {

namespace {

// Length of the valid UTF-8 sequence starting at p[0], or 0 when p[0] does not start one.
int valid_sequence(const unsigned char* p, qsizetype left, char32_t& cp)
{
    const unsigned char b = p[0];
    auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < left && p[i] >= lo && p[i] <= hi;
    };
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1))
            return 0;
        cp = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // E0 needs A0..BF (no overlong), ED needs 80..9F (no surrogates).
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2))
            return 0;
        cp = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
        if (!cont(1, lo, hi) || !cont(2) || !cont(3))
            return 0;
        cp = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
             (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

bool valid_utf8(const unsigned char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int len = valid_sequence(p + i, n - i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

bool kept_byte(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

// Each code point of `text` in turn, a surrogate pair joined; a lone surrogate stays as it is.
template <typename Fn> bool each_code_point(const QString& text, Fn fn)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), text.at(i + 1).unicode());
            ++i;
        }
        if (!fn(cp)) return false;
    }
    return true;
}

std::optional<unsigned char> byte_in(CodePage page, char32_t cp)
{
    if (kept_byte(cp)) return static_cast<unsigned char>(cp - 0xDC00);
    return code_page_byte(page, cp);
}

void count_languages(const GffStruct& s, std::map<std::uint32_t, int>& counts)
{
    for (const GffStruct::Entry& e : s.fields) {
        if (const auto* loc = std::get_if<LocString>(&e.field.value)) {
            for (const LocString::Substring& sub : loc->substrings)
                ++counts[sub.language / 2];
        } else if (const auto* box = std::get_if<Box<GffStruct>>(&e.field.value)) {
            count_languages(**box, counts);
        } else if (const auto* list = std::get_if<GffList>(&e.field.value)) {
            for (const GffStruct& child : list->structs)
                count_languages(child, counts);
        }
    }
}

std::optional<Bytes> in_code_page(const QString& text, CodePage page)
{
    Bytes out;
    out.reserve(text.size());
    const bool ok = each_code_point(text, [&](char32_t cp) {
        const std::optional<unsigned char> b = byte_in(page, cp);
        if (b) out.append(static_cast<char>(*b));
        return b.has_value();
    });
    return ok ? std::optional<Bytes>(out) : std::nullopt;
}

} // namespace

QString decode(const char* data, qsizetype n, CodePage page)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    QString out;
    out.reserve(n);
    if (valid_utf8(p, n)) {
        for (qsizetype i = 0; i < n;) {
            char32_t cp = 0;
            i += valid_sequence(p + i, n - i, cp);
            if (cp < 0x10000) {
                out.append(QChar(char16_t(cp)));
            } else {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            }
        }
        return out;
    }
    for (qsizetype i = 0; i < n; ++i)
        out.append(QChar(code_page_char(page, p[i]).value_or(char16_t(0xDC00 + p[i]))));
    return out;
}

bool valid_utf8(const Bytes& bytes)
{
    return valid_utf8(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
}

std::optional<Bytes> encode(const QString& text, const Bytes& like, CodePage page)
{
    if (decode(like, page) == text) return like;
    std::optional<Bytes> bytes = in_code_page(text, page);
    if (!bytes || decode(*bytes, page) != text) return std::nullopt;
    return bytes;
}

CodePage code_page_of(const GffStruct& s)
{
    std::map<std::uint32_t, int> counts;
    count_languages(s, counts);
    std::uint32_t language = 0;
    int most = 0;
    for (const auto& [lang, count] : counts)
        if (lang != 0 && count > most) {
            language = lang;
            most = count;
        }
    return code_page_of_language(language);
}

std::vector<char32_t> outside_code_page(const QString& text, CodePage page)
{
    std::vector<char32_t> out;
    each_code_point(text, [&](char32_t cp) {
        if (!byte_in(page, cp) && std::find(out.begin(), out.end(), cp) == out.end()) out.push_back(cp);
        return true;
    });
    return out;
}

} // namespace gff_text

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

constexpr qint64 HEADER_SIZE = 56;
constexpr qint64 ENTRY_SIZE = 12;
constexpr qint64 LABEL_SIZE = 16;
constexpr qint64 SUBSTRING_HEADER = 8; // language id and length
constexpr std::uint32_t NO_STRREF = 0xFFFFFFFFu;
constexpr std::uint32_t EMPTY_STRUCT = 0xFFFFFFFFu;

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

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

[[noreturn]] void value_error(const Bytes& label, GffType type, const QString& what)
{
    throw FormatError(QStringLiteral("Cannot store field %1 of type %2: %3")
                          .arg(quoted(gff_text::decode(label)), QString::fromLatin1(gff_type_name(type)), what));
}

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
        return static_cast<size_t>(h ^ (h >> 29));
    }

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

    static void count(const GffStruct& s, Totals& t)
    {
        ++t.structs;
        t.fields += qint64(s.fields.size());
        if (s.fields.size() > 1)
            t.field_indices += 4 * qint64(s.fields.size());
        for (const auto& e : s.fields) {
            const GffValue& v = e.field.value;
            if (const auto* b = std::get_if<Bytes>(&v)) {
                t.data += 4 + b->size();
            } else if (const auto* ls = std::get_if<LocString>(&v)) {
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
        m_structs[index].first = static_cast<std::uint32_t>(m_struct_fields.size());
        m_struct_fields.insert(m_struct_fields.end(), out, out + n);
        return index;
    }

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
        auto* p = m_fields.at(entry);
        qToLittleEndian<quint32>(type_id, p);
        qToLittleEndian<quint32>(label, p + 4);
        qToLittleEndian<quint32>(word, p + 8);
        return index;
    }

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

    std::uint32_t data_word(const Bytes& label, const GffField& f)
    {
        const auto data_at = [this] { return static_cast<std::uint32_t>(m_data.size()); };
        switch (f.type) {
        case GffType::Byte: return static_cast<std::uint32_t>(ranged(label, f));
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
            qint64 total = 8;
            for (const auto& sub : ls->substrings)
                total += 8 + sub.text.size();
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
            m_lists.u32(static_cast<std::uint32_t>(list->structs.size()));
            m_lists.claim(4 * qint64(list->structs.size()));
            for (size_t i = 0; i < list->structs.size(); ++i) {
                const std::uint32_t child = emit_struct(list->structs[i]);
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
        const qint64 counts[3] = {qint64(m_structs.size()), m_fields.size() / ENTRY_SIZE,
                                  m_labels.size() / LABEL_SIZE};
        qint64 total = HEADER_SIZE;
        for (const Sink* section : sections)
            total += section->size();
        if (total > qint64(0xFFFFFFFFll))
            throw FormatError(QStringLiteral("GFF data too large to store (%1 bytes)").arg(total));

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
