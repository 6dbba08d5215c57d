/*
 * Supplies the raw TGA bytes of a character portrait from loose folders, the base game or haks, in
 * that order of preference. image_bytes is the cached entry point: it asks find_size for the
 * wanted size, then for the other sizes. Loose files go by the plain resref, packed ones by the
 * name that packed_portrait_name makes. The base-game reader and the hak index are memoised apart
 * from the sources, so several sources can share them, while each source has its own byte cache.
 */
#include "brinmarch/game_data/portraits.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/small_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace brinmarch
{

namespace
{

const QString PACKED_PREFIX = QStringLiteral("po_");
// Applies to the complete packed name, prefix and size letter included.
constexpr qsizetype MAX_RESREF = 16;
// The game's largest portrait is 256 x 512 pixels, half a megabyte: a file past this is not one.
constexpr qint64 MAX_PORTRAIT_FILE_BYTES = qint64(16) << 20;

std::optional<QString> clean_folder(const std::optional<QString>& folder)
{
    if (!folder || folder->isEmpty()) return std::nullopt;
    return QDir::cleanPath(*folder);
}

// Packed portraits of every hak of a folder, first hak (by path) first.
struct HakPortraitIndex {
    // Each value pairs the hak's path with its resource record, which is all find_size needs to
    // read the bytes later.
    std::unordered_map<QString, std::pair<QString, ErfResource>> entries; // lower-cased resref
};

// Reads just the resource lists of the haks, not the pictures. A hak that throws is skipped and
// the rest are still indexed.
std::shared_ptr<const HakPortraitIndex> build_hak_index(const QString& hak_folder)
{
    auto index = std::make_shared<HakPortraitIndex>();
    QDir dir(hak_folder);
    QStringList haks;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort))
        if (info.fileName().endsWith(QLatin1String(".hak"), Qt::CaseInsensitive))
            haks.append(info.filePath());
    // The directory listing is unsorted, so this sort decides which hak wins when two hold the
    // same portrait.
    haks.sort();
    ErfReader reader;
    for (const QString& hak : haks) {
        try {
            const std::optional<ErfInfo> info = reader.read_info(hak);
            if (!info || !info->is_valid()) continue;
            for (const ErfResource& res : info->resources) {
                if (res.res_type != RES_TYPE_TGA ||
                    !res.resref.startsWith(PACKED_PREFIX, Qt::CaseInsensitive))
                    continue;
                // try_emplace leaves an existing entry alone, so the hak that sorts first keeps
                // the name.
                index->entries.try_emplace(res.resref.toLower(), hak, res);
            }
        } catch (const std::exception&) {
            // A hak that cannot be read holds no portraits.
        }
    }
    return index;
}

// The hak index and base-game reader of an install are shared by every save's source.
std::shared_ptr<const HakPortraitIndex> hak_index_for(const QString& hak_folder)
{
    static auto memo = by_install<HakPortraitIndex, QString>(build_hak_index);
    return memo(QDir::cleanPath(hak_folder));
}

// The optional sits inside the shared pointer, so "no base game" is an empty optional that can be
// memoised like any other result.
std::shared_ptr<const std::optional<KeyBifReader>> key_bif_for(const std::optional<QString>& game_folder)
{
    using Key = std::optional<QString>;
    static auto memo = by_install<std::optional<KeyBifReader>, Key>([](const Key& game) {
        return std::make_shared<const std::optional<KeyBifReader>>(KeyBifReader::for_install(game));
    });
    return memo(clean_folder(game_folder));
}

} // namespace

// Rounds width times ART_RATIO to the nearest integer, with halves going to the even neighbour:
// 2.5 gives 2 and 3.5 gives 4. The result is used only when it lies strictly between 0 and height;
// otherwise the full height is returned, as for a width of 0.
int art_height(int width, int height)
{
    const double exact = double(width) * ART_RATIO;
    double rounded = std::floor(exact);
    const double fraction = exact - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
    if (rounded > 0.0 && rounded < double(height)) return int(rounded);
    return height;
}

// "elf_" with size m becomes "po_elf_m", and a prefix already present is not doubled. The cut
// comes last: 3 + 12 + 1 makes exactly 16, so a resref of up to 12 characters without the prefix
// keeps its size letter.
QString packed_portrait_name(const QString& resref, QChar size)
{
    QString name = resref.startsWith(PACKED_PREFIX, Qt::CaseInsensitive) ? resref : PACKED_PREFIX + resref;
    name += size;
    return name.left(MAX_RESREF);
}

// Ignores case and an optional prefix on either side, so "po_Elf_" and "elf_" are the same
// portrait.
bool same_portrait(const QString& a, const QString& b)
{
    auto bare = [](const QString& r) {
        return r.startsWith(PACKED_PREFIX, Qt::CaseInsensitive) ? QStringView(r).mid(PACKED_PREFIX.size())
                                                                : QStringView(r);
    };
    return bare(a).compare(bare(b), Qt::CaseInsensitive) == 0;
}

// The first three fields are fixed after construction and read without the lock; the mutex guards
// hak_index and cache.
struct PortraitSource::State {
    std::shared_ptr<const std::optional<KeyBifReader>> key_bif;
    QStringList folders;
    std::optional<QString> hak_folder;

    mutable std::mutex mutex;
    mutable std::shared_ptr<const HakPortraitIndex> hak_index;
    // Keyed by lower-cased resref and requested size. The bytes may be those of another size, and
    // nullopt records that none was found.
    mutable std::map<std::pair<QString, QChar>, std::optional<Bytes>> cache;
};

PortraitSource::PortraitSource(const std::optional<QString>& game_folder, const QStringList& portrait_folders,
                               const std::optional<QString>& hak_folder)
    : m_state(std::make_unique<State>())
{
    m_state->key_bif = key_bif_for(game_folder);
    // Folders are checked once, here, and keep their order, which is the order find_size searches
    // them in.
    for (const QString& folder : portrait_folders)
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) m_state->folders.append(folder);
    if (hak_folder && !hak_folder->isEmpty() && QFileInfo(*hak_folder).isDir())
        m_state->hak_folder = hak_folder;
}

PortraitSource::~PortraitSource() = default;

bool PortraitSource::available() const
{
    return m_state->key_bif->has_value() || !m_state->folders.isEmpty();
}

// Looks for one exact size and caches no bytes. It takes the mutex for the hak index, so callers
// must not hold it.
std::optional<Bytes> PortraitSource::find_size(const QString& resref, QChar size) const
{
    State& s = *m_state;
    for (const QString& folder : s.folders) {
        const std::optional<QString> path = find_in_folder(folder, resref + size + QLatin1String(".tga"));
        if (!path) continue;
        // A file that yields no bytes, for instance one over the 16 MiB limit, does not end the
        // search; the next folder is tried.
        if (SmallFile read = read_small_file(*path, MAX_PORTRAIT_FILE_BYTES); read.bytes) return read.bytes;
    }
    const QString packed = packed_portrait_name(resref, size);
    if (*s.key_bif) {
        if (auto bytes = (*s.key_bif)->read(packed, RES_TYPE_TGA)) return bytes;
    }
    if (!s.hak_folder) return std::nullopt;
    std::shared_ptr<const HakPortraitIndex> index;
    {
        std::lock_guard lock(s.mutex);
        // The index is fetched on the first lookup that gets past the folders and the base game,
        // so a source that finds everything there does not ask for it.
        if (!s.hak_index) s.hak_index = hak_index_for(*s.hak_folder);
        index = s.hak_index;
    }
    const auto it = index->entries.find(packed.toLower());
    if (it == index->entries.end()) return std::nullopt;
    try {
        // A reader of its own for each call means no reader state is shared between threads, so
        // this runs without the lock.
        return ErfReader().read_resource_bytes(it->second.first, it->second.second);
    } catch (const std::exception&) {
        return std::nullopt; // a portrait lookup never fails: the frame shows its placeholder
    }
}

std::optional<Bytes> PortraitSource::image_bytes(const QString& resref, QChar size) const
{
    if (resref.isEmpty()) return std::nullopt;
    State& s = *m_state;
    const std::pair<QString, QChar> key(resref.toLower(), size.toLower());
    {
        std::lock_guard lock(s.mutex);
        if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;
    }
    // Runs unlocked, because find_size takes the same mutex and file reading would hold up other
    // threads. Two threads may search for the same portrait at once; emplace then keeps the first
    // result stored.
    std::optional<Bytes> bytes = find_size(resref, size);
    for (char other : PORTRAIT_SIZES) {
        if (bytes) break;
        // Any size is better than none: if size h is wanted and only m exists, the m bytes are
        // returned and cached under h.
        if (QChar(QLatin1Char(other)) != size) bytes = find_size(resref, QLatin1Char(other));
    }
    std::lock_guard lock(s.mutex);
    s.cache.emplace(key, bytes);
    return bytes;
}

std::shared_ptr<const PortraitSource> portrait_source_for(const std::optional<QString>& game_folder,
                                                          const QStringList& portrait_folders,
                                                          const std::optional<QString>& hak_folder)
{
    using Key = std::tuple<std::optional<QString>, QStringList, std::optional<QString>>;
    static auto memo = by_install<PortraitSource, Key>([](const Key& key) {
        return std::make_shared<const PortraitSource>(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    });
    QStringList folders;
    // Cleaned so that "art/" and "art" give the same key. The order of the folders stays part of
    // the key, as it decides which file wins; empty entries are dropped later by the constructor.
    for (const QString& folder : portrait_folders)
        folders.append(folder.isEmpty() ? folder : QDir::cleanPath(folder));
    return memo(Key(clean_folder(game_folder), folders, clean_folder(hak_folder)));
}

} // namespace brinmarch
