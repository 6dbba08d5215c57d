#pragma once

#include "brinmarch/formats/gff.h"

namespace brinmarch {

// Reads a whole GFF V3.2 file; raises FormatError on a file it cannot read.
Gff read_gff(const Bytes& data);

} // namespace brinmarch
