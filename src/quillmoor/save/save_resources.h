#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

namespace brinmarch
{
class ErfReader;
struct ErfResource;
} // namespace brinmarch

namespace quillmoor
{

// The largest GFF resource or loose character file a session decodes. The game's own stay
// within a few megabytes; anything near this is damaged, and reading it would take minutes and
// gigabytes before failing.
inline constexpr qint64 MAX_SAVE_GFF_BYTES = qint64(128) << 20;

// Why `resource` cannot be read whole from an archive of `archive_size` bytes (its range runs
// past the end, or it is larger than MAX_SAVE_GFF_BYTES); none when it can.
std::optional<QString> resource_range_problem(const brinmarch::ErfResource& resource, qint64 archive_size);

// The bytes of one GFF resource of a save's archive. Raises SaveEditError when the file is not
// an archive, when the resource is missing (with `missing_message`) and when
// resource_range_problem finds one.
QByteArray read_save_resource(brinmarch::ErfReader& reader, const QString& sav_path, const QString& resref,
                              int res_type, const QString& missing_message);

// The whole of an open loose GFF file of a save (player.bic); raises SaveEditError when it is
// larger than MAX_SAVE_GFF_BYTES or cannot be read.
QByteArray read_save_file(QFile& file);

// What is wrong with the archive at `sav_path` when it is cut short or damaged, none when it is
// whole; raises IoError when it cannot be opened.
std::optional<QString> archive_damage(const QString& sav_path);
// Why the archive at `sav_path` cannot be edited, as the player is told it (naming the archive):
// of a version this program does not read, cut short or damaged, or laid out so that the commit
// could not write it back; none when it can be. Raises IoError when it cannot be opened.
std::optional<QString> archive_edit_refusal(const QString& sav_path);
// Raises SaveEditError, naming what is wrong, when the archive at `sav_path` is cut short or
// damaged, and IoError when it cannot be opened.
void refuse_damaged_archive(const QString& sav_path);

} // namespace quillmoor
