// What screens are built on, tested over a stand-in for the window: the services they receive,
// the one way they stage, and the repair actions' names.
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/dialogs/repair_actions.h"
#include "quillmoor/ui/screens/backups_screen.h"
#include "quillmoor/ui/services/staging.h"
#include "quillmoor/ui/kit/tokens.h"
#include "quillmoor/ui/services/window_services.h"
#include "quillmoor/ui/ui_test_support.h"
#include "support/save_builder.h"
#include "support/stand_in_services.h"
#include "support/test_edits.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;

namespace
{

// Just enough of a window for one screen: a selected save, its session, the gate, and a record
// of what the screen asked of it.
struct StandIn : ui_test::StandInServices {};

struct Box {
    QString title;
    QString text;
};

// Answers every box, Yes to questions, and writes down what it showed.
struct Boxes {
    // In order of appearance; tests index into it, so the first box of a flow is at 0. Declared
    // before the hook, so it outlives the hook that appends to it.
    std::vector<Box> shown;
    // The lambda captures this, so a Boxes has to stay where it was built for as long as its hook
    // is installed.
    ScopedModalHook hook{[this](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        // A dialog of another kind fails the test, yet it still gets an answer, so the code that
        // opened it can go on.
        if (!box) {
            ADD_FAILURE() << "unexpected dialog";
            return int(QDialog::Rejected);
        }
        shown.push_back({box->windowTitle(), box->text()});
        return int(box->icon() == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok);
    }};
};

const QByteArray XP_SCALE = "Mod_XPScale";
const QByteArray START_HOUR = "Mod_StartHour";

class ScreenSeams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_theme(QStringLiteral("dark"));
        m_saves = m_dir.filePath(QStringLiteral("saves"));
        QDir().mkpath(m_saves);
        const QString folder = save_builder::write_save(m_saves, QStringLiteral("000001 - Hero"),
                                                        save_builder::synthetic_parts());
        m_services.m_save = SaveGame{folder};
    }

    // Dereferences the lookup without a check, so the label must name an integer field of the
    // module root. It goes through session(), while pending() looks at m_session directly and
    // gives 0 when no session is open.
    std::int64_t module_int(const QByteArray& label)
    {
        return *m_services.session().module_root().get_int(label);
    }
    int pending() const
    {
        return m_services.m_session ? int(m_services.m_session->pending_changes().size()) : 0;
    }

    // Declared first and so destroyed last: the folder is still on disk while the services are
    // torn down.
    QTemporaryDir m_dir;
    QString m_saves;
    StandIn m_services;
};

} // namespace

TEST_F(ScreenSeams, BackupsScreenBuildsOverAStandInAndHandsTheRestoredSaveToIt)
{
    // The backups folder sits beside the saves folder, and is filled before the screen is built
    // because the test reads its list without a refresh.
    const QString backups = m_dir.filePath(QStringLiteral("hollowmere_backups"));
    save_builder::write_save(backups, QStringLiteral("20240201-080000 - 000001 - Hero"),
                             save_builder::synthetic_parts());
    BackupsScreen screen(m_services);
    ASSERT_EQ(screen.backups().size(), 1u);
    ASSERT_TRUE(screen.selected_backup());
    ASSERT_TRUE(screen.restore_button());

    Boxes boxes;
    screen.restore_button()->click();
    // The question comes first and is answered Yes; the second box reports the result.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Restore backup"));
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("Restored"));
    ASSERT_EQ(m_services.m_added.size(), 1u);
    EXPECT_EQ(QFileInfo(m_services.m_added[0].folder).absolutePath(), QFileInfo(m_saves).absoluteFilePath());
    // The existing save already holds 000001, so the restored copy takes the next number and drops
    // the backup's time prefix.
    EXPECT_EQ(m_services.m_added[0].name(), QStringLiteral("000002 - Hero"));
    // Restoring stages nothing, and the screen never opened a session to show what it shows.
    EXPECT_FALSE(m_services.current_session());
    EXPECT_EQ(m_services.m_notified, 0);
}

TEST_F(ScreenSeams, StagingRunsTheEditAndRefreshesOnce)
{
    const std::int64_t before = module_int(XP_SCALE);
    Boxes boxes;
    EXPECT_TRUE(stage_edit(m_services, nullptr, [&](SaveEditor& session) {
        // Counting from the value read above makes sure the edit changes something, whatever the
        // save holds.
        session.record(test_edits::SetModuleInt{{}, XP_SCALE, before + 5});
    }));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(module_int(XP_SCALE), before + 5);
    EXPECT_EQ(pending(), 1);
    EXPECT_EQ(m_services.m_notified, 1);
}

TEST_F(ScreenSeams, AFailedEditIsShownUnderItsTitleAndTheScreensStillRefresh)
{
    struct Case {
        const char* name;
        QString title;
        std::function<void(SaveEditor&)> edit;
        QString text;
    };
    // The first edit is refused inside record(), the second throws a plain runtime_error. Both
    // must end in a box, and the message's first letter is shown as a capital: "disk on fire"
    // becomes "Disk on fire".
    const std::vector<Case> cases = {
        {"refused by the session", EDIT_FAILED,
         [](SaveEditor& s) {
             s.record(test_edits::SetModuleInt{{}, "NoSuchField", 1});
         },
         QStringLiteral("No integer field NoSuchField")},
        {"any other error", QStringLiteral("Place failed"),
         [](SaveEditor&) { throw std::runtime_error("disk on fire"); }, QStringLiteral("Disk on fire")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The services live for the whole test, so the count starts over for each case.
        m_services.m_notified = 0;
        Boxes boxes;
        // -1 can't be mistaken for a count, so it would show that the hook never ran.
        int notified_when_shown = -1;
        // This hook is installed after the one inside boxes and answers in its place, so it has to
        // fill boxes.shown itself. It samples m_notified at the moment the box opens, which a
        // check after the call couldn't tell.
        ScopedModalHook order([&](QDialog& dialog) {
            notified_when_shown = m_services.m_notified;
            auto& box = static_cast<QMessageBox&>(dialog);
            boxes.shown.push_back({box.windowTitle(), box.text()});
            return int(QMessageBox::Ok);
        });
        EXPECT_FALSE(stage_edit(m_services, nullptr, c.edit, c.title));
        // The footer and the ledger are up to date while the error shows.
        EXPECT_EQ(notified_when_shown, 1);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].title, c.title);
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(pending(), 0);
        EXPECT_EQ(m_services.m_notified, 1);
    }

    // Without a save there is no session to stage in: the box says so and nothing refreshes.
    m_services.m_save.reset();
    // The cases above left a session open, so clearing the save alone would still leave one in
    // place.
    m_services.m_session.reset();
    m_services.m_notified = 0;
    Boxes boxes;
    EXPECT_FALSE(
        stage_edit(m_services, nullptr, [](SaveEditor&) { ADD_FAILURE() << "ran without a session"; }));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("No save selected"));
    EXPECT_EQ(m_services.m_notified, 0);
}

TEST_F(ScreenSeams, AFlowThatFailsPartWayLeavesNothingOfItStaged)
{
    const std::int64_t hour = module_int(START_HOUR);
    // One change staged before the flow, and one undone so there is something to redo.
    stage_edit(m_services, nullptr, [&](SaveEditor& s) {
        s.record(test_edits::SetModuleInt{{}, START_HOUR, hour + 1});
    });
    stage_edit(m_services, nullptr, [&](SaveEditor& s) {
        s.record(test_edits::SetModuleInt{{}, XP_SCALE, 1});
    });
    // Takes back the XP_SCALE change only, so pending falls from 2 to 1 and there is one change to
    // redo.
    ASSERT_TRUE(m_services.session().undo());
    ASSERT_EQ(pending(), 1);

    Boxes boxes;
    EXPECT_FALSE(stage_edit(m_services, nullptr, [&](SaveEditor& s) {
        // This record succeeds and the next one throws, so stage_edit has to take back a change
        // already made.
        s.record(test_edits::SetModuleInt{{}, XP_SCALE, 7});
        s.record(test_edits::SetModuleInt{{}, "NoSuchField", 1});
    }));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, EDIT_FAILED);
    EXPECT_EQ(pending(), 1);
    // The count alone would not tell which change survived; the values show that it is the earlier
    // one.
    EXPECT_EQ(module_int(START_HOUR), hour + 1);
    EXPECT_NE(module_int(XP_SCALE), 7);
    EXPECT_FALSE(m_services.session().can_redo()) << "nothing of the flow is offered to redo";
}

TEST(RepairActionNames, EveryToolHasOneStableKeyAndOnlyTheRemovalsRunWithTheGateClosed)
{
    QStringList keys;
    for (const RepairActionInfo& info : REPAIR_ACTIONS) {
        keys << QString::fromLatin1(info.key);
        EXPECT_EQ(repair_action_by_key(QString::fromLatin1(info.key)), info.action) << info.key;
        EXPECT_EQ(repair_action_info(info.action).key, info.key);
        EXPECT_TRUE(RepairActions::available(info.action)) << info.key;
    }
    // Two tools sharing a key would shrink the list, and the sizes would no longer match.
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), int(REPAIR_ACTIONS.size()));
    EXPECT_FALSE(repair_action_by_key(QStringLiteral("fix_everything")));

    // With the gate closed no button shows; the three tools only say so and open no session, and
    // the removals, which need no gate, find nothing of theirs to remove.
    StandIn services;
    RepairActions actions(services, nullptr);
    Boxes boxes;
    for (const RepairActionInfo& info : REPAIR_ACTIONS) {
        EXPECT_FALSE(actions.shown(info.action)) << info.key;
        // Run is called even though the button isn't shown, so the refusal has to come from the
        // action itself.
        actions.run(info.action);
    }
    const auto gate = [](const char* tool) {
        return Box{QStringLiteral("Turn on Edit mode"),
                   QStringLiteral("Switch on Edit mode first, then ") + QString::fromUtf8(tool)};
    };
    // One box per action, in the order of REPAIR_ACTIONS, so adding or moving an action there
    // changes this list too.
    const std::vector<Box> expected{
        gate("run Fix appearances."),
        {QStringLiteral("Nothing to remove"),
         QStringLiteral("No appearance hak from this editor was found.")},
        gate("run Rescue item powers."),
        {QStringLiteral("Nothing to remove"), QStringLiteral("No rescue hak from this editor was found.")},
        gate("add the recompute item."),
    };
    // Has to stop the test on a mismatch, because the loop below indexes both lists up to this
    // size.
    ASSERT_EQ(boxes.shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(boxes.shown[i].title, expected[i].title) << i;
        EXPECT_EQ(boxes.shown[i].text, expected[i].text) << i;
    }
    EXPECT_FALSE(services.current_session());
    EXPECT_EQ(services.m_notified, 0);
}
