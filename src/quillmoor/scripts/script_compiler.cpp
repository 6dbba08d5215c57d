/*
 * Finds a script compiler the host can run and drives it as a child process, one source text per
 * call. find_compiler settles on a program and returns a Compiler holding it with its runner,
 * environment and game folder. compile then puts includes and source into temporary folders,
 * builds the command line, runs it under the time limits and judges success by the compiled file.
 * The include folder is reused while the library stays the same, but each compile gets a fresh
 * work folder. A failed run comes back as text in the output, while trouble with the editor's own
 * files throws IoError.
 */
#include "quillmoor/scripts/script_compiler.h"

#include "brinmarch/errors.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/safe_resref.h"
#include "quillmoor/save/work_folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace quillmoor
{

using brinmarch::HostOS;
using brinmarch::IoError;

// The port's clock starts at construction, not at the first compile, so make the control just
// before the port begins and share it among that port's compiles.
CompileControl::CompileControl(std::chrono::milliseconds per_compile, std::chrono::milliseconds per_port)
    : m_per_compile(per_compile), m_per_port(per_port), m_deadline(per_port)
{
}

namespace
{

QString seconds_text(std::chrono::milliseconds ms)
{
    // Whole seconds print without decimals: 1500 ms gives "1.5" and 30000 ms gives "30".
    return QString::number(double(ms.count()) / 1000.0);
}

// An empty root stands for the system's temporary folder. Creation and clean-up both go through
// here, so they look in the same place.
QString temp_root_or_system(const QString& root)
{
    return root.isEmpty() ? QDir::tempPath() : root;
}

std::unique_ptr<ScriptFolder> make_temp_dir(const QString& root, const char* prefix)
{
    return std::make_unique<ScriptFolder>(temp_root_or_system(root), QLatin1String(prefix));
}

void write_latin1(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw IoError(path, file.errorString());
    // toLatin1 turns what Latin-1 cannot hold into "?".
    const QByteArray bytes = text.toLatin1();
    // A write may only reach QFile's buffer, so a full disk can first show up at the flush.
    // Checking both keeps a cut-off script from reaching the compiler.
    if (file.write(bytes) != bytes.size() || !file.flush()) throw IoError(path, file.errorString());
}

// Ends the process and whatever it started (wine starts helpers of its own).
void kill_process(QProcess& process)
{
#ifdef Q_OS_UNIX
    const qint64 pid = process.processId();
    // A negative pid signals the whole process group, which run_process set up for the child. The
    // test for a positive pid matters, because a pid of 0 would send the signal to the editor's
    // own group.
    if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
#endif
    process.kill();
    // The wait lets QProcess collect the ended child. It is bounded so that a process which will
    // not go away cannot hold up the caller for good.
    process.waitForFinished(5000);
}

// finished means the program ended without being stopped here, even if it crashed or reported
// errors; the exit code is not kept. Otherwise output stays empty.
struct RunResult {
    bool finished = false;
    QString why; // when not finished
    QString output;
};

// The last OUTPUT_TAIL_BYTES of a stream, from a line start once anything was dropped.
class OutputTail
{
public:
    void append(const QByteArray& bytes)
    {
        m_bytes += bytes;
        // Trimming waits until twice the limit, so bytes are moved rarely. With a limit of 100,
        // reaching 201 bytes cuts the buffer to 100, and the next cut comes after 101 more.
        if (m_bytes.size() > 2 * OUTPUT_TAIL_BYTES) {
            m_bytes.remove(0, m_bytes.size() - OUTPUT_TAIL_BYTES);
            m_cut = true;
        }
    }

    QString text() const
    {
        // After a trim the buffer can be within the limit again, so its size alone would not show
        // that the start is gone; m_cut remembers it.
        const bool cut = m_cut || m_bytes.size() > OUTPUT_TAIL_BYTES;
        QByteArray bytes = m_bytes.right(OUTPUT_TAIL_BYTES);
        // With "bc\nde" left after a cut, "de" remains. Without a line break indexOf gives -1, so
        // nothing is removed and one very long line is still shown.
        if (cut) bytes.remove(0, bytes.indexOf('\n') + 1); // a line without its start says nothing
        return QString::fromLocal8Bit(bytes);
    }

private:
    QByteArray m_bytes;
    bool m_cut = false;
};

// Runs the command until it ends or a limit is reached, and reports a failure to start, a time-out
// or a cancel through the result's why. The command must not be empty, since its first element is
// the program. With a null control there is no cancelling and no port limit, just COMPILE_TIMEOUT.
RunResult run_process(const QStringList& command, const QProcessEnvironment& env, const QString& work_dir,
                      const CompileControl* control)
{
    RunResult result;
#ifdef Q_OS_WIN
    // CreateProcess hands a batch file to cmd.exe, which reads "&" and "%" in its arguments.
    if (!command.first().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        result.why = QStringLiteral("only a .exe program is run: %1").arg(command.first());
        return result;
    }
#endif
    const std::chrono::milliseconds limit = control ? control->per_compile() : COMPILE_TIMEOUT;
    // An empty answer means carry on. Cancelling is asked first, so a port that is both cancelled
    // and out of time reads as cancelled.
    const auto port_ended = [control]() -> QString {
        if (control && control->cancelled()) return QStringLiteral("cancelled");
        if (control && control->expired())
            return QStringLiteral("the port took longer than %1 seconds")
                .arg(seconds_text(control->per_port()));
        return {};
    };
    // Asked before anything is started, so the compiles still queued when a port ends do not each
    // launch a process.
    if (const QString why = port_ended(); !why.isEmpty()) {
        result.why = why;
        return result;
    }
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work_dir);
#ifdef Q_OS_UNIX
    // Its own process group, so a time-out or cancel can end its children too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    const QDeadlineTimer own_deadline(limit);
    process.start();
    // Starting is not compiling: a loaded machine may take a while to start a program, and a
    // short per-compile limit must not turn that into a failure to start.
    if (!process.waitForStarted(30'000)) {
        result.why = process.errorString();
        // waitForStarted can also give up on a program that is still starting, and that one has to
        // be ended before its QProcess is destroyed.
        if (process.state() != QProcess::NotRunning) kill_process(process);
        return result;
    }
    OutputTail out, err;
    const auto drain = [&] {
        out.append(process.readAllStandardOutput());
        err.append(process.readAllStandardError());
    };
    // Short waits, each followed by a drain, so what the tool prints is never held long.
    while (!process.waitForFinished(20)) {
        drain();
        // waitForFinished also returns false for a process that has already ended. Without this
        // check the loop would run on to a limit and report a finished compile as timed out.
        if (process.state() == QProcess::NotRunning) break;
        QString why = port_ended();
        if (why.isEmpty() && own_deadline.hasExpired())
            why = QStringLiteral("timed out after %1 seconds").arg(seconds_text(limit));
        if (!why.isEmpty()) {
            kill_process(process);
            result.why = why;
            return result;
        }
    }
    // Picks up what was printed between the last drain in the loop and the exit.
    drain();
    result.finished = true;
    // The two streams are joined, not interleaved: all kept standard output comes first, then
    // standard error, each cut to its own tail.
    result.output = out.text() + err.text();
    return result;
}

} // namespace

// The folder exists for a moment before its owner lock does. clear_abandoned_script_folders covers
// that gap by sparing unmarked folders that are still young.
ScriptFolder::ScriptFolder(const QString& root, QLatin1StringView prefix)
    : m_dir(QDir(root).filePath(prefix + QStringLiteral("XXXXXX")))
{
    if (!m_dir.isValid()) throw IoError(root, m_dir.errorString());
    m_owner = HeldLock::create_held(QDir(m_dir.path()).filePath(QLatin1String(SCRIPT_FOLDER_OWNER)));
    if (!m_owner) throw IoError(m_dir.path(), QStringLiteral("cannot mark the folder as in use"));
}

ScriptFolder::~ScriptFolder() = default;

// Removes script folders whose editor has ended. The two name patterns must stay in step with the
// prefixes used by write_library and compile, or leftovers are no longer found.
void clear_abandoned_script_folders(const QString& temp_root)
{
    const QDir root(temp_root_or_system(temp_root));
    const QFileInfoList folders =
        root.entryInfoList({QStringLiteral("hm_inc_*"), QStringLiteral("hm_compile_*")},
                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    // Folders without an owner mark are judged by age against this moment; marked ones are judged
    // by their lock alone.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-ABANDONED_UNMARKED_SECONDS);
    for (const QFileInfo& folder : folders) {
#ifdef Q_OS_UNIX
        // A shared temporary folder also holds other users' folders, which are left to them.
        if (folder.ownerId() != ::getuid()) continue;
#endif
        const QString owner = QDir(folder.filePath()).filePath(QLatin1String(SCRIPT_FOLDER_OWNER));
        // Declared outside the branch so that the lock is still held while the folder is removed.
        std::unique_ptr<HeldLock> lock;
        // exists() follows links and is false for a dangling one, so isSymLink is asked too;
        // otherwise such a folder would be taken for an unmarked one.
        if (QFileInfo(owner).exists() || QFileInfo(owner).isSymLink()) {
            // Held for as long as its editor runs: free, that editor has ended.
            lock = HeldLock::take(owner, false);
            if (!lock) continue;
        } else if (folder.lastModified() > old) {
            // Unmarked: one being made this moment, or left by a build that did not mark them.
            continue;
        }
        try {
            file_ops().remove_tree(folder.filePath());
        } catch (const std::exception&) {
            // Tried again at the next start.
        }
    }
}

// m_kind is worked out from m_exe, because exe has been moved from by then. m_exe must therefore
// stay declared before m_kind in the class.
Compiler::Compiler(QString exe, std::optional<QString> game_root, QStringList runner,
                   QList<std::pair<QString, QString>> env, bool wine)
    : m_exe(std::move(exe)), m_game_root(std::move(game_root)), m_runner(std::move(runner)),
      m_env(std::move(env)), m_wine(wine), m_kind(compiler_kind_of(m_exe))
{
}

// Goes by file name alone: "/opt/NWN_Script_Comp.EXE" gives NwnScriptComp, and any other name
// gives Nwnsc. The kind decides which arguments command_line writes, so a renamed program would be
// given the other kind's.
CompilerKind compiler_kind_of(const QString& exe)
{
    QString name = QFileInfo(exe).fileName().toLower();
    if (name.endsWith(QLatin1String(".exe"))) name.chop(4);
    return name == QLatin1String("nwn_script_comp") ? CompilerKind::NwnScriptComp : CompilerKind::Nwnsc;
}

Compiler::~Compiler() = default;

QString Compiler::include_dir() const
{
    // The newest folder is the current one; the result is empty until write_library has run once.
    return m_include_dirs.empty() ? QString() : m_include_dirs.back()->path();
}

QStringList Compiler::command_line(const QString& include_dir, const QString& work_dir,
                                   const QString& stand_in_root) const
{
    // Under wine the folder and file arguments are translated, while m_exe is handed to the runner
    // as a host path.
    const auto path = [this](const QString& p) { return m_wine ? wine_drive_path(p) : p; };
    const QDir work(work_dir);
    QStringList command = m_runner;
    command << m_exe;
    if (m_kind == CompilerKind::NwnScriptComp) {
        // It insists on a user folder, which it reads only for NWSync: the work folder will do.
        command << QStringLiteral("--userdirectory") << path(work_dir);
        if (m_game_root) {
            command << QStringLiteral("--root") << path(*m_game_root);
        } else {
            command << QStringLiteral("--root") << path(stand_in_root) << QStringLiteral("--no-keys")
                    << QStringLiteral("--no-ovr");
        }
        // The output path has to be main.ncs in the work folder, since that is the file compile
        // reads back.
        command << QStringLiteral("--dirs") << path(include_dir) << QStringLiteral("-o")
                << path(work.filePath(QStringLiteral("main.ncs")))
                << path(work.filePath(QStringLiteral("main.nss")));
        return command;
    }
    // With no runner and no game folder this gives: exe -c -i include -b work work/main.nss. The
    // folder after -b must be the work folder, where compile expects main.ncs.
    command << QStringLiteral("-c") << QStringLiteral("-i") << path(include_dir) << QStringLiteral("-b")
            << path(work_dir);
    if (m_game_root) command << QStringLiteral("-n") << path(*m_game_root);
    command << path(work.filePath(QStringLiteral("main.nss")));
    return command;
}

// Returns a folder holding the library's scripts, reusing the last one if it still fits. A null
// library and an empty one are treated alike and get an empty folder.
QString Compiler::write_library(const ScriptLibrary& library)
{
    const bool empty = !library || library->isEmpty();
    if (!m_include_dirs.empty() && m_has_library == !empty) {
        // Ownership is compared, not the address, so a new library allocated where a freed one lay
        // still counts as different. The size notices entries added to or taken from the same
        // object; a text changed in place is not noticed, so changed sources must come as a new
        // library.
        const bool same = empty || (!m_library.owner_before(library) && !library.owner_before(m_library) &&
                                    m_library_size == library->size());
        if (same) return include_dir();
    }
    auto dir = make_temp_dir(m_temp_root, "hm_inc_");
    if (!empty) {
        QSet<QString> written;
        for (const auto& [name, text] : *library) {
            // Names differing only in case would land in one file, so "Util" and "util" both
            // become "util.nss" and the first in the library's order is kept.
            const QString file_name = name.toLower();
            // The names are resrefs out of installed archives: only plain script names become files.
            if (!is_safe_resref(file_name) || written.contains(file_name)) continue;
            written.insert(file_name);
            write_latin1(QDir(dir->path()).filePath(file_name + QStringLiteral(".nss")), text);
        }
    }
    // The members change only after every file has been written. If a write throws, the previous
    // folder and the record of its library still belong together.
    m_include_dirs.push_back(std::move(dir));
    m_has_library = !empty;
    m_library = empty ? std::weak_ptr<const ScriptSources>() : std::weak_ptr<const ScriptSources>(library);
    m_library_size = empty ? 0 : library->size();
    return include_dir();
}

// Gives the compiled bytes, or none and a text saying why. That text is the tool's own output when
// it wrote no script, and starts with RUN_FAILURE_PREFIX when the run failed or left something
// unusable, so a caller can tell a script error from a broken run.
CompileOutput Compiler::compile(const QString& source, const ScriptLibrary& library,
                                const CompileControl* control)
{
    const QString include_dir = write_library(library);
    // A new folder for each call means that a main.ncs found later comes from this run and not
    // from an earlier one.
    const auto work = make_temp_dir(m_temp_root, "hm_compile_");
    const QDir work_dir(work->path());
    write_latin1(work_dir.filePath(QStringLiteral("main.nss")), source);

    QString stand_in_root;
    if (m_kind == CompilerKind::NwnScriptComp && !m_game_root) {
        // An empty game folder of the shape it checks for; the includes then come only from the
        // include folder.
        stand_in_root = work_dir.filePath(QStringLiteral("no_game"));
        if (!QDir().mkpath(QDir(stand_in_root).filePath(QStringLiteral("lang/en/data"))))
            throw IoError(stand_in_root, QStringLiteral("cannot create folder"));
        write_latin1(QDir(stand_in_root).filePath(QStringLiteral("databuild.txt")), QString());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted after the system's variables, so a compiler's own settings win over inherited ones
    // of the same name.
    for (const auto& [name, value] : m_env)
        env.insert(name, value);
    const RunResult run =
        run_process(command_line(include_dir, work->path(), stand_in_root), env, work->path(), control);
    if (!run.finished) return {std::nullopt, QLatin1String(RUN_FAILURE_PREFIX) + run.why};

    // The exit status says nothing reliable: some builds return 0 after errors, others fail
    // after writing the script. The compiled file is the answer.
    const QString ncs_path = work_dir.filePath(QStringLiteral("main.ncs"));
    const QFileInfo info(ncs_path);
    // exists() is false for a dangling link, so the link test keeps that case from passing as "no
    // script written".
    if (!info.exists() && !info.isSymLink()) return {std::nullopt, run.output};
    // Whatever the tool left there is read only when it can be a compiled script.
    const auto refuse = [&](const QString& why) {
        return CompileOutput{std::nullopt, QLatin1String(RUN_FAILURE_PREFIX) +
                                               QStringLiteral("its main.ncs is %1").arg(why)};
    };
    // This must come before the isFile test, which follows links and would accept one that points
    // at a regular file.
    if (info.isSymLink()) return refuse(QStringLiteral("a link, not a compiled script"));
    if (!info.isFile()) return refuse(QStringLiteral("not a regular file"));
    if (info.size() > MAX_NCS_BYTES)
        return refuse(QStringLiteral("%1 bytes, too big for a compiled script").arg(info.size()));
    QFile ncs(ncs_path);
    if (!ncs.open(QIODevice::ReadOnly)) throw IoError(ncs.fileName(), ncs.errorString());
    // One byte more than the limit is asked for, so a file that grew after its size was taken is
    // still noticed and refused.
    QByteArray bytes = ncs.read(MAX_NCS_BYTES + 1);
    if (bytes.size() > MAX_NCS_BYTES)
        return refuse(QStringLiteral("too big for a compiled script"));
    return {std::move(bytes), run.output};
}

// Wine by default maps drive Z: to the root of the file system, so "/tmp/a/main.nss" becomes
// "Z:\tmp\a\main.nss". The path must be absolute.
QString wine_drive_path(const QString& path)
{
    QString windows = path;
    windows.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + windows;
}

// No value means the player was not asked yet, which allowed_to_run treats differently from a
// remembered refusal.
std::optional<bool> MemoryCompilerAnswers::answer(const QString& exe) const
{
    for (const auto& [path, allowed] : m_answers)
        if (path == exe) return allowed;
    return std::nullopt;
}

void MemoryCompilerAnswers::remember(const QString& exe, bool allowed)
{
    // An existing entry is overwritten in place, so each path has one entry and the latest answer
    // counts.
    for (auto& entry : m_answers)
        if (entry.first == exe) {
            entry.second = allowed;
            return;
        }
    m_answers.append({exe, allowed});
}

CompilerSearch CompilerSearch::from_system()
{
    CompilerSearch search;
    search.host = brinmarch::current_host_os();
    search.home = QDir::homePath();
    search.environment = QProcessEnvironment::systemEnvironment();
    // applicationDirPath needs an application object, so this root is left out without one. Being
    // first, it wins over the source folder below.
    if (QCoreApplication::instance()) search.tool_roots << QCoreApplication::applicationDirPath();
#ifdef QUILLMOOR_SOURCE_DIR
    search.tool_roots << QStringLiteral(QUILLMOOR_SOURCE_DIR);
#endif
    return search;
}

namespace
{

bool add_execute_permission(const QString& path)
{
    // The present permissions are read first because setPermissions replaces the whole set;
    // passing the execute bits alone would take away reading.
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    return QFile::setPermissions(path, permissions | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                           QFileDevice::ExeOther);
}

bool is_exe_name(const QString& path)
{
    return path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

QString expand_home(const QString& path, const QString& home)
{
    if (path == QLatin1String("~")) return home;
    // With home "/home/a", "~/bin/nwnsc" becomes "/home/a/bin/nwnsc". A form such as
    // "~other/nwnsc" is returned as it stands.
    if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        return QDir(home).filePath(path.mid(2));
    return path;
}

std::unique_ptr<Compiler> native(const QString& exe, const std::optional<QString>& game_root)
{
    // The path is made absolute because the compiler later runs with its work folder as the
    // current one, where a relative path could point elsewhere.
    return std::make_unique<Compiler>(QFileInfo(exe).absoluteFilePath(), game_root);
}

std::unique_ptr<Compiler> through_wine(const QString& exe, const std::optional<QString>& game_root,
                                       const CompilerSearch& search)
{
    QString bottle = search.environment.value(QLatin1String(BOTTLE_VARIABLE)).trimmed();
    if (bottle.isEmpty()) bottle = QLatin1String(DEFAULT_BOTTLE);
    // The wine program becomes the runner in front of the compiler, and the final true turns on
    // path translation in command_line. WINEDEBUG set to -all silences wine's own log, which would
    // otherwise mix with the compiler's messages.
    return std::make_unique<Compiler>(
        QFileInfo(exe).absoluteFilePath(), game_root, QStringList{search.crossover_wine},
        QList<std::pair<QString, QString>>{{QStringLiteral("WINEDEBUG"), QStringLiteral("-all")},
                                           {QStringLiteral("CX_BOTTLE"), bottle}},
        true);
}

bool wine_available(const CompilerSearch& search)
{
    return !search.crossover_wine.isEmpty() && QFileInfo(search.crossover_wine).isFile();
}

std::optional<QString> on_search_path(const QString& name, const CompilerSearch& search)
{
    const bool windows = search.host == HostOS::Windows;
    const QStringList dirs = search.environment.value(QStringLiteral("PATH"))
                                 .split(QLatin1Char(windows ? ';' : ':'), Qt::SkipEmptyParts);
    // On Windows only the .exe: a .bat or .cmd of that name would run through cmd.exe.
    const QString file_name = windows ? name + QStringLiteral(".exe") : name;
    for (const QString& dir : dirs) {
        const QFileInfo info(QDir(dir).filePath(file_name));
        // The executable bit is checked off Windows only, so there a plain file of that name is
        // passed over and later folders are still searched.
        if (info.isFile() && (windows || info.isExecutable())) return info.absoluteFilePath();
    }
    return std::nullopt;
}

// Guards runnable_copies. make_runnable holds it from lookup to insert, so two threads cannot both
// make a copy of one compiler.
QMutex& copies_mutex()
{
    static QMutex mutex;
    return mutex;
}

// Runnable copies of shipped compilers that could not be made executable where they lie, kept
// for the life of the process.
QHash<QString, QString>& runnable_copies()
{
    static QHash<QString, QString> copies;
    return copies;
}

// Tries the cheapest way first: the file as it is, then with execute permission added, then a copy
// in the temporary folder. The last helps when the program lies where permissions cannot be
// changed. No value means that no copy could be made.
std::optional<QString> make_runnable(const QString& path, const CompilerSearch& search)
{
    if (search.host == HostOS::Windows) return path;
    const auto make_executable = search.make_executable ? search.make_executable : add_execute_permission;
    if (QFileInfo(path).isExecutable()) return path;
    if (make_executable(path)) return path;

    // The canonical path is the key, so a compiler reached through a link and directly shares one
    // copy.
    const QString key = QFileInfo(path).canonicalFilePath();
    QMutexLocker lock(&copies_mutex());
    const auto known = runnable_copies().constFind(key);
    if (known != runnable_copies().constEnd()) {
        // The copy may have been cleaned out of the temporary folder since, so it is checked
        // again; if it is gone, a new one replaces the entry.
        const QFileInfo copy(*known);
        if (copy.isFile() && copy.isExecutable()) return *known;
    }
    QTemporaryDir dir(
        QDir(temp_root_or_system(search.temp_root)).filePath(QStringLiteral("hm_nwnsc_XXXXXX")));
    if (!dir.isValid()) return std::nullopt;
    // The copy has to outlive this function. From here on the folder is no longer removed by
    // itself, which is why the failed copy below removes it by hand.
    dir.setAutoRemove(false);
    const QString copy = QDir(dir.path()).filePath(QFileInfo(path).fileName());
    if (!QFile::copy(path, copy)) {
        QDir(dir.path()).removeRecursively();
        return std::nullopt;
    }
    QFile copied(copy);
    if (copied.open(QIODevice::ReadWrite))
        copied.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime);
    copied.close();
    make_executable(copy);
    runnable_copies().insert(key, copy);
    return copy;
}

// Windows builds in the player's own folders, in the order they are offered.
QStringList wine_candidates(const CompilerSearch& search)
{
    const QDir home(search.home);
    const QStringList roots = {home.filePath(QStringLiteral("Downloads")),
                               home.filePath(QStringLiteral("Documents")), search.home};
    QStringList found;
    QSet<QString> seen;
    const auto consider = [&](const QString& path) {
        const QFileInfo info(path);
        if (!info.isFile()) return;
        const QString canonical = info.canonicalFilePath();
        // The same file can turn up twice: Downloads is itself a subfolder of home, so the second
        // pass over home meets what the first pass found there. Canonical paths make the repeat
        // visible, and the player is asked once.
        if (seen.contains(canonical)) return;
        seen.insert(canonical);
        found << canonical;
    };
    // Places directly under all three roots come first, and only then those one folder deeper. A
    // compiler directly in home is thus offered before one in a subfolder of Downloads.
    for (const QString& root : roots)
        for (const char* place : WINE_COMPILER_PLACES)
            consider(QDir(root).filePath(QLatin1String(place)));
    for (const QString& root : roots) {
        const QDir dir(root);
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
            for (const char* place : WINE_COMPILER_PLACES)
                consider(QDir(dir.filePath(sub)).filePath(QLatin1String(place)));
    }
    return found;
}

// A program found in the player's own folders may be anything they downloaded: it runs only
// once they allowed it, and their answer is kept.
bool allowed_to_run(const QString& exe, const CompilerSearch& search)
{
    // A remembered refusal counts as much as a remembered yes, so the player is not asked again
    // about that path.
    if (search.answers)
        if (const std::optional<bool> answer = search.answers->answer(exe)) return *answer;
    // With nobody to ask, the program is refused but nothing is remembered, so a later search that
    // can ask still will.
    if (!search.confirm) return false;
    const bool allowed = search.confirm(exe);
    if (search.answers) search.answers->remember(exe, allowed);
    return allowed;
}

} // namespace

// Tries the sources in a fixed order: the program named in the environment, the search path, the
// shipped tools, then on macOS wine candidates. The result is null when none fits, which callers
// must handle.
std::unique_ptr<Compiler> find_compiler(const std::optional<QString>& game_root, const CompilerSearch& search)
{
    const bool windows = search.host == HostOS::Windows;

    // A name that does not lead to a usable file is passed over without an error and the search
    // goes on. On Windows it must be a .exe, as run_process demands; elsewhere a .exe needs wine.
    const QString named = search.environment.value(QLatin1String(COMPILER_VARIABLE)).trimmed();
    if (!named.isEmpty()) {
        const QString path = expand_home(named, search.home);
        if (QFileInfo(path).isFile()) {
            if (windows) {
                if (is_exe_name(path)) return native(path, game_root);
            } else if (!is_exe_name(path)) {
                return native(path, game_root);
            } else if (wine_available(search)) {
                return through_wine(path, game_root, search);
            }
        }
    }

    // Each name is looked for along the whole search path before the next, so the first name in a
    // late folder beats the second name in an early one.
    for (const char* name : SEARCH_PATH_COMPILERS)
        if (const std::optional<QString> path = on_search_path(QLatin1String(name), search))
            return native(*path, game_root);

    // The shipped compiler is the first nwnsc, else nwn_script_comp, under the tool roots in order.
    const std::optional<QString> shipped = [&]() -> std::optional<QString> {
        const QString suffix = windows ? QStringLiteral(".exe") : QString();
        // Here the root is the outer loop, so either name under an earlier root beats both names
        // under a later one.
        for (const QString& root : search.tool_roots)
            for (const char* name : SEARCH_PATH_COMPILERS) {
                const QString path = QDir(root).filePath(
                    QStringLiteral("tools/%1/%2%3").arg(brinmarch::host_os_text(search.host), QLatin1String(name), suffix));
                if (QFileInfo(path).isFile()) return path;
            }
        return std::nullopt;
    }();
    // If the shipped compiler cannot be made runnable, the search falls through to the wine
    // candidates instead of failing.
    if (shipped)
        if (const std::optional<QString> runnable = make_runnable(*shipped, search))
            return native(*runnable, game_root);

    // A refusal moves on to the next candidate, so the player may be asked several times until one
    // is allowed.
    if (search.host == HostOS::MacOS && wine_available(search))
        for (const QString& exe : wine_candidates(search))
            if (allowed_to_run(exe, search)) return through_wine(exe, game_root, search);

    return nullptr;
}

} // namespace quillmoor
