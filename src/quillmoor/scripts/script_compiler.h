#pragma once

#include "brinmarch/game_data/install_discovery.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Finds an external NWScript compiler and runs it on one source text with a library of include
// sources. No user interface: a compiler found in the player's own folders is run only after
// the caller's confirmation, and every run can be cancelled from another thread.
namespace quillmoor
{

inline constexpr char COMPILER_VARIABLE[] = "HM_NWNSC";
inline constexpr char BOTTLE_VARIABLE[] = "HM_CX_BOTTLE";
inline constexpr char DEFAULT_BOTTLE[] = "Steam";
inline constexpr std::array<const char*, 2> SEARCH_PATH_COMPILERS = {"nwnsc", "nwn_script_comp"};
inline constexpr char CROSSOVER_WINE[] =
    "/Applications/CrossOver.app/Contents/SharedSupport/CrossOver/CrossOver-Hosted Application/wine";
// Where the PRC's Windows compiler lands when its archive is unpacked under a user folder.
inline constexpr std::array<const char*, 2> WINE_COMPILER_PLACES = {
    "PRC8/nwn/nwnprc/trunk/tools/nwnsc.exe", "PRC8/nwn/nwnprc/trunk/CompiledResources/nwnsc.exe"};
inline constexpr std::chrono::milliseconds COMPILE_TIMEOUT{120'000};
// One port may compile up to sixteen times; this bounds the whole of it.
inline constexpr std::chrono::milliseconds PORT_DEADLINE{300'000};
inline constexpr char RUN_FAILURE_PREFIX[] = "failed to run compiler: ";
// The error lines come last, so a tail of each output stream is all that is kept; a tool that
// floods its output cannot fill the memory.
inline constexpr qsizetype OUTPUT_TAIL_BYTES = 64 * 1024;
// Compiled scripts are small (the game's largest are a few hundred KiB); anything past this is
// not one.
inline constexpr qint64 MAX_NCS_BYTES = 16 * 1024 * 1024;

// The file inside each of the compiler's temporary folders that its editor holds locked while
// the folder is in use.
inline constexpr char SCRIPT_FOLDER_OWNER[] = ".hm-owner";
// A temporary folder without that file counts as abandoned once it is this old.
inline constexpr qint64 ABANDONED_UNMARKED_SECONDS = 24 * 60 * 60;

class HeldLock;

// A temporary folder of the compiler's ("hm_inc_…", "hm_compile_…" in the temporary folder),
// deleted with the object and marked in use for as long as it lives.
class ScriptFolder
{
public:
    // Raises IoError when the folder cannot be made.
    ScriptFolder(const QString& root, QLatin1StringView prefix);
    ~ScriptFolder();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HeldLock> m_owner; // let go of before the folder goes
};

// Deletes the compiler's temporary folders in `temp_root` (the system's temporary folder when
// empty) that an editor ended before it could, as when it was closed while a script dialog was
// open: those whose mark no live editor holds, and unmarked ones a day old.
void clear_abandoned_script_folders(const QString& temp_root = {});

// Include sources by name, in the order they were gathered: the first definer of a symbol wins.
using ScriptSources = QList<std::pair<QString, QString>>;
// Shared and never changed once made, so a compiler can tell it already wrote this one to disk.
using ScriptLibrary = std::shared_ptr<const ScriptSources>;

// Limits of one port: a time-out for each compile and a deadline for all of them, counted from
// construction, plus a cancel flag that another thread may set at any time.
class CompileControl
{
public:
    explicit CompileControl(std::chrono::milliseconds per_compile = COMPILE_TIMEOUT,
                            std::chrono::milliseconds per_port = PORT_DEADLINE);

    void cancel() { m_cancelled.store(true); }
    bool cancelled() const { return m_cancelled.load(); }
    bool expired() const { return m_deadline.hasExpired(); }
    std::chrono::milliseconds per_compile() const { return m_per_compile; }
    std::chrono::milliseconds per_port() const { return m_per_port; }

private:
    std::atomic<bool> m_cancelled{false};
    std::chrono::milliseconds m_per_compile;
    std::chrono::milliseconds m_per_port;
    QDeadlineTimer m_deadline;
};

// What one compile gave: the compiled bytes when "main.ncs" was written, and the tool's output
// (standard output, then standard error), or "failed to run compiler: ..." when it did not run to
// its end.
struct CompileOutput {
    std::optional<QByteArray> ncs;
    QString output;
};

// The two command lines the driver speaks: nwnsc's, and that of nwn_script_comp (neverwinter.nim),
// which is told apart by its file name.
enum class CompilerKind { Nwnsc, NwnScriptComp };

// The kind of compiler a file is: nwn_script_comp (with or without ".exe", any letter case) is
// that tool, any other name is taken for nwnsc.
CompilerKind compiler_kind_of(const QString& exe);

// A located compiler and how to run it. It owns the include folders it writes; they are deleted
// with it.
class Compiler
{
public:
    Compiler(QString exe, std::optional<QString> game_root, QStringList runner = {},
             QList<std::pair<QString, QString>> env = {}, bool wine = false);
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    const QString& exe() const { return m_exe; }
    const std::optional<QString>& game_root() const { return m_game_root; }
    // Placed before the executable: the wine program for a Windows compiler, else empty.
    const QStringList& runner() const { return m_runner; }
    const QList<std::pair<QString, QString>>& env() const { return m_env; }
    // Whether the tool is handed paths as wine drive paths.
    bool wine() const { return m_wine; }
    CompilerKind kind() const { return m_kind; }

    // Where the temporary folders go; the system's temporary folder unless set.
    void set_temp_root(const QString& folder) { m_temp_root = folder; }

    // Compiles `source` as "main.nss" with the library's entries beside it as includes. The
    // library is written to disk only when it is not the one written last. Raises IoError when a
    // temporary file or folder cannot be written. May run on a worker thread, one call at a time;
    // only `control` is shared with other threads.
    CompileOutput compile(const QString& source, const ScriptLibrary& library = {},
                          const CompileControl* control = nullptr);

    // The program and its arguments for a compile with these folders. nwn_script_comp without a
    // game root reads the base game from nowhere: `stand_in_root` is an empty game folder for it.
    QStringList command_line(const QString& include_dir, const QString& work_dir,
                             const QString& stand_in_root = {}) const;

    // The include folder written last, empty before the first compile.
    QString include_dir() const;

private:
    QString write_library(const ScriptLibrary& library);

    QString m_exe;
    std::optional<QString> m_game_root;
    QStringList m_runner;
    QList<std::pair<QString, QString>> m_env;
    bool m_wine = false;
    CompilerKind m_kind = CompilerKind::Nwnsc;
    QString m_temp_root;
    std::vector<std::unique_ptr<ScriptFolder>> m_include_dirs;
    bool m_has_library = false;
    std::weak_ptr<const ScriptSources> m_library;
    qsizetype m_library_size = 0;
};

// A path as a Windows program under wine sees it: "Z:" and the path with "\" separators.
QString wine_drive_path(const QString& path);

// What the player answered before about running a compiler found in their own folders, by its
// path. The window keeps it in its settings file; tests keep it in memory.
class CompilerAnswers
{
public:
    virtual ~CompilerAnswers() = default;
    virtual std::optional<bool> answer(const QString& exe) const = 0;
    virtual void remember(const QString& exe, bool allowed) = 0;
};

class MemoryCompilerAnswers : public CompilerAnswers
{
public:
    std::optional<bool> answer(const QString& exe) const override;
    void remember(const QString& exe, bool allowed) override;

private:
    QList<std::pair<QString, bool>> m_answers;
};

// Everything the search reads of the world besides the file system. Tests build one over
// temporary folders; the program uses from_system().
struct CompilerSearch {
    brinmarch::HostOS host = brinmarch::HostOS::Linux;
    QString home;
    QProcessEnvironment environment; // HM_NWNSC, HM_CX_BOTTLE, PATH
    // Folders that may hold the shipped `tools` folder: beside the program, then the top of
    // the source tree.
    QStringList tool_roots;
    QString crossover_wine = QString::fromLatin1(CROSSOVER_WINE);
    // Where a runnable copy of a shipped compiler is made; the system's temporary folder if empty.
    QString temp_root;
    // Answers kept from earlier runs; without them every find in the user's folders asks again.
    std::shared_ptr<CompilerAnswers> answers;
    // Asks the player whether the compiler at this path may run; called on the thread running
    // the search, and at most once per path while `answers` keeps the reply. Without it such
    // compilers are never run.
    std::function<bool(const QString& exe)> confirm;
    // Adds execute permission to a file; true when it worked. The real one unless replaced.
    std::function<bool(const QString& path)> make_executable;

    static CompilerSearch from_system();
};

// The first usable compiler: the one `HM_NWNSC` names, then "nwnsc" and "nwn_script_comp" on the
// search path, then one shipped under `tools`, then (on macOS with CrossOver) a Windows build in
// the player's Downloads, Documents or home folder once the player allowed it. Null when none.
std::unique_ptr<Compiler> find_compiler(const std::optional<QString>& game_root,
                                        const CompilerSearch& search = CompilerSearch::from_system());

} // namespace quillmoor
