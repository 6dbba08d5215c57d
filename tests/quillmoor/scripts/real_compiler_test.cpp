// The compiler driver and the script port against the real nwn_script_comp, which ./dev test
// builds into the build tree from ../shared/tools; the tests skip without it or without the
// game's nwscript.nss (the declarations of every game function and constant) in ../shared/fixtures.
#include "quillmoor/edits/power_rescue.h"
#include "quillmoor/scripts/script_compiler.h"
#include "quillmoor/scripts/script_port.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/folder_tree.h"
#include "support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;

namespace
{

// The path is fixed at build time. SetUp skips when nothing executable is there, so a checkout
// without the tool does not count as failing.
const QString REAL = QStringLiteral(NWSCRIPT_COMPILER);
// The path has no extension, because the test adds .nss for the source and .ncs for the compiled
// script it must match.
const QString SHIPPED = QStringLiteral(QUILLMOOR_SOURCE_DIR "/src/quillmoor/data/prc_recompute/prc_recompute");

// Gives empty bytes when the file cannot be opened, the same as for an empty file, so a test that
// depends on the file must check for emptiness itself.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stand-ins for the base game's include that names the item events, and for a module's helpers.
const char SWITCHES[] = "const int X2_ITEM_EVENT_ACTIVATE = 0;\n"
                        "int GetUserDefinedItemEventNumber(object oObject = OBJECT_SELF)\n"
                        "{\n"
                        "    return GetLocalInt(oObject, \"X2_L_LAST_ITEM_EVENT\");\n"
                        "}\n";
// HmSay is reached only through hm_heal, which includes hm_say itself, so a port that needs HmHeal
// must find hm_say in the library without listing it as an include of its own.
const char SAY[] = "void HmSay(object oPC, string sText)\n"
                   "{\n"
                   "    SendMessageToPC(oPC, sText);\n"
                   "}\n";
const char HEAL[] = "#include \"hm_say\"\n"
                    "void HmHeal(object oPC)\n"
                    "{\n"
                    "    ApplyEffectToObject(DURATION_TYPE_INSTANT, EffectHeal(10), oPC);\n"
                    "    HmSay(oPC, \"Healed.\");\n"
                    "}\n";

// Gives each test its own folder and the game's declarations, and runs the real compiler with its
// temporary folders under tmp/. The tests use library() for the scripts a compile may include and
// compiler() for a driver without a game folder.
class RealCompilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once and keeps the test body from running, so no test
        // meets a missing tool or an empty m_nwscript.
        if (!QFileInfo(REAL).isExecutable())
            GTEST_SKIP() << "the real compiler was not built (./dev test builds it into "
                         << QFileInfo(REAL).path().toStdString()
                         << " when ../shared is beside the checkout and nim is installed)";
        const QString nwscript = corpus::find(QStringLiteral("nss/nwscript.nss"));
        if (nwscript.isEmpty()) GTEST_SKIP() << "no nss/nwscript.nss (../shared/fixtures is absent)";
        ASSERT_TRUE(m_dir.isValid());
        folder_tree::make_dir(tmp());
        // Latin-1 turns each byte into one character and back, so toLatin1() in the dispatcher
        // test puts the same bytes into the hak as the fixture file holds.
        m_nwscript = QString::fromLatin1(read_all(nwscript));
    }

    QString tmp() const { return m_dir.filePath(QStringLiteral("tmp")); }

    // Every compile needs nwscript.nss; without a game it comes from the include folder.
    ScriptLibrary library(ScriptSources sources = {}) const
    {
        // The list was taken by value, so the declarations go onto a copy and the caller's list
        // stays as it was. Each call makes a new library object, even for equal sources.
        sources.append({QStringLiteral("nwscript"), m_nwscript});
        return std::make_shared<const ScriptSources>(std::move(sources));
    }

    std::unique_ptr<Compiler> compiler(const QString& exe = REAL) const
    {
        // No game folder is given, so nwscript can come only from the library. A compile without
        // library() would lack the game's functions.
        auto c = std::make_unique<Compiler>(exe, std::nullopt);
        c->set_temp_root(tmp());
        return c;
    }

    QTemporaryDir m_dir;
    QString m_nwscript;
};

TEST_F(RealCompilerTest, BuildsTheShippedRecomputeScriptByteForByte)
{
    const QByteArray ncs = read_all(SHIPPED + QStringLiteral(".ncs"));
    // A missing .ncs reads as empty bytes. Stopping here keeps that from looking like a difference
    // in the compiler's output below.
    ASSERT_FALSE(ncs.isEmpty());
    const CompileOutput out = compiler()->compile(QString::fromLatin1(read_all(SHIPPED + QStringLiteral(".nss"))),
                                                  library());
    // This must be an assertion that stops the test, since the optional is dereferenced below.
    ASSERT_TRUE(out.ncs) << out.output.toStdString();
    EXPECT_TRUE(out.output.contains(QStringLiteral("1 successful, 0 skipped, 0 errored")))
        << out.output.toStdString();
    EXPECT_EQ(*out.ncs, ncs) << "rebuild it with scripts/build-prc-recompute";
}

TEST_F(RealCompilerTest, IsFoundByNameOnEveryRouteAndRunsWithItsOwnCommandLine)
{
    // One way of finding the compiler. Each round puts the program in a single place, so finding
    // it at all shows that this route works.
    struct Route {
        const char* what;
        const char* link; // where the compiler is linked, relative to the test folder
        bool named;       // through HM_NWNSC
    } const routes[] = {
        {"HM_NWNSC", "mine/nwn_script_comp", true},
        {"the search path", "bin/nwn_script_comp", false},
        {"the shipped tools", "source/tools/linux/nwn_script_comp", false},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        const QString link = m_dir.filePath(QString::fromLatin1(route.link));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
        // A link rather than a copy. The driver is expected to keep the link's path as its exe,
        // not the path of the file it leads to.
        ASSERT_TRUE(QFile::link(REAL, link));
        CompilerSearch search;
        search.host = brinmarch::HostOS::Linux;
        search.home = m_dir.filePath(QStringLiteral("home"));
        // The search path and the tool root are set in every round, though only one place holds a
        // program. Only HM_NWNSC is set for its own round.
        search.environment.insert(QStringLiteral("PATH"), m_dir.filePath(QStringLiteral("bin")));
        if (route.named) search.environment.insert(QStringLiteral("HM_NWNSC"), link);
        search.tool_roots << m_dir.filePath(QStringLiteral("source"));
        const std::unique_ptr<Compiler> found = find_compiler(std::nullopt, search);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->exe(), link);
        EXPECT_EQ(found->kind(), CompilerKind::NwnScriptComp);
        found->set_temp_root(tmp());
        // Finding the file is not enough: a compile shows that the command line suits this kind of
        // compiler, which takes other options than nwnsc.
        const CompileOutput out = found->compile(QStringLiteral("void main()\n{\n}\n"), library());
        EXPECT_TRUE(out.ncs) << out.output.toStdString();
        // The link must go before the next round. One left in bin/ would be found on the search
        // path before the shipped tools, and the last route would never be reached.
        ASSERT_TRUE(QFile::remove(link));
    }
}

TEST_F(RealCompilerTest, ErrorsAreReadWithTheirLine)
{
    // The summary is the first error as the user reads it. The undeclared list is filled only when
    // the error is about an unknown name, and stays empty for a syntax error or a missing include.
    struct Case {
        const char* source;
        const char* summary;
        QStringList undeclared;
    } const cases[] = {
        {"void main()\n{\n    object oPC = GetFirstPC();\n    HmMissing(oPC);\n}\n",
         "main.nss(4): UNDEFINED IDENTIFIER (HmMissing)", {"HmMissing"}},
        {"void main()\n{\n    int x = 1\n}\n", "main.nss(4): PARSING VARIABLE LIST", {}},
        {"#include \"hm_gone\"\nvoid main()\n{\n}\n", "main.nss(1): FILE NOT FOUND", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const CompileOutput out = compiler()->compile(QString::fromLatin1(c.source), library());
        EXPECT_FALSE(out.ncs);
        EXPECT_EQ(compile_error_summary(out.output), QString::fromLatin1(c.summary)) << out.output.toStdString();
        EXPECT_EQ(undeclared_symbols(out.output), c.undeclared);
    }
}

// A branch that needs no include compiles as it stands, and an undeclared function is named as
// the port expects of the compiler's output.
TEST_F(RealCompilerTest, APortNeedingNoIncludeCompilesAndAnUndeclaredFunctionIsNamed)
{
    auto real = compiler();
    // The empty index leaves the port no include to add, so success means that the wrapped branch
    // compiled without one. The branch uses oPC and item without declaring them; the wrapper
    // around it has to.
    const CompileResult ported = resolve_and_compile(
        QStringLiteral("    SendMessageToPC(oPC, GetName(item));"), {},
        library({{QStringLiteral("x2_inc_switches"), QString::fromLatin1(SWITCHES)}}),
        [&](const QString& source, const ScriptLibrary& lib) { return real->compile(source, lib); });
    EXPECT_TRUE(ported.ok()) << ported.error.toStdString();
    EXPECT_TRUE(ported.includes.isEmpty());

    const CompileOutput failed =
        real->compile(QStringLiteral("void main()\n{\n    HmNoSuchFunction();\n}\n"), library());
    EXPECT_FALSE(failed.ncs);
    EXPECT_EQ(undeclared_symbols(failed.output), QStringList{"HmNoSuchFunction"}) << failed.output.toStdString();
    // The summary of an empty output is what one gets when there is nothing to read. A different
    // text shows that this output's error was recognised.
    EXPECT_NE(compile_error_summary(failed.output), compile_error_summary(QString()));
}

TEST_F(RealCompilerTest, APortAddsTheIncludeItNeedsAndCompiles)
{
    const ScriptLibrary pool = library({{QStringLiteral("x2_inc_switches"), QString::fromLatin1(SWITCHES)},
                                        {QStringLiteral("hm_say"), QString::fromLatin1(SAY)},
                                        {QStringLiteral("hm_heal"), QString::fromLatin1(HEAL)}});
    // Maps each name a library script declares to that script, which is how the port gets from the
    // unknown HmHeal to the include hm_heal.
    const QHash<QString, QString> index = build_symbol_index(*pool);
    auto real = compiler();
    // The lambda holds the compiler by reference, so the compiler must outlive every call of the
    // port. One compiler serves all its passes.
    const CompileFunction compile = [&real](const QString& source, const ScriptLibrary& lib) {
        return real->compile(source, lib);
    };

    const QString branch = QStringLiteral("    if (GetIsObjectValid(oPC))\n    {\n        HmHeal(oPC);\n    }");
    const CompileResult ported = resolve_and_compile(branch, index, pool, compile);
    ASSERT_TRUE(ported.ok()) << ported.error.toStdString();
    // Only the include that declares HmHeal is listed. hm_say comes in through hm_heal's own
    // #include line.
    EXPECT_EQ(ported.includes, QStringList{"hm_heal"});
    EXPECT_TRUE(ported.ncs->startsWith("NCS V1.0"));

    SourceMatch match;
    match.tag = QStringLiteral("hm_wand");
    match.script_name = QStringLiteral("hm_wand");
    match.tier = 2;
    match.dispatcher = QStringLiteral("hm_items");
    // The match turns into one that can be rescued, with the compiled bytes and a note. The note
    // counts the includes the port added: here the list holds hm_heal alone, hence "+1 include".
    const SourceMatch rescued = rescuable_from_compile(match, *ported.ncs, ported.includes);
    EXPECT_TRUE(rescued.auto_rescuable());
    EXPECT_EQ(rescued.notes, QStringList{"compiled from hm_items (+1 include)"});

    // A branch calling what no include defines stops after one pass, with the line reported.
    const CompileResult failed =
        resolve_and_compile(QStringLiteral("    HmNowhere(oPC);"), index, pool, compile);
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.includes.isEmpty());
    EXPECT_EQ(compile_error_summary(failed.error), QStringLiteral("main.nss(10): UNDEFINED IDENTIFIER (HmNowhere)"))
        << failed.error.toStdString();
}

TEST_F(RealCompilerTest, APortFindsTheIncludeOfAConstantAndPlacesItsErrorsInTheBranch)
{
    const ScriptLibrary pool = library({{QStringLiteral("x2_inc_switches"), QString::fromLatin1(SWITCHES)},
                                        {QStringLiteral("hm_const"),
                                         QStringLiteral("const int HM_HEAL_AMOUNT = 10;\n")}});
    // The index must cover constants as well as functions, or HM_HEAL_AMOUNT could not lead to
    // hm_const.
    const QHash<QString, QString> index = build_symbol_index(*pool);
    auto real = compiler();
    const CompileFunction compile = [&real](const QString& source, const ScriptLibrary& lib) {
        return real->compile(source, lib);
    };
    // Only a constant of the include is used: the compiler names no symbol for it.
    const QString branch = QStringLiteral(
        "    if (GetIsObjectValid(oPC))\n    {\n"
        "        ApplyEffectToObject(DURATION_TYPE_INSTANT, EffectHeal(HM_HEAL_AMOUNT), oPC);\n    }");
    const CompileResult ported = resolve_and_compile(branch, index, pool, compile);
    ASSERT_TRUE(ported.ok()) << ported.error.toStdString();
    EXPECT_EQ(ported.includes, QStringList{"hm_const"});

    // A fault on the branch's third line is reported there, not on the wrapper's.
    const QString broken = QStringLiteral("    if (GetIsObjectValid(oPC))\n    {\n        int x = 1\n    }");
    const CompileResult failed = resolve_and_compile(broken, index, pool, compile);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(port_error_summary(failed.error, broken, failed.error_includes),
              QStringLiteral("line 4 of the branch: PARSING VARIABLE LIST"))
        << failed.error.toStdString();
}

// A dispatcher as modules write them: its includes and a constant at its top, the activator in a
// local of its main, one branch per item tag. Its branches are ported from a module archive that
// holds it, with nwscript.nss and the item-event include in a hak.
TEST_F(RealCompilerTest, ADispatchersBranchIsPortedWithItsDeclarationsButNeverItsMain)
{
    // The branches below lean on three things from here: oPC, which is a local of main;
    // HM_HEAL_AMOUNT, which comes from an include; and HM_DISP_BONUS, which is declared only in
    // this script. Main itself must stay out, since the ported script has its own.
    const char DISPATCHER[] = "#include \"x2_inc_switches\"\n"
                              "#include \"hm_const\"\n"
                              "const int HM_DISP_BONUS = 2;\n"
                              "\n"
                              "void main()\n"
                              "{\n"
                              "    object oPC = GetItemActivator();\n"
                              "    string sTag = GetTag(GetItemActivated());\n"
                              "    if (sTag == \"hm_wand\") {\n"
                              "        ApplyEffectToObject(DURATION_TYPE_INSTANT, EffectHeal(HM_HEAL_AMOUNT), oPC);\n"
                              "    }\n"
                              "}\n";
    const QString modules = m_dir.filePath(QStringLiteral("modules"));
    // The archive's name must equal the origin set on the match below, which is how the port knows
    // the module to open.
    folder_tree::put(QDir(modules).filePath(QStringLiteral("Home.mod")),
                            erf_builder::build({{QStringLiteral("hm_disp"), RES_TYPE_NSS, DISPATCHER},
                                                {QStringLiteral("hm_const"), RES_TYPE_NSS,
                                                 "const int HM_HEAL_AMOUNT = 10;\n"}},
                                               erf_builder::TAG_MOD));
    const QString base = m_dir.filePath(QStringLiteral("base.hak"));
    // Here nwscript travels in the hak rather than through library(), so the port has to collect
    // the sources for the compile from the archives itself.
    folder_tree::put(base, erf_builder::build({{QStringLiteral("nwscript"), RES_TYPE_NSS, m_nwscript.toLatin1()},
                                                      {QStringLiteral("x2_inc_switches"), RES_TYPE_NSS, SWITCHES}}));
    auto real = compiler();
    const CompileFunction compile = [&real](const QString& source, const ScriptLibrary& lib) {
        return real->compile(source, lib);
    };
    // Builds the match a search would hand over for one branch of hm_disp, marked as still needing
    // a compile, and ports it with the module folder and the hak as its sources.
    const auto port = [&](const char* branch) {
        SourceMatch match;
        match.tag = match.script_name = QStringLiteral("hm_wand");
        match.tier = 2;
        match.origin = QStringLiteral("Home.mod");
        match.dispatcher = QStringLiteral("hm_disp");
        match.branch_source = QString::fromLatin1(branch);
        match.needs_compile = true;
        return port_branch(match, modules, {base}, compile);
    };

    // The first branch needs the constant from the dispatcher's include, the second the constant
    // the dispatcher declares itself.
    for (const char* branch :
         {"        ApplyEffectToObject(DURATION_TYPE_INSTANT, EffectHeal(HM_HEAL_AMOUNT), oPC);",
          "        ApplyEffectToObject(DURATION_TYPE_INSTANT, EffectHeal(HM_DISP_BONUS), oPC);"}) {
        SCOPED_TRACE(branch);
        const PortOutcome out = port(branch);
        ASSERT_TRUE(out.ported) << out.error.toStdString();
        EXPECT_TRUE(out.ported->auto_rescuable());
        // There is no "(+1 include)" here, unlike in the hm_heal test: what the dispatcher already
        // included does not count as added by the port.
        EXPECT_EQ(out.ported->notes, QStringList{"compiled from hm_disp"});
    }

    // A fault on the branch's third line is placed there.
    const PortOutcome broken = port("    if (GetIsObjectValid(oPC))\n    {\n        int x = ;\n    }");
    EXPECT_FALSE(broken.ported);
    EXPECT_TRUE(broken.error.startsWith(QStringLiteral("line 3 of the branch: "))) << broken.error.toStdString();
}

} // namespace
