// The item detail panels driven through their dialogs over a save built in code: property edits,
// additions and removals on one of the player's items and on a world item, duplicating and
// removing in the world, copying into the inventory, and a store edit through the store dialog.
// After every step the ledger rows and the trees must agree, also after undo.
#include "quillmoor/ui/screens/item_panels.h"
#include "brinmarch/errors.h"
#include "brinmarch/formats/gff_writer.h"

#include "brinmarch/formats/tlk_reader.h"
#include "brinmarch/game_data/item_properties.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "item_panel_fixtures.h"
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
#include "quillmoor/ui/ui_test_support.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/gff_fields.h"
#include "support/log_capture.h"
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

namespace
{

// Answers the editor's modal runs in order: the property editor, the add-property dialog, the
// store dialog and the message boxes, recording the titles and texts.
struct Answers {
    // Gets a title from each dialog and message box, whereas texts is filled by message boxes
    // alone. The two lists therefore do not line up by index, and tests look at the last entry of
    // each.
    std::vector<QString> titles;
    std::vector<QString> texts;
    // Left empty, the dialog is answered as it was opened, which is how an untouched OK is tested.
    std::function<void(PropertyEditorDialog&)> on_edit;
    std::function<void(AddPropertyDialog&)> on_add;
    // Message boxes get this answer and the other dialogs get dialog_answer. Both stay in force
    // until a test changes them, so one click that opens an editor and then a box uses both.
    int box_answer = QMessageBox::Yes;
    int dialog_answer = QDialog::Accepted;
    // Written when the editor shows its uses row and left as it was otherwise, so a test that
    // reads it twice has to reset it in between.
    std::optional<qint64> uses_offered;
    std::optional<quillmoor::ui::NewProperty> added;

    // Answers a dialog in place of a user. Message boxes are sorted out first and return early;
    // the two property dialogs are filled in by the test's callbacks before the common answer is
    // given.
    int operator()(QDialog& dialog)
    {
        titles.push_back(dialog.windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            texts.push_back(box->text());
            return box_answer;
        }
        if (auto* edit = qobject_cast<PropertyEditorDialog*>(&dialog)) {
            // Read before on_edit touches the box, so this is the value the editor was seeded with
            // and not the one the test sets.
            if (edit->row_shown(edit->uses_box())) uses_offered = edit->uses_box()->value();
            if (on_edit) on_edit(*edit);
        }
        if (auto* add = qobject_cast<AddPropertyDialog*>(&dialog)) {
            if (on_add) on_add(*add);
            // Taken after on_add has made its choices, and also when the answer is Rejected, so a
            // value here does not prove that a property was staged.
            added = add->result_property();
        }
        return dialog_answer;
    }
};

// A fatal assertion leaves this function but not its caller, so after a failed choice the dialog
// is still answered and later checks may fail too.
void choose(QComboBox* combo, qint64 id)
{
    ASSERT_TRUE(combo);
    // Looks for the id stored with the entry, not for a row number. findData gives -1 for an
    // unknown id, which the next check turns into a failure.
    const int at = combo->findData(id);
    ASSERT_GE(at, 0) << id;
    combo->setCurrentIndex(at);
}

// Ability, Dex, +2.
void add_dex_bonus(AddPropertyDialog& dialog)
{
    // These are ids for type 0, subtype 1 and cost value 2, which is why the tests then expect {0,
    // 1, 2, 255} in the tree.
    choose(dialog.type_combo(), 0);
    choose(dialog.subtype_combo(), 1);
    choose(dialog.value_combo(), 2);
}

// One text for each property listed, so the size of the result tells how many properties the panel
// shows.
QStringList texts_of(QWidget* panel)
{
    QStringList out;
    for (QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("property_text")))
        out << l->text();
    return out;
}

// Expected texts come from the library's own describe function, so the tests check which property
// is named and with which value without fixing its wording.
QString describe(const brinmarch::ItemProperty& p, const brinmarch::ItemPropertyTables* tables)
{
    return brinmarch::describe_property(p, brinmarch::default_property_vocabulary(), tables);
}

// The part of a pending change that a reader of the ledger sees. The key is left out and is
// checked separately where a removal shifts it.
struct Row {
    QString kind;
    QString where;
    QString summary;
    bool operator==(const Row&) const = default;
};

// Lets a failed comparison print the rows as text.
std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.kind.toStdString() << " | " << r.where.toStdString() << " | " << r.summary.toStdString();
}

std::vector<Row> rows(SaveEditor& session)
{
    std::vector<Row> out;
    for (const PendingChange& c : session.pending_changes())
        out.push_back({c.kind, c.where, c.summary});
    return out;
}

// (PropertyName, Subtype, CostValue, UsesPerDay) of each property of the struct at `at`.
using Props = std::vector<std::array<std::int64_t, 4>>;
using namespace item_panel_fixtures;
// Reads straight from the tree, so it checks the stored data independently of what a panel shows.
// The path has to resolve and each step needs an index, because neither is checked on the way
// down. For the Ring of Might as built, the result is {0, 0, 1, 255} and {1, 0, 0, 255}.
Props props_at(const GffStruct& root, const GffPath& at)
{
    const GffStruct* s = &root;
    for (const brinmarch::PathStep& step : at)
        s = &s->get_list(step.label)->structs[size_t(*step.index)];
    Props out;
    const GffList* list = s->get_list("PropertiesList");
    // An item without a property list counts as one with no properties.
    if (!list) return out;
    for (const GffStruct& p : list->structs)
        out.push_back({*p.get_int("PropertyName"), *p.get_int("Subtype"), *p.get_int("CostValue"),
                       p.get_int("UsesPerDay").value_or(-1)});
    return out;
}

// Gives each test its own save on disk and a session over it with editing turned on. Panels and
// screens are made by the tests themselves, so a test can change the tables or the editing flag
// first.
class Panels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works on a save that
        // was not written.
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        const QString saves = m_dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        m_folder = save_builder::write_save(saves, QStringLiteral("000001 - Hero"), panel_parts());
        m_services.m_save = SaveGame{m_folder};
        m_services.m_editing = true;
    }
    void TearDown() override { ui_test::pump(); }

    SaveEditor& ed() { return m_services.session(); }
    // The module keeps the player inside Mod_PlayerList while the character file has the player at
    // its root. Going through this lets one item path serve both trees.
    GffStruct& player_of(brinmarch::Gff& tree) { return SaveEditor::player_struct(tree); }
    // The ring's properties as both character trees hold them; the mirror must match module.ifo.
    Props ring_props()
    {
        const Props in_module = props_at(player_of(ed().module_tree()), RING_OF_MIGHT);
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        // Each caller thereby also checks that the two trees agree.
        EXPECT_EQ(props_at(player_of(*ed().player_bic_tree()), RING_OF_MIGHT), in_module);
        return in_module;
    }
    // Follows the fixed position of the charm, so it is no longer about the charm once an earlier
    // stock item has been removed.
    Props charm_props() { return props_at(ed().area_tree(MARKET).root, CHARM); }
    size_t carried_count(brinmarch::Gff& tree)
    {
        return player_of(tree).get_list("ItemList")->structs.size();
    }
    // Whole trees as bytes, in the order module, character, area. Comparing them also catches a
    // change outside the property lists that the other helpers read.
    std::vector<Bytes> trees()
    {
        return {brinmarch::write_gff(ed().module_tree()), brinmarch::write_gff(*ed().player_bic_tree()),
                brinmarch::write_gff(ed().area_tree(MARKET))};
    }
    // The same trees and rows after a replay, in a fresh session fed the log, and after undo and redo.
    void expect_replays_alike()
    {
        replay_check::expect_replays_alike(ed(), m_folder, [this](SaveEditor&) { return trees(); });
    }

    // Opens the inventory with the ring selected. The caller has to keep the returned screen for
    // as long as edits are made, because the services hold a plain pointer to it.
    std::unique_ptr<InventoryScreen> inventory()
    {
        auto screen = std::make_unique<InventoryScreen>(m_services);
        InventoryScreen* raw = screen.get();
        // Stands in for the window's refresh after a change; the tests rely on it to find the new
        // state in the panel after each edit.
        m_services.m_on_notify = [raw] { raw->refresh(); };
        screen->select(RING_OF_MIGHT);
        return screen;
    }

    // Declared before the services so that it is destroyed after them: the folder outlives the
    // session that works on it.
    QTemporaryDir m_dir;
    QString m_folder;
    StandIn m_services;
};

} // namespace

// ---- the player's item

TEST_F(Panels, PlayerPropertyEditAddAndRemoveGoThroughTheDialogs)
{
    auto screen = inventory();
    const auto* tables = m_services.m_tables.get();
    Answers answers;
    // Passed by reference because the test changes the answers between clicks and reads back what
    // was recorded; a copy would keep its own state.
    ScopedModalHook hook(std::ref(answers));
    const Props stored = ring_props();
    ASSERT_EQ(stored.size(), 2u);
    // Describes the first property as it will be after the edit, with the cost value raised from 1
    // to 2. The fields not set here keep their defaults.
    brinmarch::ItemProperty strength;
    strength.cost_table = 1;
    strength.cost_value = 2;
    const QString strength_text = describe(strength, tables);

    // Edit: Str +1 → +2, through the property editor's value row; the row names the new value.
    answers.on_edit = [](PropertyEditorDialog& d) { choose(d.value_combo(), 2); };
    // The button is looked up anew for each click, since an edit rebuilds the panel and leaves
    // earlier button pointers behind.
    button(screen->panel(), "edit_property", 0)->click();
    EXPECT_EQ(answers.titles, std::vector<QString>{QStringLiteral("Edit Property")});
    EXPECT_EQ(ring_props()[0][2], 2);
    EXPECT_EQ(rows(ed()),
              std::vector<Row>({{"property", "Ring of Might", QStringLiteral("edited → ") + strength_text}}));
    // One edit gives one notification; a second would mean the screen is refreshed twice for a
    // single change.
    EXPECT_EQ(m_services.m_notified, 1);
    // The rebuilt panel marks the edited row.
    const auto marked = screen->panel()->findChildren<QFrame*>(QStringLiteral("property_row"));
    ASSERT_EQ(marked.size(), 2);
    EXPECT_TRUE(marked[0]->styleSheet().contains(gold_tint(0.12)));
    // The untouched row must stay plain, which shows that the mark belongs to a property and not
    // to the whole item.
    EXPECT_FALSE(marked[1]->styleSheet().contains(gold_tint(0.12)));

    // Add: Dex +2, appended as the third property.
    answers.on_add = add_dex_bonus;
    button(screen->panel(), "add_property")->click();
    EXPECT_EQ(answers.titles.back(), QStringLiteral("Add a Property"));
    ASSERT_TRUE(answers.added);
    // From here on expected is a model of the ring. Each step makes the same change to it as the
    // dialogs make to the save, and the undo part below runs it backwards.
    Props expected = stored;
    expected[0][2] = 2;
    expected.push_back({0, 1, 2, 255});
    EXPECT_EQ(ring_props(), expected);
    EXPECT_EQ(rows(ed()).back(),
              (Row{"prop-add", "Ring of Might", QStringLiteral("add ") + answers.added->label}));
    // A property staged as added is marked like an edited one.
    const auto rows_now = screen->panel()->findChildren<QFrame*>(QStringLiteral("property_row"));
    ASSERT_EQ(rows_now.size(), 3);
    EXPECT_TRUE(rows_now[2]->styleSheet().contains(gold_tint(0.12)));

    // Remove the second (armour spikes) after the question.
    answers.box_answer = QMessageBox::No;
    button(screen->panel(), "remove_property", 1)->click();
    EXPECT_EQ(answers.titles.back(), QStringLiteral("Remove property"));
    // Answering No must leave the trees as they were, so the same index 1 can be clicked again
    // below.
    EXPECT_EQ(ring_props(), expected);
    answers.box_answer = QMessageBox::Yes;
    button(screen->panel(), "remove_property", 1)->click();
    brinmarch::ItemProperty spikes;
    spikes.property_name = 1;
    const QString spikes_text = describe(spikes, tables);
    EXPECT_EQ(answers.texts.back(), QStringLiteral("Remove “%1” from Ring of Might?").arg(spikes_text));
    // Takes out the middle one of three: strength stays at 0 and the added Dex moves from 2 to 1.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(ring_props(), expected);
    // The addition's row follows its property down to index 1.
    const std::vector<PendingChange> after = ed().pending_changes();
    // The removal is a row of its own and does not swallow the earlier two, because it concerns a
    // property of the stored item.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].kind, QStringLiteral("prop-add"));
    // The addition was staged at index 2. Had its key stayed there, it would point past the end of
    // the two properties that remain.
    EXPECT_EQ(after[1].key, (ChangeKey{RING_OF_MIGHT, qint64(1)}));
    EXPECT_EQ(after[2].summary, QStringLiteral("remove ") + spikes_text);
    EXPECT_EQ(texts_of(screen->panel()).size(), 2);
    expect_replays_alike();

    // Undo takes the steps back one by one; rows and trees agree at each.
    ASSERT_TRUE(ed().undo());
    // Undoing the removal has to put the property back at its old index 1, between strength and
    // Dex, and not at the end.
    expected.insert(expected.begin() + 1, stored[1]);
    EXPECT_EQ(ring_props(), expected);
    EXPECT_EQ(rows(ed()).size(), 2u);
    ASSERT_TRUE(ed().undo());
    // The second undo takes back the addition, which is last in the list again now that the
    // removal is undone.
    expected.pop_back();
    EXPECT_EQ(ring_props(), expected);
    EXPECT_EQ(rows(ed()).size(), 1u);
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(ring_props(), stored);
    EXPECT_TRUE(ed().pending_changes().empty());
}

// An OK that changes nothing must not reach the command log, or undo would get a step with no
// visible effect. The cases differ in how they arrive at no change: untouched, set to the same
// value, nothing to choose, and cancelled.
TEST_F(Panels, AnEditThatChangesNothingStagesNothing)
{
    auto screen = inventory();
    Answers answers;
    ScopedModalHook hook(std::ref(answers));
    const struct {
        const char* what;
        int property; // which Edit… button
        std::function<void(PropertyEditorDialog&)> touch;
        int answer;
    } cases[] = {
        {"accepted untouched", 0, {}, QDialog::Accepted},
        {"set back to the stored value", 0, [](PropertyEditorDialog& d) { choose(d.value_combo(), 1); },
         QDialog::Accepted},
        {"nothing to offer", 1, {}, QDialog::Accepted}, // armour spikes: no subtype, value or param
        {"cancelled", 0, [](PropertyEditorDialog& d) { choose(d.value_combo(), 2); }, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers.on_edit = c.touch;
        answers.dialog_answer = c.answer;
        // Titles pile up over the cases, so the count before the click is needed to see that
        // exactly one dialog opened and no message box followed it.
        const size_t asked = answers.titles.size();
        button(screen->panel(), "edit_property", c.property)->click();
        EXPECT_EQ(answers.titles.size(), asked + 1);
        // The log, the ledger and the notifications are checked separately, since a step could be
        // logged or announced without showing as a row.
        EXPECT_TRUE(ed().command_log().empty());
        EXPECT_TRUE(ed().pending_changes().empty());
        EXPECT_EQ(m_services.m_notified, 0);
    }

    // A world item's editor, too, is only a dialog when nothing changes.
    AreaHost host(m_services, CHARM);
    // The last case leaves behind a callback that picks another value and a Rejected answer. Both
    // have to be reset, or the check below would pass merely because the dialog was cancelled.
    answers.on_edit = {};
    answers.dialog_answer = QDialog::Accepted;
    button(host.m_panel, "edit_property", 1)->click();
    EXPECT_TRUE(ed().command_log().empty());
    // No staged bytes for the area means that the editor did not put even an unchanged copy of it
    // into the session.
    EXPECT_FALSE(ed().staged_area_bytes(MARKET));
}

TEST_F(Panels, WithoutPropertyTablesEditOnlyExplainsAndAddFallsBackToTemplates)
{
    // Cleared before the screen and the host are made, so neither panel is ever built with tables.
    m_services.m_tables = nullptr;
    auto screen = inventory();
    AreaHost host(m_services, CHARM);
    Answers answers;
    // Closes the add dialog without a property; this test is about which dialog opens, not about
    // adding.
    answers.dialog_answer = QDialog::Rejected;
    ScopedModalHook hook(std::ref(answers));
    // The casts give both panels the same pointer type, which the braced list needs. Both must
    // behave alike, so they share the checks.
    for (QWidget* panel : {static_cast<QWidget*>(screen->panel()), static_cast<QWidget*>(host.m_panel)}) {
        answers.titles.clear();
        answers.texts.clear();
        button(panel, "edit_property", 0)->click();
        // Comparing the whole list shows that the message takes the editor's place. With the
        // editor opening as well there would be two titles.
        EXPECT_EQ(answers.titles, std::vector<QString>{QStringLiteral("Property tables unavailable")});
        EXPECT_EQ(answers.texts, std::vector<QString>{QStringLiteral(
                                     "The game's item property tables could not be read, so this property's "
                                     "values cannot be listed. Set the game folder under Settings…, then edit "
                                     "the property again.")});
        button(panel, "add_property")->click();
        EXPECT_EQ(answers.titles.back(), QStringLiteral("Add a Property"));
    }
    EXPECT_TRUE(ed().command_log().empty());
}

TEST_F(Panels, AFailedEditSaysSoAndStagesNothing)
{
    Answers answers;
    ScopedModalHook hook(std::ref(answers));
    // Picks 2 where the items below have 1. An unchanged value would stop before staging, and the
    // failure under test would not come up.
    answers.on_edit = [](PropertyEditorDialog& d) { choose(d.value_combo(), 2); };
    answers.on_add = add_dex_bonus;

    // Items whose address no longer holds: the player's record and the world's.
    EditableItem gone;
    // The player carries four items, at 0 to 3, so index 40 does not resolve.
    gone.path = path({{"ItemList", 40}});
    gone.name = QStringLiteral("Lost Ring");
    EditableProperty p;
    // Gives the editor a value list to offer, so that the choice of 2 can be made at all.
    p.prop.cost_table = 1;
    p.prop.cost_value = 1;
    gone.properties.push_back(p);
    struct Host : ItemPanelHost {
        StandIn& s;
        explicit Host(StandIn& services) : s(services) {}
        bool editing() const override { return true; }
        SaveEditor& session() override { return s.session(); }
        // Hosts are told of a change after something was staged, so a call here is itself a
        // failure.
        void changed() override { ADD_FAILURE() << "nothing was staged"; }
        std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override
        {
            return s.property_tables();
        }
        WindowServices* services() const override { return nullptr; }
    } player_host(m_services);
    PlayerItemPanel player(player_host, gone);
    AreaHost area(m_services, CHARM);
    brinmarch::InventoryItem lost;
    lost.name = QStringLiteral("Lost Charm");
    lost.resref = QStringLiteral("nw_it_charm");
    // The stock has items at 0 to 2, so the address leads to the right list but to no item in it.
    lost.git_path = path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", 9}});
    lost.properties.push_back(p.prop);
    // Bypasses the lookup in the area, which would find no item at this path and leave the panel
    // empty. The build() after it is what puts the item on show.
    area.m_shown_item = lost;
    area.build();

    const struct {
        const char* what;
        // The button is looked up when the case runs, not when the table is made.
        std::function<void()> act;
        QString title;
        // Left empty where the test checks the title alone.
        QString text;
    } cases[] = {
        {"player edit", [&] { button(&player, "edit_property")->click(); }, QStringLiteral("Edit failed"),
         QStringLiteral("Item path ItemList[40] does not resolve")},
        {"player add", [&] { button(&player, "add_property")->click(); }, QStringLiteral("Edit failed"),
         QStringLiteral("Item path ItemList[40] does not resolve")},
        {"player remove", [&] { button(&player, "remove_property")->click(); }, QStringLiteral("Edit failed"),
         QStringLiteral("Item path ItemList[40] does not resolve")},
        {"player duplicate", [&] { button(&player, "duplicate_item")->click(); },
         QStringLiteral("Duplicate failed"),
         QStringLiteral("Item path ItemList[40] does not resolve")},
        {"area edit", [&] { button(area.m_panel, "edit_property")->click(); }, QStringLiteral("Edit failed"),
         QStringLiteral("Item path StoreList[0]/StoreList[0]/ItemList[9] does not resolve")},
        {"area duplicate", [&] { button(area.m_panel, "duplicate_here")->click(); },
         QStringLiteral("Edit failed"), QString()},
        {"area removal", [&] { button(area.m_panel, "remove_from_world")->click(); },
         QStringLiteral("Edit failed"), QString()},
        {"area copy", [&] { button(area.m_panel, "copy_to_inventory")->click(); },
         QStringLiteral("Copy failed"),
         QStringLiteral("Item path StoreList[0]/StoreList[0]/ItemList[9] does not resolve in "
                        "area 'bree_market'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the titles and texts checked below cannot stem from the
        // case before.
        answers.titles.clear();
        answers.texts.clear();
        c.act();
        ASSERT_FALSE(answers.titles.empty());
        // The last title is compared because a dialog or question may come first: an edit gives
        // Edit Property and then Edit failed.
        EXPECT_EQ(answers.titles.back(), c.title);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(answers.texts.back(), c.text);
        }
        EXPECT_TRUE(ed().command_log().empty());
        EXPECT_TRUE(ed().pending_changes().empty());
    }
    // A failed copy must not leave the confirmation on show.
    EXPECT_FALSE(area.m_panel->copy_added_shown());
    EXPECT_EQ(m_services.m_notified, 0);
}

// ---- a world item

TEST_F(Panels, AreaPropertyEditAddAndRemoveChangeTheAreaOnly)
{
    AreaHost host(m_services, CHARM);
    const auto* tables = m_services.m_tables.get();
    Answers answers;
    ScopedModalHook hook(std::ref(answers));
    const Props stored = charm_props();
    // The tuple leaves out the cost table, so the charm's second property, built from 15, 1, 4, 1
    // and 3 uses, reads {15, 1, 1, 3}.
    ASSERT_EQ(stored, (Props{{0, 0, 1, 255}, {15, 1, 1, 3}}));
    // Kept to compare the whole module byte by byte at the end, which is stricter than looking at
    // the player's items.
    const Bytes module_before = brinmarch::write_gff(ed().module_tree());
    brinmarch::ItemProperty cast;
    cast.property_name = 15;
    cast.subtype = 1;
    cast.cost_table = 4;
    cast.cost_value = 1;
    const QString cast_text = describe(cast, tables);

    // Edit the Cast Spell: the editor is seeded with the 3 uses a day the area stores; 5 are staged.
    answers.on_edit = [](PropertyEditorDialog& d) { d.uses_box()->setValue(5); };
    button(host.m_panel, "edit_property", 1)->click();
    // A 3 here shows that the stored uses reached the dialog; the callback has already set the box
    // to 5 by now.
    EXPECT_EQ(answers.uses_offered, 3);
    Props expected = stored;
    expected[1][3] = 5;
    EXPECT_EQ(charm_props(), expected);
    EXPECT_EQ(rows(ed()),
              std::vector<Row>({{"area-item", "Charm of Rain", QStringLiteral("edit ") + cast_text}}));
    // Opened again, the editor starts from what is staged.
    answers.on_edit = {};
    answers.uses_offered.reset();
    button(host.m_panel, "edit_property", 1)->click();
    EXPECT_EQ(answers.uses_offered, 5);
    // The second OK changed nothing against the staged 5, so the log still holds the first edit
    // alone.
    EXPECT_EQ(ed().command_log().size(), 1u);

    // Add Dex +2.
    answers.on_add = add_dex_bonus;
    button(host.m_panel, "add_property")->click();
    // Appended as the third property, at index 2, behind the two stored ones.
    expected.push_back({0, 1, 2, 255});
    EXPECT_EQ(charm_props(), expected);
    ASSERT_TRUE(answers.added);
    EXPECT_EQ(rows(ed()).back(),
              (Row{"area-item", "Charm of Rain", QStringLiteral("add ") + answers.added->label}));
    EXPECT_EQ(texts_of(host.m_panel).size(), 3); // the panel shows the area as staged

    // Remove the first property, after the area's own question.
    button(host.m_panel, "remove_property", 0)->click();
    brinmarch::ItemProperty strength;
    strength.cost_table = 1;
    strength.cost_value = 1;
    EXPECT_EQ(
        answers.texts.back(),
        QStringLiteral("Remove “%1” from Charm of Rain?\n\nThis changes the area itself, not your inventory.")
            .arg(describe(strength, tables)));
    // With the first gone, Cast Spell moves from 1 to 0 and the added Dex from 2 to 1, which the
    // keys below must match.
    expected.erase(expected.begin());
    EXPECT_EQ(charm_props(), expected);
    const std::vector<PendingChange> after = ed().pending_changes();
    ASSERT_EQ(after.size(), 3u);
    // The earlier rows follow their properties down by one.
    EXPECT_EQ(after[0].key, (ChangeKey{MARKET, CHARM, qint64(0)}));
    // The key of a world item starts with the area, unlike the player's, because an item path
    // alone does not say which area it belongs to.
    EXPECT_EQ(after[1].key, (ChangeKey{MARKET, CHARM, qint64(1)}));
    EXPECT_EQ(after[2].summary, QStringLiteral("remove ") + describe(strength, tables));
    // Work on a world item must leave the character untouched, and the flag and the module's bytes
    // both have to say so.
    EXPECT_EQ(brinmarch::write_gff(ed().module_tree()), module_before);
    EXPECT_FALSE(ed().has_character_edits());
    expect_replays_alike();

    ASSERT_TRUE(ed().undo());
    ASSERT_TRUE(ed().undo());
    // After the removal and the addition are undone, the first edit still stands: five uses in
    // place of the stored three.
    EXPECT_EQ(charm_props(), (Props{{0, 0, 1, 255}, {15, 1, 1, 5}}));
    EXPECT_EQ(rows(ed()).size(), 1u);
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(charm_props(), stored);
    EXPECT_TRUE(ed().pending_changes().empty());
}

TEST_F(Panels, DuplicateAndRemoveInTheWorld)
{
    AreaHost host(m_services, CHARM);
    Answers answers;
    ScopedModalHook hook(std::ref(answers));
    // Reads the tags from the staged tree on each call, in list order, so a comparison covers the
    // position of the items as well as their number.
    const auto stock = [&] {
        QStringList out;
        for (const GffStruct& s : ed().area_tree(MARKET)
                                      .root.get_list("StoreList")
                                      ->structs[0]
                                      .get_list("StoreList")
                                      ->structs[0]
                                      .get_list("ItemList")
                                      ->structs)
            out << QString::fromUtf8(*s.get_bytes("Tag"));
        return out;
    };
    const QStringList before = stock();
    ASSERT_EQ(before, (QStringList{"nw_wblcl001", "nw_ashlw001", "charm"}));

    button(host.m_panel, "duplicate_here")->click();
    // The duplicate goes to the end of the stock, at index 3, so the items before it keep their
    // addresses.
    EXPECT_EQ(stock(), before + QStringList{"charm"});
    EXPECT_EQ(rows(ed()), std::vector<Row>({{"area-item", "Charm of Rain", "duplicate item"}}));

    // Removing asks first; No leaves the world alone.
    answers.box_answer = QMessageBox::No;
    // An item from the middle of the list is picked so that its removal shifts the ones behind it.
    host.pick(path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", 1}}));
    button(host.m_panel, "remove_from_world")->click();
    EXPECT_EQ(answers.titles.back(), QStringLiteral("Remove from the world"));
    EXPECT_EQ(answers.texts.back(),
              QStringLiteral(
                  "Remove nw_ashlw001 from this area?\n\nIt is deleted from the world, not moved to your "
                  "inventory. Anything you have already staged against a later item in the same list "
                  "follows that item along."));
    EXPECT_EQ(stock().size(), 4);
    answers.box_answer = QMessageBox::Yes;
    button(host.m_panel, "remove_from_world")->click();
    // The charm moves from 2 to 1 and its staged duplicate from 3 to 2.
    EXPECT_EQ(stock(), (QStringList{"nw_wblcl001", "charm", "charm"}));
    // Position and count are those from before the removal: index 1 in a stock of four, counting
    // the staged duplicate.
    EXPECT_EQ(rows(ed()).back(), (Row{"area-item", "nw_ashlw001", "remove item [1] of 4"}));
    EXPECT_FALSE(ed().has_character_edits());
    expect_replays_alike();

    ASSERT_TRUE(ed().undo());
    // The item has to come back at index 1; put back at the end, the ordered list would not match.
    EXPECT_EQ(stock(), before + QStringList{"charm"});
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(stock(), before);
    EXPECT_TRUE(ed().pending_changes().empty());
}

// Finding the source by resref would yield the same item for both picks. The chest's ring is the
// telling case, as the store's charm comes first in such a search.
TEST_F(Panels, TheCopyIsOfThePickedItemAndTheConfirmationStays)
{
    // Two items of the area share the resref nw_it_charm; each pick must copy itself.
    const struct {
        const char* what;
        GffPath picked;
        // Tag and resref are equal on both items, so the base item, 52 or 19, shows which one was
        // copied.
        std::int64_t base_item;
        QString name;
    } cases[] = {
        {"the chest's ring (found second by resref)", CHEST_RING, 52, QStringLiteral("Chest Ring")},
        {"the store's charm", CHARM, 19, QStringLiteral("Charm of Rain")},
    };
    AreaHost host(m_services, CHARM);
    // Counts on over the cases, so each copy must add exactly one item to what was there before.
    size_t carried = carried_count(ed().module_tree());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.pick(c.picked);
        // Good up to the click; after that the host has a new panel, and the checks below ask for
        // its buttons by name again.
        QPushButton* copy = button(host.m_panel, "copy_to_inventory");
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->isEnabled());
        EXPECT_TRUE(copy->toolTip().isEmpty());
        copy->click();
        ++carried;
        // The copy must land in the module and in the character file alike, or the two records of
        // the player would differ.
        for (brinmarch::Gff* tree : ed().character_trees()) {
            ASSERT_EQ(carried_count(*tree), carried);
            const GffStruct& added = player_of(*tree).get_list("ItemList")->structs.back();
            EXPECT_EQ(added.get_int("BaseItem"), c.base_item);
            EXPECT_EQ(added.struct_type, 0u);
        }
        EXPECT_EQ(rows(ed()).back(), (Row{"add-item", c.name, "added a copy from bree_market"}));
        // The panel built again for the same item keeps the confirmation, and only it.
        for (const char* name : {"copy_to_inventory", "duplicate_here", "remove_from_world"})
            EXPECT_FALSE(button(host.m_panel, name)) << name;
        auto* done = host.m_panel->findChild<QLabel*>(QStringLiteral("copy_added"));
        ASSERT_TRUE(done);
        EXPECT_EQ(done->text(), QStringLiteral("●  Copy added to inventory"));
        EXPECT_FALSE(ed().staged_area_bytes(MARKET)); // the world is left alone
    }
    expect_replays_alike();
    ASSERT_TRUE(ed().undo());
    ASSERT_TRUE(ed().undo());
    // The counter went up once for each of the two cases, so two undos bring back the starting
    // number.
    EXPECT_EQ(carried_count(ed().module_tree()), carried - 2);
    EXPECT_EQ(carried_count(*ed().player_bic_tree()), carried - 2);
    EXPECT_TRUE(ed().pending_changes().empty());
    // Picking another item ends the confirmation.
    host.pick(CHEST_RING);
    // The loop ended on the charm, so picking the ring is a real change of item. pick() clears the
    // flag and the copy button returns.
    EXPECT_TRUE(button(host.m_panel, "copy_to_inventory"));
}

// Changing an item in place takes both the editing flag and an address. A copy takes the flag
// alone, since an item without an address can still be found by its resref.
TEST_F(Panels, WhatAWorldItemOffersDependsOnEditAndItsAddress)
{
    AreaHost host(m_services, CHARM);
    // Read before m_shown_item is set, so this is the charm from the area itself with its real
    // path.
    std::optional<brinmarch::InventoryItem> charm = host.item();
    ASSERT_TRUE(charm);
    brinmarch::InventoryItem unaddressed = *charm;
    unaddressed.git_path.clear();
    const struct {
        const char* what;
        bool editing;
        bool addressed;
        bool edit_buttons; // Edit…, ×, Add a property…, Duplicate here, Remove from the world…
        bool copy_enabled;
    } cases[] = {
        {"editing", true, true, true, true},
        {"editing, no address", true, false, false, true},
        {"not editing", false, true, false, false},
        {"not editing, no address", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before build(), so that the new panel is made under this case's flag.
        m_services.m_editing = c.editing;
        // Wrapping the second value gives both branches the same optional type.
        host.m_shown_item = c.addressed ? charm : std::optional(unaddressed);
        host.build();
        AreaItemPanel* panel = host.m_panel;
        EXPECT_EQ(panel->editable(), c.edit_buttons);
        for (const char* name :
             {"edit_property", "remove_property", "add_property", "duplicate_here", "remove_from_world"})
            EXPECT_EQ(button(panel, name) != nullptr, c.edit_buttons) << name;
        EXPECT_EQ(texts_of(panel).size(), 2); // the properties are listed either way
        QPushButton* copy = button(panel, "copy_to_inventory");
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->text(), QStringLiteral("Add a copy to my inventory"));
        EXPECT_EQ(copy->isEnabled(), c.copy_enabled);
        EXPECT_EQ(copy->toolTip(),
                  c.copy_enabled ? QString() : QStringLiteral("Turn on Edit to take a copy"));
    }

    // An item without an address is still copied, found by its resref: the first one, the store's.
    m_services.m_editing = true;
    host.m_shown_item = unaddressed;
    host.build();
    button(host.m_panel, "copy_to_inventory")->click();
    // Base item 19 is the charm. The chest's ring has the same resref but 52, so this shows which
    // of the two the search by resref took.
    EXPECT_EQ(player_of(ed().module_tree()).get_list("ItemList")->structs.back().get_int("BaseItem"), 19);
    EXPECT_TRUE(host.m_panel->copy_added_shown());
}

TEST_F(Panels, EmptyPanelsAndTheIdentityBlock)
{
    struct Host : ItemPanelHost {
        bool editing() const override { return true; }
        // Throws so that a panel which opens the session merely to show an item would be noticed.
        SaveEditor& session() override { throw SaveEditError(QStringLiteral("no save")); }
        void changed() override {}
        std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override
        {
            return nullptr;
        }
        WindowServices* services() const override { return nullptr; }
    } host;
    // Empty labels are skipped, so the comparisons cover what a reader can see.
    const auto labels = [](QWidget* panel) {
        QStringList out;
        for (QLabel* l : panel->findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l->text();
        return out;
    };
    PlayerItemPanel player(host, std::nullopt);
    // Compares the whole list: with no item selected the hint is the single text, with no headings
    // or empty sections around it.
    EXPECT_EQ(labels(&player), QStringList{QStringLiteral("Select an item to see its magical properties.")});
    AreaItemPanel area(host, std::nullopt, MARKET);
    EXPECT_EQ(labels(&area), QStringList{QStringLiteral("Select an item to see it.")});
    // The panel keeps its width without an item, so the layout beside it does not jump when one is
    // picked.
    EXPECT_EQ(area.width(), DETAIL_W);

    brinmarch::InventoryItem odd;
    // With neither a name nor tables to look the base item up in, the panel has to fall back to a
    // placeholder and the bare number.
    odd.base_item = 9999;
    AreaItemPanel unnamed(host, odd, MARKET);
    const QStringList shown = labels(&unnamed);
    // Fatal, because the next lines index into the list.
    ASSERT_GE(shown.size(), 4);
    EXPECT_EQ(shown[0], QStringLiteral("(unnamed item)"));
    EXPECT_EQ(shown[1], QStringLiteral("Base item 9999"));
    EXPECT_TRUE(shown.contains(QStringLiteral("PROPERTIES (0)")));
    EXPECT_TRUE(shown.contains(QStringLiteral("No magical properties.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("This item belongs to the world. Editing it changes the area "
                                              "itself — taking a copy instead leaves the "
                                              "world alone and adds a new item to your own inventory.")));
}

// A host whose property tables fail leaves the properties in their raw ids, and the log says why.
TEST_F(Panels, TablesTheHostCannotReadAreLogged)
{
    struct Host : ItemPanelHost {
        bool editing() const override { return false; }
        SaveEditor& session() override { throw SaveEditError(QStringLiteral("no save")); }
        void changed() override {}
        std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override
        {
            // Thrown while the panel is being made. The panel has to catch it, or the constructor
            // below would end the test with an exception.
            throw brinmarch::FormatError(QStringLiteral("itempropdef.2da: row 3 is cut short"));
        }
        WindowServices* services() const override { return nullptr; }
    } host;
    brinmarch::InventoryItem ring;
    ring.name = QStringLiteral("Ring of Might");
    // A single default property gives the panel something to describe without tables.
    ring.properties.push_back(brinmarch::ItemProperty{});
    // Must exist before the panel, since the message is logged while the panel is built.
    const LogCapture log;
    AreaItemPanel panel(host, ring, MARKET);
    const QStringList lines = log.matching(QStringLiteral("Item panel: item property tables: "));
    // Fatal because front() needs an entry; on failure the whole captured log is printed.
    ASSERT_FALSE(lines.isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("row 3 is cut short")));
}

// ---- the store

TEST_F(Panels, AStoreEditStagesWhatTheDialogReturns)
{
    const std::optional<AreaContents> area = read_staged_area_contents(ed(), MARKET);
    ASSERT_TRUE(area);
    ASSERT_EQ(area->stores.size(), 1u);
    // The dialog is not run: its boxes are set and its values read directly, so no modal hook is
    // needed here.
    StoreEditDialog dialog(area->stores[0]);
    // A stored gold of -1 is shown as a word. The check further down that it is still -1 makes
    // sure the word does not turn into another number on the way back.
    EXPECT_EQ(dialog.gold_box()->text(), QStringLiteral("Unlimited"));
    dialog.markup_box()->setValue(140);
    dialog.black_market_box()->setChecked(true);
    set_store_fields(ed(), MARKET, 0, dialog.values(), area->stores[0].name);
    const GffStruct& store = ed().area_tree(MARKET).root.get_list("StoreList")->structs[0];
    EXPECT_EQ(store.get_int("MarkUp"), 140);
    EXPECT_EQ(store.get_int("BlackMarket"), 1);
    EXPECT_EQ(store.get_int("StoreGold"), -1);
    // One row for both changes, naming the old and new value of each. The untouched gold does not
    // appear.
    EXPECT_EQ(rows(ed()),
              std::vector<Row>({{"store", "Bree's Goods", "buy markup 100%→140%; black market off→on"}}));

    // Opened again over the staged store, an untouched OK changes nothing and keeps the first edit.
    const std::optional<AreaContents> staged = read_staged_area_contents(ed(), MARKET);
    StoreEditDialog again(staged->stores[0]);
    EXPECT_EQ(again.markup_box()->value(), 140);
    // Measured against the store this dialog was opened on, so the staged 140 counts as unchanged
    // although the save on disk has 100.
    EXPECT_TRUE(again.changed_values().empty());
    // Staging the same values again must not rewrite the row, which still has to count from the
    // original 100% and not from 140%.
    set_store_fields(ed(), MARKET, 0, again.values(), staged->stores[0].name);
    EXPECT_EQ(rows(ed()),
              std::vector<Row>({{"store", "Bree's Goods", "buy markup 100%→140%; black market off→on"}}));
    expect_replays_alike();
    ASSERT_TRUE(ed().undo());
    // A single undo gets back to 100, so the second OK did not add a step of its own.
    EXPECT_EQ(ed().area_tree(MARKET).root.get_list("StoreList")->structs[0].get_int("MarkUp"), 100);
    EXPECT_TRUE(ed().pending_changes().empty());
}

// ---- real files

// Every item of the real area, copied by its address, arrives in the inventory as it lies there.
TEST(PanelsCorpus, CopiesOfRealAreaItemsAreTheItemsPicked)
{
    // Without the real files there is nothing to check, so the test is skipped and not failed.
    std::optional<save_builder::Parts> parts = save_builder::realistic_parts();
    if (!parts) GTEST_SKIP() << "no corpus";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StandIn services;
    services.m_editing = true;
    services.m_save = SaveGame{save_builder::write_save(dir.path(), QStringLiteral("000001 - Real"), *parts)};
    const QString area_resref = parts->areas[0].resref;
    const std::optional<AreaContents> area = read_staged_area_contents(services.session(), area_resref);
    ASSERT_TRUE(area);
    // Holds copies gathered from stores, creatures and containers, in that order. Items lying
    // inside other items are not gathered separately.
    std::vector<brinmarch::InventoryItem> items;
    for (const Store& s : area->stores)
        items.insert(items.end(), s.items.begin(), s.items.end());
    for (const CreatureRef& c : area->creatures) {
        for (const brinmarch::EquippedItem& e : c.equipped)
            items.push_back(e.item);
        items.insert(items.end(), c.carried.begin(), c.carried.end());
    }
    for (const Container& c : area->containers)
        items.insert(items.end(), c.items.begin(), c.items.end());
    if (items.empty()) GTEST_SKIP() << "the real area holds no items";
    struct Host : ItemPanelHost {
        StandIn& s;
        explicit Host(StandIn& services) : s(services) {}
        bool editing() const override { return true; }
        SaveEditor& session() override { return s.session(); }
        // Does nothing, so the panel is not rebuilt and the confirmation can be read from the very
        // panel that was clicked.
        void changed() override {}
        std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables() const override
        {
            // Copying does not depend on the tables, so the panel does without them here.
            return nullptr;
        }
        WindowServices* services() const override { return &s; }
    } host(services);
    Answers answers;
    ScopedModalHook hook(std::ref(answers));
    SaveEditor& ed = services.session();
    // At most the first 25 gathered items are copied, so a large area is covered in part, stores
    // first.
    for (size_t i = 0; i < std::min<size_t>(items.size(), 25); ++i) {
        SCOPED_TRACE(render_item_path(items[i].git_path).toStdString());
        AreaItemPanel panel(host, items[i], area_resref);
        button(&panel, "copy_to_inventory")->click();
        // The list is not cleared between items, so one unexpected dialog also fails the items
        // after it.
        EXPECT_TRUE(answers.titles.empty());
        EXPECT_TRUE(panel.copy_added_shown());
        const GffStruct* source = &ed.area_tree(area_resref).root;
        // Copying leaves the area as it is, so a path read before the loop still leads to the same
        // item here.
        for (const brinmarch::PathStep& step : items[i].git_path)
            source = &source->get_list(step.label)->structs[size_t(*step.index)];
        // Fetched anew for each item, as the next copy grows this list and may move its structs in
        // memory.
        const GffStruct& copy =
            SaveEditor::player_struct(ed.module_tree()).get_list("ItemList")->structs.back();
        // A copy gets struct type 0 in the inventory whatever type the source has in its own list.
        EXPECT_EQ(copy.struct_type, 0u);
        // Ids and the grid cell are the copy's own; what makes the item is the source's.
        for (const char* label : {"BaseItem", "TemplateResRef", "LocalizedName", "Tag", "PropertiesList"})
            EXPECT_EQ(copy.field(label) ? std::optional(*copy.field(label)) : std::nullopt,
                      source->field(label) ? std::optional(*source->field(label)) : std::nullopt)
                << label;
    }
}
