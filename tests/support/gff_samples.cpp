/*
 * Builds area trees whose size follows a byte target. area_git turns the target into a number of
 * creatures; each creature carries four items and three variables, and each item three properties,
 * with some loose items beside them. Values derive from running indexes and nothing is random, so
 * the same target gives the same tree. area_are relabels that tree.
 */
#include "support/gff_samples.h"

using namespace brinmarch;

namespace gff_samples {

namespace {

// `n` must differ between the items of one tree, because the object id and the tag are both
// derived from it.
GffStruct item(int n)
{
    GffStruct s(0);
    // Below the creatures' ids, and far enough from the game's last id that fresh ids are left.
    s.set_scalar("ObjectId", GffType::Dword, std::int64_t(0x7D000000 - n));
    s.set_scalar("TemplateResRef", GffType::CResRef, Bytes("nw_wswls001"));
    s.set_scalar("Tag", GffType::CExoString, Bytes("NW_WSWLS001_") + Bytes::number(n));
    // The suffix cycles from +0 to +4, so item 7 is a "Longsword +2".
    s.set("LocalizedName", GffField::locstring(LocString{-1, {{0, "Longsword +" + Bytes::number(n % 5)}}}));
    s.set_scalar("BaseItem", GffType::Int, std::int64_t(1));
    s.set_scalar("StackSize", GffType::Word, std::int64_t(1));
    s.set_scalar("Charges", GffType::Byte, std::int64_t(0));
    s.set_scalar("Cost", GffType::Dword, std::int64_t(2315));
    // Halves and quarters are exact in binary floating point, so the positions can be compared
    // exactly after a round trip. Item 100 gets 3 * 0.5 = 1.5 and 11 * 0.25 = 2.75.
    s.set_scalar("XPosition", GffType::Float, float(n % 97) * 0.5f);
    s.set_scalar("YPosition", GffType::Float, float(n % 89) * 0.25f);
    GffList props;
    for (int p = 0; p < 3; ++p) {
        GffStruct prop(0);
        prop.set_scalar("PropertyName", GffType::Word, std::int64_t(6 + p));
        prop.set_scalar("Subtype", GffType::Word, std::int64_t(0));
        prop.set_scalar("CostTable", GffType::Byte, std::int64_t(2));
        prop.set_scalar("CostValue", GffType::Word, std::int64_t(p + 1));
        prop.set_scalar("Param1", GffType::Byte, std::int64_t(255));
        props.structs.push_back(std::move(prop));
    }
    s.set("PropertiesList", GffField::list(std::move(props)));
    return s;
}

GffStruct creature(int n)
{
    GffStruct s(4);
    s.set_scalar("ObjectId", GffType::Dword, std::int64_t(0x7E000000 - n));
    s.set("FirstName", GffField::locstring(LocString{-1, {{0, "Goblin"}, {2, "Gobelin"}}}));
    s.set_scalar("Str", GffType::Byte, std::int64_t(10 + n % 8));
    // A negative number in a signed one-byte field, which a reader that ignores the sign would
    // turn into 255.
    s.set_scalar("RefSaveThrow", GffType::Char, std::int64_t(-1));
    s.set_scalar("CurrentHitPoints", GffType::Short, std::int64_t(12));
    s.set_scalar("ScriptHeartbeat", GffType::CResRef, Bytes("nw_c2_default1"));
    GffList inventory;
    for (int i = 0; i < 4; ++i)
        inventory.structs.push_back(item(n * 4 + i));
    s.set("ItemList", GffField::list(std::move(inventory)));
    GffList vars;
    for (int v = 0; v < 3; ++v) {
        GffStruct var(0);
        var.set_scalar("Name", GffType::CExoString, "nVar" + Bytes::number(v));
        var.set_scalar("Type", GffType::Dword, std::int64_t(1));
        var.set_scalar("Value", GffType::Int, std::int64_t(v * n));
        vars.structs.push_back(std::move(var));
    }
    s.set("VarTable", GffField::list(std::move(vars)));
    return s;
}

} // namespace

Gff area_git(qint64 bytes)
{
    Gff g;
    g.file_type = "GIT ";
    GffStruct props(100);
    props.set_scalar("AmbientSndDay", GffType::Int, std::int64_t(29));
    g.root.set("AreaProperties", GffField::structure(std::move(props)));
    GffList creatures, items;
    // One creature with its inventory serialises to roughly 2.3 KB.
    const int n = int(std::max<qint64>(1, bytes / 2300));
    for (int i = 0; i < n; ++i) {
        creatures.structs.push_back(creature(i));
        if (i % 4 == 0)
            items.structs.push_back(item(100000 + i));
    }
    g.root.set("Creature List", GffField::list(std::move(creatures)));
    g.root.set("List", GffField::list(std::move(items)));
    return g;
}

Gff area_are(qint64 bytes)
{
    Gff g = area_git(bytes);
    g.file_type = "ARE ";
    g.root.struct_type = 0xFFFFFFFFu;
    return g;
}

} // namespace gff_samples
