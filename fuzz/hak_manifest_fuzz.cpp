// A repair's hak manifest over arbitrary bytes: read, offered for removal, set aside.
#include "fuzz_targets.h"

#include "quillmoor/edits/appearance_fix.h"
#include "quillmoor/edits/hak_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace
{

using namespace quillmoor;

// Drives HakWriter with the input as its manifest, over a scratch folder holding one real hak and
// one bait file outside. Names offered for removal must be ones it owns, an unreadable manifest
// must list nothing, and the bait must outlive remove_all. The seeds give an empty manifest, a
// valid pair, a path that climbs out, and a list with a name one digit short and a number.
std::vector<std::string> seeds()
{
    return {manifest_json({}).toStdString(),
            manifest_json({QStringLiteral("hm_0badc0de.hak"), QStringLiteral("hm_12345678.hak")}).toStdString(),
            "{\"files\": [\"../outside.hak\", \"hm_0badc0de.hak\"]}", "{\"files\": [\"hm_1234567.hak\", 3]}"};
}

int run(const std::uint8_t* data, std::size_t size)
{
    // Made anew for each input, since setting aside and removing change what is on disk.
    QTemporaryDir dir;
    const HakWriter haks = appearance_haks(dir.filePath(QStringLiteral("hak")));
    QDir().mkpath(haks.folder());
    {
        QFile outside(dir.filePath(QStringLiteral("outside.hak")));
        if (!outside.open(QIODevice::WriteOnly)) std::abort();
        QFile hak(haks.path_of(QStringLiteral("hm_0badc0de.hak")));
        QFile file(haks.path_of(APPEARANCE_MANIFEST));
        if (!hak.open(QIODevice::WriteOnly) || !file.open(QIODevice::WriteOnly)) std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QStringList listed = haks.manifest();
    for (const QString& name : haks.removable())
        if (!haks.owns(name)) std::abort();
    const bool unreadable = haks.manifest_unreadable();
    if (unreadable && !listed.isEmpty()) std::abort();
    const auto aside = haks.set_aside_unreadable_manifest();
    // A value comes back exactly when the manifest was unreadable, and after that it must no
    // longer count as unreadable.
    if (aside.has_value() != unreadable || haks.manifest_unreadable()) std::abort();
    // Only names of the repair's own form are ever deleted, and only inside its folder.
    haks.remove_all();
    if (!QFile::exists(dir.filePath(QStringLiteral("outside.hak")))) std::abort();
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(hak_manifest, run, {}, {}, seeds);
