// BIF files: a fixed KEY names one BIF, the input, and every read goes through its tables.
#include "fuzz_targets.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/key_bif_reader.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace {

// Each id is below 1 << 20, so the BIF index in its top 12 bits is 0, the KEY's single BIF. The
// low 20 bits are the index inside that BIF, and 0xFFFFF is the largest they can hold.
constexpr std::uint32_t IDS[] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 0xFFFFF};

// A KEY with one BIF, data\fuzz.bif, and the resources r0.. at the indices of IDS.
QByteArray fixed_key()
{
    using namespace brinmarch;
    const QByteArray name("data\\fuzz.bif");
    // The offsets below must match the bytes appended: 8 of signature, four 32-bit numbers and 40
    // zeros make the 64-byte header. One 12-byte file entry follows, so the 13-byte name starts at
    // 76 and the keys at 89.
    QByteArray out("KEY V1  ");
    put_u32(out, 1);
    put_u32(out, static_cast<std::uint32_t>(std::size(IDS)));
    put_u32(out, 64);                               // file table
    put_u32(out, 64 + 12 + std::uint32_t(name.size())); // key table
    out.append(40, '\0');
    put_u32(out, 0);
    put_u32(out, 64 + 12);
    put_u16(out, static_cast<std::uint16_t>(name.size()));
    put_u16(out, 0);
    out += name;
    for (std::size_t i = 0; i < std::size(IDS); ++i) {
        QByteArray resref = "r" + QByteArray::number(qulonglong(i));
        // A key holds its name in exactly 16 bytes: "r3" gets 14 zeros. With the type and id that
        // makes 22 bytes per key.
        resref.append(16 - resref.size(), '\0');
        out += resref;
        put_u16(out, RES_TYPE_2DA);
        put_u32(out, IDS[i]);
    }
    return out;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int run(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*.warning=false"));
        return dir.isValid() && QDir().mkpath(dir.path() + QStringLiteral("/data")) &&
               write(dir.path() + QStringLiteral("/data/nwn_base.key"), fixed_key());
    }();
    if (!ready)
        return 0;
    if (!write(dir.path() + QStringLiteral("/data/fuzz.bif"),
               QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))))
        return 0;
    // Built once, on the first input written, since the KEY is the same for every input and only
    // the BIF changes.
    static const brinmarch::KeyBifReader reader(dir.path());
    for (std::size_t i = 0; i < std::size(IDS); ++i)
        (void)reader.read(QStringLiteral("r%1").arg(i), brinmarch::RES_TYPE_2DA);
    return 0;
}

} // namespace

QUILLMOOR_FUZZ_TARGET(bif, run, {"key"}, {".bif"});
