#pragma once

#include "brinmarch/formats/tlk_reader.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/item_properties.h"

#include <memory>
#include <optional>

namespace brinmarch
{

class HakStack;
class TableReader;

// Feat and spell names as the player's own game has them, read from its 2DA tables: a row's
// name StrRef through dialog.tlk, else its label with underscores as spaces. Rows with neither,
// and rows whose label marks them reserved or deleted, have no name. StrRefs of a module's own
// talk table are not looked up, so those rows fall back to their label.
struct GameNameTables {
    IdTextMap feats;                // feat.2da row -> name
    qint64 base_feat_count = 0;     // rows of the base game's own feat.2da (0 when unknown)
    IdTextMap spells;               // spells.2da row -> name
    IdTextMap feat_subtypes;        // iprp_feats row -> name (Bonus Feat subtypes)
    IdTextMap spell_subtypes;       // iprp_spells row -> name (Cast Spell subtypes)
    IdTextMap onhit_spell_subtypes; // iprp_onhitspell row -> name
    IdTextMap spell_levels;         // iprp_spells row -> CasterLvl as written
    IdTextMap classes;              // classes.2da row -> label, as the class picker names it
};

// The tables above through `tables` (the save's haks over the base game); tables found nowhere
// give empty maps.
GameNameTables read_game_names(const TableReader& tables, const std::optional<TlkTable>& tlk);

// `reference` with every feat, spell and class it does not name taken from `game`. Base feat lines run
// up to the larger of the reference's own count and the base game's, so a base feat stays a base
// feat; feats past them join the PRC names. Names the reference has always stand.
CharacterReference with_game_names(const CharacterReference& reference, const GameNameTables& game);
// The same for the subtype maps of item property lines; `reference` becomes the vocabulary's.
PropertyVocabulary with_game_names(const PropertyVocabulary& vocabulary, const GameNameTables& game,
                                   const CharacterReference* reference);

// The shipped reference data completed with the names of one save's game and haks.
class GameNames
{
public:
    // Shared per stack (its haks and game folder) through the install memo, over the shipped
    // reference and vocabulary; dialog.tlk is the game folder's, loaded once per process.
    static std::shared_ptr<const GameNames> for_stack(const HakStack& stack);

    GameNames(const TableReader& tables, const std::optional<TlkTable>& tlk,
              const CharacterReference& reference, const PropertyVocabulary& vocabulary);
    GameNames(const GameNames&) = delete;
    GameNames& operator=(const GameNames&) = delete;

    const CharacterReference& reference() const { return m_reference; }
    // Its `reference` is this object's reference.
    const PropertyVocabulary& vocabulary() const { return m_vocabulary; }

private:
    CharacterReference m_reference;
    PropertyVocabulary m_vocabulary;
};

} // namespace brinmarch
