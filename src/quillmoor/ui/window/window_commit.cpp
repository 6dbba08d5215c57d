// The pending-changes footer and the commits: discarding, the Save dialog, Save as New,
// Overwrite, and the question before the window closes.
#include "quillmoor/ui/window/window.h"

#include "quillmoor/save/backups.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/save_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/lifecycle.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/window/change_ledger.h"
#include "quillmoor/ui/window/pending_footer.h"
#include "quillmoor/ui/window/sections.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <exception>
#include <memory>
#include <utility>

namespace quillmoor::ui {

namespace {

// How a commit ended: through, or written all the same before it failed, or stopped by a
// change on disk before anything was written. A failure's box is shown here.
struct CommitOutcome {
    // True also when the commit stopped on a changed save, so on its own it does not prove that
    // anything was written.
    bool ok = true;
    bool landed = false;
    std::optional<QString> changed;
};

// Turns the exception a job ended with into three facts by rethrowing it inside guarded, which
// shows the box titled `title`. No failure gives ok alone. SaveWrittenError is noted and thrown
// on, giving ok false and landed true. SaveChangedError is swallowed here, so no box appears and
// ok stays true with changed filled. Any other failure gives ok and landed both false. Callers
// therefore have to test changed before ok.
CommitOutcome commit_outcome(QWidget* parent, const QString& title, const std::exception_ptr& failure)
{
    CommitOutcome out;
    if (!failure)
        return out;
    out.ok = guarded(parent, title, [&] {
        try {
            std::rethrow_exception(failure);
        } catch (const SaveWrittenError&) {
            out.landed = true; // the box says what went wrong after; the save is there all the same
            throw;
        } catch (const SaveChangedError& e) {
            out.changed = e.change(); // nothing was written: offered to read again
        }
    });
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The footer

QWidget* SaveEditorWindow::build_footer()
{
    // Made without a parent and returned for the caller to put in its place; m_footer keeps a
    // plain pointer to it for later updates.
    m_footer = new PendingFooter;
    connect(m_footer->review_button(), &QPushButton::clicked, this,
            [this] { call_from_slot("review", [&] { toggle_ledger(); }); });
    connect(m_footer->discard_button(), &QPushButton::clicked, this,
            [this] { call_from_slot("discard all", [&] { discard_all(); }); });
    return m_footer;
}

void SaveEditorWindow::refresh_pending()
{
    // A running job works on the session off the GUI thread, so nothing of the session is read
    // here meanwhile. The flag records that this refresh was missed.
    if (m_job_running) {
        m_refresh_after_job = true;
        return;
    }
    // Read where the session keeps them, not copied: a long session holds thousands of rows.
    static const Ledger none;
    // Without a session the reference binds to the empty static ledger, so the code below clears
    // the footer and the dots by the same path that fills them.
    const Ledger& changes = m_session ? m_session->pending_ledger() : none;
    const int count = int(changes.size());
    if (m_footer)
        m_footer->show_changes(changes);

    // The rows hold a handful of kinds, mostly in runs: look each run's section up once.
    QSet<QString> dirty;
    // Points into the ledger's own rows, which works because nothing in the loop alters the
    // ledger. Kinds A, A, B, A cost three lookups, and the set absorbs the second answer for A.
    const QString* last_kind = nullptr;
    for (const PendingChange& change : changes) {
        if (last_kind && *last_kind == change.kind)
            continue;
        last_kind = &change.kind;
        // A kind that belongs to no section lights no dot, though its change still counts in the
        // footer.
        if (const auto section = section_for_kind(change.kind))
            dirty.insert(*section);
    }
    // Every row is set, not just the dirty ones, so a dot goes out once the last change of its
    // section is undone or written.
    for (auto& [key, row] : m_nav_rows)
        row->set_dirty(dirty.contains(key));

    if (m_undo)
        m_undo->setEnabled(m_session && m_session->can_undo());
    if (m_redo)
        m_redo->setEnabled(m_session && m_session->can_redo());
    // Undone changes count too: after everything is undone the pending count is 0, yet the ledger
    // can still be opened to look at them.
    if (m_footer)
        m_footer->review_button()->setEnabled(count > 0 || (m_session && m_session->undone_count() > 0));
    // Tests the pointer instead of calling ledger(), which would build the ledger merely to
    // refresh it.
    if (m_ledger && m_ledger->isVisible())
        m_ledger->refresh();
    sync_edit_state();
}

// ---------------------------------------------------------------------------------------------
// Discarding

bool SaveEditorWindow::confirm_discard(const QString& what)
{
    // The answer during a job is "do not go ahead", given without a question, because the session
    // must not be discarded under the job.
    if (m_job_running)
        return false;
    if (!m_session || !m_session->has_edits())
        return true;
    const int count = int(m_session->pending_count());
    const auto answer = message(this, QMessageBox::Question, QStringLiteral("Discard changes?"),
                                QStringLiteral("%1 discards %2 staged change(s).\n\nDiscard them?").arg(what).arg(count),
                                QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Discard)
        return false;
    // Discarding replays from disk and fails when the save changed there. The user asked for the
    // changes to go, so a failed replay drops the whole session: the save is read again from disk.
    if (!guarded(this, QStringLiteral("Discard failed"), [&] { m_session->discard(); }))
        m_session.reset();
    notify_changed();
    // True even after a failed discard: the session was dropped then, so no staged change is left
    // either way.
    return true;
}

void SaveEditorWindow::discard_all()
{
    if (!m_session || !m_session->has_edits())
        return;
    confirm_discard(QStringLiteral("Discard All"));
}

// ---------------------------------------------------------------------------------------------
// Commits

void SaveEditorWindow::flush_focused_editor()
{
    // Losing focus is what makes a half-typed value stage, so this has to come before any caller
    // asks has_edits().
    if (QWidget* w = QApplication::focusWidget())
        w->clearFocus();
    // Stepper clicks waiting for their pause, lest one stage while a commit or a close is under way.
    // Staging may rebuild a screen and retire steppers, so each is held by a guarded pointer.
    QList<QPointer<Stepper>> pending;
    // Goes through every top-level widget of the application, not just this window, so steppers in
    // separate dialogs are settled as well. All are collected before the first is settled, since
    // settling can change the widget trees being walked.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (Stepper* s : top->findChildren<Stepper*>())
            pending.append(s);
    for (const QPointer<Stepper>& s : pending)
        if (s) s->settle_now();
}

QString SaveEditorWindow::backups_dir() const { return m_current ? backups_dir_for(m_current->folder) : QString(); }

// Reads m_session directly and so never opens a session just to describe the dialog; without one,
// the two counts keep the defaults of SaveDialogOptions. The suggested name is the base name with
// " (edited)" added, so a base name of Harbour gives "Harbour (edited)".
SaveDialogOptions SaveEditorWindow::save_dialog_options(const QString& mode) const
{
    SaveDialogOptions options;
    options.mode = mode;
    if (m_current) {
        options.save_name = m_current->name();
        options.default_name = save_base_name(m_current->name()) + QStringLiteral(" (edited)");
    }
    if (m_session) {
        options.change_count = int(m_session->pending_count());
        options.undone_count = m_session->undone_count();
    }
    options.rule_mode = rule_mode();
    options.backup_dir = backups_dir();
    return options;
}

std::optional<SaveEditorWindow::SaveAnswer> SaveEditorWindow::run_save_dialog(const QString& mode)
{
    SaveDialog dialog(save_dialog_options(mode), this);
    if (run_modal(dialog) != QDialog::Accepted) {
        if (dialog.review_requested())
            toggle_ledger();
        return std::nullopt;
    }
    // Trimming turns a name made only of spaces into an empty one, which save_as_new treats like a
    // cancel.
    return SaveAnswer{dialog.new_name().trimmed(), dialog.backup_wanted()};
}

// Wraps the commit in run_session_job: the bar is put in the footer first, the commit then runs
// with a progress callback, and at its end the bar is removed before `done` is called with the
// failure, or with null when there was none.
void SaveEditorWindow::run_commit(std::function<void(const SaveEditor::CommitProgress&)> commit,
                                  std::function<void(std::exception_ptr)> done)
{
    // A commit copies and reads back the whole save, which for a big one takes a while: the
    // footer shows how far it has come.
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("commit_progress"));
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(240);
    // The cast requires the footer's layout to be a QHBoxLayout. Index 1 places the bar after the
    // first item. The footer is shown explicitly because a bar in a hidden footer would not be
    // seen.
    if (m_footer && m_footer->layout()) {
        static_cast<QHBoxLayout*>(m_footer->layout())->insertWidget(1, bar);
        m_footer->setVisible(true);
    }
    const QPointer<QProgressBar> shown(bar);
    // Called from the commit, off the GUI thread. Widgets may only be changed on the GUI thread,
    // so the number is worked out here and setValue is left to the queued call.
    const auto progress = [shown, window = QPointer<QWidget>(this)](qint64 so_far, qint64 total) {
        // Scales to the bar's 0 to 1000: 1,500,000 of 6,000,000 gives 250. The multiplication is
        // done in qint64 before narrowing to int, and a total of 0 gives 0 instead of a division
        // by zero.
        const int value = total > 0 ? int(so_far * 1000 / total) : 0;
        // Queued to the window's thread; dropped once the bar is gone.
        QMetaObject::invokeMethod(
            window.data(), [shown, value] { if (shown) shown->setValue(value); }, Qt::QueuedConnection);
    };
    run_session_job(
        QStringLiteral("Saving…"), [commit = std::move(commit), progress] { commit(progress); },
        [shown, done = std::move(done)](const std::exception_ptr& failure) {
            // Deleted at once and not with deleteLater, so the bar has left the footer before
            // `done` opens a message box. The guarded pointer is null if the bar has already gone
            // with its parent.
            if (shown)
                delete shown.data();
            done(failure);
        });
}

void SaveEditorWindow::commit_ended()
{
    // A close that waited for its Save as New goes on once the changes are written.
    if (std::exchange(m_close_after_commit, false) && (!m_session || !m_session->has_edits()))
        QTimer::singleShot(0, this, [this] { close(); });
}

void SaveEditorWindow::save_as_new()
{
    if (m_job_running)
        return;
    // Flushed before the has_edits() test, because a value still being typed may be the only
    // change there is.
    flush_focused_editor();
    if (!m_current || !m_session || !m_session->has_edits())
        return;
    const std::optional<SaveAnswer> answer = run_save_dialog(QStringLiteral("new"));
    if (!answer || answer->name.isEmpty())
        return;
    save_as_new_named(answer->name);
}

void SaveEditorWindow::save_as_new_named(const QString& name)
{
    if (m_job_running)
        return;
    // Checked again although save_as_new has done so, since this can be called without the dialog.
    if (!m_current || !m_session || !m_session->has_edits())
        return;
    const QString typed = name.trimmed();
    if (typed.isEmpty())
        return;
    QString target;
    // The new folder is chosen beside the current save: for /saves/Alpha the parent passed on is
    // /saves. This happens before any job starts, so a failure here shows its box and ends the
    // commit directly, with commit_ended called by hand.
    if (!guarded(this, QStringLiteral("Save failed"),
                 [&] { target = next_save_folder(QFileInfo(m_current->folder).absolutePath(), typed); })) {
        commit_ended();
        return;
    }
    // The job only borrows the session. m_session keeps ownership and must not be reset before the
    // completion handler runs.
    SaveEditor* session = m_session.get();
    run_commit(
        [session, target](const SaveEditor::CommitProgress& progress) {
            session->save_as(target, false, std::nullopt, progress);
        },
        [this, target](const std::exception_ptr& failure) {
            const CommitOutcome end = commit_outcome(this, QStringLiteral("Save failed"), failure);
            // Comes first because ok is also true in this case; in the other order an unwritten
            // save would be reported as saved.
            if (end.changed) {
                offer_reread(*end.changed);
            } else if (end.ok || end.landed) {
                // Read back as a scan would, so the new row shows its location line.
                const SaveGame fresh = save_game_at(target);
                // When the save landed but something failed afterwards, the failure box has
                // already been shown, so only the success message is skipped and the new save is
                // still listed.
                if (end.ok)
                    message(this, QMessageBox::Information, QStringLiteral("Saved"),
                            QStringLiteral("Saved as “%1”.\nYour original save is unchanged.").arg(fresh.name()),
                            QMessageBox::Ok);
                // The old session goes before add_save selects the new save, so the selection
                // meets no staged changes that have already been written. After a failure that
                // wrote nothing, this branch is not entered and the staged changes remain for
                // another try.
                m_session.reset();
                add_save(fresh);
            }
            commit_ended();
        });
}

void SaveEditorWindow::overwrite_current()
{
    if (m_job_running)
        return;
    flush_focused_editor();
    if (!m_current || !m_session || !m_session->has_edits())
        return;
    const std::optional<SaveAnswer> answer = run_save_dialog(QStringLiteral("overwrite"));
    if (!answer)
        return;
    // Only the backup choice is used; the name in the answer matters for Save as New alone.
    overwrite_with(answer->backup);
}

void SaveEditorWindow::overwrite_with(bool backup)
{
    if (m_job_running)
        return;
    if (!m_current || !m_session || !m_session->has_edits())
        return;
    // Name, folder and backup path are copied out so that neither the job nor its completion
    // handler depends on m_current.
    const QString backups = backups_dir();
    const QString name = m_current->name();
    const QString folder = m_current->folder;
    SaveEditor* session = m_session.get();
    run_commit(
        [session, folder, backup, backups](const SaveEditor::CommitProgress& progress) {
            // Same call as Save as New, but with the save's own folder and true as the second
            // argument. An empty optional in place of the backup path means that no backup is
            // kept.
            session->save_as(folder, true, backup ? std::optional<QString>(backups) : std::nullopt, progress);
        },
        [this, name, backup, backups](const std::exception_ptr& failure) {
            // Written before it failed, the staged changes are on disk: the session no longer
            // matches it.
            const CommitOutcome end = commit_outcome(this, QStringLiteral("Overwrite failed"), failure);
            if (end.changed) {
                offer_reread(*end.changed);
            } else if (end.ok || end.landed) {
                if (end.ok)
                    message(this, QMessageBox::Information, QStringLiteral("Saved"),
                            backup ? QStringLiteral("“%1” was replaced.\nThe previous version is in:\n%2").arg(name, backups)
                                   : QStringLiteral("“%1” was replaced.\nNo backup was kept — the previous version is gone.")
                                         .arg(name),
                            QMessageBox::Ok);
                // m_current stays selected, so the next session() opens the same save from its new
                // contents. The footer and the screens are refreshed afterwards, since they still
                // show the state of the dropped session.
                m_session.reset();
                refresh_pending();
                refresh_screens();
            }
            commit_ended();
        });
}

void SaveEditorWindow::offer_reread(const QString& change)
{
    if (!m_session || !m_current)
        return;
    const int count = int(m_session->pending_count());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Save changed on disk"),
                    QStringLiteral("“%1” changed on disk since editing began: %2. Nothing was written.\n\n"
                                   "Read it again as it is now and stage your %3 change(s) over it? A change "
                                   "that no longer applies is named and left out.")
                        .arg(m_current->name(), change)
                        .arg(count),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    // Only the label changes; the button still answers as Yes, which is what the test below
    // compares with.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Read again"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setStyleSheet(dialog_qss());
    // Declining leaves the session and its staged changes as they were.
    if (run_modal(box) != QMessageBox::Yes)
        return;
    std::vector<RefusedStep> refused;
    const bool ok = guarded(this, QStringLiteral("Read again failed"), [&] {
        // Lives only inside the lambda, so the normal cursor is back before a failure box or the
        // report is shown.
        const WaitCursor wait;
        refused = m_session->reread_from_disk();
    });
    // Runs before the result is tested, so the window shows the session's actual state after a
    // failed reread too.
    notify_changed();
    if (!ok)
        return;
    // Toggled only when hidden, because toggling an open ledger would close it just when its rows
    // are to be read.
    if (!ledger()->isVisible())
        toggle_ledger();
    const int kept = int(m_session ? m_session->pending_count() : 0);
    if (refused.empty()) {
        message(this, QMessageBox::Information, QStringLiteral("Read again"),
                QStringLiteral("“%1” was read again as it is on disk now, and your changes were staged over it "
                               "(%2 to write): the Changes panel lists them. Save when you are ready.")
                    .arg(m_current->name())
                    .arg(kept),
                QMessageBox::Ok);
        return;
    }
    QStringList lines;
    for (const RefusedStep& step : refused) {
        QString what;
        // A step without rows is named by its command, otherwise by its first row. Three rows, the
        // first at "Inventory" with the summary "sword added", give "Inventory: sword added (and 2
        // more)". A row without a place shows its kind instead.
        if (step.rows.empty())
            what = step.command;
        else {
            const PendingChange& row = step.rows.front();
            what = (row.where.isEmpty() ? row.kind : row.where) + QStringLiteral(": ") + row.summary;
            if (step.rows.size() > 1)
                what += QStringLiteral(" (and %1 more)").arg(step.rows.size() - 1);
        }
        QString reason = step.reason;
        // Indexing an empty string would be out of range, hence the test; a step without a reason
        // keeps its line with nothing after the dash.
        if (!reason.isEmpty())
            reason[0] = reason[0].toUpper();
        lines << QStringLiteral("•  %1 — %2").arg(what, reason);
    }
    message(this, QMessageBox::Warning, QStringLiteral("Read again"),
            QStringLiteral("“%1” was read again as it is on disk now. These changes no longer apply to it and were "
                           "left out:\n\n%2\n\nThe others were staged over it (%3 to write): the Changes panel "
                           "lists them.")
                .arg(m_current->name(), lines.join(QLatin1Char('\n')))
                .arg(kept),
            QMessageBox::Ok);
}

void SaveEditorWindow::toggle_ledger() { ledger()->toggle(); }

ChangeLedger* SaveEditorWindow::ledger()
{
    // Built once and reused, so later calls return the same ledger, which holds a reference to
    // this window.
    if (!m_ledger)
        m_ledger = new ChangeLedger(*this);
    return m_ledger;
}

// ---------------------------------------------------------------------------------------------
// Closing

bool SaveEditorWindow::confirm_close()
{
    flush_focused_editor();
    if (!m_session || !m_session->has_edits())
        return true;
    const int count = int(m_session->pending_count());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Discard changes?"),
                    QStringLiteral("Closing the window discards %1 staged change(s).\n\n"
                                   "Save them as a new save first, or discard them?")
                        .arg(count),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.button(QMessageBox::Save)->setText(QStringLiteral("Save as New…"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setStyleSheet(dialog_qss());
    const int answer = run_modal(box);
    // The session is left untouched here; its staged changes disappear with the window.
    if (answer == QMessageBox::Discard)
        return true;
    // Anything other than Save or Discard, such as Cancel or closing the box, keeps the window
    // open.
    if (answer != QMessageBox::Save)
        return false;
    // Closes only once the changes are written; a cancelled or failed save keeps the window.
    save_as_new();
    // save_as_new returns while its commit is still running, so this close is refused for now and
    // commit_ended asks for it again once the changes are written.
    if (m_job_running) {
        m_close_after_commit = true;
        return false;
    }
    // Without a running job, a cancelled dialog or a blank name leaves the edits staged and the
    // answer is false; a commit that has already finished dropped the session and the answer is
    // true.
    return !m_session || !m_session->has_edits();
}

} // namespace quillmoor::ui
