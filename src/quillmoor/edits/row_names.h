#pragma once

// The feat, spell, class, school and domain names of the session's ledger rows and readers. The
// shipped reference data names few feats and spells; the player's own game and haks name the
// rest. Once the session knows where the game is (game_tables.h), the names are read at the first
// row that needs them and kept for the session, so a replayed row reads as it did when it was
// first filed.
#include <QString>

namespace brinmarch
{
class CharacterReference;
} // namespace brinmarch

namespace quillmoor
{

class SaveEditor;

// The shipped reference completed with the names of the save's game and haks (its hak list as
// staged when first read); the shipped reference alone when no folder is known or the game's
// tables cannot be read.
const brinmarch::CharacterReference& session_names(SaveEditor& editor);

// A feat's name for a row, the id kept visible when nothing names it.
QString row_feat_name(SaveEditor& editor, int feat_id);
// Whether the feat is one of the base game's (not PRC content).
bool row_is_base_feat(SaveEditor& editor, int feat_id);
QString row_spell_name(SaveEditor& editor, int spell_id);
// A class's name, a hak's class named as its classes.2da labels it.
QString row_class_name(SaveEditor& editor, qint64 class_id);
// A school of magic and a domain as the save's spellschools.2da and domains.2da label them (the
// names the level-up wizard offers), the id kept visible when nothing names it.
QString row_school_name(SaveEditor& editor, int school);
QString row_domain_name(SaveEditor& editor, int domain);

} // namespace quillmoor
