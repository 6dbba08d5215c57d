/*
 * Runs the launcher from its argument list to its exit code, with no user at the screen. A fixture
 * replaces folder detection, the first-run dialog and the window's event loop with hooks, and a
 * modal hook answers the message boxes. Tests then compare the exit code, the boxes told, the
 * saves offered and the settings file left in a temporary folder. Several tests run the launcher
 * more than once over the same settings, so the order of their runs matters. Tests without the
 * fixture cover argument parsing, the making of absolute paths and the turning of named paths into
 * saves.
 */
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/app/launcher.h"

#include "quillmoor/ui/dialogs/first_run_dialog.h"

#include "quillmoor/ui/folder_dialog_support.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/services/host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/editor_services.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

TEST(LauncherArgs, OptionTable)
{
    // Help and usage errors both leave no options behind; the exit code tells them apart, 0 for
    // help and 2 for an unknown option or one without its value.
    struct Case {
        QStringList args;
        bool parsed;
        int exit_code;
    };
    const Case cases[] = {
        {{}, true, 0},
        {{"--help"}, false, 0},
        {{"-h"}, false, 0},
        {{"--help-all"}, false, 0},
        {{"--bogus"}, false, 2},
        {{"--game-root"}, false, 2},
        {{"--user-dir"}, false, 2},
        {{"--game-root", "g", "--user-dir", "u", "a", "b"}, true, 0},
    };
    for (const Case& c : cases) {
        const ParsedArgs r = parse_args(c.args);
        EXPECT_EQ(r.options.has_value(), c.parsed) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.join(' ').toStdString();
    }
    ParsedArgs help = parse_args({"--help"});
    EXPECT_TRUE(help.out.startsWith("Usage: quillmoor "));
    // Help text is wrapped over lines and padded into columns. Collapsing each run of whitespace
    // to one space lets the phrases below match wherever the wrapping falls.
    help.out = help.out.simplified();
    EXPECT_TRUE(help.out.contains("Browse and edit Neverwinter Nights save games."));
    EXPECT_TRUE(help.out.contains("the installed game — needed to name items, spells and properties"));
    EXPECT_TRUE(help.out.contains("save folders to open; defaults to every save in the NWN user directory"));
    EXPECT_FALSE(help.out.contains("screenshot"));
    // Nothing is listed that the program would not take as listed.
    EXPECT_FALSE(help.out.contains("help-all"));
    EXPECT_FALSE(help.out.contains("Qt"));
    // The option is accepted although the help does not list it, and it prints the same text as
    // --help.
    EXPECT_EQ(parse_args({"--help-all"}).out, parse_args({"--help"}).out);
    EXPECT_FALSE(parse_args({"--bogus"}).err.isEmpty());

    const ParsedArgs full = parse_args({"--game-root", "/games/nwn", "--user-dir", "/home/u/nwn", "/s/a", "/s/b"});
    EXPECT_EQ(full.options->game_root, QStringLiteral("/games/nwn"));
    EXPECT_EQ(full.options->user_dir, QStringLiteral("/home/u/nwn"));
    // Arguments that belong to no option are the saves, kept in the order given.
    EXPECT_EQ(full.options->saves, (QStringList{"/s/a", "/s/b"}));
}

// A folder typed relative to where the program was started means the same folder to a later run
// started elsewhere only when it is kept absolute.
TEST(LauncherArgs, AbsolutePathForEveryFolderGiven)
{
    const QDir here = QDir::current();
    // The expected values also show the paths tidied: the trailing slash of build/demo-user/ goes,
    // and ./a/../b becomes b by its text alone, without a folder a having to exist.
    const ParsedArgs r = parse_args({"--game-root", "rel/game", "--user-dir", "build/demo-user/", "./a/../b"});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->game_root, here.absoluteFilePath(QStringLiteral("rel/game")));
    EXPECT_EQ(r.options->user_dir, here.absoluteFilePath(QStringLiteral("build/demo-user")));
    EXPECT_EQ(r.options->saves, QStringList{here.absoluteFilePath(QStringLiteral("b"))});
}

TEST(LauncherArgs, AbsolutePathStoredByTheHostWhateverItIsHanded)
{
    QTemporaryDir dir;
    const QString settings = QDir(dir.path()).filePath(QStringLiteral("settings"));
    // Detection that finds nothing keeps a game installed on the test machine from supplying
    // either folder.
    const FolderDetection none{[] { return std::optional<QString>(); }, [] { return std::optional<QString>(); }};
    StandaloneHost host(QStringLiteral("rel/game"), QStringLiteral("rel/user"), settings, none);
    EXPECT_EQ(host.ctx().game_root, QDir::current().absoluteFilePath(QStringLiteral("rel/game")));
    EXPECT_EQ(host.ctx().game_user_dir, QDir::current().absoluteFilePath(QStringLiteral("rel/user")));
    // The setters take relative paths too, so they must make them absolute just as the constructor
    // does.
    host.set_game_paths(QStringLiteral("other/game"), std::nullopt);
    host.set_extra_save_dirs({QStringLiteral("more/saves")});
    EXPECT_EQ(host.ctx().game_root, QDir::current().absoluteFilePath(QStringLiteral("other/game")));
    EXPECT_EQ(host_extra_save_dirs(&host), QStringList{QDir::current().absoluteFilePath(QStringLiteral("more/saves"))});
}

namespace {

// Runs run_launcher with its interactive steps answered by hooks, and records what a user would
// have seen. The counters and lists add up over all runs within a test, so a test that runs twice
// clears what it is about to compare.
class LauncherFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_user = QDir(m_dir.path()).filePath(QStringLiteral("user"));
        m_settings = QDir(m_dir.path()).filePath(QStringLiteral("settings"));
        m_saves = QDir(m_user).filePath(QStringLiteral("saves"));
        m_game = ui_test::make_game_folder(QDir(m_dir.path()).filePath(QStringLiteral("game")));
        // Only the user folder is made here. The saves folder inside it is left to each test,
        // because its absence is what leads to the first-run dialog.
        QDir().mkpath(m_user);
        m_hooks.settings_dir = m_settings;
        // Neither folder can be detected, so what a run knows comes from its arguments, its
        // settings or its dialogs.
        m_hooks.detection = FolderDetection{[] { return std::optional<QString>(); },
                                            [] { return std::optional<QString>(); }};
        // The answer is read when the hook is called, so a test may change m_first_answer between
        // runs.
        m_hooks.first_run = [this](StandaloneHost&) {
            ++m_first_runs;
            return m_first_answer;
        };
        m_hooks.run_window = [this](SaveEditorWindow& window) {
            // The scan goes on while events are handled, so the list is read after pumping;
            // reading it at once could miss saves.
            m_windows++;
            // A window over the saves folders lists them once its scan has ended.
            EXPECT_TRUE(ui_test::pump_until([&] { return !window.scanning_saves(); }));
            for (const SaveGame& s : window.saves())
                m_offered << QFileInfo(s.folder).fileName();
            // The launcher's own endings here give 0 or 2, so a 7 proves that the run reached the
            // window and that the window's result was passed on.
            return 7;
        };
    }

    int run(const QStringList& args)
    {
        // This hook lasts for one run and answers Ok to every dialog. Tests that need the box's
        // text or another answer install their own hook and call run_launcher directly.
        ScopedModalHook hook([this](QDialog& dialog) {
            m_boxes << dialog.windowTitle();
            return int(QMessageBox::Ok);
        });
        return run_launcher(args, m_hooks);
    }

    QTemporaryDir m_dir;
    QString m_user, m_settings, m_saves, m_game;

    // Reads the file afresh on each call, so it gives what the latest run wrote. A missing file
    // fails the test.
    StoredSettings on_disk() const
    {
        QFile file(QDir(m_settings).filePath(QStringLiteral("save_editor.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return parse_settings(file.readAll());
    }
    LauncherHooks m_hooks;
    // Left at its default, this is the answer of a user who quits: the launcher ends with 0 and
    // opens no window.
    FirstRunResult m_first_answer;
    int m_first_runs = 0;
    int m_windows = 0;
    QStringList m_offered;
    QStringList m_boxes;
};

} // namespace

TEST_F(LauncherFlow, TwoSavesOpenTheWindowWithoutFirstRun)
{
    const auto parts = save_builder::synthetic_parts();
    save_builder::write_save(m_saves, QStringLiteral("000001 - A"), parts);
    save_builder::write_save(m_saves, QStringLiteral("000002 - B"), parts);
    // Both folders are named and exist, so there is nothing to ask or warn about and no box may
    // appear.
    EXPECT_EQ(run({"--user-dir", m_user, "--game-root", m_game}), 7);
    EXPECT_EQ(m_first_runs, 0);
    EXPECT_EQ(m_offered.size(), 2);
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(LauncherFlow, EmptySavesFolderOpensTheNoSavesPageAndWarnsAboutTheGame)
{
    // An empty saves folder is enough to pass over the first-run dialog; with no such folder at
    // all, the dialog is shown.
    QDir().mkpath(m_saves);
    EXPECT_EQ(run({"--user-dir", m_user}), 7);
    EXPECT_EQ(m_first_runs, 0);
    EXPECT_EQ(m_windows, 1);
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Game folder not found")});
}

TEST_F(LauncherFlow, MissingNamedFolderRunsFirstRun)
{
    // The saves folder exists, so it is the missing named save that brings up the first-run
    // dialog.
    QDir().mkpath(m_saves);
    // Quit: status 0, no window, settings written already.
    EXPECT_EQ(run({"--user-dir", m_user, "--game-root", "/nonexistent/game", "/nonexistent/save"}), 0);
    EXPECT_EQ(m_first_runs, 1);
    EXPECT_EQ(m_windows, 0);
    EXPECT_TRUE(QFile::exists(QDir(m_settings).filePath(QStringLiteral("save_editor.json"))));
    // The game folder is missing too, but its box comes after the first-run step, and quitting
    // there ends the run before it. The accepted run below gets both boxes.
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Save not found")});
    m_boxes.clear();

    // Accepted with saves: those are offered, not the named folder.
    const QString found = save_builder::write_save(m_saves, QStringLiteral("000003 - Found"),
                                                   save_builder::synthetic_parts());
    m_first_answer = {true, {SaveGame{found, QString(), std::nullopt, true}}};
    EXPECT_EQ(run({"--user-dir", m_user, "--game-root", "/nonexistent/game", "/nonexistent/save"}), 7);
    EXPECT_EQ(m_offered, QStringList{QStringLiteral("000003 - Found")});
    // The named save is said to be missing, and the game folder named is not taken.
    EXPECT_EQ(m_boxes, (QStringList{QStringLiteral("Save not found"), QStringLiteral("Game folder not found")}));
    m_boxes.clear();

    // Accepted but empty: status 0.
    m_first_answer = {true, {}};
    // The accepted run above raised the count to 1, so it starts again from 0 to show that this
    // run opens no window.
    m_windows = 0;
    EXPECT_EQ(run({"/nonexistent/save"}), 0);
    EXPECT_EQ(m_windows, 0);
}

TEST_F(LauncherFlow, NoSavesFolderAnywhereRunsFirstRun)
{
    // The user folder exists but has no saves folder. The default first-run answer quits, hence
    // the 0.
    EXPECT_EQ(run({"--user-dir", m_user}), 0);
    EXPECT_EQ(m_first_runs, 1);
}

// A user folder named but not there is told on the error stream, and the first-run dialog shows it
// under the folder.
TEST_F(LauncherFlow, MissingUserFolderIsToldAsMissing)
{
    const QString gone = QDir(m_dir.path()).filePath(QStringLiteral("no such user"));
    bool told_in_dialog = false;
    m_hooks.first_run = [&](StandaloneHost& host) {
        FirstRunDialog dialog(host);
        // The dialog is built but never shown, so isVisible() would be false for the label in
        // either case. isVisibleTo() tells whether it would appear once the dialog did.
        told_in_dialog = dialog.row(QString::fromLatin1(GAME_USER_DIR_KEY))->gone_label()->isVisibleTo(&dialog);
        return FirstRunResult{};
    };
    // Only one capture of the error stream can be open at a time, so GetCapturedStderr() has to
    // end this one before the next begins.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--user-dir", gone, "--game-root", m_game}), 0);
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(err, QStringLiteral("quillmoor: --user-dir %1 does not exist\n").arg(QDir::toNativeSeparators(gone)));
    EXPECT_TRUE(told_in_dialog);

    // With a user folder that exists the stream must stay wholly empty, so the message above comes
    // from the missing folder alone.
    testing::internal::CaptureStderr();
    run({"--user-dir", m_user, "--game-root", m_game});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string());
}

TEST_F(LauncherFlow, BadCommandLineEndsBeforeAnything)
{
    EXPECT_EQ(run({"--bogus"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(m_windows, 0);
    // No settings file shows that the arguments are judged before any settings are written, even
    // when the run ends with 0 for help.
    EXPECT_FALSE(QFile::exists(QDir(m_settings).filePath(QStringLiteral("save_editor.json"))));
}

TEST_F(LauncherFlow, FirstBoxesAndDialogsWearTheRememberedTheme)
{
    QDir().mkpath(m_settings);
    QFile file(QDir(m_settings).filePath(QStringLiteral("save_editor.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"save_editor_theme": "light"})");
    file.close();
    // The active theme is shared by the whole process. Starting from dark, a light result can only
    // come from the settings file.
    set_theme(QStringLiteral("dark"));
    QString first_run_theme;
    m_hooks.first_run = [&](StandaloneHost&) {
        first_run_theme = active_theme();
        return FirstRunResult{true, {}};
    };
    QStringList box_themes;
    // Title and theme are joined in one string, so a single comparison checks which box appeared
    // and how it looked at that moment.
    ScopedModalHook hook([&](QDialog& dialog) {
        box_themes << dialog.windowTitle() + QLatin1Char(':') + active_theme();
        return int(QMessageBox::Ok);
    });
    // No saves folder: the first-run dialog.
    EXPECT_EQ(run_launcher({"--user-dir", m_user}, m_hooks), 0);
    EXPECT_EQ(first_run_theme, QStringLiteral("light"));
    // No game folder: its box.
    set_theme(QStringLiteral("dark"));
    QDir().mkpath(m_saves);
    EXPECT_EQ(run_launcher({"--user-dir", m_user}, m_hooks), 7);
    EXPECT_EQ(box_themes, QStringList{QStringLiteral("Game folder not found:light")});
    // Puts the shared theme back, so that tests run later in this process do not start in light.
    set_theme(QStringLiteral("dark"));
}

TEST_F(LauncherFlow, ThemeOptionIsForThisRunOnly)
{
    QDir().mkpath(m_saves);
    QString window_theme;
    m_hooks.run_window = [&](SaveEditorWindow&) {
        window_theme = active_theme();
        return 7;
    };
    EXPECT_EQ(run({"--user-dir", m_user, "--game-root", m_game, "--theme", "light"}), 7);
    EXPECT_EQ(window_theme, QStringLiteral("light"));
    QFile file(QDir(m_settings).filePath(QStringLiteral("save_editor.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The option said light, yet the file still holds dark. The match is on the exact text,
    // including the space after the colon.
    EXPECT_TRUE(file.readAll().contains("\"save_editor_theme\": \"dark\""));
    // The next run without the option opens in the remembered theme.
    EXPECT_EQ(run({"--user-dir", m_user, "--game-root", m_game}), 7);
    EXPECT_EQ(window_theme, QStringLiteral("dark"));
}

TEST_F(LauncherFlow, UnreadableSettingsAreToldOnceBeforeAnythingElse)
{
    QDir().mkpath(m_saves);
    QDir().mkpath(m_settings);
    const QString path = QDir(m_settings).filePath(QStringLiteral("save_editor.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The comma before the closing brace makes this invalid JSON, so the whole file is refused,
    // theme included.
    file.write(R"({"save_editor_theme": "light",})");
    file.close();
    EXPECT_EQ(run({"--user-dir", m_user}), 7);
    EXPECT_EQ(m_boxes, (QStringList{QStringLiteral("Settings not read"), QStringLiteral("Game folder not found")}));
    // The refused file is kept under a new name, so its contents are not lost when settings are
    // written again.
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".unreadable")));
    m_boxes.clear();
    // The settings are readable by now, so the first box is not repeated. The game folder is still
    // unknown, so its box comes back.
    EXPECT_EQ(run({"--user-dir", m_user}), 7);
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Game folder not found")});
}

TEST_F(LauncherFlow, NamedSaveFileOpensItsSaveAndAMissingPathIsTold)
{
    const QString hero = save_builder::write_save(m_saves, QStringLiteral("000001 - Hero"), save_builder::synthetic_parts());
    const QString sav = SaveGame{hero}.sav_path().value();
    QStringList texts;
    ScopedModalHook hook([&](QDialog& dialog) {
        m_boxes << dialog.windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) texts << box->text();
        return int(QMessageBox::Ok);
    });
    const QString missing = QDir(m_saves).filePath(QStringLiteral("000009 - Gone"));
    // The archive and player.bic lie in one save folder and must give a single entry. Because that
    // save was found, the missing third path costs only a box; in MissingNamedFolderRunsFirstRun,
    // where nothing named exists, the first-run dialog opens instead.
    EXPECT_EQ(run_launcher({"--user-dir", m_user, "--game-root", m_game, sav,
                            QDir(hero).filePath(QStringLiteral("player.bic")), missing},
                           m_hooks),
              7);
    EXPECT_EQ(m_offered, QStringList{QStringLiteral("000001 - Hero")}) << "both files stand for the one save";
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Save not found")});
    EXPECT_EQ(texts, QStringList{QDir::toNativeSeparators(missing) + QStringLiteral(" does not exist.")});
}

TEST_F(LauncherFlow, AGameFolderRenamedAwayIsNamedInTheBox)
{
    QDir().mkpath(m_saves);
    // The folder a run before remembered, renamed away since.
    const QString gone = QDir(m_dir.path()).filePath(QStringLiteral("Neverwinter Nights (old)"));
    StoredSettings stored;
    stored.game_root = gone;
    QDir().mkpath(m_settings);
    QFile file(QDir(m_settings).filePath(QStringLiteral("save_editor.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writing through settings_text gives the file the form that the launcher reads back.
    file.write(settings_text(stored));
    file.close();
    QString text;
    ScopedModalHook hook([&](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            text = box->text();
        return int(QMessageBox::Ok);
    });
    EXPECT_EQ(run_launcher({"--user-dir", m_user}, m_hooks), 7);
    EXPECT_TRUE(text.startsWith(QStringLiteral("The game folder used before, %1, is not there any more")
                                    .arg(QDir::toNativeSeparators(gone))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Choose folder…")) && text.contains(QStringLiteral("Settings…")))
        << text.toStdString();
    // The box should point to its own buttons, not to a command-line option that a desktop user
    // cannot act on.
    EXPECT_FALSE(text.contains(QStringLiteral("--game-root"))) << text.toStdString();
}

TEST_F(LauncherFlow, GameFolderNotFoundOffersTheSettingsFolderPicker)
{
    QDir().mkpath(m_saves);
    const QString game = ui_test::make_game_folder(QDir(m_dir.path()).filePath(QStringLiteral("nwn")));
    QString text;
    QString picker_title;
    ScopedModalHook hook([&](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            text = box->text();
            // The click is what leads to the picker. Other tests return the same Ok without
            // clicking and no picker follows.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Choose folder…")) b->click();
            return int(QMessageBox::Ok);
        }
        // The picker passes through the same hook as a second dialog. It is pointed at the folder
        // and accepted, as if the user had chosen it there.
        if (auto* picker = qobject_cast<QFileDialog*>(&dialog)) {
            picker_title = picker->windowTitle();
            picker->setDirectory(game);
            picker->selectFile(game);
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    });
    std::optional<QString> seen_root;
    m_hooks.run_window = [&](SaveEditorWindow& window) {
        // The game root is read while the window is being run, which shows that the choice took
        // effect in this run and not just in the next.
        seen_root = window.services().game_root();
        return 7;
    };
    EXPECT_EQ(run_launcher({"--user-dir", m_user}, m_hooks), 7);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nUse Choose folder… to point at it now; it is remembered "
                                             "afterwards. It can also be set at any time under Settings….")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("--game-root"))) << "no command-line hint in a desktop box";
    EXPECT_EQ(picker_title, QStringLiteral("Choose your Game installation"));
    EXPECT_EQ(seen_root, game) << "the window opens over the chosen folder";
    QFile file(QDir(m_settings).filePath(QStringLiteral("save_editor.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the key is looked for here; the folder itself was compared through the window above.
    EXPECT_TRUE(file.readAll().contains("\"game_root\""));
}

// A --game-root that is a file, an empty folder or not there at all passes for no game folder:
// it is told, it is not used, and what the settings remembered stays.
TEST_F(LauncherFlow, GameRootWithoutTheGamesFilesIsRefused)
{
    QDir().mkpath(m_saves);
    const QString file = QDir(m_dir.path()).filePath(QStringLiteral("a file"));
    {
        // Opening for writing creates the empty file, and the end of the block closes it before
        // the launcher looks at it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString empty = QDir(m_dir.path()).filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    // Each refused path has its own ending. The path is put in front of it below, and the same
    // sentence is expected on the error stream and in the box.
    struct Case {
        QString path;
        QString told;
    } const cases[] = {
        {file, QStringLiteral(" is a file, not the game's folder.")},
        {empty, QStringLiteral(" is not the game's folder: it holds neither data/nwn_base.key nor chitin.key.")},
        {QDir(m_dir.path()).filePath(QStringLiteral("gone")), QStringLiteral(" does not exist.")},
    };
    std::optional<QString> seen_root;
    m_hooks.run_window = [&](SaveEditorWindow& window) {
        seen_root = window.services().game_root();
        return 7;
    };
    QStringList texts;
    ScopedModalHook hook([&](QDialog& dialog) {
        m_boxes << dialog.windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) texts << box->text();
        return int(QMessageBox::Ok);
    });
    // The order matters because settings last from run to run: the first pass needs no game folder
    // remembered, and the second begins by remembering a good one.
    for (const bool remembered : {false, true}) {
        if (remembered) ASSERT_EQ(run_launcher({"--user-dir", m_user, "--game-root", m_game}, m_hooks), 7);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path.toStdString() + (remembered ? ", a folder remembered" : ""));
            m_boxes.clear();
            texts.clear();
            const QString told = QDir::toNativeSeparators(c.path) + c.told;
            testing::internal::CaptureStderr();
            // A refused game folder does not stop the launcher, so each run still reaches the
            // window and returns 7.
            EXPECT_EQ(run_launcher({"--user-dir", m_user, "--game-root", c.path}, m_hooks), 7);
            const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
            EXPECT_TRUE(err.contains(QStringLiteral("quillmoor: --game-root not used: ") + told + QLatin1Char('\n')))
                << err.toStdString();
            if (remembered) {
                // The remembered folder takes the place of the refused one, so the refusal goes to
                // the error stream alone and no box is needed.
                EXPECT_EQ(seen_root, m_game);
                EXPECT_TRUE(m_boxes.isEmpty());
                EXPECT_EQ(on_disk().game_root, m_game);
            } else {
                EXPECT_EQ(seen_root, std::nullopt);
                EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Game folder not found")});
                // The blank line marks the end of the reason; the advice on choosing a folder
                // follows it in the same box.
                EXPECT_TRUE(!texts.isEmpty() && texts[0].startsWith(told + QStringLiteral("\n\n"))) << texts.join('|').toStdString();
                // The refused path must not reach the settings, or the next start would take it
                // for a remembered folder.
                EXPECT_EQ(on_disk().game_root, std::nullopt);
            }
        }
    }
}

// A mistyped --user-dir is told and used for this run, but the settings keep the folder they
// remembered, so the next plain start finds it again.
TEST_F(LauncherFlow, MistypedUserDirKeepsTheRememberedFolder)
{
    save_builder::write_save(m_saves, QStringLiteral("000001 - A"), save_builder::synthetic_parts());
    // This run stores both folders in the settings, which the checks below rely on.
    ASSERT_EQ(run({"--user-dir", m_user, "--game-root", m_game}), 7);
    const QString gone = QDir(m_dir.path()).filePath(QStringLiteral("usr"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--user-dir", gone}), 0) << "nothing to open there: the first-run step, which quits";
    // Ends the capture and drops the text; its wording is checked in
    // MissingUserFolderIsToldAsMissing.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(on_disk().game_user_dir, m_user);
    // The first run already offered this save, so the list is emptied to show what the plain start
    // finds by itself.
    m_offered.clear();
    EXPECT_EQ(run({}), 7);
    EXPECT_EQ(m_offered, QStringList{QStringLiteral("000001 - A")});
}

TEST_F(LauncherFlow, APictureOfTheWindowRemembersNoGeometry)
{
    QDir().mkpath(m_saves);
    // Showing and closing the window gives it a position to remember. This hook returns 0, so the
    // runs below expect 0 and not the fixture's 7.
    m_hooks.run_window = [](SaveEditorWindow& window) {
        window.show();
        window.close();
        return 0;
    };
    const QString picture = QDir(m_dir.path()).filePath(QStringLiteral("shot.png"));
    ASSERT_EQ(run({"--user-dir", m_user, "--game-root", m_game, "--screenshot", picture}), 0);
    EXPECT_TRUE(on_disk().window_geometry.isEmpty());
    // The same run without the option remembers where the window was.
    ASSERT_EQ(run({"--user-dir", m_user, "--game-root", m_game}), 0);
    EXPECT_FALSE(on_disk().window_geometry.isEmpty());
}

TEST(LauncherSaves, NamedFoldersThatExistInOrder)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("b");
    QDir(dir.path()).mkpath("a");
    // The folders are given as b, missing, a: the missing one is dropped without an error, and b
    // stays ahead of a because the order given is kept, not sorted.
    const auto saves = collect_saves({dir.filePath("b"), dir.filePath("missing"), dir.filePath("a")}, std::nullopt, {});
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].folder, dir.filePath("b"));
    EXPECT_EQ(saves[1].folder, dir.filePath("a"));
    EXPECT_EQ(saves[0], save_game_at(dir.filePath("b"))); // an empty folder, as a scan sees it
    EXPECT_TRUE(saves[0].location.isEmpty());
}

// A save named by its folder or its archive reads its savenfo.txt and time as a scanned one.
TEST(LauncherSaves, NamedSaveReadsItsLocationAsAScanDoes)
{
    QTemporaryDir dir;
    save_builder::Parts parts = save_builder::synthetic_parts();
    // A location set by the test shows that the value was read from this save.
    parts.location = QStringLiteral("Neverwinter - City Core");
    const QString folder = save_builder::write_save(dir.path(), QStringLiteral("000001 - Core"), parts);
    // The folder and the archive inside it must lead to equal saves, so the result does not depend
    // on which of the two was named.
    for (const QString& named : {folder, SaveGame{folder}.sav_path().value()}) {
        const auto saves = collect_saves({named}, std::nullopt, {});
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0].location, QStringLiteral("Neverwinter - City Core"));
        EXPECT_TRUE(saves[0].saved.has_value());
        EXPECT_EQ(saves[0], save_game_at(folder));
    }
}
