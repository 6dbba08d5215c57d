#pragma once

// The player struct of each character tree, for the character families.
#include "quillmoor/session/save_editor.h"

#include <vector>

namespace quillmoor
{

// module.ifo's player struct first (refused when there is none), then player.bic's when the
// mirror is readable and holds one.
inline std::vector<GffStruct*> character_players(SaveEditor& editor)
{
    std::vector<GffStruct*> out{&SaveEditor::player_struct(editor.module_tree())};
    if (Gff* bic = editor.player_bic_tree()) {
        try {
            out.push_back(&SaveEditor::player_struct(*bic));
        } catch (const SaveEditError&) {
            // a mirror without a character is skipped
        }
    }
    return out;
}

} // namespace quillmoor
