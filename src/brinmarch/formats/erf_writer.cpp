/*
 * Builds new archives and copies of existing ones with some resources swapped. A rewrite goes in
 * two steps: plan_from checks the directory, pairs replacements with entries and patches a copy of
 * everything before the resource data, then assemble_erf appends the pieces to that head in
 * storage order. Both plan_erf overloads feed plan_from, one from memory and one from a device
 * that is read only up to the data. A HAK is laid out from scratch by build_hak, with no source. A
 * plan holds pointers into the caller's replacements, and files reach disk through
 * write_whole_file, after the bytes have been built.
 */
#include "brinmarch/formats/erf_writer.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/log.h"
#include "brinmarch/quote.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>

namespace brinmarch
{

namespace
{

const QLoggingCategory& log_()
{
    return get_logger(QStringLiteral("brinmarch.formats.erf_writer"));
}

namespace fs = std::filesystem;

// Resource offsets are stored as unsigned 32-bit words, so this bounds the size of a whole
// archive.
constexpr qint64 MAX_U32 = std::numeric_limits<std::uint32_t>::max();
// Sizes are read back as signed words: a larger one would come out negative and be taken for
// empty.
constexpr qint64 MAX_I32 = std::numeric_limits<std::int32_t>::max();
// How many times its own size a rebuild may copy out of a source whose entries share data.
constexpr qint64 MAX_COPIES = 4;

// Strips NULs at the end only, so "ABC\0\0" gives "abc" while a NUL between letters stays.
// Replacement names and HAK names both pass through here, which makes matching ignore case.
QString normalised_resref(const QString& resref)
{
    qsizetype n = resref.size();
    while (n > 0 && resref.at(n - 1) == QChar(u'\0'))
        --n;
    return resref.left(n).toLower();
}

// [offset, offset + length) lies inside [0, limit].
bool lies_within(qint64 offset, qint64 length, qint64 limit)
{
    // The limit is tested against the offset before the subtraction, so limit - offset cannot go
    // negative, and no sum is formed that could overflow. With limit 208, offset 160 and length 48
    // pass and length 49 fails.
    return offset >= 0 && length >= 0 && offset <= limit && length <= limit - offset;
}

fs::path native_path(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

bool is_same_file(const QString& a, const QString& b)
{
    // An existing destination is compared as a file, one not there yet by its resolved path.
    const fs::path pa = native_path(a), pb = native_path(b);
    std::error_code ec;
    if (fs::exists(pb, ec)) {
        // Also catches symbolic and hard links.
        const bool same = fs::equivalent(pa, pb, ec);
        // An error, such as a missing source, answers false; rewrite_erf then reports it when it
        // opens the source.
        return !ec && same;
    }
    // weakly_canonical resolves the part of the path that exists and normalises the rest, so two
    // spellings of one missing file still compare equal.
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ea), ea);
    const fs::path cb = fs::weakly_canonical(fs::absolute(pb, eb), eb);
    return !ea && !eb && ca == cb;
}

void write_whole_file(const QString& path, const Bytes& data)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure before
    // that leaves the old destination as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw IoError(path, out.errorString());
    if (out.write(data) != data.size()) {
        // Taken before cancelWriting, so the reason reported is that of the failed write.
        const QString reason = out.errorString();
        out.cancelWriting();
        throw IoError(path, reason);
    }
    if (!out.commit()) throw IoError(path, out.errorString());
}

struct SourceEntry {
    // Position in the resource list, which is the id keys refer to. It has to be carried along
    // because plan_from sorts the entries by offset.
    qint64 index;
    qint64 offset;
    qint64 size; // stored size, negative read as 0
};

} // namespace

namespace
{

// Where an archive's directory ends: everything plan_from reads lies before it.
qint64 directory_end(QByteArrayView header, qint64 file_size)
{
    // Needs the full 160 header bytes. Ten entries with keys at 160 and the resource list at 400
    // give max(160, 400, 480) = 480.
    const ByteReader r(reinterpret_cast<const unsigned char*>(header.data()), header.size());
    // A negative count is taken as no entries here; plan_from rejects it with a FormatError.
    const qint64 count = std::max<qint64>(r.i32(ERF_OFF_ENTRY_COUNT), 0);
    qint64 end = ERF_HEADER_SIZE;
    // An empty list is never read, wherever its offset points.
    const auto reach = [&](qint64 offset, qint64 length) {
        // A table that does not fit the file adds nothing to the end, and plan_from throws for it
        // before reading any of it.
        if (length > 0 && lies_within(offset, length, file_size)) end = std::max(end, offset + length);
    };
    reach(r.i32(ERF_OFF_KEY_LIST), count * ERF_KEY_SIZE);
    reach(r.i32(ERF_OFF_RESOURCE_LIST), count * ERF_ENTRY_SIZE);
    return end;
}

// The plan of an archive of `file_size` bytes whose directory is in `prefix` (the whole file or
// its first bytes up to directory_end). `head_of(n)` gives the file's first n bytes, whole or
// not at all.
template <class HeadOf>
ErfPlan plan_from(QByteArrayView prefix, qint64 file_size, const ErfReplacements& replacements, HeadOf head_of)
{
    if (file_size < ERF_HEADER_SIZE || prefix.size() < ERF_HEADER_SIZE)
        throw FormatError(QStringLiteral("File too small to be a valid ERF"));
    const ByteReader r(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
    const auto clamped = [file_size](qint64 offset, qint64 count) { return clamped_length(offset, count, file_size); };

    // Another version has another key layout: rewriting would replace the wrong resources.
    const QString version = ascii_text(r.data() + 4, 4);
    if (version != QLatin1String(ERF_VERSION))
        throw FormatError(QStringLiteral("Unsupported ERF version %1: only V1.0 archives can be rewritten")
                              .arg(quoted(version)));

    // These words are read as signed: one of 0x80000000 or above turns negative and fails the
    // checks below when its table is in use.
    const qint64 count = r.i32(ERF_OFF_ENTRY_COUNT);
    const qint64 key_offset = r.i32(ERF_OFF_KEY_LIST);
    const qint64 list_offset = r.i32(ERF_OFF_RESOURCE_LIST);
    const qint64 loc_count = r.i32(ERF_OFF_LOCSTR_COUNT);
    const qint64 loc_size = r.i32(ERF_OFF_LOCSTR_SIZE);
    const qint64 loc_offset = r.i32(ERF_OFF_LOCSTR_OFFSET);
    if (count < 0) throw FormatError(QStringLiteral("Invalid ERF entry count %1").arg(count));
    // The two table checks must come before the reserve and the loop: they bound the count by the
    // file's size and keep every entry read inside the prefix.
    if (count > 0 && !lies_within(key_offset, count * ERF_KEY_SIZE, file_size))
        throw FormatError(QStringLiteral("ERF key list (%1 keys at offset %2) lies past the end of the file")
                              .arg(count)
                              .arg(key_offset));
    if (count > 0 && !lies_within(list_offset, count * ERF_ENTRY_SIZE, file_size))
        throw FormatError(
            QStringLiteral("ERF resource list (%1 entries at offset %2) lies past the end of the file")
                .arg(count)
                .arg(list_offset));

    std::vector<SourceEntry> entries;
    entries.reserve(count);
    // Starts at the end of the file, so an archive without resource data becomes all head.
    qint64 data_start = file_size;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 pos = list_offset + i * ERF_ENTRY_SIZE;
        const SourceEntry e{i, r.u32(pos), std::max<qint64>(r.i32(pos + 4), 0)};
        // Empty resources are passed over, since their offset may point anywhere and would pull
        // the start of the data too low.
        if (e.size > 0) data_start = std::min(data_start, e.offset);
        entries.push_back(e);
    }
    data_start = std::min(data_start, file_size);

    // The head is copied verbatim and patched, so everything the header points at must be in it.
    if (data_start < ERF_HEADER_SIZE)
        throw FormatError(
            QStringLiteral("ERF resource data starts inside the header (offset %1)").arg(data_start));
    // Stricter than the earlier check against the file size: the head is only data_start bytes
    // long, and the patches further down write into the resource list inside it.
    if (count > 0 && !lies_within(key_offset, count * ERF_KEY_SIZE, data_start))
        throw FormatError(
            QStringLiteral("ERF key list does not lie before the resource data (offset %1)").arg(data_start));
    if (count > 0 && !lies_within(list_offset, count * ERF_ENTRY_SIZE, data_start))
        throw FormatError(
            QStringLiteral("ERF resource list does not lie before the resource data (offset %1)")
                .arg(data_start));
    if ((loc_count != 0 || loc_size != 0) && !lies_within(loc_offset, loc_size, data_start))
        throw FormatError(
            QStringLiteral("ERF localized strings do not lie before the resource data (offset %1)")
                .arg(data_start));

    // Resource id -> key, a later key with the same id replacing an earlier one.
    std::map<std::pair<QString, int>, const Bytes*> wanted;
    // Names that differ only in case fall together here and the last in map order wins: of "ABC"
    // and "abc" with one type, the bytes of "abc" are used. The map stores addresses, so the
    // caller's replacements must stay alive.
    for (const auto& [key, bytes] : replacements)
        wanted[{normalised_resref(key.first), key.second}] = &bytes;
    // Key position for each resource id, -1 where no key names it. Left empty when nothing is to
    // be replaced, which skips the name lookup altogether.
    std::vector<qint64> key_of;
    if (!wanted.empty()) {
        key_of.assign(count, -1);
        for (qint64 k = 0; k < count; ++k) {
            // The id follows the 16-byte resref in a key; the type read below sits at byte 20.
            const qint64 id = r.i32(key_offset + k * ERF_KEY_SIZE + 16);
            // A key whose id is outside the list is ignored, and an entry no key points to is
            // copied unchanged.
            if (id >= 0 && id < count) key_of[id] = k;
        }
    }

    // Stable, so entries with the same offset keep their list order and the output is the same on
    // each run.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SourceEntry& a, const SourceEntry& b) { return a.offset < b.offset; });

    // Pick every resource's bytes first, so the result's size is known before anything is
    // allocated.
    std::vector<const Bytes*> chosen(entries.size(), nullptr);
    // The total begins with the head, which is everything before data_start.
    qint64 copied = 0, total = data_start, cut_short = 0;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const SourceEntry& e = entries[j];
        if (!key_of.empty() && key_of[e.index] >= 0) {
            const qint64 kpos = key_offset + key_of[e.index] * ERF_KEY_SIZE;
            const QString resref = erf_resref_text(prefix.data() + kpos);
            const auto it = wanted.find({resref, int(r.u16(kpos + 20))});
            // Every entry whose key matches takes the replacement, so one buffer may be written
            // several times.
            if (it != wanted.end()) chosen[j] = it->second;
        }
        qint64 length;
        if (chosen[j]) {
            length = chosen[j]->size();
        } else {
            length = clamped(e.offset, e.size);
            if (length < e.size) ++cut_short;
            // Replacement bytes are left out: the bound below concerns only data taken from the
            // source. A source of 1000 bytes may yield 4000 copied bytes, not 4001.
            copied += length;
        }
        if (length > MAX_I32)
            throw FormatError(
                QStringLiteral("ERF resource %1 is too large (%2 bytes)").arg(e.index).arg(length));
        total += length;
        // Checked at each step, so the positions written in the second pass fit their 32-bit
        // slots.
        if (total > MAX_U32) throw FormatError(QStringLiteral("Rebuilt ERF would exceed 4 GiB"));
    }
    // Copy what a reader sees, as the reader does.
    if (cut_short > 0)
        qCWarning(log_(), "%lld ERF resource(s) run past the end of the file; copying the bytes present",
                  static_cast<long long>(cut_short));
    // Entries sharing data are each copied; bound that so a small file cannot ask for gigabytes.
    if (copied > MAX_COPIES * file_size)
        throw FormatError(QStringLiteral("ERF resources overlap: %1 bytes of data in a file of %2 bytes")
                              .arg(copied)
                              .arg(file_size));

    ErfPlan plan;
    // Asked for only after all checks have passed, as it may read a large part of the file.
    plan.head = head_of(data_start);
    plan.total_size = total;
    plan.pieces.reserve(entries.size());
    // Resources are packed without gaps: with data_start 480 and sizes 100 and 50, the positions
    // are 480 and 580 and the total 630.
    qint64 position = data_start;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const SourceEntry& e = entries[j];
        // The slot goes by the original index, not by storage order, so the ids in the copied keys
        // still lead to the right entry.
        const qint64 slot = list_offset + e.index * ERF_ENTRY_SIZE;
        ErfPiece piece;
        if (chosen[j]) {
            piece.replacement = chosen[j];
            piece.size = chosen[j]->size();
        } else {
            piece.source_offset = e.offset;
            piece.size = clamped(e.offset, e.size);
        }
        patch_u32(plan.head, slot, static_cast<std::uint32_t>(position));
        // Records the bytes really written: a resource cut short gets its clamped size, a negative
        // one 0.
        patch_u32(plan.head, slot + 4, static_cast<std::uint32_t>(piece.size));
        position += piece.size;
        plan.pieces.push_back(piece);
    }
    return plan;
}

} // namespace

ErfPlan plan_erf(QByteArrayView source, const ErfReplacements& replacements)
{
    return plan_from(source, source.size(), replacements,
                     [&](qint64 n) { return Bytes(source.data(), qsizetype(n)); });
}

ErfPlan plan_erf(QIODevice& source, const QString& path, const ErfReplacements& replacements)
{
    const qint64 file_size = source.size();
    // The file's first bytes, read once and extended as the header, the directory and then the
    // head ask for more.
    Bytes prefix;
    // `bytes` must already hold the device's first bytes, because reading resumes at its current
    // length. A request for no more than is held changes nothing.
    const auto extend_to = [&](Bytes& bytes, qint64 n) {
        const qint64 have = bytes.size();
        if (n <= have) return;
        if (!source.seek(have)) throw IoError(path, source.errorString());
        bytes.resize(qsizetype(n));
        for (qint64 got = have; got < n;) {
            const qint64 k = source.read(bytes.data() + got, n - got);
            // A read of 0 bytes counts as failure too; otherwise a file that shrank meanwhile
            // would keep the loop running forever.
            if (k <= 0) throw IoError(path, QStringLiteral("short read: %1").arg(source.errorString()));
            got += k;
        }
    };
    if (file_size < ERF_HEADER_SIZE) throw FormatError(QStringLiteral("File too small to be a valid ERF"));
    extend_to(prefix, ERF_HEADER_SIZE);
    // Depends on the header read just above, which tells where the two tables end.
    extend_to(prefix, directory_end(prefix, file_size));
    // The head starts with the directory: copy what is held and read only the rest.
    const auto head_of = [&](qint64 n) {
        // With 480 bytes held and a head of 10000, this copies 480 and reads the other 9520.
        Bytes head = prefix.left(qsizetype(std::min<qint64>(n, prefix.size())));
        extend_to(head, n);
        return head;
    };
    return plan_from(prefix, file_size, replacements, head_of);
}

Bytes assemble_erf(QByteArrayView source, const ErfPlan& plan)
{
    // `source` must be the bytes the plan was made from. The pieces are appended in plan order
    // because the offsets in the head were counted that way.
    Bytes out;
    out.reserve(plan.total_size);
    out.append(plan.head);
    for (const ErfPiece& piece : plan.pieces) {
        // The pointer decides, not the size: an empty replacement leaves the resource with no
        // bytes instead of its old ones.
        if (piece.replacement)
            out.append(*piece.replacement);
        else
            out.append(source.data() + piece.source_offset, piece.size);
    }
    return out;
}

Bytes build_erf(const Bytes& source, const ErfReplacements& replacements)
{
    return assemble_erf(source, plan_erf(source, replacements));
}

void rewrite_erf(const QString& source_path, const ErfReplacements& replacements,
                 const QString& destination_path)
{
    if (is_same_file(source_path, destination_path))
        throw FormatError(QStringLiteral("refusing to overwrite the source ERF in place"));
    QFile in(source_path);
    if (!in.open(QIODevice::ReadOnly)) throw IoError(source_path, in.errorString());
    const Bytes source = in.readAll();
    // readAll gives no sign of failure itself, so a partial read would otherwise pass for a
    // shorter archive.
    if (in.error() != QFileDevice::NoError) throw IoError(source_path, in.errorString());
    in.close();
    // The result is built before the destination is opened, so a rejected archive leaves that file
    // untouched.
    write_whole_file(destination_path, build_erf(source, replacements));
}

Bytes build_hak(const std::vector<HakEntry>& entries)
{
    struct Kept {
        QByteArray key; // 16 bytes, NUL-padded
        int res_type;
        // Points into the caller's `entries`, which saves copying the data until the final append.
        const Bytes* data;
    };
    std::vector<Kept> kept;
    std::set<std::pair<QByteArray, int>> seen;
    for (const HakEntry& e : entries) {
        // The key has 16 bits for the type; a larger value would be cut to a different one.
        if (e.res_type < 0 || e.res_type > 0xFFFF)
            throw FormatError(QStringLiteral("Resource type %1 of %2 does not fit an ERF key")
                                  .arg(e.res_type)
                                  .arg(quoted(e.resref)));
        QByteArray key;
        // Goes by code points, so a character outside the basic plane gives one '?', not two.
        // "Épée" is stored as "?p?e".
        for (char32_t c : normalised_resref(e.resref).toUcs4())
            key.append(c < 0x80 ? char(c) : '?');
        if (key.size() > ERF_RESREF_SIZE) {
            qCWarning(log_(), "Resref %s is longer than 16 characters; stored as %s",
                      qUtf8Printable(quoted(e.resref)), key.left(ERF_RESREF_SIZE).constData());
            key.truncate(ERF_RESREF_SIZE);
        }
        // Keys have a fixed width: "sword" is followed by 11 NULs.
        key.append(QByteArray(ERF_RESREF_SIZE - key.size(), '\0'));
        // Two names that differ only past the cut or in their non-ASCII characters store the
        // same key: the game would see one resource twice.
        if (!seen.insert({key, e.res_type}).second) continue;
        kept.push_back({key, e.res_type, &e.data});
    }

    const qint64 n = kept.size();
    // Header, keys, resource list, then data. Two resources put the keys at 160, the list at 208
    // and the data at 160 + 2 * 32 = 224.
    const qint64 data_offset = ERF_HEADER_SIZE + n * (ERF_KEY_SIZE + ERF_ENTRY_SIZE);
    qint64 total = data_offset;
    for (const Kept& k : kept) {
        if (k.data->size() > MAX_I32)
            throw FormatError(QStringLiteral("HAK resource is too large (%1 bytes)").arg(k.data->size()));
        total += k.data->size();
    }
    // Must precede the writing below, where positions and sizes are narrowed to 32 bits.
    if (total > MAX_U32) throw FormatError(QStringLiteral("HAK would exceed 4 GiB"));

    Bytes out;
    out.reserve(total);
    out.append("HAK V1.0", 8);
    // The order of these words is the layout: they land at bytes 8, 12, 16 and so on, where the
    // ERF_OFF_ constants expect them.
    put_u32(out, 0);                                                 // localized string count
    put_u32(out, 0);                                                 // localized string size
    put_u32(out, std::uint32_t(n));                                  // entry count
    put_u32(out, std::uint32_t(ERF_HEADER_SIZE));                    // localized strings
    put_u32(out, std::uint32_t(ERF_HEADER_SIZE));                    // key list
    put_u32(out, std::uint32_t(ERF_HEADER_SIZE + n * ERF_KEY_SIZE)); // resource list
    put_u32(out, 0);                                                 // build year
    put_u32(out, 0);                                                 // build day
    put_u32(out, 0xFFFFFFFFu);                                       // no description
    // 44 bytes are written by now, so 116 zeros fill the header up to the key list.
    out.append(QByteArray(ERF_HEADER_SIZE - out.size(), '\0'));

    for (qint64 i = 0; i < n; ++i) {
        out.append(kept[i].key);
        // The id equals the position in `kept`, so key i and resource entry i describe the same
        // resource.
        put_u32(out, std::uint32_t(i));
        put_u16(out, std::uint16_t(kept[i].res_type));
        // Fills the key to its 24 bytes: 16 + 4 + 2 + 2.
        put_u16(out, 0);
    }
    // Sizes 10 and 5 after a data offset of 224 give positions 224 and 234. The data loop below
    // must run in the same order for these to hold.
    qint64 position = data_offset;
    for (const Kept& k : kept) {
        put_u32(out, std::uint32_t(position));
        put_u32(out, std::uint32_t(k.data->size()));
        position += k.data->size();
    }
    for (const Kept& k : kept)
        out.append(*k.data);
    return out;
}

void write_hak(const QString& path, const std::vector<HakEntry>& entries)
{
    write_whole_file(path, build_hak(entries));
}

} // namespace brinmarch
