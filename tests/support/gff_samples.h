#pragma once

#include "brinmarch/formats/gff.h"

// Synthetic GFF trees for tests and benchmarks.
namespace gff_samples {

// A .git-like area: creature, item and placeable lists of structs with nested item lists,
// local variables and localized names, grown until it serialises to about `bytes` bytes.
brinmarch::Gff area_git(qint64 bytes);

// The same content as an area file (.are): its file type and the root struct type -1 that
// the game writes, which other GFF tools insist on.
brinmarch::Gff area_are(qint64 bytes);

} // namespace gff_samples
