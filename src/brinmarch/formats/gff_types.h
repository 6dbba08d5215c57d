#pragma once

#include <cstdint>
#include <optional>

namespace brinmarch {

// The sixteen GFF V3.2 field types, by their ids in the file. Members are not upper case
// because platform headers define VOID.
enum class GffType : std::uint32_t {
    Byte = 0,
    Char,
    Word,
    Short,
    Dword,
    Int,
    Dword64,
    Int64,
    Float,
    Double,
    CExoString,
    CResRef,
    CExoLocString,
    Void,
    Struct,
    List,
};

inline constexpr std::uint32_t GFF_TYPE_COUNT = 16;

// "BYTE", "CHAR", ... "LIST"; "type N" for an id outside the sixteen.
const char* gff_type_name(GffType type);

// The whole numbers a field of an integer type can hold, both ends included. The writer, the
// staging checks and every editor bound read them from here.
struct StorableRange {
    std::int64_t min = 0;
    std::uint64_t max = 0;

    constexpr bool contains(std::int64_t v) const { return v >= min && (v < 0 || std::uint64_t(v) <= max); }
    constexpr bool contains(std::uint64_t v) const { return (min <= 0 || v >= std::uint64_t(min)) && v <= max; }
};

// Absent for the types that are not whole numbers.
constexpr std::optional<StorableRange> storable_range(GffType type)
{
    switch (type) {
    case GffType::Byte: return StorableRange{0, 0xFF};
    case GffType::Char: return StorableRange{-128, 127};
    case GffType::Word: return StorableRange{0, 0xFFFF};
    case GffType::Short: return StorableRange{-32768, 32767};
    case GffType::Dword: return StorableRange{0, 0xFFFFFFFFull};
    case GffType::Int: return StorableRange{INT32_MIN, INT32_MAX};
    case GffType::Dword64: return StorableRange{0, UINT64_MAX};
    case GffType::Int64: return StorableRange{INT64_MIN, INT64_MAX};
    default: return std::nullopt;
    }
}

} // namespace brinmarch
