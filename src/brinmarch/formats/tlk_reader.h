#pragma once

#include "brinmarch/errors.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace brinmarch {

// StrRefs from here upward address the module's own talk table rather than dialog.tlk.
inline constexpr std::int64_t CUSTOM_TLK_BASE = 0x01000000;

// Text of the game's talk tables: Windows-1252, except that a string holding one of the five
// bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) is Latin-1 as a whole.
QString decode_windows_1252(const char* data, qsizetype size);
inline QString decode_windows_1252(const Bytes& data) { return decode_windows_1252(data.constData(), data.size()); }

// A talk table held whole in memory; strings are sliced out and decoded on each `get`.
// Copies share the file's bytes.
class TlkTable {
public:
    // The string of `strref`: absent below 0, at or past `count`, or when its entry or its
    // text lies outside the file; "" when the entry has no text.
    std::optional<QString> get(std::int64_t strref) const;

    // Number of entries the header claims (the file may hold fewer).
    std::uint32_t count() const { return m_count; }
    std::uint32_t string_data_offset() const { return m_string_data_offset; }
    const Bytes& bytes() const { return m_data; }

private:
    friend class TlkReader;
    TlkTable(const Bytes& data, std::uint32_t count, std::uint32_t string_data_offset)
        : m_data(data), m_count(count), m_string_data_offset(string_data_offset)
    {
    }

    Bytes m_data;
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
};

} // namespace brinmarch
