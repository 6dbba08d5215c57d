#include "quillmoor/edits/raw_state.h"

#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor.h"

namespace quillmoor
{

RawState& raw_state(SaveEditor& ed)
{
    return ed.family_state<RawState>("raw");
}

void renumber_raw_state(SaveEditor& ed, const Renumbering& r)
{
    std::map<ChangeKey, brinmarch::GffValue>& originals = raw_state(ed).originals;
    std::map<ChangeKey, brinmarch::GffValue> moved;
    for (auto& [key, value] : originals)
        if (const std::optional<ChangeKey> k = renumbered_key(key, RAW_SLOTS, r))
            moved[*k] = std::move(value);
    originals = std::move(moved);
}

} // namespace quillmoor
