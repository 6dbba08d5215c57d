/*
 * Keeps a struct's entries in a block that copies may share, and answers label lookups on top of
 * it. A plain copy duplicates the whole tree at once, while a shared one only takes another
 * reference to the block. Changes then pass through edit(), which swaps a block held elsewhere for
 * a private one before handing it out. The typed getters narrow what get() finds, and get() rests
 * on field(), so a non-const lookup that hits ends the sharing of that struct's entries even if
 * the caller only reads.
 */
#include "brinmarch/formats/gff.h"

#include "brinmarch/formats/byte_reader.h"

#include <limits>
#include <memory>
#include <utility>

namespace brinmarch {

const char* gff_type_name(GffType type)
{
    // Indexed by the type's numeric value, so the order here must follow the enum's.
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
    // Copying a Box or a GffList the plain way would copy the whole tree below it, so these two
    // are rebuilt around shared children. The other kinds hold no structs and are copied as they
    // are.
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
    // A block can be present yet empty, as after its last entry is erased; the copy then goes
    // without one. Otherwise copying the vector copies each Box and GffList in it, which comes
    // back here for the structs below, down to the leaves.
    if (other.m_block && !other.m_block->empty())
        m_block = std::make_shared<std::vector<GffEntry>>(*other.m_block);
}

GffFields& GffFields::operator=(const GffFields& other)
{
    // The copy is complete before the old block is let go, so `other` may lie inside this object's
    // own entries.
    if (this != &other)
        *this = GffFields(other);
    return *this;
}

GffFields GffFields::shared(const GffFields& other)
{
    GffFields out;
    // A null block stays null: each side then makes its own on its first edit.
    out.m_block = other.m_block;
    return out;
}

std::vector<GffEntry>& GffFields::edit()
{
    // With two holders, the first to edit takes a copy and the count falls back to 1, so the
    // second edits the old block in place. The copy's child structs are shared in turn, so a
    // change deep down copies the entries of the structs on the way to it, not those of their
    // siblings.
    if (!m_block)
        m_block = std::make_shared<std::vector<GffEntry>>();
    else if (m_block.use_count() > 1)
        m_block = std::make_shared<std::vector<GffEntry>>(shallow_copy(*m_block));
    return *m_block;
}

const std::vector<GffEntry>& GffFields::empty_entries()
{
    // One lasting vector, so that entries() can return a reference without a block, and begin()
    // and end() of an empty struct belong to the same container.
    static const std::vector<GffEntry> none;
    return none;
}

// ---------------------------------------------------------------------------------------------
// Struct access

namespace {

// Where the last entry under `label` stands, or -1.
std::ptrdiff_t last_index(const GffFields& fields, const Bytes& label)
{
    // Runs from the back so that the last duplicate wins; with 3 entries it tries 2, 1, 0.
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
    // This operator[] goes through edit() and may replace the block. The index still fits, since
    // the copy keeps the order; a pointer found before it would lead into the old block.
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
    // 9223372036854775807 still fits; one more is reported as absent, not wrapped to a negative
    // number.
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
    // The const lookup checks the kind first, so a missing label or another kind of value leaves
    // shared entries shared.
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
    // Looked up through the const iterators, since begin() on this non-const struct would call
    // edit() and copy shared entries for nothing.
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

} // namespace brinmarch
