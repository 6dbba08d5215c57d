#pragma once

// MaxHitPoints as the game keeps it: the hit-die rolls of the level history, the Constitution
// modifier the character has now once for every level, and one more a level with Toughness. The
// editor never derives the maximum from scratch (a DM's or a Pale Master's holds more than that):
// an edit that moves a term moves the stored maximum by what it moved the rule, so such a
// character keeps its own extra. CurrentHitPoints, which the game keeps on the scale of the rolls
// (HitPoints), moves only with them.
#include "quillmoor/session/save_editor.h"

namespace quillmoor
{

inline constexpr int TOUGHNESS_FEAT = 40;

// The rule's value for one player struct. The Constitution counts what the race and the classes
// grant through the session's game tables (game_tables.h), the stored score alone without them;
// the rolls are those of LvlStatList, HitPoints for a record that keeps no history.
qint64 max_hit_points_rule(SaveEditor& editor, const GffStruct& player);

// Moves the player's MaxHitPoints (when it has one) by the rule's value now less `before`,
// refusing a value the field cannot hold.
void keep_max_hit_points(SaveEditor& editor, GffStruct& player, qint64 before);

} // namespace quillmoor
