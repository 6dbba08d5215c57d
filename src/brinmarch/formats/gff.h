#pragma once

#include "brinmarch/errors.h"
#include "brinmarch/formats/code_pages.h"
#include "brinmarch/formats/gff_types.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace brinmarch {

struct GffStruct;

// A copyable owning pointer: copying copies the pointee, so a copied tree shares nothing
// (unless made with GffStruct::shared).
template <class T> class Box {
public:
    Box() : m_ptr(std::make_unique<T>()) {}
    Box(T value) : m_ptr(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : m_ptr(std::make_unique<T>(*other.m_ptr)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other)
    {
        if (this != &other)
            m_ptr = std::make_unique<T>(*other.m_ptr);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *m_ptr; }
    const T& operator*() const { return *m_ptr; }
    T* operator->() { return m_ptr.get(); }
    const T* operator->() const { return m_ptr.get(); }
    friend bool operator==(const Box& a, const Box& b) { return *a.m_ptr == *b.m_ptr; }

private:
    std::unique_ptr<T> m_ptr; // never null, but after a move
};

// An ordered list of structs (the value of a LIST field).
struct GffList {
    std::vector<GffStruct> structs;

    // Defined once GffStruct is complete.
    GffList();
    GffList(std::vector<GffStruct> structs);
    GffList(const GffList&);
    GffList(GffList&&) noexcept;
    GffList& operator=(const GffList&);
    GffList& operator=(GffList&&) noexcept;
    ~GffList();
    friend bool operator==(const GffList&, const GffList&);
};

// A CExoLocString: a StrRef (-1 for none) and (language id, text) substrings in file order.
// Text is kept as the exact bytes read; see gff_text for the display form.
struct LocString {
    struct Substring {
        std::uint32_t language = 0;
        Bytes text;
        friend bool operator==(const Substring&, const Substring&) = default;
    };
    std::int64_t strref = -1;
    std::vector<Substring> substrings;

    // The first substring's bytes, or empty: what every viewer shows.
    Bytes text() const { return substrings.empty() ? Bytes() : substrings.front().text; }
    // A new string as the editor makes one: no StrRef, one substring of language 0.
    static LocString of(const Bytes& text) { return LocString{-1, {{0, text}}}; }
    friend bool operator==(const LocString&, const LocString&) = default;
};

// The value of a field. Integer types up to 32 bits and INT64 hold std::int64_t, DWORD64
// std::uint64_t; FLOAT is a float so every bit pattern survives; CEXOSTRING, CRESREF and
// VOID hold bytes. The writer checks each value against its field's type and range.
using GffValue =
    std::variant<std::int64_t, std::uint64_t, float, double, Bytes, LocString, Box<GffStruct>, GffList>;

struct GffField {
    GffType type = GffType::Byte;
    GffValue value = std::int64_t(0);

    static GffField integer(GffType type, std::int64_t v) { return {type, v}; }
    static GffField dword64(std::uint64_t v) { return {GffType::Dword64, v}; }
    static GffField real(float v) { return {GffType::Float, v}; }
    static GffField real64(double v) { return {GffType::Double, v}; }
    static GffField string(GffType type, const Bytes& v) { return {type, v}; }
    static GffField locstring(const LocString& v) { return {GffType::CExoLocString, v}; }
    static GffField structure(GffStruct v);
    static GffField list(GffList v) { return {GffType::List, std::move(v)}; }

    friend bool operator==(const GffField&, const GffField&) = default;
};

// One field of a struct under its label.
struct GffEntry {
    Bytes label;
    GffField field;
    friend bool operator==(const GffEntry&, const GffEntry&) = default;
};

// A struct's entries, used like a std::vector of them. A copy is a whole copy, like any value's.
// `shared` instead makes a copy that shares the entries, and through them every struct below:
// whichever copy is changed first takes its own entries then (its children still shared), so
// two shared trees cost only the structs changed since. Reading never copies; each changing
// access (every non-const member) does when the entries are shared, so a reference taken before
// a `shared` copy must not be written through after it.
class GffFields {
public:
    using value_type = GffEntry;
    using size_type = std::size_t;
    using iterator = std::vector<GffEntry>::iterator;
    using const_iterator = std::vector<GffEntry>::const_iterator;
    using reverse_iterator = std::vector<GffEntry>::reverse_iterator;
    using const_reverse_iterator = std::vector<GffEntry>::const_reverse_iterator;

    GffFields() = default;
    GffFields(std::vector<GffEntry> entries);
    GffFields(std::initializer_list<GffEntry> entries) : GffFields(std::vector<GffEntry>(entries)) {}
    GffFields(const GffFields& other);
    GffFields(GffFields&&) noexcept = default;
    GffFields& operator=(const GffFields& other);
    GffFields& operator=(GffFields&&) noexcept = default;
    ~GffFields() = default;

    static GffFields shared(const GffFields& other);
    // Whether another copy shares these entries now.
    bool is_shared() const { return m_block && m_block.use_count() > 1; }

    const std::vector<GffEntry>& entries() const { return m_block ? *m_block : empty_entries(); }
    std::vector<GffEntry>& edit();

    size_type size() const { return entries().size(); }
    bool empty() const { return entries().empty(); }
    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_reverse_iterator rbegin() const { return entries().rbegin(); }
    const_reverse_iterator rend() const { return entries().rend(); }
    iterator begin() { return edit().begin(); }
    iterator end() { return edit().end(); }
    reverse_iterator rbegin() { return edit().rbegin(); }
    reverse_iterator rend() { return edit().rend(); }
    const GffEntry& operator[](size_type i) const { return entries()[i]; }
    GffEntry& operator[](size_type i) { return edit()[i]; }
    const GffEntry& at(size_type i) const { return entries().at(i); }
    GffEntry& at(size_type i) { return edit().at(i); }
    const GffEntry& front() const { return entries().front(); }
    GffEntry& front() { return edit().front(); }
    const GffEntry& back() const { return entries().back(); }
    GffEntry& back() { return edit().back(); }

    void reserve(size_type n) { edit().reserve(n); }
    void clear() { m_block.reset(); }
    void push_back(GffEntry entry) { edit().push_back(std::move(entry)); }
    template <class... Args> GffEntry& emplace_back(Args&&... args)
    {
        return edit().emplace_back(std::forward<Args>(args)...);
    }
    // Taken by position, so an iterator read from entries shared until now still serves.
    iterator insert(const_iterator at, GffEntry entry)
    {
        const auto i = at - entries().begin();
        std::vector<GffEntry>& e = edit();
        return e.insert(e.begin() + i, std::move(entry));
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        const auto i = first - entries().begin(), j = last - entries().begin();
        std::vector<GffEntry>& e = edit();
        return e.erase(e.begin() + i, e.begin() + j);
    }

    friend bool operator==(const GffFields& a, const GffFields& b)
    {
        return a.m_block == b.m_block || a.entries() == b.entries();
    }

private:
    static const std::vector<GffEntry>& empty_entries();

    std::shared_ptr<std::vector<GffEntry>> m_block; // null while empty
};

// A struct: its type id and its fields in file order. A label normally appears once; a file
// that holds one twice keeps both entries, and lookups see the last.
struct GffStruct {
    using Entry = GffEntry;

    std::uint32_t struct_type = 0;
    GffFields fields;

    GffStruct() = default;
    explicit GffStruct(std::uint32_t type) : struct_type(type) {}

    // The field under `label` (the last one when it stands twice), or null.
    GffField* field(const Bytes& label);
    const GffField* field(const Bytes& label) const;
    bool contains(const Bytes& label) const { return field(label) != nullptr; }

    // The value under `label`, or null when there is no such field.
    const GffValue* get(const Bytes& label) const;
    GffValue* get(const Bytes& label);

    // Typed views of a value; absent when the field is missing or holds another kind.
    std::optional<std::int64_t> get_int(const Bytes& label) const; // any integer type that fits
    std::optional<double> get_real(const Bytes& label) const;      // FLOAT or DOUBLE
    const Bytes* get_bytes(const Bytes& label) const;              // CEXOSTRING, CRESREF, VOID
    const LocString* get_locstring(const Bytes& label) const;
    const GffStruct* get_struct(const Bytes& label) const;
    GffStruct* get_struct(const Bytes& label);
    const GffList* get_list(const Bytes& label) const;
    GffList* get_list(const Bytes& label);

    // Replaces the whole field under `label` (the last one when it stands twice) by a new
    // field of that type and value, keeping its place; a new label goes last.
    void set_scalar(const Bytes& label, GffType type, GffValue value);
    void set(const Bytes& label, GffField field);
    // Removes every field under `label`; returns how many were removed.
    int remove(const Bytes& label);

    // A copy sharing everything below it with this one (see GffFields).
    static GffStruct shared(const GffStruct& s)
    {
        GffStruct out(s.struct_type);
        out.fields = GffFields::shared(s.fields);
        return out;
    }

    friend bool operator==(const GffStruct&, const GffStruct&) = default;
};

inline GffList::GffList() = default;
inline GffList::GffList(std::vector<GffStruct> s) : structs(std::move(s)) {}
inline GffList::GffList(const GffList&) = default;
inline GffList::GffList(GffList&&) noexcept = default;
inline GffList& GffList::operator=(const GffList&) = default;
inline GffList& GffList::operator=(GffList&&) noexcept = default;
inline GffList::~GffList() = default;

inline GffField GffField::structure(GffStruct v) { return {GffType::Struct, Box<GffStruct>(std::move(v))}; }

// One whole GFF file. The file type and version are the four raw header bytes each.
struct Gff {
    Bytes file_type = "GFF ";
    Bytes version = "V3.2";
    GffStruct root;

    QString file_type_text() const; // bytes above 0x7F shown as U+FFFD
    friend bool operator==(const Gff&, const Gff&) = default;
};

// A copy of `gff` that shares its structs until either is changed (see GffFields).
inline Gff shared_tree(const Gff& gff) { return Gff{gff.file_type, gff.version, GffStruct::shared(gff.root)}; }

// Limits that keep a hostile file from driving recursion or memory beyond its own size.
inline constexpr int GFF_MAX_DEPTH = 256;

} // namespace brinmarch
