// Archives, KEY files and talk tables whose headers claim counts and offsets far beyond the file,
// read from disk with a hole after their bytes: each reader must answer from what the file holds,
// never raise, and never keep more than the file could hold.
//
// Input: one byte choosing the reader, four bytes (little-endian) giving the hole's length, then
// the file's bytes.
#include "fuzz_targets.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/erf_writer.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/formats/tlk_reader.h"
#include "support/sparse_file.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{

using namespace brinmarch;

// Holes of up to 64 MB put any table far past the data yet keep a table that really runs
// through the hole cheap enough to fuzz.
constexpr qint64 MAX_HOLE = qint64(64) << 20;
constexpr qint64 HEAD = 5;

enum Reader : std::uint8_t { ERF = 0, KEY = 1, TLK = 2 };

void check(bool ok)
{
    if (!ok) std::abort();
}

// The input's bytes and then the hole; false, and the input skipped, where the file system
// would store the hole.
bool write_sparse(const QString& path, const QByteArray& bytes, qint64 hole)
{
    return sparse_file::write(path, bytes, bytes.size() + hole);
}

void read_erf(const QString& path, qint64 file_size)
{
    ErfReader reader;
    const std::optional<ErfInfo> info = reader.read_info(path);
    if (!info) return;
    check(info->resources.size() <= file_size / ERF_KEY_SIZE);
    check(info->resources.size() <= info->entry_count);
    int read = 0;
    for (const ErfResource& r : info->resources) {
        if (++read > 16) break;
        const Bytes data = reader.read_resource_bytes(path, r);
        check(data.size() <= std::max<qint64>(0, file_size - qint64(r.offset)));
    }
}

void read_key(const QString& game_folder, qint64 file_size)
{
    const KeyBifReader reader(game_folder);
    check(reader.size() <= std::size_t(file_size / 22));
    check(reader.bif_names().size() <= 4096);
    (void)reader.read(QStringLiteral("baseitems"), RES_TYPE_2DA);
}

void read_tlk(const QString& path, qint64 file_size)
{
    const std::optional<TlkTable> table = TlkReader::read(path);
    if (!table) return;
    check(table->bytes().size() <= file_size);
    const std::int64_t count = table->count();
    for (std::int64_t i :
         {std::int64_t(-1), std::int64_t(0), std::int64_t(1), count - 1, count, CUSTOM_TLK_BASE})
        (void)table->get(i);
}

int run(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("brinmarch.*=false"));
        return dir.isValid() && QDir().mkpath(dir.path() + QStringLiteral("/data"));
    }();
    if (!ready || size < std::size_t(HEAD)) return 0;
    const Reader reader = Reader(data[0] % 3);
    const qint64 hole = qint64(ByteReader(data + 1, 4).u32(0)) % (MAX_HOLE + 1);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + HEAD, qsizetype(size) - HEAD);
    const qint64 file_size = bytes.size() + hole;
    switch (reader) {
    case ERF: {
        const QString path = dir.filePath(QStringLiteral("archive.sav"));
        if (write_sparse(path, bytes, hole)) read_erf(path, file_size);
        break;
    }
    case KEY:
        if (write_sparse(dir.filePath(QStringLiteral("data/nwn_base.key")), bytes, hole))
            read_key(dir.path(), file_size);
        break;
    case TLK: {
        const QString path = dir.filePath(QStringLiteral("dialog.tlk"));
        if (write_sparse(path, bytes, hole)) read_tlk(path, file_size);
        break;
    }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Seeds: small files of each kind whose headers claim far more than they hold.

std::string seed(Reader reader, std::uint32_t hole, const QByteArray& bytes)
{
    Bytes out;
    put_u8(out, reader);
    put_u32(out, hole);
    out += bytes;
    return out.toStdString();
}

Bytes patched(Bytes bytes, qint64 at, std::uint32_t value)
{
    patch_u32(bytes, at, value);
    return bytes;
}

Bytes small_archive()
{
    return build_hak({{QStringLiteral("module"), 2014, Bytes("IFO-DATA")},
                      {QStringLiteral("area001"), 2012, Bytes("ARE")},
                      {QStringLiteral("area001"), 2023, Bytes("GIT-BYTES")}});
}

// One BIF name and two keys, laid out as the game's KEY files are.
Bytes small_key()
{
    Bytes out("KEY V1  ");
    put_u32(out, 1);            // BIF count
    put_u32(out, 2);            // key count
    put_u32(out, 64);           // file table
    put_u32(out, 64 + 12 + 11); // key table, after the one name
    out.append(40, '\0');
    put_u32(out, 0);       // BIF size
    put_u32(out, 64 + 12); // name offset
    put_u16(out, 11);
    put_u16(out, 1);
    out += QByteArray("data\\a.bif", 11);
    std::uint32_t id = 0;
    for (const char* resref : {"baseitems", "feat"}) {
        out += QByteArray(resref).leftJustified(16, '\0');
        put_u16(out, RES_TYPE_2DA);
        put_u32(out, id++);
    }
    return out;
}

// Two entries, "zero" and "one", then their strings.
Bytes small_tlk()
{
    Bytes out("TLK V3.0");
    put_u32(out, 0);
    put_u32(out, 2);
    put_u32(out, 20 + 2 * 40);
    std::uint32_t at = 0;
    for (const Bytes& text : {Bytes("zero"), Bytes("one")}) {
        put_u32(out, 1);
        out.append(24, '\0');
        put_u32(out, at);
        put_u32(out, std::uint32_t(text.size()));
        put_u32(out, 0);
        at += std::uint32_t(text.size());
    }
    return out + "zeroone";
}

std::vector<std::string> seeds()
{
    constexpr std::uint32_t HOLE = std::uint32_t(MAX_HOLE);
    const Bytes erf = small_archive();
    const qint64 erf_keys = ByteReader(erf).u32(24);
    Bytes keys_last = erf;
    patch_u32(keys_last, 24, std::uint32_t(keys_last.size()));
    keys_last += erf.mid(erf_keys, 3 * ERF_KEY_SIZE);
    const Bytes key = small_key();
    const Bytes tlk = small_tlk();
    return {
        seed(ERF, HOLE, patched(erf, 16, 0x7FFFFFFF)),
        seed(ERF, HOLE, patched(keys_last, 16, 0x7FFFFFFF)),
        seed(ERF, HOLE, patched(patched(erf, 16, 0x7FFFFFFF), 24, 0x7FFFFFF0)),
        seed(ERF, HOLE, patched(patched(erf, 16, 0x7FFFFFFF), 28, 0x7FFFFFFF)),
        seed(ERF, 0, patched(erf, 16, 0x7FFFFFFF)),
        seed(KEY, HOLE, key),
        seed(KEY, HOLE, patched(patched(key, 8, 0xFFFFFFFF), 12, 0xFFFFFFFF)),
        seed(KEY, HOLE, patched(patched(key, 16, 0xFFFFFFF0), 20, 0xFFFFFFFF)),
        seed(KEY, HOLE, patched(key, 64 + 4, 0xFFFFFFFF)),
        seed(TLK, HOLE, tlk),
        seed(TLK, HOLE, patched(tlk, 12, 0xFFFFFFFF)),
        seed(TLK, HOLE, patched(patched(tlk, 12, 0xFFFFFFFF), 16, 0xFFFFFFFF)),
        seed(TLK, HOLE, patched(patched(tlk, 20 + 28, 0xFFFFFFF0), 20 + 32, 0xFFFFFFFF)),
    };
}

} // namespace

QUILLMOOR_FUZZ_TARGET(archive_extents, run, {}, {}, seeds);
