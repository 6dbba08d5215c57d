/*
 * Inline helpers around one resolved place in a GFF tree: they find the list behind it, build the
 * paths of its children, sort its type by how it is edited and print its value in full. The path
 * helpers work on copies, so a caller can go on deriving children from the same parent path.
 */
#pragma once

// What the Raw Data screen and its actions share: what a row's path leads to, and the kinds of
// value a field holds.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_path_resolver.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/formats/gff_types.h"

#include <QString>

namespace quillmoor::ui::raw_fields
{

using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using brinmarch::GffType;
using brinmarch::PathStep;

inline const QString RAW_EDIT_FAILED = QStringLiteral("Raw edit failed");

using Found = brinmarch::ConstGffPlace;

// The list a list row shows; null for any other place.
inline const GffList* list_of(const Found& found)
{
    return found.field && !found.structure ? std::get_if<GffList>(&found.field->value) : nullptr;
}

// The new step has no index, so it names the field as a whole; entry_path turns such a path into
// one entry's.
inline GffPath child_path(const GffPath& path, const QByteArray& label)
{
    GffPath child = path;
    child.push_back(PathStep{label, std::nullopt});
    return child;
}

// Needs a path with at least one step, because the index goes into the last one: entry 2 of
// ItemList is still a single step, ItemList with index 2.
inline GffPath entry_path(const GffPath& list, int index)
{
    GffPath entry = list;
    entry.back().index = index;
    return entry;
}

inline bool is_text(GffType type)
{
    return type == GffType::CExoString || type == GffType::CResRef;
}
inline bool is_real(GffType type)
{
    return type == GffType::Float || type == GffType::Double;
}
inline bool is_editable(GffType type)
{
    return is_text(type) || is_real(type) || brinmarch::storable_range(type);
}

// Nine and seventeen significant digits are enough to read a float and a double back unchanged. A
// list or struct gives an empty string.
inline QString full_text(const GffField& field)
{
    const auto& v = field.value;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return QString::number(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return QString::number(*u);
    if (const auto* f = std::get_if<float>(&v)) return QString::number(double(*f), 'g', 9);
    if (const auto* d = std::get_if<double>(&v)) return QString::number(*d, 'g', 17);
    if (const auto* b = std::get_if<QByteArray>(&v)) return brinmarch::gff_text::decode(*b);
    if (const auto* s = std::get_if<brinmarch::LocString>(&v)) return brinmarch::gff_text::decode(s->text());
    return QString();
}

} // namespace quillmoor::ui::raw_fields
