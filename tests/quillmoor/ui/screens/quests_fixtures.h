#pragma once

// Module variables as the save stores them, for the Quests & World State screen's tests and
// pictures.
#include "support/gff_fields.h"
#include "support/stand_in_services.h"

namespace quests_fixtures
{

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using namespace gff_fields;

inline GffStruct variable(const char* name, int type, GffField value)
{
    GffStruct v(0);
    v.set("Name", text(name));
    v.set("Type", dword(type));
    v.set("Value", std::move(value));
    return v;
}

} // namespace quests_fixtures
