#pragma once

#include "brinmarch/errors.h"

#include <cstdint>
#include <optional>

namespace brinmarch {

// The largest value below `limit` of the integer fields (BYTE to INT, and INT64) labelled
// `label` in the structs a GFF V3.2 file's root reaches; none when there is none. Reads the
// struct, field and list arrays in place and decodes nothing else, so it costs a fraction of
// read_gff. Of a file read_gff accepts it finds what a search of the decoded tree finds; of a
// damaged one it passes over what lies out of bounds and keeps the rest.
std::optional<std::int64_t> largest_gff_integer(const Bytes& data, const Bytes& label, std::int64_t limit);

} // namespace brinmarch
