#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// KEY and BIF files built in code, for tests of the base-game archives and of what reads them.
namespace fixtures {

// One resource of a BIF: its KEY entry (resref, type) and its data.
struct BifResource {
    QString resref;
    std::uint16_t type = 2017;
    QByteArray data;
};

// One BIF of an install: its name in the KEY's file table (relative to the game folder, with
// backslashes as the game stores it) and its resources, in variable-table order.
struct BifArchive {
    QString name;
    std::vector<BifResource> resources;
};

// A KEY entry spelled out, for ids no archive backs or resrefs of odd bytes.
struct KeyEntry {
    QByteArray resref; // raw bytes, up to 16
    std::uint16_t type = 2017;
    std::uint32_t id = 0;
};

// BIFF V1 bytes: the 20-byte header, a 16-byte entry per resource, then the data in order.
QByteArray build_bif(const std::vector<BifResource>& resources);

// KEY V1 bytes: the 64-byte header, the file table, the names, then the key table. `bif_sizes`
// fills the file table's size fields (0 where missing).
QByteArray build_key(const QStringList& bif_names, const std::vector<KeyEntry>& entries,
                     const std::vector<std::uint32_t>& bif_sizes = {});

// The KEY entries of `archives`: id (position << 20) | index for each resource.
std::vector<KeyEntry> key_entries(const std::vector<BifArchive>& archives);

// Writes <game_folder>/data/<key_name> indexing every resource of `archives`, and each archive at
// <game_folder>/<name, backslashes turned into slashes>. False when a file could not be written.
bool write_install(const QString& game_folder, const std::vector<BifArchive>& archives,
                   const QString& key_name = QStringLiteral("nwn_base.key"));

// Writes `bytes` at <game_folder>/<relative>, creating the folders on the way.
bool write_game_file(const QString& game_folder, const QString& relative, const QByteArray& bytes);

} // namespace fixtures
