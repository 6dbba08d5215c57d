#pragma once

#include "brinmarch/errors.h"

#include <cstdint>
#include <optional>

namespace brinmarch {

// The largest value below `limit` of the integer fields (BYTE to INT, and INT64) labelled
// `label` in a GFF V3.2 file's field array, as long as its header declares it (read_gff refuses
// a field past that count too); none when there is none. Reads that array in place and decodes
// nothing else, so it costs a small part of read_gff. Of a file read_gff accepts it finds at
// least what a search of the decoded tree finds, and the same when every field is reached, as
// every writer lays them out; of a damaged one it passes over what lies out of bounds and keeps
// the rest.
std::optional<std::int64_t> largest_gff_integer(const Bytes& data, const Bytes& label, std::int64_t limit);

} // namespace brinmarch
