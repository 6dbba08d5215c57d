// Archives, KEY files and talk tables whose headers claim counts and offsets far beyond the file,
// or whose tables run through a hole, read from disk: each reader must answer from what the file
// holds, never raise, never keep more than the file could hold, and take nothing from the hole
// but what zeros say (no archive key, no talk table entry with text).
//
// Input: one byte choosing the reader (its top bit: the file goes on after the hole), four bytes
// (little-endian) giving the hole's length, with the top bit four more giving how many of the
// last bytes come after the hole, then the file's bytes.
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
constexpr std::uint8_t TAIL_FOLLOWS = 0x80;
// Keys or entries of the file's bytes can each straddle the ends of its two stretches.
constexpr qint64 STRADDLING = 4;

enum Reader : std::uint8_t { ERF = 0, KEY = 1, TLK = 2 };

void check(bool ok)
{
    if (!ok) std::abort();
}

// The file of an input: its bytes, the hole, then the bytes that follow it.
struct SparseInput {
    QByteArray head;
    qint64 hole = 0;
    QByteArray tail;

    qint64 stored() const { return head.size() + tail.size(); }
    qint64 size() const { return stored() + hole; }
};

// False, and the input skipped, where the file system would store the hole.
bool write_sparse(const QString& path, const SparseInput& in)
{
    return sparse_file::write_split(path, in.head, in.hole, in.tail);
}

void read_erf(const QString& path, const SparseInput& in)
{
    const qint64 file_size = in.size();
    ErfReader reader;
    const std::optional<ErfInfo> info = reader.read_info(path);
    if (!info) return;
    check(info->resources.size() <= file_size / ERF_KEY_SIZE);
    check(info->resources.size() <= info->entry_count);
    // A key from the hole has no name: only keys of the stored bytes are listed.
    check(info->resources.size() <= in.stored() / ERF_KEY_SIZE + STRADDLING);
    check(!info->damage || info->resources.size() < info->entry_count);
    for (const ErfResource& r : info->resources)
        check(!r.resref.isEmpty());
    for (const ErfResource& r : info->resources)
        check(reader.find_resource(path, r.filename(), r.res_type).has_value());
    int read = 0;
    for (const ErfResource& r : info->resources) {
        if (++read > 16) break;
        const Bytes data = reader.read_resource_bytes(path, r);
        check(data.size() <= std::max<qint64>(0, file_size - qint64(r.offset)));
    }
}

void read_key(const QString& game_folder, const SparseInput& in)
{
    const qint64 file_size = in.size();
    const KeyBifReader reader(game_folder);
    check(reader.size() <= std::size_t(file_size / 22));
    check(reader.bif_names().size() <= 4096);
    (void)reader.read(QStringLiteral("baseitems"), RES_TYPE_2DA);
}

void read_tlk(const QString& path, const SparseInput& in)
{
    const std::optional<TlkTable> table = TlkReader::read(path);
    if (!table) return;
    check(table->bytes().size() <= in.size());
    // An entry of the hole has no text: only entries of the stored bytes are kept.
    check(table->entries_kept() <= std::size_t(in.stored() / 40 + STRADDLING));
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
    const Reader reader = Reader((data[0] & ~TAIL_FOLLOWS) % 3);
    const bool tail_follows = (data[0] & TAIL_FOLLOWS) != 0;
    const qint64 head = tail_follows ? HEAD + 4 : HEAD;
    if (size < std::size_t(head)) return 0;
    SparseInput in;
    in.hole = qint64(ByteReader(data + 1, 4).u32(0)) % (MAX_HOLE + 1);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + head, qsizetype(size) - head);
    const qsizetype tail = tail_follows ? qsizetype(std::min<qint64>(ByteReader(data + 5, 4).u32(0), bytes.size())) : 0;
    in.head = bytes.left(bytes.size() - tail);
    in.tail = bytes.right(tail);
    switch (reader) {
    case ERF: {
        const QString path = dir.filePath(QStringLiteral("archive.sav"));
        if (write_sparse(path, in)) read_erf(path, in);
        break;
    }
    case KEY:
        if (write_sparse(dir.filePath(QStringLiteral("data/nwn_base.key")), in)) read_key(dir.path(), in);
        break;
    case TLK: {
        const QString path = dir.filePath(QStringLiteral("dialog.tlk"));
        if (write_sparse(path, in)) read_tlk(path, in);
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

// `head`, the hole, then `tail`.
std::string seed(Reader reader, const QByteArray& head, std::uint32_t hole, const QByteArray& tail)
{
    Bytes out;
    put_u8(out, reader | TAIL_FOLLOWS);
    put_u32(out, hole);
    put_u32(out, std::uint32_t(tail.size()));
    out += head + tail;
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

// A talk table's header: `count` entries, the strings after them all.
Bytes tlk_header(std::uint32_t count)
{
    Bytes out("TLK V3.0");
    put_u32(out, 0);
    put_u32(out, count);
    put_u32(out, 20 + 40 * count);
    return out;
}

// An entry with text: `size` bytes from `at` in the strings.
Bytes tlk_entry(std::uint32_t at, std::uint32_t size)
{
    Bytes out;
    put_u32(out, 1);
    out.append(24, '\0');
    put_u32(out, at);
    put_u32(out, size);
    put_u32(out, 0);
    return out;
}

// Two entries, "zero" and "one", then their strings.
Bytes small_tlk()
{
    return tlk_header(2) + tlk_entry(0, 4) + tlk_entry(4, 3) + "zeroone";
}

// A header alone, its two lists filling the hole after it.
Bytes archive_header(std::uint32_t count, std::uint32_t keys, std::uint32_t list)
{
    Bytes out = build_hak({});
    patch_u32(out, 16, count);
    patch_u32(out, 24, keys);
    patch_u32(out, 28, list);
    return out;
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
    // Lists and entries filling the hole, some with real ones before and after it.
    constexpr std::uint32_t FILLING_KEYS = (HOLE - 160) / 32;
    constexpr std::uint32_t FILLING_TLK = HOLE / 40;
    Bytes three_then_hole = erf.left(erf_keys + 3 * ERF_KEY_SIZE);
    patch_u32(three_then_hole, 16, FILLING_KEYS);
    patch_u32(three_then_hole, 28, 160 + 24 * FILLING_KEYS);
    // The whole directory and the data after the hole, the header before it.
    Bytes after_hole = erf;
    for (const qint64 at : {qint64(24), qint64(28)})
        patch_u32(after_hole, at, ByteReader(erf).u32(at) + HOLE);
    for (qint64 i = 0; i < 3; ++i) {
        const qint64 at = ByteReader(erf).u32(28) + i * ERF_ENTRY_SIZE;
        patch_u32(after_hole, at, ByteReader(erf).u32(at) + HOLE);
    }
    return {
        seed(ERF, HOLE - 160, archive_header(FILLING_KEYS, 160, 160 + 24 * FILLING_KEYS)),
        seed(ERF, HOLE - 160, archive_header(0x7FFFFFFF, 160, HOLE / 2)),
        seed(ERF, std::uint32_t(HOLE - three_then_hole.size()), three_then_hole),
        seed(ERF, after_hole.left(160), HOLE, after_hole.mid(160)),
        seed(TLK, HOLE, tlk_header(FILLING_TLK)),
        seed(TLK, tlk_header(FILLING_TLK + 3) + tlk_entry(0, 4) + tlk_entry(4, 3), 40 * FILLING_TLK,
             tlk_entry(7, 4) + "zeroonelast"),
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
