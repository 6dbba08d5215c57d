// The commits: the question before the window closes, Save as New and Overwrite, their
// failures, and a field still being edited when a commit starts.
#include "quillmoor/ui/window/window.h"

#include "brinmarch/errors.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/save/work_folders.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/ui_test_support.h"
#include "save_window_fixtures.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace quillmoor::ui;
using namespace save_window_fixtures;
using Snapshot = std::vector<std::pair<QString, QByteArray>>;

namespace {

// Fails one file-system step of a commit.
struct FailingRename : FileOps {
    // Throws before the base class is reached, so nothing is moved on disk. The tests can then
    // tell what a commit leaves behind when its move step fails.
    void rename(const QString& from, const QString&) override
    {
        throw brinmarch::IoError(from, QStringLiteral("injected rename failure"));
    }
};

// Another program (the game, say) creates the folder just as the commit looks for it.
struct RacingCreate : FileOps {
    // Creates the folder first and then asks the real file system, so the very call that looks for
    // the destination already finds it there. QDir is used directly, so making the folder does not
    // come back through this method.
    bool exists(const QString& path) override
    {
        // The suffix tests let the commit's own staging and aside folders pass, and the prefix
        // picks the number the new save takes beside "000001 - Hero". The flag makes this happen
        // once, until a test resets it.
        if (!raced && !path.endsWith(STAGING_SUFFIX) && !path.endsWith(ASIDE_SUFFIX) &&
            QFileInfo(path).fileName().startsWith(QLatin1String("000002 - "))) {
            raced = true;
            QDir().mkpath(path);
        }
        return FileOps::exists(path);
    }
    // Also read by the test, to know whether a stray folder has to be cleared away.
    bool raced = false;
};

// Installs other file operations for one scope and puts the earlier ones back on leaving it, also
// when an ASSERT returns early. The pointer is not owned, so the object must outlive the scope,
// and the scope must last until the commit has ended.
struct ScopedFileOps {
    explicit ScopedFileOps(FileOps* ops) : previous(set_file_ops(ops)) {}
    ~ScopedFileOps() { set_file_ops(previous); }
    FileOps* previous;
};

} // namespace

namespace {

class WindowCommitTest : public SaveWindowTest {};

} // namespace

// Closing the window with staged changes asks as switching saves does, with Save as New… too.
TEST_F(WindowCommitTest, CloseWithStagedStepperClicksStillWaitingForTheirPauseAsksFirst)
{
    write(QStringLiteral("000001 - Hero"));
    m_modals.discard_answer = QMessageBox::Discard;
    auto w = window();
    w->show();
    w->edit_pill()->click();
    StepperSpec spec;
    spec.value = 0;
    // Staging hangs on the stepper's commit callback and not on the click, which leaves a span in
    // which a click has been made but nothing is staged.
    spec.on_commit = [&](WholeNumber v) { stage_int(*w, 0, v.to_signed().value()); };
    auto* s = new Stepper(spec, w.get());
    s->plus_cap()->click();
    // Proves that the change is still unstaged when close() is called. With nothing staged a
    // window closes without a question, so the question expected below shows that close() counted
    // the waiting click.
    ASSERT_EQ(pending(*w), 0) << "the click waits for its pause";
    EXPECT_TRUE(w->close());
    ASSERT_FALSE(m_modals.shown.isEmpty());
    EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Discard changes?"));
}

TEST_F(WindowCommitTest, CloseWithStagedChangesAsksAndClosesOnlyOnceTheyAreSavedOrDiscarded)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    const Snapshot original = save_builder::snapshot(hero);
    // One way through the question: its answer, how the name dialog ends if it opens, whether the
    // window goes away, and whether a new save folder exists afterwards.
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        int save_dialog;
        bool closes;
        bool new_save;
    };
    const Case cases[] = {
        {"cancel", QMessageBox::Cancel, QDialog::Accepted, false, false},
        {"discard", QMessageBox::Discard, QDialog::Accepted, true, false},
        {"save as new", QMessageBox::Save, QDialog::Accepted, true, true},
        {"save as new, then cancel its dialog", QMessageBox::Save, QDialog::Rejected, false, false},
    };
    // Number 000001 is taken by the hero, so a new save gets 000002. The edited name is the one
    // typed into the dialog below.
    const QString fresh = QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero (edited)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees number 2 again after an earlier case, so the isDir check below speaks for this
        // case alone. Removing a folder that does not exist does no harm.
        QDir(fresh).removeRecursively();
        m_modals = Modals{};
        m_modals.discard_answer = c.answer;
        m_modals.save_answer = c.save_dialog;
        m_modals.typed_name = QStringLiteral("Hero (edited)");
        auto w = window();
        w->show();
        w->edit_pill()->click();
        // Sets fields 0, 1 and 2 to 50, 51 and 52: three changes, which is the count the question
        // must name.
        for (int i = 0; i < 3; ++i)
            stage_int(*w, i, 50 + i);

        // Save as New closes the window once the commit it runs has ended.
        const bool closed_at_once = w->close();
        // The commit runs on another thread, so close() has to answer false first, and the window
        // hides itself later. That is why the test waits for the commit and then for the window,
        // where the other cases can judge close() by its return value.
        if (c.new_save) {
            EXPECT_FALSE(closed_at_once);
            ASSERT_TRUE(committed(*w));
            EXPECT_TRUE(ui_test::pump_until([&] { return !w->isVisible(); }));
        } else {
            EXPECT_EQ(closed_at_once, c.closes);
        }
        ASSERT_FALSE(m_modals.shown.isEmpty());
        EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Discard changes?"));
        EXPECT_EQ(m_modals.shown[0].text, QStringLiteral("Closing the window discards 3 staged change(s).\n\n"
                                                         "Save them as a new save first, or discard them?"));
        EXPECT_EQ(QFileInfo(fresh).isDir(), c.new_save);
        if (c.new_save) {
            // Reads the value back from disk: field 0 was staged as 50, so the new folder holds
            // the edits and is not a bare copy.
            EXPECT_EQ(module_int(fresh, MODULE_INTS[0]), 50);
        }
        // Both ways of backing out, cancelling the question and cancelling the name dialog behind
        // it, must leave the window open with its three changes intact.
        if (!c.closes) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(pending(*w), 3);
        }
        EXPECT_EQ(save_builder::snapshot(hero), original) << "the original save is untouched";
    }

    // Nothing staged: no question.
    m_modals = Modals{};
    // A new window starts with no staged changes, whatever the cases above left in theirs.
    auto w = window();
    w->show();
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(m_modals.shown.isEmpty());
}

// Ctrl+Q closes the window as its close button does: with the question while changes are staged.
TEST_F(WindowCommitTest, CtrlQClosesThroughTheSameQuestionAsTheCloseButton)
{
    write(QStringLiteral("000001 - Hero"));
    // Finds the shortcut by its key and emits its signal, which needs no keyboard focus or active
    // window. It returns false when no such shortcut exists, so a missing shortcut fails the
    // assertion and is not mistaken for a window that declined to close.
    auto quit = [](SaveEditorWindow& w) {
        for (QShortcut* shortcut : w.findChildren<QShortcut*>())
            if (shortcut->key() == QKeySequence(QStringLiteral("Ctrl+Q")))
                return Q_EMIT shortcut->activated(), true;
        return false;
    };
    const QMessageBox::StandardButton answers[] = {QMessageBox::Cancel, QMessageBox::Discard};
    for (const QMessageBox::StandardButton answer : answers) {
        SCOPED_TRACE(answer == QMessageBox::Cancel ? "cancel" : "discard");
        m_modals = Modals{};
        m_modals.discard_answer = answer;
        auto w = window();
        w->show();
        w->edit_pill()->click();
        stage_int(*w, 0, 50);
        ASSERT_TRUE(quit(*w));
        // Exactly one box: the shortcut must not ask a second time when it goes on to close the
        // window.
        ASSERT_EQ(m_modals.shown.size(), 1);
        EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Discard changes?"));
        EXPECT_EQ(w->isVisible(), answer == QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) {
            EXPECT_EQ(pending(*w), 1);
        }
    }

    // Nothing staged: the window closes without a question.
    m_modals = Modals{};
    auto w = window();
    w->show();
    ASSERT_TRUE(quit(*w));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(m_modals.shown.isEmpty());
}

// The whole road: select, edit, undo, redo, Save as New, then Overwrite with and without a backup.
TEST_F(WindowCommitTest, SaveAsNewThenOverwriteWithAndWithoutBackup)
{
    // Numbers 1 and 3 are taken, which leaves a gap at 2. A new save numbered after the highest
    // would become 000004, so the 000002 expected later proves that the gap is filled.
    const QString hero = write(QStringLiteral("000001 - Hero"));
    write(QStringLiteral("000003 - Other"));
    const Snapshot original = save_builder::snapshot(hero);
    auto w = window();
    SaveRow* hero_row = row_of(*w, QStringLiteral("000001 - Hero"));
    ASSERT_TRUE(hero_row);
    hero_row->click();
    ASSERT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Hero")));
    w->edit_pill()->click();

    // Two edits of different kinds. The second is recorded on the session directly, so
    // notify_changed() has to follow before the footer and the navigation are checked.
    stage_int(*w, 0, 77);
    w->session().record(test_edits::SetSkill{3, 9});
    w->notify_changed();
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (2)"));
    EXPECT_EQ(samples(*w).size(), 2);
    EXPECT_TRUE(w->nav_row(QStringLiteral("character"))->is_dirty());
    // Undo takes the count from 2 to 1 and opens the way to redo. Redo brings it back to 2 and,
    // with nothing further to redo, its button goes off again.
    w->undo_button()->click();
    EXPECT_EQ(pending(*w), 1);
    EXPECT_TRUE(w->redo_button()->isEnabled());
    EXPECT_TRUE(w->review_button()->isEnabled());
    w->redo_button()->click();
    EXPECT_EQ(pending(*w), 2);
    EXPECT_FALSE(w->redo_button()->isEnabled());

    // The suggested name drops the number and adds a suffix: "000001 - Hero" becomes "Hero
    // (edited)". The number is left out because the commit picks a new one.
    const SaveDialogOptions options = w->save_dialog_options(QStringLiteral("new"));
    EXPECT_EQ(options.save_name, QStringLiteral("000001 - Hero"));
    EXPECT_EQ(options.default_name, QStringLiteral("Hero (edited)"));
    EXPECT_EQ(options.change_count, 2);
    EXPECT_EQ(options.rule_mode, QStringLiteral("strict"));
    const QString backups = QDir(m_dir.path()).filePath(BACKUPS_FOLDER);
    // Both paths are cleaned before comparing, so a doubled or trailing separator does not count
    // as a difference.
    EXPECT_EQ(QDir::cleanPath(options.backup_dir), QDir::cleanPath(backups));

    // Save as New: the smallest free number, listed first and selected, the session gone.
    m_modals.typed_name = QStringLiteral("  Hero (edited)  ");
    // The typed name has blanks at both ends, yet the folder checked below is "000002 - Hero
    // (edited)", so the name must be trimmed before it is used.
    w->save_as_button()->click();
    ASSERT_TRUE(committed(*w));
    ASSERT_EQ(m_modals.titles(), (QStringList{QStringLiteral("Save"), QStringLiteral("Saved")}));
    EXPECT_EQ(m_modals.shown[1].text, QStringLiteral("Saved as “000002 - Hero (edited)”.\nYour original save is unchanged."));
    const QString fresh = QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero (edited)"));
    ASSERT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(save_builder::snapshot(hero), original);
    EXPECT_EQ(module_int(fresh, MODULE_INTS[0]), 77);
    ASSERT_TRUE(w->save());
    EXPECT_EQ(QDir::cleanPath(w->save()->folder), QDir::cleanPath(fresh));
    EXPECT_EQ(w->save_rows()[0]->save().name(), QStringLiteral("000002 - Hero (edited)"));
    EXPECT_TRUE(w->save_rows()[0]->isChecked());
    SaveRow* fresh_row = w->save_rows()[0];
    // Pictures arrive from worker threads, so the new row may still show its chip here, and the
    // test has to wait.
    EXPECT_TRUE(ui_test::pump_until([&] { return fresh_row->has_thumbnail(); }));
    EXPECT_EQ(w->save_rows()[0]->meta_text(), QStringLiteral("Neverwinter - City Core"));
    // This row was fetched before the commit, so the test counts on the list keeping it when the
    // new save is added.
    EXPECT_FALSE(hero_row->isChecked());
    // The session ends with the commit but edit mode stays on. That is why the next stage_int
    // needs no click on the edit pill: it starts a session on the save just written.
    EXPECT_FALSE(w->current_session());
    EXPECT_TRUE(w->editing());
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
    EXPECT_FALSE(w->save_as_button()->isEnabled());

    // Overwrite with a backup: the old version moves into hollowmere_backups.
    m_modals = Modals{};
    stage_int(*w, 1, 21);
    w->overwrite_button()->click();
    ASSERT_TRUE(committed(*w));
    ASSERT_EQ(m_modals.titles(), (QStringList{QStringLiteral("Overwrite save"), QStringLiteral("Saved")}));
    EXPECT_EQ(m_modals.shown[1].text, QStringLiteral("“000002 - Hero (edited)” was replaced.\nThe previous version is in:\n") +
                                          w->backups_dir());
    std::vector<Backup> kept = list_backups(backups);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].original_name, QStringLiteral("000002 - Hero (edited)"));
    // The first commit changed field 0 and a skill, so field 1 of the new save still equalled the
    // hero's. The backup must hold that earlier value, while the save itself now holds 21.
    EXPECT_EQ(module_int(kept[0].folder, MODULE_INTS[1]), module_int(hero, MODULE_INTS[1]));
    EXPECT_EQ(module_int(fresh, MODULE_INTS[1]), 21);
    EXPECT_EQ(QDir::cleanPath(w->save()->folder), QDir::cleanPath(fresh));
    EXPECT_FALSE(w->current_session());
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));

    // Overwrite without one: said plainly, and nothing more lands in the backups.
    m_modals = Modals{};
    stage_int(*w, 2, 5);
    // Called directly, this skips the overwrite dialog, so the closing message is the single box
    // expected.
    w->overwrite_with(false);
    ASSERT_TRUE(committed(*w));
    ASSERT_EQ(m_modals.titles(), QStringList{QStringLiteral("Saved")});
    EXPECT_EQ(m_modals.shown[0].text,
              QStringLiteral("“000002 - Hero (edited)” was replaced.\nNo backup was kept — the previous version is gone."));
    // The one backup is from the overwrite before. A count of 2 would mean that this commit had
    // kept one as well.
    EXPECT_EQ(list_backups(backups).size(), 1u);
    EXPECT_EQ(module_int(fresh, MODULE_INTS[2]), 5);
    EXPECT_EQ(QDir::cleanPath(w->save()->folder), QDir::cleanPath(fresh));
    EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
    EXPECT_FALSE(w->nav_row(QStringLiteral("raw"))->is_dirty());
    EXPECT_TRUE(samples(*w).isEmpty());
}

namespace {

// Looks, from inside the commit's archive write, at the thread it runs on and at the window.
struct WatchedWrite : FileOps {
    // Must be set before the commit starts, since the check on the window's thread reads through
    // it.
    SaveEditorWindow* window = nullptr;
    bool off_gui_thread = false;
    bool window_busy = false;
    bool bar_shown = false;
    brinmarch::ErfPlan write_erf(const QString& path, const QString& source,
                                 const brinmarch::ErfReplacements& replacements) override
    {
        // Compared with the application's thread, which is the one the widgets belong to.
        off_gui_thread = QThread::currentThread() != qApp->thread();
        // A blocking call to the thread one is already on would deadlock, so the look at the
        // window is skipped there and the flags stay false. The test then fails on its
        // expectations and does not hang.
        if (off_gui_thread)
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    // Widgets may be touched on their own thread only, so this part runs there
                    // while the worker waits. The wait also means that the flags are written
                    // before the commit goes on, and it needs the window's thread to be turning
                    // its event loop.
                    window_busy = window->session_busy() && window->busy_page() &&
                                  window->stack()->currentWidget() == window->busy_page();
                    const auto* bar = window->findChild<QProgressBar*>(QStringLiteral("commit_progress"));
                    // isVisibleTo asks whether the bar would show along with its window, so the
                    // answer does not depend on the window itself being on screen.
                    bar_shown = bar && bar->isVisibleTo(window);
                },
                Qt::BlockingQueuedConnection);
        // The real write follows, so the commit being watched still has to succeed.
        return FileOps::write_erf(path, source, replacements);
    }
};

} // namespace

// A commit copies and reads back the whole save: it runs off the window's thread, the window
// busy and a progress bar in the footer, and leaves the window as it was.
TEST_F(WindowCommitTest, ACommitRunsOffTheWindowsThreadWithAProgressBar)
{
    write(QStringLiteral("000001 - Hero"));
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "save as new");
        m_modals = Modals{};
        auto w = window();
        if (!w->editing())
            w->edit_pill()->click();
        // The values differ between the passes, so the overwrite stages a real change even if its
        // window opens on the save that the first pass wrote with 61.
        stage_int(*w, 0, overwrite ? 62 : 61);
        WatchedWrite watched;
        watched.window = w.get();
        {
            // The inner block keeps the watcher installed until the commit has ended, because the
            // worker thread calls into it. The real file operations are back before the checks
            // below.
            ScopedFileOps scoped(&watched);
            if (overwrite)
                w->overwrite_with(false);
            else
                w->save_as_new_named(QStringLiteral("Hero"));
            ASSERT_TRUE(committed(*w));
        }
        EXPECT_EQ(m_modals.titles(), QStringList{QStringLiteral("Saved")});
        EXPECT_TRUE(watched.off_gui_thread);
        EXPECT_TRUE(watched.window_busy);
        EXPECT_TRUE(watched.bar_shown);
        EXPECT_TRUE(w->isEnabled());
        // The bar is removed after the commit and not merely hidden: a hidden one would still be
        // found here.
        EXPECT_FALSE(w->findChild<QProgressBar*>(QStringLiteral("commit_progress")));
    }
}

TEST_F(WindowCommitTest, AFailedCommitKeepsTheSaveTheSessionAndTheChanges)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    struct Case {
        const char* name;
        bool overwrite;
        std::function<FileOps*()> ops; // null: the real file system
        QString typed;
        QString title;
        QString text_part;
    };
    // Declared outside the table because its rows hand out pointers to these two objects, which
    // must live through the whole loop.
    FailingRename failing;
    RacingCreate racing;
    // The first three rows fail in the file system, the last one of them during an overwrite. The
    // others use the real file system and fail on the typed name itself. The device name is in
    // lower case, so that check must not depend on case.
    const std::vector<Case> cases = {
        {"new, destination appears", false, [&] { return &racing; }, QStringLiteral("Hero"), QStringLiteral("Save failed"),
         QStringLiteral("Destination already exists: ")},
        {"new, rename fails", false, [&] { return &failing; }, QStringLiteral("Hero"), QStringLiteral("Save failed"),
         QStringLiteral("injected rename failure")},
        {"overwrite, rename fails", true, [&] { return &failing; }, QString(), QStringLiteral("Overwrite failed"),
         QStringLiteral("injected rename failure")},
        {"name climbs out", false, nullptr, QStringLiteral("../x"), QStringLiteral("Save failed"),
         QStringLiteral("Cannot save as '../x': the name holds a folder separator")},
        {"name with a folder", false, nullptr, QStringLiteral("a/b"), QStringLiteral("Save failed"),
         QStringLiteral("folder separator")},
        {"windows character", false, nullptr, QStringLiteral("a:b"), QStringLiteral("Save failed"),
         QStringLiteral("which Windows does not allow")},
        {"control character", false, nullptr, QStringLiteral("a\tb"), QStringLiteral("Save failed"),
         QStringLiteral("control character")},
        {"trailing dot", false, nullptr, QStringLiteral("Hero."), QStringLiteral("Save failed"),
         QStringLiteral("ends with a dot")},
        {"device name", false, nullptr, QStringLiteral("con"), QStringLiteral("Save failed"),
         QStringLiteral("reserved for a device")},
        {"overlong", false, nullptr, QString(QLatin1Char('n')).repeated(235), QStringLiteral("Save failed"),
         QStringLiteral("too long")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_modals = Modals{};
        // The object is shared by the whole loop. A flag left set would make later cases drop a
        // folder named "000002 - Hero" from their listing and so hide one that a failed commit had
        // left.
        racing.raced = false;
        auto w = window();
        w->edit_pill()->click();
        stage_int(*w, 0, 61);
        stage_int(*w, 1, 7);
        // Kept to compare by address: after the failure the very same session must still be there,
        // not a new one with the same edits.
        SaveEditor* session = w->current_session();
        const Snapshot before = save_builder::snapshot(hero);
        // Taken before the commit, so any staging or half-written folder left behind shows up as a
        // difference.
        const QStringList entries = QDir(m_saves_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        {
            // Optional, because rows without file operations must leave the real ones installed.
            std::optional<ScopedFileOps> scoped;
            if (c.ops)
                scoped.emplace(c.ops());
            m_modals.typed_name = c.typed;
            if (c.overwrite)
                w->overwrite_current();
            else
                w->save_as_new_named(c.typed);
            ASSERT_TRUE(committed(*w));
        }
        const Modals::Shown* box = m_modals.last_box();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, c.title);
        EXPECT_TRUE(box->text.contains(c.text_part)) << box->text.toStdString();
        EXPECT_EQ(save_builder::snapshot(hero), before);
        EXPECT_EQ(w->current_session(), session);
        EXPECT_EQ(pending(*w), 2);
        EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (2)"));
        EXPECT_TRUE(w->save()->folder.endsWith(QStringLiteral("000001 - Hero")));
        // A failed commit adds no row, not even for the folder the other program made.
        EXPECT_EQ(w->save_rows().size(), 1);
        // Nothing new is left in the saves folder, but for the other program's folder.
        QStringList after = QDir(m_saves_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The stray folder is taken out of the listing and off the disk, so the comparison holds
        // and number 2 is free again for the next case.
        if (racing.raced) {
            after.removeAll(QStringLiteral("000002 - Hero"));
            QDir(QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero"))).removeRecursively();
        }
        EXPECT_EQ(after, entries);
    }
}

TEST_F(WindowCommitTest, ASaveTheGameSavedOverIsReadAgainWithTheStagedChangesOnIt)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    for (const bool read_again : {false, true}) {
        SCOPED_TRACE(read_again ? "read again" : "cancelled");
        // Written anew on each pass, because the pass before left the game's version in the slot.
        write(QStringLiteral("000001 - Hero"));
        m_modals = Modals{};
        m_modals.reread_answer = read_again ? QMessageBox::Yes : QMessageBox::Cancel;
        auto w = window();
        w->show();
        w->edit_pill()->click();
        stage_int(*w, 0, 50);
        stage_int(*w, 1, 7);

        // The game quick-saves into the slot: the place moved on, and one field the edits set is gone.
        save_builder::Parts resaved = m_parts;
        resaved.location = QStringLiteral("Neverwinter - Docks");
        // remove() returns how many fields it took out, so 1 proves that the field existed and
        // that the edit on it really has lost its target.
        ASSERT_EQ(resaved.module.root.remove(MODULE_INTS[1]), 1);
        save_builder::write_save(m_saves_dir, QStringLiteral("000001 - Hero"), resaved);
        // Taken after the game's save, so the check below compares with the game's version and not
        // with the one the window read.
        const Snapshot resaved_files = save_builder::snapshot(hero);

        w->overwrite_with(false);
        ASSERT_TRUE(committed(*w));
        ASSERT_FALSE(m_modals.shown.isEmpty());
        EXPECT_EQ(m_modals.shown[0].title, QStringLiteral("Save changed on disk"));
        EXPECT_TRUE(m_modals.shown[0].text.contains(QStringLiteral("changed on disk since editing began")))
            << m_modals.shown[0].text.toStdString();
        EXPECT_EQ(save_builder::snapshot(hero), resaved_files) << "nothing is written";
        // Declining leaves both edits in place, and the remaining steps apply only to a save that
        // was read again.
        if (!read_again) {
            EXPECT_EQ(pending(*w), 2) << "the changes stay staged";
            continue;
        }
        // What came through is staged and shown; what no longer applies is named.
        ASSERT_EQ(m_modals.shown.size(), 2);
        EXPECT_EQ(m_modals.shown[1].title, QStringLiteral("Read again"));
        EXPECT_TRUE(m_modals.shown[1].text.contains(QStringLiteral("no longer apply"))) << m_modals.shown[1].text.toStdString();
        EXPECT_TRUE(m_modals.shown[1].text.contains(QString::fromLatin1(MODULE_INTS[1])))
            << m_modals.shown[1].text.toStdString();
        // Of the two edits, field 0 set to 50 still applies and field 1 set to 7 does not, since
        // its field is gone: 2 becomes 1.
        EXPECT_EQ(pending(*w), 1);
        EXPECT_TRUE(w->ledger()->isVisible());
        EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (1)"));

        // Now the overwrite goes through, over the game's save.
        w->overwrite_with(false);
        // The session now rests on the files as the game left them, so the same call that was
        // stopped before finds no difference and writes.
        ASSERT_TRUE(committed(*w));
        EXPECT_EQ(m_modals.last_box()->title, QStringLiteral("Saved"));
        SaveEditor written(save_game_at(hero));
        EXPECT_EQ(written.module_root().get_int(MODULE_INTS[0]), 50);
        // The dropped edit must not bring its field back, so field 1 stays absent in the save read
        // from disk.
        EXPECT_FALSE(written.module_root().contains(MODULE_INTS[1]));
    }
}

namespace {

// The new save moves into place, then flushing the saves folder fails.
struct FailingFlush : FileOps {
    QString saves_dir;
    // Fails for the saves folder alone and flushes other folders for real, so the commit gets as
    // far as having its save in place before the error comes.
    void sync_dir(const QString& path) override
    {
        if (QDir::cleanPath(path) == QDir::cleanPath(saves_dir))
            throw brinmarch::IoError(path, QStringLiteral("injected flush failure"));
        FileOps::sync_dir(path);
    }
};

} // namespace

TEST_F(WindowCommitTest, ACommitThatLandedBeforeFailingShowsTheWrittenSave)
{
    const QString hero = write(QStringLiteral("000001 - Hero"));
    FailingFlush flush;
    flush.saves_dir = m_saves_dir;
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "new");
        m_modals = Modals{};
        auto w = window();
        w->edit_pill()->click();
        stage_int(*w, 0, 61);
        {
            ScopedFileOps scoped(&flush);
            if (overwrite)
                w->overwrite_with(false);
            else
                w->save_as_new_named(QStringLiteral("Hero"));
            ASSERT_TRUE(committed(*w));
        }
        const Modals::Shown* box = m_modals.last_box();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, overwrite ? QStringLiteral("Overwrite failed") : QStringLiteral("Save failed"));
        EXPECT_TRUE(box->text.contains(QStringLiteral("The save was written"))) << box->text.toStdString();
        // The changes are on disk, so they are no longer staged, and the save written is the one shown.
        EXPECT_FALSE(w->current_session());
        EXPECT_EQ(w->footer_caption()->text(), QStringLiteral("PENDING CHANGES (0)"));
        // An overwrite keeps its folder, while a new save takes number 2 beside the hero. In both
        // cases the window must show the save that holds the edit, although the box reports a
        // failure.
        const QString shown = overwrite ? hero : QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero"));
        ASSERT_TRUE(w->save());
        EXPECT_EQ(QDir::cleanPath(w->save()->folder), QDir::cleanPath(shown));
        EXPECT_EQ(module_int(shown, MODULE_INTS[0]), 61);
        // Clears the new save and anything under the aside name, so the overwrite pass starts with
        // the hero as the only save.
        QDir(QDir(m_saves_dir).filePath(QStringLiteral("000002 - Hero"))).removeRecursively();
        QDir(hero + ASIDE_SUFFIX).removeRecursively();
    }
}

// A value typed into a field stages when the field loses focus; the commit must count it.
TEST_F(WindowCommitTest, AFieldStillBeingEditedIsCommittedBeforeTheCommitCounts)
{
    write(QStringLiteral("000001 - Hero"));
    // Becomes null when the field is deleted, which the waits below check for. It is declared
    // before the window because the builder writes to it for as long as the window can build
    // screens.
    QPointer<QLineEdit> field;
    ScreenBuilders with_field = builders();
    with_field[QStringLiteral("character")] = [&field](WindowServices& w) -> QWidget* {
        auto* screen = new SectionScreen;
        field = new QLineEdit(screen);
        // Qt emits editingFinished when Return is pressed or focus is lost, not on each key. The
        // handler keeps its own pointer to the field, so it reads the one it was connected to even
        // if the screen is built again.
        QObject::connect(field, &QLineEdit::editingFinished, screen, [&w, f = field] {
            w.session().record(test_edits::SetModuleInt{{}, MODULE_INTS[1], f->text().toLongLong()});
            w.notify_changed();
        });
        return screen;
    };
    // Built by hand to pass in the changed builders. It is then shown as the active window, since
    // the field cannot take keyboard focus otherwise.
    SaveEditorWindow w(scan_all_saves(m_dir.path(), {}), &m_host, nullptr, with_field);
    ASSERT_TRUE(ui_test::show_active(&w));
    // The first screen is built once the frame has painted.
    ASSERT_TRUE(ui_test::pump_until([&] { return !field.isNull(); }));
    w.edit_pill()->click();
    // The commit buttons are off while nothing is staged, and text still in the field does not
    // count yet. One other change is therefore needed before they can be clicked.
    stage_int(w, 0, 33);
    ASSERT_TRUE(w.save_as_button()->isEnabled());

    struct Case {
        bool overwrite;
        Qt::Key key;
        QString typed;
    };
    // Different digits, because the 8 from the first pass stays staged: the second pass must see
    // 7, so a leftover value cannot satisfy it.
    for (const Case& c : {Case{false, Qt::Key_8, QStringLiteral("8")}, Case{true, Qt::Key_7, QStringLiteral("7")}}) {
        SCOPED_TRACE(c.overwrite ? "overwrite" : "save as new");
        m_modals = Modals{};
        // No real count is -1, so a dialog that never opens fails the check below.
        int counted = -1;
        std::optional<std::int64_t> staged;
        // Rejecting the dialog stops the commit, so the session lives on and both passes work on
        // the same window.
        m_modals.save_answer = QDialog::Rejected;
        // Runs while the dialog is up, which is the moment at which the window has already counted
        // its changes. Looking after the click would not show whether the field was staged in
        // time.
        m_modals.on_save_dialog = [&] {
            counted = pending(w);
            staged = w.current_session()->module_root().get_int(MODULE_INTS[1]);
        };
        field->setFocus();
        ASSERT_TRUE(ui_test::pump_until([&] { return field && field->hasFocus(); }));
        // Selects the old text so that the key replaces it. Otherwise the second pass would leave
        // both digits in the field.
        field->selectAll();
        ui_test::key(field, c.key, c.typed);
        ASSERT_EQ(field->text(), c.typed);
        (c.overwrite ? w.overwrite_button() : w.save_as_button())->click();
        // A click made from code does not move focus, so the window itself must finish the edit
        // before it opens the dialog. The count is 2 in both passes: field 0 at 33 and field 1 at
        // the typed digit, where the later 7 takes the place of the 8 and does not add a third
        // change.
        EXPECT_EQ(counted, 2);
        EXPECT_EQ(staged, c.typed.toLongLong());
    }
}
