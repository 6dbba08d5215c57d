// The Inventory & Equipment screen over a stand-in window: the paperdoll, the carried grids and
// their bags, selection, jumps, the repair buttons and the player's item panel.
#include "quillmoor/ui/screens/inventory_screen.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/tga_reader.h"
#include "brinmarch/game_data/item_names.h"
#include "inventory_fixtures.h"
#include "quillmoor/edits/power_rescue.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/repair_actions.h"
#include "quillmoor/ui/dialogs/rescue_power_dialog.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/folder_tree.h"
#include "support/gff_fields.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include "support/test_edits.h"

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

namespace
{

// Hands out one small picture for any base item except 999 and counts the requests, so a test can
// tell a reused picture from one asked for again. The 16 bytes are 2 by 2 pixels of four bytes.
struct AnyIcon : ItemIconSource {
    int asked = 0;
    std::optional<brinmarch::TGAImage> icon_image(const IconQuery& q) override
    {
        ++asked;
        if (q.base_item == 999) return std::nullopt; // an item without art
        return brinmarch::TGAImage{2, 2, QByteArray(16, '\x7f'), true};
    }
};

// Without a source set, icons() gives null and the cells show their letter codes, which most text
// checks here rely on. The pointer is not owned, so the source must outlive the screen that uses
// it.
struct StandIn : ui_test::StandInServices {
    ItemIconSource* m_icons = nullptr;

    ItemIconSource* icons() const override { return m_icons; }
};

// Sends the press straight to the widget, so its handler has run by the time this returns. No
// release follows, and a double click arrives without a first press. A null widget records a
// failure and ends this helper, not the calling test.
void press(QWidget* w, Qt::MouseButton button = Qt::LeftButton, bool twice = false)
{
    ASSERT_TRUE(w);
    QMouseEvent down(twice ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(5, 5),
                     w->mapToGlobal(QPointF(5, 5)), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

QLabel* slot_cell(QWidget* screen, qint64 bit)
{
    // A cell that a selection has replaced can still be a child until pending events run, so
    // hidden ones are passed over. In a screen that was not shown nothing is visible, hence the
    // test for not being hidden. Gives null when no cell has the bit.
    for (QLabel* cell : screen->findChildren<QLabel*>(QStringLiteral("item_cell")))
        if (cell->isVisible() || !cell->isHidden())
            if (cell->property("slot").toLongLong() == bit) return cell;
    return nullptr;
}

QString badge_of(QWidget* cell)
{
    // A missing cell and a cell without a badge both read as an empty string.
    auto* badge = cell ? cell->findChild<QLabel*>(QStringLiteral("badge")) : nullptr;
    return badge ? badge->text() : QString();
}

void settle(QWidget* w)
{
    EXPECT_TRUE(ui_test::settle(w));
}

// Holds a save in a temporary folder and the services the screen reads it through. A test may swap
// the save with use(), but has to do so before make(), since the screen is built from what the
// services hold at that moment.
class Inventory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        use(inventory_parts());
    }
    void use(const save_builder::Parts& parts)
    {
        const QString saves = m_dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        // The old session goes before the save is replaced, so no edits or item list of the
        // previous save carry over into the next one.
        m_services.m_session.reset();
        m_services.m_save = SaveGame{save_builder::write_save(saves, QStringLiteral("000001 - Hero"), parts)};
    }
    std::unique_ptr<InventoryScreen> make()
    {
        auto screen = std::make_unique<InventoryScreen>(m_services);
        InventoryScreen* raw = screen.get();
        // A notification refreshes the screen, which is how an edit made in the panel shows up
        // without a call from the test. The callback keeps a bare pointer, so the screen must be
        // alive whenever the services notify.
        m_services.m_on_notify = [raw] { raw->refresh(); };
        return screen;
    }
    // Gives the first item with that name, worn or carried; of the two bags named "Bag" that is
    // one, not both. Several tests dereference the result at once, so they must ask for names the
    // save holds.
    std::optional<EditableItem> find(const QString& name)
    {
        for (const EditableItem& i : player_items(m_services.session()))
            if (i.name == name) return i;
        return std::nullopt;
    }

    QTemporaryDir m_dir;
    StandIn m_services;
};

} // namespace

TEST(InventoryCode, ThreeLettersInCapitalsOrQuestionMarks)
{
    // Signs, digits and spaces are skipped, also between words: "a-b c" gives ABC and "+2 ring of
    // ice" gives RIN. Two letters stay two, and a name with none gives question marks.
    const std::pair<const char*, const char*> cases[] = {
        {"Longsword", "LON"}, {"+2 ring of ice", "RIN"}, {"a-b c", "ABC"}, {"1234", "??"}, {"", "??"},
        {"Ox", "OX"},         {"Éclat", "ÉCL"},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(item_code(QString::fromUtf8(name)), QString::fromUtf8(code)) << name;
}

TEST_F(Inventory, PaperdollShowsWornItemsAndNamesTheEmptySlots)
{
    auto screen = make();
    // A filled or an empty slot has a cell here, and the checks below rely on finding one for both
    // kinds.
    for (const PaperdollSlot& slot : PAPERDOLL)
        ASSERT_TRUE(slot_cell(screen.get(), slot.bit)) << slot.bit;

    QLabel* arrows = slot_cell(screen.get(), 2048);
    EXPECT_EQ(arrows->text(), QStringLiteral("ARR"));
    EXPECT_EQ(badge_of(arrows), QStringLiteral("45"));
    // The stack size stands in the first line and the base item's type in the second.
    EXPECT_EQ(arrows->toolTip(), QStringLiteral("Arrow (45)\nArrows"));

    QLabel* head = slot_cell(screen.get(), 1);
    EXPECT_EQ(head->text(), QStringLiteral("Head"));
    EXPECT_TRUE(head->styleSheet().contains(QStringLiteral("dashed")));
    // An empty slot has nothing to select, so a left press on it must leave the selection unset.
    press(head);
    EXPECT_FALSE(screen->selected());
    // No creature slot is filled and the character records no natural weapons.
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("creature_slots")));
}

TEST_F(Inventory, CreatureSlotsAndNaturalWeaponsShowWhenRecorded)
{
    // No filler is needed; the save just has to be swapped before the screen is built, as the one
    // from SetUp has no creature items.
    use(inventory_parts(0, true));
    auto screen = make();
    auto* block = screen->findChild<QWidget*>(QStringLiteral("creature_slots"));
    ASSERT_TRUE(block);
    // Only the filled engine slots get a cell there.
    EXPECT_TRUE(slot_cell(block, 131072));
    EXPECT_TRUE(slot_cell(block, 65536));
    // This slot was left empty in the save. Unlike the paperdoll, the block does not draw a named
    // empty cell for it.
    EXPECT_FALSE(slot_cell(block, 16384));
    const auto rows = block->findChildren<QWidget*>(QStringLiteral("natural_weapon"));
    ASSERT_EQ(rows.size(), 2);
    auto texts = [](QWidget* row) {
        QStringList out;
        for (QLabel* l : row->findChildren<QLabel*>())
            out << l->text();
        return out;
    };
    // The readable name comes from the resref: prc_rdd_bite_m loses its prefix and its last letter
    // becomes "(medium)". The last label is the slot whose worn item has that resref.
    EXPECT_EQ(texts(rows[0]),
              (QStringList{QStringLiteral("rdd bite (medium)"), QStringLiteral("primary"),
                           QStringLiteral("prc_rdd_bite_m"), QStringLiteral("Creature Weapon B")}));
    // The save records the claw as a natural weapon, but no worn item carries its resref.
    EXPECT_EQ(texts(rows[1]).last(), QStringLiteral("not in hand"));
}

TEST_F(Inventory, OnlyALeftPressSelectsAndTheSelectionSurvivesARefresh)
{
    auto screen = make();
    // The right button comes first, while nothing is selected, so a selection made by it could not
    // hide behind an earlier one.
    press(slot_cell(screen.get(), 16), Qt::RightButton);
    EXPECT_FALSE(screen->selected());
    press(slot_cell(screen.get(), 16));
    ASSERT_TRUE(screen->selected());
    EXPECT_EQ(*screen->selected(), find(QStringLiteral("Longsword"))->path);
    // The wide solid frame marks the chosen cell; the tests below look for the same text in the
    // style.
    EXPECT_TRUE(slot_cell(screen.get(), 16)->styleSheet().contains(QStringLiteral("2px solid")));
    ASSERT_TRUE(screen->panel()->item());
    EXPECT_EQ(screen->panel()->item()->name, QStringLiteral("Longsword"));
    screen->refresh();
    EXPECT_TRUE(screen->selected());
}

// A click changes only the two cells and the panel; everything else stays as it was built.
TEST_F(Inventory, ASelectionRebuildsOnlyTheTwoCellsAndThePanel)
{
    auto screen = make();
    const GffPath potion = find(QStringLiteral("Potion of Healing"))->path;
    const GffPath digits = find(QStringLiteral("1234"))->path;
    std::map<GffPath, QWidget*> before;
    for (const EditableItem& i : player_items(m_services.session()))
        if (QWidget* cell = screen->cell_of(i.path)) before[i.path] = cell;
    // Guards the loop further down: with few or no cells in the map, its comparison would pass
    // without proving anything.
    ASSERT_GT(before.size(), 30u);
    QLabel* sword = slot_cell(screen.get(), 16);
    // Kept as a string, since the cell itself is replaced by the press and the style is needed
    // again after the choice moves on.
    const QString unselected = before[potion]->styleSheet();

    press(before[potion]);
    ASSERT_TRUE(screen->selected());
    EXPECT_EQ(*screen->selected(), potion);
    EXPECT_EQ(screen->panel()->item()->name, QStringLiteral("Potion of Healing"));
    // A new widget stands in the old one's place. The old pointer can still be read on the lines
    // below because no events have run since the press.
    EXPECT_NE(screen->cell_of(potion), before[potion]);
    EXPECT_TRUE(screen->cell_of(potion)->styleSheet().contains(QStringLiteral("2px solid")));
    EXPECT_EQ(static_cast<QLabel*>(screen->cell_of(potion))->text(), QStringLiteral("POT"));
    EXPECT_EQ(screen->cell_of(potion)->toolTip(), before[potion]->toolTip());
    for (const auto& [path, cell] : before)
        if (path != potion) {
            // Compares the widgets themselves: an equal-looking cell that had been rebuilt would
            // fail here.
            EXPECT_EQ(screen->cell_of(path), cell);
        }
    EXPECT_EQ(slot_cell(screen.get(), 16), sword);

    // Moving on: the potion goes back to its plain frame; a worn item keeps its slot.
    press(sword);
    EXPECT_EQ(*screen->selected(), find(QStringLiteral("Longsword"))->path);
    EXPECT_EQ(screen->cell_of(potion)->styleSheet(), unselected);
    // Looked up again, as the press replaced the sword's cell and the earlier pointer now names
    // the old one.
    QLabel* worn = slot_cell(screen.get(), 16);
    ASSERT_TRUE(worn);
    EXPECT_NE(worn, sword);
    EXPECT_TRUE(worn->styleSheet().contains(QStringLiteral("2px solid")));
    EXPECT_EQ(screen->panel()->item()->name, QStringLiteral("Longsword"));
    EXPECT_EQ(screen->cell_of(digits), before[digits]);

    // What a full rebuild shows is the same.
    ui_test::pump();
    // Builds the expected state the long way round, so a partial update that drifted from a full
    // one would show in the next checks.
    screen->refresh();
    EXPECT_EQ(*screen->selected(), find(QStringLiteral("Longsword"))->path);
    EXPECT_TRUE(slot_cell(screen.get(), 16)->styleSheet().contains(QStringLiteral("2px solid")));
    EXPECT_EQ(screen->cell_of(potion)->styleSheet(), unselected);
}

TEST_F(Inventory, CarriedGridsGroupBagsAndNumberEqualNames)
{
    auto screen = make();
    auto* heading = screen->findChild<QLabel*>(QStringLiteral("carried_heading"));
    ASSERT_TRUE(heading);
    // Five items and thirty fillers make 35. The six items inside the bags are not counted here
    // but in their own captions.
    EXPECT_EQ(heading->text(), QStringLiteral("Carried (35)"));

    QStringList captions;
    for (QLabel* c : screen->findChildren<QLabel*>(QStringLiteral("bag_caption")))
        if (!c->isHidden()) captions << c->text();
    // Captions are drawn in capitals.
    const QStringList expected{QStringLiteral("Inside Adventurer's Pack (3)"),
                               QStringLiteral("Inside Bag #1 (1)"), QStringLiteral("Inside Bag #2 (2)")};
    // The sizes must match before the loop reads both lists by the same index.
    ASSERT_EQ(captions.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(captions[i], expected[i].toUpper());

    const EditableItem satchel = *find(QStringLiteral("Adventurer's Pack"));
    QWidget* cell = screen->cell_of(satchel.path);
    // On a bag the badge counts the contents; on a stack, like the potions below, it shows the
    // stack size.
    EXPECT_EQ(badge_of(cell), QStringLiteral("3"));
    EXPECT_EQ(cell->toolTip(),
              QStringLiteral("Adventurer's Pack\nHolds 3 item(s) — double-click to see them"));
    EXPECT_EQ(badge_of(screen->cell_of(find(QStringLiteral("Potion of Healing"))->path)),
              QStringLiteral("7"));
    EXPECT_EQ(static_cast<QLabel*>(screen->cell_of(find(QStringLiteral("1234"))->path))->text(),
              QStringLiteral("??"));
}

TEST_F(Inventory, SortingByNameOrTypeOrdersTheLooseGrid)
{
    use(inventory_parts(0));
    auto screen = make();
    auto order = [&] {
        QStringList names;
        std::vector<std::pair<int, QString>> cells;
        for (const EditableItem& i : player_items(m_services.session())) {
            // A path of one step is an item directly in the inventory. Contents of a bag have
            // longer paths and sit in grids of their own, where a layout index would mean
            // something else.
            if (i.slot || i.path.size() != 1) continue;
            QWidget* c = screen->cell_of(i.path);
            // The order is read from the layout, not from the item list, since sorting changes
            // where the cells stand and not the save.
            const int at = c->parentWidget()->layout()->indexOf(c);
            cells.push_back({at, i.name});
        }
        // Sorts by layout index first. Two cells of one grid cannot share an index, so the names
        // do not affect the order.
        std::sort(cells.begin(), cells.end());
        for (auto& [at, n] : cells)
            names << n;
        return names;
    };
    screen->set_sort(QStringLiteral("name"));
    EXPECT_EQ(order(),
              (QStringList{QStringLiteral("1234"), QStringLiteral("Adventurer's Pack"), QStringLiteral("Bag"),
                           QStringLiteral("Bag"), QStringLiteral("Potion of Healing")}));
    screen->set_sort(QStringLiteral("type"));
    // An unknown base item sorts by its number, "#999", ahead of any named type.
    EXPECT_EQ(order().first(), QStringLiteral("1234"));
    EXPECT_EQ(screen->sort_order(), QStringLiteral("type"));
}

TEST_F(Inventory, DoubleClickingABagScrollsToItsSectionAndShowTheBagComesBack)
{
    auto screen = make();
    // The low height gives the page something to scroll. It also has to be shown and settled, or
    // the positions measured below would not be laid out yet.
    screen->resize(1200, 320);
    screen->show();
    settle(screen.get());
    const GffPath satchel = find(QStringLiteral("Adventurer's Pack"))->path;
    press(screen->cell_of(satchel), Qt::LeftButton, true);
    settle(screen.get());
    ASSERT_TRUE(screen->selected());
    EXPECT_EQ(*screen->selected(), satchel);
    QScrollBar* bar = screen->scroll_area()->verticalScrollBar();
    QWidget* content = screen->scroll_area()->widget();
    QWidget* header = screen->section_of(satchel);
    ASSERT_TRUE(header);
    // Checked on its own because the next comparison alone could also hold on a page that did not
    // move.
    ASSERT_GT(bar->value(), 0);
    // The header ends up 12 pixels below the top edge of the view: a header at 400 in the content
    // needs the bar at 388.
    EXPECT_EQ(header->mapTo(content, QPoint(0, 0)).y() - bar->value(), 12);

    QPushButton* back = header->findChild<QPushButton*>(QStringLiteral("show_bag"));
    ASSERT_TRUE(back);
    back->click();
    settle(screen.get());
    QWidget* cell = screen->cell_of(satchel);
    const int top = cell->mapTo(screen->scroll_area()->widget(), QPoint(0, 0)).y();
    // The same 12 pixels are wanted above the bag's cell, within the bar's range. A cell at 100
    // gives 88, while one at 5 would give -7 and so 0.
    EXPECT_EQ(bar->value(), std::clamp(top - 12, 0, bar->maximum()));
    EXPECT_EQ(*screen->selected(), satchel);
}

TEST_F(Inventory, RepairButtonsOnlyWhileEditingAndAsTheToolsAllow)
{
    for (const bool editing : {false, true}) {
        m_services.m_editing = editing;
        auto screen = make();
        // Asks the same rule the screen should follow, so the expected buttons come from the table
        // and the tools' own conditions instead of a list kept here.
        const RepairActions actions(m_services, screen.get());
        for (const RepairActionInfo& info : REPAIR_ACTIONS) {
            if (QString::fromLatin1(info.section) != QLatin1String("inventory")) continue;
            auto* button = screen->findChild<QPushButton*>(QString::fromLatin1(info.key));
            // Outside editing the right side is false whatever the tool allows, so the first pass
            // demands that no button exists.
            EXPECT_EQ(button != nullptr, editing && actions.shown(info.action)) << info.key << editing;
            if (button) {
                EXPECT_EQ(button->text(), QString::fromUtf8(info.label));
            }
        }
    }
}

TEST_F(Inventory, IconsComeFromTheSourceAndAMissingOneKeepsTheCode)
{
    AnyIcon icons;
    // Set before make(), because the cells ask for their pictures while the screen is built.
    m_services.m_icons = &icons;
    auto screen = make();
    auto* sword = static_cast<QLabel*>(slot_cell(screen.get(), 16));
    EXPECT_FALSE(sword->pixmap().isNull());
    // The source's picture is 2 by 2, so this size shows that the cell scales it.
    EXPECT_EQ(sword->pixmap().size(), QSize(50, 50));
    auto* digits = static_cast<QLabel*>(screen->cell_of(find(QStringLiteral("1234"))->path));
    // The source has no picture for base item 999, which is this item's type, and the cell falls
    // back to its code.
    EXPECT_TRUE(digits->pixmap().isNull());
    EXPECT_EQ(digits->text(), QStringLiteral("??"));
    // Thirty torches are one picture, and a selection converts none again.
    const int asked = icons.asked;
    // The press replaces the sword's cell, so an unchanged count means the new cell took the
    // picture already converted.
    press(sword);
    EXPECT_EQ(icons.asked, asked);
}

TEST_F(Inventory, PanelFoldsIdenticalPropertiesOutsideEditAndListsEachWhileEditing)
{
    auto screen = make();
    press(slot_cell(screen.get(), 16));
    // Reads the panel afresh at each call, since a refresh may put another panel in its place.
    auto texts = [&] {
        QStringList out;
        for (QLabel* l : screen->panel()->findChildren<QLabel*>(QStringLiteral("property_text")))
            out << l->text();
        return out;
    };
    // Must hold before the next line reads the first entry. The sword has three equal bonuses,
    // which fold into one line with a count.
    ASSERT_EQ(texts().size(), 1);
    EXPECT_TRUE(texts()[0].startsWith(QStringLiteral("3×  "))) << texts()[0].toStdString();
    EXPECT_FALSE(screen->panel()->findChild<QPushButton*>(QStringLiteral("duplicate_item")));

    m_services.m_editing = true;
    // Setting the flag notifies nobody, so the screen is told by hand that editing began.
    screen->refresh();
    EXPECT_EQ(texts().size(), 3);
    EXPECT_FALSE(texts()[0].startsWith(QStringLiteral("3×")));
}

TEST_F(Inventory, RemovingAPropertyAndDuplicatingStageThroughTheSession)
{
    m_services.m_editing = true;
    auto screen = make();
    press(slot_cell(screen.get(), 16));
    std::vector<QString> titles;
    // The hook holds this by reference, so changing it later changes how the next dialog is
    // answered.
    int answer = QMessageBox::No;
    ScopedModalHook hook([&](QDialog& dialog) {
        titles.push_back(dialog.windowTitle());
        return answer;
    });
    auto remove = screen->panel()->findChildren<QPushButton*>(QStringLiteral("remove_property"));
    // Editing lists the three equal bonuses one by one, each with its own button; the middle one
    // is used below.
    ASSERT_EQ(remove.size(), 3);
    remove[1]->click();
    EXPECT_EQ(titles, std::vector<QString>{QStringLiteral("Remove property")});
    // The dialog was shown but refused, so nothing may be staged and no notification sent.
    EXPECT_EQ(m_services.m_notified, 0);

    answer = QMessageBox::Yes;
    // The buttons are looked up again here, and the accepted removal then notifies, which
    // refreshes the screen and leaves two properties in the panel.
    screen->panel()->findChildren<QPushButton*>(QStringLiteral("remove_property"))[1]->click();
    EXPECT_EQ(m_services.m_notified, 1);
    ASSERT_TRUE(screen->panel()->item());
    EXPECT_EQ(screen->panel()->item()->properties.size(), 2u);

    const auto carried = [&] {
        // The heading is found anew for each reading, because a refresh can rebuild it.
        return screen->findChild<QLabel*>(QStringLiteral("carried_heading"))->text();
    };
    EXPECT_EQ(carried(), QStringLiteral("Carried (35)"));
    screen->panel()->findChild<QPushButton*>(QStringLiteral("duplicate_item"))->click();
    EXPECT_EQ(m_services.m_notified, 2);
    // The sword is worn, yet its copy lands among the carried items, so the count goes from 35 to
    // 36.
    EXPECT_EQ(carried(), QStringLiteral("Carried (36)"));

    // Undo takes both back; the selection stays on the sword, now with all three again.
    m_services.session().undo();
    // The first undo takes back the duplicate and this one the removed property. Both go straight
    // to the session, so the refresh has to be called by hand.
    m_services.session().undo();
    screen->refresh();
    EXPECT_EQ(carried(), QStringLiteral("Carried (35)"));
    EXPECT_EQ(screen->panel()->findChildren<QPushButton*>(QStringLiteral("remove_property")).size(), 3);
}

TEST_F(Inventory, WithoutASaveTheScreenShowsEmptySlotsAndNothingCarried)
{
    // With no save the screen must still build, with named empty slots and a count of zero.
    m_services.m_save.reset();
    auto screen = make();
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("carried_heading"))->text(),
              QStringLiteral("Carried (0)"));
    bool nothing = false;
    // The message is looked for among the texts of the labels, so it may stand anywhere on the
    // screen.
    for (QLabel* l : screen->findChildren<QLabel*>())
        nothing = nothing || l->text() == QStringLiteral("Nothing carried.");
    EXPECT_TRUE(nothing);
    EXPECT_EQ(slot_cell(screen.get(), 16)->text(), QStringLiteral("Right Hand"));
}

// A save whose archive cannot be read shows nothing carried, and the log says why.
TEST_F(Inventory, AnUnreadableSaveShowsNothingCarriedAndLogsWhy)
{
    const std::optional<QString> sav = m_services.m_save->sav_path();
    ASSERT_TRUE(sav);
    // Overwritten before the screen is made, so its first look at the carried items meets these
    // bytes.
    folder_tree::put(*sav, QByteArray("not an archive at all"));
    // The capture has to begin before make(), as the line is logged while the screen is being
    // built.
    const LogCapture log;
    auto screen = make();
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("carried_heading"))->text(),
              QStringLiteral("Carried (0)"));
    // Matches the fixed start of the message and leaves the reason after it open.
    const QStringList lines = log.matching(QStringLiteral("Inventory screen: carried items: "));
    EXPECT_FALSE(lines.isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(Inventory, RealCharactersShowWhatTheyHold)
{
    const QStringList files = corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")});
    // Without the corpus there is nothing to check, and a skip says so where an empty loop would
    // pass silently.
    if (files.isEmpty()) GTEST_SKIP() << "no corpus";
    AnyIcon icons;
    m_services.m_icons = &icons;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(file));
        use(parts);
        auto screen = make();
        const std::vector<EditableItem> items = player_items(m_services.session());
        int loose = 0;
        for (const EditableItem& i : items) {
            if (i.slot) {
                // A worn item is found by its slot bit and a carried one by its path. The worn
                // one's tooltip starts with the label, the other's with the name.
                QLabel* cell = slot_cell(screen.get(), *i.slot);
                ASSERT_TRUE(cell) << *i.slot;
                EXPECT_TRUE(cell->toolTip().startsWith(m_services.player_item_label(i)));
                EXPECT_FALSE(cell->pixmap().isNull());
                continue;
            }
            // Adds one for an item directly in the inventory. What lies in a bag also needs a
            // cell, but does not count in the heading.
            loose += i.path.size() == 1;
            QWidget* cell = screen->cell_of(i.path);
            ASSERT_TRUE(cell);
            EXPECT_TRUE(cell->toolTip().startsWith(m_services.player_item_name(i)));
        }
        EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("carried_heading"))->text(),
                  QStringLiteral("Carried (%1)").arg(loose));
    }
}

// The German character's Windows-1252 names read as the game shows them: in the bag heading, the
// item panel and the rescue dialog.
TEST_F(Inventory, WindowsCodePageNamesReadAsTheGameShowsThem)
{
    const QString file = corpus::find(QStringLiteral("gff/keriiherbstwind.bic"));
    if (file.isEmpty()) GTEST_SKIP() << "gff/keriiherbstwind.bic is absent";
    use(save_builder::parts_with_player(corpus::read(file)));
    auto screen = make();
    QStringList captions;
    for (QLabel* caption : screen->findChildren<QLabel*>(QStringLiteral("bag_caption")))
        captions << caption->text();
    // The captions are capitals, so the umlaut must have been decoded before the change of case: a
    // wrongly read byte would not give the capital letter here.
    EXPECT_TRUE(captions.contains(QStringLiteral("INSIDE M\u00dcNZBEUTEL (9)"))) << captions.join(u'|').toStdString();

    const std::optional<EditableItem> purse = find(QStringLiteral("M\u00fcnzbeutel"));
    ASSERT_TRUE(purse);
    press(screen->cell_of(purse->path));
    QLabel* name = screen->panel()->findChild<QLabel*>(QStringLiteral("item_name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("M\u00fcnzbeutel"));

    const QString staff = QStringLiteral("RP-Stab f\u00fcr Tiere");
    std::vector<OrphanPower> orphans;
    // Narrowed to the one item whose name is under test, so the dialog's labels can be searched
    // for it.
    for (const OrphanPower& orphan :
         find_orphans(player_items(m_services.session()), nullptr, activate_subtype_labels()))
        if (orphan.item_name == staff) orphans.push_back(orphan);
    // An empty list would leave the dialog with nothing to name, and the last check would fail for
    // the wrong reason.
    ASSERT_FALSE(orphans.empty());
    // Built but not run: its labels exist after construction, so no modal loop is needed.
    RescuePowerDialog dialog(orphans, {}, true);
    QStringList shown;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text().startsWith(staff + QStringLiteral("  \u2014  "))) shown << label->text();
    EXPECT_FALSE(shown.isEmpty());
}

namespace
{

QWidget* focused_in(QWidget* screen)
{
    // Asks the window for its focus widget and gives null when that lies outside the screen. Used
    // after each key, since a choice replaces the cell that had the focus.
    QWidget* focus = screen->window()->focusWidget();
    return focus && screen->isAncestorOf(focus) ? focus : nullptr;
}

// The cell of a grid at a row and column, and where a cell stands in its grid.
QWidget* grid_cell(QWidget* holder, int row, int column)
{
    // Gives null for a missing holder, for a layout that is not a grid and for a position without
    // a cell.
    auto* grid = holder ? qobject_cast<QGridLayout*>(holder->layout()) : nullptr;
    QLayoutItem* item = grid ? grid->itemAtPosition(row, column) : nullptr;
    return item ? item->widget() : nullptr;
}

} // namespace

// Without a mouse: one cell of each grid stands in the Tab chain, the arrows move the choice
// through the grid, Space chooses and Return opens a bag as a double-click does.
TEST_F(Inventory, TheKeyboardChoosesAnItemThroughTheGrids)
{
    auto screen = make();
    // Short, so that a bag's section can be scrolled to the top.
    screen->resize(1200, 320);
    // Keys and focus need an active window; a screen that is merely built would not take them.
    ASSERT_TRUE(ui_test::show_active(screen.get()));
    const GffPath sword = find(QStringLiteral("Longsword"))->path;
    const GffPath arrows = find(QStringLiteral("Arrow"))->path;
    QLabel* worn = slot_cell(screen.get(), 16);
    ASSERT_TRUE(worn);
    // Of the paperdoll's cells the sword's is the Tab stop. Another filled one can take the focus
    // by a click, and an empty one not at all.
    EXPECT_TRUE(worn->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(slot_cell(screen.get(), 2048)->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(slot_cell(screen.get(), 1)->focusPolicy(), Qt::NoFocus); // an empty slot

    // The paperdoll: down from the right hand to the arrows, two rows lower, and back up.
    worn->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(worn->hasFocus());
    ui_test::key(worn, Qt::Key_Down);
    ASSERT_TRUE(screen->selected());
    EXPECT_EQ(*screen->selected(), arrows);
    // The choice has rebuilt both cells, so the focus must have passed to the new cell of the
    // arrows and not been lost with the old one.
    EXPECT_EQ(focused_in(screen.get()), slot_cell(screen.get(), 2048));
    ui_test::key(focused_in(screen.get()), Qt::Key_Up);
    EXPECT_EQ(*screen->selected(), sword);
    EXPECT_EQ(focused_in(screen.get()), slot_cell(screen.get(), 16));
    // The Tab stop follows the choice back, so leaving the grid and returning would land on the
    // chosen cell.
    EXPECT_TRUE(slot_cell(screen.get(), 16)->focusPolicy() & Qt::TabFocus);

    // Tab leaves the paperdoll for the next grid's one stop, the loose items' first cell.
    QWidget* loose = screen->findChild<QWidget*>(QStringLiteral("bag"));
    ASSERT_TRUE(loose);
    // Other controls may stand between the two grids, so Tab is pressed until the loose grid has
    // the focus. The limit of six keeps a broken chain from looping without end.
    for (int presses = 0; presses < 6 && focused_in(screen.get())->parentWidget() != loose; ++presses)
        ui_test::key(focused_in(screen.get()), Qt::Key_Tab);
    ASSERT_EQ(focused_in(screen.get()), grid_cell(loose, 0, 0));
    EXPECT_EQ(*screen->selected(), sword); // reaching a cell chooses nothing

    struct Step {
        Qt::Key key;
        int row;
        int column;
    };
    // Positions count from zero. End goes to the last item rather than the end of the row: 35
    // items in rows of eight put index 34 at row 4, column 2.
    const Step steps[] = {{Qt::Key_Right, 0, 1}, {Qt::Key_Down, 1, 1}, {Qt::Key_Left, 1, 0},
                          {Qt::Key_Up, 0, 0},    {Qt::Key_End, 4, 2},  {Qt::Key_Home, 0, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        ui_test::key(focused_in(screen.get()), step.key);
        QWidget* expected = grid_cell(loose, step.row, step.column);
        ASSERT_TRUE(expected);
        EXPECT_EQ(focused_in(screen.get()), expected);
        // The chosen item's cell and the focused cell must be the same widget, so the arrows move
        // the choice and the focus together.
        EXPECT_EQ(screen->cell_of(*screen->selected()), expected);
        EXPECT_TRUE(expected->styleSheet().contains(QStringLiteral("2px solid")));
    }

    // Space chooses the cell the keyboard stands on; Return on a bag opens it, into its first item.
    const GffPath pack = find(QStringLiteral("Adventurer's Pack"))->path;
    // Puts the keyboard on the bag without choosing it, so the selection checked after Space is
    // the key's own work.
    screen->cell_of(pack)->setFocus(Qt::TabFocusReason);
    ui_test::key(screen->cell_of(pack), Qt::Key_Space);
    EXPECT_EQ(*screen->selected(), pack);
    EXPECT_EQ(focused_in(screen.get()), screen->cell_of(pack));
    ui_test::key(screen->cell_of(pack), Qt::Key_Return);
    // The bag stays chosen although the focus moves on into its section.
    EXPECT_EQ(*screen->selected(), pack);
    QWidget* inside = focused_in(screen.get());
    ASSERT_TRUE(inside);
    QWidget* section = screen->section_of(pack);
    ASSERT_TRUE(section);
    // Both heights are taken in the window's coordinates, so they can be compared: the focused
    // item lies below the section's top.
    EXPECT_GT(inside->mapTo(inside->window(), QPoint()).y(), section->mapTo(section->window(), QPoint()).y());
    // The scroll may finish after the key was handled, so this waits until the section stands 12
    // pixels below the top of the view.
    EXPECT_TRUE(ui_test::pump_until([&] {
        return section->mapTo(screen->scroll_area()->widget(), QPoint()).y() -
                   screen->scroll_area()->verticalScrollBar()->value() ==
               12;
    }));
}

// The cell the keyboard stands on looks so, chosen or not.
TEST_F(Inventory, TheCellTheKeyboardStandsOnShowsIt)
{
    auto screen = make();
    screen->resize(1100, 800);
    ASSERT_TRUE(ui_test::show_active(screen.get()));
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        if (chosen) screen->select(find(QStringLiteral("Longsword"))->path);
        // Fetched after the selection, which replaces the sword's cell.
        QLabel* cell = slot_cell(screen.get(), 16);
        cell->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(ui_test::pump_until([&] { return cell->hasFocus(); }));
        const QImage focused = cell->grab().toImage();
        // Moves the focus to the screen itself, so that the same cell can be drawn once more with
        // nothing else changed.
        screen->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(ui_test::pump_until([&] { return !cell->hasFocus(); }));
        // Two pictures of one widget are compared, so the difference has to come from the focus
        // and not from the choice.
        EXPECT_NE(cell->grab().toImage(), focused);
    }
}

// A press that changes nothing this screen shows (a staged row of another screen, its undo)
// leaves the grids and the panel as they were; a property staged on the chosen item marks it in
// a new panel.
TEST_F(Inventory, APressThatChangesNoItemKeepsTheGridsAndThePanel)
{
    auto screen = make();
    // Set after the screen was built, so it still shows the state without editing until the first
    // refresh below.
    m_services.m_editing = true;
    const GffPath sword = find(QStringLiteral("Longsword"))->path;
    screen->select(sword);
    QWidget* content = screen->scroll_area()->widget();
    PlayerItemPanel* panel = screen->panel();
    QWidget* cell = slot_cell(screen.get(), 16);
    screen->refresh(); // the edit gate opened: the repair buttons come
    ASSERT_NE(screen->scroll_area()->widget(), content);
    // The first refresh was a real rebuild, so the widgets are taken again as the ones that must
    // survive the next two.
    content = screen->scroll_area()->widget();
    panel = screen->panel();
    cell = slot_cell(screen.get(), 16);

    SaveEditor& session = m_services.session();
    // Stages a row that is no item change. The refresh after it and the one after its undo both
    // have to leave the widgets in place.
    session.record(test_edits::StageRow{QStringLiteral("variable"), QStringLiteral("nQuest"), QStringLiteral("0 → 1"), 1});
    screen->refresh();
    ASSERT_TRUE(session.undo());
    screen->refresh();
    EXPECT_EQ(screen->scroll_area()->widget(), content);
    EXPECT_EQ(screen->panel(), panel);
    EXPECT_EQ(slot_cell(screen.get(), 16), cell);

    remove_item_property(session, sword, 0, QStringLiteral("Longsword"));
    screen->refresh();
    // The staged removal does touch the chosen item, so here a new panel is required, with two of
    // the three properties left.
    EXPECT_NE(screen->panel(), panel);
    ASSERT_TRUE(screen->panel()->item());
    EXPECT_EQ(screen->panel()->item()->properties.size(), 2u);
}

// Without the game's talk table a standard item has no name to read: its cell and its panel
// say what it is, the base item and the resref, instead of "(unnamed: …)".
TEST_F(Inventory, AStandardItemWithoutTheTalkTableShowsItsBaseItem)
{
    const QString file = corpus::find(QStringLiteral("gff/testclericpc1.bic"));
    if (file.isEmpty()) GTEST_SKIP() << "gff/testclericpc1.bic is absent";
    use(save_builder::parts_with_player(corpus::read(file)));
    auto screen = make();
    const std::vector<EditableItem> items = player_items(m_services.session());
    ASSERT_FALSE(items.empty());
    int standard = 0;
    for (const EditableItem& item : items) {
        SCOPED_TRACE(item.resref.toStdString());
        // Worn items have their cell in the paperdoll, found by slot; the others are found by
        // path.
        QLabel* cell = item.slot ? slot_cell(screen.get(), *item.slot) : static_cast<QLabel*>(screen->cell_of(item.path));
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->toolTip().contains(QStringLiteral("unnamed")));
        // An item with a name of its own is only checked for the word above; the rest must fall
        // back to type and resref.
        if (item.named) continue;
        ++standard;
        const std::optional<QString> type = brinmarch::base_item_type(item.base_item);
        ASSERT_TRUE(type);
        EXPECT_TRUE(cell->toolTip().startsWith(*type + QStringLiteral(" (") + item.resref + QLatin1Char(')')));
        // The code comes from the type's name as well, so "Armor" gives ARM instead of question
        // marks.
        EXPECT_EQ(cell->text(), item_code(*type));
    }
    EXPECT_GE(standard, 8); // seven carried and the worn armour
    const auto armour = std::find_if(items.begin(), items.end(),
                                     [](const EditableItem& i) { return i.resref == QLatin1String("nw_aarcl002"); });
    // Must hold before the iterator is read below; without the armour there is no path to select.
    ASSERT_NE(armour, items.end());
    screen->select(armour->path);
    auto* title = screen->panel()->findChild<QLabel*>(QStringLiteral("item_name"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Armor (nw_aarcl002)"));
}
