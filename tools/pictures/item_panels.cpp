// Pictures of both item panels, in and out of edit mode, and the store dialog, in both themes.
#include "pictures.h"

#include "brinmarch/formats/tlk_reader.h"
#include "brinmarch/game_data/item_properties.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/save/save_area.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/session/staged_area.h"
#include "quillmoor/ui/dialogs/add_property_dialog.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/dialogs/store_edit_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/property_fixtures.h"
#include "quillmoor/ui/screens/inventory_screen.h"
#include "quillmoor/ui/screens/item_panel_fixtures.h"
#include "quillmoor/ui/screens/item_panels.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/gff_fields.h"
#include "support/replay_check.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using Props = std::vector<std::array<std::int64_t, 4>>;
using namespace item_panel_fixtures;

namespace
{

// The game's own property tables from the corpus when it is there, so the pictures read as a player
// with a game folder sees them; else the small fixture tables.
std::shared_ptr<const brinmarch::ItemPropertyTables> picture_tables()
{
    // The item property definitions decide which tables are used: an empty path means the corpus
    // lacks them, and the fixture tables stand in for the whole set.
    const QString defs = corpus::find(QStringLiteral("2da/itempropdef.2da"));
    if (defs.isEmpty()) return ::property_tables();
    std::optional<brinmarch::TlkTable> tlk;
    // The talk table is looked up on its own. When it is absent, tlk stays empty and the property
    // tables are still built, just without that text source.
    if (const QString file = corpus::find(QStringLiteral("tlk/small_dialog.tlk")); !file.isEmpty())
        tlk = brinmarch::TlkReader::read(file);
    // The reader is given the folder holding itempropdef.2da, so the tables it refers to are
    // looked for beside it.
    return std::make_shared<const brinmarch::ItemPropertyTables>(
        std::make_shared<FolderTableReader>(QFileInfo(defs).absolutePath()), std::nullopt, tlk);
}

// Shows the widget, lets pending events run so that layout and painting settle, then grabs it. A
// failed save is reported with its path but does not stop the test, so the remaining pictures are
// still drawn.
void save_picture(QWidget& widget, const QString& file)
{
    widget.show();
    ui_test::pump(30);
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

} // namespace

// Builds one save, then for each theme draws the inventory screen, the area panel, the property
// editor and the store dialog from the same session. Because that session is shared, edits staged
// for one picture have to be dropped before the next, and callbacks and borrowed widgets must be
// let go before their scope ends.
TEST(PanelPictures, BothThemes)
{
    const QString out = pictures::folder();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    save_builder::Parts parts = panel_parts();
    // A richer charm for the pictures: a property of each kind the panel words differently.
    GffList& charm_props = *parts.areas[0]
                                .git.root.get_list("StoreList")
                                ->structs[0]
                                .get_list("StoreList")
                                ->structs[0]
                                .get_list("ItemList")
                                ->structs[2]
                                .get_list("PropertiesList");
    // charm_props refers to the list inside parts, so these additions reach the save only because
    // they are made before write_save below. Growing the list's own structs leaves the reference
    // valid.
    charm_props.structs.push_back(property(16, 5, 4, 7));
    charm_props.structs.push_back(property(52, 3, 25, 4));
    // back() is the property pushed just above, so the struct type has to be set before anything
    // else is added.
    charm_props.structs.back().struct_type = 3;
    charm_props.structs[2].struct_type = 2;
    StandIn services;
    // The tables are in place before any screen or panel is built on these services.
    services.m_tables = picture_tables();
    services.m_save = SaveGame{save_builder::write_save(dir.path(), QStringLiteral("000001 - Hero"), parts)};
    for (const QString& theme : themes()) {
        // The theme is set before any widget is made, because the frame's style below copies the
        // background colour into a string when it is built.
        set_theme(theme);
        for (const bool editing : {false, true}) {
            services.m_editing = editing;
            // For a theme called dark the suffix is "dark" when viewing and "dark_edit" when
            // editing, which gives inventory_ring_dark_edit.png.
            const QString suffix = theme + (editing ? QStringLiteral("_edit") : QString());
            {
                InventoryScreen screen(services);
                // The callback holds a reference to this screen, which lives only to the end of
                // the block; it is cleared below before the screen is destroyed.
                services.m_on_notify = [&screen] { screen.refresh(); };
                screen.select(RING_OF_MIGHT);
                screen.resize(1280, 720);
                save_picture(screen, QStringLiteral("%1/inventory_ring_%2.png").arg(out, suffix));
                if (editing) {
                    // With an edit and an addition staged, the rows they touch are marked.
                    set_property(services.session(), RING_OF_MIGHT, 0, PropertyValues{.cost_value = 2});
                    // Both changes go straight to the session, so the screen is refreshed by hand
                    // before the next grab.
                    add_item_property(services.session(), RING_OF_MIGHT,
                                      quillmoor::NewProperty{52, 3, 25, 4});
                    screen.refresh();
                    save_picture(screen, QStringLiteral("%1/inventory_ring_%2_staged.png").arg(out, suffix));
                    // Drops the staged ring changes so that the area pictures and the next theme
                    // start from the stored save.
                    services.session().discard();
                }
                services.m_on_notify = {};
            }
            for (const bool copied : {false, true}) {
                // The copied notice is pictured only in edit mode, so each theme gives three area
                // panels: viewing, editing, and editing with the notice.
                if (copied && !editing) continue;
                AreaHost host(services, CHARM);
                if (copied) host.m_panel->show_copy_added();
                QWidget frame;
                own_style(&frame, QStringLiteral("background: %1;").arg(tok(Tok::APP_BG)));
                auto* layout = new QVBoxLayout(&frame);
                layout->setContentsMargins(20, 20, 20, 20);
                layout->addWidget(host.m_panel);
                // The 40 makes up for the 20 pixel margins on the left and right, leaving the
                // panel exactly DETAIL_W wide.
                frame.resize(DETAIL_W + 40, 640);
                save_picture(frame, QStringLiteral("%1/area_panel_%2%3.png")
                                        .arg(out, suffix, copied ? QStringLiteral("_copied") : QString()));
                // Adding the panel to the layout made the frame its parent. The frame is destroyed
                // before the host, and would delete the panel with it while the host still points
                // to it, so the panel is detached first.
                layout->removeWidget(host.m_panel);
                host.m_panel->setParent(nullptr);
            }
        }
        {
            // The property editor as the world item's Edit… opens it, seeded with the stored uses.
            services.m_editing = true;
            AreaHost host(services, CHARM);
            // The hook must exist before the click, which opens the dialog modally. It takes the
            // picture and answers Rejected, so the editor closes without its values being
            // accepted.
            ScopedModalHook hook([&](QDialog& d) {
                save_picture(d, QStringLiteral("%1/area_property_editor_%2.png").arg(out, theme));
                return int(QDialog::Rejected);
            });
            button(host.m_panel, "edit_property", 1)->click();
        }
        // The area is read through the session rather than from the file. The dialog below takes
        // the first store, so the area must hold at least one.
        const std::optional<AreaContents> area = read_staged_area_contents(services.session(), MARKET);
        ASSERT_TRUE(area);
        StoreEditDialog dialog(area->stores[0]);
        style_dialog(&dialog);
        save_picture(dialog, QStringLiteral("%1/store_dialog_%2.png").arg(out, theme));
    }
    // The theme is shared by the whole process, so it is put back to dark for the cases that run
    // after this one.
    set_theme(QStringLiteral("dark"));
}
