// The session's part of a commit: what it has staged, checked against the save it was read
// from, handed to the save layer's writer.
#include "quillmoor/session/save_editor.h"

#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/quote.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/interrupted_commits.h"
#include "quillmoor/save/save_names.h"
#include "quillmoor/save/save_resources.h"
#include "quillmoor/save/save_writer.h"
#include "quillmoor/save/work_folders.h"
#include "quillmoor/session/save_editor_state.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

constexpr int RES_IFO = 2014;
constexpr int RES_GIT = 2023;

} // namespace

std::map<std::pair<QString, int>, Bytes> SaveEditor::archive_replacements()
{
    std::map<std::pair<QString, int>, Bytes> out;
    std::set<QString> areas = m_state->dirty_areas;
    for (const PendingChange& row : m_state->ledger)
        if (!row.written_area.isEmpty()) areas.insert(row.written_area.toLower());
    for (const QString& area : areas)
        if (auto it = m_state->areas.find(area); it != m_state->areas.end())
            out[{area, RES_GIT}] = write_gff(it->second);
    if (m_state->character_dirty && m_state->module)
        out[{QStringLiteral("module"), RES_IFO}] = write_gff(*m_state->module);
    for (const auto& key : m_state->raw_dirty)
        if (auto it = m_state->others.find(key); it != m_state->others.end())
            out[key] = write_gff(it->second);
    return out;
}

std::map<QString, Bytes> SaveEditor::file_replacements()
{
    std::map<QString, Bytes> out;
    if (m_state->character_dirty && m_state->bic_tried && m_state->bic)
        out[QStringLiteral("player.bic")] = write_gff(*m_state->bic);
    return out;
}

SaveGame SaveEditor::save_as(const QString& destination, bool overwrite,
                             const std::optional<QString>& backups_dir, const CommitProgress& progress)
{
    if (!has_edits()) throw SaveEditError(QStringLiteral("no edits to save"));

    FileOps& fs = file_ops();
    const QFileInfo dest_info(destination);
    const QString name = dest_info.fileName();
    if (const auto reason = unsafe_folder_name_reason(name))
        throw SaveEditError(QStringLiteral("cannot save as %1: %2").arg(quoted(name), *reason));
    const QString parent = dest_info.absolutePath();
    if (!fs.is_dir(parent)) throw SaveEditError(QStringLiteral("saves folder not found: %1").arg(parent));
    const QString dest = QDir(parent).filePath(name);
    // An earlier commit cut short may have left the old save aside: put it back first.
    QString not_put_right;
    try {
        // Not while another editor's overwrite of it is under way and has its old save aside.
        if (const auto claim = WorkFolderClaim::take(staging_path(dest))) recover_interrupted_commit(dest);
    } catch (const std::exception& e) {
        // Refused below, naming the folder and why.
        not_put_right = QString::fromUtf8(e.what());
    }
    pin_or_check();
    refuse_marker_name_taken(m_save.folder);
    const bool dest_exists = fs.exists(dest);
    // The rules of every platform bind a name the player makes up, not a folder that exists.
    if (const auto reason = dest_exists ? std::nullopt : invalid_save_name_reason(name))
        throw SaveEditError(QStringLiteral("cannot save as %1: %2").arg(quoted(name), *reason));
    if (dest_exists && !overwrite)
        throw SaveEditError(QStringLiteral("destination already exists: %1").arg(destination));

    const QString staging = staging_path(dest);
    const QString aside = aside_path(dest);
    if (fs.exists(aside))
        throw SaveEditError(
            not_put_right.isEmpty()
                ? QStringLiteral("an earlier overwrite was interrupted and %1 may hold the only copy of "
                                 "the old save; move it out of the saves folder first")
                      .arg(aside)
                : QStringLiteral("an earlier overwrite was interrupted and %1 may hold the only copy of "
                                 "the old save, which could not be put back nor moved to the backups (%2); "
                                 "move it out of the saves folder first")
                      .arg(aside, not_put_right));
    // Held to the end, so no other commit or clean-up takes the staging folder meanwhile.
    LockRefusal refusal;
    const auto claim = WorkFolderClaim::take(staging, &refusal);
    if (!claim && refusal.busy)
        throw SaveEditError(
            QStringLiteral("another commit is writing %1 at this moment; try again once it has finished")
                .arg(staging));
    if (!claim) throw SaveEditError(QStringLiteral("cannot save: %1").arg(refusal.reason));
    if (fs.exists(staging)) {
        // Without this program's marker it may be a save of the player's; an empty one holds
        // nothing of anyone's.
        if (!is_marked_work_folder(staging) && !remove_if_empty(staging))
            throw SaveEditError(
                QStringLiteral("cannot save: %1 is in the way; move it out of the saves folder, "
                               "then save again")
                    .arg(staging));
        try {
            if (fs.exists(staging)) clear_leftover(staging, dest);
        } catch (const std::exception& e) {
            if (fs.exists(staging))
                throw SaveEditError(QStringLiteral("cannot clear %1, left by an earlier commit that did not "
                                                   "finish (%2); move it out of the saves folder first")
                                        .arg(staging, QString::fromUtf8(e.what())));
        }
    }

    // Found out before anything is written: the old save must reach the backups once the new
    // one is in place.
    if (dest_exists && backups_dir)
        if (const std::optional<QString> why = backup_refusal(dest, *backups_dir)) throw SaveEditError(*why);
    // Before anything is written: the copy below takes the folder as it stands now.
    check_unchanged_on_disk(true);
    refuse_damaged_archive(m_sav_path);
    const StagedSave staged{m_save.folder, m_sav_path, archive_replacements(), file_replacements()};
    // The bytes to copy, the archive to write and then to read back: the slow parts.
    const qint64 total = staging_work(staged);
    qint64 done = 0;
    const auto advance = [&](qint64 n) {
        done = std::min(total, done + n);
        if (progress) progress(done, total);
    };
    advance(0);
    try {
        const ErfPlan plan = write_staging(staging, staged, advance);
        verify_staging(staging, plan, staged);
    } catch (const std::exception& e) {
        discard_work_folder(staging);
        // A save changed meanwhile also explains a verify that failed: it read the other bytes.
        check_unchanged_on_disk(true);
        throw SaveEditError(QStringLiteral("%1; nothing was changed: the save is still at %2")
                                .arg(QString::fromUtf8(e.what()), m_save.folder));
    }
    // The sources were opened by path as the copy went on: a save another process put in place
    // or wrote to meanwhile may have given the copy parts of both.
    try {
        check_untouched_while_copied();
    } catch (...) {
        discard_work_folder(staging);
        throw;
    }
    advance(total - done);
    return move_staged_into_place(staging, dest, dest_exists, staged, backups_dir);
}

} // namespace quillmoor
