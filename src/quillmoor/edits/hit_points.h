#pragma once

// What the game derives from the character's own scores and feats and keeps in the record:
// MaxHitPoints (the hit-die rolls of the level history, the Constitution modifier the character
// has now once for every level, one more a level with Toughness and 20 for each Epic Toughness)
// and the ability part of the three saves (Con, Dex and Wis modifiers). The editor never derives
// these from scratch (a DM's or a Pale Master's maximum holds more than that, a save holds its
// feats' bonuses): an edit that moves a term moves the stored value by what it moved the rule, so
// such a character keeps its own extra. CurrentHitPoints, which the game keeps on the scale of the
// rolls (HitPoints), moves only with them.
#include "quillmoor/session/save_editor.h"

namespace quillmoor
{

inline constexpr int TOUGHNESS_FEAT = 40;
inline constexpr int EPIC_TOUGHNESS_FIRST = 754; // Epic Toughness I to X: 754 to 763
inline constexpr int EPIC_TOUGHNESS_LAST = 763;
inline constexpr int EPIC_TOUGHNESS_HIT_POINTS = 20;

// True for a feat the maximum counts.
bool counts_in_max_hit_points(int feat);

// The rule's value for one player struct. The Constitution counts what the race and the classes
// grant through the session's game tables (game_tables.h), the stored score alone without them;
// the rolls are those of LvlStatList, HitPoints for a record that keeps no history.
qint64 max_hit_points_rule(SaveEditor& editor, const GffStruct& player);

// The rule's terms of one player struct: the maximum, and the modifier each save counts, of the
// score counted as for the maximum (race and class gains in, items out).
struct RuleTerms {
    qint64 max_hit_points = 0;
    int fortitude = 0; // Con
    int reflex = 0;    // Dex
    int will = 0;      // Wis
    bool operator==(const RuleTerms&) const = default;
};
RuleTerms rule_terms(SaveEditor& editor, const GffStruct& player);

// Moves the player's MaxHitPoints and saves (those it has) by the rule's terms now less `before`,
// refusing a value a field cannot hold before it changes any.
void keep_rule_terms(SaveEditor& editor, GffStruct& player, const RuleTerms& before);

} // namespace quillmoor
