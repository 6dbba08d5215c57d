// The location line of a save's savenfo.txt over arbitrary bytes.
#include "fuzz_targets.h"

#include "quillmoor/save/save_game.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace
{

std::vector<std::string> seeds()
{
    return {".Bree - The Prancing Pony", "..\r\nThe Barrow-downs\r\n", std::string("\xef\xbb\xbf" "Caer\xe4", 9)};
}

int run(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    {
        QFile file(dir.filePath(quillmoor::SAVE_INFO_FILE));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const auto [location, problem] = quillmoor::get_location_in_game_save(dir.path());
    // One line for the save list, from the first 64 KiB at most.
    if (location.size() > (64 << 10)) std::abort();
    for (QChar c : location)
        if (c.category() == QChar::Other_Control) std::abort();
    (void)problem;
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(savenfo, run, {}, {}, seeds);
