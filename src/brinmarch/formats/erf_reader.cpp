#include "brinmarch/formats/erf_reader.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/log.h"
#include "brinmarch/quote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <numeric>
#include <tuple>

namespace brinmarch
{

namespace
{

const QLoggingCategory& log_()
{
    return get_logger(QStringLiteral("brinmarch.formats.erf_reader"));
}

namespace fs = std::filesystem;

// Keys read at a time while parsing a directory: 64 KiB.
constexpr qint64 ERF_KEYS_PER_READ = (qint64(64) << 10) / ERF_KEY_SIZE;
constexpr qint64 ERF_RESERVED_RESOURCES = qint64(1) << 16;

fs::path native_path(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Opening a FIFO or a device would block or never end; only regular files are archives.
std::optional<QString> special_file_reason(const QString& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(native_path(path), ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status))
        return QStringLiteral("Not a regular file");
    return std::nullopt;
}

// The seek-and-read the directory parse does per resource entry; false when it comes back short.
bool read_exact_at(QIODevice& device, qint64 pos, char* out, qint64 n)
{
    if (pos < 0 || pos > device.size() - n || !device.seek(pos)) return false;
    return device.read(out, n) == n;
}

// Names from inside an archive become file names: nothing that could leave the folder.
bool is_safe_file_name(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == '/' || u == '\\' || u == ':') return false;
    }
    return true;
}

} // namespace

QString extension_for_res_type(int res_type)
{
    const auto it = std::lower_bound(RES_TYPE_EXTENSIONS.begin(), RES_TYPE_EXTENSIONS.end(), res_type,
                                     [](const ResTypeExtension& e, int code) { return e.code < code; });
    if (it != RES_TYPE_EXTENSIONS.end() && it->code == res_type) return QString::fromLatin1(it->extension);
    return QString::number(res_type);
}

QString erf_resref_text(const char* data, qint64 size)
{
    qint64 n = size;
    while (n > 0 && data[n - 1] == '\0')
        --n;
    return ascii_text(reinterpret_cast<const unsigned char*>(data), n).toLower();
}

bool ErfInfo::is_valid() const
{
    return std::any_of(ERF_TAGS.begin(), ERF_TAGS.end(),
                       [this](const char* t) { return tag == QLatin1String(t); });
}

ErfInfo parse_erf_directory(QIODevice& device, const QString& path)
{
    if (!device.seek(0)) throw IoError(path, device.errorString());
    const Bytes head = device.read(32);
    if (head.size() < 32)
        throw IoError(path, QStringLiteral("File too short for an ERF header (%1 bytes)").arg(head.size()));
    const ByteReader hr(head);

    ErfInfo info;
    info.path = path;
    info.tag = ascii_text(hr.data(), 4);
    info.version = ascii_text(hr.data() + 4, 4);

    const qint64 entry_count = std::max<qint64>(hr.i32(ERF_OFF_ENTRY_COUNT), 0);
    info.entry_count = entry_count;
    // Read with V1.0's widths, another version's keys give names cut from the middle of others.
    if (!info.version_read()) {
        qCWarning(log_(), "ERF %s is of version %s, which this program does not read; none of its %lld resources "
                          "are listed",
                  qUtf8Printable(path), qUtf8Printable(quoted(info.version)), entry_count);
        return info;
    }
    const qint64 key_offset = hr.i32(ERF_OFF_KEY_LIST);
    const qint64 list_offset = hr.i32(ERF_OFF_RESOURCE_LIST);
    if (key_offset < 0)
        throw IoError(path, QStringLiteral("Invalid argument (key list offset %1)").arg(key_offset));

    const qint64 file_size = device.size();

    // The header's count is checked against the room each table really has: from its offset to
    // the end of the file, or to the other table when that one follows it. The directory holds no
    // more entries than the smaller room, however many the header claims.
    const auto room = [file_size](qint64 offset, qint64 width, qint64 next_table) -> qint64 {
        if (offset < 0 || offset >= file_size) return 0;
        const qint64 end = next_table > offset ? std::min(file_size, next_table) : file_size;
        return (end - offset) / width;
    };
    const qint64 key_count = std::min({entry_count, room(key_offset, ERF_KEY_SIZE, list_offset),
                                       room(list_offset, ERF_ENTRY_SIZE, key_offset)});
    if (key_count == 0) return info;

    // The room keeps the tables apart unless they start at the same place; the game never puts
    // either inside the header.
    if (key_offset == list_offset) {
        info.damage = QStringLiteral("its key list and resource list lie on top of each other (both at offset %1)")
                          .arg(key_offset);
        return info;
    }
    for (const auto& [offset, what] : {std::pair{key_offset, "key list"}, std::pair{list_offset, "resource list"}}) {
        if (offset < ERF_HEADER_SIZE) {
            info.damage =
                QStringLiteral("its %1 starts inside the header (offset %2)").arg(QLatin1String(what)).arg(offset);
            return info;
        }
    }
    const qint64 keys_end = key_offset + key_count * ERF_KEY_SIZE;
    const qint64 list_end = list_offset + key_count * ERF_ENTRY_SIZE;
    const auto inside_directory = [&](qint64 offset, qint64 size) {
        const auto meets = [&](qint64 begin, qint64 end) { return offset < end && offset + size > begin; };
        return size > 0 && (meets(0, ERF_HEADER_SIZE) || meets(key_offset, keys_end) || meets(list_offset, list_end));
    };
    const auto broken_at = [&](qint64 index, const QString& why) {
        info.damage = QStringLiteral("its directory breaks off at entry %1 of %2, %3")
                          .arg(index + 1)
                          .arg(entry_count)
                          .arg(why);
    };

    // Keys and the resource entries of the same ids are read a piece at a time, so neither a
    // large directory nor a header's count ever needs one large buffer; the list grows as they
    // come, beyond what a large hak holds.
    info.resources.reserve(std::min(key_count, ERF_RESERVED_RESOURCES));
    Bytes piece, entries;
    for (qint64 first = 0; first < key_count;) {
        const qint64 n = std::min(key_count - first, ERF_KEYS_PER_READ);
        if (!device.seek(key_offset + first * ERF_KEY_SIZE)) throw IoError(path, device.errorString());
        piece = device.read(n * ERF_KEY_SIZE);
        const qint64 got = piece.size() / ERF_KEY_SIZE; // a key cut short ends the list
        entries = device.seek(list_offset + first * ERF_ENTRY_SIZE) ? device.read(got * ERF_ENTRY_SIZE) : Bytes();
        const qint64 listed = entries.size() / ERF_ENTRY_SIZE;
        const ByteReader lr(entries);
        for (qint64 i = 0; i < got; ++i) {
            const char* key = piece.constData() + i * ERF_KEY_SIZE;
            const ByteReader kr(reinterpret_cast<const unsigned char*>(key), ERF_KEY_SIZE);
            const qint64 id = kr.i32(16);
            ErfResource res;
            res.resref = erf_resref_text(key);
            res.res_type = kr.u16(20);
            // A key of zeros is what a hole or a blank stretch of the file reads as.
            if (res.resref.isEmpty()) {
                broken_at(first + i, QStringLiteral("which has no name"));
                return info;
            }
            if (id >= first && id < first + listed) {
                res.offset = lr.u32((id - first) * ERF_ENTRY_SIZE);
                res.size = lr.i32((id - first) * ERF_ENTRY_SIZE + 4);
            } else {
                char entry[ERF_ENTRY_SIZE];
                if (!read_exact_at(device, list_offset + id * ERF_ENTRY_SIZE, entry, ERF_ENTRY_SIZE))
                    continue;
                const ByteReader er(reinterpret_cast<const unsigned char*>(entry), ERF_ENTRY_SIZE);
                res.offset = er.u32(0);
                res.size = er.i32(4);
            }
            if (inside_directory(res.offset, res.size)) {
                broken_at(first + i, QStringLiteral("%1, whose %2 bytes at offset %3 lie inside the directory")
                                         .arg(res.filename())
                                         .arg(res.size)
                                         .arg(res.offset));
                return info;
            }
            info.resources.append(std::move(res));
        }
        if (got < n) break;
        first += n;
    }
    return info;
}

Bytes read_erf_resource(QIODevice& device, const ErfResource& resource, const QString& path)
{
    const qint64 file_size = device.size();
    const qint64 offset = resource.offset;
    if (resource.size <= 0 || offset >= file_size) return Bytes();
    const qint64 n = std::min<qint64>(resource.size, file_size - offset);
    if (!device.seek(offset)) throw IoError(path, device.errorString());
    Bytes out(n, Qt::Uninitialized);
    const qint64 got = device.read(out.data(), n);
    if (got < 0) throw IoError(path, device.errorString());
    out.resize(got);
    return out;
}

bool ErfReader::Identity::operator<(const Identity& other) const
{
    return std::tie(path, size, mtime_ns) < std::tie(other.path, other.size, other.mtime_ns);
}

std::optional<ErfInfo> ErfReader::parse(const QString& path)
{
    ++m_parse_count;
    QString reason;
    if (const auto special = special_file_reason(path)) {
        reason = *special;
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            try {
                ErfInfo info = parse_erf_directory(file, path);
                if (info.damage)
                    qCWarning(log_(), "ERF %s is damaged: %s; %lld of its resources are listed", qUtf8Printable(path),
                              qUtf8Printable(*info.damage), qint64(info.resources.size()));
                return info;
            } catch (const IoError& e) {
                reason = e.reason();
            } catch (const std::bad_alloc&) {
                // Only a directory that really fills gigabytes of the file gets here.
                reason = QStringLiteral("not enough memory for its directory");
            }
        } else {
            reason = file.errorString();
        }
    }
    qCCritical(log_(), "Unable to read ERF %s: %s", qUtf8Printable(path), qUtf8Printable(reason));
    return std::nullopt;
}

ErfReader::Parsed& ErfReader::lookup(const QString& path)
{
    const fs::path p = native_path(path);
    std::error_code size_error, time_error;
    const auto size = fs::file_size(p, size_error);
    const auto mtime = fs::last_write_time(p, time_error);
    if (size_error || time_error) {
        // No identity: nothing to cache under, so every call parses (and logs) again.
        m_uncached = Parsed{parse(path), {}, false};
        return m_uncached;
    }
    Identity id;
    id.path = path;
    id.size = static_cast<qint64>(size);
    id.mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
    auto it = m_cache.find(id);
    if (it == m_cache.end()) it = m_cache.emplace(std::move(id), Parsed{parse(path), {}, false}).first;
    return it->second;
}

std::optional<ErfInfo> ErfReader::read_info(const QString& path)
{
    return lookup(path).info;
}

QList<ErfResource> ErfReader::list_resources(const QString& path)
{
    const auto& info = lookup(path).info;
    return info ? info->resources : QList<ErfResource>();
}

std::optional<ErfResource> ErfReader::find_resource(const QString& path, const QString& name,
                                                    std::optional<int> res_type)
{
    Parsed& parsed = lookup(path);
    if (!parsed.info) return std::nullopt;
    const QList<ErfResource>& resources = parsed.info->resources;
    if (!parsed.indexed) {
        parsed.by_resref.resize(std::size_t(resources.size()));
        std::iota(parsed.by_resref.begin(), parsed.by_resref.end(), std::uint32_t(0));
        std::stable_sort(parsed.by_resref.begin(), parsed.by_resref.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return resources[a].resref < resources[b].resref; });
        parsed.indexed = true;
    }
    // A match on the file name "resref.ext" is a match on the stem as well: an extension holds
    // no dot, so the name's last dot is the one before it. The stem alone decides.
    const QString lname = name.toLower();
    const qsizetype dot = lname.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? lname : lname.left(dot);
    auto it = std::lower_bound(parsed.by_resref.begin(), parsed.by_resref.end(), stem,
                               [&](std::uint32_t i, const QString& s) { return resources[i].resref < s; });
    for (; it != parsed.by_resref.end() && resources[*it].resref == stem; ++it) {
        if (!res_type || resources[*it].res_type == *res_type) return resources[*it];
    }
    return std::nullopt;
}

Bytes ErfReader::read_resource_bytes(const QString& path, const ErfResource& resource) const
{
    if (const auto special = special_file_reason(path)) throw IoError(path, *special);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw IoError(path, file.errorString());
    return read_erf_resource(file, resource, path);
}

std::optional<QString> ErfReader::extract_resource(const QString& path, const ErfResource& resource,
                                                   const QString& folder) const
{
    const QString name = resource.filename();
    const auto fail = [&name](const QString& reason) {
        qCCritical(log_(), "Unable to extract %s: %s", qUtf8Printable(name), qUtf8Printable(reason));
        return std::nullopt;
    };
    if (!is_safe_file_name(name)) return fail(QStringLiteral("Unsafe file name"));
    if (!QDir().mkpath(folder)) return fail(QStringLiteral("Cannot create folder %1").arg(folder));
    const QString target = QDir(folder).filePath(name);
    // A link planted in the folder would send the write elsewhere.
    if (QFileInfo(target).isSymLink()) return fail(QStringLiteral("%1 is a symbolic link").arg(target));
    Bytes data;
    try {
        data = read_resource_bytes(path, resource);
    } catch (const IoError& e) {
        return fail(e.reason());
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        return fail(out.errorString());
    return target;
}

QStringList ErfReader::extract_all(const QString& path, const QString& folder, std::optional<int> res_type)
{
    QStringList written;
    for (const ErfResource& res : list_resources(path)) {
        if (res_type && res.res_type != *res_type) continue;
        if (auto p = extract_resource(path, res, folder)) written << *p;
    }
    return written;
}

} // namespace brinmarch
