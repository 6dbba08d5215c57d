#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// Talk tables built in code.
namespace fixtures {

// One string entry. `offset` and `size` replace the values the builder would write, to point an
// entry outside the file.
struct TlkEntry {
    QByteArray text;         // raw bytes (Windows-1252 in the game's files)
    std::uint32_t flags = 1; // bit 0: the entry has text
    std::optional<std::uint32_t> offset = std::nullopt;
    std::optional<std::uint32_t> size = std::nullopt;
};

// Header fields; `count` and `string_data_offset` replace the computed values when set.
struct TlkHeader {
    QByteArray signature = "TLK V3.0"; // padded with NULs or cut to 8 bytes
    std::uint32_t language = 0;
    std::optional<std::uint32_t> count = std::nullopt;
    std::optional<std::uint32_t> string_data_offset = std::nullopt;
};

// TLK V3.0 bytes: the 20-byte header, a 40-byte entry per string, then the strings back to back.
QByteArray build_tlk(const std::vector<TlkEntry>& entries, const TlkHeader& header = {});

// A table whose entry n holds strings[n] (an empty string still has its text flag set).
QByteArray build_tlk_strings(const std::vector<QByteArray>& strings);

} // namespace fixtures
