#pragma once

#include "quillmoor/pending_change.h"

#include <optional>

// Re-pointing paths and ledger rows across removals of list entries.
namespace quillmoor {

// The path after entry `removed` of the list at `list_path` was deleted: unchanged when it
// does not pass through that list or points below the removed entry, none when it pointed at
// or into the removed entry, else one lower at that step.
std::optional<GffPath> shift_path(const GffPath& path, const GffPath& list_path, int removed);
// The reverse, for walking keys back: at or above the removed index rises by one.
GffPath unshift_path(const GffPath& path, const GffPath& list_path, int removed);
// An item path with the index of its last step blanked: the list it lies in.
GffPath list_path(const GffPath& item_path);
// Steps joined by "/", an index as "[n]": Mod_Area_list[3]/Tag.
QString render_raw_path(const GffPath& path);
// A copy of `row` under `new_key`; a `where` ending with the old key's path (its second
// element) is rewritten to end with the new one's.
PendingChange repointed(const PendingChange& row, const ChangeKey& new_key);
// Targets (resrefs, resource names) compare as text, ignoring case.
bool same_target(const QString& a, const QString& b);

} // namespace quillmoor
