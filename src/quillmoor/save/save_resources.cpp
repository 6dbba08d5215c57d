/*
 * Reads single resources and loose files of a save within a size limit, and decides whether its
 * archive is whole enough to work on. resource_range_problem is the bounds check shared by
 * read_save_resource, for the one resource asked for, and archive_damage, for each one in the
 * directory. archive_edit_refusal runs archive_damage between a version test and a trial write
 * plan and returns the reason as text, while refuse_damaged_archive throws it. In these archive
 * checks a file that cannot be opened raises IoError and does not count as damage.
 */
#include "quillmoor/save/save_resources.h"

#include "brinmarch/errors.h"
#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/quote.h"
#include "quillmoor/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

// Counts 1048576 bytes to the megabyte and keeps one decimal: 1572864 bytes give "1.5".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1);
}

} // namespace

std::optional<QString> resource_range_problem(const ErfResource& resource, qint64 archive_size)
{
    // A negative size is caught first, since it would lower the sum and slip past the end test.
    // The sum is taken in 64 bits so that a large offset cannot wrap round. In a file of 1000
    // bytes, offset 900 with size 100 ends exactly at the end and passes; size 101 does not.
    if (resource.size < 0 || qint64(resource.offset) + resource.size > archive_size)
        return QStringLiteral(
                   "%1 runs past the end of the archive (%2 bytes at offset %3 in a file of %4 bytes)")
            .arg(resource.filename())
            .arg(resource.size)
            .arg(resource.offset)
            .arg(archive_size);
    if (resource.size > MAX_SAVE_GFF_BYTES)
        return QStringLiteral("%1 is %2 MB, far larger than any the game writes")
            .arg(resource.filename(), megabytes(resource.size));
    return std::nullopt;
}

QByteArray read_save_resource(ErfReader& reader, const QString& sav_path, const QString& resref, int res_type,
                              const QString& missing_message)
{
    const std::optional<ErfInfo> info = reader.read_info(sav_path);
    if (!info || !info->is_valid())
        throw SaveEditError(QStringLiteral("%1 is not a save archive").arg(sav_path));
    const std::optional<ErfResource> res = reader.find_resource(sav_path, resref, res_type);
    // When fewer resources were read than the archive lists, the one sought may be among those
    // lost, so damage is reported instead of missing_message. A resource that was found is still
    // read, even if others were lost.
    if (!res && info->resources.size() < info->entry_count)
        throw SaveEditError(QStringLiteral("the save's archive %1 is damaged or cut short: it holds %2 of the %3 "
                                           "resources it lists")
                                .arg(sav_path)
                                .arg(info->resources.size())
                                .arg(info->entry_count));
    if (!res) throw SaveEditError(missing_message);
    // The offset and size come from the archive itself, so they are held against the real file
    // size before any bytes are read by them.
    if (const auto problem = resource_range_problem(*res, QFileInfo(sav_path).size()))
        throw SaveEditError(QStringLiteral("the save's archive %1 is damaged: %2").arg(sav_path, *problem));
    return reader.read_resource_bytes(sav_path, *res);
}

QByteArray read_save_file(QFile& file)
{
    const qint64 size = file.size();
    if (size > MAX_SAVE_GFF_BYTES)
        throw SaveEditError(QStringLiteral("%1 is %2 MB, far larger than any the game writes; it is damaged")
                                .arg(file.fileName(), megabytes(size)));
    // The size seen above may be out of date by now. Asking for one byte over the limit keeps the
    // read bounded and still shows a file that has grown past it: a result of 134217729 bytes is
    // refused below.
    QByteArray bytes = file.read(MAX_SAVE_GFF_BYTES + 1);
    // A failed read also returns an empty array, so only the error state tells it from an empty
    // file, which is returned as empty bytes.
    if (file.error() != QFileDevice::NoError)
        throw SaveEditError(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    if (bytes.size() > MAX_SAVE_GFF_BYTES)
        throw SaveEditError(
            QStringLiteral("%1 is larger than any the game writes; it is damaged").arg(file.fileName()));
    return bytes;
}

// A cut-short or damaged archive would be copied as what can be read of it and then pass the
// verify, which compares against the same reading: refuse it, naming what is wrong.
std::optional<QString> archive_damage(const QString& sav_path)
{
    QFile file(sav_path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(sav_path, file.errorString());
    const ErfInfo info = parse_erf_directory(file, sav_path);
    if (!info.is_valid()) return QStringLiteral("it is not an archive");
    if (!info.version_read())
        return QStringLiteral("it is an archive of version %1, which this program does not read")
            .arg(quoted(info.version));
    if (info.damage) return info.damage;
    // Parsing has moved the file position, and the header has to be read from the start.
    if (!file.seek(0)) throw IoError(sav_path, file.errorString());
    const Bytes head = file.read(ERF_HEADER_SIZE);
    // The count is taken from the header itself, to be compared with the resources that were
    // parsed. When fewer than 32 bytes come back it is taken as 0 and u32 is not called.
    const qint64 listed = head.size() >= 32 ? qint64(ByteReader(head).u32(ERF_OFF_ENTRY_COUNT)) : 0;
    if (listed != info.resources.size())
        return QStringLiteral("only %1 of its %2 resources can be read").arg(info.resources.size()).arg(listed);
    for (const ErfResource& r : info.resources)
        if (const auto problem = resource_range_problem(r, file.size())) return *problem;
    return std::nullopt;
}

std::optional<QString> archive_edit_refusal(const QString& sav_path)
{
    const QString shown = QDir::toNativeSeparators(sav_path);
    {
        QFile file(sav_path);
        if (!file.open(QIODevice::ReadOnly)) throw IoError(sav_path, file.errorString());
        const ErfInfo info = parse_erf_directory(file, sav_path);
        // Tested ahead of archive_damage, which also reports an unread version: its answer would
        // be worded below as damage.
        if (info.is_valid() && !info.version_read())
            return QStringLiteral("The save's archive %1 is of version %2, which this program does not read: it "
                                  "reads and writes V1.0 archives, as the game makes them.")
                .arg(shown, quoted(info.version));
    }
    if (const std::optional<QString> why = archive_damage(sav_path))
        return QStringLiteral("The save's archive %1 is damaged: %2.").arg(shown, *why);
    // The commit writes the archive anew from the same plan: what it would refuse, refused now.
    QFile file(sav_path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(sav_path, file.errorString());
    try {
        // The plan itself is dropped; what matters is whether making it throws. Only a FormatError
        // becomes a reason for the player, and any other exception goes on to the caller.
        plan_erf(file, sav_path, {});
    } catch (const FormatError& e) {
        return QStringLiteral("The save's archive %1 is laid out in a way this program cannot write back: %2. It "
                              "writes only archives whose directory comes before the resource data, as the "
                              "game makes them.")
            .arg(shown, e.message());
    }
    return std::nullopt;
}

// Returning normally means only that archive_damage found nothing. The trial plan of
// archive_edit_refusal is not made here, so an archive that passes may still have a layout that
// cannot be written back.
void refuse_damaged_archive(const QString& sav_path)
{
    if (const std::optional<QString> why = archive_damage(sav_path))
        throw SaveEditError(
            QStringLiteral("cannot save: the save's archive %1 is damaged: %2").arg(sav_path, *why));
}

} // namespace quillmoor
