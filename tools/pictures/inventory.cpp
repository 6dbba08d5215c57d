// Pictures of the window on the Inventory & Equipment section, in both themes and two sizes, for
// the built inventory, the demo saves and saves made from real characters.
#include "pictures.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/tga_reader.h"
#include "quillmoor/edits/power_rescue.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/repair_actions.h"
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/screens/inventory_fixtures.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/gff_fields.h"
#include "support/qt_printers.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using namespace inventory_fixtures;

// Writes characters as saves, opens each in a window on the inventory section and grabs it. The
// first test goes through viewing and editing, then the themes, then the sizes; the second moves
// through the loose items by key presses and takes one picture. In the first, an item is picked
// after the edit mode is set, and selected again after each theme change, since the selection
// belongs to a screen that has been replaced. The icon source and the theme are shared beyond the
// test and are put back at its end.
TEST(InventoryPictures, BothThemesAndSizes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
    QDir().mkpath(saves);
    std::vector<std::pair<QString, save_builder::Parts>> cases{
        {QStringLiteral("built"), inventory_parts(12, true)}, {QStringLiteral("demo"), demo_save::parts(2)}};
    for (const char* bic : {"testbardrddpc1.bic", "daeris1.bic"}) {
        const QString file = corpus::find(QStringLiteral("gff/") + QString::fromLatin1(bic));
        // Real characters are extras: without their files the built and demo cases still run.
        if (file.isEmpty()) continue;
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(file));
        // The part before the first dot names the case, so testbardrddpc1.bic becomes
        // testbardrddpc1.
        cases.emplace_back(QString::fromLatin1(bic).section(QLatin1Char('.'), 0, 0), std::move(parts));
    }
    // Set before the first window is built, so the item pictures come from SwatchIcons and not
    // from the game's files.
    const ItemIconSourceFactory previous = set_item_icon_source_factory(
        [](const IconSourceOptions&) { return std::make_shared<ui_test::SwatchIcons>(); });
    for (auto& [name, parts] : cases) {
        const QString folder = save_builder::write_save(saves, QStringLiteral("000001 - ") + name, parts);
        ui_test::TestHost host;
        host.m_ctx.game_user_dir = dir.path();
        // The window is given exactly one save and does no scan. The cases share one saves folder,
        // and a scan would also find those written earlier.
        SaveEditorWindow window(std::vector<SaveGame>{SaveGame{folder, name}}, &host, nullptr,
                                standard_screens());
        window.show();
        window.set_section(QStringLiteral("inventory"));
        for (const bool editing : {false, true}) {
            window.set_edit_mode(editing);
            // A worn item with properties, else the first item.
            std::optional<GffPath> pick;
            // The first item is taken to begin with, and each later item that is worn and has
            // properties replaces it, so the last such item wins. With a torch, a worn ring and a
            // worn cloak, both with properties, the cloak is picked. With no items the pick stays
            // empty and nothing is selected.
            for (const EditableItem& i : player_items(window.session()))
                if (!pick || (!i.properties.empty() && i.slot)) pick = i.path;
            for (const QString& theme : themes()) {
                window.set_theme(theme);
                // A theme change builds the screens afresh.
                auto* screen = window.findChild<InventoryScreen*>();
                ASSERT_TRUE(screen);
                if (pick) screen->select(pick);
                for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
                    window.resize(size);
                    ui_test::pump(30);
                    // Viewing leaves %5 empty and editing fills it, as in
                    // inventory_demo_dark_1280x720_edit.png.
                    const QString file = QStringLiteral("inventory_%1_%2_%3x%4%5.png")
                                             .arg(name, theme)
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(editing ? QStringLiteral("_edit") : QString());
                    EXPECT_TRUE(window.grab().save(QDir(out).filePath(file)));
                }
            }
        }
        window.set_theme(QStringLiteral("dark"));
    }
    set_item_icon_source_factory(previous);
    set_theme(QStringLiteral("dark"));
}

// A real Cleric without the game's files: no pictures and no talk table, so every cell shows
// its code and the standard items their base item; the keyboard on the loose grid, one item
// chosen and the next one focused.
TEST(InventoryPictures, ByKeyboardWithoutTheGame)
{
    const QString file = corpus::find(QStringLiteral("gff/testclericpc1.bic"));
    if (file.isEmpty()) GTEST_SKIP() << "gff/testclericpc1.bic is absent";
    const QString out = pictures::folder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
    QDir().mkpath(saves);
    const QString folder = save_builder::write_save(saves, QStringLiteral("000001 - Cleric"),
                                                    save_builder::parts_with_player(corpus::read(file)));
    ui_test::TestHost host;
    host.m_ctx.game_user_dir = dir.path();
    SaveEditorWindow window(std::vector<SaveGame>{SaveGame{folder, QStringLiteral("Cleric")}}, &host, nullptr,
                            standard_screens());
    window.resize(1280, 720);
    window.show();
    // Qt gives keyboard focus to a widget only in the active window, so this comes before
    // setFocus.
    window.activateWindow();
    window.set_edit_mode(true);
    window.set_section(QStringLiteral("inventory"));
    auto* screen = window.findChild<InventoryScreen*>();
    ASSERT_TRUE(screen);
    QWidget* loose = screen->findChild<QWidget*>(QStringLiteral("bag"));
    ASSERT_TRUE(loose);
    auto* grid = qobject_cast<QGridLayout*>(loose->layout());
    // Both halves guard the next line: the layout must be a grid, and its top left cell must hold
    // something.
    ASSERT_TRUE(grid && grid->itemAtPosition(0, 0));
    QWidget* first = grid->itemAtPosition(0, 0)->widget();
    // The Tab reason tells Qt that focus came from the keyboard, which a style can use to decide
    // whether to draw the focus frame.
    first->setFocus(Qt::TabFocusReason);
    ui_test::key(first, Qt::Key_Right);
    // The focus widget is asked for again before each key because Right moves the focus. Starting
    // at the first cell, Right goes to the second, Space chooses it and Right goes on to the
    // third, so the chosen and the focused cell differ in the picture.
    ui_test::key(window.focusWidget(), Qt::Key_Space);
    ui_test::key(window.focusWidget(), Qt::Key_Right);
    ui_test::pump(50);
    EXPECT_TRUE(window.grab().save(QDir(out).filePath(QStringLiteral("inventory_keyboard_cleric.png"))));
}
