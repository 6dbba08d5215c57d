/*
 * Exercises the finding of item powers whose tag-named script a save cannot resolve, and the
 * packing of replacement scripts into a hak that the save is then made to list. The first tests
 * feed single functions with archives built in a temporary folder. The fixture RescueTest then
 * builds a whole save, a user folder and a game install, and runs scan, port, apply and remove
 * over them in that order, each step taking the result of the one before. The later tests make a
 * step fail, by a bad hak list, a hung compile or a failing disk, and compare the staged edits and
 * the hak folder with their state before.
 */
#include "quillmoor/edits/power_rescue.h"

#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/session/save_editor.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/key_bif_builder.h"
#include "support/qt_print.h"
#include "support/save_builder.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

using namespace quillmoor;
using namespace gff_fields;
using brinmarch::Bytes;
using brinmarch::GffList;
using erf_builder::Resource;

namespace
{

// FAKE_NWNSC has to be a string literal supplied to the compile, since QStringLiteral builds its
// data at compile time and takes nothing else. The fixture's fake() hands this path to Compiler as
// the program to run.
const QString FAKE = QStringLiteral(FAKE_NWNSC);

Resource ncs(const char* name, const char* bytes)
{
    return {QLatin1String(name), RES_TYPE_NCS, QByteArray(bytes)};
}
Resource nss(const char* name, const char* text)
{
    return {QLatin1String(name), RES_TYPE_NSS, QByteArray(text)};
}

// The ASSERT needs a void function and returns from this helper alone, so a failed write marks the
// test as failed but the caller's next lines still run.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(erf_builder::write_file(path, bytes)) << path.toStdString();
}

// Keyed by file name with extension, so a comparison does not depend on the order of the archive's
// entries. Two entries of one name would show up as one, the later winning.
std::map<QString, Bytes> hak_contents(const QString& file)
{
    std::map<QString, Bytes> out;
    brinmarch::ErfReader reader;
    for (const auto& r : reader.list_resources(file))
        out[r.filename()] = reader.read_resource_bytes(file, r);
    return out;
}

// The activating test most dispatchers use, with the helper the fake compiler wants declared.
const char DISPATCHER[] =
    "void main()\n{\n    object o = GetItemActivated();\n"
    "    if (GetTag(o) == \"Ring_X\") {\n        // needs: DoRing\n        DoRing();\n    }\n}\n";
// Must stay the exact slice of DISPATCHER from its "if" through the brace that closes it, without
// the four spaces before or the newline after. Tests compare it to the extracted branch character
// for character, so a change to one string needs the same change in the other.
const char RING_BRANCH[] =
    "if (GetTag(o) == \"Ring_X\") {\n        // needs: DoRing\n        DoRing();\n    }";

// The index is carried separately from the position in the vector, and the orphan found for a
// power is checked against this index.
EditableProperty prop(int index, std::int64_t name, std::int64_t subtype)
{
    EditableProperty p;
    p.index = index;
    p.prop.property_name = name;
    p.prop.subtype = subtype;
    return p;
}

// The tag keeps its padding while the name is built from the trimmed tag, which lets a test tell
// whether a result carries the raw or the cleaned form. The path is the same for each item built
// here, so it cannot tell two of them apart.
EditableItem editable(const char* tag, std::vector<EditableProperty> props)
{
    EditableItem item;
    item.tag = QString::fromUtf8(tag);
    item.name = QStringLiteral("item ") + item.tag.trimmed();
    item.path = {{Bytes("ItemList"), 0}};
    item.properties = std::move(props);
    return item;
}

} // namespace

// A script name is the tag trimmed, lowercased and cut to 16 characters, in an order that matters.
// The first tag has 20 characters between its spaces and gives "a_twenty_char_ta"; cutting before
// trimming would spend two of the 16 on the leading spaces and give "a_twenty_char_".
TEST(PowerRescue, ScriptNamesAndTheTagBasedSwitch)
{
    const struct {
        const char* tag;
        const char* script;
    } names[] = {
        {"  A_Twenty_Char_Tag_Xy  ", "a_twenty_char_ta"},
        {"Ring_X", "ring_x"},
        {"", ""},
    };
    for (const auto& c : names)
        EXPECT_EQ(script_name_for_tag(QLatin1String(c.tag)), QLatin1String(c.script)) << c.tag;

    // Either of two variable names turns the switch on, and only with the value 1: a 2, a missing
    // value or a name that is merely a prefix of the right one leaves it off.
    const struct {
        const char* what;
        std::function<void(GffStruct&)> vars;
        bool on;
    } switches[] = {
        {"no VarTable", [](GffStruct&) {}, false},
        {"switch at 1", [](GffStruct& v) { v.set("Value", integer(1)); }, true},
        {"the other switch at 1",
         [](GffStruct& v) {
             // Replaces the name set by the loop below, which runs this function after giving the
             // variable its default name.
             v.set("Name", text("X2_L_ENABLE_TAGBASED_SCRIPTS"));
             v.set("Value", integer(1));
         },
         true},
        {"switch at 2", [](GffStruct& v) { v.set("Value", integer(2)); }, false},
        {"switch without a value", [](GffStruct&) {}, false},
        {"another variable at 1",
         [](GffStruct& v) {
             v.set("Name", text("X2_SWITCH_ENABLE_TAGBASED"));
             v.set("Value", integer(1));
         },
         false},
    };
    for (const auto& c : switches) {
        GffStruct root(0xFFFFFFFF);
        // Comparing through std::string compares the characters; two const char pointers would
        // compare addresses. This case leaves the root with no VarTable at all, which differs from
        // a table whose variable does not match.
        if (std::string(c.what) != "no VarTable") {
            GffStruct var(0);
            var.set("Name", text("X2_SWITCH_ENABLE_TAGBASED_SCRIPTS"));
            // Runs after the default name is set, so a case may overwrite the name, and before the
            // variable is copied into the list, after which changes to it would be lost.
            c.vars(var);
            root.set("VarTable", GffField::list(GffList({var})));
        }
        EXPECT_EQ(tagbased_scripting_enabled(&root), c.on) << c.what;
    }
    // A missing root counts as the switch being off, so callers may pass null.
    EXPECT_FALSE(tagbased_scripting_enabled(nullptr));
}

// Of the eight properties here four are reported. The first item gives three, because (15, 1) and
// (82, 124) are not tag-script powers; the item without a tag and the one whose script resolves
// give none; "Mine" gives the last.
TEST(PowerRescue, OrphansAreTagScriptPowersWhoseScriptTheSaveLacks)
{
    const std::vector<EditableItem> items{
        editable("  A_Twenty_Char_Tag_Xy  ",
                 {prop(0, 15, 329), prop(1, 15, 1), prop(2, 82, 124), prop(3, 82, 125), prop(4, 15, 513)}),
        editable("", {prop(0, 15, 329)}),           // no tag: the game runs no script
        editable("stock_item", {prop(0, 15, 329)}), // its script resolves
        editable("Mine", {prop(0, 15, 335)}),
    };
    // Stands in for the archives: one name resolves, in the lowercase form that find_orphans
    // derives from a tag.
    const ScriptResolved resolved = [](const QString& s) { return s == QLatin1String("stock_item"); };
    const std::vector<OrphanPower> found = find_orphans(items, resolved);
    ASSERT_EQ(found.size(), 4u);
    const struct {
        const char* script;
        int index;
        const char* label;
    } expected[] = {{"a_twenty_char_ta", 0, "Unique Power"},
                    {"a_twenty_char_ta", 3, "On Hit: Unique Power"},
                    {"a_twenty_char_ta", 4, "Activate Item (long range)"},
                    {"mine", 0, "Unique Power (self only)"}};
    // Results are compared by position, so they must come in item order and, within an item, in
    // property order. One item may appear several times, once for each orphaned power.
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].script_name, QLatin1String(expected[i].script)) << i;
        EXPECT_EQ(found[i].prop_index, expected[i].index) << i;
        EXPECT_EQ(found[i].label, QLatin1String(expected[i].label)) << i;
    }
    // The orphan keeps the tag as the item stores it, spaces included, beside the normalised
    // script name.
    EXPECT_EQ(found[0].tag, QStringLiteral("  A_Twenty_Char_Tag_Xy  "));
    EXPECT_EQ(found[0].item_name, QStringLiteral("item A_Twenty_Char_Tag_Xy"));

    // A subtype the given names lack reads as a plain unique power.
    const std::vector<OrphanPower> custom =
        find_orphans({items[3]}, resolved, {{329, QStringLiteral("Own")}});
    // The map passed in names 329 only, yet the power with subtype 335 is still found. The names
    // decide the label and not whether a power counts as an orphan.
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].label, QStringLiteral("Unique Power"));
}

// A name resolves when a compiled script of that name is in the save, in a listed hak or in the
// base game, whatever its letter case. The source-only script and the base game resource of
// another type show that the name alone is not enough.
TEST(PowerRescue, TheResolverCountsTheSaveItsHaksAndTheBaseGame)
{
    QTemporaryDir dir;
    const QString sav = dir.filePath(QStringLiteral("save/quick.sav"));
    const QString hak = dir.filePath(QStringLiteral("hak/one.hak"));
    const QString broken = dir.filePath(QStringLiteral("hak/broken.hak"));
    write(sav, erf_builder::build({ncs("In_Save", "x"), nss("source_only", "x")}, erf_builder::TAG_SAV));
    write(hak, erf_builder::build({ncs("in_hak", "x")}));
    write(broken, "not an archive");
    const QString game = dir.filePath(QStringLiteral("game"));
    ASSERT_TRUE(fixtures::write_install(
        game, {{"data\\scripts.bif", {{"nw_stock", 2010, "x"}, {"nw_2da", 2017, "x"}}}}));
    // The optional-like result is dereferenced unchecked, which holds because the install was
    // asserted to be written just above.
    auto base = std::make_shared<const brinmarch::KeyBifReader>(*brinmarch::KeyBifReader::for_install(game));

    brinmarch::ErfReader reader;
    // The unreadable hak comes first and the absent one last, so the hit on in_hak shows that a
    // bad archive does not stop the search of the haks after it.
    const ScriptResolved resolved =
        make_resolver(sav, {broken, hak, dir.filePath(QStringLiteral("hak/gone.hak"))}, reader, base);
    for (const char* name : {"in_save", "IN_SAVE", "in_hak", "nw_stock"})
        EXPECT_TRUE(resolved(QLatin1String(name))) << name;
    for (const char* name : {"source_only", "nw_2da", "elsewhere"})
        EXPECT_FALSE(resolved(QLatin1String(name))) << name;
    // With no save, no haks and no base game nothing resolves, not even a stock name; the base
    // reader is an optional argument.
    EXPECT_FALSE(make_resolver(std::nullopt, {}, reader)(QStringLiteral("nw_stock")));
}

// A compiled script in any source beats plain source, and plain source beats a branch inside
// another script, even when the weaker find sits in an earlier archive. Among finds of equal
// strength the first archive in the list wins.
TEST(PowerRescue, TheSearchPrefersCompiledThenSourceThenBranchAndTheFirstSource)
{
    struct Archive {
        const char* file;
        std::vector<Resource> resources;
    };
    struct Case {
        const char* name;
        std::vector<Archive> sources;
        int tier;
        const char* origin;
        QStringList scripts;
        bool needs_compile;
        const char* note;
    };
    // In the first case ring_x mentions helper_a, which mentions helper_b, which mentions ring_x
    // again. The walk over names found in the compiled bytes must therefore survive a loop and a
    // script that names itself. It copies three scripts: nw_stock is mentioned and present in the
    // archive but already resolves, and nothing mentions unused.
    const std::vector<Case> cases{
        {"compiled, with the scripts it runs that the save lacks",
         {{"a.mod",
           {ncs("ring_x", "NCS ring_x helper_a nw_stock RING_X"), ncs("helper_a", "NCS helper_b helper_a"),
            ncs("helper_b", "NCS ring_x"), ncs("nw_stock", "stock override"), ncs("unused", "x")}}},
         1,
         "a.mod",
         {"helper_a", "helper_b", "ring_x"},
         false,
         "copied 3 script(s) from a.mod"},
        {"source only",
         {{"a.mod", {nss("ring_x", "void main() {}"), ncs("other", "x")}}},
         1,
         "a.mod",
         {},
         true,
         "only source ring_x.nss found in a.mod — needs compiling"},
        {"source only, then compiled in a later source",
         {{"a.mod", {nss("ring_x", "void main() {}")}}, {"b.hak", {ncs("ring_x", "NCS")}}},
         1,
         "b.hak",
         {"ring_x"},
         false,
         "copied 1 script(s) from b.hak"},
        {"compiled and a branch in one source",
         {{"a.mod", {nss("disp", DISPATCHER), ncs("ring_x", "NCS")}}},
         1,
         "a.mod",
         {"ring_x"},
         false,
         "copied 1 script(s) from a.mod"},
        {"compiled in two sources",
         {{"a.mod", {ncs("ring_x", "A")}}, {"b.mod", {ncs("ring_x", "B")}}},
         1,
         "a.mod",
         {"ring_x"},
         false,
         "copied 1 script(s) from a.mod"},
        {"a branch, then only source in a later one",
         {{"a.mod", {nss("disp", DISPATCHER)}}, {"b.mod", {nss("ring_x", "void main() {}")}}},
         1,
         "b.mod",
         {},
         true,
         "only source ring_x.nss found in b.mod — needs compiling"},
        {"a branch",
         {{"a.mod", {nss("plain", "void main() {}"), nss("disp", DISPATCHER)}},
          {"b.mod", {nss("disp2", DISPATCHER)}}},
         2,
         "a.mod",
         {},
         false,
         "behaviour is a branch inside disp in a.mod — needs a compiled port (manual review)"},
        {"nothing; a missing and a broken archive are skipped",
         {{"gone.mod", {}}, {"broken.mod", {}}, {"c.mod", {ncs("other", "x")}}},
         0,
         "",
         {},
         false,
         nullptr},
    };
    const ScriptResolved resolved = [](const QString& s) { return s == QLatin1String("nw_stock"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QStringList paths;
        for (const Archive& a : c.sources) {
            const QString path = dir.filePath(QLatin1String(a.file));
            paths << path;
            // gone.mod is never written although its path stays in the list, and broken.mod gets
            // bytes that are no archive. The search has to pass both and still reach c.mod.
            if (QLatin1String(a.file) == QLatin1String("broken.mod"))
                write(path, "garbage");
            else if (QLatin1String(a.file) != QLatin1String("gone.mod"))
                write(path, erf_builder::build(a.resources));
        }
        const SourceMatch m = search_sources(QStringLiteral("Ring_X"), paths, resolved);
        EXPECT_EQ(m.tag, QStringLiteral("Ring_X"));
        EXPECT_EQ(m.script_name, QStringLiteral("ring_x"));
        EXPECT_EQ(m.tier, c.tier);
        EXPECT_EQ(m.origin, QLatin1String(c.origin));
        QStringList scripts;
        // The map is walked in key order, so the expected lists are alphabetical and say nothing
        // about the order in which scripts were found.
        for (const auto& [key, bytes] : m.scripts) {
            EXPECT_EQ(key.second, RES_TYPE_NCS);
            scripts << key.first;
        }
        EXPECT_EQ(scripts, c.scripts);
        EXPECT_EQ(m.needs_compile, c.needs_compile);
        // A null note means that no note at all is expected. The others are decoded as UTF-8
        // because they hold a long dash, which Latin-1 cannot express.
        EXPECT_EQ(m.notes, c.note ? QStringList{QString::fromUtf8(c.note)} : QStringList());
        // A match can be packed without further work only at tier 1 with compiled bytes in hand; a
        // tier 1 match with source alone still needs the compiler.
        EXPECT_EQ(m.auto_rescuable(), c.tier == 1 && !c.needs_compile);
        if (c.tier == 2) {
            EXPECT_EQ(m.dispatcher, QStringLiteral("disp"));
            EXPECT_EQ(m.branch_source, QLatin1String(RING_BRANCH));
        }
    }
}

// Four tags give three matches: the second "b" folds into the first, and the results follow the
// order in which tags were first given. A tag that cannot name a script still gets its entry, at
// tier 0, so the caller can report it.
TEST(PowerRescue, TheSearchGivesOneMatchPerTagInFirstSeenOrderAndSkipsTagsNoScriptCanHave)
{
    QTemporaryDir dir;
    const QString mod = dir.filePath(QStringLiteral("a.mod"));
    // The archive does hold ring_x, so a search that dropped the folder part of "../ring_x" would
    // find a script and fail the tier 0 check.
    write(mod, erf_builder::build({ncs("b", "x"), ncs("ring_x", "x"), nss("disp", DISPATCHER)}));
    const std::vector<SourceMatch> found = search_sources_many(
        {QStringLiteral("b"), QStringLiteral("../ring_x"), QStringLiteral("Ring_X"), QStringLiteral("b")},
        {mod});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].tag, QStringLiteral("b"));
    EXPECT_EQ(found[0].tier, 1);
    EXPECT_EQ(found[1].tag, QStringLiteral("../ring_x"));
    EXPECT_EQ(found[1].tier, 0);
    EXPECT_EQ(found[2].tier, 1);
}

// Names are lowercased before they are compared, so Inc_A of the module hides inc_a of the later
// hak. The compiled inc_c is left out, and the missing and unreadable archives between the two
// good ones are passed over.
TEST(PowerRescue, TheIncludePoolTakesEachNameFromTheFirstArchiveHoldingIt)
{
    QTemporaryDir dir;
    const QString mod = dir.filePath(QStringLiteral("a.mod"));
    const QString broken = dir.filePath(QStringLiteral("broken.hak"));
    const QString hak = dir.filePath(QStringLiteral("b.hak"));
    // The lone byte 0xE9 is not valid UTF-8. It has to come out as U+00E9, which shows that script
    // text is decoded as a single-byte encoding.
    write(mod, erf_builder::build({nss("Inc_A", "from a \xe9"), ncs("inc_c", "compiled")}));
    write(broken, "garbage");
    write(hak, erf_builder::build({nss("inc_a", "from b"), nss("inc_b", "b")}));
    const ScriptSources pool =
        gather_nss_sources({mod, dir.filePath(QStringLiteral("gone.mod")), broken, hak});
    EXPECT_EQ(pool, (ScriptSources{{QStringLiteral("inc_a"), QStringLiteral("from a \u00e9")},
                                   {QStringLiteral("inc_b"), QStringLiteral("b")}}));
}

// The tag comparison is found whatever its letter case, then the text is taken back to the "if"
// that opens it and on to the matching brace. With nested braces the count must return to zero, so
// the first case ends at its second closing brace and drops the text after it.
TEST(PowerRescue, ABranchRunsFromItsIfThroughItsClosingBrace)
{
    // Longer than the 400 characters kept after the comparison when no closed block is found, so
    // that the cut shows in the result.
    const QString tail(450, QLatin1Char('x'));
    // In the case with no brace, the semicolon takes one of the 400 characters after the
    // comparison, which leaves 399 of the tail. In the case that never closes, nine characters
    // stand between the comparison and the tail, so 391 of the tail remain, and the text starts at
    // GetTag instead of the "if".
    const struct {
        const char* name;
        QString text;
        QString branch;
    } cases[] = {
        {"nested braces", QStringLiteral("a; if (GetTAG(o)==\"RING_X\") { if (b) { c(); } }\nrest"),
         QStringLiteral("if (GetTAG(o)==\"RING_X\") { if (b) { c(); } }")},
        {"no if before it", QStringLiteral("x = GetTag(o) == \"ring_x\" ? f() : g(); { h(); } }"),
         QStringLiteral("GetTag(o) == \"ring_x\" ? f() : g(); { h(); }")},
        {"no brace after it",
         QStringLiteral("0123456789") + QStringLiteral("s = GetTag(o) == \"ring_x\";") + tail,
         QStringLiteral("0123456789") + QStringLiteral("s = GetTag(o) == \"ring_x\";") + tail.left(400 - 1)},
        {"braces that never close", QStringLiteral("if (GetTag(o) == \"ring_x\") { a(); ") + tail,
         (QStringLiteral("GetTag(o) == \"ring_x\") { a(); ") + tail)
             .left(QStringLiteral("GetTag(o) == \"ring_x\"").size() + 400)},
        {"another name only", QStringLiteral("if (GetTag(o) == \"ring_y\") { a(); }"), QString()},
        {"the activated item's tag", QStringLiteral("if (GetTag(GetItemActivated()) == \"ring_x\") { a(); }"),
         QStringLiteral("if (GetTag(GetItemActivated()) == \"ring_x\") { a(); }")},
    };
    // A text that does not compare with the wanted name gives an empty string, which is how a
    // caller learns that a script holds no branch for the tag.
    for (const auto& c : cases)
        EXPECT_EQ(extract_branch(c.text, QStringLiteral("ring_x")), c.branch) << c.name;
}

// Compiled bytes turn a tier 2 match into one that can be packed, stored under the script name
// with the compiled type. The old notes are replaced, not added to, and the include count is
// dropped from the note when no includes are given.
TEST(PowerRescue, APortedBranchBecomesAPackableMatch)
{
    SourceMatch branch{QStringLiteral("Ring_X"), QStringLiteral("ring_x"), 2, QStringLiteral("a.mod")};
    branch.dispatcher = QStringLiteral("disp");
    branch.notes << QStringLiteral("old note");
    const SourceMatch three = rescuable_from_compile(branch, "NCS", {"a", "b", "c"});
    EXPECT_TRUE(three.auto_rescuable());
    EXPECT_EQ(three.notes, QStringList{QStringLiteral("compiled from disp (+3 include)")});
    EXPECT_EQ(three.scripts,
              (std::map<ScriptKey, QByteArray>{{{QStringLiteral("ring_x"), RES_TYPE_NCS}, "NCS"}}));
    EXPECT_EQ(rescuable_from_compile(branch, "NCS").notes, QStringList{QStringLiteral("compiled from disp")});
}

// The name is a fixed prefix and eight hex digits, derived from the save's name alone. The same
// save must give the same name on each run, since a second rescue adds to the hak that the first
// one made.
TEST(PowerRescue, TheRescueHakNameNeverMeetsTheAppearanceFixes)
{
    const QString name = rescue_hak_name_for(QStringLiteral("000001 - Fix"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^hmpw_[0-9a-f]{8}$")).match(name).hasMatch())
        << name.toStdString();
    EXPECT_EQ(name, rescue_hak_name_for(QStringLiteral("000001 - Fix")));
    EXPECT_NE(name, rescue_hak_name_for(QStringLiteral("000002 - Fix")));
}

namespace
{

GffStruct hak_entry(const char* name)
{
    GffStruct s(8);
    s.set("Mod_Hak", text(name));
    return s;
}

// The tag also serves as the item's name, so a label or note in a failing test points back to the
// item.
GffStruct power_item(const char* tag, std::int64_t prop_name, std::int64_t subtype)
{
    GffStruct s(0);
    s.set("BaseItem", integer(52));
    s.set("Tag", text(tag));
    s.set("LocalizedName", loc(tag));
    s.set("PropertiesList", GffField::list(GffList({make_property_struct(prop_name, subtype, 3, 1)})));
    return s;
}

// A save whose player carries a ring with a unique power of a module it came from, a stock
// amulet, a cape whose script a listed hak holds, and a tagless rod; a user folder with that
// module, a user's hak and the game's scripts.
class RescueTest : public ::testing::Test
{
protected:
    // The install, the haks and the module live in m_dir and are written once per test; open()
    // rebuilds only the save. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(fixtures::write_install(game(), {{"data\\scripts.bif", {{"nw_stock", 2010, "stock"}}}}));
        write(path(QStringLiteral("user/hak/cape.hak")), erf_builder::build({ncs("cape_z", "NCS")}));
        // Holds the fixture's only definition of DoRing, which the ring's branch calls. The module
        // has no such helper, so a port succeeds only when includes are gathered from the haks as
        // well.
        write(path(QStringLiteral("user/hak/cep2_core0.hak")),
              erf_builder::build({nss("zz_helpers", HELPERS)}));
        // The module has no script named ring_x, compiled or as source, just the dispatcher, which
        // makes the ring a tier 2 match until a test replaces the module.
        set_module({nss("disp", DISPATCHER), nss("x2_inc_switches", "// defines: X2_ITEM_EVENT_ACTIVATE\n")});
        open();
    }

    static constexpr const char* HELPERS = "// defines: DoRing\nvoid DoRing()\n{\n}\n";

    // Replaces the whole module archive under the same name. A test may call it midway, and the
    // next scan sees the new content because scan() passes no reader that could remember the old
    // one.
    void set_module(const std::vector<Resource>& resources)
    {
        write(path(QStringLiteral("user/modules/Home Module.mod")),
              erf_builder::build(resources, erf_builder::TAG_MOD));
    }

    // Writes a new save and opens it in a new editor, dropping staged edits and undo history,
    // while haks and manifest in m_dir stay. The change runs after the fixture's own fields are
    // set and before the save is written, so it can override them. References taken from ed()
    // earlier are invalid afterwards.
    void open(const std::function<void(GffStruct& module_root)>& change = {})
    {
        save_builder::Parts parts = save_builder::synthetic_parts();
        GffStruct& root = parts.module.root;
        // The name is given as "Cape" while the file on disk is cape.hak, so the cape's power
        // resolves only if the hak name is lowercased on the way to a path, at least where file
        // names are case-sensitive.
        root.set("Mod_HakList", GffField::list(GffList({hak_entry("cep2_core0"), hak_entry("Cape")})));
        GffStruct& player = root.get_list("Mod_PlayerList")->structs[0];
        // The ring has to stay first, as a test expects its path to be entry 0 of ItemList. Each
        // of the other three is left out of the orphans for a reason of its own.
        player.set("ItemList",
                   GffField::list(GffList({power_item("Ring_X", 15, 329), power_item("NW_STOCK", 82, 125),
                                           power_item("cape_z", 15, 359), power_item("", 15, 329)})));
        if (change) change(root);
        // Emplacing a new temporary folder deletes the previous one with its save, while the old
        // editor lives on until it is replaced below. Nothing in between may use ed().
        m_saves.emplace();
        const QString folder = save_builder::write_save(m_saves->filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Rescue"), parts);
        m_editor = std::make_unique<SaveEditor>(SaveGame{folder});
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString game() const { return path(QStringLiteral("game")); }
    QString hak_folder() const { return path(QStringLiteral("user/hak")); }
    // The text is the save folder's name as given in open(); the two should change together so
    // that the hak name belongs to the save under test.
    QString hak_name() const { return rescue_hak_name_for(QStringLiteral("000001 - Rescue")); }
    QString hak_file() const { return QDir(hak_folder()).filePath(hak_name() + QStringLiteral(".hak")); }
    SaveEditor& ed() { return *m_editor; }

    std::shared_ptr<const brinmarch::KeyBifReader> base() const
    {
        return std::make_shared<const brinmarch::KeyBifReader>(*brinmarch::KeyBifReader::for_install(game()));
    }

    // The snapshot on this thread, the search on another, as the window does it.
    RescueScan scan()
    {
        const RescueSnapshot snapshot = rescue_snapshot(ed(), hak_folder());
        const QStringList sources = rescue_sources(path(QStringLiteral("user")));
        RescueScan out;
        // The worker gets the snapshot, not the editor, so the editor is touched by one thread
        // only. Capturing locals by reference is sound because the join comes before the return.
        std::thread worker([&] { out = scan_for_rescue(snapshot, sources, base()); });
        worker.join();
        return out;
    }

    std::unique_ptr<Compiler> fake()
    {
        auto compiler = std::make_unique<Compiler>(FAKE, std::nullopt);
        // The compiler's temporary files go inside m_dir, so they vanish with the test; the folder
        // is made before the compiler is told of it.
        QDir().mkpath(path(QStringLiteral("tmp")));
        compiler->set_temp_root(path(QStringLiteral("tmp")));
        return compiler;
    }

    // The control is passed by reference and not copied, so that a test can cancel from another
    // thread while the port runs. The call returns only after the worker has ended, so the control
    // and the compiler outlive the compile.
    PortOutcome port(const SourceMatch& match, const CompileControl& control)
    {
        auto compiler = fake();
        const CompileFunction compile = [&](const QString& source, const ScriptLibrary& library) {
            return compiler->compile(source, library, &control);
        };
        PortOutcome out;
        std::thread worker([&] {
            // The filter keeps the paths that contain ".hak", since the modules reach port_branch
            // through their folder instead.
            out = port_branch(match, path(QStringLiteral("user/modules")),
                              rescue_sources(path(QStringLiteral("user"))).filter(QStringLiteral(".hak")),
                              compile, &control);
        });
        worker.join();
        return out;
    }

    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value.
    // The empty match returned otherwise avoids calling front() on an empty vector.
    SourceMatch ring_match()
    {
        const RescueScan s = scan();
        EXPECT_EQ(s.matches.size(), 1u);
        return s.matches.empty() ? SourceMatch{} : s.matches.front();
    }

    // Members are destroyed in reverse order: the editor goes first, then the save folder it was
    // opened on, then the user folder and install.
    QTemporaryDir m_dir;
    std::optional<QTemporaryDir> m_saves;
    std::unique_ptr<SaveEditor> m_editor;
};

} // namespace

TEST_F(RescueTest, TheScanFindsOnlyTheRingOrphanedAndItsBranchInTheModule)
{
    const RescueScan s = scan();
    ASSERT_EQ(s.orphans.size(), 1u); // the stock amulet and the cape resolve; the rod has no tag
    EXPECT_EQ(s.orphans[0].tag, QStringLiteral("Ring_X"));
    EXPECT_EQ(s.orphans[0].label, QStringLiteral("Unique Power"));
    EXPECT_EQ(s.orphans[0].item_path, (GffPath{{Bytes("ItemList"), 0}}));
    ASSERT_EQ(s.matches.size(), 1u);
    EXPECT_EQ(s.matches[0].tier, 2);
    EXPECT_EQ(s.matches[0].origin, QStringLiteral("Home Module.mod"));
    EXPECT_EQ(s.matches[0].branch_source, QLatin1String(RING_BRANCH));

    // A module that ships the script compiled gives it with what it runs, but never a stock
    // script it overrides.
    set_module(
        {ncs("ring_x", "NCS ring_helper nw_stock"), ncs("ring_helper", "NCS"), ncs("nw_stock", "override")});
    const RescueScan compiled = scan();
    ASSERT_EQ(compiled.matches.size(), 1u);
    QStringList scripts;
    for (const auto& [key, bytes] : compiled.matches[0].scripts)
        scripts << key.first;
    EXPECT_EQ(scripts, (QStringList{"ring_helper", "ring_x"}));

    // One reader for the resolver and the search reads each archive's directory once, though
    // the listed haks are both resolved against and searched.
    brinmarch::ErfReader reader;
    // The scan's result is thrown away; the run serves to fill the reader's count. This reader is
    // new, so none of the earlier scans add to it.
    scan_for_rescue(rescue_snapshot(ed(), hak_folder()), rescue_sources(path(QStringLiteral("user"))), base(),
                    &reader);
    EXPECT_EQ(reader.parse_count(), 4); // the save, the module and two haks
}

// Follows one power through the whole path: scan, port, pack, list, scan again, remove. The second
// scan is the real proof, since it finds the ring's script through the hak list as staged in the
// editor.
TEST_F(RescueTest, APortedPowerIsPackedIntoTheRescueHakAndTheHakListChangeStaged)
{
    // Taken before the first write, so that the comparison after the removal also covers the
    // manifest and any temporary file left behind.
    const auto before = save_builder::snapshot(hak_folder());
    const PortOutcome ported = port(ring_match(), CompileControl());
    ASSERT_TRUE(ported.ported) << ported.error.toStdString();
    EXPECT_EQ(ported.ported->notes, QStringList{QStringLiteral("compiled from disp (+1 include)")});

    const RescueSummary s = apply_rescue(ed(), {*ported.ported}, hak_folder(), hak_name());
    EXPECT_EQ(s.powers, 1);
    EXPECT_EQ(s.scripts, 1);
    EXPECT_EQ(s.hak, hak_name() + QStringLiteral(".hak"));
    const std::map<QString, Bytes> packed = hak_contents(hak_file());
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed.begin()->first, QStringLiteral("ring_x.ncs"));
    EXPECT_TRUE(packed.begin()->second.startsWith("NCS V1.0")) << packed.begin()->second.toStdString();
    EXPECT_EQ(rescue_hak_manifest(hak_folder()), QStringList{hak_name() + QStringLiteral(".hak")});
    // The new hak goes to the end of the list and the existing entries keep their order and letter
    // case.
    EXPECT_EQ(module_hak_names(ed()), (QStringList{"cep2_core0", "Cape", hak_name()}));
    // Without this check the loop below would pass on an empty list and prove nothing about where
    // the change was staged.
    ASSERT_FALSE(ed().pending_changes().empty());
    for (const PendingChange& row : ed().pending_changes())
        EXPECT_EQ(row.where, RESCUE_WHERE);

    // Now the ring resolves through the listed hak.
    EXPECT_TRUE(scan().orphans.empty());

    // Removing the rescued powers gives the hak folder back as it was; the staged entry stays
    // with the session.
    EXPECT_EQ(remove_rescue_haks(hak_folder()), 1);
    EXPECT_EQ(save_builder::snapshot(hak_folder()), before);
    EXPECT_TRUE(rescue_hak_manifest(hak_folder()).isEmpty());
}

// Each failure must come back as text in the outcome, with no ported match, so that nothing is
// left to hand to apply_rescue.
TEST_F(RescueTest, ACompileErrorATimeOutAndACancelAreReportedAndPackNothing)
{
    SourceMatch match = ring_match();
    using std::chrono::milliseconds;
    // Makes the fake compiler stay busy far longer than the 300 milliseconds allowed, so the limit
    // and not the end of the compile stops it.
    const char* const hang = "if (GetTag(o) == \"ring_x\") {\n    // fake: sleep 30\n}";
    // Each hanging case shortens one limit to 300 milliseconds and leaves the others at their
    // defaults, so the message shows which one fired: the single compile, the whole port or the
    // cancel. In the first case the error is counted from the start of the branch, whose second
    // line holds the unknown name, and not from the start of the text given to the compiler.
    const struct {
        const char* name;
        const char* branch;
        milliseconds per_compile;
        milliseconds per_port;
        std::optional<milliseconds> cancel_after;
        const char* error;
    } cases[] = {
        {"an identifier nothing defines", "if (GetTag(o) == \"ring_x\") {\n    // needs: Nowhere\n}",
         COMPILE_TIMEOUT, PORT_DEADLINE, std::nullopt,
         "line 2 of the branch: NSC1020: Undeclared identifier \"Nowhere\""},
        {"a compile that hangs", hang, milliseconds(300), PORT_DEADLINE, std::nullopt,
         "failed to run compiler: timed out after 0.3 seconds"},
        {"a port past its deadline", hang, COMPILE_TIMEOUT, milliseconds(300), std::nullopt,
         "failed to run compiler: the port took longer than 0.3 seconds"},
        {"a port the player cancels", hang, COMPILE_TIMEOUT, PORT_DEADLINE, milliseconds(300),
         "failed to run compiler: cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        match.branch_source = QLatin1String(c.branch);
        CompileControl control(c.per_compile, c.per_port);
        // The thread is started in each case and returns at once when there is nothing to cancel,
        // which keeps a single join for all. The join must come before the control goes out of
        // scope, as the thread refers to it.
        std::thread canceller([&] {
            if (!c.cancel_after) return;
            std::this_thread::sleep_for(*c.cancel_after);
            control.cancel();
        });
        const PortOutcome out = port(match, control);
        canceller.join();
        EXPECT_FALSE(out.ported);
        EXPECT_EQ(out.error, QLatin1String(c.error));
    }
}

// Covers the three reasons for not packing: a branch to port, source to compile and nothing found.
// Each gives one note under the item's tag, in the order given, and a run with nothing to pack
// neither creates the hak nor stages an edit.
TEST_F(RescueTest, MatchesThatNeedWorkAreNotedAndNothingIsWritten)
{
    SourceMatch branch = ring_match();
    SourceMatch source_only{QStringLiteral("Amulet"), QStringLiteral("amulet"), 1, QStringLiteral("a.mod")};
    source_only.needs_compile = true;
    // Tier is left at its default, which the last note shows to be 0.
    const SourceMatch nothing{QStringLiteral("Rod"), QStringLiteral("rod")};
    const RescueSummary s = apply_rescue(ed(), {branch, source_only, nothing}, hak_folder(), hak_name());
    EXPECT_EQ(s.notes, (QStringList{"Ring_X: not auto-rescuable (tier 2)",
                                    "Amulet: not auto-rescuable (tier 1, needs compiling)",
                                    "Rod: not auto-rescuable (tier 0)"}));
    EXPECT_EQ(s.powers, 0);
    EXPECT_TRUE(s.hak.isEmpty());
    EXPECT_FALSE(ed().has_edits());
    EXPECT_FALSE(QFileInfo::exists(hak_file()));
}

// The second run merges into the existing hak instead of writing it anew, counts only its own
// script, and does not list the hak a second time.
TEST_F(RescueTest, ASecondRescueKeepsWhatTheFirstPacked)
{
    const SourceMatch ring = rescuable_from_compile(ring_match(), "ring v1");
    apply_rescue(ed(), {ring}, hak_folder(), hak_name());
    SourceMatch other{QStringLiteral("Other"), QStringLiteral("other"), 1, QStringLiteral("a.mod")};
    other.scripts[{QStringLiteral("other"), RES_TYPE_NCS}] = "other";
    const RescueSummary s = apply_rescue(ed(), {other}, hak_folder(), hak_name());
    EXPECT_EQ(s.scripts, 1);
    EXPECT_EQ(hak_contents(hak_file()),
              (std::map<QString, Bytes>{{"other.ncs", "other"}, {"ring_x.ncs", "ring v1"}}));
    EXPECT_EQ(module_hak_names(ed()), (QStringList{"cep2_core0", "Cape", hak_name()}));
}

// Checks rollback both with and without a hak from an earlier run. With one, the old bytes must
// come back; without one, neither hak nor manifest may remain.
TEST_F(RescueTest, AFailureLeavesNothingStagedAndTheHakFolderAsItWas)
{
    // An earlier run's hak, which the save may list: a failed run must give it back unchanged.
    apply_rescue(ed(), {rescuable_from_compile(ring_match(), "earlier")}, hak_folder(), hak_name());
    SourceMatch other{QStringLiteral("Other"), QStringLiteral("other"), 1, QStringLiteral("a.mod")};
    other.scripts[{QStringLiteral("other"), RES_TYPE_NCS}] = "other";

    const struct {
        const char* name;
        std::function<void(GffStruct&)> change;
        const char* message;
    } cases[] = {
        {"no hak list", [](GffStruct& root) { root.set("Mod_HakList", GffField::list({})); },
         "module has no Mod_HakList to extend"},
        {"a hak list entry without a name, met after the hak was written",
         [](GffStruct& root) { root.set("Mod_HakList", GffField::list(GffList({GffStruct(8)}))); },
         "the first entry of Mod_HakList has no Mod_Hak name to copy"},
    };
    // The order is fixed: the first round relies on the hak packed at the top of the test, and the
    // second starts by removing it.
    for (const bool earlier : {true, false}) {
        if (!earlier) {
            remove_rescue_haks(hak_folder());
        }
        // Taken inside the loop because the removal changes the folder; each round needs its own
        // picture of the state to return to.
        const auto before = save_builder::snapshot(hak_folder());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (earlier ? ", after an earlier run" : ""));
            // Gives each case an editor without edits or history, while the hak folder keeps what
            // the round started with.
            open(c.change);
            const GffStruct root_before = ed().module_root();
            try {
                apply_rescue(ed(), {other}, hak_folder(), hak_name());
                // Reached only if no exception was thrown. The catch takes SaveEditError alone, so
                // another type would escape and fail the test as well.
                ADD_FAILURE() << "applied";
            } catch (const SaveEditError& e) {
                EXPECT_EQ(e.message(), QLatin1String(c.message));
            }
            EXPECT_FALSE(ed().has_edits());
            // Undo and redo are checked apart from the edits: a change staged and then undone
            // would leave no edit but could still be redone.
            EXPECT_FALSE(ed().can_undo());
            EXPECT_FALSE(ed().can_redo());
            EXPECT_TRUE(ed().module_root() == root_before);
            EXPECT_EQ(save_builder::snapshot(hak_folder()), before);
        }
    }

    // A hak folder that cannot be made is a file error, with nothing staged.
    open();
    // A plain file stands where a parent folder is needed, so the hak folder cannot be created.
    // This surfaces as IoError and not as the SaveEditError that a bad hak list gives.
    const QString blocked = path(QStringLiteral("blocked"));
    write(blocked, "a file where the folder should be");
    EXPECT_THROW(apply_rescue(ed(), {other}, blocked + QStringLiteral("/hak"), hak_name()),
                 brinmarch::IoError);
    EXPECT_FALSE(ed().has_edits());
}

// Seen from user/hak, "../ring" leads to user/ring.hak, which does hold ring_x. If such a name
// were followed, the ring would no longer be an orphan. Both slash directions are tried, as the
// text comes from the save and not from the file system.
TEST_F(RescueTest, AHakNameFromTheSaveBecomesAPathOnlyWhenItIsAPlainName)
{
    // A hak beside the hak folder that would resolve the ring, reached only by a name with a
    // folder part.
    write(path(QStringLiteral("user/ring.hak")), erf_builder::build({ncs("ring_x", "NCS")}));
    open([](GffStruct& root) {
        root.get_list("Mod_HakList")->structs.push_back(hak_entry("../ring"));
        root.get_list("Mod_HakList")->structs.push_back(hak_entry("..\\ring"));
    });
    const RescueSnapshot snapshot = rescue_snapshot(ed(), hak_folder());
    // The names with a folder part are dropped, while the plain ones keep their list order and are
    // lowercased, so "Cape" becomes cape.hak.
    EXPECT_EQ(snapshot.save_haks, (QStringList{QDir(hak_folder()).filePath(QStringLiteral("cep2_core0.hak")),
                                               QDir(hak_folder()).filePath(QStringLiteral("cape.hak"))}));
    const RescueScan s = scan();
    ASSERT_EQ(s.orphans.size(), 1u);
    EXPECT_EQ(s.orphans[0].tag, QStringLiteral("Ring_X"));
}

namespace
{

// A disk that fails the n-th write of a hak, either at its flush or as a whole.
class HakWriteFailingOps : public quillmoor::FileOps
{
public:
    HakWriteFailingOps(int fail_at, bool at_flush) : m_fail_at(fail_at), m_at_flush(at_flush) {}
    void write_file(const QString& path, const QByteArray& bytes) override
    {
        // The order of the tests matters: the count grows only for hak paths, so writes of the
        // manifest do not shift it, and it grows in both modes, because sync_file reads it too. A
        // failure here comes before the real write, so the target is left untouched.
        if (path.endsWith(QStringLiteral(".hak")) && ++m_writes == m_fail_at && !m_at_flush)
            throw brinmarch::IoError(path, QStringLiteral("No space left on device"));
        FileOps::write_file(path, bytes);
    }
    void sync_file(QFileDevice& file, const QString& path) override
    {
        // The real flush runs first, so the bytes may already be in the file when the error is
        // thrown; the caller has to clean up a file that exists.
        FileOps::sync_file(file, path);
        if (path.endsWith(QStringLiteral(".hak")) && m_writes == m_fail_at && m_at_flush)
            throw brinmarch::IoError(path, QStringLiteral("Input/output error"));
    }

private:
    int m_fail_at;
    bool m_at_flush;
    int m_writes = 0;
};

// Installs the given operations for its own lifetime and puts the earlier ones back even when a
// test leaves early. It keeps a bare pointer, so the operations must be declared before the guard
// in order to be destroyed after it.
struct FileOpsGuard {
    explicit FileOpsGuard(quillmoor::FileOps* ops) : previous(quillmoor::set_file_ops(ops)) {}
    ~FileOpsGuard() { quillmoor::set_file_ops(previous); }
    quillmoor::FileOps* previous;
};

} // namespace

// A hak whose flush fails is a repair that fails, with nothing left; a repair that fails once
// its hak is written, and whose hak then cannot be put back, says what it could not put back.
TEST_F(RescueTest, AHakWriteOrPutBackThatFailsIsReportedAsAFailure)
{
    SourceMatch other{QStringLiteral("Other"), QStringLiteral("other"), 1, QStringLiteral("a.mod")};
    other.scripts[{QStringLiteral("other"), RES_TYPE_NCS}] = "other";

    // The hak's flush fails: nothing staged, no hak and no manifest left.
    {
        const auto before = save_builder::snapshot(hak_folder());
        // Fails the flush that belongs to the first hak write. The enclosing block ends the guard,
        // so the rescue after it runs on the normal file operations again.
        HakWriteFailingOps ops(1, true);
        FileOpsGuard guard(&ops);
        // Gives the error's text, or an empty string when nothing was thrown, which then fails the
        // check below. It catches the general type because this test cares about the cause being
        // reported and not about the class that carries it.
        const QString text = [&] {
            try {
                apply_rescue(ed(), {other}, hak_folder(), hak_name());
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        }();
        EXPECT_TRUE(text.contains(QStringLiteral("Input/output error"))) << text.toStdString();
        EXPECT_FALSE(ed().has_edits());
        EXPECT_EQ(save_builder::snapshot(hak_folder()), before);
    }

    // An earlier run's hak, written over by a run that fails after, cannot be put back.
    apply_rescue(ed(), {rescuable_from_compile(ring_match(), "earlier")}, hak_folder(), hak_name());
    open([](GffStruct& root) { root.set("Mod_HakList", GffField::list(GffList({GffStruct(8)}))); });
    // Created after the earlier rescue, so its count starts with the failing run: write 1 replaces
    // the hak and goes through, the nameless list entry then fails the run, and write 2, the
    // putting back, is refused.
    HakWriteFailingOps ops(2, false);
    FileOpsGuard guard(&ops);
    try {
        apply_rescue(ed(), {other}, hak_folder(), hak_name());
        ADD_FAILURE() << "applied";
    } catch (const SaveEditError& e) {
        // The cause of the failure comes first in the message. The failed restore is added to it
        // with the hak's path and the disk's reason, and must not take its place.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("the first entry of Mod_HakList has no Mod_Hak name")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("could not be put back")) &&
                    e.message().contains(hak_file()) && e.message().contains(QStringLiteral("No space left")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(ed().has_edits());
}

// A removal that cannot delete a hak it lists says which and why, keeps it listed so it can be
// removed later, and still deletes the others.
TEST_F(RescueTest, ARemovalThatCannotDeleteAHakSaysSoAndKeepsItListed)
{
    apply_rescue(ed(), {rescuable_from_compile(ring_match(), "ring")}, hak_folder(), hak_name());
    const QString name = hak_name() + QStringLiteral(".hak");
    // A second name of the repair's form that cannot be deleted as a file: a folder of the player's.
    const QString stuck = QStringLiteral("hmpw_0123abcd.hak");
    // The folder inside matters: a directory that is not empty cannot be removed by deleting a
    // file or by a plain directory removal.
    ASSERT_TRUE(QDir().mkpath(QDir(hak_folder()).filePath(stuck + QStringLiteral("/inside"))));
    // Adds the name to the manifest by hand, as though a rescue had made it, because the removal
    // works from the hak names listed there.
    rescue_haks(hak_folder()).record({stuck});
    ASSERT_EQ(rescue_hak_manifest(hak_folder()).size(), 2);
    try {
        remove_rescue_haks(hak_folder());
        ADD_FAILURE() << "reported as removed";
    } catch (const SaveEditError& e) {
        // One of the two is deleted, and the message names only the one that stayed. The manifest
        // is then cut down to that name, so a later removal tries it again without looking for the
        // hak already gone.
        EXPECT_TRUE(e.message().contains(QStringLiteral("deleted 1 of 2")) && e.message().contains(stuck))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(name)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(hak_file()));
    EXPECT_TRUE(QFileInfo::exists(QDir(hak_folder()).filePath(stuck + QStringLiteral("/inside"))));
    EXPECT_EQ(rescue_hak_manifest(hak_folder()), QStringList{stuck});
}

// On a hak folder that cannot be written at all, nothing is reported removed, and the hak and
// its listing stay for a later removal.
TEST_F(RescueTest, ARemovalFromAReadOnlyHakFolderSaysNothingWasRemoved)
{
    const QString folder = path(QStringLiteral("locked/hak"));
    // A separate folder is used so that the small file system, of 4 shifted left by 20, or 4194304
    // bytes, does not cover the fixture's usual hak folder.
    small_disk::Disk disk(folder, qint64(4) << 20);
    // Mounting depends on the rights of the machine that runs the tests, so the test is skipped
    // where it is not possible instead of failing.
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    apply_rescue(ed(), {rescuable_from_compile(ring_match(), "ring")}, folder, hak_name());
    const QString file = QDir(folder).filePath(hak_name() + QStringLiteral(".hak"));
    ASSERT_TRUE(QFileInfo::exists(file));
    // Has to come after the rescue, which needs to write the hak and the manifest to this same
    // disk.
    ASSERT_TRUE(disk.make_read_only());
    try {
        remove_rescue_haks(folder);
        ADD_FAILURE() << "reported as removed";
    } catch (const SaveEditError& e) {
        // The bracket after the hak's name shows that the reason is given per hak. The count of 0
        // of 1 keeps a removal that did nothing from looking like a partial success.
        EXPECT_TRUE(e.message().contains(QStringLiteral("deleted 0 of 1")) &&
                    e.message().contains(hak_name() + QStringLiteral(".hak (")) &&
                    e.message().contains(QStringLiteral("Read-only file system")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(file));
    // The manifest is on the same read-only disk, so it still lists the hak, in step with the file
    // that is still there.
    EXPECT_EQ(rescue_hak_manifest(folder), QStringList{hak_name() + QStringLiteral(".hak")});
}
