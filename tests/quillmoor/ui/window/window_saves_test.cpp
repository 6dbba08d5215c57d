// Choosing a save (refusals, the question before staged changes are dropped), refreshing,
// Open Save and the no-saves page, and undo and redo.
#include "quillmoor/save/save_scan.h"
#include "quillmoor/ui/window/window.h"

#include "quillmoor/ui/ui_test_support.h"
#include "quillmoor/ui/window/save_row.h"
#include "save_window_fixtures.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace save_window_fixtures;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class WindowSavesTest : public SaveWindowTest {};

} // namespace

TEST_F(WindowSavesTest, ACloudSaveIsRefusedAndTheCurrentRowStaysHighlighted)
{
    write(QStringLiteral("000001 - Here"));
    // A folder with a savenfo.txt and no .sav archive in it is what the window takes for a cloud
    // save.
    QDir().mkpath(QDir(m_saves_dir).filePath(QStringLiteral("000002 - Cloud")));
    QFile marker(QDir(m_saves_dir).filePath(QStringLiteral("000002 - Cloud/savenfo.txt")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    auto w = window();
    SaveRow* here = row_of(*w, QStringLiteral("000001 - Here"));
    SaveRow* cloud = row_of(*w, QStringLiteral("000002 - Cloud"));
    ASSERT_TRUE(here && cloud);
    // The cloud save has the higher number, yet the window starts on the one it can open.
    ASSERT_TRUE(here->isChecked());

    // Clicking a checkable row changes its highlight by itself, so a refusal has to put both rows
    // back, and both are checked below.
    cloud->click();
    ASSERT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Save is in the cloud"));
    EXPECT_EQ(m_modals.shown[0].text,
              QStringLiteral("This save is stored only in the cloud and is not downloaded to this device, so it cannot "
                             "be opened yet.\n\nMake it available offline — for OneDrive, right-click the save folder "
                             "in File Explorer and choose “Always keep on this device” — then reopen it here."));
    // The refused save must not have become the current one behind the message.
    EXPECT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Here")));
    EXPECT_TRUE(here->isChecked());
    EXPECT_FALSE(cloud->isChecked());

    // Clicking the selected row changes nothing and asks nothing.
    const int refreshed = m_refreshes[QStringLiteral("character")];
    here->click();
    EXPECT_TRUE(here->isChecked());
    EXPECT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_refreshes[QStringLiteral("character")], refreshed);
}

#ifdef Q_OS_UNIX
// A save that is on this device but cannot be opened says why, instead of the cloud note.
TEST_F(WindowSavesTest, ASaveThatCannotBeOpenedSaysWhy)
{
    write(QStringLiteral("000001 - Here"));
    const QString piped = QDir(m_saves_dir).filePath(QStringLiteral("000002 - Piped"));
    QDir().mkpath(piped);
    // A named pipe gives the folder a game.sav that exists but is no regular file. Opening a pipe
    // to read can block until something writes to it, so this save has to be turned down by its
    // kind and not by trying to read it. mkfifo exists on Unix alone, hence the guard around the
    // test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + QStringLiteral("/game.sav")).constData(), 0600), 0);
    auto w = window();
    SaveRow* row = row_of(*w, QStringLiteral("000002 - Piped"));
    // `problem` holds the reason when a save cannot be opened; the tooltip and the message below
    // are both compared with it or its words.
    ASSERT_TRUE(row && row->save().problem);
    EXPECT_EQ(row->meta_text(), QStringLiteral("Cannot be opened"));
    // The tooltip is the folder, an empty line and then the reason.
    EXPECT_EQ(row->toolTip(), piped + QStringLiteral("\n\n") + *row->save().problem);
    row->click();
    ASSERT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Save cannot be opened"));
    EXPECT_TRUE(m_modals.shown[0].text.contains(QStringLiteral("game.sav is not a regular file")));
    EXPECT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Here")));
}
#endif

// Switching saves and leaving the gate with staged changes ask first; Cancel changes nothing.
TEST_F(WindowSavesTest, DroppingStagedChangesAsksFirst)
{
    write(QStringLiteral("000001 - First"));
    write(QStringLiteral("000002 - Second"));
    struct Case {
        const char* name;
        bool switch_saves; // else leave the gate
        QMessageBox::StandardButton answer;
    };
    // Both ways of dropping changes are tried with both answers. No case writes to the saves, so
    // the two folders serve all four.
    for (const Case& c : {Case{"switch, cancel", true, QMessageBox::Cancel}, Case{"switch, discard", true, QMessageBox::Discard},
                          Case{"leave, cancel", false, QMessageBox::Cancel},
                          Case{"leave, discard", false, QMessageBox::Discard}}) {
        SCOPED_TRACE(c.name);
        // The log of dialogs and the answers start afresh, so that the count of one question below
        // belongs to this case.
        m_modals = Modals{};
        m_modals.discard_answer = c.answer;
        auto w = window();
        // Visiting inventory first has both screens built, with character shown and inventory
        // hidden. The switch further down is checked against that hidden screen.
        w->set_section(QStringLiteral("inventory"));
        w->set_section(QStringLiteral("character"));
        w->edit_pill()->click();
        ASSERT_TRUE(w->editing());
        const QString before = w->save()->folder;
        // Three changes with the values 50, 51 and 52; the question has to name the 3.
        for (int i = 0; i < 3; ++i)
            stage_int(*w, i, 50 + i);
        // Kept to check by its address that Cancel leaves this very session in place and not a new
        // one with equal changes.
        SaveEditor* session = w->current_session();
        // Cleared so that the refreshes counted later are those the click causes.
        m_refreshes.clear();

        SaveRow* other = nullptr;
        // With two saves on disk exactly one row has another folder than the current one.
        for (SaveRow* row : w->save_rows())
            if (row->save().folder != before)
                other = row;
        ASSERT_TRUE(other);
        if (c.switch_saves)
            other->click();
        else
            w->edit_pill()->click();

        // One question for the whole click, however many changes it would drop.
        ASSERT_EQ(m_modals.shown.size(), 1);
        EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Discard changes?"));
        EXPECT_EQ(m_modals.shown[0].text,
                  QStringLiteral("%1 discards 3 staged change(s).\n\nDiscard them?")
                      .arg(c.switch_saves ? QStringLiteral("Switching saves") : QStringLiteral("Leaving edit mode")));
        // The click has already flipped the pill or the row it landed on, so Cancel has to set the
        // highlight back as well as keep the session.
        if (c.answer == QMessageBox::Cancel) {
            EXPECT_EQ(w->save()->folder, before);
            EXPECT_EQ(w->current_session(), session);
            EXPECT_EQ(pending(*w), 3);
            EXPECT_TRUE(w->editing());
            EXPECT_TRUE(w->edit_pill()->isChecked());
            EXPECT_EQ(w->edit_pill()->text(), QStringLiteral("Editing ✓"));
            EXPECT_TRUE(w->current_row()->isChecked());
            EXPECT_FALSE(other->isChecked());
            EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (3)"));
        } else if (c.switch_saves) {
            EXPECT_EQ(w->save()->folder, other->save().folder);
            // The save switched to has no session yet, even though the gate is still open.
            EXPECT_FALSE(w->current_session());
            EXPECT_TRUE(other->isChecked());
            EXPECT_TRUE(w->editing()); // the gate survives a switch
            // The hidden inventory screen is refreshed once by the switch and not left marked as
            // stale, because it would otherwise still hold the other save's contents.
            EXPECT_EQ(m_refreshes[QStringLiteral("inventory")], 1);
            EXPECT_FALSE(w->is_stale(QStringLiteral("inventory")));
            EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
        } else {
            EXPECT_EQ(w->save()->folder, before);
            EXPECT_FALSE(w->editing());
            EXPECT_EQ(w->edit_pill()->text(), QStringLiteral("Edit"));
            // Leaving the gate keeps the same save open and empties what was staged.
            EXPECT_EQ(pending(*w), 0);
            // isVisibleTo() asks whether the footer would show if the window did, so the check
            // does not depend on the window being on screen.
            EXPECT_FALSE(w->footer()->isVisibleTo(w.get()));
        }
    }
}

// Undo and redo replay from disk; a save changed there makes them fail in a box. Discarding
// reads nothing, so it still empties the session.
TEST_F(WindowSavesTest, UndoAndRedoFailuresAreShownNotThrown)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    // The archive is found by its ending. With none there, value(0) gives an empty name, the read
    // below fails and the check on `good` stops the test.
    const QString sav = QDir(hero).filePath(QDir(hero).entryList({QStringLiteral("*.sav")}).value(0));
    const QByteArray good = [&] {
        QFile f(sav);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(good.isEmpty());
    // Overwrites the archive in place, at the same path the session knows.
    auto put = [&](const QByteArray& bytes) {
        QFile f(sav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // What to press, the title of the last box, how many changes must be left, and the answer to
    // the offer to read again, which is Cancel unless a case says otherwise.
    struct Case {
        const char* name;
        std::function<void(SaveEditorWindow&)> act;
        QString box; // the last box's title
        int left;    // staged changes afterwards
        QMessageBox::StandardButton reread = QMessageBox::Cancel;
    };
    // The archive changed under the session: undo and redo offer to read it again; read again, a
    // save that no longer reads says so and keeps the changes.
    const std::vector<Case> cases = {
        {"undo", [](SaveEditorWindow& w) { w.undo_button()->click(); }, QStringLiteral("Save changed on disk"), 1},
        {"redo", [](SaveEditorWindow& w) { w.redo_button()->click(); }, QStringLiteral("Save changed on disk"), 1},
        {"undo, read again", [](SaveEditorWindow& w) { w.undo_button()->click(); },
         QStringLiteral("Read again failed"), 1, QMessageBox::Yes},
        {"discard", [](SaveEditorWindow& w) { w.discard_button()->click(); }, QStringLiteral("Discard changes?"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left garbage in the archive; it has to be whole again before a new
        // window opens it.
        put(good);
        m_modals = Modals{};
        m_modals.reread_answer = c.reread;
        m_modals.discard_answer = QMessageBox::Discard;
        auto w = window();
        w->edit_pill()->click();
        // Two changes are staged and one is taken back, which leaves 1 staged and 1 to redo, so
        // the undo and the redo button both have something to act on.
        stage_int(*w, 0, 12);
        stage_int(*w, 1, 3);
        w->undo();
        ASSERT_EQ(pending(*w), 1);
        // Spoilt only now, after the session was opened and has its changes; sooner, and the gate
        // itself would have refused the save.
        put("garbage, no longer an archive");
        c.act(*w);
        // The last box is the one compared because "undo, read again" brings up two: the offer to
        // read again and, once that is accepted, the failure.
        const Modals::Shown* box = m_modals.last_box();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, c.box);
        EXPECT_FALSE(box->text.isEmpty());
        ASSERT_TRUE(w->current_session());
        EXPECT_EQ(pending(*w), c.left);
        // The footer and the buttons show what the session was left with.
        EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (%1)").arg(c.left));
        // Compared with what the session says and not with fixed values, since the four cases
        // leave different things to undo and redo.
        EXPECT_EQ(w->undo_button()->isEnabled(), w->current_session()->can_undo());
        EXPECT_EQ(w->redo_button()->isEnabled(), w->current_session()->can_redo());
        EXPECT_TRUE(w->save());
    }
}

// The session is compared by its address before and after, so a refresh that closed it and opened
// it again with the same changes would fail too.
TEST_F(WindowSavesTest, RefreshKeepsTheSelectionTheSessionAndItsChanges)
{
    write(QStringLiteral("000001 - Hero"));
    auto w = window();
    w->edit_pill()->click();
    stage_int(*w, 0, 90);
    stage_int(*w, 1, 4);
    SaveEditor* session = w->current_session();
    // Written after the window has its list, so the second row can come from the refresh alone.
    write(QStringLiteral("000002 - Newer"));
    QShortcut* f5 = nullptr;
    for (QShortcut* s : w->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::Key_F5))
            f5 = s;
    ASSERT_TRUE(f5);
    // The signal is sent directly, with no key event, so the window need not be shown or have the
    // keyboard.
    Q_EMIT f5->activated();
    EXPECT_EQ(w->save_rows().size(), 2);
    EXPECT_EQ(w->current_session(), session);
    EXPECT_EQ(pending(*w), 2);
    // A newer save turning up must not take the selection from the one being edited.
    EXPECT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Hero")));
    EXPECT_TRUE(w->current_row()->isChecked());
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (2)"));
    EXPECT_TRUE(m_modals.shown.isEmpty());

    // A save the scan does not reach (one added from elsewhere) stays, first in the list.
    QTemporaryDir elsewhere;
    const QString outside = save_builder::write_save(elsewhere.path(), QStringLiteral("000005 - Outside"), m_parts);
    // Dropped first, as going to another save with changes staged would bring up the question.
    w->current_session()->discard();
    w->notify_changed();
    w->add_save(save_game_at(outside));
    ASSERT_TRUE(w->save()->folder.endsWith(QStringLiteral("000005 - Outside")));
    w->reload_saves();
    // Two saves from the scanned folder and the one from outside, which the scan alone would have
    // lost.
    ASSERT_EQ(w->save_rows().size(), 3);
    EXPECT_EQ(w->save_rows()[0]->save().name(), QStringLiteral("000005 - Outside"));
    EXPECT_TRUE(w->save_rows()[0]->isChecked());
}

TEST_F(WindowSavesTest, OpenSaveAndTheNoSavesPageSelectWhatTheyFind)
{
    write(QStringLiteral("000002 - Newest"));
    write(QStringLiteral("000001 - Older"));
    auto w = window();
    SaveRow* older = row_of(*w, QStringLiteral("000001 - Older"));
    ASSERT_TRUE(older);
    // Moves off the save chosen at the start, so that accepting the dialog makes a change that can
    // be seen.
    older->click();
    ASSERT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Older")));
    // The dialog opens with the first openable save chosen; accepting selects it.
    const QString chosen = w->saves().front().folder;
    w->choose_save();
    ASSERT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_modals.shown[0].kind, QStringLiteral("open"));
    EXPECT_EQ(w->save()->folder, chosen);
    EXPECT_TRUE(w->current_row()->isChecked());

    // No saves yet: "Add a folder…" asks for one, starting at home, and Rescan selects its save.
    QTemporaryDir empty_user, other;
    // The saves folder exists but is empty, so the window starts with nothing to list.
    QDir().mkpath(QDir(empty_user.path()).filePath(QStringLiteral("saves")));
    save_builder::write_save(other.path(), QStringLiteral("000001 - Far"), m_parts);
    ui_test::TestHost host;
    host.m_ctx.game_user_dir = empty_user.path();
    host.m_extra = true;
    SaveEditorWindow bare({}, &host, nullptr, builders());
    ASSERT_EQ(bare.stack()->currentWidget(), bare.empty_page());
    // Resetting the log forgets the box from Open Save above, and the next lines count from zero.
    // The folder chooser will answer with the directory that holds "000001 - Far".
    m_modals = Modals{};
    m_modals.folder_choice = other.path();
    auto* add = bare.findChild<QPushButton*>(QStringLiteral("add_folder"));
    ASSERT_TRUE(add);
    add->click();
    // The save turns up on a later turn of the event loop, so it is waited for and not expected as
    // soon as the click returns.
    ASSERT_TRUE(ui_test::pump_until([&] { return bare.save() != nullptr; }));
    ASSERT_EQ(m_modals.shown.size(), 1);
    EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Choose a folder that holds NWN save sub-folders"));
    // For the folder chooser the logged text is the folder it starts in. Both paths are cleaned so
    // that a difference in how they are written does not matter.
    EXPECT_EQ(QDir::cleanPath(m_modals.shown[0].text), QDir::cleanPath(QDir::homePath()));
    EXPECT_EQ(host.m_extra_dirs.size(), 1);
    ASSERT_TRUE(bare.save());
    EXPECT_TRUE(bare.save()->folder.endsWith(QStringLiteral("000001 - Far")));
    // The no-saves page has no section chosen; finding a save brings the window to character and
    // opens the way to the edit gate.
    EXPECT_EQ(bare.section_key(), QStringLiteral("character"));
    EXPECT_TRUE(bare.edit_pill()->isEnabled());
    // The same folder again is not added twice.
    add->click();
    ASSERT_TRUE(ui_test::settle(&bare));
    EXPECT_EQ(host.m_extra_dirs.size(), 1);
}
