#pragma once

// The spells the class-level edits make a character forget and learn: a history level's
// record of what it learnt, and the class entry's book it goes into or out of.
#include "quillmoor/session/save_editor.h"

#include <map>
#include <utility>
#include <vector>

namespace quillmoor
{

// The spells history level `index` learnt leave its class's book, but for those another level
// of the class records too.
void forget_spells(GffStruct& class_entry, const brinmarch::GffList& history, size_t index);

// The spells a history level records it learnt: its KnownList fields.
using SpellRecord = std::vector<std::pair<Bytes, brinmarch::GffField>>;
SpellRecord spell_record(const GffStruct& entry);
void set_spell_record(GffStruct& entry, const SpellRecord& record);

// Learns `spells` into `class_id`'s book; what it did not know already, which is what the level
// records.
std::map<int, std::vector<int>> learn_spells(SaveEditor& editor, GffStruct& player, int class_id,
                                             const std::map<int, std::vector<int>>& spells, bool declare);

// Adds `spells` (spell level -> ids) to an entry's KnownLists, each id once.
void add_spell_lists(GffStruct& entry, const std::map<int, std::vector<int>>& spells);
// `spells` without its empty levels.
std::map<int, std::vector<int>> non_empty(const std::map<int, std::vector<int>>& spells);

} // namespace quillmoor
