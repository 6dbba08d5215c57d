#pragma once

#include "brinmarch/errors.h"

#include <optional>
#include <vector>

namespace brinmarch {

// One step of a path into a GFF tree: a field label, and the element index when the field is
// a list.
struct PathStep {
    Bytes label;
    std::optional<int> index;
    bool operator==(const PathStep&) const = default;
};

using GffPath = std::vector<PathStep>;

} // namespace brinmarch
