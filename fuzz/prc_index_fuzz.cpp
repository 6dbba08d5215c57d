// The PRC feat index cache over arbitrary bytes; what loads writes back and loads the same.
#include "fuzz_targets.h"

#include "brinmarch/rules/prc_advisor.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>

namespace
{

// Writes the input to a cache file, loads it, and checks that a loaded index survives being saved
// and loaded again. Input that does not load ends the run quietly. The seeds are a filled index,
// an empty one, and one whose class entry has a non-numeric key and a number as its value.
std::vector<std::string> seeds()
{
    return {"{\"class\": {\"2410\": \"PRC_Archivist\"}, \"spellbook\": {\"3001\": \"Bard\"}}",
            "{\"class\": {}, \"spellbook\": {}}", "{\"class\": {\"x\": 1}}"};
}

int run(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prc_feat_index_0123456789abcdef.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const auto index = brinmarch::load_membership_index(path);
    if (!index) return 0;
    brinmarch::save_membership_index(path, *index);
    // Compares optionals, so a second load that yields nothing aborts too.
    if (brinmarch::load_membership_index(path) != index) std::abort();
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(prc_index, run, {}, {}, seeds);
