/*
 * Lays out a small install on disk: BIF archives as bytes, then a KEY that indexes them.
 * write_install drives it, calling build_bif for each archive, noting the name and byte size, then
 * handing both with the ids from key_entries to build_key. The link between the two formats is the
 * resource id, whose low 20 bits repeat the index that build_bif wrote. Both builders work out
 * offsets before appending, so the sizes used in that arithmetic must match what is appended
 * later.
 */
#include "support/key_bif_builder.h"

#include "brinmarch/formats/byte_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fixtures {

using brinmarch::patch_u32;
using brinmarch::put_u16;
using brinmarch::put_u32;

QByteArray build_bif(const std::vector<BifResource>& resources)
{
    const std::uint32_t table = 20;
    QByteArray out("BIFFV1  ");
    put_u32(out, static_cast<std::uint32_t>(resources.size()));
    put_u32(out, 0); // fixed resources
    put_u32(out, table);
    // Data starts right after the table. Two resources of 5 and 3 bytes give 20 + 32 = 52 for the
    // first offset and 57 for the second.
    std::uint32_t offset = table + 16 * static_cast<std::uint32_t>(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        put_u32(out, static_cast<std::uint32_t>(i)); // id: the index, as the game writes it
        put_u32(out, offset);
        put_u32(out, static_cast<std::uint32_t>(resources[i].data.size()));
        put_u32(out, resources[i].type);
        offset += static_cast<std::uint32_t>(resources[i].data.size());
    }
    for (const BifResource& r : resources)
        out += r.data;
    return out;
}

QByteArray build_key(const QStringList& bif_names, const std::vector<KeyEntry>& entries,
                     const std::vector<std::uint32_t>& bif_sizes)
{
    const std::uint32_t file_table = 64;
    // Each file entry takes 12 bytes: size, name offset, name length and drives. With one BIF
    // named by 10 characters, the names start at 76 and, counting the terminating zero, the key
    // table starts at 87.
    const std::uint32_t names_at = file_table + 12 * static_cast<std::uint32_t>(bif_names.size());
    QByteArray names;
    QByteArray files;
    for (qsizetype i = 0; i < bif_names.size(); ++i) {
        const QByteArray name = bif_names[i].toLatin1() + '\0';
        // Sizes are matched to names by position, and surplus sizes are ignored.
        put_u32(files, i < qsizetype(bif_sizes.size()) ? bif_sizes[i] : 0);
        put_u32(files, names_at + static_cast<std::uint32_t>(names.size()));
        put_u16(files, static_cast<std::uint16_t>(name.size()));
        put_u16(files, 1); // drives
        names += name;
    }
    const std::uint32_t key_table = names_at + static_cast<std::uint32_t>(names.size());

    QByteArray out("KEY V1  ");
    put_u32(out, static_cast<std::uint32_t>(bif_names.size()));
    put_u32(out, static_cast<std::uint32_t>(entries.size()));
    put_u32(out, file_table);
    put_u32(out, key_table);
    out.append(40, '\0'); // build year and day, reserved
    out += files;
    out += names;
    for (const KeyEntry& e : entries) {
        // Entries have a fixed width of 22 bytes, so a long resref is cut and a short one
        // zero-filled to exactly 16.
        QByteArray resref = e.resref.left(16);
        resref.append(16 - resref.size(), '\0');
        out += resref;
        put_u16(out, e.type);
        put_u32(out, e.id);
    }
    return out;
}

std::vector<KeyEntry> key_entries(const std::vector<BifArchive>& archives)
{
    std::vector<KeyEntry> out;
    for (std::size_t pos = 0; pos < archives.size(); ++pos)
        for (std::size_t i = 0; i < archives[pos].resources.size(); ++i)
            out.push_back({archives[pos].resources[i].resref.toLatin1(), archives[pos].resources[i].type,
                           static_cast<std::uint32_t>(pos << 20 | i)});
    return out;
}

bool write_game_file(const QString& game_folder, const QString& relative, const QByteArray& bytes)
{
    const QString path = game_folder + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool write_install(const QString& game_folder, const std::vector<BifArchive>& archives, const QString& key_name)
{
    QStringList names;
    std::vector<std::uint32_t> sizes;
    for (const BifArchive& archive : archives) {
        const QByteArray bif = build_bif(archive.resources);
        QString relative = archive.name;
        // Only the path on disk gets slashes; the KEY keeps the name as given.
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!write_game_file(game_folder, relative, bif))
            return false;
        names << archive.name;
        sizes.push_back(static_cast<std::uint32_t>(bif.size()));
    }
    // Written last, since it needs the size of each archive. An earlier failure returns before
    // this and leaves the archives already written in place.
    return write_game_file(game_folder, QStringLiteral("data/") + key_name,
                           build_key(names, key_entries(archives), sizes));
}

} // namespace fixtures
