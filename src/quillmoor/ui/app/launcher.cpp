#include "quillmoor/ui/app/launcher.h"
#include "brinmarch/background.h"
#include "quillmoor/scripts/script_compiler.h"

#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/dialogs/first_run_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/window/appicon.h"
#include "quillmoor/ui/window/window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <utility>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

namespace quillmoor::ui
{

ParsedArgs parse_args(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Browse and edit Neverwinter Nights save games."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Only the program's own options: the toolkit is handed none of them, so Qt's own help
    // ("--help-all") would list options that are never taken. It is still understood as help.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    QCommandLineOption help_all(QStringLiteral("help-all"),
                                QStringLiteral("Displays help on commandline options."));
    help_all.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(help);
    parser.addOption(help_all);
    const QCommandLineOption game_root(
        QStringLiteral("game-root"),
        QStringLiteral("the installed game — needed to name items, spells and properties"),
        QStringLiteral("GAME_ROOT"));
    const QCommandLineOption user_dir(QStringLiteral("user-dir"),
                                      QStringLiteral("the NWN user directory, where saves and haks live"),
                                      QStringLiteral("USER_DIR"));
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                  QStringLiteral("write a picture of the window to this PNG and quit"),
                                  QStringLiteral("FILE"));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption icon_picture(QStringLiteral("icon-picture"),
                                    QStringLiteral("write the window's icon to this PNG and quit"),
                                    QStringLiteral("FILE"));
    icon_picture.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption theme(QStringLiteral("theme"), QStringLiteral("open in this theme, for this run only"),
                             QStringLiteral("THEME"));
    theme.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(game_root);
    parser.addOption(user_dir);
    parser.addOption(screenshot);
    parser.addOption(icon_picture);
    parser.addOption(theme);
    parser.addPositionalArgument(
        QStringLiteral("saves"),
        QStringLiteral("save folders to open; defaults to every save in the NWN user directory"),
        QStringLiteral("[saves...]"));

    // The toolkit names the program by its file path; the usage line names the command.
    const auto help_text = [&parser] {
        return parser.helpText().replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                                         QStringLiteral("Usage: quillmoor"));
    };
    ParsedArgs result;
    const QStringList full = QStringList{QStringLiteral("quillmoor")} + args;
    if (!parser.parse(full)) {
        result.exit_code = 2;
        result.err = help_text().section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') +
                     QStringLiteral("quillmoor: error: ") + parser.errorText() + QLatin1Char('\n');
        return result;
    }
    if (parser.isSet(help) || parser.isSet(help_all)) {
        result.out = help_text();
        return result;
    }
    // Folders are made absolute here, so the settings file remembers a folder that a run started
    // anywhere else finds again.
    const auto absolute = [](const QString& path) {
        return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
    LaunchOptions options;
    for (const QString& save : parser.positionalArguments())
        options.saves << absolute(save);
    if (parser.isSet(game_root)) options.game_root = absolute(parser.value(game_root));
    if (parser.isSet(user_dir)) options.user_dir = absolute(parser.value(user_dir));
    if (parser.isSet(screenshot)) options.screenshot = parser.value(screenshot);
    if (parser.isSet(icon_picture)) options.icon_picture = parser.value(icon_picture);
    if (parser.isSet(theme)) options.theme = parser.value(theme);
    result.options = std::move(options);
    return result;
}

namespace
{

// The save folder a named file stands for: the folder of a .sav archive, or of any file beside
// one (the desktop entry hands over whatever file was opened); none for a file elsewhere.
std::optional<QString> save_folder_of_file(const QFileInfo& file)
{
    const QString folder = file.absolutePath();
    if (file.suffix().compare(QLatin1String("sav"), Qt::CaseInsensitive) == 0) return folder;
    if (SaveGame{folder}.sav_path()) return folder;
    return std::nullopt;
}

} // namespace

std::vector<SaveGame> collect_saves(const QStringList& paths, const std::optional<QString>& user_dir,
                                    const QStringList& extra_dirs, QStringList* problems)
{
    if (paths.isEmpty()) {
        recover_interrupted_commits(user_dir, extra_dirs);
        return scan_all_saves(user_dir, extra_dirs);
    }
    std::vector<SaveGame> saves;
    // The record a scan makes, so a named save shows its location and time as a listed one does.
    const auto add = [&saves](const QString& folder) {
        for (const SaveGame& s : saves)
            if (s.folder == folder) return;
        saves.push_back(save_game_at(folder));
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            add(path);
        } else if (!info.exists()) {
            if (problems) problems->append(QStringLiteral("%1 does not exist.").arg(QDir::toNativeSeparators(path)));
        } else if (const std::optional<QString> folder = save_folder_of_file(info)) {
            add(*folder);
        } else if (problems) {
            problems->append(
                QStringLiteral("%1 is neither a save folder nor a file in one.").arg(QDir::toNativeSeparators(path)));
        }
    }
    return saves;
}

namespace
{

// The missing-game box, led by why the folder named on the command line was not taken when one
// was; its "Choose folder…" opens the folder picker the Settings dialog uses and hands a game
// folder to the host at once, before the window reads it.
void tell_game_folder_missing(StandaloneHost& host, const std::optional<QString>& refused)
{
    QString text = QStringLiteral("The Neverwinter Nights installation could not be found, so items, feats and "
                                  "spells will show as raw numbers rather than names.");
    // A folder chosen before and gone since (renamed, moved, a drive not plugged in) is named.
    if (const std::optional<QString> before = host.remembered_game_root(); before && !before->isEmpty())
        text = QStringLiteral("The game folder used before, %1, is not there any more: it may have been renamed "
                              "or moved, or be on a drive that is not connected. ")
                   .arg(QDir::toNativeSeparators(*before)) +
               text;
    text += QStringLiteral("\n\nUse Choose folder… to point at it now; it is remembered afterwards. It can also be "
                           "set at any time under Settings….");
    QMessageBox box(QMessageBox::Information, QStringLiteral("Game folder not found"),
                    refused ? *refused + QStringLiteral("\n\n") + text : text, QMessageBox::Ok);
    QPushButton* choose = box.addButton(QStringLiteral("Choose folder…"), QMessageBox::ActionRole);
    box.setStyleSheet(dialog_qss());
    run_modal(box);
    if (box.clickedButton() != choose) return;
    const QString title = QStringLiteral("Choose your %1").arg(folder_label(QString::fromLatin1(GAME_ROOT_KEY)));
    const std::optional<QString> picked =
        choose_folder(nullptr, title, folder_picker_start(QString::fromLatin1(GAME_ROOT_KEY), std::nullopt));
    if (picked && !picked->isEmpty()) take_game_folder(nullptr, host, *picked);
}

// Reads the system's font configuration, a few dozen files the toolkit would otherwise parse on
// the GUI thread when the window first needs a font; its own call then finds it read. Needs no
// application object, so it starts with the program. The library is the one the toolkit has
// already loaded: nothing new is linked or loaded.
void load_font_configuration()
{
#if defined(Q_OS_LINUX)
    void* library = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    using Init = int (*)();
    if (const auto init = reinterpret_cast<Init>(::dlsym(library, "FcInit"))) init();
    ::dlclose(library);
#endif
}

// Prints "first paint" once the window has painted its first frame, then ends the run: how start-up
// is timed from outside, asked for by QUILLMOOR_EXIT_AFTER_FIRST_PAINT.
class FirstPaintExit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After the whole frame: the rest of it is painted in the same pass.
            QTimer::singleShot(0, qApp, [] {
                QTextStream(stdout) << "first paint\n" << Qt::flush;
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int run_launcher(const QStringList& args, LauncherHooks hooks)
{
    const ParsedArgs parsed = parse_args(args);
    if (!parsed.options) {
        QTextStream(stdout) << parsed.out;
        QTextStream(stderr) << parsed.err;
        return parsed.exit_code;
    }
    const LaunchOptions& options = *parsed.options;
    // Owned, so that no way out leaves it running as the program ends.
    brinmarch::BackgroundJob<void> fonts(load_font_configuration);
    // Used for this run all the same (the first-run dialog shows it under the folder), but never
    // remembered in place of the folder the settings hold.
    if (options.user_dir && !QFileInfo(*options.user_dir).isDir())
        QTextStream(stderr) << "quillmoor: --user-dir " << QDir::toNativeSeparators(*options.user_dir)
                            << " does not exist\n";
    // A game folder without the game's files would pass for one and be remembered for good.
    std::optional<QString> game_root = options.game_root;
    std::optional<QString> game_root_refused;
    if (game_root) {
        game_root_refused = game_folder_problem(*game_root);
        if (game_root_refused) {
            QTextStream(stderr) << "quillmoor: --game-root not used: " << *game_root_refused << '\n';
            game_root.reset();
        }
    }

    StandaloneHost host(game_root, options.user_dir, hooks.settings_dir, hooks.detection);
    if (options.theme) host.use_theme_for_this_run(*options.theme);
    if (options.screenshot || options.icon_picture) host.keep_geometry_for_this_run();
    const EditorContext ctx = host.ctx();
    const QStringList extra = host_extra_save_dirs(&host);
    // The saves are looked for while the toolkit starts: the scan waits on the disk, the toolkit
    // on its fonts, and neither needs the other. With the saves folders there, nothing before the
    // window needs the saves either: the window takes the scan and lists them when it ends, after
    // its frame has painted. Named saves, or no folders (the first-run step may come), are waited for.
    const bool set_up = options.saves.isEmpty() && has_saves_directory(ctx.game_user_dir, extra);
    QFuture<std::vector<SaveGame>> scan_for_window;
    if (set_up)
        scan_for_window = brinmarch::run_in_background(
            [user_dir = ctx.game_user_dir, extra] { return collect_saves({}, user_dir, extra, nullptr); });
    QStringList problems;
    // Owned, so a way out before its result still waits for it: it writes into `problems`.
    brinmarch::BackgroundJob<std::vector<SaveGame>> scanned;
    if (!set_up)
        scanned.start([&] { return collect_saves(options.saves, ctx.game_user_dir, extra, &problems); });

    // The toolkit keeps a reference to argc for the application's whole life, and is handed only
    // the program path: it must interpret none of the program's own arguments.
    static int qt_argc = 1;
    static char program[] = "quillmoor";
    static char* qt_argv[] = {program, nullptr};
    std::unique_ptr<QApplication> owned;
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        if (QCoreApplication::instance()) {
            QTextStream(stderr) << "quillmoor: the running application object cannot show windows\n";
            return 1;
        }
        owned = std::make_unique<QApplication>(qt_argc, qt_argv);
        app = owned.get();
        QApplication::setStyle(editor_style());
    }
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setWindowIcon(window_icon());

    // What a script compiler left behind when an editor was ended in the middle of a repair:
    // nothing on screen needs it gone, so the window does not wait for it.
    brinmarch::BackgroundJob<void> cleared([] { clear_abandoned_script_folders(); });

    // Fonts and palette before the first box or dialog shows. The toolkit's first font reads the
    // configuration the job is reading: begun twice, it would be read twice.
    fonts.wait();
    set_theme(saved_theme(&host));
    if (const std::optional<QString> notice = host.settings_notice())
        message(nullptr, QMessageBox::Warning, QStringLiteral("Settings not read"), *notice, QMessageBox::Ok);
    std::vector<SaveGame> saves;
    if (!set_up) {
        saves = scanned.result();
        if (!problems.isEmpty()) {
            QTextStream(stderr) << "quillmoor: " << problems.join(QStringLiteral("\nquillmoor: ")) << '\n';
            message(nullptr, QMessageBox::Warning, QStringLiteral("Save not found"), problems.join(QLatin1Char('\n')),
                    QMessageBox::Ok);
        }
    }

    if (saves.empty() && !set_up) {
        const FirstRunResult first = hooks.first_run ? hooks.first_run(host) : run_first_run_dialog(host);
        if (!first.accepted || first.found_saves.empty()) return 0;
        saves = first.found_saves;
    }

    // The first-run dialog may have set the game folder: the host has it, not the copy above.
    if (!host.ctx().game_root && !options.screenshot && !options.icon_picture)
        tell_game_folder_missing(host, game_root_refused);

    // A window over the scan waits for it, should it go before the scan has ended.
    std::unique_ptr<SaveEditorWindow> made =
        set_up ? std::make_unique<SaveEditorWindow>(PendingSaves(std::move(scan_for_window)), &host)
               : std::make_unique<SaveEditorWindow>(std::move(saves), &host);
    SaveEditorWindow& window = *made;
    if (hooks.run_window) return hooks.run_window(window);
    if (qEnvironmentVariableIsSet("QUILLMOOR_EXIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(new FirstPaintExit(&window));
    window.show();
    if (options.icon_picture) {
        const QPixmap icon = window.windowIcon().pixmap(QSize(256, 256));
        window.close();
        return !icon.isNull() && icon.save(*options.icon_picture, "PNG") ? 0 : 1;
    }
    if (options.screenshot) {
        // The saves in, then the layout settled and the fonts loaded before the window is pictured.
        while (window.scanning_saves())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        const bool ok = window.grab().save(*options.screenshot, "PNG");
        window.close();
        return ok ? 0 : 1;
    }
    return app->exec();
}

} // namespace quillmoor::ui
