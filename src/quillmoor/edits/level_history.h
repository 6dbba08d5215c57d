#pragma once

// The class-level family's read side: the character's classes and level history (LvlStatList)
// as the screens and the edits read them.
#include "brinmarch/rules/prerequisites.h"
#include "quillmoor/session/save_editor.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillmoor
{

struct LevelEntry {
    int index = 0;
    int character_level = 1;
    int class_id = -1;
    int hit_die = 0;
    std::map<int, qint64> skill_deltas;
    std::vector<int> feats;
    std::optional<QString> ability;
    std::map<int, std::vector<int>> spells_known;
    bool epic = false;
    friend bool operator==(const LevelEntry&, const LevelEntry&) = default;
};

// (class id, level) in ClassList order.
std::vector<std::pair<int, int>> player_classes(SaveEditor& editor);
brinmarch::CharacterSnapshot character_snapshot(SaveEditor& editor);
std::vector<LevelEntry> level_history(SaveEditor& editor);
std::optional<LevelEntry> level_entry(SaveEditor& editor, int index);
// One LvlStatList entry as the readers see it.
LevelEntry read_level_entry(const GffStruct& entry, int index);

// Where the family's files find a character's classes and levels.
namespace class_level_parts
{

inline const Bytes CLASS_LIST("ClassList");
inline const Bytes HISTORY("LvlStatList");

// The index of "Str" .. "Cha" in ABILITY_FIELDS; none for anything else.
std::optional<int> ability_code(const std::optional<QString>& ability);
// The ClassList entry of `class_id`, and its place there in `index`; none when it has none.
GffStruct* find_class(GffStruct& player, int class_id, int* index = nullptr);
// History level `index`; none when the history does not hold it.
GffStruct* history_entry(GffStruct& player, int index);

} // namespace class_level_parts

} // namespace quillmoor
