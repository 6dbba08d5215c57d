// KEY files: the index is built from whatever the bytes claim, and a few of the entries they
// name are read back (their BIFs are absent, or named to leave the folder).
#include "fuzz_targets.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/key_bif_reader.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace {

int run(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*.warning=false"));
        return dir.isValid() && QDir().mkpath(dir.path() + QStringLiteral("/data"));
    }();
    if (!ready)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(dir.path() + QStringLiteral("/data/nwn_base.key"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    const brinmarch::KeyBifReader reader(dir.path());
    (void)reader.available();
    (void)reader.bif_names();
    (void)reader.read(QStringLiteral("baseitems"), brinmarch::RES_TYPE_2DA);

    // The first few key entries, found by hand, are looked up and read.
    const brinmarch::ByteReader r(bytes);
    if (!r.has(0, 64))
        return 0;
    const qint64 table = r.u32(20);
    for (qint64 i = 0; i < 4 && r.has(table + 22 * i, 22); ++i) {
        const qint64 at = table + 22 * i;
        QByteArray resref = bytes.mid(at, 16);
        const qsizetype nul = resref.indexOf('\0');
        if (nul >= 0)
            resref.truncate(nul);
        (void)reader.read(QString::fromLatin1(resref), r.u16(at + 16));
    }
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(key, run, {"key"}, {".key"});
