#pragma once

// What the raw family keeps per field while edits are staged. Every family that renumbers
// entries re-points it, so it lives apart from the raw edits themselves.
#include "brinmarch/formats/gff.h"
#include "quillmoor/session/pending_change.h"
#include "quillmoor/session/shared_map.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillmoor
{

class SaveEditor;
struct Renumbering;

// (target, path, ...): the target names the tree, the path a place within it.
inline const std::vector<KeySlot> RAW_SLOTS{{0, {}, 1}};

// (target, path) -> the value before the first edit, shared by the session's checkpoints. Kept
// apart by tree and by the path's first step, so that a renumbering reads only the keys that can
// run through its list, and a change copies only its own group.
class RawOriginals {
public:
    size_t count(const ChangeKey& key) const;
    const brinmarch::GffValue& at(const ChangeKey& key) const;
    brinmarch::GffValue& operator[](const ChangeKey& key);
    void renumber(const Renumbering& renumbering);

private:
    using Group = SharedMap<ChangeKey, brinmarch::GffValue, ChangeKeyHash>;
    using GroupKey = std::pair<QString, brinmarch::Bytes>; // (tree as compared, first step's label)
    static GroupKey group_of(const QString& scope, const GffPath& path);
    static std::optional<GroupKey> group_of(const ChangeKey& key);
    std::map<GroupKey, std::shared_ptr<Group>> m_groups;
};

// The state raw edits keep until the next reset.
struct RawState {
    RawOriginals originals;
    std::set<QString> unreadable;                       // other resources that failed to decode
    std::map<QString, int> res_types;                   // other resources decoded, by target name
};

RawState& raw_state(SaveEditor& ed);

// Re-points what the raw family keeps per field across a renumbering another family declares.
void renumber_raw_state(SaveEditor& editor, const Renumbering& renumbering);

} // namespace quillmoor
