/*
 * Finds game resources by name and type across an ordered list of hak files, with the base game's
 * KEY index as last resort for 2DA tables. A lookup walks the haks in order, takes the parsed
 * directory of each from a cache, and reads the winning resource's bytes from the hak itself. Both
 * caches stat the files on each request and compare the result with what they stored, so a changed
 * file is parsed again without an explicit clear. Their entries are guarded by one mutex per cache
 * and hold shared pointers to const objects, so a result in use outlives its eviction.
 */
#include "brinmarch/game_data/hak_stack.h"

#include "brinmarch/file_lookup.h"
#include "brinmarch/formats/erf_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/log.h"
#include "brinmarch/quote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <array>
#include <chrono>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace brinmarch
{

namespace fs = std::filesystem;

namespace
{

const QLoggingCategory& log_()
{
    return get_logger(QStringLiteral("brinmarch.hak_stack"));
}

#ifndef Q_OS_UNIX
fs::path native_path(const QString& path)
{
    return fs::path(path.toStdWString());
}
#endif

// What tells one version of a file from the next: a rewrite changes the size or the times,
// a replacement the file's id.
struct FileIdentity {
    // When false, the other fields keep their defaults, so two failed looks at the same path
    // compare equal.
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    // Moves on Unix even when a tool rewrites a file and then restores its modification time.
    // Elsewhere this, device and inode stay 0, and only size and mtime tell versions apart.
    std::int64_t ctime_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One stat call: this runs for every hak of a stack on every lookup.
FileIdentity identity_of(const QString& path)
{
    FileIdentity id;
#ifdef Q_OS_UNIX
    struct stat st;
    // Any stat failure, a denied folder included, reads as a missing file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return id;
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
#if defined(Q_OS_DARWIN)
    id.mtime_ns = std::int64_t(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
    id.ctime_ns = std::int64_t(st.st_ctimespec.tv_sec) * 1000000000 + st.st_ctimespec.tv_nsec;
#else
    // Seconds and nanoseconds become one 64-bit count: 2 s and 5 ns give 2000000005.
    id.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctime_ns = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
#else
    std::error_code ec;
    const fs::path p = native_path(path);
    const fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status)) return id;
    id.exists = true;
    id.regular = fs::is_regular_file(status);
    // A directory has no usable file size, and parse refuses whatever is not regular without
    // looking at the remaining fields.
    if (!id.regular) return id;
    id.size = fs::file_size(p, ec);
    const auto mtime = fs::last_write_time(p, ec);
    if (!ec)
        id.mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
#endif
    return id;
}

// A hak's directory, indexed for lookups by resref and by file name.
class HakDirectory
{
public:
    explicit HakDirectory(const ErfInfo& info) : m_resources(info.resources)
    {
        for (qsizetype i = 0; i < m_resources.size(); ++i) {
            const ErfResource& r = m_resources[i];
            // A name that stands twice answers with its first position.
            const QPair<QString, int> key{r.resref, r.res_type};
            // insert would overwrite the earlier position, hence the contains test. Keys are
            // stored as the resource gives them while find lower-cases its argument, so a match
            // needs a resref that is lower case already.
            if (!m_by_resref.contains(key)) m_by_resref.insert(key, i);
            const QString filename = r.filename();
            if (!m_by_filename.contains(filename)) m_by_filename.insert(filename, i);
        }
    }

    // As ErfReader::find_resource: the first resource of `type` whose resref is the name
    // without its extension, or whose file name is the name, in any case.
    std::optional<ErfResource> find(const QString& name, int type) const
    {
        const QString lname = name.toLower();
        // Only the last dot cuts: "a.b.2da" has the stem "a.b", and a name without a dot is its
        // own stem.
        const qsizetype dot = lname.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot < 0 ? lname : lname.left(dot);
        qsizetype best = -1;
        if (const auto it = m_by_resref.constFind({stem, type}); it != m_by_resref.cend()) best = *it;
        if (dot >= 0) {
            if (const auto it = m_by_filename.constFind(lname); it != m_by_filename.cend())
                if (m_resources[*it].res_type == type && (best < 0 || *it < best)) best = *it;
        }
        if (best < 0) return std::nullopt;
        return m_resources[best];
    }

private:
    QList<ErfResource> m_resources;
    // Both indexes hold positions in m_resources, which stay valid because the list is not touched
    // after construction.
    QHash<QPair<QString, int>, qsizetype> m_by_resref;
    QHash<QString, qsizetype> m_by_filename;
};

// Either directory is set and error is empty, or directory is null and error holds the reason.
struct DirectoryResult {
    std::shared_ptr<const HakDirectory> directory; // null when the hak could not be searched
    QString error;
};

// Process-wide: the directories of the haks searched lately, re-read when a file changes.
class DirectoryCache
{
public:
    static constexpr qsizetype MAX_FILES = 256;

    DirectoryResult get(const QString& path)
    {
        // Taken before the parse on purpose. If the file changes in between, the entry carries the
        // older identity and the next get reads again; an identity taken afterwards could tie an
        // outdated directory to the new file.
        const FileIdentity id = identity_of(path);
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_entries.constFind(path);
            if (it != m_entries.cend() && it->identity == id) return it->result;
        }
        // Parsed without the lock, so a slow hak does not hold up lookups in others. Two threads
        // may parse the same file at once; the later insert replaces the earlier one.
        Entry entry{id, parse(path, id)};
        std::lock_guard lock(m_mutex);
        // A new path arriving when 256 are stored drops them all; a path already stored is
        // replaced without growth and clears nothing.
        if (m_entries.size() >= MAX_FILES && !m_entries.contains(path)) m_entries.clear();
        m_entries.insert(path, entry);
        return entry.result;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    struct Entry {
        FileIdentity identity;
        DirectoryResult result;
    };

    // Turns failures into results, so get can cache them too: an unreadable hak is not parsed
    // again until its identity changes.
    static DirectoryResult parse(const QString& path, const FileIdentity& id)
    {
        if (!id.exists) return {nullptr, QStringLiteral("No such file")};
        // A pipe or a device would block the read, or never end.
        if (!id.regular) return {nullptr, QStringLiteral("Not a regular file")};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {nullptr, file.errorString()};
        try {
            return {std::make_shared<const HakDirectory>(parse_erf_directory(file, path)), QString()};
        } catch (const IoError& e) {
            return {nullptr, e.reason()};
        } catch (const std::exception& e) {
            return {nullptr, QString::fromUtf8(e.what())};
        }
    }

    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

DirectoryCache& directory_cache()
{
    // Built on first use; the language makes this initialisation thread-safe.
    static DirectoryCache cache;
    return cache;
}

// Process-wide: the KEY index of the last few game folders, re-read when a KEY file changes.
class KeyCache
{
public:
    static constexpr std::size_t MAX_FOLDERS = 4;

    std::shared_ptr<const KeyBifReader> get(const std::optional<QString>& game_folder)
    {
        if (!game_folder || game_folder->isEmpty()) return nullptr;
        // Covers every path in KEY_PATHS. A missing file takes part with exists false, so a KEY
        // that appears later also changes the identity.
        Identity id;
        for (std::size_t i = 0; i < KEY_PATHS.size(); ++i)
            id[i] = identity_of(QDir(*game_folder).filePath(QLatin1String(KEY_PATHS[i])));

        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->folder == *game_folder && it->identity == id) {
                // splice relinks the node without invalidating the iterator, so it can still be
                // read on the next line.
                m_entries.splice(m_entries.begin(), m_entries, it);
                return it->reader;
            }
        }
        // Built under the lock: a KEY index is large, and two threads building one at once
        // would only double the work.
        std::shared_ptr<const KeyBifReader> reader;
        if (std::optional<KeyBifReader> built = KeyBifReader::for_install(game_folder))
            reader = std::make_shared<const KeyBifReader>(std::move(*built));
        // Drops the folder's outdated entry, which keeps the list at one entry per folder.
        m_entries.remove_if([&](const Entry& e) { return e.folder == *game_folder; });
        // A null reader is stored as well, so a folder without a usable KEY is not searched again
        // until one of its KEY files changes.
        m_entries.push_front({*game_folder, id, reader});
        while (m_entries.size() > MAX_FOLDERS)
            m_entries.pop_back();
        return reader;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    using Identity = std::array<FileIdentity, KEY_PATHS.size()>;
    struct Entry {
        QString folder;
        Identity identity;
        std::shared_ptr<const KeyBifReader> reader;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
};

KeyCache& key_cache()
{
    static KeyCache cache;
    return cache;
}

// Shared by read_2da and read_base_2da, so empty text means no table from either source.
std::optional<Table2da> parse_text(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    return parse_2da(*text);
}

} // namespace

// The order of hak_names is kept, since read_text takes it as the priority. A name such as " foo "
// is looked for as "foo.hak".
HakStack HakStack::for_module(const QStringList& hak_names, const std::optional<QString>& hak_folder,
                              const std::optional<QString>& game_folder)
{
    QStringList haks;
    if (hak_folder && !hak_folder->isEmpty()) {
        for (const QString& name : hak_names) {
            // The name comes from the save: one that could leave the hak folder is not installed.
            const QString trimmed = name.trimmed();
            std::optional<QString> path;
            if (is_safe_entry_name(trimmed))
                path = find_in_folder(*hak_folder, trimmed + QStringLiteral(".hak"));
            if (path)
                haks << *path;
            else
                qCDebug(log_(), "save lists hak %s, which is not installed", qUtf8Printable(quoted(name)));
        }
    }
    return HakStack(std::move(haks), game_folder);
}

// A hak that cannot be searched or read is passed over with a debug line, so a lower hak or the
// base game may then answer in its place.
std::optional<QString> HakStack::read_text(const QString& name, std::uint16_t type, bool base) const
{
    for (const QString& hak : m_haks) {
        const DirectoryResult found = directory_cache().get(hak);
        if (!found.directory) {
            qCDebug(log_(), "could not search %s\n%s", qUtf8Printable(QFileInfo(hak).fileName()),
                    qUtf8Printable(found.error));
            continue;
        }
        const std::optional<ErfResource> resource = found.directory->find(name, type);
        if (!resource) continue;
        QFile file(hak);
        try {
            if (!file.open(QIODevice::ReadOnly)) throw IoError(hak, file.errorString());
            // Latin-1 maps each byte to one character, so no content fails to decode. An empty
            // resource returns here as empty text and still ends the search.
            return QString::fromLatin1(read_erf_resource(file, *resource, hak));
        } catch (const IoError& e) {
            // The hak changed or vanished since it was listed: treat it as unsearchable.
            qCDebug(log_(), "could not search %s\n%s", qUtf8Printable(QFileInfo(hak).fileName()),
                    qUtf8Printable(e.reason()));
        }
    }
    // Scripts stop here even when base is true; only tables go on to the KEY index.
    if (!base || type != RES_TYPE_2DA) return std::nullopt;
    const std::shared_ptr<const KeyBifReader> reader = base_game_key(m_game_root);
    if (!reader) return std::nullopt;
    return reader->read_2da_text(name);
}

std::optional<Table2da> HakStack::read_2da(const QString& name) const
{
    return parse_text(read_text(name, RES_TYPE_2DA));
}

std::optional<Table2da> HakStack::read_base_2da(const QString& name) const
{
    const std::shared_ptr<const KeyBifReader> reader = base_game_key(m_game_root);
    if (!reader) return std::nullopt;
    return parse_text(reader->read_2da_text(name));
}

std::optional<QString> HakStack::read_script(const QString& name) const
{
    return read_text(name, RES_TYPE_NSS, false);
}

std::size_t qHash(const HakStack& stack, std::size_t seed) noexcept
{
    // has_value is hashed separately because operator== tells an absent game folder from an empty
    // one, while value_or turns both into the same string.
    return qHashMulti(seed, stack.haks(), stack.game_root().has_value(),
                      stack.game_root().value_or(QString()));
}

QStringList hak_names_from_module(const GffStruct* module_root)
{
    QStringList names;
    if (!module_root) return names;
    const GffList* list = module_root->get_list(QByteArrayLiteral("Mod_HakList"));
    if (!list) return names;
    for (const GffStruct& entry : list->structs) {
        const Bytes* name = entry.get_bytes(QByteArrayLiteral("Mod_Hak"));
        // Skipped entries leave no gap, so an index into the result need not match the entry's
        // position in the module's list.
        if (name && !name->isEmpty()) names << gff_text::decode(*name);
    }
    return names;
}

std::shared_ptr<const KeyBifReader> base_game_key(const std::optional<QString>& game_folder)
{
    return key_cache().get(game_folder);
}

void clear_hak_stack_caches()
{
    // Each cache is emptied under its own lock, one after the other; another thread may refill the
    // first before the second is cleared.
    directory_cache().clear();
    key_cache().clear();
}

} // namespace brinmarch
