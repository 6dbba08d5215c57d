#include "quillmoor/save/save_writer.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/quote.h"
#include "quillmoor/errors.h"
#include "quillmoor/save/backups.h"
#include "quillmoor/save/file_ops.h"
#include "quillmoor/save/native_path.h"
#include "quillmoor/save/work_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Entries of the save folder `folder` a commit writes anew instead of carrying. This program's
// own work marker, left in a save by a commit cut short, is never carried: the new save has its
// own. An entry of the player's under that name is refused before anything is written.
QStringList carried_skip(const QString& folder, const QString& sav_name, const std::map<QString, Bytes>& files)
{
    QStringList skip{sav_name};
    if (is_marked_work_folder(folder)) skip << WORK_MARKER;
    for (const auto& entry : files) skip << entry.first;
    return skip;
}

// Whether a commit writes the save folder's entry anew instead of carrying it; `own_marker` says
// whether the folder's work marker is this program's.
bool rewritten(const std::filesystem::path& entry, const QString& sav_name,
               const std::map<QString, Bytes>& files, bool own_marker)
{
    if (!qt_can_name(entry)) return false;
    const QString name = from_native(entry);
    return name == sav_name || (own_marker && name == WORK_MARKER) || files.count(name);
}

} // namespace

void refuse_marker_name_taken(const QString& folder)
{
    std::error_code ec;
    const auto marker = std::filesystem::symlink_status(native_path(QDir(folder).filePath(WORK_MARKER)), ec);
    if (ec || !std::filesystem::exists(marker) || is_marked_work_folder(folder)) return;
    throw SaveEditError(QStringLiteral("cannot save: the save folder %1 holds %2, a name this program keeps for "
                                       "its own work, so the new save could not carry it; rename it or move it "
                                       "out of the save folder, then save again")
                            .arg(folder, quoted(WORK_MARKER)));
}

namespace
{

} // namespace

qint64 staging_work(const StagedSave& save)
{
    qint64 total = 2 * QFileInfo(save.sav_path).size();
    const bool own_marker = is_marked_work_folder(save.folder);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(native_path(save.folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entry_ec;
        if (rewritten(it->path().filename(), QFileInfo(save.sav_path).fileName(), save.files, own_marker) ||
            !std::filesystem::is_regular_file(it->symlink_status(entry_ec)))
            continue;
        if (const auto size = it->file_size(entry_ec); !entry_ec) total += qint64(size);
    }
    return total;
}

ErfPlan write_staging(const QString& staging, const StagedSave& save, const std::function<void(qint64)>& advance)
{
    FileOps& fs = file_ops();
    refuse_marker_name_taken(save.folder);
    const bool own_marker = is_marked_work_folder(save.folder);
    make_work_folder(staging);
    const QString sav_name = QFileInfo(save.sav_path).fileName();
    // Listed by the names' bytes: a name that is not valid text is carried too.
    const std::filesystem::path source = native_path(save.folder), target = native_path(staging);
    for (const std::filesystem::path& entry : folder_entries(source)) {
        if (rewritten(entry, sav_name, save.files, own_marker)) continue;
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
    for (const auto& [name, bytes] : save.files)
        fs.write_file(QDir(staging).filePath(name), bytes);
    // Only the archive's directory is read into memory; the resources it keeps are copied
    // file to file, so a large save never sits in memory twice.
    ErfPlan plan = fs.write_erf(QDir(staging).filePath(sav_name), save.sav_path, save.archive);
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

void verify_staging(const QString& staging, const ErfPlan& plan, const StagedSave& save)
{
    FileOps& fs = file_ops();
    const auto& archive = save.archive;
    const auto& files = save.files;
    const QString sav_name = QFileInfo(save.sav_path).fileName();
    const QString written_path = QDir(staging).filePath(sav_name);
    RangeReader source(save.sav_path);
    RangeReader written(written_path);
    const auto differs = [&] {
        return SaveEditError(QStringLiteral("verify failed: %1 differs from what was written").arg(sav_name));
    };
    // The header and directory, byte for byte, and nothing after the last resource.
    if (written.size() != plan.total_size || written.read(0, plan.head.size()) != QByteArrayView(plan.head))
        throw differs();
    const ErfInfo before = parse_erf_directory(source.device(), save.sav_path);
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
    if (const auto lost = first_not_carried(save.folder, staging, carried_skip(save.folder, sav_name, files)))
        throw SaveEditError(QStringLiteral("verify failed: %1 differs after write").arg(*lost));
}

SaveGame move_staged_into_place(const QString& staging, const QString& dest, bool dest_exists,
                                const StagedSave& save, const std::optional<QString>& backups_dir)
{
    FileOps& fs = file_ops();
    const QString parent = QFileInfo(dest).absolutePath();
    const QString name = QFileInfo(dest).fileName();
    const QString aside = aside_path(dest);
    if (!dest_exists) {
        try {
            fs.rename(staging, dest);
        } catch (const std::exception& e) {
            // A rename can take effect and still report a failure: what is on disk decides.
            if (!moved(staging, dest)) {
                if (!fs.exists(dest)) discard_work_folder(staging);
                throw SaveEditError(
                    QStringLiteral("the new save could not be moved into place at %1 (%2); nothing "
                                   "was changed: the save is still at %3")
                        .arg(dest, error_text(e), save.folder));
            }
        }
        unmark_work_folder(dest);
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
        // A name too long to take a work suffix steps aside into a folder of its own.
        if (const QString holder = QFileInfo(aside).absolutePath(); holder != parent) fs.make_dir(holder);
        fs.rename(dest, aside);
    } catch (const std::exception& e) {
        if (!moved(dest, aside)) {
            remove_aside_holder(aside);
            if (fs.exists(dest)) discard_work_folder(staging);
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
            remove_aside_holder(aside);
            discard_work_folder(staging);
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
            remove_aside_holder(aside);
        } catch (const std::exception& e) {
            if (fs.exists(aside)) {
                // Kept where the listing shows it, whatever the length of its name.
                QString kept = aside;
                try {
                    kept = bring_aside_into_view(aside);
                } catch (const std::exception&) {
                    // It stays under its hidden name, which the message below gives.
                }
                if (kept != aside) unmark_work_folder(dest);
                throw SaveWrittenError(
                    QStringLiteral("the save was written to %1, but the old save could not be moved to "
                                   "the backups folder (%2); it is kept at %3, listed with the saves")
                        .arg(dest, error_text(e), kept),
                    dest);
            }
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
        if (const auto lost =
                first_not_carried(aside, dest, carried_skip(aside, QFileInfo(save.sav_path).fileName(), save.files)))
            throw SaveWrittenError(
                QStringLiteral("the save was written to %1, but %2 of the old save is not in the new one, "
                               "so the old save was not deleted: it is kept at %3")
                    .arg(dest, quoted(*lost), aside));
        try {
            // Through a marked folder of its own, under this commit's claim: cut short, what is
            // left of it is cleared, never taken for a backup.
            delete_through_work_folder(aside, copy_path(dest));
            remove_aside_holder(aside);
        } catch (const std::exception& e) {
            if (fs.exists(aside))
                throw SaveWrittenError(
                    QStringLiteral("the save was written to %1, but the old save at %2 could not be "
                                   "deleted (%3)")
                        .arg(dest, aside, error_text(e)));
        }
    }
    // Until here the new save's marker tied the old one aside to this commit.
    unmark_work_folder(dest);
    return SaveGame{dest, QString(), std::nullopt, true};
}


} // namespace quillmoor
