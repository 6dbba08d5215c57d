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
    raw_state(ed).originals.rekey_some([&](const ChangeKey& key) { return renumbered_key(key, RAW_SLOTS, r); },
                                       [&](const ChangeKey& key) { return may_renumber(key, RAW_SLOTS, r); });
}

} // namespace quillmoor
