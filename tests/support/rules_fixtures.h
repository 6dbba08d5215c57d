/*
 * Writes labelled integers, text and lists into GFF structs, so that a rules test can compose a
 * creature or item from nested records. The record builders go through set_int and set_text for
 * their fields, and set_list then hangs finished records on a parent.
 */
#pragma once

#include "brinmarch/formats/gff.h"

#include <QString>

#include <initializer_list>
#include <utility>

// Small creature and item records built in code for the rules tests.
namespace rules_fixtures {

inline void set_int(brinmarch::GffStruct& s, const char* label, std::int64_t v)
{
    s.set(label, brinmarch::GffField::integer(brinmarch::GffType::Int, v));
}

inline void set_text(brinmarch::GffStruct& s, const char* label, const QString& v)
{
    s.set(label, brinmarch::GffField::string(brinmarch::GffType::CExoString, v.toUtf8()));
}

inline brinmarch::GffStruct ability_property(int subtype, int amount)
{
    brinmarch::GffStruct p;
    set_int(p, "PropertyName", 0);
    set_int(p, "Subtype", subtype);
    set_int(p, "CostValue", amount);
    return p;
}

inline brinmarch::GffStruct var(const QString& name, std::int64_t v)
{
    brinmarch::GffStruct s;
    set_text(s, "Name", name);
    set_int(s, "Value", v);
    return s;
}

inline brinmarch::GffStruct var_text(const QString& name, const QString& v)
{
    brinmarch::GffStruct s;
    set_text(s, "Name", name);
    set_text(s, "Value", v);
    return s;
}

// The vector is taken by value and moved into the new field, so records must be complete before
// the call: later changes to the caller's structs don't reach the parent.
inline void set_list(brinmarch::GffStruct& s, const char* label, std::vector<brinmarch::GffStruct> items)
{
    s.set(label, brinmarch::GffField::list(brinmarch::GffList(std::move(items))));
}

inline brinmarch::GffStruct class_entry(int cls, int level)
{
    brinmarch::GffStruct e;
    set_int(e, "Class", cls);
    set_int(e, "ClassLevel", level);
    return e;
}

} // namespace rules_fixtures
