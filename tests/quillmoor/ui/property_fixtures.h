#pragma once

#include "brinmarch/game_data/item_property_tables.h"
#include "support/memory_table_reader.h"

#include <memory>

// A small set of item-property tables: Ability (three subtypes, a two-row cost table), Damage
// Bonus (one subtype, a one-row cost table, a parameter), Many Subtypes (250 subtypes from id 3,
// no cost table), Cast Spell (uses per day), Bonus Feat and Skill Bonus (subtypes from the shipped
// or the game's names).
inline std::shared_ptr<const brinmarch::ItemPropertyTables> property_tables()
{
    auto reader = std::make_shared<MemoryTableReader>();
    reader->add("itempropdef", "2DA V2.0\n\n"
                               "    Name Label          SubTypeResRef   CostTableResRef Param1ResRef\n"
                               "0   **** Ability        IPRP_ABILITIES  1               ****\n"
                               "1   **** armour_Spikes  ****            ****            ****\n"
                               "12  **** Bonus_Feat     IPRP_FEATS      ****            ****\n"
                               "15  **** Cast_Spell     IPRP_ABILITIES  4               ****\n"
                               "16  **** Damage_Bonus   IPRP_DAMAGETYPE 4               IPRP_PARAM\n"
                               "40  **** Many_Subtypes  IPRP_MANY       ****            ****\n"
                               "52  **** Skill_Bonus    SKILLS          ****            ****\n");
    reader->add("iprp_costtable", "2DA V2.0\n\n   Name Label\n0 IPRP_BASE1 Base1\n1 IPRP_BONUSCOST Bonus\n"
                                  "4 iprp_damagecost Damage\n");
    reader->add("iprp_bonuscost", "2DA V2.0\n\n   Name Label\n1 **** Plus_1\n2 **** Plus_2\n");
    reader->add("iprp_damagecost", "2DA V2.0\n\n   Name Label\n1 **** 1d6\n");
    reader->add("iprp_abilities", "2DA V2.0\n\n   Name Label\n0 **** Str\n1 **** Dex\n2 **** con\n");
    reader->add("iprp_damagetype", "2DA V2.0\n\n   Label\n0 Base\n");
    reader->add("iprp_param", "2DA V2.0\n\n   Label\n0 Low\n1 High\n");
    QString many = "2DA V2.0\n\n   Name Label\n";
    for (int id = 3; id < 253; ++id)
        many += QStringLiteral("%1 **** Option_%1\n").arg(id);
    reader->add("iprp_many", many);
    return std::make_shared<const brinmarch::ItemPropertyTables>(reader, std::nullopt, std::nullopt);
}
