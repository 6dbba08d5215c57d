#pragma once

#include <QtGlobal>

#include <cstdint>

// The sizes and markers of the GFF file layout, which the reader and the writer share.
namespace brinmarch::gff_layout {

constexpr qint64 HEADER_SIZE = 56;
constexpr qint64 ENTRY_SIZE = 12;
constexpr qint64 LABEL_SIZE = 16;
constexpr qint64 SUBSTRING_HEADER = 8; // language id and length
constexpr std::uint32_t NO_STRREF = 0xFFFFFFFFu;
constexpr std::uint32_t EMPTY_STRUCT = 0xFFFFFFFFu;

} // namespace brinmarch::gff_layout
