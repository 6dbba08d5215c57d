#pragma once

// The staged state of a session, shared by the session's own source files only.
#include "quillmoor/save_editor.h"

#include <any>
#include <map>
#include <set>
#include <string>

namespace quillmoor {

struct SaveEditor::Staged {
    std::optional<Gff> module;
    std::optional<Gff> bic;
    bool bic_tried = false;
    std::map<QString, Gff> areas;                  // lower-cased resref -> .git
    std::map<std::pair<QString, int>, Gff> others; // (lower-cased resref, type)
    Ledger ledger;
    bool character_dirty = false;
    std::set<QString> dirty_areas;
    std::set<std::pair<QString, int>> raw_dirty;
    std::map<std::string, std::any> families;
    int sequence = 0;
    std::optional<std::int64_t> max_object_id;
    // What the command at each log position renumbered when it last ran, in order.
    std::vector<std::vector<Renumbering>> renumbered;
};

} // namespace quillmoor
