#include "brinmarch/formats/key_bif_reader.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

namespace brinmarch {

namespace {

const QLoggingCategory& log_() { return get_logger(QStringLiteral("brinmarch.formats.key_bif_reader")); }

void warn(const QString& message) { qCWarning(log_(), "%s", qUtf8Printable(message)); }

constexpr qint64 KEY_HEADER_SIZE = 64;
constexpr qint64 FILE_ENTRY_SIZE = 12;
constexpr qint64 KEY_ENTRY_SIZE = 22;
constexpr qint64 RESREF_SIZE = 16;
constexpr qint64 BIF_HEADER_SIZE = 20;
constexpr qint64 BIF_ENTRY_SIZE = 16;
constexpr std::uint32_t INDEX_MASK = 0xFFFFF;
constexpr int POSITION_SHIFT = 20;
// Tables are read this much at a time.
constexpr qint64 PIECE_SIZE = qint64(64) << 10;
// The index grows past this as keys come; the base game's KEY holds some 44,000.
constexpr qint64 MAX_RESERVED_KEYS = qint64(1) << 16;
// Case-insensitive lookup walks one folder level per part; real BIF names have two or three.
constexpr qsizetype MAX_FALLBACK_DEPTH = 16;

QString join(const QString& folder, const QString& relative)
{
    if (folder.isEmpty())
        return relative;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + relative;
    return folder + QLatin1Char('/') + relative;
}

// How many whole `width`-byte entries of a table of `count` at `offset` lie inside `size` bytes.
// A table that claims more than the file holds is read up to its last whole entry.
qint64 entries_present(qint64 size, qint64 offset, qint64 width, qint64 count)
{
    if (offset > size)
        return 0;
    return std::min(count, (size - offset) / width);
}

// <folder>/<parts from `i` on>, each part matched ignoring case where the exact name is missing.
// Sorting case-sensitively keeps the choice stable when two names differ only in case.
std::optional<QString> resolve_ignoring_case(const QString& folder, const QStringList& parts, qsizetype i)
{
    if (i == parts.size())
        return folder;
    const QString exact = join(folder, parts[i]);
    if (QFileInfo::exists(exact))
        if (std::optional<QString> found = resolve_ignoring_case(exact, parts, i + 1))
            return found;
    const QString folded = parts[i].toCaseFolded();
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
        if (entry != parts[i] && entry.toCaseFolded() == folded)
            if (std::optional<QString> found = resolve_ignoring_case(join(folder, entry), parts, i + 1))
                return found;
    return std::nullopt;
}

} // namespace

KeyBifReader::KeyBifReader(const QString& game_folder, const QString& key_name)
    : KeyBifReader(AtPath{}, game_folder, QStringLiteral("data/") + key_name)
{
}

KeyBifReader::KeyBifReader(AtPath, const QString& game_folder, const QString& key_relative)
    : m_game_folder(game_folder)
{
    load(join(game_folder, key_relative));
}

std::optional<KeyBifReader> KeyBifReader::for_install(const std::optional<QString>& game_folder)
{
    if (!game_folder || game_folder->isEmpty())
        return std::nullopt;
    for (const char* relative : KEY_PATHS) {
        const QString key_relative = QString::fromLatin1(relative);
        if (!QFileInfo(join(*game_folder, key_relative)).isFile())
            continue;
        KeyBifReader reader(AtPath{}, *game_folder, key_relative);
        if (reader.available())
            return reader;
    }
    return std::nullopt;
}

void KeyBifReader::load(const QString& key_path)
{
    QFile file(key_path);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("Could not read KEY %1: %2").arg(key_path, file.errorString()));
        return;
    }
    // Half an index would answer for resources of a KEY that cannot be read: keep none.
    const auto fail = [&](const QString& what) {
        m_bif_names.clear();
        clear_index();
        warn(QStringLiteral("Could not read KEY ") + what);
    };
    try {
        index(file, key_path);
    } catch (const FormatError& e) {
        fail(e.message());
    } catch (const IoError& e) {
        fail(e.message());
    } catch (const std::bad_alloc&) {
        fail(key_path + QStringLiteral(": not enough memory for its index"));
    }
}

// Reads the header and then only the tables it declares, each cut to the whole entries that lie
// inside the file, a piece at a time: a KEY followed by gigabytes of anything costs its tables.
void KeyBifReader::index(QFile& file, const QString& key_path)
{
    const qint64 file_size = file.size();
    // `length` bytes at `offset`, all of them: the tables are cut to the file before they are
    // read, so a short read means the file changed under the reader.
    const auto read_range = [&](qint64 offset, qint64 length) {
        if (offset < 0 || length < 0 || offset > file_size - length)
            throw FormatError(QStringLiteral("%1: %2 bytes at offset %3 lie past its end (%4 bytes)")
                                  .arg(key_path)
                                  .arg(length)
                                  .arg(offset)
                                  .arg(file_size));
        if (length == 0)
            return Bytes();
        if (!file.seek(offset))
            throw IoError(key_path, file.errorString());
        Bytes bytes = file.read(length);
        if (bytes.size() != length)
            throw FormatError(QStringLiteral("%1: %2")
                                  .arg(key_path, file.error() != QFileDevice::NoError
                                                     ? file.errorString()
                                                     : QStringLiteral("the file ended early")));
        return bytes;
    };
    if (file_size < KEY_HEADER_SIZE)
        return;
    const Bytes header = read_range(0, KEY_HEADER_SIZE);
    if (!header.startsWith("KEY "))
        return;

    const ByteReader h(header);
    const qint64 file_table = h.u32(16);
    const qint64 key_table = h.u32(20);
    // A resource id holds a BIF's position in 12 bits: entries past those could never be used.
    const qint64 bif_count = std::min(entries_present(file_size, file_table, FILE_ENTRY_SIZE, h.u32(8)),
                                      qint64(1) << (32 - POSITION_SHIFT));
    const qint64 key_count = entries_present(file_size, key_table, KEY_ENTRY_SIZE, h.u32(12));

    // BIF names lie near each other: one window of the file serves most of them.
    Bytes window;
    qint64 window_at = 0;
    const auto name_at = [&](qint64 offset, qint64 length) {
        const qint64 n = clamped_length(offset, length, file_size);
        if (n == 0)
            return Bytes();
        if (offset < window_at || offset + n > window_at + window.size()) {
            window_at = offset;
            window = read_range(offset, std::max(n, std::min(PIECE_SIZE, file_size - offset)));
        }
        return window.mid(offset - window_at, n);
    };
    for (qint64 first = 0; first < bif_count;) {
        const qint64 n = std::min(bif_count - first, PIECE_SIZE / FILE_ENTRY_SIZE);
        const Bytes piece = read_range(file_table + FILE_ENTRY_SIZE * first, FILE_ENTRY_SIZE * n);
        const ByteReader r(piece);
        for (qint64 i = 0; i < n; ++i) {
            const qint64 entry = FILE_ENTRY_SIZE * i;
            Bytes name = name_at(r.u32(entry + 4), r.u16(entry + 8));
            const qsizetype nul = name.indexOf('\0');
            if (nul >= 0)
                name.truncate(nul);
            m_bif_names << QString::fromLatin1(name);
        }
        first += n;
    }

    // The count is the header's word: reserve for what the file holds, and not much of that.
    reserve(static_cast<std::size_t>(std::min(key_count, MAX_RESERVED_KEYS)));
    for (qint64 first = 0; first < key_count;) {
        const qint64 n = std::min(key_count - first, PIECE_SIZE / KEY_ENTRY_SIZE);
        const Bytes piece = read_range(key_table + KEY_ENTRY_SIZE * first, KEY_ENTRY_SIZE * n);
        const ByteReader r(piece);
        const unsigned char* base = r.data();
        const auto key_at = [&](qint64 i) {
            const qint64 entry = KEY_ENTRY_SIZE * i;
            ResKey key;
            for (qint64 j = 0; j < RESREF_SIZE; ++j) {
                const unsigned char c = base[entry + j];
                if (c == 0)
                    break;
                key.resref[j] = static_cast<char>(latin1_lower(c));
            }
            key.type = r.u16(entry + RESREF_SIZE);
            return key;
        };
        // The places are spread over the whole table: ask for each a few keys before it is needed.
        constexpr qint64 AHEAD = 8;
        std::array<ResKey, AHEAD> coming;
        for (qint64 i = 0; i < std::min(n, AHEAD); ++i)
            coming[i] = key_at(i);
        for (qint64 i = 0; i < n; ++i) {
            const ResKey key = coming[i % AHEAD];
            if (i + AHEAD < n) {
                coming[i % AHEAD] = key_at(i + AHEAD);
                if (!m_slots.empty())
                    __builtin_prefetch(&m_slots[first_place(coming[i % AHEAD])]);
            }
            insert(key, r.u32(KEY_ENTRY_SIZE * i + RESREF_SIZE + 2)); // a later duplicate wins
        }
        first += n;
    }
}

std::size_t KeyBifReader::first_place(const ResKey& key) const
{
    // Linear probing wants every bit of the hash in the low ones the mask keeps.
    std::uint64_t h = ResKeyHash{}(key);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h) & (m_slots.size() - 1);
}

void KeyBifReader::reserve(std::size_t count)
{
    // At most three places in four taken keeps the probes short.
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, count + count / 3 + 1));
    if (wanted <= m_slots.size())
        return;
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(wanted));
    m_count = 0;
    for (const Slot& slot : old)
        if (slot.used)
            insert(slot.key, slot.id);
}

void KeyBifReader::insert(const ResKey& key, std::uint32_t id)
{
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        reserve(std::max<std::size_t>(16, m_slots.size()));
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = first_place(key);; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (!slot.used) {
            slot = Slot{key, id, true};
            ++m_count;
            return;
        }
        if (slot.key == key) {
            slot.id = id;
            return;
        }
    }
}

void KeyBifReader::clear_index()
{
    m_slots = {};
    m_count = 0;
}

std::optional<KeyBifReader::ResKey> KeyBifReader::make_key(const QString& resref, std::uint16_t type)
{
    const QString lower = resref.toLower();
    if (lower.size() > RESREF_SIZE)
        return std::nullopt;
    ResKey key;
    key.type = type;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const char16_t c = lower.at(i).unicode();
        if (c == 0 || c > 0xFF) // no stored resref holds either
            return std::nullopt;
        key.resref[i] = static_cast<char>(c);
    }
    return key;
}

std::optional<std::uint32_t> KeyBifReader::resource_id(const QString& resref, std::uint16_t type) const
{
    const std::optional<ResKey> key = make_key(resref, type);
    if (!key)
        return std::nullopt;
    if (m_slots.empty())
        return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = first_place(*key);; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (!slot.used)
            return std::nullopt;
        if (slot.key == *key)
            return slot.id;
    }
}

std::optional<Bytes> KeyBifReader::read(const QString& resref, std::uint16_t type) const
{
    const std::optional<std::uint32_t> id = resource_id(resref, type);
    if (!id)
        return std::nullopt;
    const std::uint32_t position = *id >> POSITION_SHIFT;
    if (position >= static_cast<std::uint32_t>(m_bif_names.size()))
        return std::nullopt;
    const std::optional<QString> path = bif_path(m_bif_names.at(position));
    if (!path)
        return std::nullopt;
    return read_from_bif(*path, *id & INDEX_MASK);
}

std::optional<QString> KeyBifReader::read_2da_text(const QString& resref) const
{
    const std::optional<Bytes> data = read(resref, RES_TYPE_2DA);
    if (!data)
        return std::nullopt;
    return QString::fromLatin1(*data);
}

// The file a stored BIF name points at. Names are relative with backslashes; they may not
// lead outside the game folder. On case-sensitive file systems the stored case may differ
// from the install's, so a missing path is looked up again ignoring case, one part at a time.
std::optional<QString> KeyBifReader::bif_path(const QString& name) const
{
    QStringList parts;
    const QString slashed = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& part : slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..") && !parts.isEmpty()) {
            parts.removeLast();
            continue;
        }
        if (part == QLatin1String("..") || part.contains(QLatin1Char(':'))) {
            warn(QStringLiteral("Could not read BIF %1: the name leads outside the game folder")
                     .arg(join(m_game_folder, slashed)));
            return std::nullopt;
        }
        parts << part;
    }
    const QString exact = join(m_game_folder, parts.join(QLatin1Char('/')));
    if (parts.isEmpty() || parts.size() > MAX_FALLBACK_DEPTH || QFileInfo::exists(exact))
        return exact;
    const QString root = m_game_folder.isEmpty() ? QStringLiteral(".") : m_game_folder;
    // When nothing matches, the open fails and says so under the stored name.
    return resolve_ignoring_case(root, parts, 0).value_or(exact);
}

std::optional<Bytes> KeyBifReader::read_from_bif(const QString& path, std::uint32_t index) const
{
    QFile file(path);
    const auto fail = [&](const QString& reason) -> std::optional<Bytes> {
        warn(QStringLiteral("Could not read BIF %1: %2").arg(path, reason));
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());

    const Bytes header = file.read(BIF_HEADER_SIZE);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (!header.startsWith("BIFF"))
        return std::nullopt;
    if (header.size() < BIF_HEADER_SIZE)
        return fail(QStringLiteral("the header is cut short"));
    const ByteReader h(header);
    const std::uint32_t variable_count = h.u32(8);
    const qint64 variable_table = h.u32(16);
    if (index >= variable_count)
        return std::nullopt;

    // Sizes come from the file: check them against its length before seeking or allocating.
    const qint64 file_size = file.size();
    const qint64 entry_at = variable_table + BIF_ENTRY_SIZE * index;
    if (entry_at + BIF_ENTRY_SIZE > file_size)
        return fail(QStringLiteral("the entry of resource %1 lies past the end of the file").arg(index));
    if (!file.seek(entry_at))
        return fail(file.errorString());
    const Bytes entry = file.read(BIF_ENTRY_SIZE);
    if (entry.size() != BIF_ENTRY_SIZE)
        return fail(file.error() != QFileDevice::NoError ? file.errorString()
                                                         : QStringLiteral("the file ended early"));
    const ByteReader e(entry);
    const qint64 offset = e.u32(4);
    const qint64 size = e.u32(8);
    // A resource cut short by the end of the file is refused rather than handed on half-read.
    if (offset + size > file_size)
        return fail(QStringLiteral("resource %1 runs past the end of the file").arg(index));
    if (size == 0)
        return Bytes();
    if (!file.seek(offset))
        return fail(file.errorString());
    Bytes data = file.read(size);
    if (data.size() != size)
        return fail(file.error() != QFileDevice::NoError ? file.errorString()
                                                         : QStringLiteral("the file ended early"));
    return data;
}

} // namespace brinmarch
