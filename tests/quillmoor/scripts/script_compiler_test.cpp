#include "quillmoor/scripts/script_compiler.h"

#include "quillmoor/scripts/script_port.h"
#include "support/folder_tree.h"
#include "support/qt_print.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace quillmoor;
using brinmarch::HostOS;
using folder_tree::put;

namespace
{

const QString FAKE = QStringLiteral(FAKE_NWNSC);

// Writes a small file that the search tests look for but never start. Without the executable flag
// it keeps its read and write bits only, like a tool unpacked without its permissions. It returns
// void because ASSERT_TRUE needs that, and a failure there ends only this helper, not the test.
void put_program(const QString& path, bool executable = true)
{
    put(path, "#!/bin/sh\n");
    QFile::Permissions permissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable) permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
}

// Gives empty bytes for a file that cannot be opened, so a log that was never written reads as no
// arguments at all.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CompilerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Points the home, the search path, wine and the temporary folder into the test's folder, so
    // nothing installed on the machine can be found. It sets no HM_NWNSC, no tool roots and no way
    // to ask; a test adds what it is about.
    CompilerSearch search(HostOS host = HostOS::Linux) const
    {
        CompilerSearch s;
        s.host = host;
        s.home = path(QStringLiteral("home"));
        s.environment.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")));
        s.crossover_wine = path(QStringLiteral("crossover/wine"));
        s.temp_root = path(QStringLiteral("tmp"));
        folder_tree::make_dir(s.temp_root);
        return s;
    }

    // A compiler running the stand-in, its temporary folders under tmp/.
    std::unique_ptr<Compiler> fake(std::optional<QString> game_root = std::nullopt)
    {
        auto compiler =
            std::make_unique<Compiler>(FAKE, std::move(game_root), QStringList{},
                                       QList<std::pair<QString, QString>>{{QStringLiteral("FAKE_NWNSC_LOG"),
                                                                           path(QStringLiteral("log.txt"))}});
        folder_tree::make_dir(path(QStringLiteral("tmp")));
        compiler->set_temp_root(path(QStringLiteral("tmp")));
        return compiler;
    }

    // The log holds one argument per line. Through wine, the compiler's own path comes first and
    // moves each later argument up by one, so the indexes differ between the native and the wine
    // test.
    QStringList logged_arguments() const
    {
        return QString::fromLocal8Bit(read_all(path(QStringLiteral("log.txt"))))
            .split('\n', Qt::SkipEmptyParts);
    }

    // The names left in tmp/. While a compiler lives its include folders are expected here; a work
    // folder should be gone as soon as its compile returns.
    QStringList temp_entries() const { return folder_tree::entries(path(QStringLiteral("tmp"))); }

    QTemporaryDir m_dir;
};

// ---- finding a compiler ----

struct FindCase {
    const char* what;
    HostOS host;
    QStringList programs;    // files made executable, relative to the test folder
    QStringList plain_files; // files without execute permission
    const char* hm_nwnsc;    // relative to the test folder unless it starts with "~"
    QStringList tool_roots;  // relative
    const char* expected;    // relative path of the exe, "" for none
    bool through_wine;
};

TEST_F(CompilerTest, FindsTheFirstCompilerInTheSearchOrder)
{
    // The same relative path appears in several rows, where it stands for the tool shipped beside
    // the program.
    const QString tools = QStringLiteral("program/tools/linux/nwnsc");
    const FindCase cases[] = {
        {"HM_NWNSC comes first",
         HostOS::Linux,
         {"mine/nwnsc", "bin/nwnsc"},
         {},
         "mine/nwnsc",
         {},
         "mine/nwnsc",
         false},
        {"HM_NWNSC expands ~",
         HostOS::Linux,
         {"home/c/nwnsc", "bin/nwnsc"},
         {},
         "~/c/nwnsc",
         {},
         "home/c/nwnsc",
         false},
        {"HM_NWNSC naming nothing falls through",
         HostOS::Linux,
         {"bin/nwnsc"},
         {},
         "mine/gone",
         {},
         "bin/nwnsc",
         false},
        {"HM_NWNSC naming a folder falls through",
         HostOS::Linux,
         {"bin/nwnsc", "mine/x"},
         {},
         "mine",
         {},
         "bin/nwnsc",
         false},
        {"a .exe without wine falls through",
         HostOS::Linux,
         {"mine/nwnsc.exe", "bin/nwnsc"},
         {},
         "mine/nwnsc.exe",
         {},
         "bin/nwnsc",
         false},
        {"a .exe on macOS without CrossOver falls through",
         HostOS::MacOS,
         {"mine/nwnsc.exe", "bin/nwnsc"},
         {},
         "mine/nwnsc.exe",
         {},
         "bin/nwnsc",
         false},
        {"a .exe on macOS runs through CrossOver",
         HostOS::MacOS,
         {"mine/NWNSC.EXE", "bin/nwnsc", "crossover/wine"},
         {},
         "mine/NWNSC.EXE",
         {},
         "mine/NWNSC.EXE",
         true},
        {"Windows runs a named .exe natively",
         HostOS::Windows,
         {"mine/nwnsc.exe", "crossover/wine"},
         {},
         "mine/nwnsc.exe",
         {},
         "mine/nwnsc.exe",
         false},
        {"Windows never runs a named batch file",
         HostOS::Windows,
         {"mine/nwnsc.bat", "bin/nwnsc.exe"},
         {},
         "mine/nwnsc.bat",
         {},
         "bin/nwnsc.exe",
         false},
        {"Windows takes only the .exe on the search path",
         HostOS::Windows,
         {"bin/nwnsc.bat", "bin/nwnsc.cmd", "bin/nwnsc", "bin/nwn_script_comp.exe"},
         {},
         "",
         {},
         "bin/nwn_script_comp.exe",
         false},
        {"nwnsc before nwn_script_comp",
         HostOS::Linux,
         {"bin/nwn_script_comp", "bin/nwnsc"},
         {},
         "",
         {},
         "bin/nwnsc",
         false},
        {"a file on the path that cannot run is skipped",
         HostOS::Linux,
         {"bin/nwn_script_comp"},
         {"bin/nwnsc"},
         "",
         {},
         "bin/nwn_script_comp",
         false},
        {"the search path before the shipped tools",
         HostOS::Linux,
         {"bin/nwnsc", tools},
         {},
         "",
         {"program"},
         "bin/nwnsc",
         false},
        {"the tools beside the program before the source tree's",
         HostOS::Linux,
         {tools, "source/tools/linux/nwnsc"},
         {},
         "",
         {"program", "source"},
         "program/tools/linux/nwnsc",
         false},
        {"the source tree's tools",
         HostOS::Linux,
         {"source/tools/linux/nwnsc"},
         {},
         "",
         {"program", "source"},
         "source/tools/linux/nwnsc",
         false},
        {"a shipped nwn_script_comp",
         HostOS::Linux,
         {"source/tools/linux/nwn_script_comp"},
         {},
         "",
         {"program", "source"},
         "source/tools/linux/nwn_script_comp",
         false},
        {"only this system's tool folder",
         HostOS::Linux,
         {"source/tools/windows/nwnsc.exe"},
         {},
         "",
         {"source"},
         "",
         false},
        {"Windows' tool is nwnsc.exe",
         HostOS::Windows,
         {"source/tools/windows/nwnsc.exe"},
         {},
         "",
         {"source"},
         "source/tools/windows/nwnsc.exe",
         false},
        {"nothing anywhere", HostOS::Linux, {}, {}, "", {"program"}, "", false},
    };
    // Each row gets a new folder of its own instead of the fixture's, so a program laid out for
    // one row cannot be found by the next.
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const auto at = [&dir](const QString& relative) { return dir.filePath(relative); };
        for (const QString& program : c.programs)
            put_program(at(program));
        for (const QString& file : c.plain_files)
            put_program(at(file), false);
        CompilerSearch s;
        s.host = c.host;
        s.home = at(QStringLiteral("home"));
        s.environment.insert(QStringLiteral("PATH"), at(QStringLiteral("bin")));
        const QString named = QString::fromLatin1(c.hm_nwnsc);
        // An empty entry leaves HM_NWNSC unset. Otherwise the value is padded with blanks, which
        // the search must trim. A name starting with "~" is passed on unchanged to be expanded:
        // "~/c/nwnsc" has to end up as home/c/nwnsc in the row's folder.
        if (!named.isEmpty())
            s.environment.insert(QStringLiteral("HM_NWNSC"),
                                 QStringLiteral("  %1 ").arg(named.startsWith('~') ? named : at(named)));
        for (const QString& root : c.tool_roots)
            s.tool_roots << at(root);
        // The path to wine is set for every row, but the file exists only in rows that list it. On
        // macOS that alone decides whether a .exe can be used.
        s.crossover_wine = at(QStringLiteral("crossover/wine"));
        // None of these routes may ask the player. The question is recorded as a failure and
        // answered with yes, so the search goes on and the checks below still run.
        s.confirm = [](const QString&) {
            ADD_FAILURE() << "asked about a compiler the player chose";
            return true;
        };

        const std::unique_ptr<Compiler> found = find_compiler(at(QStringLiteral("game")), s);
        // An empty expectation means that no compiler may be found; the checks after this would
        // dereference a null pointer.
        if (!*c.expected) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->exe(), at(QString::fromLatin1(c.expected)));
        EXPECT_EQ(found->game_root(), at(QStringLiteral("game")));
        EXPECT_EQ(found->wine(), c.through_wine);
        if (c.through_wine) {
            EXPECT_EQ(found->runner(), QStringList{s.crossover_wine});
            // The bottle is Steam because HM_CX_BOTTLE is not set here. The lists are compared in
            // order, so WINEDEBUG has to come first.
            const QList<std::pair<QString, QString>> env = {
                {QStringLiteral("WINEDEBUG"), QStringLiteral("-all")},
                {QStringLiteral("CX_BOTTLE"), QStringLiteral("Steam")}};
            EXPECT_EQ(found->env(), env);
        } else {
            // A compiler that runs natively must get neither a runner nor wine's variables, even
            // in the Windows row where the wine file exists.
            EXPECT_TRUE(found->runner().isEmpty());
            EXPECT_TRUE(found->env().isEmpty());
        }
    }
}

TEST_F(CompilerTest, AShippedCompilerIsMadeRunnableInPlace)
{
    const QString shipped = path(QStringLiteral("source/tools/linux/nwnsc"));
    // Written without execute permission, so the search has to add it before the file can be used.
    put_program(shipped, false);
    CompilerSearch s = search();
    s.tool_roots << path(QStringLiteral("source"));

    const auto found = find_compiler(std::nullopt, s);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->exe(), shipped);
    EXPECT_TRUE(QFileInfo(shipped).isExecutable());
    // An empty tmp/ shows that the file was changed where it lies and that no copy was made on the
    // way.
    EXPECT_TRUE(temp_entries().isEmpty());
}

TEST_F(CompilerTest, AShippedCompilerThatCannotBeChangedIsCopiedOnceAndTheCopyReused)
{
    const QString shipped = path(QStringLiteral("readonly/tools/linux/nwnsc"));
    put_program(shipped, false);
    CompilerSearch s = search();
    s.tool_roots << path(QStringLiteral("readonly"));
    // A read-only volume: the permission change fails there and nowhere else.
    s.make_executable = [&](const QString& file) {
        // Refuses the shipped file and really changes any other, so the copy in the temporary
        // folder can still be made runnable.
        if (file.startsWith(path(QStringLiteral("readonly")))) return false;
        return QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner);
    };

    const auto first = find_compiler(std::nullopt, s);
    ASSERT_NE(first, nullptr);
    const QString copy = first->exe();
    EXPECT_NE(copy, shipped);
    // The copy gets a folder with a prefix of its own, apart from the hm_inc_ and hm_compile_
    // folders that belong to compiles.
    EXPECT_TRUE(copy.startsWith(path(QStringLiteral("tmp/hm_nwnsc_")))) << copy.toStdString();
    EXPECT_TRUE(QFileInfo(copy).isExecutable());
    EXPECT_EQ(read_all(copy), read_all(shipped));
    EXPECT_FALSE(QFileInfo(shipped).isExecutable());

    // The second search must come back to the first copy. A single entry in tmp/ shows that
    // repeated searches do not pile up copies.
    const auto second = find_compiler(std::nullopt, s);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->exe(), copy);
    EXPECT_EQ(temp_entries().size(), 1);

    // A copy that is gone is made anew.
    QDir(QFileInfo(copy).path()).removeRecursively();
    const auto third = find_compiler(std::nullopt, s);
    ASSERT_NE(third, nullptr);
    // The new copy has a new path, so the remembered one must be checked for existence before it
    // is used again.
    EXPECT_NE(third->exe(), copy);
    EXPECT_TRUE(QFileInfo(third->exe()).isExecutable());
}

TEST_F(CompilerTest, ACompilerInThePlayersOwnFoldersRunsOnlyOnceAllowed)
{
    // On macOS a .exe counts only when wine can run it, so without this file none of the three
    // compilers below would be offered.
    put_program(path(QStringLiteral("crossover/wine")));
    QString downloads = path(QStringLiteral("home/Downloads/PRC8/nwn/nwnprc/trunk/tools/nwnsc.exe"));
    QString documents =
        path(QStringLiteral("home/Documents/PRC8/nwn/nwnprc/trunk/CompiledResources/nwnsc.exe"));
    QString deeper = path(QStringLiteral("home/Games/PRC8/nwn/nwnprc/trunk/tools/nwnsc.exe"));
    // The content is never run, only found. The files must be there before the paths are resolved
    // below, because canonicalFilePath gives an empty string for a missing file.
    for (const QString& file : {downloads, documents, deeper})
        put(file, "MZ");
    // Answers are kept under the path with links resolved.
    const auto canonical = [](const QString& file) { return QFileInfo(file).canonicalFilePath(); };
    downloads = canonical(downloads);
    documents = canonical(documents);
    deeper = canonical(deeper);

    CompilerSearch s = search(HostOS::MacOS);
    // Names another bottle than the default, which shows up in the environment checked below.
    s.environment.insert(QStringLiteral("HM_CX_BOTTLE"), QStringLiteral("NWN"));
    // The test shares the object with the search, so it can read the answers the search stored and
    // later change one.
    auto answers = std::make_shared<MemoryCompilerAnswers>();
    s.answers = answers;
    QStringList asked;
    // Only Documents is ever allowed. The compiler in the deeper folder is declined when its turn
    // comes.
    QStringList allow = {documents};
    s.confirm = [&](const QString& exe) {
        asked << exe;
        return allow.contains(exe);
    };

    // Downloads is offered first and declined; Documents is allowed.
    auto found = find_compiler(std::nullopt, s);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->exe(), documents);
    EXPECT_TRUE(found->wine());
    EXPECT_EQ(found->runner(), QStringList{s.crossover_wine});
    EXPECT_EQ(found->env().at(1), std::make_pair(QStringLiteral("CX_BOTTLE"), QStringLiteral("NWN")));
    // The order matters as well as the content: Downloads comes before Documents, and the deeper
    // folder is not asked about because the search stops at the first compiler that is allowed.
    EXPECT_EQ(asked, (QStringList{downloads, documents}));
    EXPECT_EQ(answers->answer(downloads), false);
    EXPECT_EQ(answers->answer(documents), true);

    // Both answers are kept: nothing is asked again.
    asked.clear();
    found = find_compiler(std::nullopt, s);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->exe(), documents);
    EXPECT_TRUE(asked.isEmpty());

    // Once Documents is declined too, the one a folder deeper is offered.
    answers->remember(documents, false);
    found = find_compiler(std::nullopt, s);
    // The question about the deeper one is answered with no, since only Documents is on the
    // allowed list, and nothing else is left to find.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(asked, QStringList{deeper});

    // Without a way to ask, such a compiler never runs.
    CompilerSearch silent = search(HostOS::MacOS);
    EXPECT_EQ(find_compiler(std::nullopt, silent), nullptr);
    // Nor on a system without CrossOver's wine, and there nothing is asked.
    CompilerSearch linux_search = search(HostOS::Linux);
    linux_search.confirm = [](const QString&) {
        ADD_FAILURE() << "asked on a system without wine";
        return true;
    };
    EXPECT_EQ(find_compiler(std::nullopt, linux_search), nullptr);
}

// ---- running it ----

TEST(WineDrivePath, IsZAndBackslashes)
{
    // Every slash is turned round and the blank is kept without quotes.
    EXPECT_EQ(wine_drive_path(QStringLiteral("/tmp/hm_inc_x/a b.nss")),
              QStringLiteral("Z:\\tmp\\hm_inc_x\\a b.nss"));
}

TEST_F(CompilerTest, CommandLineOfANativeAndAWineCompiler)
{
    // These paths need not exist, since command_line only puts the arguments together. Their order
    // matters to the compile tests further down, which pick them from the log by index.
    const Compiler native(QStringLiteral("/opt/nwnsc"), QStringLiteral("/games/nwn"));
    EXPECT_EQ(native.command_line(QStringLiteral("/t/inc"), QStringLiteral("/t/work")),
              (QStringList{"/opt/nwnsc", "-c", "-i", "/t/inc", "-b", "/t/work", "-n", "/games/nwn",
                           "/t/work/main.nss"}));
    // Without a game folder the -n option goes together with its value, which would otherwise be
    // left with nothing behind it.
    const Compiler no_root(QStringLiteral("/opt/nwnsc"), std::nullopt);
    EXPECT_EQ(no_root.command_line(QStringLiteral("/t/inc"), QStringLiteral("/t/work")),
              (QStringList{"/opt/nwnsc", "-c", "-i", "/t/inc", "-b", "/t/work", "/t/work/main.nss"}));
    // Wine itself and the path of the .exe stay as the host writes them, as wine is started by the
    // host. Only the paths the compiler reads are turned into Z: paths.
    const Compiler wine(QStringLiteral("/u/nwnsc.exe"), QStringLiteral("/games/nwn"),
                        {QStringLiteral("/cx/wine")}, {}, true);
    EXPECT_EQ(wine.command_line(QStringLiteral("/t/inc"), QStringLiteral("/t/work")),
              (QStringList{"/cx/wine", "/u/nwnsc.exe", "-c", "-i", "Z:\\t\\inc", "-b", "Z:\\t\\work", "-n",
                           "Z:\\games\\nwn", "Z:\\t\\work\\main.nss"}));
}

// Only the last part of the path counts, in any letter case and with or without .exe. That is why
// /opt/nwn_script_comp/nwnsc is still nwnsc: the folder's name must not decide.
TEST(CompilerKind, NwnScriptCompIsToldByItsFileName)
{
    const std::pair<const char*, CompilerKind> cases[] = {
        {"/usr/bin/nwn_script_comp", CompilerKind::NwnScriptComp},
        {"/u/NWN_Script_Comp.EXE", CompilerKind::NwnScriptComp},
        {"/usr/bin/nwnsc", CompilerKind::Nwnsc},
        {"/u/nwnsc.exe", CompilerKind::Nwnsc},
        {"/opt/nwn_script_comp/nwnsc", CompilerKind::Nwnsc},
    };
    for (const auto& [exe, kind] : cases) {
        EXPECT_EQ(compiler_kind_of(QString::fromLatin1(exe)), kind) << exe;
        // The constructor must agree with the free function, since the kind chooses the options
        // the command line is built from.
        EXPECT_EQ(Compiler(QString::fromLatin1(exe), std::nullopt).kind(), kind) << exe;
    }
}

TEST_F(CompilerTest, CommandLineOfNwnScriptComp)
{
    // This compiler is given the output file itself after -o, where nwnsc takes a folder after -b.
    // Its user directory is the work folder.
    const Compiler with_game(QStringLiteral("/opt/nwn_script_comp"), QStringLiteral("/games/nwn"));
    EXPECT_EQ(with_game.command_line(QStringLiteral("/t/inc"), QStringLiteral("/t/work")),
              (QStringList{"/opt/nwn_script_comp", "--userdirectory", "/t/work", "--root", "/games/nwn", "--dirs",
                           "/t/inc", "-o", "/t/work/main.ncs", "/t/work/main.nss"}));
    // The third argument is a folder to name as the root when there is no game. It comes with
    // --no-keys and --no-ovr; with a game folder none of the three is needed.
    const Compiler no_game(QStringLiteral("/opt/nwn_script_comp"), std::nullopt);
    EXPECT_EQ(no_game.command_line(QStringLiteral("/t/inc"), QStringLiteral("/t/work"),
                                   QStringLiteral("/t/work/no_game")),
              (QStringList{"/opt/nwn_script_comp", "--userdirectory", "/t/work", "--root", "/t/work/no_game",
                           "--no-keys", "--no-ovr", "--dirs", "/t/inc", "-o", "/t/work/main.ncs",
                           "/t/work/main.nss"}));
    const Compiler wine(QStringLiteral("/u/nwn_script_comp.exe"), QStringLiteral("/games/nwn"),
                        {QStringLiteral("/cx/wine")}, {}, true);
    EXPECT_EQ(wine.command_line(QStringLiteral("/t/inc"), QStringLiteral("/t/work")),
              (QStringList{"/cx/wine", "/u/nwn_script_comp.exe", "--userdirectory", "Z:\\t\\work", "--root",
                           "Z:\\games\\nwn", "--dirs", "Z:\\t\\inc", "-o", "Z:\\t\\work\\main.ncs",
                           "Z:\\t\\work\\main.nss"}));
}

TEST_F(CompilerTest, AFloodingCompilerLeavesOnlyATailOfItsOutput)
{
    auto compiler = fake();
    // The source asks for a flood of output and also for an error at its end, so the useful part
    // comes last and must survive the cut.
    const CompileOutput out = compiler->compile(QStringLiteral("// fake: flood 32\n// needs: Gone\n"));
    EXPECT_FALSE(out.ncs);
    // Standard output and errors are cut separately, each to OUTPUT_TAIL_BYTES, so the two
    // together may reach twice that.
    EXPECT_LE(out.output.size(), 2 * OUTPUT_TAIL_BYTES);
    // The end of each stream is kept, from a whole line on.
    EXPECT_TRUE(out.output.contains(QStringLiteral("last line before the end\nCompilation aborted with errors\n")));
    EXPECT_TRUE(out.output.endsWith(QStringLiteral("Undeclared identifier \"Gone\"\n")));
    // The kept text starts with a full line of 1023 characters and its line break. A line that the
    // cut went through is dropped rather than shown in part.
    EXPECT_TRUE(out.output.startsWith(QString(1023, 'x') + '\n'));
}

TEST_F(CompilerTest, AMainNcsThatCannotBeACompiledScriptIsNotRead)
{
    auto compiler = fake();
    // Starts like a compiled script, so the case that links to it can be refused only for being a
    // link, not for what it holds.
    put(path(QStringLiteral("small.ncs")), "NCS V1.0");
    // Two links and one oversized file. Reading /dev/zero would never end, and 1610612736 bytes
    // are 1.5 GiB, so both have to be turned down by looking at the file before any of it is read.
    struct Case {
        QString source;
        const char* why;
    } const cases[] = {
        {QStringLiteral("// fake: ncs-link /dev/zero\n"), "its main.ncs is a link, not a compiled script"},
        {QStringLiteral("// fake: ncs-link %1\n").arg(path(QStringLiteral("small.ncs"))),
         "its main.ncs is a link, not a compiled script"},
        {QStringLiteral("// fake: ncs-size 1610612736\n"),
         "its main.ncs is 1610612736 bytes, too big for a compiled script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const CompileOutput out = compiler->compile(c.source);
        EXPECT_FALSE(out.ncs);
        // The reason has the same prefix as a compiler that could not start, so callers see one
        // form of failure.
        EXPECT_EQ(out.output, QStringLiteral("failed to run compiler: ") + QString::fromLatin1(c.why));
    }
    // A script of the largest size allowed is still read.
    const CompileOutput big = compiler->compile(QStringLiteral("// fake: ncs-size %1\n").arg(MAX_NCS_BYTES));
    // The limit is inclusive: a file of exactly MAX_NCS_BYTES passes.
    ASSERT_TRUE(big.ncs);
    EXPECT_EQ(big.ncs->size(), MAX_NCS_BYTES);
}

TEST_F(CompilerTest, ACompileWritesTheLibraryOnceAndLeavesNoWorkFolder)
{
    auto compiler = fake(path(QStringLiteral("game")));
    // A library is a shared pointer. One object is used for several compiles here, because the
    // driver decides by the object whether its include folder can be used again.
    const ScriptLibrary library = std::make_shared<const ScriptSources>(ScriptSources{
        {QStringLiteral("hm_helpers"), QStringLiteral("// defines: Helper\n")},
        {QStringLiteral("Upper_Case"), QStringLiteral("// defines: Other\n")},
    });

    const CompileOutput first =
        compiler->compile(QStringLiteral("#include \"hm_helpers\"\n// needs: Helper\n"), library);
    ASSERT_TRUE(first.ncs.has_value()) << first.output.toStdString();
    EXPECT_EQ(*first.ncs, QByteArray("NCS V1.0 hm_helpers"));
    EXPECT_TRUE(first.output.contains(QStringLiteral("Compilation finished")));

    const QString include_dir = compiler->include_dir();
    EXPECT_TRUE(QFileInfo(include_dir).fileName().startsWith(QStringLiteral("hm_inc_")));
    // Beside the sources, only the mark that the folder is in use.
    EXPECT_EQ(folder_tree::entries(include_dir), (QStringList{SCRIPT_FOLDER_OWNER, "hm_helpers.nss", "upper_case.nss"}));
    const QStringList args = logged_arguments();
    // The checks below index into the list, so a log that is too short has to stop the test first.
    ASSERT_GE(args.size(), 8);
    EXPECT_EQ(args.mid(0, 3), (QStringList{"-c", "-i", include_dir}));
    EXPECT_EQ(args[3], QStringLiteral("-b"));
    // The argument after -b is the work folder. It is separate from the include folder, so it can
    // be deleted after each compile while the written library stays.
    EXPECT_TRUE(QFileInfo(args[4]).fileName().startsWith(QStringLiteral("hm_compile_")));
    EXPECT_EQ(args.mid(5, 2), (QStringList{"-n", path(QStringLiteral("game"))}));
    EXPECT_EQ(args[7], args[4] + QStringLiteral("/main.nss"));
    // The work folder went with the call; only the include folder stays.
    EXPECT_EQ(temp_entries(), QStringList{QFileInfo(include_dir).fileName()});

    // The same library again: the same folder. Another library: a new one, the old one kept.
    ASSERT_TRUE(compiler->compile(QStringLiteral("// needs: Other\n#include \"upper_case\"\n"), library).ncs);
    EXPECT_EQ(compiler->include_dir(), include_dir);
    // An equal copy in a new object. It still gets a folder of its own, so reuse depends on which
    // object it is and not on equal content.
    const ScriptLibrary other = std::make_shared<const ScriptSources>(*library);
    ASSERT_TRUE(compiler->compile(QStringLiteral("// plain\n"), other).ncs);
    EXPECT_NE(compiler->include_dir(), include_dir);
    // Two include folders, one for each library, and no work folder from either compile.
    EXPECT_EQ(temp_entries().size(), 2);

    // No library: an empty include folder, and an include cannot be found.
    const CompileOutput bare = compiler->compile(QStringLiteral("#include \"hm_helpers\"\n"));
    // The earlier libraries' folders are still on disk, yet hm_helpers must not be found: a
    // compile sees only the folder of the library it was given.
    EXPECT_FALSE(bare.ncs);
    EXPECT_EQ(folder_tree::entries(compiler->include_dir()), QStringList{SCRIPT_FOLDER_OWNER});
    EXPECT_TRUE(bare.output.contains(QStringLiteral("Unable to open include file \"hm_helpers\"")));

    // Ending the compiler removes all its include folders, the ones of earlier libraries too.
    compiler.reset();
    EXPECT_TRUE(temp_entries().isEmpty());
}

TEST_F(CompilerTest, HostileIncludeNamesNeverBecomeFiles)
{
    auto compiler = fake();
    // Gives "../victim/evil" a real folder to land in. From an include folder directly under tmp/
    // that name leads to tmp/victim/evil.nss, and without the folder the write would fail by
    // itself and prove nothing.
    folder_tree::make_dir(path(QStringLiteral("tmp/victim")));
    ScriptSources sources;
    // Names that climb out or hold a slash, a Windows device name in both cases, a dot, 17
    // characters, nothing, or a tab. Only "ok" can be used, and "OK" becomes the same file once it
    // is in lower case.
    for (const char* name : {"../evil", "../victim/evil", "a/b", "con", "CON", "x.y", "seventeen_letters", "",
                             "ok", "OK", "tab\tname"})
        sources.append({QString::fromLatin1(name), QStringLiteral("// defines: X\n")});
    // Names that cannot be used are left out without failing the compile, so one odd entry in a
    // module does not stop every script.
    ASSERT_TRUE(
        compiler->compile(QStringLiteral("// plain\n"), std::make_shared<const ScriptSources>(sources)).ncs);

    EXPECT_EQ(folder_tree::entries(compiler->include_dir()), (QStringList{SCRIPT_FOLDER_OWNER, "ok.nss"}));
    EXPECT_TRUE(folder_tree::entries(path(QStringLiteral("tmp/victim"))).isEmpty());
    // This is where "../evil" would land from an include folder in tmp/. The next check looks one
    // folder higher.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tmp/evil.nss"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("evil.nss"))));
}

TEST_F(CompilerTest, SuccessIsTheCompiledFileNotTheExitStatus)
{
    auto compiler = fake();
    // The rows separate the file from the other signs of success: errors are reported but the file
    // is there, or the run ends well but leaves no file.
    struct Case {
        const char* source;
        bool compiled;
        const char* output_holds;
    } const cases[] = {
        {"// needs: Missing\n", false, "main.nss(1): Error: NSC1020: Undeclared identifier \"Missing\""},
        {"// needs: Missing\n// fake: ncs-despite-errors\n", true, "Undeclared identifier \"Missing\""},
        {"// fake: exit0\n", false, "Compilation finished"},
        {"// defines: Here\n// needs: Here\n", true, "Compiling: main.nss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const CompileOutput out = compiler->compile(QString::fromLatin1(c.source));
        // Only the presence of main.ncs decides. The output is returned in both cases, so a script
        // that did compile can still carry an error text.
        EXPECT_EQ(out.ncs.has_value(), c.compiled);
        EXPECT_TRUE(out.output.contains(QString::fromLatin1(c.output_holds))) << out.output.toStdString();
    }
}

TEST_F(CompilerTest, ErrorsComeAfterTheStandardOutput)
{
    auto compiler = fake();
    // Two missing names give two error lines, so the order within the errors can be checked as
    // well as their place after the standard output.
    const CompileOutput out = compiler->compile(QStringLiteral("// needs: A B\n"));
    EXPECT_FALSE(out.ncs);
    EXPECT_EQ(out.output, QStringLiteral("Compiling: main.nss\nCompilation aborted with errors\n"
                                         "main.nss(1): Error: NSC1020: Undeclared identifier \"A\"\n"
                                         "main.nss(1): Error: NSC1020: Undeclared identifier \"B\"\n"));
}

TEST_F(CompilerTest, ACompilerThatCannotStartIsReported)
{
    Compiler missing(path(QStringLiteral("nowhere/nwnsc")), std::nullopt);
    // With a usable temporary folder the sources can be written, so the failure comes from
    // starting the program and not from an earlier step.
    missing.set_temp_root(path(QStringLiteral("tmp")));
    folder_tree::make_dir(path(QStringLiteral("tmp")));
    const CompileOutput out = missing.compile(QStringLiteral("void main() {}\n"));
    EXPECT_FALSE(out.ncs);
    EXPECT_TRUE(out.output.startsWith(QStringLiteral("failed to run compiler: ")))
        << out.output.toStdString();
    // Something must follow the prefix, or the user would be told that it failed but not why.
    EXPECT_GT(out.output.size(), QStringLiteral("failed to run compiler: ").size());
}

TEST_F(CompilerTest, ACompileThatRunsTooLongIsEndedAndReported)
{
    auto compiler = fake();
    // The first limit is the one that runs out here. It is given as 300 milliseconds and appears
    // in the message as 0.3 seconds.
    const CompileControl control(std::chrono::milliseconds(300), std::chrono::minutes(5));
    QElapsedTimer clock;
    clock.start();
    const CompileOutput out = compiler->compile(QStringLiteral("// fake: sleep 30\n"), {}, &control);
    EXPECT_LT(clock.elapsed(), 10'000);
    EXPECT_FALSE(out.ncs);
    EXPECT_EQ(out.output, QStringLiteral("failed to run compiler: timed out after 0.3 seconds"));
    // The killed compile left no work folder behind.
    EXPECT_EQ(temp_entries().size(), 1);
}

TEST_F(CompilerTest, ACompileCanBeCancelledFromAnotherThread)
{
    auto compiler = fake();
    CompileControl control;
    // The pause lets the compile get under way first, so the cancel has to reach a running
    // program. The thread uses control by reference and is joined before control goes away.
    std::thread canceller([&control] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        control.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    const CompileOutput out = compiler->compile(QStringLiteral("// fake: sleep 30\n"), {}, &control);
    // The join comes before the checks, because destroying a thread that was not joined ends the
    // whole test program.
    canceller.join();
    EXPECT_LT(clock.elapsed(), 10'000);
    EXPECT_FALSE(out.ncs);
    EXPECT_EQ(out.output, QStringLiteral("failed to run compiler: cancelled"));

    // Once cancelled, nothing more starts.
    const CompileOutput after = compiler->compile(QStringLiteral("// plain\n"), {}, &control);
    // A cancel stays in force on the control, so a new compile needs a new one. The plain source
    // would otherwise have compiled.
    EXPECT_FALSE(after.ncs);
    EXPECT_EQ(after.output, QStringLiteral("failed to run compiler: cancelled"));
}

TEST_F(CompilerTest, AWineCompilerIsHandedDrivePaths)
{
    // The stand-in plays wine here: it skips the compiler's path and reads the Z: paths.
    put(path(QStringLiteral("user/nwnsc.exe")), "MZ");
    Compiler compiler(path(QStringLiteral("user/nwnsc.exe")), path(QStringLiteral("game")), {FAKE},
                      {{QStringLiteral("CX_BOTTLE"), QStringLiteral("Steam")},
                       {QStringLiteral("FAKE_NWNSC_LOG"), path(QStringLiteral("log.txt"))}},
                      true);
    folder_tree::make_dir(path(QStringLiteral("tmp")));
    compiler.set_temp_root(path(QStringLiteral("tmp")));
    const ScriptLibrary library = std::make_shared<const ScriptSources>(
        ScriptSources{{QStringLiteral("inc_a"), QStringLiteral("// defines: A\n")}});

    const CompileOutput out = compiler.compile(QStringLiteral("#include \"inc_a\"\n// needs: A\n"), library);
    // Success means that the include was opened through its Z: path.
    ASSERT_TRUE(out.ncs.has_value()) << out.output.toStdString();
    const QStringList args = logged_arguments();
    // One argument more than in the native run, where 8 are expected, because the compiler's path
    // comes first in the log.
    ASSERT_GE(args.size(), 9);
    EXPECT_EQ(args[0], path(QStringLiteral("user/nwnsc.exe")));
    EXPECT_EQ(args[3], wine_drive_path(compiler.include_dir()));
    EXPECT_TRUE(args[5].startsWith(QStringLiteral("Z:\\"))) << args[5].toStdString();
    // A single slash left over would mean that only the drive was put in front and the path itself
    // was not converted.
    EXPECT_FALSE(args[5].contains('/'));
    EXPECT_EQ(args[7], wine_drive_path(path(QStringLiteral("game"))));
    EXPECT_TRUE(args[8].endsWith(QStringLiteral("\\main.nss")));
    EXPECT_TRUE(args.contains(QStringLiteral("CX_BOTTLE=Steam")));
}

} // namespace
