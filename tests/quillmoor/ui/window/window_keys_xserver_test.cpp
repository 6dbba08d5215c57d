// Undo and redo keys pressed as a person presses them, through the X server, while the cursor is
// in a field: the field keeps them only while it has its own typing to undo.
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/window/sections.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/xserver_support.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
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
    explicit FieldsScreen(WindowServices& services)
    {
        auto* layout = new QVBoxLayout(this);
        first = new QLineEdit;
        second = new QLineEdit;
        layout->addWidget(first);
        layout->addWidget(second);
        connect(first, &QLineEdit::editingFinished, this, [this, &services] {
            if (!first->isModified())
                return;
            first->setModified(false);
            services.session().record(test_edits::SetModuleInt{{}, "Mod_XPScale", first->text().toInt()});
            services.notify_changed();
        });
    }
    QLineEdit* first;
    QLineEdit* second;
};

} // namespace

TEST(WindowKeysOnAScreen, UndoAndRedoKeysInAFieldWithNothingOfItsOwnToUndoReachTheStagedChanges)
{
    xserver::Session* x = xserver::shared();
    if (!x)
        GTEST_SKIP() << xserver::why_absent().toStdString();
    ui_test::OneSaveUser user;
    ASSERT_TRUE(user.dir.isValid());
    ScreenBuilders builders;
    FieldsScreen* fields = nullptr;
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
    ASSERT_TRUE(x->run(QStringLiteral("xdotool"),
                       {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())}));
    fields->first->setFocus();
    ASSERT_TRUE(ui_test::pump_until([&] { return fields->first->hasFocus(); }));

    auto keys = [&](const QStringList& args) {
        ASSERT_TRUE(x->run(QStringLiteral("xdotool"), args)) << args.join(' ').toStdString();
    };
    auto press = [&](const QString& combo) { keys({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combo}); };
    auto undone = [&] { return window.current_session() ? window.current_session()->undone_count() : -1; };
    auto staged = [&] { return window.current_session() ? int(window.current_session()->pending_changes().size()) : 0; };

    // A number typed, and Tab to the next field: one change staged, the cursor in a field that
    // has typed nothing.
    keys({QStringLiteral("type"), QStringLiteral("42")});
    ASSERT_TRUE(ui_test::pump_until([&] { return fields->first->text() == QLatin1String("42"); }));
    press(QStringLiteral("Tab"));
    ASSERT_TRUE(ui_test::pump_until([&] { return fields->second->hasFocus() && staged() == 1; }));

    struct Step {
        const char* keys;
        int staged;
        int undone;
    };
    const Step steps[] = {
        {"ctrl+z", 0, 1},
        {"ctrl+shift+z", 1, 0},
        {"ctrl+z", 0, 1},
        {"ctrl+y", 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        press(QString::fromLatin1(step.keys));
        EXPECT_TRUE(ui_test::pump_until([&] { return staged() == step.staged && undone() == step.undone; }))
            << "staged " << staged() << ", undone " << undone();
        EXPECT_TRUE(fields->second->hasFocus());
    }

    // Typing of its own to undo: the field takes Ctrl+Z back, and the staged change stays.
    keys({QStringLiteral("type"), QStringLiteral("7")});
    ASSERT_TRUE(ui_test::pump_until([&] { return fields->second->text() == QLatin1String("7"); }));
    press(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(ui_test::pump_until([&] { return fields->second->text().isEmpty(); }));
    // Turns for the window's undo, which must not come, to show itself.
    ui_test::turns();
    EXPECT_EQ(staged(), 1);
    EXPECT_EQ(undone(), 0);
    // And redoes it the same way, before the window's redo has anything to do.
    press(QStringLiteral("ctrl+shift+z"));
    EXPECT_TRUE(ui_test::pump_until([&] { return fields->second->text() == QLatin1String("7"); }));
    EXPECT_EQ(staged(), 1);
    ScopedModalHook discard([](QDialog&) { return int(QMessageBox::Discard); });
    window.close();
}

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
    window.current_session()->record(test_edits::SetModuleInt{{}, "Mod_XPScale", 7});
    window.notify_changed();
    ASSERT_TRUE(ui_test::show_active(&window));
    ASSERT_TRUE(x->run(QStringLiteral("xdotool"),
                       {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId())}));

    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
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
    EXPECT_EQ(window.current_session()->pending_changes().size(), 1u);

    answer = QMessageBox::Discard;
    quit();
    EXPECT_TRUE(ui_test::pump_until([&] { return !window.isVisible(); }));
    EXPECT_EQ(asked.size(), 2);
}
