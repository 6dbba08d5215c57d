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
#include "quillmoor/ui/window/window.h"
#include "support/key_bif_builder.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quillmoor;
using namespace quillmoor::ui;
using test_edits::path;
using test_edits::SetModuleInt;
using test_edits::SetSkill;
using test_edits::StageRow;

namespace {

// Needs the first module variable at 4, as an edit built on an earlier one would.
struct NeedsValueFour {
    static constexpr const char* NAME = "test_ledger_needs_four";
    void apply(SaveEditor& ed) const
    {
        if (ed.module_root().get_list("VarTable")->structs[0].get_int("Value") != 4)
            throw SaveEditError(QStringLiteral("the variable is not 4"));
        ed.stage({QStringLiteral("variable"), {QStringLiteral("dependent")}, QStringLiteral("Dependent"),
                  QStringLiteral("needs 4")});
    }
};

// Runs once and fails on every replay, so a failed discard cannot even restore the session.
struct BreaksOnReplay {
    static constexpr const char* NAME = "test_ledger_breaks_on_replay";
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    void apply(SaveEditor& ed) const
    {
        if ((*runs)++ > 0)
            throw SaveEditError(QStringLiteral("broke on replay"));
        ed.stage({QStringLiteral("variable"), {QStringLiteral("fragile")}, QStringLiteral("Fragile"), QString()});
    }
};

struct Box {
    QString title;
    QString text;
};

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        m_host.m_ctx.game_user_dir = m_dir.path();
        const QString saves = QDir(m_dir.path()).filePath(QStringLiteral("saves"));
        QDir().mkpath(saves);
        const QString folder =
            save_builder::write_save(saves, QStringLiteral("000001 - Hero"), save_builder::synthetic_parts());
        m_window = std::make_unique<SaveEditorWindow>(std::vector<SaveGame>{SaveGame{folder, QStringLiteral("Bree")}},
                                                      &m_host, nullptr, ScreenBuilders{});
        m_window->resize(1200, 800);
        m_window->show();
        ui_test::pump();
    }

    void TearDown() override
    {
        m_window.reset();
        ui_test::pump();
    }

    SaveEditorWindow& window() { return *m_window; }
    ChangeLedger& ledger() { return *m_window->ledger(); }

    void open()
    {
        if (!ledger().isVisible())
            ledger().toggle();
        ui_test::pump();
    }

    QList<QFrame*> rows() const
    {
        // The rows the list holds, in order; a dropped row waits a turn to be deleted.
        QList<QFrame*> out;
        QLayout* list = m_window->ledger()->scroll_area()->widget()->layout();
        for (int i = 0; i < list->count(); ++i)
            if (auto* f = qobject_cast<QFrame*>(list->itemAt(i)->widget());
                f && f->objectName() == QLatin1String("ledger_row"))
                out << f;
        return out;
    }

    static QString text_of(QWidget* row, const char* name)
    {
        if (auto* eliding = row->findChild<ElidingLabel*>(QLatin1String(name)))
            return eliding->full_text();
        auto* label = row->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    QString footer_caption() const
    {
        for (QLabel* label : m_window->footer()->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("PENDING CHANGES")))
                return label->text();
        return {};
    }

    QTemporaryDir m_dir;
    ui_test::TestHost m_host;
    std::unique_ptr<SaveEditorWindow> m_window;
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
    auto* empty = ledger().scroll_area()->widget()->findChild<QLabel*>(QStringLiteral("ledger_empty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), QStringLiteral("Nothing staged yet."));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(ledger().discard_all_button()->isEnabled());
    EXPECT_FALSE(ledger().save_button()->isEnabled());
    EXPECT_EQ(ledger().save_button()->toolTip(), QStringLiteral("Write these changes"));
    EXPECT_FALSE(window().has_session());

    // The shadow lies on a frame of the same geometry right under the panel, not on the panel.
    EXPECT_FALSE(ledger().graphicsEffect());
    QWidget* backing = ledger().backing();
    ASSERT_TRUE(backing);
    EXPECT_TRUE(backing->isVisible());
    EXPECT_EQ(backing->geometry(), ledger().geometry());
    const QObjectList siblings = window().children();
    EXPECT_EQ(siblings.indexOf(backing) + 1, siblings.indexOf(&ledger()));
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(backing->graphicsEffect());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->blurRadius(), 30);
    EXPECT_EQ(shadow->offset(), QPointF(-8, 0));
    EXPECT_EQ(shadow->color(), QColor(0, 0, 0, 128));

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
    ASSERT_TRUE(window().session().undo());
    window().notify_changed();
    open();

    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("2 to write · 1 undone (not written)"));
    EXPECT_TRUE(ledger().discard_all_button()->isEnabled());
    EXPECT_TRUE(ledger().save_button()->isEnabled());
    const QList<QFrame*> shown = rows();
    ASSERT_EQ(shown.size(), 3);
    struct Expected {
        QString where, section, summary;
        bool undone;
    };
    const Expected expected[] = {
        {QStringLiteral("Skills"), QStringLiteral("Character"), QStringLiteral("8 → 9"), false},
        {QStringLiteral("module.ifo: VarTable[0]/Value"), QStringLiteral("Raw Data (GFF)"), QStringLiteral("3 → 4"), false},
        {QStringLiteral("Store"), QStringLiteral("Area Contents"), QStringLiteral("MarkUp 120"), true},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QFrame* row = shown[i];
        EXPECT_EQ(text_of(row, "ledger_where"), expected[i].where);
        EXPECT_EQ(text_of(row, "ledger_section"), expected[i].section);
        EXPECT_EQ(text_of(row, "ledger_summary"), expected[i].summary);
        EXPECT_EQ(row->property("undone").toBool(), expected[i].undone);
        auto* discard = row->findChild<QPushButton*>(QStringLiteral("ledger_discard"));
        const bool struck = row->findChild<QLabel*>(QStringLiteral("ledger_where"))->styleSheet().contains(
            QStringLiteral("line-through"));
        EXPECT_EQ(struck, expected[i].undone);
        if (expected[i].undone) {
            EXPECT_FALSE(discard);
            EXPECT_EQ(text_of(row, "ledger_undone"), QStringLiteral("undone — not written"));
            EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("ledger_summary"))->styleSheet().contains(tok(Tok::TEXT_3)));
        } else {
            ASSERT_TRUE(discard);
            EXPECT_EQ(discard->text(), QStringLiteral("Discard"));
            EXPECT_EQ(discard->toolTip(), QStringLiteral("Drop this change, keeping the rest"));
            EXPECT_FALSE(row->findChild<QLabel*>(QStringLiteral("ledger_undone")));
        }
    }
}

TEST_F(LedgerTest, FirstLineNamesWhereOrKindAndTheSectionOrKind)
{
    struct Case {
        QString kind, where, first_line, section;
    };
    const Case cases[] = {
        {QStringLiteral("hak"), QStringLiteral("Hak list"), QStringLiteral("Hak list"), QStringLiteral("hak")},
        {QStringLiteral("raw"), QString(), QStringLiteral("raw"), QStringLiteral("Raw Data (GFF)")},
        {QStringLiteral("area-variable"), QStringLiteral("Bree Market"), QStringLiteral("Bree Market"),
         QStringLiteral("Area Contents")},
        {QStringLiteral("hak"), QString(), QStringLiteral("hak"), QStringLiteral("hak")},
    };
    qint64 id = 0;
    for (const Case& c : cases)
        window().session().record(StageRow{c.kind, c.where, QStringLiteral("x"), ++id});
    open();
    const QList<QFrame*> shown = rows();
    ASSERT_EQ(shown.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE((cases[i].kind + QLatin1Char('/') + cases[i].where).toStdString());
        EXPECT_EQ(text_of(shown[int(i)], "ledger_where"), cases[i].first_line);
        EXPECT_EQ(text_of(shown[int(i)], "ledger_section"), cases[i].section);
    }
}

TEST_F(LedgerTest, FeatRowsAreNamedByThePlayersGame)
{
    if (!brinmarch::default_reference().feat_names.empty())
        GTEST_SKIP() << "the shipped reference names feats itself";
    // The game the host names: six base feats, labels only.
    const QString game = QDir(m_dir.path()).filePath(QStringLiteral("game"));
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
    const QList<QFrame*> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(text_of(shown[0], "ledger_where"), QStringLiteral("Dodge"));
    EXPECT_EQ(text_of(shown[0], "ledger_summary"), QStringLiteral("add feat"));
    EXPECT_EQ(text_of(shown[1], "ledger_where"), QStringLiteral("Unknown feat 9"));
    EXPECT_EQ(text_of(shown[1], "ledger_summary"), QStringLiteral("add feat (PRC — may not persist)"));
}

TEST_F(LedgerTest, DiscardingTheOnlyChangeFromItsRowKeepsTheLedgerOpenAndClearsTheFooter)
{
    window().set_edit_mode(true);
    window().session().record(SetSkill{3, 9});
    window().notify_changed();
    open();
    ASSERT_EQ(footer_caption(), QStringLiteral("PENDING CHANGES (1)"));
    ASSERT_TRUE(window().nav_row(QStringLiteral("character"))->is_dirty());
    QPointer<QWidget> old_row = rows().value(0);

    int boxes = 0;
    ScopedModalHook hook([&](QDialog&) {
        ++boxes;
        return int(QMessageBox::Ok);
    });
    auto* discard = rows().value(0)->findChild<QPushButton*>(QStringLiteral("ledger_discard"));
    ASSERT_TRUE(discard);
    ui_test::click(discard);
    EXPECT_EQ(boxes, 0); // nothing is asked first

    EXPECT_TRUE(ledger().isVisible());
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("0 to write"));
    EXPECT_TRUE(ledger().scroll_area()->widget()->findChild<QLabel*>(QStringLiteral("ledger_empty")));
    EXPECT_EQ(footer_caption(), QStringLiteral("PENDING CHANGES (0)"));
    EXPECT_FALSE(window().nav_row(QStringLiteral("character"))->is_dirty());
    EXPECT_FALSE(window().session().has_edits());
    // The row that held the clicked button goes away safely a turn later.
    ui_test::pump_until([&] { return old_row.isNull(); });
    EXPECT_TRUE(old_row.isNull());
}

// An open ledger is not built anew at each press: after undo, redo, a row's discard and a new
// edit it shows what a ledger built from scratch shows, and the rows the press left alone are the
// same widgets.
TEST_F(LedgerTest, RowsKeptAcrossPressesShowWhatAFreshLedgerShows)
{
    auto describe = [](ChangeLedger& panel) {
        QStringList out;
        for (QFrame* row : panel.scroll_area()->widget()->findChildren<QFrame*>(QStringLiteral("ledger_row")))
            out << text_of(row, "ledger_where") + QLatin1Char('|') + text_of(row, "ledger_summary") +
                       QLatin1Char('|') + text_of(row, "ledger_section") +
                       (row->property("undone").toBool() ? QStringLiteral("|undone") : QString());
        QStringList in_layout_order;
        QLayout* list = panel.scroll_area()->widget()->layout();
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* w = list->itemAt(i)->widget(); w && w->objectName() == QLatin1String("ledger_row"))
                in_layout_order << text_of(w, "ledger_where") + QLatin1Char('|') + text_of(w, "ledger_summary") +
                                       QLatin1Char('|') + text_of(w, "ledger_section") +
                                       (w->property("undone").toBool() ? QStringLiteral("|undone") : QString());
        EXPECT_EQ(out.size(), in_layout_order.size());
        return in_layout_order;
    };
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
    auto row_named = [&](const QString& where) -> QFrame* {
        for (QFrame* row : rows())
            if (text_of(row, "ledger_where") == where) return row;
        return nullptr;
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        int rows;
    };
    const std::vector<Step> steps = {
        {"undo", [&] { window().undo(); }, 6},
        {"undo again", [&] { window().undo(); }, 6},
        {"redo", [&] { window().redo(); }, 6},
        {"a row's discard",
         [&] { ui_test::click(row_named(QStringLiteral("Variable 2"))->findChild<QPushButton*>(QStringLiteral("ledger_discard"))); },
         4}, // the undone row goes with it
        {"a new edit drops redo",
         [&] {
             session.record(StageRow{QStringLiteral("store"), QStringLiteral("Store"), QStringLiteral("MarkUp 120"), 9});
             window().notify_changed();
         },
         5},
        {"discard all",
         [&] {
             ScopedModalHook hook([](QDialog&) { return int(QMessageBox::Discard); });
             window().discard_all();
         },
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QPointer<QFrame> first = row_named(QStringLiteral("Variable 1"));
        step.act();
        ui_test::pump();
        EXPECT_EQ(describe(ledger()), fresh());
        EXPECT_EQ(rows().size(), step.rows);
        if (step.rows > 0) {
            EXPECT_TRUE(first);
            EXPECT_EQ(row_named(QStringLiteral("Variable 1")), first.data());
        }
    }
    EXPECT_TRUE(ledger().scroll_area()->widget()->findChild<QLabel*>(QStringLiteral("ledger_empty")));
}

TEST_F(LedgerTest, DiscardKeepsTheScrollPosition)
{
    for (qint64 id = 1; id <= 40; ++id)
        window().session().record(
            StageRow{QStringLiteral("variable"), QStringLiteral("Variable %1").arg(id), QStringLiteral("0 → 1"), id});
    open();
    QScrollBar* bar = ledger().scroll_area()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    ui_test::click(rows().value(30)->findChild<QPushButton*>(QStringLiteral("ledger_discard")));
    ui_test::pump();
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("39 to write"));
    EXPECT_EQ(ledger().scroll_area()->verticalScrollBar()->value(), 200);
}

TEST_F(LedgerTest, StaysPinnedToTheRightEdgeOnResize)
{
    open();
    // The toolbar alone asks for more than 1000 pixels; the ledger must follow any width.
    window().setMinimumSize(400, 300);
    window().resize(1000, 700);
    ui_test::pump_until([&] { return window().size() == QSize(1000, 700); });
    ASSERT_EQ(window().size(), QSize(1000, 700));
    EXPECT_EQ(ledger().geometry(), QRect(580, 52, 420, 648));
    EXPECT_EQ(ledger().backing()->geometry(), QRect(580, 52, 420, 648));

    // A hidden ledger does not follow; it is placed again when shown.
    ledger().toggle();
    window().resize(1100, 760);
    ui_test::pump_until([&] { return window().size() == QSize(1100, 760); });
    EXPECT_EQ(ledger().geometry(), QRect(580, 52, 420, 648));
    ledger().toggle();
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
        // The failure could not even restore the session: it is dropped and the save reread.
        {"poisoned", true, QStringLiteral("broke on replay"), QStringLiteral("0 to write"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window().drop_session();
        window().set_edit_mode(true);
        if (c.breaks_restore) {
            window().session().record(SetSkill{3, 9});
            window().session().record(BreaksOnReplay{});
        } else {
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
        ui_test::click(rows().value(0)->findChild<QPushButton*>(QStringLiteral("ledger_discard")));

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Discard failed"));
        EXPECT_TRUE(boxes[0].text.contains(c.error)) << boxes[0].text.toStdString();
        EXPECT_EQ(window().has_session(), c.session_kept);
        EXPECT_TRUE(ledger().isVisible());
        EXPECT_EQ(ledger().count_label()->text(), c.count);
        EXPECT_EQ(rows().size(), c.session_kept ? 2 : 0);
        EXPECT_EQ(footer_caption(), QStringLiteral("PENDING CHANGES (%1)").arg(c.session_kept ? 2 : 0));
        EXPECT_EQ(window().save_as_button()->isEnabled(), c.session_kept);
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
            if (qobject_cast<SaveDialog*>(&dialog)) {
                ++saves;
                EXPECT_FALSE(window().ledger()->isVisible());
            }
            return int(QDialog::Rejected);
        });
        ui_test::click(ledger().save_button());
    }
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(ledger().isVisible());

    open();
    QStringList titles;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    ScopedModalHook hook([&](QDialog& dialog) {
        titles << dialog.windowTitle();
        return int(answer);
    });
    ui_test::click(ledger().discard_all_button());
    EXPECT_EQ(titles, QStringList{QStringLiteral("Discard changes?")});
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
    QPointer<ChangeLedger> old = window().ledger();
    QPointer<QWidget> old_backing = old->backing();
    window().set_theme(QStringLiteral("light"));
    ui_test::pump_until([&] { return old.isNull(); });
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(old_backing.isNull());
    ASSERT_TRUE(window().ledger());
    EXPECT_FALSE(window().ledger()->isVisible());
    EXPECT_FALSE(window().ledger()->backing()->isVisible());
    set_theme(QStringLiteral("dark"));
}
