/*
 * Gives each test its own temporary folder and, for tests of module info, a small save archive
 * with known contents. A test takes the tree from module(), may overwrite fields in it, and hands
 * it to write(), which packs it with two areas into one archive and returns the save folder. That
 * folder is what a SaveGame is then built on. Everything is written beneath the temporary folder,
 * so it goes away with the fixture object.
 */
#pragma once

// The scratch folder the save folder tests build in, and a save whose module names three areas.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/save/save_game.h"
#include "support/erf_builder.h"
#include "support/folder_tree.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace save_folder_fixtures
{

using namespace quillmoor;
using namespace brinmarch;
using folder_tree::put;

class DiscoveryTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to build paths on
    // a folder that could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
};

inline GffField text(const char* v)
{
    return GffField::string(GffType::CExoString, v);
}
inline GffField loc(const char* v)
{
    return GffField::locstring(LocString::of(v));
}

class ModuleInfoTest : public DiscoveryTest
{
protected:
    // A save whose module names three areas: one named, one with an empty name, one whose .are is missing.
    QString write(const Gff& module, const QString& name = QStringLiteral("000001 - Test"))
    {
        Gff named;
        named.file_type = "ARE ";
        named.root.set("Tag", text("a"));
        named.root.set("Name", loc("  The Market  "));
        Gff unnamed;
        unnamed.file_type = "ARE ";
        unnamed.root.set("Name", loc(""));
        const QString folder = path(QStringLiteral("saves/") + name);
        // The module lists "gone" as an area, but no such resource is packed here, so reading that
        // area's name finds nothing. The folder gets no savenfo.txt either.
        put(folder + QStringLiteral("/m.sav"),
            erf_builder::build({{QStringLiteral("module"), 2014, write_gff(module)},
                                {QStringLiteral("market"), 2012, write_gff(named)},
                                {QStringLiteral("empty"), 2012, write_gff(unnamed)}},
                               erf_builder::TAG_SAV));
        return folder;
    }
    static Gff module()
    {
        Gff m;
        m.file_type = "IFO ";
        // The blanks around the name are there to be trimmed: the memo test reads this back as
        // "Quiet Roads".
        m.root.set("Mod_Name", loc(" Quiet Roads "));
        m.root.set("Mod_Description", text("A walk.\n"));
        m.root.set("Mod_Tag", text("QR"));
        m.root.set("Mod_Entry_Area", GffField::string(GffType::CResRef, "market"));
        m.root.set("Mod_MinGameVer", text("1.69"));
        m.root.set("Mod_XPScale", GffField::string(GffType::CExoString, "10")); // not an integer: ignored
        m.root.set("Mod_StartYear", GffField::integer(GffType::Dword, 1372));
        m.root.set("Mod_StartMonth", GffField::integer(GffType::Byte, 6));
        m.root.set("Mod_StartDay", GffField::integer(GffType::Byte, 2));
        m.root.set("Mod_StartHour", GffField::integer(GffType::Byte, 7));
        m.root.set("Mod_StartMinute", GffField::integer(GffType::Byte, 5));
        m.root.set("Mod_MinPerHour", GffField::integer(GffType::Byte, 2));
        m.root.set("Mod_DawnHour", GffField::integer(GffType::Byte, 6));
        m.root.set("Mod_DuskHour", GffField::integer(GffType::Byte, 18));
        GffList areas;
        // The names must match the resources write() packs: "market" and "empty" are found there,
        // "gone" is not.
        for (const char* r : {"market", "empty", "gone"}) {
            GffStruct s(6);
            s.set("Area_Name", GffField::string(GffType::CResRef, r));
            areas.structs.push_back(s);
        }
        m.root.set("Mod_Area_list", GffField::list(areas));
        // Two structs without fields: the list's length is all it tells.
        m.root.set("Mod_PlayerList", GffField::list(GffList({GffStruct(0), GffStruct(0)})));
        return m;
    }
};

} // namespace save_folder_fixtures
