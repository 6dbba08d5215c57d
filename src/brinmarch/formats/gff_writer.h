#pragma once

#include "brinmarch/formats/gff.h"

namespace brinmarch {

// Serialises a tree in the layout the game writes, so an unchanged tree read from a game
// file comes back byte for byte; raises FormatError on a value that cannot be stored.
Bytes write_gff(const Gff& gff);

} // namespace brinmarch
