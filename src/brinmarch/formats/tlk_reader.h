#pragma once

#include "brinmarch/errors.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace brinmarch {

// StrRefs from here upward address the module's own talk table rather than dialog.tlk.
inline constexpr std::int64_t CUSTOM_TLK_BASE = 0x01000000;

// Text of the game's talk tables: Windows-1252, except that a string holding one of the five
// bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) is Latin-1 as a whole.
QString decode_windows_1252(const char* data, qsizetype size);
inline QString decode_windows_1252(const Bytes& data) { return decode_windows_1252(data.constData(), data.size()); }

// A talk table in memory: the entries that have text and the bytes of the strings they point
// at, read once; strings are sliced out and decoded on each `get`. Copies share those bytes.
class TlkTable {
public:
    // The string of `strref`: absent below 0, at or past `count`, or when its entry or its
    // text lies outside the file; "" when the entry has no text.
    std::optional<QString> get(std::int64_t strref) const;

    // Number of entries the header claims (the file may hold fewer).
    std::uint32_t count() const { return m_count; }
    std::uint32_t string_data_offset() const { return m_string_data_offset; }
    // The string bytes held, the file's ranges that entries point at, end to end.
    const Bytes& bytes() const { return m_strings; }
    // The entries kept: those whose text is not simply empty. A table of empty entries, however
    // long, keeps none.
    std::size_t entries_kept() const { return m_texts ? m_texts->size() : 0; }

private:
    friend class TlkReader;
    // A range of the file held in `m_strings`, from `held_at` on.
    struct Span {
        qint64 file_at = 0;
        qint64 size = 0;
        qint64 held_at = 0;
    };
    // An entry with text: where in the file its string lies.
    struct Text {
        std::uint32_t strref = 0;
        std::uint32_t size = 0;
        qint64 file_at = 0;
    };
    TlkTable() = default;

    std::shared_ptr<const std::vector<Text>> m_texts; // by strref
    qint64 m_entries_present = 0;                     // entries wholly inside the file
    Bytes m_strings;
    std::shared_ptr<const std::vector<Span>> m_spans; // by file offset, apart from each other
    qint64 m_file_size = 0;
    std::uint32_t m_count = 0;
    std::uint32_t m_string_data_offset = 0;
};

class TlkReader {
public:
    // Loads the talk table at `path`; absent (with a warning when the file cannot be read or is
    // not a talk table) otherwise.
    static std::optional<TlkTable> read(const QString& path);

    // The same checks over bytes already in memory; `path` names them in messages.
    static std::optional<TlkTable> parse(const Bytes& data, const QString& path);

    // The same over an open device: reads the header, the entries present and the strings they
    // point at, nothing else; entries in a hole of a sparse file read as the empty ones they are,
    // without being read. Raises FormatError naming `path` when a range it measured inside
    // the device cannot be read whole.
    static std::optional<TlkTable> read_from(QIODevice& device, const QString& path);
};

} // namespace brinmarch
