#pragma once

// The staged state of a session, shared by the session's own source files only.
#include "quillmoor/session/save_editor.h"

#include <any>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace quillmoor {

// A decoded tree, or none. A copy shares the tree's structs (brinmarch::shared_tree) and each
// side copies a struct only when it changes it, so a checkpoint costs what the edits after it
// touch, not what the save holds.
class StagedTree : public std::optional<Gff> {
public:
    StagedTree() = default;
    StagedTree(Gff tree) : std::optional<Gff>(std::move(tree)) {}
    StagedTree(const StagedTree& other) : std::optional<Gff>(shared(other)) {}
    StagedTree(StagedTree&&) noexcept = default;
    StagedTree& operator=(const StagedTree& other)
    {
        if (this != &other)
            std::optional<Gff>::operator=(shared(other));
        return *this;
    }
    StagedTree& operator=(StagedTree&&) noexcept = default;
    StagedTree& operator=(Gff tree)
    {
        std::optional<Gff>::operator=(std::move(tree));
        return *this;
    }

private:
    static std::optional<Gff> shared(const std::optional<Gff>& t)
    {
        return t ? std::optional<Gff>(brinmarch::shared_tree(*t)) : std::nullopt;
    }
};

// Decoded trees by name, shared on copy like StagedTree.
template <class Key> class StagedTrees : public std::map<Key, Gff> {
public:
    StagedTrees() = default;
    StagedTrees(const StagedTrees& other) : std::map<Key, Gff>() { share(other); }
    StagedTrees(StagedTrees&&) noexcept = default;
    StagedTrees& operator=(StagedTrees&&) noexcept = default;
    StagedTrees& operator=(const StagedTrees& other)
    {
        if (this != &other) {
            this->clear();
            share(other);
        }
        return *this;
    }

private:
    void share(const StagedTrees& other)
    {
        for (const auto& [key, tree] : other)
            this->emplace_hint(this->end(), key, brinmarch::shared_tree(tree));
    }
};

struct SaveEditor::Staged {
    StagedTree module;
    StagedTree bic;
    bool bic_tried = false;
    StagedTrees<QString> areas;                  // lower-cased resref -> .git
    StagedTrees<std::pair<QString, int>> others; // (lower-cased resref, type)
    Ledger ledger;                               // shares its blocks of rows on copy
    bool character_dirty = false;
    std::set<QString> dirty_areas;
    std::set<std::pair<QString, int>> raw_dirty;
    // Shared on copy; a family's state is copied the first time it is asked for after that.
    std::map<std::string, std::shared_ptr<std::any>> families;
    int sequence = 0;
    std::optional<std::int64_t> max_object_id;
    bool object_ids_unsure = false; // a tree was edited since max_object_id was counted
    // Trees as they stood between two commands before max_object_id was last counted, and the
    // largest id they can hold: the next count reads only the structs changed since.
    StagedTree counted_module;
    StagedTrees<QString> counted_areas;
    std::int64_t counted_max = 0;
};

// The trees as the save holds them, decoded once: every rebuild starts from shared copies of
// these instead of decoding again.
struct SaveEditor::Pristine {
    StagedTree module;
    StagedTree bic;
    bool bic_tried = false;
    StagedTrees<QString> areas;
    StagedTrees<std::pair<QString, int>> others;
};

// The staged state as it stood after the log's first `position` commands, sharing with the
// staged state every struct and block of rows no later command changed. `prefix` names that
// run of commands (see SaveEditor::m_log_prefixes): it serves while the log, or the log with
// what redo would bring back, still starts with that very run.
struct SaveEditor::Checkpoint {
    size_t position = 0;
    std::uint64_t prefix = 0;
    Staged state;
};

// What presses set aside to free later, the newest last.
struct SaveEditor::Dropped {
    std::vector<std::unique_ptr<Checkpoint>> checkpoints;
    std::vector<CommandPtr> commands;
    std::vector<std::vector<PendingChange>> rows;
    bool empty() const { return checkpoints.empty() && commands.empty() && rows.empty(); }
};

} // namespace quillmoor
