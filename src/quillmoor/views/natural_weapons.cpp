/*
 * Joins the player's stored variables with worn creature weapons by resref, reading both through
 * the editor.
 */
#include "quillmoor/views/natural_weapons.h"

#include "quillmoor/edits/items.h"
#include "quillmoor/session/save_editor.h"

namespace quillmoor
{

std::vector<NaturalWeapon> player_natural_weapons(SaveEditor& editor)
{
    const brinmarch::GffStruct& player = SaveEditor::player_struct(editor.module_tree());
    // Without variables there is nothing to match, so the items are not read.
    if (!player.get_list("VarTable")) return {};
    return natural_weapons(variable_pairs(player), creature_weapon_slots(player_items(editor)));
}

} // namespace quillmoor
