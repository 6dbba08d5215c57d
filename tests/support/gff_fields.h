/*
 * Each maker wraps a plain value in a field of one fixed GFF type, so a fixture chooses the stored
 * type by the function it calls. item_property combines several of them into one struct ready to
 * go into an item's property list.
 */
#pragma once

// Short makers of typed GFF fields for fixture builders.
#include "brinmarch/formats/gff.h"

namespace gff_fields
{

using brinmarch::GffField;
using brinmarch::GffType;

inline GffField loc(const char* text)
{
    return GffField::locstring(brinmarch::LocString::of(text));
}
// The integer makers take 64 bits whatever the field's width and check no range here, so callers
// keep to what the type holds: 0 to 255 for this one, -32768 to 32767 for short_int.
inline GffField byte(std::int64_t v)
{
    return GffField::integer(GffType::Byte, v);
}
inline GffField word(std::int64_t v)
{
    return GffField::integer(GffType::Word, v);
}
inline GffField short_int(std::int64_t v)
{
    return GffField::integer(GffType::Short, v);
}
inline GffField dword(std::int64_t v)
{
    return GffField::integer(GffType::Dword, v);
}
inline GffField integer(std::int64_t v)
{
    return GffField::integer(GffType::Int, v);
}
inline GffField real(float v)
{
    return GffField::real(v);
}
inline GffField text(const char* v)
{
    return GffField::string(GffType::CExoString, v);
}
inline GffField resref(const char* v)
{
    return GffField::string(GffType::CResRef, v);
}

// An item property as the game stores it: no parameter, always applied, no uses-per-day limit.
inline brinmarch::GffStruct item_property(int name, int subtype, int cost_table, int cost_value)
{
    brinmarch::GffStruct p(0);
    p.set("PropertyName", word(name));
    p.set("Subtype", word(subtype));
    p.set("CostTable", byte(cost_table));
    p.set("CostValue", word(cost_value));
    // 255 marks the absent parameter here and the absent limit in UsesPerDay; ChanceAppear at 100
    // is what makes the property always apply.
    p.set("Param1", byte(255));
    p.set("Param1Value", byte(0));
    p.set("ChanceAppear", byte(100));
    p.set("UsesPerDay", byte(255));
    p.set("Useable", byte(1));
    p.set("CustomTag", text(""));
    return p;
}

} // namespace gff_fields
