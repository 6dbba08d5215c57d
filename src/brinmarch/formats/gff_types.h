#pragma once

#include <cstdint>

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

} // namespace brinmarch
