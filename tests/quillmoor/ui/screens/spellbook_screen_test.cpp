// The Spellbook screen over a stand-in window: what it lists per class and level, the controls it
// offers while editing, adding and removing spells through the id picker, and undo.
#include "quillmoor/ui/screens/spellbook_screen.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/edits/spellbook_edits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/id_picker_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/services/window_services.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/window.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <functional>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;

namespace
{

struct StandIn : ui_test::StandInServices {
    // Set to make session() throw. A session that is already open stays in m_session, so a test
    // can still look at it there.
    bool m_fail = false;

    SaveEditor& session() override
    {
        if (m_fail) throw SaveEditError(QStringLiteral("the save went away"));
        return StandInServices::session();
    }
    // The save's game tables: one hak holding spells.2da, which names the spells the picker offers.
    std::optional<QString> m_hak;
    // Builds the stack anew on each call, so clearing m_hak takes effect at the next one. Without
    // a hak there are no game tables at all.
    std::optional<brinmarch::HakStack> hak_stack() override
    {
        if (!m_hak) return std::nullopt;
        return brinmarch::HakStack({*m_hak});
    }
};

// spells.2da rows 0 to SPELL_ROWS - 1, each named by its label.
constexpr int SPELL_ROWS = 40;
QByteArray spells_2da()
{
    // Version line, blank line, column names, then one line per row: row 27 reads "27 Spell_27
    // ****". The four stars are the 2DA mark for an empty cell, so Name is blank and the label has
    // to serve. There are no class columns, so the table says nothing about which class casts
    // what.
    QByteArray text = "2DA V2.0\n\n   Label Name\n";
    for (int i = 0; i < SPELL_ROWS; ++i)
        text += QByteArray::number(i) + " Spell_" + QByteArray::number(i) + " ****\n";
    return text;
}

// What the hook saw, and how it answers: message boxes with `answer`, the picker by choosing
// `pick` (or cancelling when it is none).
struct Modal {
    // Titles are kept for each dialog but texts only for message boxes, so once a picker has
    // opened, the two lists no longer line up by index.
    QStringList titles;
    QStringList texts;
    // Replaced by each picker, while unpickable only grows; a test that wants a clean record
    // builds a new Modal.
    std::vector<qint64> offered;
    // The offered rows that cannot be picked, with their shown names.
    std::map<qint64, QString> unpickable;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::optional<qint64> pick;
    ScopedModalHook hook{[this](QDialog& dialog) {
        titles.append(dialog.windowTitle());
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            texts.append(box->text());
            return int(box->icon() == QMessageBox::Information ? QMessageBox::Ok : answer);
        }
        auto* picker = qobject_cast<IdPickerDialog*>(&dialog);
        if (!picker) {
            ADD_FAILURE() << "unexpected dialog";
            return int(QDialog::Rejected);
        }
        offered = picker->visible_ids();
        // Rows that can't be picked are still in the model, only without ItemIsEnabled. Column 0
        // carries the id as user data, column 1 the shown name.
        const QAbstractItemModel* rows = picker->table()->model();
        for (int r = 0; r < rows->rowCount(); ++r)
            if (!(rows->flags(rows->index(r, 0)) & Qt::ItemIsEnabled))
                unpickable[rows->index(r, 0).data(Qt::UserRole).toLongLong()] = rows->index(r, 1).data().toString();
        if (!pick) return int(QDialog::Rejected);
        // An id that isn't offered counts as a cancel, so a test with a wrong pick sees nothing
        // staged.
        const auto it = std::find(offered.begin(), offered.end(), *pick);
        if (it == offered.end()) return int(QDialog::Rejected);
        QAbstractItemModel* model = picker->table()->model();
        // The position in offered is used as the model row, so visible_ids() has to follow the row
        // order of the table. With ids 0 to 39 shown in order, id 27 is at position 27 and so row
        // 27.
        picker->table()->setCurrentIndex(model->index(int(it - offered.begin()), 0));
        return int(QDialog::Accepted);
    }};
};

template <class W> QList<W*> named(QWidget* root, const char* name)
{
    return root->findChildren<W*>(QString::fromLatin1(name));
}

QStringList texts_of(const QList<QPushButton*>& buttons)
{
    QStringList out;
    for (QPushButton* b : buttons)
        out.append(b->text());
    return out;
}

// The texts of every label under the screen's current content, in creation order.
QStringList labels(SpellbookScreen& screen)
{
    QStringList out;
    QWidget* content = screen.findChild<QScrollArea*>()->widget();
    for (QLabel* l : content->findChildren<QLabel*>())
        out.append(l->text());
    return out;
}

// Caption labels show their text in capitals.
QString cap(const QString& text)
{
    return text.toUpper();
}

// Looked up on each call, since a refresh can replace the content and leave a pointer kept from
// before it stale.
QWidget* content(SpellbookScreen& screen)
{
    return screen.findChild<QScrollArea*>()->widget();
}

// The names of the rows the filter leaves visible, in order.
QStringList visible_rows(SpellbookScreen& screen)
{
    QStringList out;
    // The screen is never shown in these tests, so isVisible() would be false for each row.
    // isHidden() tells whether the row itself was hidden, which is how the filter leaves it out.
    for (QFrame* row : content(screen)->findChildren<QFrame*>(QStringLiteral("spell_row")))
        if (!row->isHidden()) out.append(row->findChild<QLabel*>(QStringLiteral("spell_name"))->text());
    return out;
}

class SpellbookScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
    }

    // Puts the tables and the save in place before building the screen, because tests look at the
    // screen without a refresh. Until then m_screen is null, so a test must call this, or build
    // the screen itself, before touching it.
    void open(const save_builder::Parts& parts)
    {
        const QString saves = m_dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        const QString hak = m_dir.filePath(QStringLiteral("spells.hak"));
        QFile file(hak);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(erf_builder::build({{QStringLiteral("spells"), 2017, spells_2da()}}));
        file.close();
        m_services.m_hak = hak;
        m_services.m_save = SaveGame{save_builder::write_save(saves, QStringLiteral("000001 - Hero"), parts)};
        m_screen = std::make_unique<SpellbookScreen>(m_services);
        // Stands in for the window: after an edit is staged, the screen is refreshed. The lambda
        // looks up m_screen when it runs, so it reaches the present screen even after open() has
        // built another.
        m_services.m_on_notify = [this] { m_screen->refresh(); };
    }

    // Returns copies read from the session at that moment. A book taken before an edit therefore
    // serves as the snapshot to compare with, and a fresh call is needed to see the edit.
    std::vector<ClassSpellbook> book() { return player_spellbook(m_services.session()); }

    // Members are destroyed in reverse order: the screen first, then the services it refers to,
    // then the folder.
    QTemporaryDir m_dir;
    StandIn m_services;
    std::unique_ptr<SpellbookScreen> m_screen;
};

// The synthetic wizard knows and has memorised 44, 107 and 167 at level 1.
const QString KNOWN1 = QStringLiteral("KnownList1");
const QString MEMORIZED1 = QStringLiteral("MemorizedList1");

} // namespace

TEST(SpellRowFilter, MatchesNameAndIdTrimmedAndCaseBlind)
{
    // "missile 107" matches although it spans the name and the id, so the filter runs over both as
    // one text. "10" matches as a part of 107, while "108" is in neither.
    struct Case {
        const char* filter;
        bool matches;
    } cases[] = {{"", true},    {"  magic ", true}, {"MAGIC MISSILE", true}, {"missile 107", true},
                 {"107", true}, {"10", true},       {"108", false},          {"fireball", false}};
    for (const Case& c : cases)
        EXPECT_EQ(spell_row_matches(QString::fromLatin1(c.filter), QStringLiteral("Magic Missile"), 107),
                  c.matches)
            << c.filter;
}

TEST_F(SpellbookScreenTest, WithoutASaveOrACasterItShowsTheEmptyBook)
{
    m_screen = std::make_unique<SpellbookScreen>(m_services); // no save: the session throws
    EXPECT_EQ(labels(*m_screen),
              (QStringList{"Spellbook", "This character has no caster class with a spellbook."}));

    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct& wizard =
        parts.module.root.get_list("Mod_PlayerList")->structs[0].get_list("ClassList")->structs[1];
    // The class stays in the character but has neither list left, so it no longer counts as a
    // caster.
    wizard.remove("KnownList1");
    wizard.remove("MemorizedList1");
    open(parts);
    EXPECT_EQ(labels(*m_screen),
              (QStringList{"Spellbook", "This character has no caster class with a spellbook."}));
}

TEST_F(SpellbookScreenTest, ShowsEachLevelsListsAndAllLevelsByKindWithoutEditControlsOutsideEditing)
{
    open(save_builder::synthetic_parts());
    const auto books = book();
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(m_screen->chosen_class(), books[0].class_index);
    EXPECT_EQ(m_screen->chosen_level(), 1);
    // Three known and three memorised spells, all at level 1, so both pills count 3 + 3 = 6.
    EXPECT_EQ(texts_of(named<QPushButton>(content(*m_screen), "level_pill")),
              (QStringList{"All  (6)", "L1  (6)"}));
    const QStringList shown = labels(*m_screen);
    EXPECT_TRUE(shown.contains(cap(QStringLiteral("Known \u2014 level 1 (3)"))));
    EXPECT_TRUE(shown.contains(cap(QStringLiteral("Memorized \u2014 level 1 (3)"))));
    EXPECT_LT(shown.indexOf(cap(QStringLiteral("Known \u2014 level 1 (3)"))),
              shown.indexOf(cap(QStringLiteral("Memorized \u2014 level 1 (3)"))));
    EXPECT_EQ(content(*m_screen)->findChildren<QFrame*>(QStringLiteral("spell_row")).size(), 6);
    EXPECT_TRUE(named<QPushButton>(content(*m_screen), "add_spell").isEmpty());
    EXPECT_TRUE(named<QPushButton>(content(*m_screen), "remove_spell").isEmpty());
    EXPECT_FALSE(
        shown.contains(QStringLiteral("This is a PRC prestige spellbook. PRC rebuilds it from its own "
                                      "data, so an edit here may not stick in-game.")));

    // The All view has one block per kind, not per level, so a label such as L1 tells the levels
    // apart.
    m_screen->choose_level(SpellbookScreen::ALL);
    const QStringList all = labels(*m_screen);
    EXPECT_LT(all.indexOf(cap(QStringLiteral("Known \u2014 all levels (3)"))),
              all.indexOf(cap(QStringLiteral("Memorized \u2014 all levels (3)"))));
    EXPECT_TRUE(all.contains(QStringLiteral("L1")));
    EXPECT_FALSE(all.contains(QStringLiteral("Pick a level to add spells")));

    m_services.m_editing = true;
    m_screen->refresh();
    EXPECT_TRUE(labels(*m_screen).contains(QStringLiteral("Pick a level to add spells")));
    // Adding needs one level's list as its target, so it isn't offered under All; removing works
    // there because each row belongs to a definite list.
    EXPECT_TRUE(named<QPushButton>(content(*m_screen), "add_spell").isEmpty());
    EXPECT_EQ(named<QPushButton>(content(*m_screen), "remove_spell").size(), 6);
    // Showing the book stages nothing.
    EXPECT_TRUE(m_services.session().pending_changes().empty());
}

TEST_F(SpellbookScreenTest, AddsAndRemovesThroughThePickerMarksTheAddedRowAndUndoes)
{
    open(save_builder::synthetic_parts());
    m_services.m_editing = true;
    m_screen->refresh();
    // A copy taken before any edit; the last line compares the book with it after the undos.
    const ClassSpellbook wizard = book()[0];
    const SpellList& known = wizard.lists[0];
    ASSERT_EQ(known.list_field, KNOWN1);

    // Strict without game tables: every spell, and the title says why.
    Modal modal;
    // 27 is within the table's 0 to 39 and not among the wizard's 44, 107 and 167, so it can be
    // picked and is a real addition.
    modal.pick = 27;
    m_screen->add_spell_to(wizard, known);
    ASSERT_EQ(modal.titles.size(), 1);
    EXPECT_EQ(modal.titles[0],
              QStringLiteral("Add a Spell \u2014 %1 level 1 \u2014 every spell (this class is not "
                             "in spells.2da)")
                  .arg(wizard.class_name));
    EXPECT_EQ(modal.offered.size(), size_t(SPELL_ROWS));
    EXPECT_EQ(m_services.m_notified, 1);
    const auto pending = m_services.session().pending_changes();
    ASSERT_EQ(pending.size(), 1u);
    // The key holds the class, the list, the kind of change and the spell, so a change to another
    // list or spell gets a key of its own.
    EXPECT_EQ(pending[0].key,
              (ChangeKey{qint64(wizard.class_index), KNOWN1, QStringLiteral("add"), qint64(27)}));

    // The added row alone is marked, once, in its own list.
    int marked = 0;
    for (QFrame* row : content(*m_screen)->findChildren<QFrame*>(QStringLiteral("spell_row")))
        if (row->property("staged").toBool()) ++marked;
    EXPECT_EQ(marked, 1);

    // Cancelling the picker stages nothing; Free mode says so in the title.
    modal.pick.reset();
    m_services.m_rule_mode = QStringLiteral("free");
    m_screen->add_spell_to(wizard, known);
    EXPECT_TRUE(modal.titles.last().endsWith(
        QStringLiteral(" \u2014 Free mode: every spell, including ones this class cannot cast")));
    EXPECT_EQ(m_services.session().pending_changes().size(), 1u);

    // The × of a memorised spell removes it from that list only.
    QList<QPushButton*> removes = named<QPushButton>(content(*m_screen), "remove_spell");
    ASSERT_FALSE(removes.isEmpty());
    // Read before the click, because the click stages a change and the rebuild that follows may
    // delete the button.
    const QString tooltip = removes.last()->toolTip();
    // The Memorized block comes after the Known one, so the last button belongs to a memorised
    // spell.
    removes.last()->click();
    EXPECT_EQ(m_services.session().pending_changes().size(), 2u);
    EXPECT_FALSE(labels(*m_screen).contains(cap(QStringLiteral("Memorized \u2014 level 1 (3)"))));
    EXPECT_TRUE(labels(*m_screen).contains(cap(QStringLiteral("Memorized \u2014 level 1 (2)"))));
    EXPECT_TRUE(tooltip.startsWith(QStringLiteral("Remove ")));

    // Two changes are staged, the add and the removal, so it takes two undos. They are called on
    // the session rather than through the screen, hence the explicit refresh.
    ASSERT_TRUE(m_services.session().undo());
    ASSERT_TRUE(m_services.session().undo());
    m_screen->refresh();
    EXPECT_TRUE(m_services.session().pending_changes().empty());
    EXPECT_EQ(book()[0].lists, wizard.lists);
}

TEST_F(SpellbookScreenTest, ThePickerMarksKnownSpellsAlreadyKnownAndOffersThemNot)
{
    open(save_builder::synthetic_parts());
    m_services.m_editing = true;
    m_screen->refresh();
    {
        // Spell 27 joins the list (the table names spells 0 to 39 only).
        Modal modal;
        // The wizard's own spells lie outside the table, so nothing is marked yet. The inner scope
        // ends this Modal, and with it its hook, before the second is built.
        modal.pick = 27;
        m_screen->add_spell_to(book()[0], book()[0].lists[0]);
        EXPECT_TRUE(modal.unpickable.empty());
    }
    m_screen->refresh();
    // Read again so that the list passed on holds 27; a copy from before the add would not.
    const ClassSpellbook wizard = book()[0];
    const SpellList& known = wizard.lists[0];
    ASSERT_EQ(known.list_field, KNOWN1);

    Modal modal;
    modal.pick = 27;
    m_screen->add_spell_to(wizard, known);
    ASSERT_EQ(modal.unpickable.size(), 1u);
    EXPECT_EQ(modal.unpickable.begin()->first, 27);
    EXPECT_TRUE(modal.unpickable.begin()->second.endsWith(QStringLiteral("  (already known)")));
}

// Without any spell names (no game tables, no reference data) the box says the list is missing,
// not that the class casts nothing.
TEST_F(SpellbookScreenTest, WithoutASpellListTheBoxSaysTheListIsMissing)
{
    open(save_builder::synthetic_parts());
    m_services.m_hak.reset();
    // Installed reference data could supply the spell names instead, and the box under test would
    // not come up.
    if (!brinmarch::default_reference().spell_names.empty())
        GTEST_SKIP() << "reference data with spell names is installed";
    m_services.m_editing = true;
    m_screen->refresh();
    Modal modal;
    m_screen->add_spell_to(book()[0], book()[0].lists[0]);
    // One title only: the box takes the place of the picker, which never opens.
    ASSERT_EQ(modal.titles, QStringList{QStringLiteral("No spells to add")});
    EXPECT_TRUE(modal.texts[0].startsWith(QStringLiteral("No spell list was found"))) << modal.texts[0].toStdString();
    EXPECT_TRUE(m_services.session().pending_changes().empty());
}

TEST_F(SpellbookScreenTest, APrcSpellbookIsMarkedAndAsksBeforeEveryChange)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    // Entry 0 gets a class outside the base game and a copy of the wizard's known list, so the
    // character now has two books, and this one is the first.
    GffStruct& fighter =
        parts.module.root.get_list("Mod_PlayerList")->structs[0].get_list("ClassList")->structs[0];
    const GffStruct& wizard =
        parts.module.root.get_list("Mod_PlayerList")->structs[0].get_list("ClassList")->structs[1];
    fighter.set("Class", gff_fields::integer(200)); // not a class of the base game
    fighter.set("KnownList1", GffField::list(*wizard.get_list("KnownList1")));
    open(parts);
    m_services.m_editing = true;
    m_screen->choose_class(0);
    const ClassSpellbook prc = book()[0];
    ASSERT_FALSE(prc.is_base);
    EXPECT_TRUE(
        labels(*m_screen).contains(QStringLiteral("This is a PRC prestige spellbook. PRC rebuilds it from "
                                                  "its own data, so an edit here may not stick in-game.")));

    Modal modal;
    modal.answer = QMessageBox::No;
    modal.pick = 27;
    // A pick is set, so a No that was ignored would end in a staged spell. The two titles below
    // also show that the question comes before the picker.
    m_screen->add_spell_to(prc, prc.lists[0]);
    m_screen->remove_spell_from(prc, KNOWN1, 44);
    EXPECT_EQ(modal.titles, (QStringList{"PRC spellbook", "PRC spellbook"}));
    EXPECT_EQ(modal.texts[0],
              prc.class_name + QStringLiteral(" is a PRC class. PRC routes its casting through its "
                                              "own scripts and rebuilds the spellbook, so this edit "
                                              "may not stick in-game.\n\nStage it anyway?"));
    EXPECT_TRUE(m_services.session().pending_changes().empty());

    modal.answer = QMessageBox::Yes;
    m_screen->remove_spell_from(prc, KNOWN1, 44);
    EXPECT_EQ(m_services.session().pending_changes().size(), 1u);
    EXPECT_EQ(m_screen->chosen_class(), 0);
}

TEST_F(SpellbookScreenTest, AFailedEditShowsEditFailedAndTheEmptyBook)
{
    open(save_builder::synthetic_parts());
    m_services.m_editing = true;
    // Taken while the session still answers; book() would throw once m_fail is set.
    const ClassSpellbook wizard = book()[0];
    m_services.m_fail = true;
    Modal modal;
    m_screen->remove_spell_from(wizard, KNOWN1, 44);
    EXPECT_EQ(modal.titles, QStringList{"Edit failed"});
    EXPECT_EQ(modal.texts, QStringList{"The save went away"});
    m_screen->refresh();
    EXPECT_EQ(labels(*m_screen),
              (QStringList{"Spellbook", "This character has no caster class with a spellbook."}));
    // Looks at m_session directly because session() still throws.
    EXPECT_TRUE(m_services.m_session->pending_changes().empty());
}

TEST_F(SpellbookScreenTest, ATypedFilterSurvivesTheRebuildAndAppliesToEveryBlock)
{
    open(save_builder::synthetic_parts());
    m_services.m_editing = true;
    m_screen->refresh();
    const QList<QLineEdit*> fields =
        content(*m_screen)->findChildren<QLineEdit*>(QStringLiteral("spell_filter"));
    ASSERT_EQ(fields.size(), 2);
    const QString name = book()[0].lists[0].spells[1].second; // 107
    // The block typed in keeps 1 of its 3 rows and the other still shows all 3, so 4 are visible.
    fields[0]->setText(QStringLiteral("107"));
    // The block typed in filters at once; the other one at the next rebuild.
    EXPECT_EQ(visible_rows(*m_screen).size(), 4);
    EXPECT_EQ(visible_rows(*m_screen).first(), name);

    Modal modal;
    modal.pick = 27;
    m_screen->add_spell_to(book()[0], book()[0].lists[0]);
    EXPECT_EQ(m_screen->filter_text(), QStringLiteral("107"));
    for (QLineEdit* field : content(*m_screen)->findChildren<QLineEdit*>(QStringLiteral("spell_filter")))
        EXPECT_EQ(field->text(), QStringLiteral("107"));
    // One row per block. The new spell 27 is in the Known list, but its name and id don't contain
    // 107, so it stays hidden.
    EXPECT_EQ(visible_rows(*m_screen), (QStringList{name, name}));
}

TEST_F(SpellbookScreenTest, ARealCastersBookIsListedPerClassAndLevel)
{
    for (const char* file : {"gff/testsorcpc1.bic", "gff/testclericpc1.bic"}) {
        SCOPED_TRACE(file);
        const QString path = corpus::find(QString::fromLatin1(file));
        if (path.isEmpty()) GTEST_SKIP() << "no real character files (../shared/fixtures is absent)";
        save_builder::Parts parts = save_builder::parts_with_player(corpus::read(path));
        // The session from the previous file would otherwise still be open when open() selects the
        // new save.
        m_services.m_session.reset();
        m_services.m_editing = true;
        open(parts);
        const auto books = book();
        ASSERT_FALSE(books.empty());
        for (const ClassSpellbook& b : books) {
            m_screen->choose_class(b.class_index);
            std::set<int> levels;
            for (const SpellList& l : b.lists)
                levels.insert(l.level);
            for (int level : levels) {
                m_screen->choose_level(level);
                const QStringList shown = labels(*m_screen);
                int rows = 0;
                for (const SpellList& l : b.lists) {
                    if (l.level != level) continue;
                    // The row count on screen is the sum over the lists of this level, since their
                    // blocks are shown together.
                    rows += int(l.spells.size());
                    EXPECT_TRUE(shown.contains(cap(QStringLiteral("%1 \u2014 level %2 (%3)")
                                                       .arg(l.kind)
                                                       .arg(level)
                                                       .arg(l.spells.size()))));
                }
                EXPECT_EQ(content(*m_screen)->findChildren<QFrame*>(QStringLiteral("spell_row")).size(),
                          rows);
            }
        }
        // A known spell removed and one added, then both undone.
        const ClassSpellbook& first = books[0];
        // Takes the first list with a spell in it, because the removal below needs one to take
        // out.
        auto known = std::find_if(first.lists.begin(), first.lists.end(),
                                  [](const SpellList& l) { return !l.spells.empty(); });
        ASSERT_NE(known, first.lists.end());
        Modal modal;
        // Looks for an id from the table that the list lacks, as a spell already known can't be
        // picked again. With 0, 1 and 2 held, it settles on 3.
        for (int id = 0; id < SPELL_ROWS; ++id) {
            const bool held = std::any_of(known->spells.begin(), known->spells.end(),
                                          [&](const auto& s) { return s.first == id; });
            if (!held) {
                modal.pick = id;
                break;
            }
        }
        // first and known point into books, not into the session, so the removal leaves them
        // unchanged and the add can still use them.
        m_screen->remove_spell_from(first, known->list_field, known->spells[0].first);
        m_screen->add_spell_to(first, *known);
        EXPECT_EQ(m_services.session().pending_changes().size(), 2u);
        while (m_services.session().undo()) {
        }
        EXPECT_EQ(book(), books);
    }
}
