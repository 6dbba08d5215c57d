/*
 * Drives the settings dialog over a real editor window and a configurable host, checking which
 * blocks the host's abilities bring in and when each change takes effect. Picked folders are held
 * by the dialog until Apply hands them to the host in one call, after which the window rebuilds.
 * Extra save folders, icon toggles, class editing and the theme act at once, while the dialog
 * stays open. The host is declared before the window and the window before the dialog, so each is
 * destroyed after what uses it. A modal hook has to be in place before a click that opens a folder
 * picker, a message box or the dialog itself.
 */
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/dialogs/settings_dialog.h"

#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/first_run_dialog.h"
#include "quillmoor/ui/folder_dialog_support.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace
{

// The dialog's rows and its chosen_folders map are both looked up by these two keys.
const QString USER = QString::fromLatin1(GAME_USER_DIR_KEY);
const QString ROOT = QString::fromLatin1(GAME_ROOT_KEY);

// Finds the captions by object name and keeps the order of the object tree. Callers compare whole
// lists, so a moved block fails just as a missing one does.
QStringList captions(const SettingsDialog& dialog)
{
    QStringList out;
    for (QLabel* l : dialog.findChildren<QLabel*>(QStringLiteral("settings_caption")))
        out << l->text();
    return out;
}

// The text must match exactly, including the single ellipsis character in captions such as
// "Choose…".
QList<QPushButton*> buttons_named(const QWidget& parent, const QString& text)
{
    QList<QPushButton*> out;
    for (QPushButton* b : parent.findChildren<QPushButton*>())
        if (b->text() == text) out << b;
    return out;
}

// Leaves the ability flags at their defaults, which gives a host that manages its folders itself.
ui_test::TestHost minimal_host(const QString& name)
{
    ui_test::TestHost host;
    host.m_name = name;
    return host;
}

// Turns on the four ability flags that decide which blocks can be edited. The settings stay unset,
// so toggles show their defaults until a test says otherwise.
ui_test::TestHost full_host()
{
    ui_test::TestHost host;
    host.m_name = QStringLiteral("StandaloneHost");
    host.m_extra = host.m_paths = host.m_icon_options = host.m_class_editing = true;
    return host;
}

class SettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without a usable folder.
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        // This replaces the whole host, so it has to come before the user folder is set below, or
        // that folder would be lost. The game root stays unset, which gives the tests one known
        // folder and one unknown.
        m_host = full_host();
        m_user = path(QStringLiteral("user"));
        m_saves = QDir(m_user).filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
        m_host.m_ctx.game_user_dir = m_user;
    }
    // Some tests switch to the light theme, and the active theme outlives the fixture, so it is
    // put back for whatever runs next.
    void TearDown() override { set_theme(QStringLiteral("dark")); }

    // Only builds the path; a test that needs the folder to exist has to create it.
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Writes a save to disk and reads it back through the normal scan, so the window starts with
    // the same list a later rescan of this folder would give. The empty second argument means no
    // extra folders.
    std::vector<SaveGame> one_save()
    {
        save_builder::write_save(m_saves, QStringLiteral("000001 - Road"), save_builder::synthetic_parts());
        return scan_all_saves(m_user, {});
    }

    // Declared first and so destroyed last: the folder is removed from disk once the other members
    // are gone.
    QTemporaryDir m_dir;
    QString m_user, m_saves;
    ui_test::TestHost m_host;
    // A test queues the folders to return in answers, finds what each picker was opened with in
    // asked, and handles dialogs that are not folder pickers through other.
    ui_test::FolderPickers m_pickers;
};

} // namespace

TEST(SettingsHostName, NamesTheHostOrTheApplication)
{
    // An empty name, a blank one and "_EmbeddedHost" fall back to the generic wording, as does a
    // null host below.
    const std::pair<const char*, const char*> cases[] = {
        {"Hollowmere", "Hollowmere"},
        {"", "the application"},
        {"   ", "the application"},
        {"_EmbeddedHost", "the application"},
    };
    for (const auto& [name, shown] : cases) {
        const ui_test::TestHost host = minimal_host(QString::fromUtf8(name));
        EXPECT_EQ(host_display_name(&host), QString::fromUtf8(shown)) << name;
    }
    EXPECT_EQ(host_display_name(nullptr), QStringLiteral("the application"));
}

TEST_F(SettingsDialogTest, AHostThatKeepsItsFoldersGetsAWarningAndReadOnlyRows)
{
    ui_test::TestHost host = minimal_host(QStringLiteral("Hollowmere"));
    // No saves and no screen builders are passed, so the checks concern the dialog alone.
    SaveEditorWindow window({}, &host, nullptr, ScreenBuilders{});
    SettingsDialog dialog(window);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dialog.parentWidget(), &window);
    EXPECT_EQ(dialog.minimumWidth(), SETTINGS_MIN_W);
    EXPECT_EQ(dialog.size(), QSize(SETTINGS_W, SETTINGS_H));
    // Joined with ||, so a single ability reported as true fails the check.
    EXPECT_FALSE(dialog.editable() || dialog.icons_editable() || dialog.extra_saves_editable() ||
                 dialog.class_editing_available());

    ASSERT_TRUE(dialog.host_warning());
    const QLabel* warning = dialog.host_warning()->findChild<QLabel*>();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->text(),
              QStringLiteral("These folders are managed by Hollowmere, which opened this editor. "
                             "Change them there — editing them here would have no effect on what "
                             "the editor actually reads."));
    EXPECT_TRUE(buttons_named(dialog, QStringLiteral("Choose…")).isEmpty());
    // With nothing that could be applied the button is not created, so the accessor returns null
    // and callers must test it.
    EXPECT_FALSE(dialog.apply_button());
    EXPECT_TRUE(buttons_named(dialog, QStringLiteral("Apply")).isEmpty());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(captions(dialog), (QStringList{"FOLDERS", "APPEARANCE"}));
    EXPECT_FALSE(dialog.extra_block() || dialog.hak_icons_toggle() || dialog.exact_icons_toggle() ||
                 dialog.class_editing_toggle());
    // Both folders unknown: both rows say what that costs.
    for (const auto& [key, line] :
         {std::pair{USER, "Not found — no saves can be listed."},
          std::pair{ROOT, "Not found. Names will show as raw ids until this is set."}}) {
        EXPECT_EQ(ui_test::shown_text(dialog.row(key)->path_label()), QStringLiteral("not set"));
        ASSERT_TRUE(dialog.row(key)->missing_label());
        EXPECT_EQ(dialog.row(key)->missing_label()->text(), QString::fromUtf8(line));
        // The dialog was never shown, so isVisible would be false here. isVisibleTo tells whether
        // the label would appear if the dialog did.
        EXPECT_TRUE(dialog.row(key)->missing_label()->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.row(key)->missing_label()->styleSheet().contains(tok(Tok::PRC_AMBER)));
    }
    dialog.close_button()->click();
    // Close ends as Rejected and Apply as Accepted, so the result tells the two apart.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(SettingsDialogTest, AFullHostGetsEveryBlockAndOnlyTheUnknownFolderWarns)
{
    SaveEditorWindow window({}, &m_host, nullptr, ScreenBuilders{});
    SettingsDialog dialog(window);
    EXPECT_TRUE(dialog.editable() && dialog.icons_editable() && dialog.extra_saves_editable() &&
                dialog.class_editing_available());
    EXPECT_FALSE(dialog.host_warning());
    EXPECT_EQ(captions(dialog),
              (QStringList{"FOLDERS", "ADDITIONAL SAVE FOLDERS", "ITEM ICONS", "APPEARANCE", "ADVANCED"}));
    // One button for each of the two folder rows; the extra folders block must use another caption
    // for this count to hold.
    EXPECT_EQ(buttons_named(dialog, QStringLiteral("Choose…")).size(), 2);
    ASSERT_TRUE(dialog.apply_button());
    EXPECT_EQ(dialog.apply_button()->text(), QStringLiteral("Apply"));
    EXPECT_EQ(dialog.exact_icons_toggle()->text(), QStringLiteral("Show each item's own icon"));
    EXPECT_EQ(dialog.hak_icons_toggle()->text(), QStringLiteral("Look in your haks too"));
    EXPECT_EQ(dialog.class_editing_toggle()->text(), QStringLiteral("Enable class level editing"));
    EXPECT_EQ(dialog.theme_control()->value(), QStringLiteral("dark"));

    EXPECT_EQ(ui_test::shown_text(dialog.row(USER)->path_label()), m_user);
    // A row whose folder is known still has its missing label, only hidden, so a later pick or
    // loss can switch it without rebuilding the row.
    EXPECT_FALSE(dialog.row(USER)->missing_label()->isVisibleTo(&dialog));
    EXPECT_EQ(ui_test::shown_text(dialog.row(ROOT)->path_label()), QStringLiteral("not set"));
    EXPECT_TRUE(dialog.row(ROOT)->missing_label()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.row(ROOT)->missing_label()->text(),
              QStringLiteral("Not found. Names will show as raw ids until this is set."));
}

TEST_F(SettingsDialogTest, TogglesStartFromWhatTheHostReallyUses)
{
    struct Case {
        // An empty optional means the host has said nothing, which is not the same as false: exact
        // icons show as on when unset and as off when false.
        std::optional<bool> hak, exact, class_editing;
        bool hak_shown, exact_shown, class_shown;
    };
    // Unsaid, the icon source reads hak icons off and exact icons on, and class editing is off.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false, true, false},
        {true, false, true, true, false, true},
        {false, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        // Each case writes all three settings, so nothing carries over from the one before. The
        // window and dialog are built afresh afterwards, because the toggles have to start from
        // these values.
        m_host.m_settings.hak_item_icons = c.hak;
        m_host.m_settings.exact_item_icons = c.exact;
        m_host.m_settings.enable_class_level_editing = c.class_editing;
        SaveEditorWindow window({}, &m_host, nullptr, ScreenBuilders{});
        SettingsDialog dialog(window);
        EXPECT_EQ(dialog.hak_icons_toggle()->isChecked(), c.hak_shown);
        EXPECT_EQ(dialog.exact_icons_toggle()->isChecked(), c.exact_shown);
        EXPECT_EQ(dialog.class_editing_toggle()->isChecked(), c.class_shown);
    }
}

TEST_F(SettingsDialogTest, ChosenFoldersWaitForApplyAndCloseDropsThem)
{
    const QString game = ui_test::make_game_folder(path(QStringLiteral("game")));
    SaveEditorWindow window(one_save(), &m_host, nullptr, ScreenBuilders{});
    // The section, edit mode and one pending edit are the state that the rebuild after Apply must
    // carry over.
    window.set_section(QStringLiteral("inventory"));
    window.set_edit_mode(true);
    window.session().record(test_edits::SetSkill{0, 9});
    // The edit goes straight into the session, so the window is told of it separately.
    window.notify_changed();
    ASSERT_EQ(window.session().pending_changes().size(), 1u);
    // Stays in force for the three dialogs below.
    ScopedModalHook hook(m_pickers.hook());

    {
        // Each dialog gets its own scope. A folder picked here belongs to this dialog object and
        // must be gone when the next one opens.
        SettingsDialog dialog(window);
        m_pickers.answers = {game};
        dialog.row(ROOT)->choose_button()->click();
        EXPECT_EQ(ui_test::shown_text(dialog.row(ROOT)->path_label()), game);
        EXPECT_FALSE(dialog.row(ROOT)->missing_label()->isVisibleTo(&dialog));
        // The pick is visible in the row and held in the dialog, yet the host has not been told.
        EXPECT_EQ(dialog.chosen_folders().at(ROOT), game);
        dialog.close_button()->click();
    }
    EXPECT_EQ(m_host.m_game_path_calls, 0);
    EXPECT_FALSE(m_host.m_ctx.game_root);

    // Apply with nothing chosen just closes.
    QWidget* central = window.centralWidget();
    {
        SettingsDialog dialog(window);
        dialog.apply_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(m_host.m_game_path_calls, 0);
    // The same central widget pointer shows that the window was not rebuilt.
    EXPECT_EQ(window.centralWidget(), central);

    {
        SettingsDialog dialog(window);
        m_pickers.answers = {game};
        dialog.row(ROOT)->choose_button()->click();
        dialog.apply_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(m_host.m_game_path_calls, 1);
    EXPECT_EQ(m_host.m_ctx.game_root, game);
    // Only the root was picked, so the user folder the host already had must survive the call.
    EXPECT_EQ(m_host.m_ctx.game_user_dir, m_user);
    // Rebuilt over the new folder, keeping what the player was doing.
    EXPECT_NE(window.centralWidget(), central);
    EXPECT_EQ(window.section_key(), QStringLiteral("inventory"));
    EXPECT_TRUE(window.editing());
    ASSERT_TRUE(window.current_session());
    EXPECT_EQ(window.current_session()->pending_changes().size(), 1u);
    // A row's picker starts at its folder, else on the way to where the game keeps it, and
    // lists hidden folders.
    ASSERT_EQ(m_pickers.asked.size(), 2);
    // There are two entries for three dialogs because the middle one opened no picker.
    EXPECT_EQ(m_pickers.asked[0].title, QStringLiteral("Choose your Game installation"));
    EXPECT_TRUE(ui_test::on_the_way_to(m_pickers.asked[0].start, ui_test::usual_game_folder()));
    EXPECT_TRUE(m_pickers.asked[0].hidden);
}

TEST_F(SettingsDialogTest, BothChosenFoldersGoToTheHostInOneCall)
{
    const QString game = ui_test::make_game_folder(path(QStringLiteral("game")));
    const QString other = path(QStringLiteral("other-user"));
    QDir().mkpath(other);
    SaveEditorWindow window({}, &m_host, nullptr, ScreenBuilders{});
    ScopedModalHook hook(m_pickers.hook());
    SettingsDialog dialog(window);
    // Answers are used in click order: the root row takes the game folder and the user row the
    // other one.
    m_pickers.answers = {game, other};
    dialog.row(ROOT)->choose_button()->click();
    dialog.row(USER)->choose_button()->click();
    // This folder is already known, so its picker opens there instead of searching for a usual
    // location.
    EXPECT_EQ(m_pickers.asked[1].start, m_user);
    dialog.apply();
    // One call for two folders matters because applying makes the window rebuild; separate calls
    // would put the host through a state with one new folder and one old.
    EXPECT_EQ(m_host.m_game_path_calls, 1);
    EXPECT_EQ(m_host.m_ctx, (EditorContext{game, other}));
}

TEST_F(SettingsDialogTest, AFolderWithoutTheGamesFilesIsNotChosen)
{
    // The folder exists but holds none of the game's files, so it is the content check that
    // refuses it and not a missing path.
    const QString empty = path(QStringLiteral("empty"));
    QDir().mkpath(empty);
    SaveEditorWindow window({}, &m_host, nullptr, ScreenBuilders{});
    QStringList boxes;
    // The refusal arrives as a message box, which is no folder picker, so it lands in this
    // handler. Recording the titles also proves that it appeared exactly once.
    m_pickers.other = [&](QDialog& dialog) {
        boxes << dialog.windowTitle();
        return int(QMessageBox::Ok);
    };
    ScopedModalHook hook(m_pickers.hook());
    SettingsDialog dialog(window);
    m_pickers.answers = {empty};
    dialog.row(ROOT)->choose_button()->click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Game folder not used")});
    // A refused folder is not kept as a choice, so the apply below has nothing to hand over and
    // the host is not called.
    EXPECT_TRUE(dialog.chosen_folders().empty());
    EXPECT_EQ(ui_test::shown_text(dialog.row(ROOT)->path_label()), QStringLiteral("not set"));
    dialog.apply();
    EXPECT_EQ(m_host.m_game_path_calls, 0);
}

TEST_F(SettingsDialogTest, ExtraFoldersRescanTheWindow)
{
    const QString backup = path(QStringLiteral("backup"));
    // The save sits directly in this folder, without a saves folder in between, unlike the user
    // folder of the fixture.
    save_builder::write_save(backup, QStringLiteral("000004 - Backup"), save_builder::synthetic_parts());
    SaveEditorWindow window(one_save(), &m_host, nullptr, ScreenBuilders{});
    ASSERT_EQ(window.saves().size(), 1u);
    ScopedModalHook hook(m_pickers.hook());
    SettingsDialog dialog(window);
    // The same folder is queued twice: the first add must take it and the second must change
    // nothing.
    m_pickers.answers = {backup, backup};
    dialog.extra_block()->add_button()->click();
    // The host has the folder without a press of Apply, and the window lists two saves, one from
    // each place.
    EXPECT_EQ(m_host.m_extra_dirs, QStringList{backup});
    EXPECT_EQ(window.saves().size(), 2u);
    dialog.extra_block()->add_button()->click();
    EXPECT_EQ(m_host.m_extra_dirs, QStringList{backup});
    ASSERT_EQ(dialog.extra_block()->remove_buttons().size(), 1);
    // Removing the folder rescans as well: the count falls from 2 to 1, and the name check below
    // shows that the original save is the one left.
    dialog.extra_block()->remove_buttons()[0]->click();
    EXPECT_TRUE(m_host.m_extra_dirs.isEmpty());
    ASSERT_EQ(window.saves().size(), 1u);
    EXPECT_EQ(QFileInfo(window.saves()[0].folder).fileName(), QStringLiteral("000001 - Road"));
}

TEST_F(SettingsDialogTest, TogglesApplyAtOnceWhileTheDialogStaysOpen)
{
    SaveEditorWindow window(one_save(), &m_host, nullptr, ScreenBuilders{});
    window.set_section(QStringLiteral("spellbook"));
    window.show();
    ASSERT_TRUE(ui_test::settle(&window));
    QList<QPushButton*> settings_buttons = buttons_named(window, QStringLiteral("Settings…"));
    ASSERT_EQ(settings_buttons.size(), 1);
    // A QPointer turns null when its object is deleted, which lets the test tell a retired button
    // that still exists from one that is gone.
    QPointer<QPushButton> opener = settings_buttons[0];
    QWidget* central = window.centralWidget();

    int dialogs = 0;
    // Runs inside the opener's click, while the window is still in the code that opened the
    // dialog. The locals captured by reference outlive that click.
    m_pickers.other = [&](QDialog& d) {
        auto* dialog = qobject_cast<SettingsDialog*>(&d);
        if (!dialog) return int(QDialog::Rejected);
        ++dialogs;
        dialog->show();
        EXPECT_TRUE(ui_test::settle(dialog));
        // Haks: the window rebuilds behind the open dialog, whose opener is retired under it.
        dialog->hak_icons_toggle()->click();
        EXPECT_EQ(m_host.m_settings.hak_item_icons, std::optional<bool>(true));
        // For an optional this checks that it holds no value: switching one icon setting must not
        // write down the other's default.
        EXPECT_FALSE(m_host.m_settings.exact_item_icons);
        EXPECT_NE(window.centralWidget(), central);
        EXPECT_TRUE(dialog->isVisible());
        // The button is still emitting its clicked signal further up the call stack, so a rebuild
        // that deleted it at once would leave that code running on a destroyed object.
        EXPECT_FALSE(opener.isNull());
        // Remembered again after each rebuild, so that every step is compared with the one just
        // before it.
        QWidget* after_haks = window.centralWidget();

        dialog->exact_icons_toggle()->click();
        // Exact icons are shown as on while unset, so the first click stores false and not true.
        EXPECT_EQ(m_host.m_settings.exact_item_icons, std::optional<bool>(false));
        EXPECT_NE(window.centralWidget(), after_haks);
        QWidget* after_exact = window.centralWidget();

        // Class level editing tells the host and refreshes the screens; the window is not rebuilt.
        dialog->class_editing_toggle()->click();
        EXPECT_EQ(m_host.m_settings.enable_class_level_editing, std::optional<bool>(true));
        EXPECT_EQ(window.centralWidget(), after_exact);

        // The theme switches at once too.
        dialog->theme_control()->button(QStringLiteral("light"))->click();
        EXPECT_EQ(active_theme(), QStringLiteral("light"));
        EXPECT_EQ(m_host.m_theme, QStringLiteral("light"));
        EXPECT_EQ(window.theme_control()->value(), QStringLiteral("light"));
        EXPECT_NE(window.centralWidget(), after_exact);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(window.section_key(), QStringLiteral("spellbook"));
        return int(QDialog::Rejected);
    };
    ScopedModalHook hook(m_pickers.hook());
    // The click returns once the handler above has finished, so the count can be checked right
    // after it.
    opener->click();
    EXPECT_EQ(dialogs, 1);
    // Back in the outer loop, the retired toolbar goes.
    EXPECT_TRUE(ui_test::pump_until([&] { return opener.isNull(); }));
    EXPECT_EQ(window.section_key(), QStringLiteral("spellbook"));

    // Ctrl+, opens it too.
    const QKeySequence comma(QStringLiteral("Ctrl+,"));
    // The installed hook picks up the new handler, so no second hook is needed. This one only
    // counts the dialog and closes it.
    m_pickers.other = [&](QDialog& d) {
        dialogs += qobject_cast<SettingsDialog*>(&d) ? 1 : 0;
        return int(QDialog::Rejected);
    };
    // Emitting the signal directly avoids depending on keyboard focus. The count of 2 also proves
    // that exactly one more settings dialog opened.
    for (QShortcut* shortcut : window.findChildren<QShortcut*>())
        if (shortcut->key() == comma) Q_EMIT shortcut->activated();
    EXPECT_EQ(dialogs, 2);
}

TEST_F(SettingsDialogTest, NothingOverlapsInEitherTheme)
{
    // Long enough that the path cannot fit on one line at the minimum width, which is where labels
    // would start to run into each other.
    const QString deep = path(QStringLiteral("a/deeply/nested/folder/whose/name/goes/on/and/on/and/on/until/"
                                             "it/has/to/wrap/somewhere/Neverwinter Nights"));
    m_host.m_ctx.game_user_dir = deep;
    m_host.m_extra_dirs = {deep + QStringLiteral("/one"), deep + QStringLiteral("/two")};
    for (const QString& theme : themes()) {
        set_theme(theme);
        for (const bool full : {true, false}) {
            // A copy for each round, so nothing a window does to its host reaches the next
            // combination of theme and abilities.
            ui_test::TestHost host = full ? m_host : minimal_host(QStringLiteral("Hollowmere"));
            SaveEditorWindow window({}, &host, nullptr, ScreenBuilders{});
            SettingsDialog dialog(window);
            dialog.resize(SETTINGS_MIN_W, SETTINGS_H);
            dialog.show();
            ASSERT_TRUE(ui_test::settle(&dialog));
            // Names the theme and the kind of host in each failure message, as the same checks run
            // for every combination.
            SCOPED_TRACE(
                (theme + (full ? QStringLiteral(" full") : QStringLiteral(" minimal"))).toStdString());
            // The long paths have to wrap: a label that refused to would push the dialog beyond
            // its default width.
            EXPECT_LE(dialog.width(), SETTINGS_W);
            ui_test::expect_no_overlaps(&dialog);
        }
    }
}

// The Character screen already built shows its class-level buttons as soon as the toggle is
// set, and hides them as soon as it is cleared.
TEST_F(SettingsDialogTest, ClassLevelEditingReachesTheCharacterScreenAlreadyBuilt)
{
    // Uses the real screens, because the buttons looked for below belong to the Character screen.
    SaveEditorWindow window(one_save(), &m_host, nullptr, standard_screens());
    window.show();
    window.set_edit_mode(true);
    window.set_section(QStringLiteral("character"));
    ASSERT_TRUE(ui_test::settle(&window));
    // Looks the buttons up again on every call, so it stays correct if a refresh replaces them,
    // and counts only those that would be visible within the window.
    const auto shown = [&] {
        for (QPushButton* b : window.findChildren<QPushButton*>(QStringLiteral("add_class_level")))
            if (b->isVisibleTo(&window)) return true;
        return false;
    };
    ASSERT_FALSE(shown());
    SettingsDialog dialog(window);
    // Each pass is one click, so the order has to be true and then false, starting from the off
    // state asserted above.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        dialog.class_editing_toggle()->click();
        // Waits on the event loop, so the check does not rely on the screen having refreshed by
        // the time the click returns.
        EXPECT_TRUE(ui_test::pump_until([&] { return shown() == on; }));
        EXPECT_EQ(m_host.m_settings.enable_class_level_editing, std::optional<bool>(on));
    }
}

// Its own theme control switches the window and the dialog with it, which keeps the folder
// chosen and not yet applied.
TEST_F(SettingsDialogTest, ItsThemeControlSwitchesTheDialogToo)
{
    const QString game = ui_test::make_game_folder(path(QStringLiteral("game")));
    SaveEditorWindow window(one_save(), &m_host, nullptr, ScreenBuilders{});
    ScopedModalHook hook(m_pickers.hook());
    SettingsDialog dialog(window);
    dialog.show();
    m_pickers.answers = {game};
    dialog.row(ROOT)->choose_button()->click();
    // Returns the sheet of the live content only. Content already retired by a theme switch yields
    // an empty string, so the check for the new colour cannot be met by the old widget.
    auto content_sheet = [&] {
        QWidget* content = dialog.findChild<QWidget*>(QStringLiteral("settings_content"));
        return content && !is_retired(content) ? content->styleSheet() : QString();
    };
    const QString dark_dialog = dialog.styleSheet();
    ASSERT_TRUE(content_sheet().contains(tok(Tok::APP_BG)));
    // Has to be read before the switch, since tok answers for whichever theme is active.
    const QString dark_bg = tok(Tok::APP_BG);

    dialog.theme_control()->button(QStringLiteral("light"))->click();
    ASSERT_TRUE(ui_test::pump_until([] { return active_theme() == QLatin1String("light"); }));
    // If both themes had the same background, the sheet checks below could not tell a switched
    // dialog from an unswitched one.
    ASSERT_NE(tok(Tok::APP_BG), dark_bg);
    EXPECT_EQ(window.theme_control()->value(), QStringLiteral("light"));
    EXPECT_NE(dialog.styleSheet(), dark_dialog);
    EXPECT_TRUE(content_sheet().contains(tok(Tok::APP_BG)));
    EXPECT_FALSE(content_sheet().contains(dark_bg));
    EXPECT_EQ(dialog.theme_control()->value(), QStringLiteral("light"));
    // The choice is held apart from the widgets showing it, so it survives the switch, and the row
    // shows it again.
    EXPECT_EQ(dialog.chosen_folders().at(ROOT), game);
    EXPECT_EQ(ui_test::shown_text(dialog.row(ROOT)->path_label()), game);
    EXPECT_TRUE(dialog.isVisible());
    // Apply still hands the chosen folder over.
    dialog.apply_button()->click();
    EXPECT_EQ(m_host.m_ctx.game_root, std::optional<QString>(game));
}
