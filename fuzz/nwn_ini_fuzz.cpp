// The saves alias of the game's nwn.ini over arbitrary bytes.
#include "fuzz_targets.h"

#include "quillmoor/save/save_scan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace
{

// Stores the input as nwn.ini in a directory kept across runs, then aborts if saves_alias_from_ini
// returns an alias that is empty; returning none is a valid result.
int run(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    {
        // Closed at the end of this scope, so the bytes are on disk before the read.
        QFile file(dir.filePath(QStringLiteral("nwn.ini")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    if (const auto alias = quillmoor::saves_alias_from_ini(dir.path()))
        if (alias->isEmpty()) std::abort();
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(nwn_ini, run, {"userdir"}, {".ini"});
