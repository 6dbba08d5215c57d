// The Area Contents screen over a stand-in window and a save built in code: the area list, the
// contents tree as the session stages it, and the edits the screen stages.
#include "brinmarch/formats/tga_reader.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/save/save_area.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/session/staged_area.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/dialogs/store_edit_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/screens/area_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/icons/icons.h"
#include "quillmoor/ui/property_fixtures.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/corpus.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include "area_fixtures.h"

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
#include <gtest/gtest.h>

#include <functional>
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

namespace
{

// The leading colons in the initializer pick the free function. Inside the struct the bare name
// would find the override below, which returns the very member being initialized. The tables are
// built once per Services object and shared by pointer on each call.
struct Services : ui_test::StandInServices {
    std::shared_ptr<const brinmarch::ItemPropertyTables> m_tables = ::property_tables();
    std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override { return m_tables; }
};

// Records each box and dialog, and answers it through `answer`.
struct Dialogs {
    QStringList titles;
    QStringList texts;
    std::function<int(QDialog&)> answer;
    // The lambda captures this, so the object must stay where it was built. The hook is declared
    // last so that the lists and `answer` exist before it is built and outlive it on destruction.
    ScopedModalHook hook{[this](QDialog& dialog) {
        titles.append(dialog.windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            texts.append(box->text());
            // A box that offers Yes is confirmed, so removals go ahead without help from the test;
            // a plain notice gets Ok.
            return int(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
        }
        return answer ? answer(dialog) : int(QDialog::Rejected);
    }};
};

// Selects by id, not by row: the id's position in visible_ids() is used as the table row, which
// relies on both having the same order. With ids 5, 7, 9 an id of 7 selects row 1. A dialog of
// another type, or an id that is not visible, is rejected, so the test sees nothing staged instead
// of the wrong item.
int pick_row(QDialog& dialog, qint64 id)
{
    auto* picker = qobject_cast<IdPickerDialog*>(&dialog);
    if (!picker) return int(QDialog::Rejected);
    const std::vector<qint64> ids = picker->visible_ids();
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return int(QDialog::Rejected);
    picker->table()->setCurrentIndex(picker->table()->model()->index(int(it - ids.begin()), 0));
    return int(QDialog::Accepted);
}

// Accepts whatever text is given, including text the variable cannot hold; judging it is left to
// the screen, which is what the failed-edit check relies on.
int type_text(QDialog& dialog, const QString& typed)
{
    auto* prompt = qobject_cast<QInputDialog*>(&dialog);
    if (!prompt) return int(QDialog::Rejected);
    prompt->setTextValue(typed);
    return int(QDialog::Accepted);
}

// Reads the direct children in display order, first column only, so one list comparison checks
// both the content and the order. The parent must not be null.
QStringList child_texts(QTreeWidgetItem* parent)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out.append(parent->child(i)->text(0));
    return out;
}

QStringList top_texts(QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out.append(tree->topLevelItem(i)->text(0));
    return out;
}

// Flattens each pending change to "kind | where | summary" in session order, so a test can compare
// whole rows. Several commands may share one row, so the number of rows is not the number of undo
// steps.
QStringList ledger(SaveEditor& session)
{
    QStringList out;
    for (const PendingChange& row : session.pending_changes())
        out.append(row.kind + QStringLiteral(" | ") + row.where + QStringLiteral(" | ") + row.summary);
    return out;
}

class AreaScreenTest : public ::testing::Test
{
protected:
    void SetUp() override { open(market_parts()); }

    // Replaces the services and the screen with new ones over a freshly written save. SetUp calls
    // it with the market save, and a test may call it again for another one; the counter then
    // gives the second folder its own name, "Market 2" after "Market 1", in the same temporary
    // directory.
    void open(const save_builder::Parts& parts)
    {
        ASSERT_TRUE(m_dir.isValid());
        // The old screen holds a reference to the old services, so it has to go before they are
        // replaced on the next line.
        m_screen.reset();
        m_services = std::make_unique<Services>();
        const QString folder = save_builder::write_save(
            m_dir.path(), QStringLiteral("000001 - Market %1").arg(++m_count), parts);
        m_services->m_save = SaveGame{folder};
        // The callback is installed before the screen exists, hence the check on the pointer.
        m_services->m_on_notify = [this] {
            if (m_screen) m_screen->refresh();
        };
        // The save must be set before this point, because the constructor already reads it: the
        // tests look at rows and contents without a refresh.
        m_screen = std::make_unique<AreaScreen>(*m_services);
        m_screen->resize(1280, 720);
    }

    QTreeWidget* tree() const { return m_screen->tree(); }
    // Looked up anew on each call, so after a rebuild it gives the node now in the tree. The group
    // must exist, since the result of the lookup is used unchecked.
    QTreeWidgetItem* creature_node() const { return top(tree(), QStringLiteral("Creatures"))->child(0); }
    QTreeWidgetItem* store_node() const { return top(tree(), QStringLiteral("Stores"))->child(0); }
    // Matches on the name followed by " =", so asking for "fRate" does not find a longer name that
    // merely begins that way, and the value may change between calls. Returns null when the group
    // or the variable is absent.
    QTreeWidgetItem* variable_node(const QString& name) const
    {
        QTreeWidgetItem* group = top(tree(), QStringLiteral("Variables"));
        for (int i = 0; group && i < group->childCount(); ++i)
            if (group->child(i)->text(0).startsWith(name + QStringLiteral(" ="))) return group->child(i);
        return nullptr;
    }
    // Null when the screen's current panel is of another type, so tests assert it before use.
    AreaItemPanel* panel() const { return qobject_cast<AreaItemPanel*>(m_screen->panel()); }
    void set_editing(bool on)
    {
        // Setting the flag tells nobody; the refresh after it is what makes the buttons follow.
        m_services->m_editing = on;
        m_screen->refresh();
    }

    // Members are destroyed in reverse order: the screen first, then the services it refers to,
    // then the directory that holds the save.
    QTemporaryDir m_dir;
    int m_count = 0;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<AreaScreen> m_screen;
};

TEST_F(AreaScreenTest, ListsTheSavesAreasAndShowsTheFirstWithoutOpeningASession)
{
    std::vector<NavRow*> rows = m_screen->area_rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(m_screen->findChild<QLabel*>(QStringLiteral("area_count"))->text(),
              QStringLiteral("AREAS (6)"));
    EXPECT_EQ(rows[0]->key(), QStringLiteral("bree_market"));
    EXPECT_EQ(rows[0]->label()->full_text(), QStringLiteral("Bree Market"));
    EXPECT_EQ(rows[0]->toolTip(), QStringLiteral("Area resource: bree_market"));
    EXPECT_TRUE(rows[0]->isChecked());
    EXPECT_FALSE(rows[1]->isChecked());
    EXPECT_EQ(m_screen->chosen_area(), QStringLiteral("bree_market"));
    // Listing the areas and showing the first one reads the save itself. A session appears when
    // something asks for one, such as an edit.
    EXPECT_EQ(m_services->current_session(), nullptr);

    EXPECT_EQ(top_texts(tree()), (QStringList{"Stores (1)", "Creatures (1)", "Containers (1)", "Area details",
                                              "Variables (4)", "Factions (3)"}));
    EXPECT_TRUE(top(tree(), QStringLiteral("Stores"))->isExpanded());
    EXPECT_FALSE(top(tree(), QStringLiteral("Creatures"))->isExpanded());
    EXPECT_EQ(store_node()->text(0), QStringLiteral("Bree's Goods"));
    EXPECT_EQ(child_texts(store_node()), (QStringList{"nw_wblcl001", "nw_ashlw001", "nw_it_torch001"}));
    // The count covers all four child nodes: the marked one and the three carried items.
    EXPECT_EQ(creature_node()->text(0), QStringLiteral("Guard  (4)"));
    // The marked item comes first and is not part of `carried`, so child(1) of the guard is
    // carried[0], child(2) is carried[1], and so on. The later tests depend on this offset of one.
    EXPECT_EQ(child_texts(creature_node()),
              (QStringList{"\u233e nw_wswss001", "nw_it_mpotion001", "nw_it_gem001", "nw_it_gem002"}));
    EXPECT_EQ(top(tree(), QStringLiteral("Containers"))->child(0)->text(0), QStringLiteral("chest_01  (1)"));
    EXPECT_EQ(child_texts(top(tree(), QStringLiteral("Area details"))),
              (QStringList{"Size: 8\u00d78", "Terrain: exterior", "1 utility creature(s) hidden", "doors: 0",
                           "encounters: 0", "placeables: 1", "sounds: 0", "triggers: 0", "waypoints: 0"}));
    // The object variable is counted and listed with the others but is marked read-only; the
    // button test below checks that it cannot be edited.
    EXPECT_EQ(child_texts(top(tree(), QStringLiteral("Variables"))),
              (QStringList{"nVisited = 1", "fRate = 1.5", "sGreeting = Well met",
                           "oLastSeen = 77  (object, read-only)"}));
    EXPECT_EQ(variable_node(QStringLiteral("oLastSeen"))->toolTip(0),
              QStringLiteral("Object ids only mean something to the running game."));
    EXPECT_EQ(child_texts(top(tree(), QStringLiteral("Factions"))),
              (QStringList{"PC \u2014 PC reputation 50 (default)", "Hostile \u2014 PC reputation 5",
                           "Commoner \u2014 PC reputation 50 (default)"}));
}

TEST_F(AreaScreenTest, ASaveSwitchRebuildsThePickerAndKeepsTheChosenAreaWhenListed)
{
    m_screen->choose_area(QStringLiteral("empty_cell"));
    // The reload counter is the measure here: a refresh with nothing changed must leave it as it
    // is, and a switch of save must raise it by exactly one.
    const int reloads = m_screen->reloads();
    m_screen->refresh();
    EXPECT_EQ(m_screen->reloads(), reloads);

    // Another save with the same areas: the chosen one stays chosen and is read from that save.
    save_builder::Parts parts = market_parts();
    // Index 4 is the empty_cell area. The new name is what proves that the contents came from the
    // second save and not from what was already loaded.
    parts.areas[4].are.root.set("Name", loc("Bare Cell"));
    // Written directly, not through open(), because open() would build a new screen and the test
    // is about one screen living through the switch.
    const QString other = save_builder::write_save(m_dir.path(), QStringLiteral("000002 - Other"), parts);
    m_services->m_save = SaveGame{other};
    m_screen->refresh();
    EXPECT_EQ(m_screen->reloads(), reloads + 1);
    EXPECT_EQ(m_screen->chosen_area(), QStringLiteral("empty_cell"));
    ASSERT_EQ(m_screen->area_rows().size(), 6u);
    EXPECT_TRUE(m_screen->area_rows()[4]->isChecked());
    ASSERT_TRUE(m_screen->contents());
    EXPECT_EQ(m_screen->contents()->name, QStringLiteral("Bare Cell"));

    // Without a save nothing is listed.
    m_services->m_save.reset();
    m_screen->refresh();
    EXPECT_EQ(m_screen->findChild<QLabel*>(QStringLiteral("area_count"))->text(),
              QStringLiteral("AREAS (0)"));
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
}

TEST_F(AreaScreenTest, AnEmptyAreaShowsItsDetailsAndAnUnreadableOneSaysSo)
{
    m_screen->choose_area(QStringLiteral("empty_cell"));
    EXPECT_TRUE(m_screen->area_rows()[4]->isChecked());
    EXPECT_FALSE(m_screen->area_rows()[0]->isChecked());
    // Groups with nothing to list are left out altogether, while the area details and the factions
    // remain.
    EXPECT_EQ(top_texts(tree()), (QStringList{"Area details", "Factions (3)"}));
    EXPECT_EQ(child_texts(top(tree(), QStringLiteral("Area details"))),
              (QStringList{"Terrain: exterior", "doors: 0", "encounters: 0", "placeables: 0", "sounds: 0",
                           "triggers: 0", "waypoints: 0"}));

    // This area is in the list but yields no contents, so a single message node replaces all the
    // groups, factions included.
    m_screen->choose_area(QStringLiteral("lost_area"));
    EXPECT_EQ(top_texts(tree()), QStringList{"(this area could not be read)"});
    EXPECT_FALSE(m_screen->store_button()->isEnabled());
}

TEST_F(AreaScreenTest, ASaveWithoutAreasSaysSo)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    // An empty list, not a missing field: the module still has its area list, with no entries.
    parts.module.root.set("Mod_Area_list", GffField::list({}));
    open(parts);
    EXPECT_EQ(m_screen->findChild<QLabel*>(QStringLiteral("area_count"))->text(),
              QStringLiteral("AREAS (0)"));
    EXPECT_EQ(m_screen->findChild<QLabel*>(QStringLiteral("area_none"))->text(),
              QStringLiteral("This save lists no areas."));
    EXPECT_TRUE(m_screen->area_rows().empty());
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
}

TEST_F(AreaScreenTest, ButtonsFollowTheNodeAndTheGateWithoutRebuildingTheTree)
{
    // `node` is a function so that the lookup happens when the case runs, inside its trace, and
    // not while the table is being built.
    struct Case {
        const char* what;
        std::function<QTreeWidgetItem*()> node;
        bool store, place, variable;
    };
    // The flags are the button states expected with editing on. Placing applies to the nodes that
    // hold items: store, creature and container. An item inside a store enables none of the three
    // buttons, and neither does an object variable.
    const std::vector<Case> cases{
        {"store", [&] { return store_node(); }, true, true, false},
        {"store item", [&] { return store_node()->child(0); }, false, false, false},
        {"creature", [&] { return creature_node(); }, false, true, false},
        {"container", [&] { return top(tree(), QStringLiteral("Containers"))->child(0); }, false, true,
         false},
        {"int variable", [&] { return variable_node(QStringLiteral("nVisited")); }, false, false, true},
        {"object variable", [&] { return variable_node(QStringLiteral("oLastSeen")); }, false, false, false},
        {"group", [&] { return top(tree(), QStringLiteral("Area details")); }, false, false, false},
    };
    const int reloads = m_screen->reloads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTreeWidgetItem* node = c.node();
        tree()->setCurrentItem(node);
        // With editing off, all three buttons are disabled whatever node is selected, so the flags
        // are compared after the gate opens.
        EXPECT_FALSE(m_screen->store_button()->isEnabled());
        EXPECT_FALSE(m_screen->place_button()->isEnabled());
        EXPECT_FALSE(m_screen->variable_button()->isEnabled());
        set_editing(true);
        // Comparing pointers is meaningful because flipping the gate does not rebuild the tree;
        // the reload count after the loop confirms it.
        EXPECT_EQ(tree()->currentItem(), node);
        EXPECT_EQ(m_screen->store_button()->isEnabled(), c.store);
        EXPECT_EQ(m_screen->place_button()->isEnabled(), c.place);
        EXPECT_EQ(m_screen->variable_button()->isEnabled(), c.variable);
        set_editing(false);
    }
    EXPECT_EQ(m_screen->reloads(), reloads);
}

TEST_F(AreaScreenTest, AreaVariablesStageThroughTheirEditorsAndShowAsStaged)
{
    set_editing(true);
    Dialogs dialogs;
    QString typed;
    // `typed` is captured by reference, so the same answer serves both the good and the bad value
    // below.
    dialogs.answer = [&](QDialog& dialog) { return type_text(dialog, typed); };

    tree()->setCurrentItem(variable_node(QStringLiteral("fRate")));
    typed = QStringLiteral("2.75");
    m_screen->edit_variable();
    ASSERT_EQ(dialogs.titles, QStringList{"Edit Variable"});
    // The session is taken after the first edit, and the assertion guards the dereference on the
    // next line.
    ASSERT_NE(m_services->current_session(), nullptr);
    SaveEditor& session = *m_services->current_session();
    EXPECT_EQ(ledger(session), QStringList{"area-variable | bree_market: fRate | 1.5\u21922.75"});
    // The tree was read again from the staged area, the node still selected.
    EXPECT_EQ(tree()->currentItem()->text(0), QStringLiteral("fRate = 2.75"));

    // The prompt accepts this text and the edit then fails, which raises a box. The ledger must
    // still show the earlier 2.75, so a refused value leaves the staged one alone.
    typed = QStringLiteral("lots");
    m_screen->edit_variable();
    EXPECT_EQ(dialogs.titles.last(), QStringLiteral("Edit failed"));
    EXPECT_EQ(dialogs.texts.last(), QStringLiteral("'lots' does not fit this variable"));
    EXPECT_EQ(ledger(session), QStringList{"area-variable | bree_market: fRate | 1.5\u21922.75"});

    // A whole number goes through the value editor.
    tree()->setCurrentItem(variable_node(QStringLiteral("nVisited")));
    // The cast doubles as a check of the dialog type: had the integer variable opened the text
    // prompt, it would be rejected and the value would stay at 1.
    dialogs.answer = [](QDialog& dialog) {
        auto* editor = qobject_cast<PropertyEditDialog*>(&dialog);
        if (!editor) return int(QDialog::Rejected);
        editor->spin()->set_value(WholeNumber(4));
        return int(QDialog::Accepted);
    };
    m_screen->edit_variable();
    EXPECT_EQ(dialogs.titles.last(), QStringLiteral("Edit Value"));
    EXPECT_EQ(tree()->currentItem()->text(0), QStringLiteral("nVisited = 4"));
    EXPECT_EQ(ledger(session).size(), 2);

    // Accepting the value shown stages nothing.
    dialogs.answer = [](QDialog&) { return int(QDialog::Accepted); };
    // The command log is counted, not the ledger. A command that writes the same value again could
    // leave the ledger looking the same and still add an undo step.
    const size_t logged = session.command_log().size();
    m_screen->edit_variable();
    EXPECT_EQ(session.command_log().size(), logged);

    // Undo puts the tree back.
    session.undo();
    // Undo on the session itself does not reach the screen; the notification runs the callback
    // that refreshes it.
    m_services->notify_changed();
    EXPECT_EQ(tree()->currentItem()->text(0), QStringLiteral("nVisited = 1"));
    // One undo takes back the integer edit alone, so the float edited before it stays staged.
    EXPECT_EQ(variable_node(QStringLiteral("fRate"))->text(0), QStringLiteral("fRate = 2.75"));
}

TEST_F(AreaScreenTest, PlacingAnItemStagesACopyAndTheTreeShowsIt)
{
    set_editing(true);
    tree()->setCurrentItem(store_node());
    Dialogs dialogs;
    QString picker_title;
    dialogs.answer = [&](QDialog& dialog) {
        picker_title = dialog.windowTitle();
        return pick_row(dialog, 1); // the second of the player's items
    };
    SaveEditor& session = m_services->session();
    // Read before placing, so that index 1 here and id 1 in the picker mean the same item.
    const std::vector<EditableItem> items = player_items(session);
    m_screen->place_item();
    EXPECT_EQ(picker_title, QStringLiteral("Place a copy of one of your items in Bree's Goods"));
    ASSERT_EQ(session.pending_changes().size(), 1u);
    EXPECT_EQ(session.pending_changes()[0].kind, QStringLiteral("area-item"));
    EXPECT_EQ(session.pending_changes()[0].where, items[1].name + QStringLiteral(" \u2192 Bree's Goods"));
    // Read again, the store holds the copy at the end of its first panel; selection and the open
    // store stay.
    EXPECT_EQ(tree()->currentItem(), store_node());
    EXPECT_EQ(store_node()->childCount(), 4);
    // The first panel held two of the three items, so the copy lands at index 2 and the torch
    // moves on to index 3. An append after all the stock would have put it at index 3 instead.
    EXPECT_EQ(store_node()->child(2)->text(0), items[1].name);
    EXPECT_TRUE(top(tree(), QStringLiteral("Stores"))->isExpanded());

    session.undo();
    m_services->notify_changed();
    EXPECT_EQ(store_node()->childCount(), 3);
    EXPECT_TRUE(session.pending_changes().empty());
}

TEST_F(AreaScreenTest, PlacingWithNothingCarriedSaysSo)
{
    save_builder::Parts parts = market_parts();
    GffStruct& player = parts.module.root.get_list("Mod_PlayerList")->structs.front();
    // The carried and the equipped list are both emptied, so the character has no item of either
    // sort to offer.
    player.set("ItemList", GffField::list({}));
    player.set("Equip_ItemList", GffField::list({}));
    open(parts);
    set_editing(true);
    tree()->setCurrentItem(creature_node());
    Dialogs dialogs;
    m_screen->place_item();
    // The notice is the single dialog recorded, so the screen stops before it would open an empty
    // picker.
    EXPECT_EQ(dialogs.titles, QStringList{"Nothing to place"});
    EXPECT_EQ(dialogs.texts, QStringList{"Your character is carrying no items."});
}

TEST_F(AreaScreenTest, AfterAStagedRemovalTheTreeAddressesTheEntriesItShows)
{
    set_editing(true);
    // Open the guard and select his second carried item, then remove the first one, as the panel does.
    QTreeWidgetItem* guard = creature_node();
    tree()->expandItem(top(tree(), QStringLiteral("Creatures")));
    tree()->expandItem(guard);
    tree()->setCurrentItem(guard->child(1));
    SaveEditor& session = m_services->session();
    // Taken by value, because the contents it comes from are replaced when the screen reads the
    // area again.
    const GffPath first = m_screen->contents()->creatures[0].carried[0].git_path;
    remove_area_item(session, QStringLiteral("bree_market"), first, QStringLiteral("nw_it_mpotion001"));
    // The edit went straight to the session, so the screen has to be told before its nodes and
    // addresses match the staged list.
    m_screen->changed();

    // The node at the same place now shows the gem that moved up, with its new address.
    guard = creature_node();
    EXPECT_TRUE(guard->isExpanded());
    EXPECT_EQ(child_texts(guard), (QStringList{"\u233e nw_wswss001", "nw_it_gem001", "nw_it_gem002"}));
    // Selection is kept by position: child(1) was the potion and is now the first gem, under a
    // newly read address.
    EXPECT_EQ(tree()->currentItem(), guard->child(1));
    EXPECT_EQ(guard->text(0), QStringLiteral("Guard  (3)"));
    // Before the removal carried was potion, gem001, gem002; now index 1 is gem002, which the save
    // on disk still has at index 2. An edit using the old numbering would hit gem001. The
    // reference points into the current contents, so it is used up before the next changed() call.
    const brinmarch::InventoryItem& shown = m_screen->contents()->creatures[0].carried[1];
    EXPECT_EQ(shown.tag, QStringLiteral("nw_it_gem002"));
    // An edit through it reaches that gem in the staged tree.
    set_area_property(session, QStringLiteral("bree_market"), shown.git_path, 1,
                      PropertyValues{.cost_value = 9}, shown.name);
    m_screen->changed();
    const std::optional<AreaContents> staged =
        read_staged_area_contents(session, QStringLiteral("bree_market"));
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->creatures[0].carried[1].tag, QStringLiteral("nw_it_gem002"));
    EXPECT_EQ(staged->creatures[0].carried[1].properties[1].cost_value, 9);
    EXPECT_EQ(m_screen->contents()->creatures[0].carried[1].properties[1].cost_value, 9);
    // The removal row keeps the position and the count from the time of the edit: entry 0 of what
    // were then three items.
    EXPECT_EQ(ledger(session), (QStringList{"area-item | nw_it_mpotion001 | remove item [0] of 3",
                                            "area-item | nw_it_gem002 | edit property"}));

    // Undoing both brings the stored order back, and the tree with it.
    session.undo();
    session.undo();
    m_services->notify_changed();
    EXPECT_EQ(child_texts(creature_node()),
              (QStringList{"\u233e nw_wswss001", "nw_it_mpotion001", "nw_it_gem001", "nw_it_gem002"}));
}

TEST_F(AreaScreenTest, TheItemPanelsEditsReachTheEntryShownAfterARemoval)
{
    set_editing(true);
    tree()->expandItem(top(tree(), QStringLiteral("Creatures")));
    tree()->expandItem(creature_node());
    ASSERT_TRUE(panel());
    // With no item selected the panel exists but holds no item.
    EXPECT_FALSE(panel()->item());
    tree()->setCurrentItem(creature_node()->child(1));
    ASSERT_TRUE(panel() && panel()->item());
    EXPECT_EQ(panel()->item()->tag, QStringLiteral("nw_it_mpotion001"));
    EXPECT_EQ(panel()->area_resref(), QStringLiteral("bree_market"));

    Dialogs dialogs;
    // The confirmation is answered Yes by the hook, so no `answer` is needed yet.
    panel()->remove_from_world();
    EXPECT_EQ(dialogs.titles, QStringList{"Remove from the world"});
    SaveEditor& session = *m_services->current_session();
    // The node in the potion's place now shows, and its panel addresses, the gem that moved up.
    EXPECT_EQ(child_texts(creature_node()),
              (QStringList{"\u233e nw_wswss001", "nw_it_gem001", "nw_it_gem002"}));
    EXPECT_EQ(tree()->currentItem(), creature_node()->child(1));
    ASSERT_TRUE(panel()->item());
    EXPECT_EQ(panel()->item()->tag, QStringLiteral("nw_it_gem001"));

    // Edit the last gem's second property through its panel: Con +2 becomes +1 on that gem.
    tree()->setCurrentItem(creature_node()->child(2));
    ASSERT_EQ(panel()->item()->tag, QStringLiteral("nw_it_gem002"));
    dialogs.answer = [](QDialog& dialog) {
        auto* editor = qobject_cast<PropertyEditorDialog*>(&dialog);
        if (!editor || !editor->value_combo()) return int(QDialog::Rejected);
        // Chosen by the stored value and not by row, so the order of the entries in the list does
        // not matter.
        editor->value_combo()->setCurrentIndex(editor->value_combo()->findData(qint64(1)));
        return int(QDialog::Accepted);
    };
    // Index 1 is the second property. The panel must have taken the gem's new address after the
    // removal for this to reach gem002.
    panel()->edit_property(1);
    ASSERT_EQ(session.pending_changes().size(), 2u);
    EXPECT_EQ(session.pending_changes()[1].where, QStringLiteral("nw_it_gem002"));
    const std::optional<AreaContents> staged =
        read_staged_area_contents(session, QStringLiteral("bree_market"));
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->creatures[0].carried[1].tag, QStringLiteral("nw_it_gem002"));
    EXPECT_EQ(staged->creatures[0].carried[1].properties[1].cost_value, 1);
    // The gem now at index 0 has no properties, which shows that the edit did not spill over to
    // its neighbour.
    EXPECT_EQ(staged->creatures[0].carried[0].properties.size(), 0u);
    // The tree and the panel show the staged value.
    EXPECT_EQ(tree()->currentItem(), creature_node()->child(2));
    EXPECT_EQ(panel()->item()->properties[1].cost_value, 1);

    session.undo();
    session.undo();
    m_services->notify_changed();
    EXPECT_EQ(child_texts(creature_node()),
              (QStringList{"\u233e nw_wswss001", "nw_it_mpotion001", "nw_it_gem001", "nw_it_gem002"}));
    // With the removal undone, gem002 is back at index 2 with its stored value of 2.
    EXPECT_EQ(m_screen->contents()->creatures[0].carried[2].properties[1].cost_value, 2);
}

TEST_F(AreaScreenTest, TwoStoreEditsThroughTheDialogBothHold)
{
    set_editing(true);
    tree()->setCurrentItem(store_node());
    Dialogs dialogs;
    // Swapped between the clicks to give each opening its own change; left empty, the dialog is
    // accepted as it opened.
    std::function<void(StoreEditDialog&)> change;
    QString opened_markup;
    dialogs.answer = [&](QDialog& dialog) {
        auto* store = qobject_cast<StoreEditDialog*>(&dialog);
        if (!store) return int(QDialog::Rejected);
        // Noted before the change is applied, so it shows what the dialog was filled with.
        opened_markup = QString::number(store->markup_box()->value());
        if (change) change(*store);
        return int(QDialog::Accepted);
    };
    change = [](StoreEditDialog& d) { d.markup_box()->setValue(120); };
    m_screen->store_button()->click();
    EXPECT_EQ(dialogs.titles, QStringList{"Edit Store \u2014 Bree's Goods"});
    SaveEditor& session = *m_services->current_session();
    EXPECT_EQ(ledger(session), QStringList{"store | Bree's Goods | buy markup 100%\u2192120%"});

    // The second edit opens on the staged markup and changes only the markdown.
    change = [](StoreEditDialog& d) { d.markdown_box()->setValue(40); };
    m_screen->store_button()->click();
    EXPECT_EQ(opened_markup, QStringLiteral("120"));
    // Two commands on one store merge into a single ledger row, and the markup part survives the
    // second edit. They remain two undo steps, as the end of the test shows.
    EXPECT_EQ(
        ledger(session),
        QStringList{"store | Bree's Goods | buy markup 100%\u2192120%; sell-back markdown 50%\u219240%"});
    ASSERT_TRUE(m_screen->contents());
    EXPECT_EQ(m_screen->contents()->stores[0].markup, 120);
    EXPECT_EQ(m_screen->contents()->stores[0].markdown, 40);
    // A field that neither edit touched keeps its value.
    EXPECT_EQ(m_screen->contents()->stores[0].store_gold, -1);
    EXPECT_EQ(tree()->currentItem(), store_node());

    // OK with nothing changed stages nothing.
    change = {};
    const size_t logged = session.command_log().size();
    m_screen->store_button()->click();
    EXPECT_EQ(session.command_log().size(), logged);

    // Undo takes back the markdown, then the markup, and the tree follows each step.
    session.undo();
    m_services->notify_changed();
    EXPECT_EQ(ledger(session), QStringList{"store | Bree's Goods | buy markup 100%\u2192120%"});
    EXPECT_EQ(m_screen->contents()->stores[0].markdown, 50);
    EXPECT_EQ(m_screen->contents()->stores[0].markup, 120);
    session.undo();
    m_services->notify_changed();
    EXPECT_TRUE(session.pending_changes().empty());
    EXPECT_EQ(m_screen->contents()->stores[0].markup, 100);
}

TEST_F(AreaScreenTest, TheCopyConfirmationLastsWhileItsItemStaysSelected)
{
    set_editing(true);
    tree()->setCurrentItem(store_node()->child(1));
    ASSERT_TRUE(panel() && panel()->item());
    Dialogs dialogs;
    const int reloads = m_screen->reloads();
    panel()->copy_to_inventory();
    EXPECT_TRUE(dialogs.titles.isEmpty()) << dialogs.texts.join(QLatin1Char('\n')).toStdString();
    // The copy goes to the player, so the area shown has not changed and its tree is not read
    // again. A reload here could rebuild the panel and lose the confirmation.
    EXPECT_EQ(m_screen->reloads(), reloads);
    ASSERT_TRUE(panel());
    EXPECT_TRUE(panel()->copy_added_shown());
    set_editing(false);
    set_editing(true);
    EXPECT_TRUE(panel()->copy_added_shown());
    tree()->setCurrentItem(store_node()->child(0));
    EXPECT_FALSE(panel()->copy_added_shown());
    // Coming back to the same item does not bring the confirmation back: it belongs to one stay on
    // the item.
    tree()->setCurrentItem(store_node()->child(1));
    EXPECT_FALSE(panel()->copy_added_shown());
    const std::vector<EditableItem> items = player_items(*m_services->current_session());
    // The new copy is last among the player's items, and its tag is that of store child 1, the
    // item that was selected.
    EXPECT_EQ(items.back().tag, QStringLiteral("nw_ashlw001"));
}

TEST_F(AreaScreenTest, EditsOfAnotherAreaOrThePlayerLeaveTheTreeStanding)
{
    set_editing(true);
    tree()->setCurrentItem(store_node());
    const int reloads = m_screen->reloads();
    SaveEditor& session = m_services->session();
    // Changes a variable of an area that is not on display.
    set_area_variable(session, QStringLiteral("bree_inn"), 0, QStringLiteral("5"));
    m_services->notify_changed();
    // This names the area on display, but as the source: the copy is added to the player and the
    // area stays as it was. The session has changed twice by now, so the reload count shows that
    // the screen looks at its own area and not at any change.
    add_item_from_area(session, QStringLiteral("bree_market"), QStringLiteral("nw_wblcl001"));
    m_services->notify_changed();
    EXPECT_EQ(m_screen->reloads(), reloads);
    EXPECT_EQ(tree()->currentItem(), store_node());
}

TEST_F(AreaScreenTest, TwoStoreEditsInARowBothHold)
{
    set_editing(true);
    SaveEditor& session = m_services->session();
    // Just the markup is given; the markdown is left out of the values and must keep its stored
    // 50.
    set_store_fields(session, QStringLiteral("bree_market"), 0,
                     StoreFieldValues{{QStringLiteral("markup"), 120}}, QStringLiteral("Bree's Goods"));
    m_screen->changed();
    // What the store dialog is filled from is the staged store.
    ASSERT_TRUE(m_screen->contents());
    EXPECT_EQ(m_screen->contents()->stores[0].markup, 120);
    EXPECT_EQ(m_screen->contents()->stores[0].markdown, 50);
}

} // namespace

// In the real window: the gate flip leaves the tree standing, staged edits and undo re-read it,
// and the ledger and the tree agree at every step.
TEST(AreaScreenInWindow, TheTreeAndTheLedgerAgreeThroughEditsAndUndo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saves = QDir(dir.path()).filePath(QStringLiteral("saves"));
    QDir().mkpath(saves);
    const QString folder = save_builder::write_save(saves, QStringLiteral("000001 - Market"), market_parts());
    ui_test::TestHost host;
    host.m_ctx.game_user_dir = dir.path();
    SaveEditorWindow window(std::vector<SaveGame>{SaveGame{folder, QStringLiteral("Market")}}, &host, nullptr,
                            standard_screens());
    window.resize(1280, 720);
    window.show();
    window.set_section(QStringLiteral("area"));
    auto* screen = qobject_cast<AreaScreen*>(window.screen(QStringLiteral("area")));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(window.has_session());
    QTreeWidget* tree = screen->tree();
    // A function, because edits below rebuild the tree and a stored node pointer would not last.
    const auto guard = [&] { return top(tree, QStringLiteral("Creatures"))->child(0); };

    tree->setCurrentItem(guard());
    // The one pointer kept across a step: turning on edit mode must leave this very node in place.
    QTreeWidgetItem* before = tree->currentItem();
    const int reloads = screen->reloads();
    window.set_edit_mode(true);
    EXPECT_EQ(screen->reloads(), reloads);
    EXPECT_EQ(tree->currentItem(), before);
    EXPECT_TRUE(screen->place_button()->isEnabled());

    Dialogs dialogs;
    dialogs.answer = [](QDialog& dialog) { return pick_row(dialog, 0); };
    screen->place_item();
    SaveEditor& session = window.session();
    ASSERT_EQ(session.pending_changes().size(), 1u);
    // Four items plus the placed copy.
    EXPECT_EQ(guard()->text(0), QStringLiteral("Guard  (5)"));
    EXPECT_EQ(tree->currentItem(), guard());

    // Remove the guard's first carried item, then edit the one shown in its place.
    remove_area_item(session, QStringLiteral("bree_market"),
                     screen->contents()->creatures[0].carried[0].git_path,
                     QStringLiteral("nw_it_mpotion001"));
    window.notify_changed();
    // The children are now the marked item, gem001, gem002 and the copy, so child(2) is
    // carried[1].
    EXPECT_EQ(guard()->child(2)->text(0), QStringLiteral("nw_it_gem002"));
    const brinmarch::InventoryItem& shown = screen->contents()->creatures[0].carried[1];
    set_area_property(session, QStringLiteral("bree_market"), shown.git_path, 0,
                      PropertyValues{.cost_value = 3}, shown.name);
    window.notify_changed();
    EXPECT_EQ(ledger(session).size(), 3);
    EXPECT_EQ(ledger(session).last(), QStringLiteral("area-item | nw_it_gem002 | edit property"));
    // What a commit would write holds the edit on the gem shown, not on the entry the disk has there.
    const std::optional<AreaContents> staged =
        read_staged_area_contents(session, QStringLiteral("bree_market"));
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->creatures[0].carried[1].tag, QStringLiteral("nw_it_gem002"));
    EXPECT_EQ(staged->creatures[0].carried[1].properties[0].cost_value, 3);
    EXPECT_EQ(screen->contents()->creatures[0].carried[1].properties[0].cost_value, 3);

    // The window's own undo also updates the screen, so no notification follows. This first step
    // takes back the property edit: the removal and the placement remain, which leaves four
    // children.
    window.undo();
    EXPECT_EQ(ledger(session).size(), 2);
    EXPECT_EQ(child_texts(guard()).size(), 4);
    window.undo();
    window.undo();
    EXPECT_TRUE(session.pending_changes().empty());
    EXPECT_EQ(child_texts(guard()),
              (QStringList{"\u233e nw_wswss001", "nw_it_mpotion001", "nw_it_gem001", "nw_it_gem002"}));
    // Redo brings back the first command alone, the placement, and so five items again.
    window.redo();
    EXPECT_EQ(guard()->text(0), QStringLiteral("Guard  (5)"));
}

// The real area of the corpus: its store is listed with its stock, each item addressed into the
// staged tree.
TEST(AreaScreenCorpus, TheRealAreaShowsItsStoreAndCreatures)
{
    std::optional<save_builder::Parts> parts = save_builder::realistic_parts();
    // The parts are optional, and without the fixtures folder the test is skipped instead of
    // failing.
    if (!parts) GTEST_SKIP() << "the fixtures folder is absent";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ui_test::StandInServices services;
    services.m_save = SaveGame{save_builder::write_save(dir.path(), QStringLiteral("000001 - Real"), *parts)};
    AreaScreen screen(services);
    ASSERT_TRUE(screen.contents());
    ASSERT_FALSE(screen.contents()->stores.empty());
    // A copy, since it is compared with the contents read after the removal, when the screen's own
    // have been replaced.
    const Store store = screen.contents()->stores[0];
    QTreeWidgetItem* node = top(screen.tree(), QStringLiteral("Stores"))->child(0);
    EXPECT_EQ(node->childCount(), int(store.items.size()));
    EXPECT_TRUE(top(screen.tree(), QStringLiteral("Area details")));
    services.m_editing = true;
    screen.tree()->setCurrentItem(node);
    screen.refresh();
    EXPECT_TRUE(screen.store_button()->isEnabled());
    // With fewer than two items there is no second entry to move up into the first place, so the
    // rest has nothing to check.
    if (store.items.size() < 2) return;
    remove_area_item(services.session(), QStringLiteral("test_area"), store.items[0].git_path);
    screen.refresh();
    const Store after = screen.contents()->stores[0];
    ASSERT_EQ(after.items.size() + 1, store.items.size());
    // The item that was second is now first, so the list comes from the staged area and not from
    // the save on disk.
    EXPECT_EQ(after.items[0].resref, store.items[1].resref);
    EXPECT_EQ(top(screen.tree(), QStringLiteral("Stores"))->child(0)->childCount(), int(after.items.size()));
}
