/*
 * Runs the first-run dialog, which asks for the game's folders, against a host that keeps its
 * settings in a temporary folder. A press on a button opens a folder picker, which m_pickers
 * answers from a queue and records in asked; the chosen folder goes to the host, from there to the
 * settings on disk, and shows again in the row, the status line and the Open button. A
 * ScopedModalHook must therefore be in place before a press that opens a picker, with its answers
 * queued in the order of the presses. The last tests start the whole launcher, which builds its
 * own host and meets the dialog on the way.
 */
#include "quillmoor/ui/dialogs/first_run_dialog.h"

#include "quillmoor/ui/app/launcher.h"
#include "quillmoor/ui/app/settings.h"
#include "quillmoor/ui/folder_dialog_support.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/editor_services.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace
{

// The dialog's rows are looked up by these settings keys.
const QString USER = QString::fromLatin1(GAME_USER_DIR_KEY);
const QString ROOT = QString::fromLatin1(GAME_ROOT_KEY);

FolderDetection finds_nothing()
{
    // Both lookups come back empty, so a game installed on the machine that runs the tests cannot
    // change what they see.
    return {[] { return std::optional<QString>(); }, [] { return std::optional<QString>(); }};
}

class FirstRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works with an
        // unusable folder.
        ASSERT_TRUE(m_dir.isValid());
        // Fixes the theme, so that the colour checks on the status line compare with the tokens of
        // one known theme.
        set_theme(QStringLiteral("dark"));
        m_settings = path(QStringLiteral("settings"));
        m_host.emplace(std::nullopt, std::nullopt, m_settings, finds_nothing());
    }

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // A user folder whose saves folder holds `count` saves.
    QString user_folder_with(const QString& name, int count)
    {
        // The saves folder is made even for a count of 0. Numbers are padded to six digits, so the
        // first save's folder is "000001 - Save 1", the name later tests look for.
        const QString user = path(name);
        const QString saves = QDir(user).filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        const auto parts = save_builder::synthetic_parts();
        for (int i = 1; i <= count; ++i)
            save_builder::write_save(
                saves, QStringLiteral("%1 - Save %2").arg(i, 6, 10, QLatin1Char('0')).arg(i), parts);
        return user;
    }

    StoredSettings on_disk() const
    {
        // Reads the file anew at each call, so a check sees what was really written and not what
        // the host remembers. EXPECT is used because ASSERT cannot stand in a function that
        // returns a value.
        QFile file(m_host->settings_path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return parse_settings(file.readAll());
    }

    // Declared first and so destroyed last: the folder is still there while the host goes away.
    QTemporaryDir m_dir;
    QString m_settings;
    // Optional because the host can only be built in SetUp, once the settings path is known.
    std::optional<StandaloneHost> m_host;
    ui_test::FolderPickers m_pickers;
};

} // namespace

TEST(FirstRunTexts, StatusByCount)
{
    // Covers the three wordings: none, one in the singular, and more than one in the plural.
    const std::pair<int, const char*> cases[] = {
        {0, "No save games found yet — choose a folder above."},
        {1, "✓  1 save game found."},
        {2, "✓  2 save games found."},
        {12, "✓  12 save games found."},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(found_status_text(count), QString::fromUtf8(text)) << count;
    EXPECT_EQ(folder_label(USER), QStringLiteral("User files folder"));
    EXPECT_EQ(folder_label(ROOT), QStringLiteral("Game installation"));
}

TEST_F(FirstRunTest, NoFoldersKnownReadsNotSetAndCannotOpen)
{
    FirstRunDialog dialog(*m_host);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set up the Save Editor"));
    EXPECT_EQ(dialog.minimumWidth(), FIRST_RUN_MIN_W);
    EXPECT_EQ(dialog.size(), QSize(FIRST_RUN_W, FIRST_RUN_H));
    for (const QString& key : {USER, ROOT}) {
        // The row pointer is asserted before it is used, so a missing row ends the test instead of
        // crashing it.
        ASSERT_TRUE(dialog.row(key));
        EXPECT_EQ(ui_test::shown_text(dialog.row(key)->path_label()), QStringLiteral("not set"));
        ASSERT_TRUE(dialog.row(key)->choose_button());
        EXPECT_EQ(dialog.row(key)->choose_button()->text(), QStringLiteral("Choose…"));
        // The first-run rows do not warn: the whole dialog is about what is missing.
        EXPECT_FALSE(dialog.row(key)->missing_label());
    }
    EXPECT_EQ(dialog.status_label()->text(),
              QStringLiteral("No save games found yet — choose a folder above."));
    // Amber marks the state in which nothing can be opened; the line turns green once saves are
    // found.
    EXPECT_TRUE(dialog.status_label()->styleSheet().contains(tok(Tok::PRC_AMBER)));
    EXPECT_FALSE(dialog.open_button()->isEnabled());
    ASSERT_TRUE(dialog.extra_block()->empty_label());
    EXPECT_EQ(dialog.extra_block()->empty_label()->text(), QStringLiteral("None added."));
    EXPECT_TRUE(dialog.found_saves().empty());

    dialog.quit_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(FirstRunTest, ChoosingAUserFolderWithTwoSavesEnablesOpenAndIsRemembered)
{
    const QString user = user_folder_with(QStringLiteral("user"), 2);
    const QString game = ui_test::make_game_folder(path(QStringLiteral("game")));
    FirstRunDialog dialog(*m_host);
    ScopedModalHook hook(m_pickers.hook());

    // A cancelled picker changes nothing.
    m_pickers.answers = {std::nullopt, user, game, std::nullopt};
    // Each press takes one answer from the front of the list: a cancel, the user folder, the game
    // folder and, at the end, another cancel.
    dialog.row(USER)->choose_button()->click();
    EXPECT_EQ(ui_test::shown_text(dialog.row(USER)->path_label()), QStringLiteral("not set"));
    EXPECT_FALSE(m_host->ctx().game_user_dir);

    dialog.row(USER)->choose_button()->click();
    EXPECT_EQ(m_host->ctx().game_user_dir, user);
    // The label shows the path with the platform's own separators, while the host keeps it as the
    // picker gave it.
    EXPECT_EQ(ui_test::shown_text(dialog.row(USER)->path_label()), QDir::toNativeSeparators(user));
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("✓  2 save games found."));
    EXPECT_TRUE(dialog.status_label()->styleSheet().contains(tok(Tok::GREEN)));
    EXPECT_TRUE(dialog.open_button()->isEnabled());
    // Handed to the host at once, which wrote it down.
    EXPECT_EQ(on_disk().game_user_dir, user);
    // Only the chosen folder is written; the other one stays unset instead of being saved as an
    // empty text.
    EXPECT_FALSE(on_disk().game_root);

    dialog.row(ROOT)->choose_button()->click();
    EXPECT_EQ(m_host->ctx().game_root, game);
    // The host takes both folders in one call, so setting the game folder must pass the user
    // folder along and not drop it.
    EXPECT_EQ(m_host->ctx().game_user_dir, user);
    EXPECT_EQ(on_disk().game_root, game);
    // A row with a folder starts its picker there.
    dialog.row(USER)->choose_button()->click();

    // Cancelled pickers count too: four presses, four questions. Question 0 came from an unset row
    // and starts near the usual place; question 3 came from a row with a folder and starts exactly
    // there.
    ASSERT_EQ(m_pickers.asked.size(), 4);
    EXPECT_EQ(m_pickers.asked[0].title, QStringLiteral("Choose your User files folder"));
    EXPECT_TRUE(ui_test::on_the_way_to(m_pickers.asked[0].start, ui_test::usual_user_folder()));
    EXPECT_EQ(m_pickers.asked[2].title, QStringLiteral("Choose your Game installation"));
    EXPECT_TRUE(ui_test::on_the_way_to(m_pickers.asked[2].start, ui_test::usual_game_folder()));
    EXPECT_EQ(m_pickers.asked[3].start, user);
    // The last picker was cancelled, which must leave the folder chosen earlier in place.
    EXPECT_EQ(m_host->ctx().game_user_dir, user);

    const std::vector<SaveGame> found = dialog.found_saves();
    ASSERT_EQ(found.size(), 2u);
    dialog.open_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

namespace
{

// A home folder of the test's own, for where the game keeps its folders in it.
struct ScopedHome {
    // Both members are set up before the constructor body runs, so the old HOME is kept before it
    // is replaced. The destructor puts it back while the temporary folder still exists.
    QTemporaryDir dir;
    QByteArray previous = qgetenv("HOME");
    ScopedHome() { qputenv("HOME", dir.path().toLocal8Bit()); }
    ~ScopedHome() { qputenv("HOME", previous); }
};

} // namespace

// Each picker starts at the folder already chosen, else where the game keeps it on this platform
// (~/.local/share/Neverwinter Nights for the user folder on Linux) or the nearest folder above it
// that there is, and lists hidden folders, so that the game's own can be reached by clicking.
TEST_F(FirstRunTest, PickersStartWhereTheGameKeepsItsFoldersAndShowHiddenOnes)
{
    // Must come before the usual folders are asked for, because they are worked out from HOME.
    ScopedHome home;
    ASSERT_TRUE(home.dir.isValid());
    const QString usual_user = ui_test::usual_user_folder();
    const QString usual_game = ui_test::usual_game_folder();
    // The cases below create folders at these paths, so the test stops here unless they lie in the
    // temporary home.
    ASSERT_TRUE(usual_user.startsWith(home.dir.path()));
    FirstRunDialog dialog(*m_host);
    ScopedModalHook hook(m_pickers.hook());
    // One step: before arranges the folders, press opens the picker, and start is where that
    // picker should begin.
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<void()> press;
        QString start;
    };
    const QString above_user = QFileInfo(usual_user).absolutePath();
    // This path is never created, so the row holds a folder that does not exist.
    const QString gone = path(QStringLiteral("moved away"));
    // The order matters, since the cases share one dialog and one disk. The first makes just the
    // parent folder, the second the user folder itself, and the third falls back to that folder
    // because its own is gone. The last still expects the usual user folder although the row now
    // holds another one: added save folders do not follow the row.
    const std::vector<Case> cases = {
        {"the user folder not made yet: the folder above it", [&] { QDir().mkpath(above_user); },
         [&] { dialog.row(USER)->choose_button()->click(); }, above_user},
        {"the user folder where the game makes it", [&] { QDir().mkpath(usual_user); },
         [&] { dialog.row(USER)->choose_button()->click(); }, usual_user},
        {"a folder once chosen and gone since", [&] { dialog.row(USER)->set_folder(gone); },
         [&] { dialog.row(USER)->choose_button()->click(); }, usual_user},
        {"a folder chosen", [&] { dialog.row(USER)->set_folder(m_dir.path()); },
         [&] { dialog.row(USER)->choose_button()->click(); }, m_dir.path()},
        {"a game installed where Steam puts it", [&] { ui_test::make_game_folder(usual_game); },
         [&] { dialog.row(ROOT)->choose_button()->click(); }, usual_game},
        {"a further save folder: beside the game's own", [] {},
         [&] { dialog.extra_block()->add_button()->click(); }, usual_user},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        m_pickers.asked.clear();
        // Each picker is cancelled, so asking where it starts chooses nothing.
        m_pickers.answers = {std::nullopt};
        c.press();
        ASSERT_EQ(m_pickers.asked.size(), 1);
        // Both sides are cleaned, so a trailing or doubled slash makes no difference.
        EXPECT_EQ(QDir::cleanPath(m_pickers.asked[0].start), QDir::cleanPath(c.start));
        EXPECT_TRUE(m_pickers.asked[0].hidden);
    }
}

TEST_F(FirstRunTest, ExtraFoldersAreAddedOnceAndRemovedByPath)
{
    // An extra folder is one that holds the saves directly, so the inner "saves" folder is given
    // and not the user folder around it.
    const QString first =
        QDir(user_folder_with(QStringLiteral("backup"), 1)).filePath(QStringLiteral("saves"));
    const QString second = path(QStringLiteral("empty"));
    QDir().mkpath(second);
    FirstRunDialog dialog(*m_host);
    ExtraFoldersBlock* block = dialog.extra_block();
    ScopedModalHook hook(m_pickers.hook());
    // In order: a new folder, the same one again, a cancel, and a folder without saves.
    m_pickers.answers = {first, first, std::nullopt, second};

    block->add_button()->click();
    EXPECT_EQ(m_host->extra_save_dirs(), QStringList{first});
    EXPECT_FALSE(block->empty_label());
    EXPECT_EQ(dialog.status_label()->text(), QStringLiteral("✓  1 save game found."));
    EXPECT_TRUE(dialog.open_button()->isEnabled());
    EXPECT_EQ(on_disk().extra_save_dirs, QStringList{first});

    // The same folder again, then a cancelled picker: nothing changes.
    QList<QPushButton*> before = block->remove_buttons();
    block->add_button()->click();
    block->add_button()->click();
    EXPECT_EQ(m_host->extra_save_dirs(), QStringList{first});
    // Compares the button pointers themselves: equal lists mean that the lines were not even
    // rebuilt.
    EXPECT_EQ(block->remove_buttons(), before);

    block->add_button()->click();
    // The list keeps the order in which the folders were added.
    EXPECT_EQ(m_host->extra_save_dirs(), (QStringList{first, second}));
    ASSERT_EQ(m_pickers.asked.size(), 4);
    // Also after the first folder was added, the picker starts near the usual user folder and not
    // at the one added last.
    for (const auto& asked : m_pickers.asked) {
        EXPECT_EQ(asked.title, QStringLiteral("Choose a folder that holds NWN save sub-folders"));
        EXPECT_TRUE(ui_test::on_the_way_to(asked.start, ui_test::usual_user_folder()));
    }

    QList<QPushButton*> removes = block->remove_buttons();
    ASSERT_EQ(removes.size(), 2);
    EXPECT_EQ(removes[0]->text(), QStringLiteral("Remove"));
    // The button carries its folder as a property, so what it removes does not hang on its place
    // in the list.
    EXPECT_EQ(removes[0]->property("folder").toString(), first);
    // The click does away with the button it came from. QPointer turns null when that happens,
    // where a plain pointer would dangle.
    QPointer<QPushButton> clicked = removes[0];
    clicked->click();
    EXPECT_EQ(m_host->extra_save_dirs(), QStringList{second});
    // The folder left holds no saves, so the status falls back and Open is disabled again.
    EXPECT_EQ(dialog.status_label()->text(),
              QStringLiteral("No save games found yet — choose a folder above."));
    EXPECT_FALSE(dialog.open_button()->isEnabled());
    // The old lines are retired: hidden at once, gone a turn later.
    EXPECT_FALSE(clicked->isVisible());
    // A button cannot well be destroyed inside its own click, so the event loop has to run before
    // the pointer goes null.
    ui_test::pump_until([&] { return clicked.isNull(); });
    EXPECT_TRUE(clicked.isNull());
    ASSERT_EQ(block->remove_buttons().size(), 1);
    // The buttons are asked for afresh, because removes still points at the retired ones.
    block->remove_buttons()[0]->click();
    // The host still has a list after the last removal, now an empty one.
    EXPECT_TRUE(m_host->extra_save_dirs()->isEmpty());
    ASSERT_TRUE(block->empty_label());
    EXPECT_FALSE(on_disk().extra_save_dirs.size());
}

TEST_F(FirstRunTest, NeedsAHostThatCanChangeItsFolders)
{
    ui_test::TestHost host;
    // Either ability alone is refused, first the folder paths without extra folders and then the
    // reverse; both together are accepted.
    host.m_paths = true;
    // The braces matter: FirstRunDialog(host) as a statement would declare a new variable called
    // host instead of building a dialog from this one.
    EXPECT_THROW(FirstRunDialog{host}, std::logic_error);
    host.m_paths = false;
    host.m_extra = true;
    EXPECT_THROW(FirstRunDialog{host}, std::logic_error);
    host.m_paths = true;
    EXPECT_NO_THROW(FirstRunDialog{host});
}

TEST_F(FirstRunTest, NothingOverlapsWhenNotesWrapAndTheListGrows)
{
    const QString deep = path(QStringLiteral("a/really/deeply/nested/folder/whose/name/goes/on/and/on/and/"
                                             "on/until/it/must/wrap/Neverwinter Nights"));
    QDir().mkpath(deep);
    // Both rows get the long path before the dialog is built, so it has to wrap from the first
    // layout on.
    m_host->set_game_paths(deep, deep);
    QStringList extra;
    for (int i = 0; i < 8; ++i)
        extra << deep + QStringLiteral("/backup-%1").arg(i);
    m_host->set_extra_save_dirs(extra);
    FirstRunDialog dialog(*m_host);
    // The narrowest width, a low height that squeezes the list, and a roomy size. One dialog goes
    // through all three, so it must cope with growing as well as shrinking.
    for (const QSize size : {QSize(FIRST_RUN_MIN_W, FIRST_RUN_H), QSize(FIRST_RUN_W, 300), QSize(900, 700)}) {
        dialog.resize(size);
        dialog.show();
        // Geometry is only worth measuring once the layout has come to rest.
        ASSERT_TRUE(ui_test::settle(&dialog));
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        // Long paths wrap instead of widening the dialog.
        EXPECT_LE(dialog.width(), qMax(size.width(), FIRST_RUN_MIN_W));
        ui_test::expect_no_overlaps(&dialog);
    }
}

TEST_F(FirstRunTest, RunReturnsTheSavesOnlyWhenAccepted)
{
    const QString user = user_folder_with(QStringLiteral("user"), 1);
    // The first argument is the game folder, left unset, and the second the user folder; with that
    // known the dialog finds its save without a picker.
    m_host->set_game_paths(std::nullopt, user);
    int answer = QDialog::Rejected;
    QStringList shown;
    // answer is held by reference, so changing it between the two runs changes how the dialog
    // ends.
    ScopedModalHook hook([&](QDialog& dialog) {
        shown << dialog.metaObject()->className();
        return answer;
    });
    FirstRunResult quit = run_first_run_dialog(*m_host);
    EXPECT_FALSE(quit.accepted);
    // The folder does hold one save, so the empty list comes from the refusal and not from a lack
    // of saves.
    EXPECT_TRUE(quit.found_saves.empty());
    answer = QDialog::Accepted;
    FirstRunResult open = run_first_run_dialog(*m_host);
    EXPECT_TRUE(open.accepted);
    ASSERT_EQ(open.found_saves.size(), 1u);
    EXPECT_EQ(QFileInfo(open.found_saves[0].folder).fileName(), QStringLiteral("000001 - Save 1"));
    EXPECT_EQ(shown, (QStringList{"quillmoor::ui::FirstRunDialog", "quillmoor::ui::FirstRunDialog"}));
}

TEST_F(FirstRunTest, TheLauncherShowsItWhenNothingIsSetUp)
{
    // A named save that does not exist and no folders at all: the launcher's own first-run step
    // runs the dialog; choosing a user folder there opens the window over its saves.
    const QString user = user_folder_with(QStringLiteral("user"), 2);
    LauncherHooks hooks;
    // The launcher keeps its own settings, apart from those of m_host, and so starts with nothing
    // set up.
    hooks.settings_dir = path(QStringLiteral("launcher-settings"));
    hooks.detection = finds_nothing();
    QStringList offered;
    // Stands in for running the window. Its 5 must come back from run_launcher, which shows that
    // the window was reached and its exit code passed on.
    hooks.run_window = [&](SaveEditorWindow& window) {
        for (const SaveGame& s : window.saves())
            offered << QFileInfo(s.folder).fileName();
        return 5;
    };
    QStringList boxes;
    m_pickers.answers = {user};
    // Gets the dialogs that are not folder pickers: the first-run dialog and the message boxes.
    m_pickers.other = [&](QDialog& dialog) {
        if (auto* first = qobject_cast<FirstRunDialog*>(&dialog)) {
            first->row(USER)->choose_button()->click();
            // Accepts only if Open is enabled, as a user could, so a folder without saves would
            // make the launcher end differently.
            return first->open_button()->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        }
        boxes << dialog.windowTitle();
        return int(QMessageBox::Ok);
    };
    ScopedModalHook hook(m_pickers.hook());
    EXPECT_EQ(run_launcher({QStringLiteral("/nonexistent/save")}, hooks), 5);
    // Sorted because the order in which the window lists its saves is not what is tested here.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"000001 - Save 1", "000002 - Save 2"}));
    // The missing save is reported first. No game folder was chosen in the dialog, so the second
    // box follows.
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("Save not found"), QStringLiteral("Game folder not found")}));
    EXPECT_TRUE(m_pickers.answers.isEmpty());
}

// The game folder chosen in the dialog is the one the window opens over, with no word that the
// game was not found; a folder without the game's files is refused there and changes nothing.
TEST_F(FirstRunTest, TheGameFolderChosenThereIsUsedAndANonGameFolderIsRefused)
{
    const QString user = user_folder_with(QStringLiteral("user"), 1);
    const QString game = ui_test::make_game_folder(path(QStringLiteral("game")));
    const QString not_game = path(QStringLiteral("not the game"));
    QDir().mkpath(not_game);
    LauncherHooks hooks;
    hooks.settings_dir = path(QStringLiteral("launcher-settings"));
    hooks.detection = finds_nothing();
    // Copied out inside the hook, because the window is not at hand after run_launcher returns.
    std::optional<QString> seen_root;
    hooks.run_window = [&](SaveEditorWindow& window) {
        seen_root = window.services().game_root();
        return 5;
    };
    QStringList boxes;
    // The queue must match the presses below: the user folder, the refused folder, then the real
    // game folder.
    m_pickers.answers = {user, not_game, game};
    m_pickers.other = [&](QDialog& dialog) {
        if (auto* first = qobject_cast<FirstRunDialog*>(&dialog)) {
            first->row(USER)->choose_button()->click();
            // The refusal opens a message box while this hook is still running, so the hook is
            // entered a second time and that inner call records the box.
            first->row(ROOT)->choose_button()->click();
            // The refused folder leaves the row unset, and the same button can be pressed again
            // for another try.
            EXPECT_EQ(ui_test::shown_text(first->row(ROOT)->path_label()), QStringLiteral("not set"));
            first->row(ROOT)->choose_button()->click();
            return int(QDialog::Accepted);
        }
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        // Title and text are joined with a bar, so one string lets both be checked.
        boxes << dialog.windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
        return int(QMessageBox::Ok);
    };
    ScopedModalHook hook(m_pickers.hook());
    EXPECT_EQ(run_launcher({QStringLiteral("/nonexistent/save")}, hooks), 5);
    // Just two boxes: the missing save and the refused folder. A third would mean that the
    // launcher still missed the game.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Save not found|")));
    EXPECT_EQ(boxes[1], QStringLiteral("Game folder not used|%1 is not the game's folder: it holds neither "
                                       "data/nwn_base.key nor chitin.key.")
                            .arg(QDir::toNativeSeparators(not_game)));
    EXPECT_EQ(seen_root, game);
}
