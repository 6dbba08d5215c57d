// The selection and the save list's actions (select, reload, refresh, rescan, open, add), and
// the edit gate with undo and redo.
#include "quillmoor/ui/window/window.h"

#include "brinmarch/background.h"
#include "brinmarch/errors.h"
#include "quillmoor/edits/game_tables.h"
#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/save_game.h"
#include "quillmoor/save/save_resources.h"
#include "quillmoor/save/save_scan.h"
#include "quillmoor/session/save_editor.h"
#include "quillmoor/ui/dialogs/open_save_dialog.h"
#include "quillmoor/ui/kit/dialog_style.h"
#include "quillmoor/ui/kit/guarded.h"
#include "quillmoor/ui/kit/widgets.h"
#include "quillmoor/ui/services/host.h"
#include "quillmoor/ui/window/editor_services.h"
#include "quillmoor/ui/window/pending_footer.h"
#include "quillmoor/ui/window/save_list.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <utility>

namespace quillmoor::ui {

// ---------------------------------------------------------------------------------------------
// Saves

const SaveGame* SaveEditorWindow::save() const { return m_current ? &*m_current : nullptr; }

SaveEditor& SaveEditorWindow::session()
{
    if (!m_session) {
        if (!m_current)
            throw SaveEditError(QStringLiteral("no save selected"));
        m_session = std::make_unique<SaveEditor>(*m_current);
        // Its feat and spell rows take their names from the player's game.
        set_game_folders(*m_session, m_services->game_root(), m_services->hak_dir());
    }
    return *m_session;
}

void SaveEditorWindow::drop_session() { m_session.reset(); }

std::optional<SaveGame> SaveEditorWindow::first_openable_save() const
{
    for (const SaveGame& save : m_saves)
        if (save.sav_available)
            return save;
    return std::nullopt;
}

bool SaveEditorWindow::select_save(int index)
{
    if (index < 0 || index >= int(m_saves.size()))
        return false;
    const SaveGame target = m_saves[size_t(index)];
    return select_save(target);
}

bool SaveEditorWindow::select_save(const SaveGame& target)
{
    if (m_current && folder_key(m_current->folder) == folder_key(target.folder)) {
        m_save_list->highlight_current();
        return true;
    }
    if (m_job_running) {
        m_save_list->highlight_current();
        return false;
    }
    if (target.problem) {
        message(this, QMessageBox::Information, QStringLiteral("Save cannot be opened"), *target.problem,
                QMessageBox::Ok);
        m_save_list->highlight_current();
        return false;
    }
    if (!target.sav_available) {
        message(this, QMessageBox::Information, QStringLiteral("Save is in the cloud"),
                QStringLiteral("This save is stored only in the cloud and is not downloaded to this device, so it "
                               "cannot be opened yet.\n\nMake it available offline — for OneDrive, right-click the "
                               "save folder in File Explorer and choose “Always keep on this device” — then reopen "
                               "it here."),
                QMessageBox::Ok);
        m_save_list->highlight_current();
        return false;
    }
    if (!confirm_discard(QStringLiteral("Switching saves"))) {
        m_save_list->highlight_current();
        return false;
    }
    m_current = target;
    m_session.reset();
    update_save_label();
    m_save_list->highlight_current();
    refresh_pending();
    refresh_screens();
    return true;
}

void SaveEditorWindow::update_save_label()
{
    if (!m_save_label)
        return;
    const SaveGame* s = save();
    // Nothing said while the saves are still looked for: most often one is open a moment later.
    if (!s && m_scanning) {
        m_save_label->setText(QString());
        return;
    }
    m_save_label->setText(!s ? QStringLiteral("No save open")
                             : QStringLiteral("%1  —  %2")
                                   .arg(s->name(), s->location.isEmpty() ? QStringLiteral("no location") : s->location));
}

void SaveEditorWindow::take_scanned_saves()
{
    if (!m_scanning)
        return;
    std::vector<SaveGame> found;
    try {
        // Taken, not copied; a taken future is never waited for again.
        found = brinmarch::result_of(std::exchange(m_scan, QFuture<std::vector<SaveGame>>()));
    } catch (const std::exception& e) {
        qWarning("the save folders could not be read: %s", e.what());
        message(this, QMessageBox::Warning, QStringLiteral("Saves not read"),
                QStringLiteral("The save folders could not be read: %1").arg(QString::fromUtf8(e.what())),
                QMessageBox::Ok);
    }
    m_scanning = false;
    m_saves = std::move(found);
    m_save_list->populate();
    update_save_label();
    if (const std::optional<SaveGame> first = first_openable_save())
        select_save(*first);
    show_first_section(m_section_key.value_or(QStringLiteral("character")));
    sync_edit_state();
}

void SaveEditorWindow::finish_scan()
{
    if (!m_scanning)
        return;
    try {
        m_scan.waitForFinished();
    } catch (...) {
        // Told by take_scanned_saves, which reads the failure again.
    }
    take_scanned_saves();
}

void SaveEditorWindow::reload_saves()
{
    // The start's scan may be recovering an interrupted commit: never two at once.
    finish_scan();
    const EditorContext ctx = host_ctx(m_host);
    const QStringList extra_dirs = host_extra_save_dirs(m_host);
    recover_interrupted_commits(ctx.game_user_dir, extra_dirs);
    std::vector<SaveGame> scanned = scan_all_saves(ctx.game_user_dir, extra_dirs);
    if (m_current) {
        // The current save keeps its object (and what it has cached); a scan that lost its folder
        // must not take the selection and the staged changes with it.
        const QString key = folder_key(m_current->folder);
        bool found = false;
        for (SaveGame& save : scanned) {
            if (!found && folder_key(save.folder) == key) {
                save = *m_current;
                found = true;
            }
        }
        if (!found)
            scanned.insert(scanned.begin(), *m_current);
    }
    m_saves = std::move(scanned);
    m_save_list->populate();
}

void SaveEditorWindow::refresh_saves()
{
    reload_saves();
    if (m_current)
        return;
    if (const std::optional<SaveGame> first = first_openable_save())
        select_save(*first);
    set_section(QStringLiteral("character"));
    sync_edit_state();
}

void SaveEditorWindow::rescan()
{
    reload_saves();
    const std::optional<SaveGame> first = first_openable_save();
    if (first)
        select_save(*first);
    // A list of cloud-only saves leaves the no-saves page too: its rows must be reachable.
    if (first || (!m_section_key && !m_saves.empty()))
        set_section(QStringLiteral("character"));
    sync_edit_state();
}

void SaveEditorWindow::choose_save()
{
    if (m_job_running)
        return;
    flush_focused_editor();
    finish_scan();
    OpenSaveDialog dialog(m_saves, this);
    if (run_modal(dialog) != QDialog::Accepted)
        return;
    const std::optional<SaveGame> chosen = dialog.selected_save();
    if (!chosen)
        return;
    const QString key = folder_key(chosen->folder);
    for (const SaveGame& save : m_saves) {
        if (folder_key(save.folder) == key) {
            const SaveGame target = save;
            // Chosen by its name in the dialog, it may lie far down the sidebar's list.
            if (select_save(target))
                m_save_list->scroll_to_current();
            return;
        }
    }
    select_save(*chosen);
}

void SaveEditorWindow::add_save(SaveGame save)
{
    m_saves.insert(m_saves.begin(), save);
    m_save_list->add_row(save);
    // Selecting keeps the current save until the new one is really taken, so a refusal leaves the
    // previous save, its session and its staged changes as they were.
    if (!select_save(save))
        m_save_list->highlight_current();
    if (!m_section_key)
        set_section(QStringLiteral("character"));
    sync_edit_state();
}

// ---------------------------------------------------------------------------------------------
// The edit gate

namespace {

// An archive that could not be listed or decoded, said once: the reader's text names the path
// again and speaks of system calls.
QString unreadable_archive(const QString& sav, const std::exception& e)
{
    const QString shown = QDir::toNativeSeparators(sav);
    if (dynamic_cast<const brinmarch::FormatError*>(&e))
        return QStringLiteral("The save's archive %1 is damaged: %2.").arg(shown, QString::fromUtf8(e.what()));
    if (dynamic_cast<const brinmarch::IoError*>(&e)) {
        QFile file(sav);
        // It opens and reads: what it holds is wrong, not the disk.
        if (file.open(QIODevice::ReadOnly) && !file.read(32).isEmpty())
            return QStringLiteral("The save's archive %1 is damaged: its list of resources is scrambled, so "
                                  "nothing in it can be found.")
                .arg(shown);
        return QStringLiteral("The save's archive %1 cannot be read: %2.").arg(shown, file.errorString());
    }
    return QStringLiteral("The save's archive %1 cannot be read: %2").arg(shown, QString::fromUtf8(e.what()));
}

// What stops `save` from being edited, as the player is told it: an archive cut short, not an
// archive at all, of another version or laid out as the commit cannot write would otherwise open
// as normal and fail only at the first edit or the commit.
std::optional<QString> edit_refusal(const SaveGame& save)
{
    const std::optional<QString> sav = save.sav_path();
    if (!sav)
        return save.problem.value_or(
            QStringLiteral("%1 holds no .sav archive.").arg(QDir::toNativeSeparators(save.folder)));
    try {
        if (std::optional<QString> why = archive_edit_refusal(*sav)) return why;
    } catch (const std::exception& e) {
        return unreadable_archive(*sav, e);
    }
    return std::nullopt;
}

} // namespace

bool SaveEditorWindow::may_edit_current()
{
    std::optional<QString> refusal = edit_refusal(*m_current);
    if (!refusal) {
        // A whole archive may still hold a module.ifo that cannot be read: the session reads it now
        // rather than at the first edit.
        try {
            session().module_root();
        } catch (const std::exception& e) {
            drop_session();
            refusal = unreadable_archive(m_current->sav_path().value_or(m_current->folder), e);
        }
    }
    if (!refusal) {
        warn_unreadable_character();
        return true;
    }
    message(this, QMessageBox::Critical, QStringLiteral("Cannot edit this save"),
            *refusal + QStringLiteral("\n\nEdit mode stays off; the save is left as it is."), QMessageBox::Ok);
    return false;
}

void SaveEditorWindow::warn_unreadable_character()
{
    const std::optional<QString> bic = m_current->player_bic();
    if (!bic || session().player_bic_tree())
        return;
    message(this, QMessageBox::Warning, QStringLiteral("Character file damaged"),
            QStringLiteral("This save's player.bic (%1) cannot be read: it is damaged or is not a character "
                           "file.\n\nWhat you see and edit is the archive's own copy of the character, in "
                           "module.ifo, which is the one the game loads. The damaged player.bic is not changed.")
                .arg(QDir::toNativeSeparators(*bic)),
            QMessageBox::Ok);
}

void SaveEditorWindow::set_edit_mode(bool on)
{
    if (m_job_running)
        return;
    if (on && !m_editing && m_current && !may_edit_current()) {
        sync_edit_state();
        return;
    }
    if (!on && m_editing && !confirm_discard(QStringLiteral("Leaving edit mode"))) {
        // Kept editing: the pill is checked again, as if it had been clicked on.
        if (m_edit_pill && !m_edit_pill->isChecked())
            m_edit_pill->setChecked(true);
        else
            set_edit_mode(true);
        return;
    }
    m_editing = on && m_current.has_value();
    sync_edit_state();
    refresh_screens();
}

void SaveEditorWindow::sync_edit_state()
{
    if (!m_edit_pill || m_job_running)
        return;
    const bool staged = m_session && m_session->has_edits();
    {
        const QSignalBlocker block(m_edit_pill);
        m_edit_pill->setChecked(m_editing);
        m_edit_pill->setText(m_editing ? QStringLiteral("Editing ✓") : QStringLiteral("Edit"));
    }
    m_edit_pill->setEnabled(m_current.has_value());
    m_footer->setVisible(m_editing);
    m_save_as->setEnabled(m_editing && staged);
    m_overwrite->setEnabled(m_editing && staged);
    if (m_footer)
        m_footer->discard_button()->setEnabled(staged);
}

void SaveEditorWindow::undo()
{
    if (!m_session || m_job_running)
        return;
    replay_step(QStringLiteral("Undoing…"), QStringLiteral("Undo failed"),
                m_session->replay_length(SaveEditor::Replay::undo), [](SaveEditor& s) { return s.undo(); });
}

void SaveEditorWindow::redo()
{
    if (!m_session || m_job_running)
        return;
    replay_step(QStringLiteral("Redoing…"), QStringLiteral("Redo failed"),
                m_session->replay_length(SaveEditor::Replay::redo), [](SaveEditor& s) { return s.redo(); });
}

} // namespace quillmoor::ui
