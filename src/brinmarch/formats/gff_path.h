#pragma once

#include "brinmarch/errors.h"

#include <optional>
#include <vector>

namespace brinmarch {

// One step of a path into a GFF tree: a list field's label and an entry of it (or, for a
// struct-valued field or a list path's last step, no index).
struct PathStep {
    Bytes label;
    std::optional<int> index;

    friend bool operator==(const PathStep&, const PathStep&) = default;
    friend bool operator<(const PathStep& a, const PathStep& b)
    {
        if (a.label != b.label)
            return a.label < b.label;
        return a.index < b.index;
    }
};

using GffPath = std::vector<PathStep>;

} // namespace brinmarch
