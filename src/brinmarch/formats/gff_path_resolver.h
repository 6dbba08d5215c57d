#pragma once

// Where a path leads in a GFF tree, and the path as a person reads it.
#include "brinmarch/formats/code_pages.h"
#include "brinmarch/formats/gff_path.h"

#include <QString>

#include <cstddef>

namespace brinmarch {

struct GffField;
struct GffStruct;

// Why a path leads nowhere in a tree.
enum class PathFault {
    None,
    NoField,      // the step's label is no field of the struct reached
    OutOfRange,   // the step's index is no entry of its list
    NoIndex,      // the path goes on through a list without naming one of its entries
    NotContainer, // the path goes on past a scalar field
};

// Where a path leads: the field its last step names (a list for an indexed step) and the struct
// it reaches (that entry, a struct field's struct, the root for no steps; null for a list or a
// scalar). On a fault both are null and `step` is the step at fault.
template <class Struct, class Field> struct BasicGffPlace {
    Field* field = nullptr;
    Struct* structure = nullptr;
    PathFault fault = PathFault::None;
    std::size_t step = 0;

    explicit operator bool() const { return fault == PathFault::None; }
};
using GffPlace = BasicGffPlace<GffStruct, GffField>;
using ConstGffPlace = BasicGffPlace<const GffStruct, const GffField>;

// Every step names a field of the struct reached; an index takes that entry of a list field, a
// struct field is entered whatever the index, and only the last step may name a scalar or a
// list without an index.
GffPlace resolve_path(GffStruct& root, const GffPath& path);
ConstGffPlace resolve_path(const GffStruct& root, const GffPath& path);

// A label as a person reads it, its bytes in the save's code page.
QString render_gff_label(const Bytes& label, CodePage page = CodePage::Windows1252);
// Steps joined by "/", an index as "[n]" after its label: StoreList[0]/ItemList[9]/Tag.
QString render_gff_path(const GffPath& path, CodePage page = CodePage::Windows1252);

} // namespace brinmarch
