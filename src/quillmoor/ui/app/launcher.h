#pragma once

#include "quillmoor/save/save_game.h"
#include "quillmoor/ui/dialogs/first_run_dialog.h"
#include "quillmoor/ui/app/settings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The standalone program: command line, application object, standalone host, which saves to
// offer, the first-run decision, the missing-game warning and the main window.
namespace quillmoor::ui {

class SaveEditorWindow;

struct LaunchOptions {
    QStringList saves;
    std::optional<QString> game_root;
    std::optional<QString> user_dir;
    // Developer options: grab the window into a PNG and stop; write the window's icon, as the
    // system is handed it, into a PNG and stop; open in a given theme.
    std::optional<QString> screenshot;
    std::optional<QString> icon_picture;
    std::optional<QString> theme;
};

// The parsed command line, or the exit status with what to print when parsing ends the run
// (help: status 0 on standard output; a malformed command line: status 2 on the error stream).
struct ParsedArgs {
    std::optional<LaunchOptions> options;
    int exit_code = 0;
    QString out;
    QString err;
};
// `args` without the program path. Folders and save paths come back absolute and clean.
ParsedArgs parse_args(const QStringList& args);

// Named folders that exist, in order, each from its folder alone; a named .sav file, or a file
// beside a .sav, stands for its folder; each folder once. With none named, every save of the
// primary and extra saves folders, newest first. A named path that is missing, or a file that is
// no part of a save, adds a line to `problems`.
std::vector<SaveGame> collect_saves(const QStringList& paths, const std::optional<QString>& user_dir,
                                    const QStringList& extra_dirs, QStringList* problems = nullptr);

struct LauncherHooks {
    // The first-run step; the default runs the first-run dialog over the host.
    std::function<FirstRunResult(StandaloneHost& host)> first_run;
    std::optional<QString> settings_dir;
    std::optional<FolderDetection> detection;
    // Shows the window and runs the event loop; the default is show() and exec().
    std::function<int(SaveEditorWindow& window)> run_window;
};

// Runs the program over `args` (without the program path) and returns its exit status.
int run_launcher(const QStringList& args, LauncherHooks hooks = {});

} // namespace quillmoor::ui
