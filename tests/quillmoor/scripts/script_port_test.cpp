/*
 * Checks how one branch of an item-event dispatcher becomes a script of its own. The text steps
 * come first: building the wrapper, indexing which include declares which symbol, cutting main out
 * of the dispatcher, and reading compiler output. Next, resolve_and_compile is driven by scripted
 * answers. It wraps the branch, compiles it, looks up the symbols the output complains about, adds
 * their includes and tries again until it succeeds, gains nothing new, reaches its last pass or is
 * stopped. The closing fixture runs the same loop through a real Compiler object that starts a
 * fake compiler program, so that time limits, cancelling and temporary files are covered too.
 */
#include "quillmoor/scripts/script_port.h"

#include "support/folder_tree.h"
#include "support/qt_print.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace quillmoor;

namespace
{

// FAKE_NWNSC is a macro that the build has to define as a string literal; the fixture hands it to
// Compiler as the program to run.
const QString FAKE = QStringLiteral(FAKE_NWNSC);

// Moves the sources into a shared, immutable library, the form in which the resolver and the
// compile functions take the pool.
ScriptLibrary library(ScriptSources sources)
{
    return std::make_shared<const ScriptSources>(std::move(sources));
}

TEST(GenerateWrapper, WrapsTheBranchInAnActivationOnlyMain)
{
    // The branch carries its own indentation and has no final newline. The wrapper neither indents
    // it again nor runs it into the closing brace, so the expected text can be compared exactly.
    // The extra includes follow x2_inc_switches in the order given.
    const QString branch =
        QStringLiteral("    if (GetTag(item) == \"ring\")\n    {\n        Heal(oPC);\n    }");
    EXPECT_EQ(generate_wrapper(branch, {QStringLiteral("inc_a"), QStringLiteral("inc_b")}),
              QStringLiteral("#include \"x2_inc_switches\"\n"
                             "#include \"inc_a\"\n"
                             "#include \"inc_b\"\n"
                             "\n"
                             "void main()\n"
                             "{\n"
                             "    if (GetUserDefinedItemEventNumber() != X2_ITEM_EVENT_ACTIVATE) return;\n"
                             "    object item = GetItemActivated();\n"
                             "    object oPC = GetItemActivator();\n"
                             "    object target = GetItemActivatedTarget();\n"
                             "    location targetloc = GetItemActivatedTargetLocation();\n"
                             "    if (GetTag(item) == \"ring\")\n"
                             "    {\n"
                             "        Heal(oPC);\n"
                             "    }\n"
                             "}\n"));
    // The item-event include is named once, also when the port found it needed.
    EXPECT_TRUE(generate_wrapper(QStringLiteral("x;"), {QStringLiteral("x2_inc_switches")})
                    .startsWith(QStringLiteral("#include \"x2_inc_switches\"\n\nvoid main()\n{\n")));
}

TEST(BuildSymbolIndex, FindsFunctionHeadsAndConstantsFirstDefinerWinning)
{
    // Rows that must leave no entry sit among those that must: a return statement, a commented-out
    // head, and two scripts whose names, "../evil" and "con", cannot serve as include names.
    // Shared is declared in both remaining scripts and stays with inc_one. Script names come out
    // in lower case, so Inc_Two is indexed as inc_two, while symbols keep their case.
    const ScriptSources sources = {
        {QStringLiteral("inc_one"), QStringLiteral("void DoThing(object o);\n"
                                                   "  int   Count (int n)\n"
                                                   "struct point MakePoint(float x)\n"
                                                   "itemproperty\tMakeProp(int n) { return x; }\n"
                                                   "const int LIMIT = 3;\n"
                                                   "string GREETING=\"hi\";\n"
                                                   "#define SHORTCUT 1\n"
                                                   "    return Count(3);\n"
                                                   "int x = Count(2);\n"
                                                   "// void Commented(\n"
                                                   "float FloatConst = 1.0;\n"
                                                   "effect Shared()\n")},
        {QStringLiteral("Inc_Two"),
         QStringLiteral("void Shared()\nvoid Second()\nconst float RATE = 2.0;\n")},
        {QStringLiteral("../evil"), QStringLiteral("void Evil()\n")},
        {QStringLiteral("con"), QStringLiteral("void Device()\n")},
    };
    const QHash<QString, QString> index = build_symbol_index(sources);
    const QHash<QString, QString> expected = {
        {"DoThing", "inc_one"}, {"Count", "inc_one"},    {"MakePoint", "inc_one"}, {"MakeProp", "inc_one"},
        {"LIMIT", "inc_one"},   {"GREETING", "inc_one"}, {"SHORTCUT", "inc_one"},  {"FloatConst", "inc_one"},
        {"x", "inc_one"},       {"Shared", "inc_one"},   {"Second", "inc_two"},    {"RATE", "inc_two"},
    };
    EXPECT_EQ(index, expected);
}

// A function's locals and what comments and strings hold are not declarations an include
// offers; the dispatcher being ported is no include of its own port.
TEST(BuildSymbolIndex, OnlyTopLevelDeclarationsAndNeverTheDispatcher)
{
    // Telling top level from local means counting braces, and hm_inc is built to upset the count.
    // HM_BRACE holds an open brace and an escaped quote inside a string, and the next line has an
    // open brace in a comment. If either were counted, HmHelper and HM_LAST would look nested and
    // drop out of the index.
    const ScriptSources sources = {
        {QStringLiteral("hm_disp"), QStringLiteral("const int HM_TOP = 1;\n"
                                                   "void main()\n"
                                                   "{\n"
                                                   "    object oPC = GetItemActivator();\n"
                                                   "    if (GetIsObjectValid(oPC)) {\n"
                                                   "        int HM_DEEP = 2;\n"
                                                   "    }\n"
                                                   "}\n")},
        {QStringLiteral("hm_inc"), QStringLiteral("/* void HmHidden()\n int HM_HIDDEN = 1; */\n"
                                                  "string HM_BRACE = \"{\\\"\";\n"
                                                  "int HM_AFTER = 3; // {\n"
                                                  "void HmHelper() { int HM_LOCAL = 4; }\n"
                                                  "const int HM_LAST = 5;\n")},
    };
    const QHash<QString, QString> inc = {
        {"HM_BRACE", "hm_inc"}, {"HM_AFTER", "hm_inc"}, {"HmHelper", "hm_inc"}, {"HM_LAST", "hm_inc"}};
    QHash<QString, QString> all = inc;
    all.insert({{"HM_TOP", "hm_disp"}, {"main", "hm_disp"}});
    EXPECT_EQ(build_symbol_index(sources), all);
    // The dispatcher is left out by name whatever its case: HM_Disp matches the script hm_disp.
    // HM_TOP and main, present in the full index above, are then gone.
    EXPECT_EQ(build_symbol_index(sources, QStringLiteral("HM_Disp")), inc);
}

TEST(DispatcherDeclarations, EverythingButMainOnTheLinesItHad)
{
    // Each trap could misplace the cut: main's head inside a comment, a prototype before the
    // definition, and a closing brace inside a string that must not end the body.
    const QString dispatcher = QStringLiteral("#include \"hm_inc\"\n"
                                              "const int HM_TOP = 1; // void main() {\n"
                                              "void main();\n"
                                              "void main()\n"
                                              "{\n"
                                              "    if (HM_TOP) { SendMessageToPC(oPC, \"}\"); }\n"
                                              "}\n"
                                              "void HmAfter() { }\n"
                                              "\n");
    EXPECT_EQ(dispatcher_declarations(dispatcher), QStringLiteral("#include \"hm_inc\"\n"
                                                                  "const int HM_TOP = 1; // void main() {\n"
                                                                  "\n"
                                                                  "\n"
                                                                  "\n"
                                                                  "\n"
                                                                  "\n"
                                                                  "void HmAfter() { }"));
    // With nothing but main in it, the dispatcher yields an empty string, not a run of blank
    // lines.
    EXPECT_EQ(dispatcher_declarations(QStringLiteral("void main()\n{\n}\n")), QString());
}

// The dispatcher's declarations stand between the includes and main, and an error is placed in
// them or in the branch by its line.
TEST(PortErrorSummary, PlacesErrorsInTheDispatchersDeclarations)
{
    const PortBranch branch(QStringLiteral("    HmGo(oPC);\n    int x = ;"),
                            QStringLiteral("#include \"hm_inc\"\nconst int HM_TOP = 1;"));
    const QString wrapper = generate_wrapper(branch);
    EXPECT_TRUE(wrapper.startsWith(QStringLiteral("#include \"x2_inc_switches\"\n#include \"hm_inc\"\n"
                                                  "const int HM_TOP = 1;\n\nvoid main()\n{\n")))
        << wrapper.toStdString();
    const int first = branch_first_line({}, branch.declarations);
    EXPECT_EQ(wrapper.split(QLatin1Char('\n'))[first - 1], QStringLiteral("    HmGo(oPC);"));
    struct Case {
        int line;
        const char* summary;
    } const cases[] = {
        {3, "line 2 of the dispatcher: NO"},
        {first + 1, "line 2 of the branch: NO"},
        {1, "the include \u201cx2_inc_switches\u201d: NO"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port_error_summary(QStringLiteral("main.nss(%1): ERROR: NO\n").arg(c.line), branch, {}),
                  QString::fromUtf8(c.summary))
            << c.line;
}

TEST(UndeclaredSymbols, EachNameOnceInOrder)
{
    // B is reported twice but listed once, at its first place. The type mismatch names no
    // identifier to look up and adds nothing, although it is an error line too.
    const QString output = QStringLiteral("main.nss(3): Error: NSC1020: Undeclared identifier \"B\"\n"
                                          "main.nss(4): Error: NSC1020: Undeclared identifier \"A\"\n"
                                          "main.nss(9): Error: NSC1020: Undeclared identifier \"B\"\n"
                                          "main.nss(9): Error: NSC1009: Type mismatch\n");
    EXPECT_EQ(undeclared_symbols(output), (QStringList{"B", "A"}));
    EXPECT_TRUE(undeclared_symbols(QStringLiteral("Compilation finished")).isEmpty());
    // nwn_script_comp names one, in brackets.
    EXPECT_EQ(undeclared_symbols(QStringLiteral("F [2026-12-16T06:38:04] [1/1] /t/main.nss: main.nss(3): ERROR: "
                                                "UNDEFINED IDENTIFIER (HmHeal) [8ms]\n")),
              QStringList{"HmHeal"});
}

TEST(CompileErrorSummary, TheFirstErrorLineOrTheRunFailure)
{
    // The two compilers' formats are told apart in the result: an nwnsc line loses its place and
    // keeps its NSC code, while an nwn_script_comp line keeps file and line. A failure to run
    // passes through unchanged, and output with no error line, even empty output, gets a general
    // sentence. The "Failed to resolve" line is passed over for the real error after it.
    struct Case {
        const char* output;
        const char* summary;
    } const cases[] = {
        {"Compiling: main.nss\nmain.nss(3): Error: NSC1020: Undeclared identifier \"X\"  \nmain.nss(4): "
         "Error: "
         "second\n",
         "NSC1020: Undeclared identifier \"X\""},
        {"failed to run compiler: timed out after 120 seconds",
         "failed to run compiler: timed out after 120 seconds"},
        {"Compilation aborted\n",
         "the branch could not be compiled (it may rely on the dispatcher's own helpers)"},
        {"", "the branch could not be compiled (it may rely on the dispatcher's own helpers)"},
        // nwn_script_comp's lines keep their place and lose the timing.
        {"E [2026-12-16T06:37:58] Failed to resolve x.2009:not found: x.nss\n"
         "F [2026-12-16T06:37:58] [1/1] /t/main.nss: main.nss(1): ERROR: FILE NOT FOUND [9ms]\n",
         "main.nss(1): FILE NOT FOUND"},
        {"F [2026-12-16T06:38:05] [1/1] /t/main.nss: hm_inc(12): ERROR: VARIABLE DEFINED WITHOUT TYPE [<0ms]\n",
         "hm_inc(12): VARIABLE DEFINED WITHOUT TYPE"},
        {"ERROR: NO FUNCTION MAIN IN SCRIPT\n", "NO FUNCTION MAIN IN SCRIPT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compile_error_summary(QString::fromLatin1(c.output)), QString::fromLatin1(c.summary))
            << c.output;
}

TEST(PortErrorSummary, NamesTheLineOfTheBranchNotOfTheWrapper)
{
    const QString branch = QStringLiteral("    if (GetIsObjectValid(oPC))\n    {\n        int x = 1\n    }");
    const int first = branch_first_line({QStringLiteral("hm_inc")});
    struct Case {
        int line;
        const char* summary;
    } const cases[] = {
        {first + 3, "line 4 of the branch: PARSING VARIABLE LIST"},
        {first, "line 1 of the branch: PARSING VARIABLE LIST"},
        {first + 4, "the end of the branch: PARSING VARIABLE LIST"},
        {1, "the include \u201cx2_inc_switches\u201d: PARSING VARIABLE LIST"},
        {2, "the include \u201chm_inc\u201d: PARSING VARIABLE LIST"},
    };
    // The summaries hold curly quotation marks, so they are decoded as UTF-8; Latin-1 would split
    // each mark into several characters.
    for (const Case& c : cases) {
        const QString output =
            QStringLiteral("F [2026-12-16T06:37:58] [1/1] /t/main.nss: main.nss(%1): ERROR: PARSING VARIABLE LIST [9ms]\n")
                .arg(c.line);
        EXPECT_EQ(port_error_summary(output, branch, {QStringLiteral("hm_inc")}), QString::fromUtf8(c.summary))
            << c.line;
    }
    // nwnsc's lines too; an error inside an include keeps that include's place.
    EXPECT_EQ(port_error_summary(QStringLiteral("main.nss(%1): Error: NSC1020: Undeclared identifier \"X\"\n")
                                     .arg(first + 2),
                                 branch, {QStringLiteral("hm_inc")}),
              QStringLiteral("line 3 of the branch: NSC1020: Undeclared identifier \"X\""));
    EXPECT_EQ(port_error_summary(QStringLiteral("F [t] [1/1] main.nss: hm_inc(12): ERROR: VARIABLE DEFINED WITHOUT TYPE\n"),
                                 branch, {QStringLiteral("hm_inc")}),
              QStringLiteral("hm_inc(12): VARIABLE DEFINED WITHOUT TYPE"));
    EXPECT_EQ(port_error_summary(QStringLiteral("failed to run compiler: cancelled"), branch, {}),
              QStringLiteral("failed to run compiler: cancelled"));
}

// A compile function that answers from a script of outputs, keeping what it was given.
struct ScriptedCompiler {
    QList<CompileOutput> answers;
    QStringList sources;
    // The returned function captures this, so the ScriptedCompiler has to outlive it and stay
    // where it is. Each call records its source and uses up one answer; once they run out, a
    // default CompileOutput is returned. The number of recorded sources is thus the number of
    // passes made.
    CompileFunction function()
    {
        return [this](const QString& source, const ScriptLibrary&) {
            sources << source;
            return answers.isEmpty() ? CompileOutput{} : answers.takeFirst();
        };
    }
};

// Builds the output of a failed compile, without bytecode, holding one nwnsc error line per name
// in the order given.
CompileOutput undeclared(QStringList names)
{
    QString output;
    for (const QString& name : names)
        output += QStringLiteral("main.nss(1): Error: NSC1020: Undeclared identifier \"%1\"\n").arg(name);
    return {std::nullopt, output};
}

TEST(ResolveAndCompile, AddsTheIncludesOfReportedIdentifiersInOrder)
{
    const QHash<QString, QString> index = {{"A", "inc_a"}, {"B", "inc_b"}, {"C", "inc_a"}};
    ScriptedCompiler compiler;
    // B leads to inc_b, C to inc_a, and A to inc_a again, which is not repeated. One failed pass
    // can therefore bring in several includes, and the second pass already compiles with both.
    compiler.answers = {undeclared({"B", "C", "A"}), {QByteArray("NCS"), QStringLiteral("ok")}};
    const CompileResult result = resolve_and_compile(QStringLiteral("Go();"), index, {}, compiler.function());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.ncs, QByteArray("NCS"));
    EXPECT_EQ(result.includes, (QStringList{"inc_b", "inc_a"}));
    EXPECT_TRUE(result.error.isEmpty());
    ASSERT_EQ(compiler.sources.size(), 2);
    EXPECT_EQ(compiler.sources[0], generate_wrapper(QStringLiteral("Go();")));
    EXPECT_EQ(compiler.sources[1], generate_wrapper(QStringLiteral("Go();"), {"inc_b", "inc_a"}));
}

TEST(ResolveAndCompile, StopsWhenAPassAddsNothing)
{
    const QHash<QString, QString> index = {{"A", "inc_a"}};
    // A further pass is worth making only if the last one added an include; otherwise the same
    // source would be compiled again. In the third case A is still reported after inc_a went in,
    // so the loop ends after two passes. The error kept is the raw output of the last pass.
    struct Case {
        const char* what;
        QList<CompileOutput> answers;
        qsizetype passes;
        QStringList includes;
    } const cases[] = {
        {"an identifier no include defines", {undeclared({"Nobody"})}, 1, {}},
        {"an error of another kind", {{std::nullopt, "main.nss(2): Error: NSC1009: Type mismatch"}}, 1, {}},
        {"an include that was added already", {undeclared({"A"}), undeclared({"A"})}, 2, {"inc_a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedCompiler compiler;
        compiler.answers = c.answers;
        const CompileResult result =
            resolve_and_compile(QStringLiteral("Go();"), index, {}, compiler.function());
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(compiler.sources.size(), c.passes);
        EXPECT_EQ(result.includes, c.includes);
        EXPECT_EQ(result.error, c.answers.last().output);
    }
}

TEST(ResolveAndCompile, AConstantReportedWithoutItsNameIsFoundFromItsLine)
{
    // The real compiler names no symbol for a constant it lacks, only the line using it.
    const QHash<QString, QString> index = {{"HM_AMOUNT", "hm_const"},
                                           {"EffectHeal", "nwscript"},
                                           {"X2_ITEM_EVENT_ACTIVATE", "x2_inc_switches"},
                                           {"HM_OTHER", "hm_other"}};
    // Of the indexed names, only HM_AMOUNT should lead to an include. HM_OTHER is on the line
    // before the reported one and in a comment, X2_ITEM_EVENT_ACTIVATE comes from an include the
    // wrapper has already, and nwscript is not added for EffectHeal.
    const QString branch = QStringLiteral("    // HM_OTHER\n    int n = HM_AMOUNT + X2_ITEM_EVENT_ACTIVATE; EffectHeal(n);");
    // The wrapper line of the branch's second line, the one that uses the constant. The error must
    // point exactly there, as the line is the only clue to the missing name.
    const int line = branch_first_line() + 1;
    ScriptedCompiler compiler;
    compiler.answers = {{std::nullopt, QStringLiteral("F [t] [1/1] main.nss: main.nss(%1): ERROR: VARIABLE DEFINED "
                                                      "WITHOUT TYPE [9ms]\n").arg(line)},
                        {QByteArray("NCS"), QString()}};
    const CompileResult result = resolve_and_compile(branch, index, {}, compiler.function());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.includes, QStringList{"hm_const"});
    ASSERT_EQ(compiler.sources.size(), 2);
    EXPECT_EQ(compiler.sources[1], generate_wrapper(branch, {"hm_const"}));
}

TEST(ResolveAndCompile, GivesUpAfterTheLastPass)
{
    QHash<QString, QString> index;
    ScriptedCompiler compiler;
    // Every pass reports a new symbol that can be resolved, so progress never ends by itself.
    // Twenty answers are supplied for a limit of sixteen passes, which makes the limit, not a lack
    // of answers, end the loop.
    for (int i = 0; i < 20; ++i) {
        index.insert(QStringLiteral("S%1").arg(i), QStringLiteral("inc_%1").arg(i));
        compiler.answers << undeclared({QStringLiteral("S%1").arg(i)});
    }
    const CompileResult result = resolve_and_compile(QStringLiteral("Go();"), index, {}, compiler.function());
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(compiler.sources.size(), 16);
    // The include found from the sixteenth failure, inc_15, is listed as well, though no compile
    // followed that used it.
    EXPECT_EQ(result.includes.size(), 16);
    EXPECT_EQ(result.error, undeclared({"S15"}).output);
}

TEST(ResolveAndCompile, RefusesABranchIncludingAnUnsafeName)
{
    // The names hold path separators or, like con, are a Windows device name; the second directive
    // is also indented. The refusal comes before the first compile, so the compiler receives no
    // source at all.
    for (const char* branch : {"#include \"../../x\"\nGo();", "  #include \"a/b\"\n", "#include \"con\"\n"}) {
        ScriptedCompiler compiler;
        const CompileResult result =
            resolve_and_compile(QString::fromLatin1(branch), {}, {}, compiler.function());
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(compiler.sources.isEmpty()) << branch;
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("failed to run compiler: refused include")))
            << branch;
    }
    // The check does not reject ordinary include names: mixed case is accepted, and the branch
    // goes on to compile.
    ScriptedCompiler compiler;
    compiler.answers = {{QByteArray("NCS"), QString()}};
    EXPECT_TRUE(
        resolve_and_compile(QStringLiteral("#include \"X2_inc_Switches\"\n"), {}, {}, compiler.function())
            .ok());
}

TEST(ResolveAndCompile, ACancelledOrExpiredPortStops)
{
    const QHash<QString, QString> index = {{"A", "inc_a"}};
    {
        CompileControl control;
        ScriptedCompiler compiler;
        // The first answer could be resolved and the second would succeed, so without the cancel
        // this port would end well after two passes. One recorded source shows that the loop looks
        // at the control again before it starts another pass.
        compiler.answers = {undeclared({"A"}), {QByteArray("NCS"), QString()}};
        const CompileFunction inner = compiler.function();
        // The player cancels while the first pass runs.
        const CompileFunction compile = [&](const QString& source, const ScriptLibrary& lib) {
            control.cancel();
            return inner(source, lib);
        };
        const CompileResult result =
            resolve_and_compile(QStringLiteral("Go();"), index, {}, compile, &control);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(compiler.sources.size(), 1);
    }
    {
        // The first duration limits a single compile, the second the whole port. With zero for the
        // whole, the deadline has passed before the first pass, so nothing is compiled. This is
        // reported as an error and not as a cancellation.
        const CompileControl expired(std::chrono::milliseconds(100), std::chrono::milliseconds(0));
        ScriptedCompiler compiler;
        const CompileResult result =
            resolve_and_compile(QStringLiteral("Go();"), index, {}, compiler.function(), &expired);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(compiler.sources.isEmpty());
        EXPECT_EQ(result.error,
                  QStringLiteral("failed to run compiler: the port took longer than 0 seconds"));
    }
}

// ---- end to end, with the stand-in compiler ----

class PortTest : public ::testing::Test
{
protected:
    // Gives each test its own temporary root for the compiler, so that a test can count what was
    // left in it, and a game folder holding x2_inc_switches, which each wrapper includes. The
    // "defines:" and "needs:" comments in the scripts are directives to the fake compiler.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        folder_tree::make_dir(m_dir.filePath(QStringLiteral("tmp")));
        m_compiler.set_temp_root(m_dir.filePath(QStringLiteral("tmp")));
        // The base game's include, as a real compiler finds it through the game folder.
        folder_tree::put(m_dir.filePath(QStringLiteral("game/x2_inc_switches.nss")),
                         "// defines: GetUserDefinedItemEventNumber X2_ITEM_EVENT_ACTIVATE\n");
    }

    // Runs the whole path: index the pool, then resolve with the real Compiler as the compile
    // function. The same control goes to both, since the compiler applies the limit for one run
    // while the resolver watches the port as a whole. Both have to notice a cancel.
    CompileResult port(const QString& branch, const CompileControl* control = nullptr)
    {
        const QHash<QString, QString> index = build_symbol_index(*m_pool);
        return resolve_and_compile(
            branch, index, m_pool,
            [&](const QString& source, const ScriptLibrary& lib) {
                return m_compiler.compile(source, lib, control);
            },
            control);
    }

    // Must be declared before m_compiler, whose initializer asks it for the game folder's path;
    // members are initialized in the order of declaration.
    QTemporaryDir m_dir;
    Compiler m_compiler{FAKE, m_dir.filePath(QStringLiteral("game"))};
    // inc_util needs Deep but includes inc_deep itself, so a port that uses Helper should name
    // only inc_util.
    ScriptLibrary m_pool = library({
        {QStringLiteral("inc_spells"), QStringLiteral("// defines: CastIt\nvoid CastIt(object o);\n")},
        {QStringLiteral("inc_util"),
         QStringLiteral("#include \"inc_deep\"\n// defines: Helper\nint Helper(int n)\n// needs: Deep\n")},
        {QStringLiteral("inc_deep"), QStringLiteral("// defines: Deep\nvoid Deep()\n")},
    });
};

TEST_F(PortTest, ABranchIsPortedWithTheIncludesItNeeds)
{
    // Neither symbol is declared by the wrapper at first. The includes follow the order in which
    // the branch needs them, Helper before CastIt, and not their order in the pool.
    const CompileResult result =
        port(QStringLiteral("    // needs: Helper CastIt\n    Helper(CastIt(oPC));"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.includes, (QStringList{"inc_util", "inc_spells"}));
    // Only the includes the wrapper names went into the script; inc_deep was found beside them.
    EXPECT_EQ(*result.ncs, QByteArray("NCS V1.0 x2_inc_switches inc_util inc_spells inc_deep"));
    // The pool was written once for both passes.
    EXPECT_EQ(folder_tree::entries(m_dir.filePath(QStringLiteral("tmp"))).size(), 1);
}

TEST_F(PortTest, ACompileErrorIsReportedWithTheCompilersMessage)
{
    // Helper can be resolved and Unknown cannot. The include gained on the way stays in the
    // result, and the error is that of the last pass, where only Unknown is left to report.
    const CompileResult result = port(QStringLiteral("    // needs: Helper Unknown\n"));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.includes, QStringList{"inc_util"});
    EXPECT_EQ(compile_error_summary(result.error),
              QStringLiteral("NSC1020: Undeclared identifier \"Unknown\""));
}

TEST_F(PortTest, ATimeOutAndTheOverallDeadlineAreReported)
{
    {
        // The fake compiler is told to sleep for 30 seconds, far beyond the 300 milliseconds
        // allowed for one compile, while the five minutes for the port stay out of play. The
        // message gives the limit in seconds, as 0.3.
        const CompileControl control(std::chrono::milliseconds(300), std::chrono::minutes(5));
        const CompileResult result = port(QStringLiteral("    // fake: sleep 30\n"), &control);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(compile_error_summary(result.error),
                  QStringLiteral("failed to run compiler: timed out after 0.3 seconds"));
    }
    {
        // Each compile is within its own limit, but the port as a whole is not.
        const CompileControl control(std::chrono::seconds(30), std::chrono::milliseconds(400));
        const CompileResult result = port(QStringLiteral("    // fake: sleep 30\n"), &control);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(compile_error_summary(result.error),
                  QStringLiteral("failed to run compiler: the port took longer than 0.4 seconds"));
    }
}

TEST_F(PortTest, APortCanBeCancelled)
{
    CompileControl control;
    // The cancel has to come from a second thread, because port() blocks this one until the
    // compiler has ended. The delay gives the compile time to start, so that a running process is
    // interrupted.
    std::thread canceller([&control] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        control.cancel();
    });
    const CompileResult result = port(QStringLiteral("    // fake: sleep 30\n"), &control);
    // Joined before any check, and no ASSERT may come in between: a fatal assertion returns from
    // the test at once, and destroying a thread that is still joinable ends the program. The join
    // also keeps control alive for as long as the thread uses it.
    canceller.join();
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.error, QStringLiteral("failed to run compiler: cancelled"));
}

} // namespace
