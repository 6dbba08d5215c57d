// Pictures of the Raw Data screen in both themes and two sizes: a large area expanded, and the
// reference beside a property entry.
#include "pictures.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/screens/property_reference_screen.h"
#include "quillmoor/ui/screens/raw_fixtures.h"
#include "quillmoor/ui/screens/raw_screen.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/memory_table_reader.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffPath;
using brinmarch::GffStruct;
using brinmarch::GffType;
using namespace raw_fixtures;

// Builds a save with one area of 400 creatures, then takes pictures of RawScreen in each theme and
// size and checks that each PNG could be written. Every pass makes a new screen and takes three
// pictures in order: a creature's field in the big area, a property entry after the reference is
// toggled, and a player field in module.ifo. The three share one screen, so the target and the
// toggle carry over from one picture to the next.
TEST(RawScreenSnapshot, BothThemes)
{
    const QString out = pictures::folder();
    // The save is written under this folder, which is deleted with the object, so it is declared
    // before the services and outlives them.
    QTemporaryDir dir;
    save_builder::Parts parts = save_builder::synthetic_parts();
    save_builder::Area area;
    area.resref = QStringLiteral("bigarea");
    area.are.file_type = "ARE ";
    area.git.file_type = "GIT ";
    std::vector<GffStruct> creatures;
    for (int i = 0; i < 400; ++i) {
        GffStruct c(4);
        c.set("Tag", GffField::string(GffType::CExoString, "NW_GOBLIN_" + QByteArray::number(i)));
        c.set("Appearance_Type", GffField::integer(GffType::Word, 86));
        // Tag and position grow with the index, which keeps the rows apart: creature 3, revealed
        // below, gets NW_GOBLIN_3 and 4.5.
        c.set("XPosition", GffField::real(float(i) * 1.5f));
        c.set("Description", GffField::locstring(brinmarch::LocString::of(QByteArray(120, 'g'))));
        creatures.push_back(std::move(c));
    }
    area.git.root.set("Creature List", GffField::list(GffList(std::move(creatures))));
    area.git.root.set("AreaProperties", GffField::structure(GffStruct(100)));
    parts.areas.push_back(std::move(area));
    StandIn services;
    services.m_save = SaveGame{save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                                        QStringLiteral("000001 - Big"), parts)};
    services.m_tables = fixture_tables();
    // The subtractions give 1364 x 880 and 1044 x 600, and it is these results that go into the
    // file names.
    const std::pair<int, int> sizes[] = {{1600 - 236, 1000 - 120}, {1280 - 236, 720 - 120}};
    for (const QString& theme : themes()) {
        set_theme(theme);
        for (const auto& [w, h] : sizes) {
            RawScreen screen(services);
            screen.resize(w, h);
            screen.show();
            screen.set_target(QStringLiteral("bigarea.git"));
            // A number picks an element of a list and nullopt ends the path at a plain field, so
            // this leads to the Description of creature 3.
            GffPath tag = path_of({{"Creature List", 3}, {"Description", std::nullopt}});
            screen.reveal(tag);
            ui_test::pump(50);
            EXPECT_TRUE(screen.grab().save(
                QDir(out).filePath(QStringLiteral("raw_%1_%2x%3.png").arg(theme).arg(w).arg(h))));
            screen.set_target(QStringLiteral("module.ifo"));
            screen.toggle_reference();
            // The fixture's path is copied before the field is appended, so each pass starts from
            // the same PROPERTY.
            GffPath subtype = PROPERTY;
            subtype.push_back({"CostValue", std::nullopt});
            screen.reveal(subtype);
            ui_test::pump(50);
            EXPECT_TRUE(screen.grab().save(
                QDir(out).filePath(QStringLiteral("raw_reference_%1_%2x%3.png").arg(theme).arg(w).arg(h))));
            // Neither the target nor the toggle is touched again, so this picture still shows
            // module.ifo with the reference as the last step left it.
            screen.reveal(path_of({{"Mod_PlayerList", 0}, {"Gold", std::nullopt}}));
            ui_test::pump(50);
            EXPECT_TRUE(screen.grab().save(
                QDir(out).filePath(QStringLiteral("raw_browse_%1_%2x%3.png").arg(theme).arg(w).arg(h))));
        }
    }
    // The theme outlives the screens, so it is put back to a fixed value for whatever runs next in
    // this process.
    set_theme(QStringLiteral("dark"));
}
