/*
 * Drives the change ledger, the panel that lists a session's staged and undone edits, through an
 * editor window over one save. A test records edits into the session, opens the panel or calls
 * notify_changed, and then compares the rows in the list's model, the count caption and the
 * window's footer with what it expects. Clicks and keys are sent as events, with row buttons hit
 * where the list places them. ScopedModalHook answers dialogs, so it has to be alive before the
 * action that opens one. The window, host and folder come from the OneSaveWindowTest fixture.
 */
#include "quillmoor/ui/window/change_ledger.h"

#include "brinmarch/game_data/character_reference.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/save_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/ledger_list.h"
#include "quillmoor/ui/window/ledger_rows.h"
#include "quillmoor/ui/window/one_save_window.h"
#include "quillmoor/ui/window/window.h"
#include "support/key_bif_builder.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QGraphicsDropShadowEffect>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace quillmoor;
using namespace quillmoor::ui;
using test_edits::NeedsValueFour;
using test_edits::path;
using test_edits::SetModuleInt;
using test_edits::SetSkill;
using test_edits::StageRow;

namespace {

// Runs once and fails on every replay, so a failed discard cannot even restore the session.
struct BreaksOnReplay {
    static constexpr const char* NAME = "test_ledger_breaks_on_replay";
    // The count sits behind a shared pointer because apply is const and because copies of the edit
    // have to share one count: the session is handed a temporary, so the object it runs is not the
    // one the test wrote.
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    void apply(SaveEditor& ed) const
    {
        // The first run reads 0 and goes on, the second reads 1 and throws. The count rises on a
        // throwing run as well, so no later replay can succeed.
        if ((*runs)++ > 0)
            throw SaveEditError(QStringLiteral("broke on replay"));
        // Staging a row makes the edit count in the ledger: together with the SetSkill recorded
        // before it, the caption reads "2 to write".
        ed.stage({QStringLiteral("variable"), {QStringLiteral("fragile")}, QStringLiteral("Fragile"), QString()});
    }
};

// Copied out of a dialog while it is open, so a test can look at the title and text once the
// dialog is gone.
struct Box {
    QString title;
    QString text;
};

// The longest run of pixels along one line of `area` that differ from `background`: a text drawn
// struck through makes one about as long as the text.
int longest_ink_run(const QImage& image, const QRect& area, const QColor& background)
{
    int longest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added up, giving 0 to 765. A pixel 10 off
            // in each channel makes 30 and still counts as background; one 15 off in each makes 45
            // and counts as ink.
            const int diff = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                             std::abs(c.blue() - background.blue());
            // One background pixel ends the run, so the gaps between letters keep plain text short
            // while an unbroken strike line goes on growing.
            run = diff > 40 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

class LedgerTest : public one_save_window::OneSaveWindowTest {
protected:
    void open()
    {
        // toggle() would close a panel that is already open, so it is called only for a hidden
        // one. The pump afterwards lets posted events run before a test reads the rows.
        if (!ledger().isVisible())
            ledger().toggle();
        ui_test::pump();
    }

    // A row as the list shows it.
    struct Shown {
        QString where, section, summary;
        bool undone = false;
        // Compares all four fields, so whole lists of rows can be checked with one EXPECT_EQ.
        bool operator==(const Shown&) const = default;
    };
    QList<Shown> rows() const
    {
        QList<Shown> out;
        // Reads the model's roles and not the painted lines, so a text the list cuts short still
        // comes back whole.
        const LedgerRows& model = *m_window->ledger()->rows();
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex at = model.index(i);
            out << Shown{at.data(LedgerRows::WhereRole).toString(), at.data(LedgerRows::SectionRole).toString(),
                         at.data(LedgerRows::SummaryRole).toString(), at.data(LedgerRows::UndoneRole).toBool()};
        }
        return out;
    }
    // Gives the first row with this name, or -1 when there is none; tests also use -1 to show that
    // a row is gone.
    int row_named(const QString& where) const
    {
        const QList<Shown> shown = rows();
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].where == where)
                return i;
        return -1;
    }

    // Clicks a row's Discard button where the list paints it.
    void click_discard(int row)
    {
        LedgerList* list = ledger().list();
        const QModelIndex at = ledger().rows()->index(row);
        // Scrolling comes before the rectangle is asked for: the button's place is in viewport
        // coordinates and moves with the scroll position.
        list->scrollTo(at);
        ui_test::pump();
        const QRect button = list->discard_rect(at);
        // A failed ASSERT leaves this helper only; the calling test is marked as failed but
        // carries on after the call.
        ASSERT_FALSE(button.isEmpty()) << "row " << row << " has no Discard button";
        ui_test::click(list->viewport(), button.center());
    }

    QString footer_caption() const
    {
        // The caption is found by its fixed beginning because the number after it changes; without
        // such a label the result is an empty string.
        for (QLabel* label : m_window->footer()->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("PENDING CHANGES")))
                return label->text();
        return {};
    }

};

} // namespace

TEST_F(LedgerTest, WithoutSessionShowsNothingStagedAndOpensNone)
{
    ASSERT_TRUE(window().ledger());
    EXPECT_FALSE(ledger().isVisible());
    window().toggle_ledger();
    ui_test::pump();
    ASSERT_TRUE(ledger().isVisible());
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("0 to write"));
    EXPECT_TRUE(ledger().empty_label()->isVisible());
    EXPECT_EQ(ledger().empty_label()->text(), QStringLiteral("Nothing staged yet."));
    EXPECT_FALSE(ledger().list()->isVisible());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(ledger().discard_all_button()->isEnabled());
    EXPECT_FALSE(ledger().save_button()->isEnabled());
    EXPECT_EQ(ledger().save_button()->toolTip(), QStringLiteral("Write these changes"));
    // Opening the panel must only look. session() starts a session when there is none, so a panel
    // that called it to fill its rows would show up here.
    EXPECT_FALSE(window().has_session());

    // The shadow lies on a frame of the same geometry right under the panel, not on the panel.
    EXPECT_FALSE(ledger().graphicsEffect());
    QWidget* backing = ledger().backing();
    ASSERT_TRUE(backing);
    EXPECT_TRUE(backing->isVisible());
    EXPECT_EQ(backing->geometry(), ledger().geometry());
    const QObjectList siblings = window().children();
    // Among siblings the order of the children is the stacking order, later ones on top. Being
    // next to each other means that no other child can lie between the shadow's frame and the
    // panel.
    EXPECT_EQ(siblings.indexOf(backing) + 1, siblings.indexOf(&ledger()));
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(backing->graphicsEffect());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->blurRadius(), 30);
    // The negative x offset casts the shadow to the left, over the window's content, as the panel
    // sits at the right edge.
    EXPECT_EQ(shadow->offset(), QPointF(-8, 0));
    EXPECT_EQ(shadow->color(), QColor(0, 0, 0, 128));

    // Panel and backing are separate widgets, so closing has to hide both or a shadow would stay
    // behind.
    ui_test::click(ledger().close_button());
    EXPECT_FALSE(ledger().isVisible());
    EXPECT_FALSE(backing->isVisible());
    window().toggle_ledger();
    EXPECT_TRUE(ledger().isVisible());
    window().toggle_ledger();
    EXPECT_FALSE(ledger().isVisible());
}

TEST_F(LedgerTest, StagedRowsComeFirstAndUndoneOnesLastStruckThrough)
{
    window().session().record(SetSkill{3, 9});
    window().session().record(SetModuleInt{path({{"VarTable", 0}}), "Value", 4});
    window().session().record(StageRow{QStringLiteral("store"), QStringLiteral("Store"), QStringLiteral("MarkUp 120"), 1});
    // Takes back the last edit alone, the Store row: two changes stay staged and one becomes
    // undone.
    ASSERT_TRUE(window().session().undo());
    window().notify_changed();
    open();

    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("2 to write · 1 undone (not written)"));
    EXPECT_TRUE(ledger().discard_all_button()->isEnabled());
    EXPECT_TRUE(ledger().save_button()->isEnabled());
    // The skill row gives its old and new value, 8 and 9, and the raw field its path with 3 and 4.
    // The undone Store row comes last.
    const QList<Shown> expected = {
        {QStringLiteral("Skills"), QStringLiteral("Character"), QStringLiteral("8 → 9"), false},
        {QStringLiteral("module.ifo: VarTable[0]/Value"), QStringLiteral("Raw Data (GFF)"), QStringLiteral("3 → 4"), false},
        {QStringLiteral("Store"), QStringLiteral("Area Contents"), QStringLiteral("MarkUp 120"), true},
    };
    ASSERT_EQ(rows(), expected);
    LedgerList* list = ledger().list();
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Changes"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QModelIndex at = ledger().rows()->index(i);
        const bool undone = expected[i].undone;
        // Undone changes are written faint and struck through; the section text never is.
        for (auto part : {LedgerList::Part::Where, LedgerList::Part::Summary}) {
            const LedgerList::TextStyle look = list->text_style(at, part);
            EXPECT_EQ(look.font.strikeOut(), undone);
            if (undone) {
                EXPECT_EQ(look.colour, QColor(tok(Tok::TEXT_3)));
            }
        }
        // A staged row's name has the normal text colour; the faint one marks undone rows.
        EXPECT_EQ(list->text_style(at, LedgerList::Part::Where).colour, QColor(tok(undone ? Tok::TEXT_3 : Tok::TEXT)));
        EXPECT_FALSE(list->text_style(at, LedgerList::Part::Section).font.strikeOut());
        const QString spoken = at.data(Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(spoken.startsWith(expected[i].where + QStringLiteral(", ") + expected[i].section)) << spoken.toStdString();
        EXPECT_EQ(spoken.endsWith(QStringLiteral("undone — not written")), undone) << spoken.toStdString();

        // Only a staged change has its Discard button, with its tooltip.
        const QRect button = list->discard_rect(at);
        // An empty rectangle is how the list says that a row has no button, so emptiness has to
        // match the undone flag.
        EXPECT_EQ(button.isEmpty(), undone);
        if (!undone) {
            EXPECT_TRUE(list->visualRect(at).contains(button));
            EXPECT_EQ(list->tooltip_at(button.center()), QStringLiteral("Drop this change, keeping the rest"));
            EXPECT_EQ(at.data(Qt::AccessibleDescriptionRole).toString(),
                      QStringLiteral("Discard: Drop this change, keeping the rest"));
        }
        // As painted: the struck line runs the length of the text, where no letter does.
        const QImage painted = list->viewport()->grab().toImage();
        for (auto part : {LedgerList::Part::Where, LedgerList::Part::Summary}) {
            const QString text = part == LedgerList::Part::Where ? expected[i].where : expected[i].summary;
            const int width = QFontMetrics(list->text_style(at, part).font).horizontalAdvance(text);
            const int run = longest_ink_run(painted, list->part_rect(at, part), QColor(tok(Tok::INSET)));
            // For a text 100 pixels wide, a struck one needs an unbroken run of at least 80 and a
            // plain one must stay under 60. The gap between the limits leaves room for differences
            // between fonts.
            if (undone)
                EXPECT_GE(run, width * 8 / 10) << text.toStdString();
            else
                EXPECT_LT(run, width * 6 / 10) << text.toStdString();
        }
        // The lines cut short by eliding show their full text as tooltips.
        const QRect box = list->visualRect(at);
        // The two probes hit the two text lines of the row: 14 pixels below its top for the name,
        // 20 above its bottom for the summary.
        EXPECT_EQ(list->tooltip_at(QPoint(box.left() + 20, box.top() + 14)), expected[i].where);
        EXPECT_EQ(list->tooltip_at(QPoint(box.left() + 20, box.bottom() - 20)), expected[i].summary);
    }
}

TEST_F(LedgerTest, FirstLineNamesWhereOrKindAndTheSectionOrKind)
{
    struct Case {
        QString kind, where, first_line, section;
    };
    // An empty place falls back to the kind on the first line, and a kind with no section title
    // shows the kind itself there. So "hak" without a place reads "hak" twice, while "raw" without
    // one still gets "Raw Data (GFF)".
    const Case cases[] = {
        {QStringLiteral("hak"), QStringLiteral("Hak list"), QStringLiteral("Hak list"), QStringLiteral("hak")},
        {QStringLiteral("raw"), QString(), QStringLiteral("raw"), QStringLiteral("Raw Data (GFF)")},
        {QStringLiteral("area-variable"), QStringLiteral("Bree Market"), QStringLiteral("Bree Market"),
         QStringLiteral("Area Contents")},
        {QStringLiteral("hak"), QString(), QStringLiteral("hak"), QStringLiteral("hak")},
    };
    qint64 id = 0;
    // The id counts up so that the rows stay distinct even where kind and text are the same.
    for (const Case& c : cases)
        window().session().record(StageRow{c.kind, c.where, QStringLiteral("x"), ++id});
    open();
    const QList<Shown> shown = rows();
    ASSERT_EQ(shown.size(), int(std::size(cases)));
    // All of these rows are staged, so they stand in the order of recording and row i belongs to
    // case i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE((cases[i].kind + QLatin1Char('/') + cases[i].where).toStdString());
        EXPECT_EQ(shown[int(i)].where, cases[i].first_line);
        EXPECT_EQ(shown[int(i)].section, cases[i].section);
    }
}

TEST_F(LedgerTest, FeatRowsAreNamedByThePlayersGame)
{
    // With feat names in the shipped reference, the names shown would not have to come from the
    // game folder, and the test would prove nothing.
    if (!brinmarch::default_reference().feat_names.empty())
        GTEST_SKIP() << "the shipped reference names feats itself";
    // The game the host names: six base feats, labels only.
    const QString game = QDir(m_dir.path()).filePath(QStringLiteral("game"));
    // Writes a small game install whose feat table has rows 0 to 5. Feat 5 can then be named from
    // it, and feat 9 lies past its end.
    ASSERT_TRUE(fixtures::write_install(
        game, {{QStringLiteral("data\\base.bif"),
                {{QStringLiteral("feat"), 2017,
                  "2DA V2.0\n\n   LABEL\n0 Alertness\n1 Ambidexterity\n2 Armor\n3 Blind_Fight\n4 Cleave\n"
                  "5 Dodge\n"}}}}));
    m_host.m_ctx.game_root = game;
    add_feat(window().session(), 5); // the character holds 2, 3 and 4
    add_feat(window().session(), 9);
    window().notify_changed();
    open();
    const QList<Shown> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    // Row 5 of the table carries the label "Dodge".
    EXPECT_EQ(shown[0].where, QStringLiteral("Dodge"));
    EXPECT_EQ(shown[0].summary, QStringLiteral("add feat"));
    // No row 9 exists, so the number itself is shown and the row still appears.
    EXPECT_EQ(shown[1].where, QStringLiteral("Unknown feat 9"));
    EXPECT_EQ(shown[1].summary, QStringLiteral("add feat (PRC — may not persist)"));
}

TEST_F(LedgerTest, DiscardingTheOnlyChangeFromItsRowKeepsTheLedgerOpenAndClearsTheFooter)
{
    window().set_edit_mode(true);
    window().session().record(SetSkill{3, 9});
    window().notify_changed();
    open();
    ASSERT_EQ(footer_caption(), QStringLiteral("PENDING CHANGES (1)"));
    ASSERT_TRUE(window().nav_row(QStringLiteral("character"))->is_dirty());
    int boxes = 0;
    // Answers and counts whatever dialog comes up. Without the hook an unexpected modal dialog
    // would wait for a user and hang the test instead of failing it.
    ScopedModalHook hook([&](QDialog&) {
        ++boxes;
        return int(QMessageBox::Ok);
    });
    click_discard(0);
    EXPECT_EQ(boxes, 0); // nothing is asked first

    EXPECT_TRUE(ledger().isVisible());
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("0 to write"));
    // isVisibleTo asks whether the label would show whenever the panel does, so the answer depends
    // on the label's own state.
    EXPECT_TRUE(ledger().empty_label()->isVisibleTo(&ledger()));
    EXPECT_FALSE(ledger().list()->isVisibleTo(&ledger()));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(footer_caption(), QStringLiteral("PENDING CHANGES (0)"));
    // The mark in the navigation goes together with the last change of that section, without a
    // further notify_changed from the test.
    EXPECT_FALSE(window().nav_row(QStringLiteral("character"))->is_dirty());
    EXPECT_FALSE(window().session().has_edits());
}

TEST_F(LedgerTest, DiscardingOneRowOfALevelAsksFirstAndUndoBringsTheLevelBack)
{
    window().set_edit_mode(true);
    SaveEditor& session = window().session();
    // Recorded outside the level, so it is the one change that must survive when the level is
    // discarded.
    session.record(SetSkill{3, 9});
    {
        // Edits recorded while this object lives form one group. The inner braces end it before
        // the panel is opened, so the group is complete by then.
        const SaveEditor::Flow level(session);
        session.record(StageRow{QStringLiteral("reclass"), QStringLiteral("Level 15"),
                                QStringLiteral("Wizard → Fighter  ·  kept previous class's benefits"), 14});
        session.record(SetSkill{1, 7});
        session.record(SetSkill{2, 8});
    }
    window().notify_changed();
    open();
    ASSERT_EQ(ledger().count_label()->text(), QStringLiteral("4 to write"));
    const QList<Shown> all = rows();
    // Looks for the skill change to 7, which is inside the level but is not its leading row:
    // discarding from a member has to reach the whole group.
    const int skill_row = [&] {
        for (int i = 0; i < all.size(); ++i)
            if (all[i].summary.endsWith(QStringLiteral("→ 7")) && all[i].where == QStringLiteral("Skills"))
                return i;
        return -1;
    }();
    // Stops here if the row was not found, so that -1 is not passed on to click_discard.
    ASSERT_GE(skill_row, 0);

    std::vector<Box> boxes;
    // The hook reads this by reference, so the same hook cancels the first question and agrees to
    // the second.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    std::optional<QMessageBox::StandardButton> default_button;
    ScopedModalHook hook([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        boxes.push_back({dialog.windowTitle(), box ? box->text() : QString()});
        if (box && box->defaultButton())
            default_button = box->standardButton(box->defaultButton());
        return int(answer);
    });
    click_discard(skill_row);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Discard the whole level?"));
    // The level is named by its leading row, with the note after the dot left out. The 3 counts
    // that row and the two skill changes recorded with it.
    EXPECT_TRUE(boxes[0].text.startsWith(
        QStringLiteral("This change is part of “Level 15: Wizard → Fighter” (3 changes). Discard the whole level?")))
        << boxes[0].text.toStdString();
    // Cancel is the default button, so pressing Enter without reading keeps the changes.
    EXPECT_EQ(default_button, QMessageBox::Cancel);
    // Cancelled: every row stays.
    EXPECT_EQ(rows(), all);
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("4 to write"));

    answer = QMessageBox::Discard;
    click_discard(skill_row);
    ASSERT_EQ(boxes.size(), 2u);
    // Four changes less the three of the level leave the first skill edit.
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("1 to write"));
    ASSERT_TRUE(window().undo_button()->isEnabled());
    window().undo_button()->click();
    // Compares with the list saved before the discard, so the undo has to restore the rows' order
    // and texts as well as their number.
    EXPECT_TRUE(ui_test::pump_until([&] { return rows() == all; }));
    EXPECT_EQ(footer_caption(), QStringLiteral("PENDING CHANGES (4)"));
    ASSERT_TRUE(window().redo_button()->isEnabled());
    window().redo_button()->click();
    EXPECT_TRUE(ui_test::pump_until([&] { return ledger().count_label()->text() == QStringLiteral("1 to write"); }));
    EXPECT_EQ(boxes.size(), 2u) << "redo asks nothing";
}

// An open ledger is not built anew at each press: after undo, redo, a row's discard and a new
// edit it shows what a ledger built from scratch shows, and the list hears only of the rows the
// press changed; the rows it left alone stay where they were.
TEST_F(LedgerTest, RowsKeptAcrossPressesShowWhatAFreshLedgerShows)
{
    // Takes the panel as an argument so that the open ledger and a fresh one are put into words by
    // the same code.
    auto describe = [](ChangeLedger& panel) {
        QStringList out;
        const LedgerRows& model = *panel.rows();
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex at = model.index(i);
            out << at.data(LedgerRows::WhereRole).toString() + QLatin1Char('|') +
                       at.data(LedgerRows::SummaryRole).toString() + QLatin1Char('|') +
                       at.data(LedgerRows::SectionRole).toString() +
                       (at.data(LedgerRows::UndoneRole).toBool() ? QStringLiteral("|undone") : QString());
        }
        return out;
    };
    // Builds a second panel on the same window, fills it from nothing and drops it again. It gives
    // the expected rows for whatever state the session is in.
    auto fresh = [&] {
        ChangeLedger panel(window());
        panel.refresh();
        return describe(panel);
    };
    window().set_edit_mode(true);
    SaveEditor& session = window().session();
    for (qint64 id = 1; id <= 6; ++id)
        session.record(StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
    window().notify_changed();
    open();
    ASSERT_EQ(describe(ledger()), fresh());

    int touched = 0; // rows inserted and removed
    bool reset = false;
    const LedgerRows* model = ledger().rows();
    // Both ends of the range are included, hence the + 1: first 3 and last 4 make two rows.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        touched += last - first + 1;
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        touched += last - first + 1;
    });
    // A reset would give the right rows too, but it invalidates every persistent index and makes
    // the view start over, so it counts as a failure.
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { reset = true; });

    struct Step {
        const char* what;
        std::function<void()> act;
        int rows;
        int touched;
    };
    // Two undos leave four staged and two undone rows, and the redo makes that five and one. Each
    // moves one row, counted as a removal and an insertion. Discarding Variable 2 also drops the
    // undone row, so four stay; the new edit adds one, and discarding all removes the five.
    const std::vector<Step> steps = {
        {"undo", [&] { window().undo(); }, 6, 2}, // the newest row goes, and comes back undone
        {"undo again", [&] { window().undo(); }, 6, 2},
        {"redo", [&] { window().redo(); }, 6, 2},
        {"a row's discard", [&] { click_discard(row_named(QStringLiteral("Variable 2"))); }, 4, 2}, // the undone row goes with it
        {"a new edit drops redo",
         [&] {
             session.record(StageRow{QStringLiteral("store"), QStringLiteral("Store"), QStringLiteral("MarkUp 120"), 9});
             window().notify_changed();
         },
         5, 1},
        {"discard all",
         [&] {
             // The hook lives just for this step, which is the one expected to ask a question.
             ScopedModalHook hook([](QDialog&) { return int(QMessageBox::Discard); });
             window().discard_all();
         },
         0, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A persistent index follows its row through insertions and removals and turns invalid
        // when the row is removed. It therefore shows whether Variable 1 was kept or was taken out
        // and put back.
        const QPersistentModelIndex first = model->index(row_named(QStringLiteral("Variable 1")));
        // Cleared before each step, so the count covers that step's signals alone.
        touched = 0;
        step.act();
        ui_test::pump();
        EXPECT_EQ(describe(ledger()), fresh());
        EXPECT_EQ(rows().size(), step.rows);
        EXPECT_EQ(touched, step.touched);
        EXPECT_FALSE(reset);
        // The last step empties the list, so there is no first row left to follow.
        if (step.rows > 0) {
            EXPECT_TRUE(first.isValid());
            EXPECT_EQ(first.row(), 0);
        }
    }
    EXPECT_TRUE(ledger().empty_label()->isVisible());
}

TEST_F(LedgerTest, DiscardKeepsTheScrollPosition)
{
    // Forty rows are more than the panel can show at once, so there is something to scroll.
    for (qint64 id = 1; id <= 40; ++id)
        window().session().record(
            StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
    open();
    LedgerList* list = ledger().list();
    QScrollBar* bar = list->verticalScrollBar();
    // If the range were shorter, setValue(200) would be clamped and the comparison at the end
    // would fail for the wrong reason.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    ui_test::pump();
    // The row under the middle of the list, in sight.
    const QModelIndex middle = list->indexAt(list->viewport()->rect().center());
    ASSERT_TRUE(middle.isValid());
    // The name is read before the click, because a plain model index must not be used once the
    // model has changed.
    const QString where = middle.data(LedgerRows::WhereRole).toString();
    ui_test::click(list->viewport(), list->discard_rect(middle).center());
    ui_test::pump();
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("39 to write"));
    EXPECT_EQ(row_named(where), -1);
    // The rows below move up to fill the gap while the scroll value itself stays the same.
    EXPECT_EQ(list->verticalScrollBar()->value(), 200);
}

TEST_F(LedgerTest, StaysPinnedToTheRightEdgeOnResize)
{
    open();
    // The toolbar alone asks for more than 1000 pixels; the ledger must follow any width.
    window().setMinimumSize(400, 300);
    window().resize(1000, 700);
    // The new size may arrive some turns later. The result of the wait is not used, as the ASSERT
    // below checks the size itself.
    ui_test::pump_until([&] { return window().size() == QSize(1000, 700); });
    ASSERT_EQ(window().size(), QSize(1000, 700));
    // The panel is 420 wide and starts 52 below the top: 1000 - 420 gives x = 580, and 700 - 52
    // gives the height 648.
    EXPECT_EQ(ledger().geometry(), QRect(580, 52, 420, 648));
    EXPECT_EQ(ledger().backing()->geometry(), QRect(580, 52, 420, 648));

    // A hidden ledger does not follow; it is placed again when shown.
    ledger().toggle();
    window().resize(1100, 760);
    ui_test::pump_until([&] { return window().size() == QSize(1100, 760); });
    // Still the place for the old window size, which does no harm while the panel is hidden.
    EXPECT_EQ(ledger().geometry(), QRect(580, 52, 420, 648));
    ledger().toggle();
    // Placed for the new size on showing: 1100 - 420 = 680 and 760 - 52 = 708.
    EXPECT_EQ(ledger().geometry(), QRect(680, 52, 420, 708));
}

TEST_F(LedgerTest, FailedDiscardReportsAndShowsTheRealState)
{
    struct Case {
        const char* name;
        bool breaks_restore;
        QString error;
        QString count;
        bool session_kept;
    };
    const Case cases[] = {
        // Refused, the session left as it was: the user keeps every change.
        {"refused", false, QStringLiteral("cannot be discarded"), QStringLiteral("2 to write"), true},
        // A later edit that breaks on every replay: the session is put back as it stood all the
        // same, not dropped with every change in it.
        {"breaks on replay", true, QStringLiteral("broke on replay"), QStringLiteral("2 to write"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with a new session, so edits left from the one before do not count.
        window().drop_session();
        window().set_edit_mode(true);
        if (c.breaks_restore) {
            // Dropping the skill edit means replaying what was recorded after it. BreaksOnReplay
            // has had its one good run when it was recorded, so it throws at the replay.
            window().session().record(SetSkill{3, 9});
            window().session().record(BreaksOnReplay{});
        } else {
            // Dropping the first edit would put Value back from 4 to 3, while the edit recorded
            // after it relies on the 4, so the discard is refused.
            window().session().record(SetModuleInt{path({{"VarTable", 0}}), "Value", 4});
            window().session().record(NeedsValueFour{});
        }
        window().notify_changed();
        open();
        ASSERT_EQ(ledger().count_label()->text(), QStringLiteral("2 to write"));

        std::vector<Box> boxes;
        ScopedModalHook hook([&](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            boxes.push_back({dialog.windowTitle(), box ? box->text() : QString()});
            return int(QMessageBox::Ok);
        });
        // Row 0 is the earlier of the two edits, which brings the later one into play; discarding
        // the later one would not test this.
        click_discard(0);

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Discard failed"));
        EXPECT_TRUE(boxes[0].text.contains(c.error)) << boxes[0].text.toStdString();
        EXPECT_EQ(window().has_session(), c.session_kept);
        EXPECT_TRUE(ledger().isVisible());
        EXPECT_EQ(ledger().count_label()->text(), c.count);
        EXPECT_EQ(rows().size(), c.session_kept ? 2 : 0);
        // The footer has to agree with the panel after a failure too, since both report on the
        // same session.
        EXPECT_EQ(footer_caption(), QStringLiteral("PENDING CHANGES (%1)").arg(c.session_kept ? 2 : 0));
        EXPECT_EQ(window().save_as_button()->isEnabled(), c.session_kept);
        // Closes the panel so that open() in the next round shows it afresh on the new session.
        ledger().toggle();
    }
}

TEST_F(LedgerTest, FooterActionsGoThroughTheWindow)
{
    window().set_edit_mode(true);
    window().session().record(SetSkill{3, 9});
    window().notify_changed();
    open();

    int saves = 0;
    {
        // "Save…" hides the ledger, then asks the window's Save as New, which opens its dialog.
        ScopedModalHook hook([&](QDialog& dialog) {
            // The check runs inside the hook, while the dialog is up, because visibility
            // afterwards would not tell which of the two came first.
            if (qobject_cast<SaveDialog*>(&dialog)) {
                ++saves;
                EXPECT_FALSE(window().ledger()->isVisible());
            }
            // Rejecting the dialog leaves the edit unsaved, so the second half still has one
            // change to discard.
            return int(QDialog::Rejected);
        });
        ui_test::click(ledger().save_button());
    }
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(ledger().isVisible());

    open();
    QStringList titles;
    // Starts as Cancel and turns to Discard later; the hook reads it by reference, so both answers
    // are tried with one hook.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    ScopedModalHook hook([&](QDialog& dialog) {
        titles << dialog.windowTitle();
        return int(answer);
    });
    ui_test::click(ledger().discard_all_button());
    EXPECT_EQ(titles, QStringList{QStringLiteral("Discard changes?")});
    // After Cancel the change is still staged.
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("1 to write"));
    answer = QMessageBox::Discard;
    ui_test::click(ledger().discard_all_button());
    EXPECT_TRUE(ledger().isVisible());
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("0 to write"));
    EXPECT_FALSE(ledger().discard_all_button()->isEnabled());
    EXPECT_EQ(footer_caption(), QStringLiteral("PENDING CHANGES (0)"));
}

TEST_F(LedgerTest, RebuildingTheWindowLeavesANewHiddenLedger)
{
    window().session().record(SetSkill{3, 9});
    open();
    // A QPointer turns null when its object is deleted, so the old panel and its backing can be
    // watched without touching freed memory.
    QPointer<ChangeLedger> old = window().ledger();
    QPointer<QWidget> old_backing = old->backing();
    // Changing the theme through the window rebuilds its content, and with it the ledger, which
    // starts out hidden even though the old one was open.
    window().set_theme(QStringLiteral("light"));
    // The old widgets may be deleted some turns later, so events run until the pointer is null.
    ui_test::pump_until([&] { return old.isNull(); });
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(old_backing.isNull());
    ASSERT_TRUE(window().ledger());
    EXPECT_FALSE(window().ledger()->isVisible());
    EXPECT_FALSE(window().ledger()->backing()->isVisible());

    // The new panel paints its rows in the new palette.
    open();
    ASSERT_EQ(rows().size(), 1);
    const QModelIndex first = ledger().rows()->index(0);
    // tok_in names the light palette outright, so the expected colour does not depend on which
    // theme is current.
    EXPECT_EQ(ledger().list()->text_style(first, LedgerList::Part::Where).colour, QColor(tok_in(QStringLiteral("light"), Tok::TEXT)));
    EXPECT_EQ(ledger().list()->text_style(first, LedgerList::Part::Summary).colour, QColor(tok_in(QStringLiteral("light"), Tok::TEXT_2)));
    ledger().toggle();
    // The theme is shared by the process, so it goes back to dark for the tests that follow.
    set_theme(QStringLiteral("dark"));
}

// Escape closes the open panel wherever the focus is in the window, and the focus goes back to
// where it was before the panel opened.
TEST_F(LedgerTest, EscapeClosesThePanel)
{
    // A widget reports hasFocus() only in the active window, so the focus checks below need this
    // first.
    ASSERT_TRUE(ui_test::show_active(m_window.get()));
    window().set_edit_mode(true);
    window().session().record(SetSkill{3, 9});
    window().notify_changed();
    QPushButton* review = window().review_button();
    struct Case {
        const char* name;
        // A function and not a pointer, so the widget is looked up once the panel is open.
        std::function<QWidget*()> target;
        bool focus_back;
    };
    const Case cases[] = {
        {"the list", [&]() -> QWidget* { return ledger().list(); }, true},
        {"the Close button", [&]() -> QWidget* { return ledger().close_button(); }, true},
        {"the Save button", [&]() -> QWidget* { return ledger().save_button(); }, true},
        {"the footer, outside the panel", [&]() -> QWidget* { return review; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the focus a known place to return to before each opening.
        review->setFocus();
        ASSERT_TRUE(review->hasFocus());
        ui_test::click(review);
        ASSERT_TRUE(ledger().isVisible());
        EXPECT_TRUE(ledger().list()->hasFocus()); // the keyboard goes to the panel
        QWidget* target = c.target();
        target->setFocus();
        ui_test::key(target, Qt::Key_Escape);
        EXPECT_FALSE(ledger().isVisible());
        EXPECT_FALSE(ledger().backing()->isVisible());
        EXPECT_TRUE(review->hasFocus());
        // Escape closes the panel and must not reach the edits, so the change is still there.
        EXPECT_TRUE(window().session().has_edits()); // nothing else happened
    }
}

// Enter or Space on the current row discards it, as a click on its Discard button does; an
// undone row has none.
TEST_F(LedgerTest, KeyboardDiscardsTheCurrentRow)
{
    ASSERT_TRUE(ui_test::show_active(m_window.get()));
    window().set_edit_mode(true);
    for (qint64 id = 1; id <= 4; ++id)
        window().session().record(
            StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
    // Undone before the panel opens, so Variable 4 is listed last as a row that cannot be
    // discarded.
    window().undo();
    open();
    LedgerList* list = ledger().list();
    ASSERT_TRUE(list->hasFocus());
    // Opening the panel makes the first row current, so the keys work without a click.
    ASSERT_EQ(list->currentIndex().row(), 0);
    auto wheres = [&] {
        QStringList out;
        for (const Shown& row : rows())
            out << row.where + (row.undone ? QStringLiteral(" (undone)") : QString());
        return out;
    };
    ASSERT_EQ(wheres(), (QStringList{"Variable 1", "Variable 2", "Variable 3", "Variable 4 (undone)"}));

    struct Step {
        const char* what;
        int current;
        Qt::Key key;
        QStringList left;
    };
    // Enter on the undone row changes nothing. Space on row 1 drops Variable 2, and the undone
    // Variable 4 goes with it. Variable 3 then stands at row 1 and goes next, which leaves
    // Variable 1 at row 0 for the last step.
    const Step steps[] = {
        {"Enter on an undone row", 3, Qt::Key_Return, {"Variable 1", "Variable 2", "Variable 3", "Variable 4 (undone)"}},
        {"Space on the second row", 1, Qt::Key_Space, {"Variable 1", "Variable 3"}},
        {"Return on the last", 1, Qt::Key_Return, {"Variable 1"}},
        {"keypad Enter on the only one", 0, Qt::Key_Enter, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        list->setCurrentIndex(ledger().rows()->index(step.current));
        // A space bar press carries the text " " as a real one does; for the other keys an empty
        // text is enough.
        ui_test::key(list, step.key, step.key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        ui_test::pump();
        EXPECT_EQ(wheres(), step.left);
        EXPECT_TRUE(ledger().isVisible());
    }
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("0 to write"));
    // The emptied list gives the keyboard to the panel's Close button.
    EXPECT_TRUE(ledger().close_button()->hasFocus());
}

// The list's keys are a list's: Home and End go to the first and the last row, with Ctrl or
// without, as in the Open Save list.
TEST_F(LedgerTest, HomeAndEndMoveToTheFirstAndTheLastRow)
{
    for (qint64 id = 1; id <= 40; ++id)
        window().session().record(
            StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
    open();
    LedgerList* list = ledger().list();
    ASSERT_TRUE(list->hasFocus());
    struct Case {
        const char* what;
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int to;
    };
    // With forty rows the last one is 39. The keypad modifier must make no difference, and Down
    // shows that an ordinary key still moves by one row, from 5 to 6.
    const Case cases[] = {
        {"End", 5, Qt::Key_End, Qt::NoModifier, 39},
        {"Home", 30, Qt::Key_Home, Qt::NoModifier, 0},
        {"keypad End", 5, Qt::Key_End, Qt::KeypadModifier, 39},
        {"Ctrl+End", 5, Qt::Key_End, Qt::ControlModifier, 39},
        {"Ctrl+Home", 30, Qt::Key_Home, Qt::ControlModifier, 0},
        {"Down", 5, Qt::Key_Down, Qt::NoModifier, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the starting row anew, so a case does not depend on where the one before it ended.
        list->setCurrentIndex(ledger().rows()->index(c.from));
        ui_test::key(list, c.key, {}, c.mods);
        ui_test::pump();
        EXPECT_EQ(list->currentIndex().row(), c.to);
        // The row moved to is in sight.
        EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
    }
}

// A player discarding a run of rows by Enter stays in place: the next row takes the current
// row's place and the view does not move.
TEST_F(LedgerTest, DiscardByEnterKeepsTheCurrentRowsPlaceAndTheView)
{
    ASSERT_TRUE(ui_test::show_active(m_window.get()));
    window().set_edit_mode(true);
    for (qint64 id = 1; id <= 40; ++id)
        window().session().record(
            StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
    open();
    LedgerList* list = ledger().list();
    ASSERT_TRUE(list->hasFocus());
    QScrollBar* bar = list->verticalScrollBar();
    // The range has to stay above 300 at the start, or the scroll value set next would be clamped.
    ASSERT_GT(bar->maximum(), 300);
    bar->setValue(300);
    ui_test::pump();
    // The first row wholly in sight: the row above it is partly hidden, so a current row moving
    // up would scroll the view.
    int place = list->indexAt(QPoint(10, 1)).row() + 1;
    // An index that is not valid has row -1, which would make place 0; the check catches that as
    // well as a list that did not scroll.
    ASSERT_GT(place, 0);
    list->setCurrentIndex(ledger().rows()->index(place));
    // Making the row current must not have scrolled the view, or the later comparisons with 300
    // would mean nothing.
    ASSERT_EQ(bar->value(), 300);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Read before the key press: the row now below the current one is the one expected to take
        // its place.
        const QString next = ledger().rows()->index(place + 1).data(LedgerRows::WhereRole).toString();
        ui_test::key(list, Qt::Key_Return);
        ui_test::pump();
        // Forty rows less one for each press: 39, then 38, then 37.
        EXPECT_EQ(rows().size(), 39 - n);
        EXPECT_EQ(list->currentIndex().row(), place);
        EXPECT_EQ(list->currentIndex().data(LedgerRows::WhereRole).toString(), next);
        EXPECT_EQ(bar->value(), 300);
    }
    // At the end of the list the last row left takes the place.
    const int last = int(rows().size()) - 1;
    // With 37 rows left the last is row 36; once it is discarded no row follows, so row 35 becomes
    // current.
    list->setCurrentIndex(ledger().rows()->index(last));
    ui_test::key(list, Qt::Key_Return);
    ui_test::pump();
    EXPECT_EQ(list->currentIndex().row(), last - 1);
}

// A press on a row's Discard that is let go elsewhere discards nothing, as with any button.
TEST_F(LedgerTest, DiscardNeedsPressAndReleaseOnTheButton)
{
    window().session().record(SetSkill{3, 9});
    open();
    LedgerList* list = ledger().list();
    const QRect button = list->discard_rect(ledger().rows()->index(0));
    ASSERT_FALSE(button.isEmpty());
    ui_test::mouse(list->viewport(), QEvent::MouseButtonPress, button.center());
    // One button width to the left of the centre lies half a width outside the button's left edge.
    ui_test::mouse(list->viewport(), QEvent::MouseButtonRelease, button.center() - QPoint(button.width(), 0));
    EXPECT_EQ(rows().size(), 1);
    EXPECT_TRUE(window().session().has_edits());
}

// However long the session, the open panel holds the same few widgets; a closed one lets go of
// its rows and reads nothing at the presses that follow, and opens again on the rows as they are.
TEST_F(LedgerTest, AClosedPanelHoldsNoRowsAndAnOpenOneNoWidgetPerRow)
{
    window().set_edit_mode(true);
    SaveEditor& session = window().session();
    // Tells the window once after the whole batch and not after each row, which matters with about
    // two thousand of them.
    auto stage = [&](qint64 from, qint64 to) {
        for (qint64 id = from; id <= to; ++id)
            session.record(StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
        window().notify_changed();
    };
    // findChildren leaves out the panel itself, hence the + 1.
    auto widgets = [&] { return ledger().findChildren<QWidget*>().size() + 1; };
    stage(1, 2);
    open();
    const qsizetype few = widgets();
    ledger().toggle();
    // Staged while the panel is closed, so the rows have to be read when it opens again.
    stage(3, 2000);
    open();
    EXPECT_EQ(rows().size(), 2000);
    // The same number with 2000 rows as with 2 shows that rows are painted by the list and have no
    // widgets of their own.
    EXPECT_EQ(widgets(), few);

    ledger().toggle();
    EXPECT_EQ(ledger().rows()->rowCount(), 0);
    EXPECT_EQ(ledger().rows()->staged_count(), 0u);
    window().undo();
    // The undo reaches the window, but the closed panel's model stays empty.
    EXPECT_EQ(ledger().rows()->rowCount(), 0);
    open();
    // One of the 2000 changes was undone while the panel was closed, and the newly opened panel
    // already counts it.
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("1999 to write · 1 undone (not written)"));
    EXPECT_EQ(rows().size(), 2000);
    EXPECT_TRUE(rows().last().undone);
}

// Tab walks the panel's Close button, its list as one stop and its two footer buttons, in the
// order they show.
TEST_F(LedgerTest, TabWalksThePanelWithTheListAsOneStop)
{
    for (qint64 id = 1; id <= 50; ++id)
        window().session().record(
            StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
    open();
    QList<QWidget*> chain;
    QWidget* w = ledger().close_button();
    // The focus chain is a ring, so the walk ends when it is back at the Close button. Widgets
    // outside the panel and those that do not take Tab are passed over but still followed.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && ledger().isAncestorOf(w))
            chain << w;
        w = w->nextInFocusChain();
    } while (w != ledger().close_button());
    // Four stops in all: fifty rows add none of their own, as the list takes the focus as a whole.
    EXPECT_EQ(chain, (QList<QWidget*>{ledger().close_button(), ledger().list(), ledger().discard_all_button(),
                                      ledger().save_button()}));
}
