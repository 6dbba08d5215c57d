#pragma once

// The player's own game and haks as the session reads them: the tables of the save's hak list
// (as staged when first read) over the game folder, and what the session reads from them. Each
// is read at the first need and kept for the whole session, so a replayed row or edit reads
// what its first run read.
#include <QString>

#include <memory>
#include <optional>

namespace brinmarch
{
class HakStack;
class GameNames;
class RaceTable;
class ClassTable;
} // namespace brinmarch

namespace quillmoor
{

class SaveEditor;

// Where the game and the user's hak folder are; either may be unknown (both unknown: no game
// tables, the shipped names alone). What was read before is forgotten, so the next need reads
// from these folders.
void set_game_folders(SaveEditor& editor, const std::optional<QString>& game_root,
                      const std::optional<QString>& hak_dir);

// The save's haks over the game; none when no folder is known or the hak list cannot be read.
const brinmarch::HakStack* session_stack(SaveEditor& editor);
// Feat, spell and class names from that stack; none without it or when they cannot be read.
std::shared_ptr<const brinmarch::GameNames> session_game_names(SaveEditor& editor);
// Its racialtypes.2da and the classes' stat-gain tables; null without the stack.
const brinmarch::RaceTable* session_races(SaveEditor& editor);
const brinmarch::ClassTable* session_classes(SaveEditor& editor);

} // namespace quillmoor
