#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/test_host.h"
#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/ledger_list.h"
#include "quillmoor/ui/window/ledger_rows.h"
#include "quillmoor/ui/window/one_save_window.h"
#include "quillmoor/ui/window/window.h"
#include "support/save_builder.h"
#include "support/test_edits.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace quillmoor;
using namespace quillmoor::ui;
using test_edits::NeedsValueFour;
using test_edits::path;
using test_edits::SetModuleInt;
using test_edits::SetSkill;
using test_edits::StageRow;

namespace {

// Holds a replay up where it runs until the test lets it go, so that what the window does while
// a job runs can be looked at; a first run passes at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool open = false;
    bool waiting = false;

    void pass()
    {
        std::unique_lock lock(mutex);
        if (!armed)
            return;
        waiting = true;
        changed.wait(lock, [this] { return open; });
        waiting = false;
    }
    void arm()
    {
        const std::lock_guard lock(mutex);
        armed = true;
        open = false;
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex);
            open = true;
            armed = false;
        }
        changed.notify_all();
    }
    bool held()
    {
        const std::lock_guard lock(mutex);
        return waiting;
    }
};

struct WaitsOnReplay {
    static constexpr const char* NAME = "test_jobs_waits_on_replay";
    std::shared_ptr<Gate> gate;
    void apply(SaveEditor& ed) const
    {
        if (!ed.recording())
            gate->pass();
        ed.stage({QStringLiteral("variable"), {QStringLiteral("gate")}, QStringLiteral("Gate"), QStringLiteral("held")});
    }
};

struct Box {
    QString title;
    QString text;
    bool on_gui_thread = false;
    bool while_busy = false;
};

class WindowJobsTest : public one_save_window::OneSaveWindowTest {
protected:
    void SetUp() override
    {
        OneSaveWindowTest::SetUp();
        // Every replay of at least one command leaves the GUI thread.
        m_window->set_background_replays_from(1);
        m_window->set_edit_mode(true);
    }

    void TearDown() override
    {
        m_gate->release();
        OneSaveWindowTest::TearDown();
    }

    // A raw field, the gate and a skill, staged in that order: discarding the raw field's row
    // replays the two after it.
    void stage_three()
    {
        SaveEditor& session = window().session();
        session.record(SetModuleInt{path({{"VarTable", 0}}), "Value", 4});
        session.record(WaitsOnReplay{m_gate});
        session.record(SetSkill{3, 9});
        window().notify_changed();
        if (!ledger().isVisible())
            ledger().toggle();
        ui_test::pump();
    }

    QStringList wheres() const
    {
        QStringList out;
        const LedgerRows& model = *m_window->ledger()->rows();
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.index(i).data(LedgerRows::WhereRole).toString();
        return out;
    }
    int row_of(const QString& where) const { return int(wheres().indexOf(where)); }

    void click_discard(int row)
    {
        LedgerList* list = ledger().list();
        const QModelIndex at = ledger().rows()->index(row);
        list->scrollTo(at);
        ui_test::pump();
        ui_test::click(list->viewport(), list->discard_rect(at).center());
    }

    bool busy_shown()
    {
        return window().stack()->currentWidget() == window().busy_page() && window().busy_page() != nullptr;
    }
    QString busy_text()
    {
        auto* label = window().busy_page() ? window().busy_page()->findChild<QLabel*>(QStringLiteral("busy_status")) : nullptr;
        return label ? label->text() : QString();
    }

    // Answers every box with `answer`, noting each and where it was asked.
    std::unique_ptr<ScopedModalHook> answer_boxes(std::vector<Box>& boxes, const int& answer)
    {
        return std::make_unique<ScopedModalHook>([&boxes, &answer, this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            boxes.push_back({dialog.windowTitle(), box ? box->text() : QString(),
                             QThread::currentThread() == qApp->thread(), window().session_busy()});
            return answer;
        });
    }

    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

} // namespace

// A long discard leaves the window turning: the screens give way to the busy page, the session's
// actions wait, other keys and timers still answer, and once it ended the ledger, the footer and
// the screen show the state after it.
TEST_F(WindowJobsTest, ALongDiscardRunsOffTheGuiThreadWhileTheWindowAnswers)
{
    stage_three();
    const QString raw = wheres().value(0);
    ASSERT_EQ(wheres().size(), 3);
    QWidget* shown = window().stack()->currentWidget();
    ASSERT_FALSE(busy_shown());

    m_gate->arm();
    click_discard(0);
    ASSERT_TRUE(ui_test::pump_until([&] { return m_gate->held(); }));
    EXPECT_TRUE(window().session_busy());
    EXPECT_TRUE(busy_shown());
    EXPECT_EQ(busy_text(), QStringLiteral("Discarding…"));
    EXPECT_EQ(window().busy_page()->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(window().undo_button()->isEnabled());
    EXPECT_FALSE(window().save_as_button()->isEnabled());
    EXPECT_FALSE(window().review_button()->isEnabled());

    // The event loop turns: a timer fires, the panel's keys move its current row.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(ui_test::pump_until([&] { return fired; }));
    LedgerList* list = ledger().list();
    list->setFocus();
    list->setCurrentIndex(ledger().rows()->index(0));
    ui_test::key(list, Qt::Key_End);
    EXPECT_EQ(list->currentIndex().row(), 2);
    // The session's actions wait: Undo does nothing, a second discard is not started.
    window().undo();
    click_discard(2);
    EXPECT_EQ(wheres().size(), 3) << "the rows shown stay while the job runs";
    // Choosing a section answers at once; its screen is built once the job ended.
    window().set_section(QStringLiteral("inventory"));
    EXPECT_EQ(window().section_key(), QStringLiteral("inventory"));
    EXPECT_TRUE(busy_shown());

    m_gate->release();
    ASSERT_TRUE(ui_test::pump_until([&] { return !window().session_busy(); }));
    EXPECT_FALSE(busy_shown());
    EXPECT_NE(window().stack()->currentWidget(), shown) << "the section chosen meanwhile is shown";
    EXPECT_EQ(window().stack()->currentWidget(), window().find_screen(QStringLiteral("inventory")));
    EXPECT_EQ(ledger().count_label()->text(), QStringLiteral("2 to write"));
    EXPECT_FALSE(wheres().contains(raw));
    EXPECT_EQ(window().footer_caption()->text(), QStringLiteral("PENDING CHANGES (2)"));
    EXPECT_TRUE(window().undo_button()->isEnabled());
    EXPECT_TRUE(window().save_as_button()->isEnabled());
    EXPECT_EQ(window().session().pending_count(), 2u);
}

// Undo and redo of that discard replay the same commands: each runs off the GUI thread too and
// brings the row back, and drops it again.
TEST_F(WindowJobsTest, ALongUndoAndRedoRunOffTheGuiThread)
{
    stage_three();
    const QStringList all = wheres();
    click_discard(0);
    ASSERT_TRUE(ui_test::pump_until([&] { return !window().session_busy() && wheres().size() == 2; }));

    struct Step {
        const char* name;
        QString busy;
        std::function<void()> press;
        int rows_after;
    };
    const Step steps[] = {
        {"undo", QStringLiteral("Undoing…"), [&] { window().undo_button()->click(); }, 3},
        {"redo", QStringLiteral("Redoing…"), [&] { window().redo_button()->click(); }, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        m_gate->arm();
        step.press();
        ASSERT_TRUE(ui_test::pump_until([&] { return m_gate->held(); }));
        EXPECT_TRUE(busy_shown());
        EXPECT_EQ(busy_text(), step.busy);
        m_gate->release();
        ASSERT_TRUE(ui_test::pump_until([&] { return !window().session_busy(); }));
        EXPECT_FALSE(busy_shown());
        EXPECT_EQ(window().session().pending_count(), size_t(step.rows_after));
        EXPECT_EQ(window().footer_caption()->text(), QStringLiteral("PENDING CHANGES (%1)").arg(step.rows_after));
    }
    EXPECT_FALSE(window().redo_button()->isEnabled());
    window().undo_button()->click();
    ASSERT_TRUE(ui_test::pump_until([&] { return !window().session_busy() && wheres() == all; }));
}

// Closing the window while a job runs waits for it, then asks about the staged changes as ever:
// a Cancel keeps the window and every change.
TEST_F(WindowJobsTest, ClosingDuringAJobWaitsForItAndLosesNothing)
{
    stage_three();
    std::vector<Box> boxes;
    int answer = QMessageBox::Cancel;
    const auto hook = answer_boxes(boxes, answer);

    m_gate->arm();
    click_discard(0);
    ASSERT_TRUE(ui_test::pump_until([&] { return m_gate->held(); }));
    EXPECT_FALSE(window().close());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(boxes.empty()) << "nothing is asked while the job runs";

    m_gate->release();
    ASSERT_TRUE(ui_test::pump_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Discard changes?"));
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Closing the window discards 2 staged change(s).")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].while_busy);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().session().pending_count(), 2u);
}

// A job that fails says so in the usual box and leaves the session as it stood.
TEST_F(WindowJobsTest, AFailedLongDiscardSaysSoAndKeepsEveryChange)
{
    SaveEditor& session = window().session();
    session.record(SetModuleInt{path({{"VarTable", 0}}), "Value", 4});
    session.record(WaitsOnReplay{m_gate});
    session.record(NeedsValueFour{});
    window().notify_changed();
    ledger().toggle();
    ui_test::pump();
    const QStringList all = wheres();
    ASSERT_EQ(all.size(), 3);

    std::vector<Box> boxes;
    int answer = QMessageBox::Ok;
    const auto hook = answer_boxes(boxes, answer);
    click_discard(0);
    ASSERT_TRUE(ui_test::pump_until([&] { return !boxes.empty() && !window().session_busy(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Discard failed"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("cannot be discarded"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(window().has_session());
    EXPECT_EQ(wheres(), all);
    EXPECT_EQ(window().footer_caption()->text(), QStringLiteral("PENDING CHANGES (3)"));
}

// Discarding a row of a level asks first, on the GUI thread with no job running; a Cancel
// keeps every row, a yes drops the whole level.
TEST_F(WindowJobsTest, ALevelsDiscardIsAskedOnTheGuiThreadBeforeTheJob)
{
    SaveEditor& session = window().session();
    session.record(SetSkill{3, 9});
    {
        const SaveEditor::Flow level(session);
        session.record(StageRow{QStringLiteral("reclass"), QStringLiteral("Level 15"),
                                QStringLiteral("Wizard → Fighter  ·  kept previous class's benefits"), 14});
        session.record(SetSkill{1, 7});
    }
    session.record(WaitsOnReplay{m_gate});
    window().notify_changed();
    ledger().toggle();
    ui_test::pump();
    const QStringList all = wheres();
    const int level_row = row_of(QStringLiteral("Level 15"));
    ASSERT_GE(level_row, 0);

    std::vector<Box> boxes;
    int answer = QMessageBox::Cancel;
    const auto hook = answer_boxes(boxes, answer);
    click_discard(level_row);
    ASSERT_TRUE(ui_test::pump_until([&] { return !boxes.empty(); }));
    ASSERT_TRUE(ui_test::pump_until([&] { return !window().session_busy(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Discard the whole level?"));
    EXPECT_TRUE(boxes[0].on_gui_thread);
    EXPECT_FALSE(boxes[0].while_busy);
    EXPECT_EQ(wheres(), all);
    EXPECT_EQ(session.pending_count(), size_t(all.size()));

    answer = QMessageBox::Discard;
    click_discard(level_row);
    ASSERT_TRUE(ui_test::pump_until([&] { return boxes.size() == 2 && !window().session_busy(); }));
    EXPECT_TRUE(boxes[1].on_gui_thread);
    EXPECT_FALSE(boxes[1].while_busy);
    EXPECT_EQ(session.pending_count(), size_t(all.size() - 2));
    EXPECT_FALSE(wheres().contains(QStringLiteral("Level 15")));
}

// A replay shorter than the window's bound stays on the GUI thread: no busy page comes up.
TEST_F(WindowJobsTest, AShortReplayStaysOnTheGuiThread)
{
    window().set_background_replays_from(1000);
    stage_three();
    click_discard(0);
    EXPECT_FALSE(window().session_busy());
    EXPECT_EQ(window().session().pending_count(), 2u) << "done before the click returned";
    EXPECT_TRUE(window().busy_page() == nullptr);
}
