#pragma once

// The staged state of a session, shared by the session's own source files only.
#include "quillmoor/session/save_editor.h"

#include <any>
#include <map>
#include <set>
#include <string>

namespace quillmoor {

// Makes `to` equal to `from`, keeping every node of `to` where the two have the same shape and
// leaving alone the labels and values they already share.
void assign_tree(Gff& to, const Gff& from);

// Decoded trees by name. Assigning one over another assigns tree by tree where the names agree,
// so a checkpoint restored over the state it came from reuses the nodes of every tree of the
// same shape instead of freeing them and allocating them again.
template <class Key> class StagedTrees : public std::map<Key, Gff> {
public:
    StagedTrees() = default;
    StagedTrees(const StagedTrees&) = default;
    StagedTrees(StagedTrees&&) noexcept = default;
    StagedTrees& operator=(StagedTrees&&) noexcept = default;
    StagedTrees& operator=(const StagedTrees& other)
    {
        if (this == &other)
            return *this;
        auto it = this->begin();
        for (const auto& [key, tree] : other) {
            while (it != this->end() && this->key_comp()(it->first, key))
                it = this->erase(it);
            if (it != this->end() && !this->key_comp()(key, it->first)) {
                assign_tree(it->second, tree);
                ++it;
            } else {
                this->emplace_hint(it, key, tree);
            }
        }
        this->erase(it, this->end());
        return *this;
    }
};

struct SaveEditor::Staged {
    std::optional<Gff> module;
    std::optional<Gff> bic;
    bool bic_tried = false;
    StagedTrees<QString> areas;                  // lower-cased resref -> .git
    StagedTrees<std::pair<QString, int>> others; // (lower-cased resref, type)
    Ledger ledger;
    bool character_dirty = false;
    std::set<QString> dirty_areas;
    std::set<std::pair<QString, int>> raw_dirty;
    std::map<std::string, std::any> families;
    int sequence = 0;
    std::optional<std::int64_t> max_object_id;
    bool object_ids_unsure = false; // a tree was edited since max_object_id was counted
    // What the command at each log position renumbered when it last ran, in order.
    std::vector<std::vector<Renumbering>> renumbered;
};

// The staged state as it stood after the log's first `log.size()` commands. It serves while the
// log, or the log with what redo would bring back, still starts with those very commands.
struct SaveEditor::Checkpoint {
    std::vector<CommandPtr> log; // held, so no later command can come to stand at a freed address
    Staged state;
    qint64 bytes = 0; // roughly what the copy holds beyond what it shares with the staged state
};

} // namespace quillmoor
