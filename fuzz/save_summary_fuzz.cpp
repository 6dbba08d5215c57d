// The module summary of a save over arbitrary bytes: as the archive itself, and as module.ifo
// (and an area) inside a sound archive.
#include "fuzz_targets.h"

#include "brinmarch/formats/erf_writer.h"
#include "quillmoor/save/module_info.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

using namespace brinmarch;

const QString& scratch_archive()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.sav"));
    return path;
}

void put(const QString& path, const Bytes& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
}

void summarise(const QString& sav, qint64 input_size)
{
    try {
        const auto info = quillmoor::read_module_info(sav, true);
        // Every area comes from an Area_Name field of the input, so there cannot be more
        // of them than the input has bytes.
        if (info && qint64(info->areas.size()) > input_size)
            std::abort();
        (void)quillmoor::read_module_info(sav, false);
    } catch (const FormatError&) {
        // a module.ifo whose body is cut short or loops
    }
}

int run(const std::uint8_t* data, std::size_t size)
{
#ifdef FUZZ_ENTRY_NAME
    // Millions of inputs: keep the expected warnings off stderr.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
#endif
    const Bytes bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString& sav = scratch_archive();
    put(sav, bytes);
    summarise(sav, qint64(size));
    Bytes archive = build_hak({{QStringLiteral("module"), 2014, bytes}, {QStringLiteral("area"), 2012, bytes}});
    archive.replace(0, 4, "SAV ");
    put(sav, archive);
    summarise(sav, qint64(size));
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(save_summary, run, {"gff", "erf"}, {".ifo", ".are", ".mod", ".hak"});
