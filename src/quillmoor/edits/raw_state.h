#pragma once

// What the raw family keeps per field while edits are staged. Every family that renumbers
// entries re-points it, so it lives apart from the raw edits themselves.
#include "brinmarch/formats/gff.h"
#include "quillmoor/session/pending_change.h"
#include "quillmoor/session/shared_map.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

namespace quillmoor
{

class SaveEditor;
struct Renumbering;

// (target, path, ...): the target names the tree, the path a place within it.
inline const std::vector<KeySlot> RAW_SLOTS{{0, {}, 1}};

// The state raw edits keep until the next reset.
struct RawState {
    // (target, path) -> the value before the first edit; shared by the session's checkpoints
    SharedMap<ChangeKey, brinmarch::GffValue, ChangeKeyHash> originals;
    std::set<QString> unreadable;                       // other resources that failed to decode
    std::map<QString, int> res_types;                   // other resources decoded, by target name
};

RawState& raw_state(SaveEditor& ed);

// Re-points what the raw family keeps per field across a renumbering another family declares.
void renumber_raw_state(SaveEditor& editor, const Renumbering& renumbering);

} // namespace quillmoor
