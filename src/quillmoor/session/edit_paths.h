#pragma once

#include "quillmoor/session/pending_change.h"

#include <optional>

// Re-pointing paths, keys and ledger rows across insertions into and removals from lists.
namespace quillmoor {

// The scope of the player struct in both character trees (module.ifo's Mod_PlayerList[0] and
// the root of player.bic), where the character families address things.
inline const QString PLAYER_SCOPE = QStringLiteral("<player>"); // no resref or resource name can be this

// A place in the save: a tree and a path from its root, each list step with its index. A tree
// is named by its scope: "module.ifo" or "player.bic" for those files from their roots,
// PLAYER_SCOPE for the player struct, an area's resref (with or without ".git") for its .git,
// and "resref.ext" for any other resource.
struct SaveAddress {
    QString scope;
    GffPath path;

    friend bool operator==(const SaveAddress&, const SaveAddress&) = default;
};

// How a command renumbers the entries of one list: an entry inserted at `index` (an append
// inserts at the old length) moves the later ones up by one; an entry removed at `index`
// moves them down by one.
struct Renumbering {
    enum class Shape { Insertion, Removal };
    Shape shape = Shape::Removal;
    QString scope;
    GffPath list; // the list's path; the index of its last step is ignored
    int index = 0;

    friend bool operator==(const Renumbering&, const Renumbering&) = default;
};

// Scopes compare as text ignoring case, an area's resref standing for its .git too.
bool same_scope(const QString& a, const QString& b);

// The address after the renumbering; none when it pointed at or into a removed entry.
std::optional<SaveAddress> renumbered(const SaveAddress& address, const Renumbering& r);
// The address before the renumbering; none when it points at or into the inserted entry,
// which did not exist before.
std::optional<SaveAddress> before_renumbering(const SaveAddress& address, const Renumbering& r);

// The key after, respectively before, the renumbering; none as for the addresses.
std::optional<ChangeKey> renumbered_key(const ChangeKey& key, const std::vector<KeySlot>& slots,
                                        const Renumbering& r);
// Whether the renumbering may move the key at all: false when none of its slots runs through
// the renumbered list at or after the renumbered entry. Cheap, for walking many keys.
bool may_renumber(const ChangeKey& key, const std::vector<KeySlot>& slots, const Renumbering& r);
std::optional<ChangeKey> key_before_renumbering(const ChangeKey& key, const std::vector<KeySlot>& slots,
                                                const Renumbering& r);

// An item path with the index of its last step blanked: the list it lies in.
GffPath list_path(const GffPath& item_path);
// Steps joined by "/", an index as "[n]": Mod_Area_list[3]/Tag.
QString render_raw_path(const GffPath& path);
// A copy of `row` under `new_key`; a `where` ending with a path of the old key that the new
// key changes is rewritten to end with the new path.
PendingChange repointed(const PendingChange& row, const ChangeKey& new_key);
// Targets (resrefs, resource names) compare as text, ignoring case.
bool same_target(const QString& a, const QString& b);

} // namespace quillmoor
