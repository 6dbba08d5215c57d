// Writing a session's staged state as a save folder: staged, verified, then moved into place.
#include "quillmoor/session/save_editor.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/quote.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/work_folders.h"
#include "quillmoor/session/save_editor_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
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
constexpr qsizetype MAX_NAME_BYTES = 240; // leaves room for the staging suffix within 255

void remove_quietly(const QString& path)
{
    try {
        file_ops().remove_tree(path);
    } catch (...) {
    }
}

QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Whether a rename that reported a failure took effect all the same.
bool moved(const QString& from, const QString& to)
{
    return !file_ops().exists(from) && file_ops().exists(to);
}

// Moves a save folder to `target` in the backups folder: renamed on one device, else copied
// under a work name, checked, renamed and only then deleted. A save folder that is a link is
// copied too, so the backup holds the save and not a link to it.
void move_into_backups(const QString& from, const QString& target)
{
    FileOps& fs = file_ops();
    if (!QFileInfo(from).isSymLink() && fs.same_device(from, QFileInfo(target).absolutePath())) {
        try {
            fs.rename(from, target);
        } catch (...) {
            if (!moved(from, target)) throw;
        }
        return;
    }
    const QString partial = target + COPY_SUFFIX;
    const auto claim = WorkFolderClaim::take(partial);
    if (!claim) throw SaveEditError(QStringLiteral("%1 is in use by another copy").arg(partial));
    try {
        fs.copy_tree(from, partial);
        if (!same_tree(from, partial))
            throw SaveEditError(QStringLiteral("the copy at %1 differs from the old save").arg(partial));
        fs.rename(partial, target);
    } catch (...) {
        if (!moved(partial, target)) {
            remove_quietly(partial);
            throw;
        }
    }
    try {
        fs.remove_tree(from);
    } catch (...) {
        if (fs.exists(from)) throw;
    }
}

QString backup_name(const QString& backups, const QString& save_name)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stamp + QStringLiteral(" - ") + save_name;
    // A name whose copy is under way, or was left by a copy that was cut short, is taken too:
    // the copy for this one would meet it.
    const auto taken = [&](const QString& candidate) {
        const QString path = QDir(backups).filePath(candidate);
        return file_ops().exists(path) || file_ops().exists(path + COPY_SUFFIX);
    };
    for (int n = 2; taken(name); ++n)
        name = stamp + QStringLiteral(".%1 - ").arg(n) + save_name;
    return QDir(backups).filePath(name);
}

// A cut-short or damaged archive would be copied as what can be read of it and then pass the
// verify, which compares against the same reading: refuse it, naming what is wrong.
void refuse_damaged_archive(const QString& sav_path)
{
    QFile file(sav_path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(sav_path, file.errorString());
    const ErfInfo info = parse_erf_directory(file, sav_path);
    const auto damaged = [&](const QString& why) {
        return SaveEditError(
            QStringLiteral("cannot save: the save's archive %1 is damaged: %2").arg(sav_path, why));
    };
    if (!info.is_valid()) throw damaged(QStringLiteral("it is not an archive"));
    if (!file.seek(0)) throw IoError(sav_path, file.errorString());
    const Bytes head = file.read(ERF_HEADER_SIZE);
    const qint64 listed = head.size() >= 32 ? qint64(ByteReader(head).u32(ERF_OFF_ENTRY_COUNT)) : 0;
    if (listed != info.resources.size())
        throw damaged(
            QStringLiteral("only %1 of its %2 resources can be read").arg(info.resources.size()).arg(listed));
    for (const ErfResource& r : info.resources)
        if (const auto problem = resource_range_problem(r, file.size())) throw damaged(*problem);
}

// Entries of a save folder a commit writes anew instead of carrying.
QStringList carried_skip(const QString& sav_name, const std::map<QString, Bytes>& files)
{
    QStringList skip{sav_name};
    for (const auto& entry : files) skip << entry.first;
    return skip;
}

// Whether a commit writes the save folder's entry anew instead of carrying it.
bool rewritten(const std::filesystem::path& entry, const QString& sav_name,
               const std::map<QString, Bytes>& files)
{
    if (!qt_can_name(entry)) return false;
    const QString name = from_native(entry);
    return name == sav_name || files.count(name);
}

// Clears a work folder an earlier commit, restore or copy left behind; the caller holds its
// claim. A staging folder holding a whole save (the edits of a commit that never finished) goes
// into the backups, where it can be restored; anything else is a part of a copy and is removed.
void clear_leftover(const QString& work, const QString& save_folder)
{
    FileOps& fs = file_ops();
    if (work.endsWith(STAGING_SUFFIX)) {
        if (const std::optional<QString> sav = SaveGame{work}.sav_path()) {
            bool whole = true;
            try {
                refuse_damaged_archive(*sav);
            } catch (const std::exception&) {
                whole = false;
            }
            if (whole) {
                const QString backups = backups_dir_for(save_folder);
                fs.make_path(backups);
                move_into_backups(work, backup_name(backups, QFileInfo(save_folder).fileName()));
                return;
            }
        }
    }
    fs.remove_tree(work);
}

} // namespace

std::optional<QString> unsafe_folder_name_reason(const QString& name)
{
    if (name.trimmed().isEmpty()) return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the name is a folder reference");
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the name holds a folder separator");
        if (c == QChar(0)) return QStringLiteral("the name holds a NUL character");
    }
    return std::nullopt;
}

std::optional<QString> invalid_save_name_reason(const QString& name)
{
    if (const auto reason = unsafe_folder_name_reason(name)) return reason;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the name holds a control character");
        if (QStringLiteral("<>:\"|?*").contains(c))
            return QStringLiteral("the name holds %1, which Windows does not allow in folder names")
                .arg(quoted(QString(c)));
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("the name ends with a dot or a blank");
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    const bool numbered = base.size() == 4 &&
                          (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
                          base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
    if (devices.contains(base) || numbered)
        return QStringLiteral("the name is reserved for a device on Windows");
    if (name.toUtf8().size() > MAX_NAME_BYTES) return QStringLiteral("the name is too long");
    return std::nullopt;
}

std::map<std::pair<QString, int>, Bytes> SaveEditor::archive_replacements()
{
    std::map<std::pair<QString, int>, Bytes> out;
    std::set<QString> areas = m_state->dirty_areas;
    for (const PendingChange& row : m_state->ledger.rows())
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

ErfPlan SaveEditor::write_staging(const QString& staging,
                                  const std::map<std::pair<QString, int>, Bytes>& archive,
                                  const std::map<QString, Bytes>& files,
                                  const std::function<void(qint64)>& advance)
{
    FileOps& fs = file_ops();
    fs.make_dir(staging);
    const QString sav_name = QFileInfo(m_sav_path).fileName();
    // Listed by the names' bytes: a name that is not valid text is carried too.
    const std::filesystem::path source = native_path(m_save.folder), target = native_path(staging);
    for (const std::filesystem::path& entry : folder_entries(source)) {
        if (rewritten(entry, sav_name, files)) continue;
        // Everything the game or the player put there travels; a link as a link, never followed.
        std::error_code ec;
        const auto kind = std::filesystem::symlink_status(source / entry, ec).type();
        if (!ec && kind != std::filesystem::file_type::symlink &&
            kind != std::filesystem::file_type::directory && kind != std::filesystem::file_type::regular)
            throw SaveEditError(
                QStringLiteral("cannot save: %1 in the save folder is not a regular file, folder or "
                               "link (a pipe, socket or device)")
                    .arg(quoted(shown_path(entry))));
        advance(copy_entry(fs, source / entry, target / entry));
    }
    for (const auto& [name, bytes] : files)
        fs.write_file(QDir(staging).filePath(name), bytes);
    // Only the archive's directory is read into memory; the resources it keeps are copied
    // file to file, so a large save never sits in memory twice.
    ErfPlan plan = fs.write_erf(QDir(staging).filePath(sav_name), m_sav_path, archive);
    fs.sync_dir(staging);
    advance(plan.total_size);
    return plan;
}

namespace
{

// Reads archive ranges for the verify in small pieces.
class RangeReader
{
public:
    explicit RangeReader(const QString& path) : m_file(path), m_path(path)
    {
        if (!m_file.open(QIODevice::ReadOnly)) throw IoError(path, m_file.errorString());
    }
    qint64 size() const { return m_file.size(); }
    QFile& device() { return m_file; }
    // The bytes a reader sees of a resource: its stored size clamped to the file.
    qint64 clamped(const ErfResource& r) const
    {
        return clamped_length(qint64(r.offset), qint64(r.size), size());
    }
    QByteArrayView read(qint64 offset, qint64 n)
    {
        if (m_buffer.size() < n) m_buffer.resize(qsizetype(n));
        if (!m_file.seek(offset)) throw IoError(m_path, m_file.errorString());
        qint64 got = 0;
        while (got < n) {
            const qint64 k = m_file.read(m_buffer.data() + got, n - got);
            if (k <= 0)
                throw IoError(m_path, k < 0 ? m_file.errorString() : QStringLiteral("the file ended early"));
            got += k;
        }
        return QByteArrayView(m_buffer.constData(), qsizetype(n));
    }

private:
    QFile m_file;
    QString m_path;
    QByteArray m_buffer;
};

constexpr qint64 VERIFY_CHUNK = qint64(1) << 20;

bool same_ranges(RangeReader& a, qint64 a_offset, RangeReader& b, qint64 b_offset, qint64 n)
{
    for (qint64 done = 0; done < n; done += VERIFY_CHUNK) {
        const qint64 k = std::min(VERIFY_CHUNK, n - done);
        const QByteArrayView left = a.read(a_offset + done, k);
        if (left != b.read(b_offset + done, k)) return false;
    }
    return true;
}

} // namespace

void SaveEditor::verify_staging(const QString& staging, const ErfPlan& plan,
                                const std::map<std::pair<QString, int>, Bytes>& archive,
                                const std::map<QString, Bytes>& files)
{
    FileOps& fs = file_ops();
    const QString sav_name = QFileInfo(m_sav_path).fileName();
    const QString written_path = QDir(staging).filePath(sav_name);
    RangeReader source(m_sav_path);
    RangeReader written(written_path);
    const auto differs = [&] {
        return SaveEditError(QStringLiteral("verify failed: %1 differs from what was written").arg(sav_name));
    };
    // The header and directory, byte for byte, and nothing after the last resource.
    if (written.size() != plan.total_size || written.read(0, plan.head.size()) != QByteArrayView(plan.head))
        throw differs();
    const ErfInfo before = parse_erf_directory(source.device(), m_sav_path);
    const ErfInfo after = parse_erf_directory(written.device(), written_path);

    // Every resource, replaced or not, must read back as intended.
    for (const auto& entry : archive) {
        const auto& key = entry.first;
        const Bytes& bytes = entry.second;
        const auto it =
            std::find_if(after.resources.begin(), after.resources.end(), [&key](const ErfResource& r) {
                return r.res_type == key.second && r.resref == key.first;
            });
        if (it == after.resources.end())
            throw SaveEditError(QStringLiteral("verify failed: %1 missing from written save").arg(key.first));
        if (written.clamped(*it) != bytes.size() ||
            written.read(qint64(it->offset), bytes.size()) != QByteArrayView(bytes))
            throw SaveEditError(QStringLiteral("verify failed: %1 bytes differ after write").arg(key.first));
        try {
            if (write_gff(read_gff(bytes)) != bytes)
                throw FormatError(QStringLiteral("rewritten differently"));
        } catch (const FormatError&) {
            throw SaveEditError(QStringLiteral("verify failed: %1 does not read back").arg(key.first));
        }
    }
    if (before.resources.size() != after.resources.size())
        throw SaveEditError(QStringLiteral("verify failed: the written save lists %1 resources instead of %2")
                                .arg(after.resources.size())
                                .arg(before.resources.size()));
    for (qsizetype i = 0; i < before.resources.size(); ++i) {
        const ErfResource& a = before.resources[i];
        const ErfResource& b = after.resources[i];
        if (a.resref != b.resref || a.res_type != b.res_type)
            throw SaveEditError(QStringLiteral("verify failed: %1 missing from written save").arg(a.resref));
        if (archive.count({a.resref, a.res_type})) continue;
        const qint64 n = source.clamped(a);
        if (written.clamped(b) != n || !same_ranges(source, qint64(a.offset), written, qint64(b.offset), n))
            throw SaveEditError(QStringLiteral("verify failed: %1 bytes differ after write").arg(a.resref));
    }
    for (const auto& [name, bytes] : files) {
        const QString path = QDir(staging).filePath(name);
        if (!fs.exists(path) || !fs.same_contents(path, bytes))
            throw SaveEditError(QStringLiteral("verify failed: %1 differs after write").arg(name));
    }
    if (const auto lost = first_not_carried(m_save.folder, staging, carried_skip(sav_name, files)))
        throw SaveEditError(QStringLiteral("verify failed: %1 differs after write").arg(*lost));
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
    try {
        // Not while another editor's overwrite of it is under way and has its old save aside.
        if (const auto claim = WorkFolderClaim::take(dest + STAGING_SUFFIX)) recover_interrupted_commit(dest);
    } catch (const std::exception&) {
        // Refused below, naming the folder.
    }
    pin_or_check();
    const bool dest_exists = fs.exists(dest);
    // The rules of every platform bind a name the player makes up, not a folder that exists.
    if (const auto reason = dest_exists ? std::nullopt : invalid_save_name_reason(name))
        throw SaveEditError(QStringLiteral("cannot save as %1: %2").arg(quoted(name), *reason));
    if (dest_exists && !overwrite)
        throw SaveEditError(QStringLiteral("destination already exists: %1").arg(destination));

    const QString staging = dest + STAGING_SUFFIX;
    const QString aside = dest + ASIDE_SUFFIX;
    if (fs.exists(aside))
        throw SaveEditError(
            QStringLiteral("an earlier overwrite was interrupted and %1 may hold the only copy of "
                           "the old save; move it out of the saves folder first")
                .arg(aside));
    // Held to the end, so no other commit or clean-up takes the staging folder meanwhile.
    const auto claim = WorkFolderClaim::take(staging);
    if (!claim)
        throw SaveEditError(
            QStringLiteral("another commit is writing %1 at this moment; try again once it has finished")
                .arg(staging));
    if (fs.exists(staging)) {
        try {
            clear_leftover(staging, dest);
        } catch (const std::exception& e) {
            if (fs.exists(staging))
                throw SaveEditError(QStringLiteral("cannot clear %1, left by an earlier commit that did not "
                                                   "finish (%2); move it out of the saves folder first")
                                        .arg(staging, error_text(e)));
        }
    }

    refuse_damaged_archive(m_sav_path);
    const auto archive = archive_replacements();
    const auto files = file_replacements();
    // The bytes to copy, the archive to write and then to read back: the slow parts.
    qint64 total = 2 * QFileInfo(m_sav_path).size(), done = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(native_path(m_save.folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entry_ec;
        if (rewritten(it->path().filename(), QFileInfo(m_sav_path).fileName(), files) ||
            !std::filesystem::is_regular_file(it->symlink_status(entry_ec)))
            continue;
        if (const auto size = it->file_size(entry_ec); !entry_ec) total += qint64(size);
    }
    const auto advance = [&](qint64 n) {
        done = std::min(total, done + n);
        if (progress) progress(done, total);
    };
    advance(0);
    try {
        const ErfPlan plan = write_staging(staging, archive, files, advance);
        verify_staging(staging, plan, archive, files);
        // The sources were opened by path as the copy went on: a save another process put in
        // place meanwhile would have given the copy parts of both.
        check_unchanged_on_disk();
        advance(total - done);
    } catch (const std::exception& e) {
        remove_quietly(staging);
        // Such a save also explains a verify that failed: it read the other save's bytes.
        check_unchanged_on_disk();
        throw SaveEditError(QStringLiteral("%1; nothing was changed: the save is still at %2")
                                .arg(error_text(e), m_save.folder));
    }

    if (!dest_exists) {
        try {
            fs.rename(staging, dest);
        } catch (const std::exception& e) {
            // A rename can take effect and still report a failure: what is on disk decides.
            if (!moved(staging, dest)) {
                if (!fs.exists(dest)) remove_quietly(staging);
                throw SaveEditError(
                    QStringLiteral("the new save could not be moved into place at %1 (%2); nothing "
                                   "was changed: the save is still at %3")
                        .arg(dest, error_text(e), m_save.folder));
            }
        }
        try {
            fs.sync_dir(parent);
        } catch (const std::exception& e) {
            throw SaveWrittenError(
                QStringLiteral("the save was written to %1, but the saves folder could not be "
                               "flushed to disk (%2)")
                    .arg(dest, error_text(e)));
        }
        return SaveGame{dest, QString(), std::nullopt, true};
    }

    // Overwrite: the old folder steps aside, the new one moves in, and only then is the old
    // one backed up or deleted. Until the new save is in place nothing is deleted, and after
    // every failed step what is on disk is looked at and put back.
    try {
        fs.rename(dest, aside);
    } catch (const std::exception& e) {
        if (!moved(dest, aside)) {
            if (fs.exists(dest)) remove_quietly(staging);
            throw SaveEditError(
                QStringLiteral("the old save could not be moved aside (%1); nothing was changed: the "
                               "save is still at %2")
                    .arg(error_text(e), dest));
        }
    }
    try {
        fs.rename(staging, dest);
    } catch (const std::exception& e) {
        if (!moved(staging, dest)) {
            try {
                fs.rename(aside, dest);
            } catch (const std::exception& back) {
                if (!moved(aside, dest))
                    throw SaveEditError(
                        QStringLiteral(
                            "the new save could not be moved into place (%1) nor the old one back (%2); "
                            "the old save is at %3 and the new one at %4; the old one goes back in place "
                            "when the saves are next listed")
                            .arg(error_text(e), error_text(back), aside, staging));
            }
            remove_quietly(staging);
            throw SaveEditError(QStringLiteral("the new save could not be moved into place (%1); nothing was "
                                               "changed: the save is still at %2")
                                    .arg(error_text(e), dest));
        }
    }

    // The new save is in place from here on: a later failure must not read as a failed write.
    try {
        fs.sync_dir(parent);
    } catch (const std::exception& e) {
        throw SaveWrittenError(
            QStringLiteral("the save was written to %1, but the saves folder could not be flushed to "
                           "disk (%2); the old save is kept at %3")
                .arg(dest, error_text(e), aside));
    }

    if (backups_dir) {
        QString target;
        try {
            fs.make_path(*backups_dir);
            target = backup_name(*backups_dir, name);
            move_into_backups(aside, target);
        } catch (const std::exception& e) {
            if (fs.exists(aside))
                throw SaveWrittenError(
                    QStringLiteral("the save was written to %1, but the old save could not be moved to "
                                   "the backups folder (%2); it is kept at %3")
                        .arg(dest, error_text(e), aside));
        }
        try {
            fs.sync_dir(*backups_dir);
        } catch (const std::exception& e) {
            throw SaveWrittenError(
                QStringLiteral("the save was written to %1 and the old save moved to %2, but the backups "
                               "folder could not be flushed to disk (%3)")
                    .arg(dest, target, error_text(e)));
        }
    } else {
        // Deleted only when the new save holds everything the old one did but what it rewrote.
        if (const auto lost = first_not_carried(aside, dest, carried_skip(QFileInfo(m_sav_path).fileName(), files)))
            throw SaveWrittenError(
                QStringLiteral("the save was written to %1, but %2 of the old save is not in the new one, "
                               "so the old save was not deleted: it is kept at %3")
                    .arg(dest, quoted(*lost), aside));
        try {
            fs.remove_tree(aside);
        } catch (const std::exception& e) {
            if (fs.exists(aside))
                throw SaveWrittenError(
                    QStringLiteral("the save was written to %1, but the old save at %2 could not be "
                                   "deleted (%3)")
                        .arg(dest, aside, error_text(e)));
        }
    }
    return SaveGame{dest, QString(), std::nullopt, true};
}

void recover_interrupted_commit(const QString& folder)
{
    FileOps& fs = file_ops();
    const QString aside = folder + ASIDE_SUFFIX;
    if (!fs.is_dir(aside)) return;
    if (!fs.exists(folder)) {
        // The new save never arrived: the old one goes back.
        try {
            fs.rename(aside, folder);
        } catch (...) {
            if (!moved(aside, folder)) throw;
        }
        return;
    }
    // The new save arrived and the old one was still to be backed up or deleted: keep it where
    // the player can restore it.
    const QString backups = backups_dir_for(folder);
    fs.make_path(backups);
    move_into_backups(aside, backup_name(backups, QFileInfo(folder).fileName()));
}

void recover_interrupted_commits(const QString& saves_dir)
{
    FileOps& fs = file_ops();
    std::error_code ec;
    for (const QString& name : sorted_entry_names(native_path(saves_dir), ec)) {
        try {
            if (name.endsWith(ASIDE_SUFFIX)) {
                const QString folder = QDir(saves_dir).filePath(name.chopped(ASIDE_SUFFIX.size()));
                if (const auto claim = WorkFolderClaim::take(folder + STAGING_SUFFIX))
                    recover_interrupted_commit(folder);
            } else if (name.endsWith(STAGING_SUFFIX) || name.endsWith(COPY_SUFFIX)) {
                // Never one a live commit or restore is working in.
                const QString work = QDir(saves_dir).filePath(name);
                const QString folder = work.chopped(name.endsWith(STAGING_SUFFIX) ? STAGING_SUFFIX.size()
                                                                                  : COPY_SUFFIX.size());
                if (fs.exists(folder + ASIDE_SUFFIX)) continue;
                if (const auto claim = WorkFolderClaim::take(work)) clear_leftover(work, folder);
            } else if (name.startsWith(QLatin1Char('.')) && name.endsWith(LOCK_SUFFIX)) {
                // Left by a process that died holding it: taken, it goes as it is let go.
                HeldLock::take(QDir(saves_dir).filePath(name), false);
            }
        } catch (const std::exception&) {
            // Left where it is: an old save stepped aside is then listed, so it can still be
            // opened; a work folder that cannot be cleared stays out of the list.
        }
    }
    // A copy into the backups folder that stopped part-way: the save it copied is still whole
    // where it was.
    const QString backups = backups_dir_for(QDir(saves_dir).filePath(QStringLiteral("x")));
    for (const QString& name : sorted_entry_names(native_path(backups), ec)) {
        if (!name.endsWith(COPY_SUFFIX)) continue;
        const QString work = QDir(backups).filePath(name);
        if (const auto claim = WorkFolderClaim::take(work)) remove_quietly(work);
    }
}

} // namespace quillmoor
