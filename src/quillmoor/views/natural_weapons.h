#pragma once

// The claws and bites PRC records in the player's variables (the reader is in derived_views).
#include "quillmoor/views/derived_views.h"

#include <vector>

namespace quillmoor
{

class SaveEditor;

// The player's natural weapons, from the player's VarTable in module.ifo and the items worn in
// the creature weapon slots; none when the player has no VarTable.
std::vector<NaturalWeapon> player_natural_weapons(SaveEditor& editor);

} // namespace quillmoor
