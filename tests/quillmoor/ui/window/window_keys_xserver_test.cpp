// Undo and redo keys pressed as a person presses them, through the X server, while the cursor is
// in a field: the field keeps them only while it has its own typing to undo.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/window/sections.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/xserver_support.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace {

// Two fields, as a screen's numeric fields work: the first stages its number when editing
// finishes.
struct FieldsScreen : SectionScreen {
    // The lambda below holds a reference to the services, so they have to outlive this screen.
    explicit FieldsScreen(WindowServices& services)
    {
        auto* layout = new QVBoxLayout(this);
        // Both fields are made without a parent; putting them in the screen's layout hands them to
        // the screen, which then deletes them.
        first = new QLineEdit;
        second = new QLineEdit;
        layout->addWidget(first);
        layout->addWidget(second);
        // QLineEdit sends editingFinished on Return and when it loses the focus, so Tab out of the
        // first field is enough to stage its number. The second field has no such connection, and
        // typing in it stages nothing.
        connect(first, &QLineEdit::editingFinished, this, [this, &services] {
            // Losing the focus with nothing typed must not stage a change; the flag is set by
            // typing.
            if (!first->isModified())
                return;
            // Cleared so that a later editingFinished for the same text does not stage the number
            // a second time.
            first->setModified(false);
            services.session().record(test_edits::SetModuleInt{{}, "Mod_XPScale", first->text().toInt()});
            services.notify_changed();
        });
    }
    QLineEdit* first;
    QLineEdit* second;
};

} // namespace

// One change is staged through the first field, then each undo and redo key is pressed with the
// cursor in the second. While that field is empty the keys must move the window's counts; once it
// holds typed text they must move the text and leave the counts alone.
TEST(WindowKeysOnAScreen, UndoAndRedoKeysInAFieldWithNothingOfItsOwnToUndoReachTheStagedChanges)
{
    // Without an X server to press the keys the test is skipped with the reason, not failed.
    xserver::Session* x = xserver::shared();
    if (!x)
        GTEST_SKIP() << xserver::why_absent().toStdString();
    ui_test::OneSaveUser user;
    ASSERT_TRUE(user.dir.isValid());
    ScreenBuilders builders;
    // Filled in by the builder when the window makes the character screen, and so also the sign
    // that the screen is up. It is declared before the window because the builder writes to it by
    // reference.
    FieldsScreen* fields = nullptr;
    // The character section gets the two fields and the others a bare screen, so no screen of the
    // program takes part.
    for (const Section& s : SECTIONS)
        builders[s.key] = [&fields, key = s.key](WindowServices& services) -> QWidget* {
            if (key != QLatin1String("character"))
                return new SectionScreen;
            fields = new FieldsScreen(services);
            return fields;
        };
    SaveEditorWindow window(user.saves(), &user.host, nullptr, builders);
    window.set_edit_mode(true);
    ASSERT_TRUE(ui_test::show_active(&window));
    // The first screen is built once the frame has painted.
    ASSERT_TRUE(ui_test::pump_until([&] { return fields != nullptr; }));
    // xdotool sends its keys to whichever window has the keyboard. --sync waits until this one is
    // active, without which the first digits could land elsewhere.
    ASSERT_TRUE(x->run(QStringLiteral("xdotool"),
                       {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())}));
    fields->first->setFocus();
    ASSERT_TRUE(ui_test::pump_until([&] { return fields->first->hasFocus(); }));

    // ASSERT_TRUE in a lambda leaves the lambda alone and not the test, so it is the checked wait
    // after a key that stops the test.
    auto keys = [&](const QStringList& args) {
        ASSERT_TRUE(x->run(QStringLiteral("xdotool"), args)) << args.join(' ').toStdString();
    };
    // --clearmodifiers lifts modifiers that are held down for the length of the press; a Shift
    // still down would turn ctrl+z into ctrl+shift+z.
    auto press = [&](const QString& combo) { keys({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combo}); };
    // With no session this gives -1, which no step expects. staged() gives 0 then, which alone
    // could pass for an undone change.
    auto undone = [&] { return window.current_session() ? window.current_session()->undone_count() : -1; };
    auto staged = [&] { return window.current_session() ? int(window.current_session()->pending_changes().size()) : 0; };

    // A number typed, and Tab to the next field: one change staged, the cursor in a field that
    // has typed nothing.
    keys({QStringLiteral("type"), QStringLiteral("42")});
    // xdotool returning means that the keys were sent, not that the field has handled them, so the
    // text is waited for.
    ASSERT_TRUE(ui_test::pump_until([&] { return fields->first->text() == QLatin1String("42"); }));
    press(QStringLiteral("Tab"));
    // Tab does both at once: the first field loses the focus, sends editingFinished and stages 42,
    // and the second field gets the cursor.
    ASSERT_TRUE(ui_test::pump_until([&] { return fields->second->hasFocus() && staged() == 1; }));

    // The keys to press and the two counts the session must show afterwards.
    struct Step {
        const char* keys;
        int staged;
        int undone;
    };
    // There is a single change, so it is either staged (1, 0) or undone (0, 1). Each of the two
    // redo keys needs an undo before it to have something to bring back.
    const Step steps[] = {
        {"ctrl+z", 0, 1},
        {"ctrl+shift+z", 1, 0},
        {"ctrl+z", 0, 1},
        {"ctrl+y", 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        press(QString::fromLatin1(step.keys));
        // Each step expects counts other than those the step before left, so the wait cannot pass
        // on the old state.
        EXPECT_TRUE(ui_test::pump_until([&] { return staged() == step.staged && undone() == step.undone; }))
            << "staged " << staged() << ", undone " << undone();
        // The next key has to be pressed from inside the field again, or the steps after this one
        // would prove nothing about fields.
        EXPECT_TRUE(fields->second->hasFocus());
    }

    // Typing of its own to undo: the field takes Ctrl+Z back, and the staged change stays.
    keys({QStringLiteral("type"), QStringLiteral("7")});
    ASSERT_TRUE(ui_test::pump_until([&] { return fields->second->text() == QLatin1String("7"); }));
    press(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(ui_test::pump_until([&] { return fields->second->text().isEmpty(); }));
    // Turns for the window's undo, which must not come, to show itself.
    ui_test::turns();
    // Had the window taken the key as well, this would be 0 staged and 1 undone.
    EXPECT_EQ(staged(), 1);
    EXPECT_EQ(undone(), 0);
    // And redoes it the same way, before the window's redo has anything to do.
    press(QStringLiteral("ctrl+shift+z"));
    EXPECT_TRUE(ui_test::pump_until([&] { return fields->second->text() == QLatin1String("7"); }));
    EXPECT_EQ(staged(), 1);
    // One change is still staged, so closing asks whether to discard it. The hook answers, so the
    // close does not wait for a person.
    ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
    window.close();
}

// Ctrl+Q is pressed twice with one change staged: answered with Cancel the window stays and keeps
// the change, answered with Discard it closes.
TEST(WindowKeysOnAScreen, CtrlQAsksAboutStagedChangesAsTheCloseButtonDoes)
{
    xserver::Session* x = xserver::shared();
    if (!x)
        GTEST_SKIP() << xserver::why_absent().toStdString();
    ui_test::OneSaveUser user;
    ASSERT_TRUE(user.dir.isValid());
    ScreenBuilders builders;
    for (const Section& s : SECTIONS)
        builders[s.key] = [](WindowServices&) -> QWidget* { return new SectionScreen; };
    SaveEditorWindow window(user.saves(), &user.host, nullptr, builders);
    window.set_edit_mode(true);
    ASSERT_TRUE(window.current_session());
    // Recorded straight into the session, so the window has to be told of it by notify_changed().
    window.current_session()->record(test_edits::SetModuleInt{{}, "Mod_XPScale", 7});
    window.notify_changed();
    ASSERT_TRUE(ui_test::show_active(&window));
    ASSERT_TRUE(x->run(QStringLiteral("xdotool"),
                       {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())}));

    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    // The hook reads `answer` when the dialog comes up, so changing the variable between the two
    // presses changes the reply.
    ScopedModalHook hook([&](QDialog& dialog) {
        asked << dialog.windowTitle();
        return int(answer);
    });
    auto quit = [&] {
        ASSERT_TRUE(x->run(QStringLiteral("xdotool"),
                           {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")}));
    };
    quit();
    ASSERT_TRUE(ui_test::pump_until([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Discard changes?")});
    EXPECT_TRUE(window.isVisible());
    // Cancel must leave the change staged as well as the window open.
    EXPECT_EQ(window.current_session()->pending_changes().size(), 1u);

    answer = QMessageBox::Discard;
    quit();
    EXPECT_TRUE(ui_test::pump_until([&] { return !window.isVisible(); }));
    // One question for each press: the second Ctrl+Q asks anew and does not act on the first
    // answer.
    EXPECT_EQ(asked.size(), 2);
}

// An edit made from a row's Edit… through its real dialog, as a keyboard player makes it: Space
// on the button, Up and Return in the dialog. The window manager gives the window back its focus
// after the dialog, and it lands on the row's Edit… again, not on the toolbar; Tab goes on to the
// next row.
TEST(WindowKeysOnAScreen, AfterADialogEditTheFocusComesBackToTheRowItWasMadeFrom)
{
    xserver::Session* x = xserver::shared();
    if (!x)
        GTEST_SKIP() << xserver::why_absent().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
    QDir().mkpath(saves);
    save_builder::Parts parts = save_builder::synthetic_parts();
    brinmarch::GffList vars;
    // Twelve variables, nVar00 to nVar11, so that the row edited below, nVar05, has neighbours on
    // both sides and a focus that fell back to the top of the list would be noticed.
    for (int i = 0; i < 12; ++i) {
        brinmarch::GffStruct v(0);
        v.set("Name", gff_fields::text(QStringLiteral("nVar%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData()));
        v.set("Type", gff_fields::dword(1));
        v.set("Value", gff_fields::integer(i));
        vars.structs.push_back(std::move(v));
    }
    parts.module.root.set("VarTable", brinmarch::GffField::list(std::move(vars)));
    parts.module.root.set("Mod_MaxHenchmen", gff_fields::byte(1));
    parts.module.root.set("Mod_PartyControl", gff_fields::byte(0));
    save_builder::write_save(saves, QStringLiteral("000001 - Quick Save"), parts);
    ui_test::TestHost host;
    host.m_ctx.game_user_dir = dir.path();

    // `row` looks the row up at each call and keeps no pointer, as an edit can replace the rows.
    // Step 0 is the row that is edited, step 1 the one Tab must reach.
    struct Case {
        const char* section;
        std::function<QWidget*(QWidget* screen, int step)> row;
    };
    // Quest rows share one object name, so they are told apart by their label: step 0 gives 5 + 0,
    // "nVar05", and step 1 "nVar06".
    auto quests_row = [](QWidget* screen, int step) -> QWidget* {
        const QString name = QStringLiteral("nVar%1").arg(5 + step, 2, 10, QLatin1Char('0'));
        for (QFrame* row : screen->findChildren<QFrame*>(QStringLiteral("quests_row")))
            if (row->parentWidget() && row->findChild<QLabel*>(QStringLiteral("quests_name"))->text() == name)
                return row;
        return nullptr;
    };
    auto party_row = [](QWidget* screen, int step) {
        return screen->findChild<QWidget*>(step == 0 ? QStringLiteral("setting:Mod_MaxHenchmen")
                                                     : QStringLiteral("setting:Mod_PartyControl"));
    };
    const Case cases[] = {{"party", party_row}, {"quests", quests_row}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // No builders are passed here, so the window makes its own screens, with their own
        // dialogs.
        SaveEditorWindow window(scan_all_saves(dir.path(), {}), &host);
        window.set_edit_mode(true);
        window.set_section(QString::fromLatin1(c.section));
        ASSERT_TRUE(ui_test::show_active(&window));
        ASSERT_TRUE(x->run(QStringLiteral("xdotool"),
                           {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())}));
        QWidget* screen = window.screen(QString::fromLatin1(c.section));
        // Gives null when the row is not there, so a wait that calls it while rows are being
        // replaced can go on.
        auto edit_in = [&](int step) -> QPushButton* {
            QWidget* row = c.row(screen, step);
            return row ? row->findChild<QPushButton*>() : nullptr;
        };
        ASSERT_TRUE(edit_in(0));
        edit_in(0)->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(ui_test::pump_until([&] { return edit_in(0)->hasFocus(); }));

        // Once the dialog is up and has the keyboard, Up and Return in it.
        auto press = [&](const QString& combo) {
            EXPECT_TRUE(x->run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combo}));
        };
        bool answered = false;
        // The dialog stays open until it is answered, while the wait below is still running. The
        // answer therefore comes from a timer, started before Space is sent.
        QTimer answer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            // Keys sent before the dialog is the active window with a focus inside it would go to
            // the window behind it.
            if (!dialog || QApplication::activeWindow() != dialog || !QApplication::focusWidget())
                return;
            // Stopped before the keys go out, so that a further tick cannot answer a second time.
            answer.stop();
            answered = true;
            press(QStringLiteral("Up"));
            press(QStringLiteral("Return"));
        });
        answer.start();
        press(QStringLiteral("space"));
        // `answered` is needed beside the check for a modal widget, which also holds before the
        // dialog has opened.
        ASSERT_TRUE(ui_test::pump_until([&] { return answered && !QApplication::activeModalWidget(); }));
        ASSERT_TRUE(window.current_session());
        EXPECT_TRUE(ui_test::pump_until([&] { return window.current_session()->pending_count() == 1; }));
        EXPECT_TRUE(ui_test::pump_until([&] { return QApplication::focusWidget() == edit_in(0); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");

        press(QStringLiteral("Tab"));
        EXPECT_TRUE(ui_test::pump_until([&] { return QApplication::focusWidget() == edit_in(1); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
        // No hook answers dialogs in this test, so the change is dropped first and the close has
        // nothing to ask about.
        window.current_session()->discard();
        window.notify_changed();
        window.close();
    }
}
