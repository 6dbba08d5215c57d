// The Quests & World State screen over a stand-in window: the module variables it lists, its
// paging and search, and the edits it stages.
#include "brinmarch/errors.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/property_editor_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/screens/quests_screen.h"
#include "quillmoor/ui/screens/screen_table.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/window.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/corpus.h"
#include "support/demo_save.h"
#include "support/gff_fields.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include "quests_fixtures.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using namespace quillmoor;
using namespace quillmoor::ui;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;
using namespace gff_fields;
using namespace quests_fixtures;

namespace
{

// While the flag is set, every call to session() here throws instead of opening or returning a
// session. The m_session member can still be looked at directly, which is how pending() counts
// changes without meeting the exception.
struct StandIn : ui_test::StandInServices {
    bool m_unreadable = false;

    SaveEditor& session() override
    {
        // The message starts in lower case on purpose of the check in
        // AnEditOfAModuleNoLongerReadableSaysWhy, which expects "Module.ifo is truncated" in the
        // box: the screen's path from exception to dialog raises the first letter.
        if (m_unreadable) throw brinmarch::FormatError(QStringLiteral("module.ifo is truncated"));
        return StandInServices::session();
    }
};

// Records each dialog's title and label, and answers it through `answer`.
struct Seen {
    // For a dialog that is neither a message box nor an input prompt, such as the number editor,
    // text stays empty and just the title is recorded.
    QString title;
    QString text;
};

// The hook captures this, so an object must stay where it was made for as long as the hook is
// installed. The hook is declared last so that seen and answer exist before it and outlive it.
struct Dialogs {
    std::vector<Seen> seen;
    std::function<int(QDialog&)> answer;
    ScopedModalHook hook{[this](QDialog& dialog) {
        // Message boxes are recorded and closed with Ok before `answer` is consulted, so an answer
        // is never handed an error box. type_text depends on that, because its dialog must be an
        // input prompt.
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            seen.push_back({box->windowTitle(), box->text()});
            return int(QMessageBox::Ok);
        }
        if (auto* prompt = qobject_cast<QInputDialog*>(&dialog))
            seen.push_back({prompt->windowTitle(), prompt->labelText()});
        else
            seen.push_back({dialog.windowTitle(), {}});
        // With no answer set, a prompt or editor is cancelled, so a dialog a test did not plan for
        // stages nothing.
        return answer ? answer(dialog) : int(QDialog::Rejected);
    }};
};

// Works on QInputDialog alone, since the result of the cast is used without a check. It fits the
// float and string variables; whole numbers open a PropertyEditDialog and need an answer of their
// own.
int type_text(const QString& typed, QDialog& dialog)
{
    qobject_cast<QInputDialog*>(&dialog)->setTextValue(typed);
    return int(QDialog::Accepted);
}

class QuestsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // to write a save into a folder that was never made.
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
    }

    // Replaces the module's VarTable in the otherwise synthetic save, so the list given is exactly
    // what the screen has to show. An empty list gives a module with no variables.
    void open(GffList vars)
    {
        save_builder::Parts parts = save_builder::synthetic_parts();
        parts.module.root.set("VarTable", GffField::list(std::move(vars)));
        open(parts);
    }
    // The save goes to disk and into the services before the screen is built, because the screen
    // reads through them. A session already open is not dropped here: a test that opens a second
    // save first assigns a new StandIn to m_services.
    void open(const save_builder::Parts& parts)
    {
        const QString saves = m_dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        m_services.m_save = SaveGame{save_builder::write_save(saves, QStringLiteral("000001 - Hero"), parts)};
        m_screen = std::make_unique<QuestsScreen>(m_services);
    }

    // With nothing to list, the area holds a plain label in place of the rows; the search under it
    // then finds nothing and the result is empty, as it is when there is no widget at all.
    QList<QFrame*> rows() const
    {
        QWidget* list = m_screen->list_area()->widget();
        return list ? list->findChildren<QFrame*>(QStringLiteral("quests_row")) : QList<QFrame*>{};
    }
    // Looks among the rows built so far, so a variable on a page not yet shown gives nullptr, the
    // same as an unknown name.
    QFrame* row_named(const QString& name) const
    {
        for (QFrame* row : rows())
            if (row->findChild<QLabel*>(QStringLiteral("quests_name"))->text() == name) return row;
        return nullptr;
    }
    // Returns nullptr once the button is gone, which is how the tests tell that no further rows
    // are waiting.
    QPushButton* button(const char* name) const
    {
        QWidget* list = m_screen->list_area()->widget();
        return list ? list->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    // Reads the variables back from the session and not from the labels, so a check on the stored
    // value does not lean on what the screen shows. Indexes follow the order in which the test
    // built its list.
    std::vector<Variable> variables() { return module_variables(m_services.session()); }
    // Looks at m_session directly so that counting neither opens a session nor throws while the
    // module is marked unreadable. No session counts as 0 changes.
    int pending() const
    {
        return m_services.m_session ? int(m_services.m_session->pending_changes().size()) : 0;
    }
    // Runs the row's Edit button under `answer` and rebuilds, as the window would.
    std::vector<Seen> edit(const QString& name, std::function<int(QDialog&)> answer)
    {
        // The hook lives for this call alone and covers both the click and the refresh, so a
        // dialog raised by either ends up in the returned list.
        Dialogs dialogs;
        dialogs.answer = std::move(answer);
        QFrame* row = row_named(name);
        // An ASSERT cannot be used in a function that returns a value, so a missing row is
        // reported here and the click below is skipped. The returned list is then empty unless the
        // refresh raises a dialog.
        EXPECT_TRUE(row) << name.toStdString();
        if (row) row->findChild<QPushButton*>(QStringLiteral("quests_edit"))->click();
        // The refresh may replace the edited row with a new widget, so callers look rows up again
        // by name afterwards instead of keeping the old pointer.
        m_screen->refresh();
        return dialogs.seen;
    }

    // Members are destroyed in reverse order: the screen goes before the services it works
    // through, and the folder holding the save goes last.
    QTemporaryDir m_dir;
    StandIn m_services;
    std::unique_ptr<QuestsScreen> m_screen;
};

} // namespace

// Walks 700 variables through the pages: 300 rows at first, 600 after one press, then 700, at
// which point both buttons disappear.
TEST_F(QuestsScreenTest, PagesOfThreeHundredAndASearchStartsAgain)
{
    GffList vars;
    for (int i = 0; i < 700; ++i)
        vars.structs.push_back(
            variable(QStringLiteral("nVar%1").arg(i).toLatin1().constData(), 1, integer(i)));
    open(std::move(vars));

    EXPECT_EQ(m_screen->caption()->text(), QStringLiteral("MODULE VARIABLES \u2014 700 OF 700"));
    EXPECT_EQ(rows().size(), 300);
    ASSERT_TRUE(button("quests_more"));
    EXPECT_EQ(button("quests_more")->text(), QStringLiteral("Show 300 more"));
    EXPECT_EQ(button("quests_all")->text(), QStringLiteral("Show all 700"));
    EXPECT_EQ(button("quests_all")->toolTip(), QStringLiteral("Build every remaining row at once"));

    button("quests_more")->click();
    // The further rows are waited for by running the event loop, not expected the moment click()
    // returns. The searches below, in contrast, are checked straight after the text is set.
    EXPECT_TRUE(ui_test::pump_until([&] { return rows().size() == 600; })) << rows().size();
    // The button offers what is left when that is less than a page: 700 - 600 = 100.
    EXPECT_EQ(button("quests_more")->text(), QStringLiteral("Show 100 more"));
    button("quests_all")->click();
    EXPECT_TRUE(ui_test::pump_until([&] { return rows().size() == 700; })) << rows().size();
    EXPECT_FALSE(button("quests_more"));
    EXPECT_FALSE(button("quests_all"));

    // A search goes back to the first page and matches names and values alike.
    m_screen->search_field()->setText(QStringLiteral("NVAR6"));
    // The typed capitals still match, so case is ignored. The hits are nVar6, nVar60 to nVar69 and
    // nVar600 to nVar699: 1 + 10 + 100 = 111, few enough for a single page.
    EXPECT_EQ(m_screen->shown(), QUESTS_PAGE);
    EXPECT_EQ(m_screen->caption()->text(), QStringLiteral("MODULE VARIABLES \u2014 111 OF 700"));
    EXPECT_EQ(rows().size(), 111);
    // Both the name nVar699 and the value 699 contain the text, and the row is still listed once.
    m_screen->search_field()->setText(QStringLiteral("699"));
    ASSERT_EQ(rows().size(), 1);
    m_screen->search_field()->setText(QStringLiteral("no such thing"));
    EXPECT_EQ(m_screen->caption()->text(), QStringLiteral("MODULE VARIABLES \u2014 0 OF 700"));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(button("quests_more"));
    // Showing a save opens its session but stages nothing.
    EXPECT_EQ(pending(), 0);
}

TEST_F(QuestsScreenTest, RowsShowTypeAndCutValueAndLockWhatCannotBeTyped)
{
    const QString long_text = QString(60, QLatin1Char('a'));
    GffStruct location(1);
    location.set("Area", dword(7));
    GffList vars;
    vars.structs = {variable("nStage", 1, integer(3)), variable("fRatio", 2, real(0.1f)),
                    variable("sLong", 3, text(long_text.toLatin1().constData())),
                    variable("oBoss", 4, dword(0x7f000001)),
                    variable("lCamp", 5, GffField::structure(location))};
    open(std::move(vars));

    struct Case {
        const char* name;
        QString type;
        QString value;
        bool editable;
    };
    // The expected texts pin the formatting: a float reads 0.1 and not its longer binary
    // expansion, 60 letters are cut to 48 with no mark added, and the object id 0x7f000001 is
    // written in decimal as 2130706433.
    const Case cases[] = {
        {"nStage", QStringLiteral("int"), QStringLiteral("3"), true},
        {"fRatio", QStringLiteral("float"), QStringLiteral("0.1"), true},
        {"sLong", QStringLiteral("string"), QString(48, QLatin1Char('a')), true},
        {"oBoss", QStringLiteral("object"), QStringLiteral("2130706433"), false},
        {"lCamp", QStringLiteral("location"), QStringLiteral("(location)"), false},
    };
    for (const bool editing : {false, true}) {
        m_services.m_editing = editing;
        m_screen->refresh();
        ASSERT_EQ(rows().size(), 5);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (editing ? " editing" : " viewing"));
            QFrame* row = row_named(QString::fromLatin1(c.name));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("quests_type"))->text(), c.type);
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("quests_value"))->text(), c.value);
            QLabel* locked = row->findChild<QLabel*>(QStringLiteral("quests_locked"));
            // The lock depends on the variable's type alone and is there in both modes, while the
            // Edit button needs an editable type and editing mode together.
            EXPECT_EQ(bool(locked), !c.editable);
            if (locked) {
                EXPECT_FALSE(locked->toolTip().isEmpty());
            }
            EXPECT_EQ(bool(row->findChild<QPushButton*>(QStringLiteral("quests_edit"))),
                      editing && c.editable);
        }
    }
    // The cut counts characters, so a pair of UTF-16 halves is never split.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    // The clef is one character but two UTF-16 units, so a cut to 3 characters keeps a string of 4
    // units. Counting units would end the text in half a pair.
    EXPECT_EQ(cut_to_chars(QStringLiteral("ab") + clef + QStringLiteral("cd"), 3),
              QStringLiteral("ab") + clef);
    EXPECT_EQ(cut_to_chars(QStringLiteral("abc"), 48), QStringLiteral("abc"));
}

TEST_F(QuestsScreenTest, EditsStageThroughTheSessionAndUndo)
{
    GffList vars;
    vars.structs = {variable("nStage", 1, integer(3)), variable("fRatio", 2, real(0.1f)),
                    variable("sName", 3, text("Aldo"))};
    open(std::move(vars));
    m_services.m_editing = true;
    m_screen->refresh();

    // Accepting a prompt or the number editor unchanged stages nothing, so 0.1 keeps its bits.
    for (const char* name : {"fRatio", "sName", "nStage"}) {
        SCOPED_TRACE(name);
        const std::vector<Seen> seen =
            edit(QString::fromLatin1(name), [](QDialog&) { return int(QDialog::Accepted); });
        ASSERT_EQ(seen.size(), 1u);
        // The type decides the dialog: a whole number opens the number editor, titled "Edit
        // Value", while a float or a string opens a text prompt, titled "Edit Variable".
        EXPECT_EQ(seen[0].title, QString::fromLatin1(name) == QLatin1String("nStage")
                                     ? QStringLiteral("Edit Value")
                                     : QStringLiteral("Edit Variable"));
        EXPECT_EQ(pending(), 0);
    }
    EXPECT_EQ(std::get<float>(variables()[1].value), 0.1f);

    // Text that is no number is refused under "Edit failed" and stages nothing.
    const std::vector<Seen> refused =
        edit(QStringLiteral("fRatio"), [](QDialog& d) { return type_text(QStringLiteral("x"), d); });
    // Two dialogs are expected, in this order: the prompt, which closes as accepted with "x" in
    // it, and then the error box raised when that text cannot be turned into a float.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].text, QStringLiteral("fRatio"));
    EXPECT_EQ(refused[1].title, QStringLiteral("Edit failed"));
    EXPECT_EQ(pending(), 0);

    edit(QStringLiteral("fRatio"), [](QDialog& d) { return type_text(QStringLiteral("2.75"), d); });
    edit(QStringLiteral("sName"), [](QDialog& d) { return type_text(QStringLiteral("Berend"), d); });
    // nStage is edited last so that the single undo further down takes back this edit and leaves
    // the other two staged.
    edit(QStringLiteral("nStage"), [](QDialog& d) {
        auto* editor = qobject_cast<PropertyEditDialog*>(&d);
        EXPECT_TRUE(editor);
        if (!editor) return int(QDialog::Rejected);
        // The limits are those of a signed 32-bit integer, and -5 then shows that a negative
        // number gets through the editor, the session and the row's label.
        EXPECT_EQ(editor->spin()->range().min, -2147483648LL);
        EXPECT_EQ(editor->spin()->range().max, 2147483647ULL);
        editor->spin()->set_value(WholeNumber(-5));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(pending(), 3);
    std::vector<Variable> now = variables();
    EXPECT_EQ(std::get<float>(now[1].value), 2.75f);
    EXPECT_EQ(now[1].value_text(), QStringLiteral("2.75"));
    EXPECT_EQ(now[2].value_text(), QStringLiteral("Berend"));
    EXPECT_EQ(now[0].value_text(), QStringLiteral("-5"));
    QFrame* staged = row_named(QStringLiteral("nStage"));
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->property("staged").toBool());
    EXPECT_EQ(staged->findChild<QLabel*>(QStringLiteral("quests_value"))->text(), QStringLiteral("-5"));

    // Undo is called on the session directly, so the screen learns of it through the refresh that
    // follows.
    ASSERT_TRUE(m_services.session().undo());
    m_screen->refresh();
    EXPECT_EQ(variables()[0].value_text(), QStringLiteral("3"));
    // Reading a property that was never set on a widget also gives false, so this holds whether
    // the mark was cleared or the row was built anew.
    EXPECT_FALSE(row_named(QStringLiteral("nStage"))->property("staged").toBool());
    EXPECT_TRUE(row_named(QStringLiteral("sName"))->property("staged").toBool());
}

// A module read for the list that cannot be read when a row's Edit is pressed says why, under
// "Edit failed", and stages nothing.
TEST_F(QuestsScreenTest, AnEditOfAModuleNoLongerReadableSaysWhy)
{
    GffList vars;
    vars.structs = {variable("nStage", 1, integer(3))};
    open(std::move(vars));
    m_services.m_editing = true;
    m_screen->refresh();
    ASSERT_TRUE(row_named(QStringLiteral("nStage")));
    // The flag goes up after the row has been built, so the failure comes from the session call
    // made by the press. The refresh inside edit() runs with the flag up as well and must not
    // raise a second dialog.
    m_services.m_unreadable = true;
    const std::vector<Seen> seen = edit(QStringLiteral("nStage"), [](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Edit failed"));
    EXPECT_EQ(seen[0].text, QStringLiteral("Module.ifo is truncated"));
    m_services.m_unreadable = false;
    EXPECT_EQ(pending(), 0);
}

TEST_F(QuestsScreenTest, NoVariablesOrAnUnreadableModuleSayWhy)
{
    struct Case {
        bool unreadable;
        QString text;
    };
    const Case cases[] = {
        {false, QStringLiteral("This module keeps no persistent variables.")},
        {true, QStringLiteral("This save's module state could not be read.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unreadable);
        m_services = StandIn{};
        m_services.m_unreadable = c.unreadable;
        open(GffList{});
        // The message is the list area's own widget, not a label inside a list, so the cast fails
        // if rows or an empty container were put there.
        auto* shown = qobject_cast<QLabel*>(m_screen->list_area()->widget());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(), c.text);
        EXPECT_TRUE(m_screen->caption()->text().isEmpty());
        EXPECT_TRUE(m_screen->search_field()->isHidden());
        EXPECT_TRUE(rows().isEmpty());
    }
}

TEST_F(QuestsScreenTest, ARealCastersSaveTakesAVariableEditAndUndoesIt)
{
    for (const char* caster : {"gff/testsorcpc1.bic", "gff/testclericpc1.bic"}) {
        SCOPED_TRACE(caster);
        const QString path = corpus::find(QString::fromLatin1(caster));
        // Skipping leaves the whole test, so the second file is not tried when the first is
        // missing.
        if (path.isEmpty()) GTEST_SKIP() << "no game-file fixtures";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        save_builder::Parts parts = save_builder::parts_with_player(file.readAll());
        m_services = StandIn{};
        // Both passes write a save of the same name, so the folder is emptied and made again to
        // keep files of the first save out of the second.
        m_dir.remove();
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        open(parts);
        m_services.m_editing = true;
        m_screen->refresh();

        const std::vector<Variable> all = variables();
        // Comparing the counts directly requires the save's variables to fit on one page of 300.
        ASSERT_EQ(rows().size(), qsizetype(all.size()));
        // The second variable has to be a whole number, since the answer below rejects anything
        // but the number editor, and must not already be 4242, since an unchanged value stages
        // nothing.
        const QString before = all[1].value_text();
        edit(all[1].name, [](QDialog& d) {
            auto* editor = qobject_cast<PropertyEditDialog*>(&d);
            if (!editor) return int(QDialog::Rejected);
            editor->spin()->set_value(WholeNumber(4242));
            return int(QDialog::Accepted);
        });
        EXPECT_EQ(pending(), 1);
        EXPECT_EQ(variables()[1].value_text(), QStringLiteral("4242"));
        EXPECT_TRUE(row_named(all[1].name)->property("staged").toBool());
        ASSERT_TRUE(m_services.session().undo());
        m_screen->refresh();
        EXPECT_EQ(variables()[1].value_text(), before);
        EXPECT_FALSE(row_named(all[1].name)->property("staged").toBool());
    }
}

// An edit changes one row of hundreds: that row alone changes, where it stands, and the Tab key
// runs from the row above through it to the row below as before.
TEST_F(QuestsScreenTest, AnEditChangesOnlyTheRowItStagedInItsPlace)
{
    // The numbers are padded to two digits, nStep00 to nStep39, so the names have one width.
    GffList vars;
    for (int i = 0; i < 40; ++i)
        vars.structs.push_back(variable(QStringLiteral("nStep%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData(), 1,
                                        integer(i)));
    open(std::move(vars));
    m_services.m_editing = true;
    m_screen->refresh();
    const QList<QFrame*> before = rows();
    ASSERT_EQ(before.size(), 40);
    std::vector<QString> sheets;
    for (QFrame* row : before)
        sheets.push_back(row->styleSheet());

    // The value is captured by copy because the returned answer is run after set_to has finished.
    auto set_to = [](int value) {
        return [value](QDialog& d) {
            auto* editor = qobject_cast<PropertyEditDialog*>(&d);
            if (!editor) return int(QDialog::Rejected);
            editor->spin()->set_value(WholeNumber(value));
            return int(QDialog::Accepted);
        };
    };
    edit(QStringLiteral("nStep20"), set_to(99));
    ASSERT_EQ(pending(), 1);
    QWidget* list = m_screen->list_area()->widget();
    // Position is read from the layout because findChildren follows the order of the child list,
    // where a replacement row would come after the older ones even when it is shown in the right
    // place.
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    auto shown_at = [&](int i) { return qobject_cast<QFrame*>(layout->itemAt(i)->widget()); };
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        QFrame* shown = shown_at(i);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("quests_name"))->text(),
                  QStringLiteral("nStep%1").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(shown->property("staged").toBool(), i == 20);
        EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("quests_value"))->text(),
                  i == 20 ? QStringLiteral("99") : QString::number(i));
        EXPECT_EQ(shown->styleSheet() != sheets[i], i == 20);
        EXPECT_EQ(bool(shown->findChild<QWidget*>(QStringLiteral("quests_dot"))), i == 20);
    }
    auto edit_of = [&](int i) { return shown_at(i)->findChild<QPushButton*>(QStringLiteral("quests_edit")); };
    // Skips widgets that do not take focus from Tab. Qt's focus chain is a ring, so the walk comes
    // back to the button it started from if nothing else qualifies.
    auto next_stop = [](QWidget* w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    // Qt puts a new widget at the end of the focus chain, so a rebuilt row needs its Tab order set
    // again; otherwise Tab would go from row 19 straight to row 21.
    EXPECT_EQ(next_stop(edit_of(19)), edit_of(20));
    EXPECT_EQ(next_stop(edit_of(20)), edit_of(21));

    // Edited again from the same row, the dialog opens on the value the row now shows.
    std::vector<Seen> seen = edit(QStringLiteral("nStep20"), [](QDialog& d) {
        auto* editor = qobject_cast<PropertyEditDialog*>(&d);
        EXPECT_TRUE(editor);
        // The row was first built with 20, so an editor still holding the variable as it was then
        // would open on the wrong number.
        if (editor) EXPECT_EQ(editor->spin()->value(), WholeNumber(99));
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(seen.size(), 1u);

    // Undone, the row goes back to how it was; turning editing off builds the list anew.
    ASSERT_TRUE(m_services.session().undo());
    m_screen->refresh();
    EXPECT_FALSE(row_named(QStringLiteral("nStep20"))->property("staged").toBool());
    EXPECT_FALSE(row_named(QStringLiteral("nStep20"))->findChild<QWidget*>(QStringLiteral("quests_dot")));
    EXPECT_EQ(row_named(QStringLiteral("nStep20"))->styleSheet(), sheets[20]);
    // Row 21 is the same widget as before the edit, so neither the staging nor the undo rebuilt
    // its neighbour. The pointer is compared and not followed, since the old widget may be gone.
    EXPECT_EQ(row_named(QStringLiteral("nStep21")), before[21]);
    m_services.m_editing = false;
    m_screen->refresh();
    EXPECT_NE(row_named(QStringLiteral("nStep21")), before[21]);
    EXPECT_FALSE(row_named(QStringLiteral("nStep21"))->findChild<QPushButton*>(QStringLiteral("quests_edit")));
}
