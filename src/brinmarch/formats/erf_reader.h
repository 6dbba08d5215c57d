#pragma once

#include "brinmarch/errors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QIODevice;

namespace brinmarch
{

// ERF V1.0 layout: .sav, .hak, .mod, .nwm and .erf files all share it.
inline constexpr qint64 ERF_HEADER_SIZE = 160;
inline constexpr qint64 ERF_KEY_SIZE = 24;
inline constexpr qint64 ERF_ENTRY_SIZE = 8;
inline constexpr qint64 ERF_RESREF_SIZE = 16;

// Header word positions.
inline constexpr qint64 ERF_OFF_LOCSTR_COUNT = 8;
inline constexpr qint64 ERF_OFF_LOCSTR_SIZE = 12;
inline constexpr qint64 ERF_OFF_ENTRY_COUNT = 16;
inline constexpr qint64 ERF_OFF_LOCSTR_OFFSET = 20;
inline constexpr qint64 ERF_OFF_KEY_LIST = 24;
inline constexpr qint64 ERF_OFF_RESOURCE_LIST = 28;

inline constexpr const char* ERF_VERSION = "V1.0";

// The file types an archive may carry; the reader lists any tag, `ErfInfo::is_valid` checks it.
inline constexpr std::array<const char*, 5> ERF_TAGS{"ERF ", "HAK ", "MOD ", "NWM ", "SAV "};

struct ResTypeExtension {
    int code;
    const char* extension;
};

// Resource type codes with a known extension, in code order; every other code's extension is
// the number itself.
inline constexpr std::array<ResTypeExtension, 42> RES_TYPE_EXTENSIONS{{
    {1, "bmp"},    {3, "tga"},    {4, "wav"},    {6, "plt"},    {7, "ini"},    {10, "txt"},   {2002, "mdl"},
    {2009, "nss"}, {2010, "ncs"}, {2012, "are"}, {2013, "set"}, {2014, "ifo"}, {2015, "bic"}, {2016, "wok"},
    {2017, "2da"}, {2022, "txi"}, {2023, "git"}, {2025, "uti"}, {2027, "utc"}, {2029, "dlg"}, {2030, "itp"},
    {2032, "utt"}, {2033, "dds"}, {2035, "uts"}, {2036, "ltr"}, {2037, "gff"}, {2038, "fac"}, {2040, "ute"},
    {2042, "utd"}, {2044, "utp"}, {2045, "dft"}, {2046, "gic"}, {2047, "gui"}, {2051, "utm"}, {2052, "dwk"},
    {2053, "pwk"}, {2056, "jrl"}, {2058, "utw"}, {2060, "ssf"}, {2064, "ndb"}, {2065, "ptm"}, {2066, "ptt"},
}};

// "ifo" for 2014; "2077" for a code without a known extension.
QString extension_for_res_type(int res_type);

// A resref as stored in a key: trailing NULs removed, bytes above 0x7F as U+FFFD, lower case.
QString erf_resref_text(const char* data, qint64 size = ERF_RESREF_SIZE);

// One resource of an archive, as its key and resource entry describe it. `size` is the stored
// value, negative ones included; reading treats a negative size as empty.
struct ErfResource {
    QString resref; // lower case
    int res_type = 0;
    std::uint32_t offset = 0;
    std::int32_t size = 0;

    QString extension() const { return extension_for_res_type(res_type); }
    QString filename() const { return resref + QLatin1Char('.') + extension(); }
    bool operator==(const ErfResource&) const = default;
};

struct ErfInfo {
    QString path;
    QString tag;                  // four characters, e.g. "SAV "
    QString version;              // "V1.0" for every archive this program writes
    QList<ErfResource> resources; // in key-list order
    qint64 entry_count = 0;       // as the header gives it: an archive cut short lists fewer
    // Why the directory was read no further, when an entry there cannot be one the game wrote
    // (no name, data inside the directory, tables on top of each other); the entries before it
    // are listed.
    std::optional<QString> damage;

    bool is_valid() const;
    // Whether the directory is laid out as this program reads it. Another version (NWN2's V1.1,
    // NWN:EE's E1.0) has keys of other widths, so nothing of it is listed.
    bool version_read() const { return version == QLatin1String(ERF_VERSION); }
};

// The directory of an archive read from an open device, a piece at a time; none of its
// resources for a version other than V1.0 (see `ErfInfo::version_read`). Keys and resource
// entries that lie past the end are left out. The entry count is bounded by the room each table
// has before the end of the file or the other table, and the list ends at the first entry that
// cannot be real (see `ErfInfo::damage`): a header claiming more, or tables running through a
// hole, cost only the keys really there. Raises IoError (with `path`) when the header cannot be
// read or the key list offset is negative.
ErfInfo parse_erf_directory(QIODevice& device, const QString& path);

// A resource's bytes from an open device: a negative size reads as empty and the read stops at
// the end of the device. Raises IoError when the device fails.
Bytes read_erf_resource(QIODevice& device, const ErfResource& resource, const QString& path);

// Lists and reads the resources of archives on disk. The parsed directory of each file version
// (path, size, modification time in ns) is cached in the object; resource data never is. Not
// locked: one thread at a time.
class ErfReader
{
public:
    // The directory, or none when the archive cannot be read (logged once per file version).
    std::optional<ErfInfo> read_info(const QString& path);
    // Every resource in key-list order; empty when the archive cannot be read.
    QList<ErfResource> list_resources(const QString& path);
    // The first resource whose resref is `name` without its extension, or whose file name is
    // `name`, in any case; only resources of `res_type` when it is given.
    std::optional<ErfResource> find_resource(const QString& path, const QString& name,
                                             std::optional<int> res_type = std::nullopt);
    // The resource's data read from the file now; raises IoError when the file cannot be read.
    Bytes read_resource_bytes(const QString& path, const ErfResource& resource) const;
    // Writes the resource into `folder` (created when missing) under its file name; none, and a
    // logged error, when that fails or the name would leave the folder.
    std::optional<QString> extract_resource(const QString& path, const ErfResource& resource,
                                            const QString& folder) const;
    // Extracts every resource (only those of `res_type` when given); the paths written.
    QStringList extract_all(const QString& path, const QString& folder,
                            std::optional<int> res_type = std::nullopt);

    // How many times this reader has parsed a directory (cache misses).
    int parse_count() const { return m_parse_count; }

private:
    struct Identity {
        QString path;
        qint64 size = 0;
        qint64 mtime_ns = 0;
        bool operator<(const Identity& other) const;
    };

    struct Parsed {
        std::optional<ErfInfo> info;
        // Resource positions sorted by resref, key-list order among equals; built on the first
        // lookup by name.
        std::vector<std::uint32_t> by_resref;
        bool indexed = false;
    };

    Parsed& lookup(const QString& path);
    std::optional<ErfInfo> parse(const QString& path);

    std::map<Identity, Parsed> m_cache;
    Parsed m_uncached; // the last result for a file without an identity
    int m_parse_count = 0;
};

} // namespace brinmarch
