// Pictures of the window on the Area Contents section, in both themes and two sizes, for the
// market (a store selected, the guard's gear open) and for the real area of the corpus.
#include "pictures.h"

#include "brinmarch/formats/tga_reader.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/save/save_area.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/dialogs/store_edit_dialog.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/property_fixtures.h"
#include "quillmoor/ui/screens/area_fixtures.h"
#include "quillmoor/ui/screens/area_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::Gff;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using brinmarch::GffType;
using namespace gff_fields;
using namespace area_fixtures;

// Each save gets one window, which is switched through the themes in turn. Within a theme the tree
// is driven from group to group, and every stop is photographed at both sizes. Groups or children
// a save lacks are skipped, so the number of pictures depends on the data.
TEST(AreaPictures, BothThemesAndSizes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
    QDir().mkpath(saves);
    // The market is built in code and is there on every run; the real area joins only when its
    // parts can be loaded.
    std::vector<std::pair<QString, save_builder::Parts>> cases{{QStringLiteral("market"), market_parts()}};
    if (std::optional<save_builder::Parts> real = save_builder::realistic_parts())
        cases.emplace_back(QStringLiteral("real"), std::move(*real));
    // The factory is shared by the whole process. The setter hands back the one it replaces, which
    // is kept so that the end of the test can restore it.
    const ItemIconSourceFactory previous = set_item_icon_source_factory(
        [](const IconSourceOptions&) { return std::make_shared<ui_test::SwatchIcons>(); });
    for (auto& named : cases) {
        const auto& name = named.first;
        auto& parts = named.second;
        // Both saves go into the same folder with the same number, so the name alone keeps them
        // apart: "000001 - market" and "000001 - real".
        const QString folder = save_builder::write_save(saves, QStringLiteral("000001 - ") + name, parts);
        // Declared before the window, which holds a pointer to it, so that it is destroyed after
        // the window.
        ui_test::TestHost host;
        host.m_ctx.game_user_dir = dir.path();
        SaveEditorWindow window(std::vector<SaveGame>{SaveGame{folder, name}}, &host, nullptr,
                                standard_screens());
        window.show();
        window.set_section(QStringLiteral("area"));
        window.set_edit_mode(true);
        for (const QString& theme : themes()) {
            window.set_theme(theme);
            // Looked up again after each theme change, so no screen or tree pointer is carried
            // over from the previous theme.
            auto* screen = window.findChild<AreaScreen*>();
            ASSERT_TRUE(screen);
            QTreeWidget* tree = screen->tree();
            // Open every creature; pictures with the first creature's first item selected, then
            // with the first store selected and its dialog open.
            QTreeWidgetItem* creatures = top(tree, QStringLiteral("Creatures"));
            if (creatures) {
                creatures->setExpanded(true);
                for (int i = 0; i < creatures->childCount(); ++i)
                    creatures->child(i)->setExpanded(true);
            }
            QTreeWidgetItem* stores = top(tree, QStringLiteral("Stores"));
            // Writes one file per size, for example area_market_gear_dark_1600x1000.png. The
            // three-argument arg() fills %1 to %3 in one go, which leaves %4 and %5 for the width
            // and height.
            const auto shoot = [&](const QString& what) {
                for (const QSize size : {QSize(1600, 1000), QSize(1280, 720)}) {
                    window.resize(size);
                    // Lets the resize and the new selection be laid out and painted before the
                    // window is grabbed.
                    ui_test::pump(30);
                    const QString file = QStringLiteral("area_%1_%2_%3_%4x%5.png")
                                             .arg(name, what, theme)
                                             .arg(size.width())
                                             .arg(size.height());
                    EXPECT_TRUE(window.grab().save(QDir(out).filePath(file)));
                }
            };
            // The child counts are checked from the outside in, because child(0) of an empty item
            // is null.
            if (creatures && creatures->childCount() && creatures->child(0)->childCount()) {
                tree->setCurrentItem(creatures->child(0)->child(0));
                shoot(QStringLiteral("gear"));
            }
            if (stores && stores->childCount()) {
                stores->child(0)->setExpanded(true);
                // An empty store has no stock picture but still gets the store picture and its
                // dialog.
                if (stores->child(0)->childCount()) {
                    tree->setCurrentItem(stores->child(0)->child(0));
                    shoot(QStringLiteral("stock"));
                }
                tree->setCurrentItem(stores->child(0));
                shoot(QStringLiteral("store"));
                // The hook has to be in place before the click, since a modal dialog would
                // otherwise wait for a user. It takes the picture and answers Rejected, so the
                // dialog closes as if cancelled, and it is removed at the end of this block.
                ScopedModalHook hook([&](QDialog& dialog) {
                    dialog.show();
                    ui_test::pump(30);
                    EXPECT_TRUE(dialog.grab().save(
                        QDir(out).filePath(QStringLiteral("area_%1_store_dialog_%2.png").arg(name, theme))));
                    return int(QDialog::Rejected);
                });
                screen->store_button()->click();
            }
            // The details, variables and factions open, the others closed, a variable selected.
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* group = tree->topLevelItem(i);
                // Stores and creatures are compared by pointer, so a missing group, being null,
                // matches nothing. Containers are matched by the start of their text, so whatever
                // follows the word makes no difference.
                group->setExpanded(group != stores && group != creatures &&
                                   !group->text(0).startsWith(QStringLiteral("Containers")));
            }
            // Without variables the earlier selection stays, and the picture is taken all the
            // same.
            if (QTreeWidgetItem* variables = top(tree, QStringLiteral("Variables"));
                variables && variables->childCount())
                tree->setCurrentItem(variables->child(0));
            shoot(QStringLiteral("world"));
        }
        window.set_theme(QStringLiteral("dark"));
    }
    set_item_icon_source_factory(previous);
    // The theme set here is not tied to the window, so it is put back for whatever runs next in
    // the process.
    set_theme(QStringLiteral("dark"));
}
