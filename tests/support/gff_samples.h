#pragma once

#include "brinmarch/formats/gff.h"

// Synthetic GFF trees for tests and benchmarks.
namespace gff_samples {

// A .git-like area: creature, item and placeable lists of structs with nested item lists,
// local variables and localized names, grown until it serialises to about `bytes` bytes.
brinmarch::Gff area_git(qint64 bytes);

} // namespace gff_samples
