#pragma once

#include "brinmarch/errors.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

class QFile;

namespace brinmarch {

// Resource type of a 2DA table.
inline constexpr std::uint16_t RES_TYPE_2DA = 2017;

// KEY files of the install's `data` folder; the first is the constructor's default.
inline constexpr std::array<const char*, 2> KEY_NAMES = {"nwn_base.key", "nwn_retail.key"};
// KEY files tried by `KeyBifReader::for_install`, in order, relative to the game folder: the
// current layout's, then the older one's `chitin.key` at the top (its BIF names are relative to
// the game folder as well).
inline constexpr std::array<const char*, 3> KEY_PATHS = {"data/nwn_base.key", "data/nwn_retail.key",
                                                         "chitin.key"};

// The base game's resources: one KEY file in the install's `data` folder indexes the BIF archives
// that hold them. The KEY is read and indexed once; each `read` opens the BIF that holds the
// resource and pulls just that resource, so nothing large stays in memory.
//
// Best-effort throughout: a missing, unreadable or damaged KEY gives an empty index, and a
// resource that cannot be read is absent; both log a warning when a file could not be read.
// After construction the reader is only read, so one reader may serve several threads.
class KeyBifReader {
public:
    // Reads and indexes <game_folder>/data/<key_name>.
    explicit KeyBifReader(const QString& game_folder, const QString& key_name = QString::fromLatin1(KEY_NAMES[0]));

    // A reader over the first of KEY_PATHS present in <game_folder> whose index is not empty;
    // absent for an absent (or empty) game folder or when no KEY yields one.
    static std::optional<KeyBifReader> for_install(const std::optional<QString>& game_folder);

    // True when the index holds at least one resource.
    bool available() const { return m_count > 0; }

    // The resource's bytes; absent when it is not indexed or cannot be read whole.
    std::optional<Bytes> read(const QString& resref, std::uint16_t type) const;

    // The 2DA table `resref` as text (Latin-1).
    std::optional<QString> read_2da_text(const QString& resref) const;

    const QString& game_folder() const { return m_game_folder; }
    // The BIF names of the KEY's file table, in order, as stored (relative, backslash-separated);
    // at most the 4,096 a resource id can name.
    const QStringList& bif_names() const { return m_bif_names; }
    // Number of (resref, type) pairs indexed.
    std::size_t size() const { return m_count; }
    // The packed resource id of (resref, type): BIF position << 20 | index in that BIF.
    std::optional<std::uint32_t> resource_id(const QString& resref, std::uint16_t type) const;

    // Latin-1 lower-casing of one byte, as QString::toLower does for that character.
    static unsigned char latin1_lower(unsigned char c)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            return static_cast<unsigned char>(c + 0x20);
        return c;
    }

private:
    struct AtPath {};
    KeyBifReader(AtPath, const QString& game_folder, const QString& key_relative);

    // A resref (lower-cased Latin-1, NUL-padded to 16 bytes) and its type.
    struct ResKey {
        std::array<char, 16> resref{};
        std::uint16_t type = 0;
        bool operator==(const ResKey& o) const { return type == o.type && resref == o.resref; }
    };
    struct ResKeyHash {
        std::size_t operator()(const ResKey& k) const
        {
            std::uint64_t a, b;
            std::memcpy(&a, k.resref.data(), 8);
            std::memcpy(&b, k.resref.data() + 8, 8);
            std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull + (a >> 29));
            h ^= (h >> 31) + k.type * 0xBF58476D1CE4E5B9ull;
            return static_cast<std::size_t>(h * 0x94D049BB133111EBull ^ (h >> 29));
        }
    };

    // One place of the index: open addressing with linear probing over a power-of-two table, so
    // the base game's 44,000 keys take one allocation instead of one each.
    struct Slot {
        ResKey key;
        std::uint32_t id = 0;
        bool used = false;
    };

    static std::optional<ResKey> make_key(const QString& resref, std::uint16_t type);
    std::size_t first_place(const ResKey& key) const;
    void reserve(std::size_t count);
    void insert(const ResKey& key, std::uint32_t id); // a key already there takes the new id
    void clear_index();
    void load(const QString& key_path);
    void index(QFile& file, const QString& key_path);
    std::optional<QString> bif_path(const QString& name) const;
    std::optional<Bytes> read_from_bif(const QString& path, std::uint32_t index) const;

    QString m_game_folder;
    QStringList m_bif_names;
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

} // namespace brinmarch
