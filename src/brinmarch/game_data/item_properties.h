#pragma once

#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/reference_files.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace brinmarch
{

struct CharacterReference;
struct ItemProperty;

// Reference data files of the vocabulary, beside the others; each optional.
inline constexpr const char* PROPERTY_NAMES_FILE = "Item Property Names.json";
inline constexpr const char* FEAT_SUBTYPES_FILE = "Item Property Feat Subtypes.json.gz";
inline constexpr const char* SPELL_SUBTYPES_FILE = "Item Property Spell Subtypes.json.gz";
inline constexpr const char* ONHIT_SPELL_SUBTYPES_FILE = "Item Property OnHit Spell Subtypes.json.gz";
inline constexpr const char* SPELL_LEVELS_FILE = "Item Property Spell Levels.json";

inline constexpr std::array<IdName, 6> ABILITY_SUBTYPES{{
    {0, "Strength"},
    {1, "Dexterity"},
    {2, "Constitution"},
    {3, "Intelligence"},
    {4, "Wisdom"},
    {5, "Charisma"},
}};

inline constexpr std::array<IdName, 13> DAMAGE_SUBTYPES{{
    {0, "Bludgeoning"},
    {1, "Piercing"},
    {2, "Slashing"},
    {4, "Physical"},
    {5, "Magical"},
    {6, "Acid"},
    {7, "Cold"},
    {8, "Divine"},
    {9, "Electrical"},
    {10, "Fire"},
    {11, "Negative Energy"},
    {12, "Positive Energy"},
    {13, "Sonic"},
}};

// Cast Spell subtypes whose effect is the module's own script.
inline constexpr std::array<IdName, 9> ACTIVATE_ITEM_SUBTYPES{{
    {329, "Unique Power"},
    {335, "Unique Power (self only)"},
    {344, "Manipulate Portal Stone"},
    {359, "Activate Item"},
    {513, "Activate Item (long range)"},
    {521, "Sequencer (1 spell)"},
    {522, "Sequencer (2 spells)"},
    {523, "Sequencer (3 spells)"},
    {537, "Activate Item (touch)"},
}};

// A Cast Spell's CostValue (iprp_chargecost rows).
inline constexpr std::array<IdName, 13> SPELL_USES{{
    {1, "single use"},
    {2, "5 charges/use"},
    {3, "4 charges/use"},
    {4, "3 charges/use"},
    {5, "2 charges/use"},
    {6, "1 charge/use"},
    {7, "0 charges/use"},
    {8, "1 use/day"},
    {9, "2 uses/day"},
    {10, "3 uses/day"},
    {11, "4 uses/day"},
    {12, "5 uses/day"},
    {13, "unlimited use"},
}};

// The On Hit Cast Spell subtype that runs the script named after the item's tag.
inline constexpr int ONHIT_UNIQUE_POWER_SUBTYPE = 125;
// A Subtype of 65535 means the property has none; a CostValue of 65535 likewise carries no
// magnitude (the game stores it on flags such as Haste and on bonus feats).
inline constexpr int NO_SUBTYPE = 65535;
inline constexpr int NO_COST_VALUE = 65535;

// Built-in subtype names for the tables that never change. Rows follow the game's own iprp_*
// tables (spell schools, specific saving throws and visual effects are numbered as there).
enum class SubtypeChart {
    immun_misc,
    on_hit,
    immun_school,
    vfx,
    bonus_save,
    bonus_savespec,
    use_align_grp,
    use_alignment,
    use_race,
    acmodtype,
};

struct ChartRows {
    SubtypeChart chart;
    const char* name;
    std::span<const IdName> rows;
};

inline constexpr std::array<IdName, 10> CHART_IMMUN_MISC{{
    {0, "Sneak Attack"},
    {1, "Level/Ability Drain"},
    {2, "Mind-Affecting Spells"},
    {3, "Poison"},
    {4, "Disease"},
    {5, "Fear"},
    {6, "Knockdown"},
    {7, "Paralysis"},
    {8, "Critical Hit"},
    {9, "Death Magic"},
}};
inline constexpr std::array<IdName, 25> CHART_ON_HIT{{
    {0, "Sleep"},
    {1, "Stun"},
    {2, "Hold"},
    {3, "Confusion"},
    {5, "Daze"},
    {6, "Doom"},
    {7, "Fear"},
    {8, "Knock"},
    {9, "Slow"},
    {10, "Lesser Dispel"},
    {11, "Dispel Magic"},
    {12, "Greater Dispel"},
    {13, "Mordenkainen's Disjunction"},
    {14, "Silence"},
    {15, "Deafness"},
    {16, "Blindness"},
    {17, "Level Drain"},
    {18, "Ability Drain"},
    {19, "Item Poison"},
    {20, "Disease"},
    {21, "Slay Racial Group"},
    {22, "Slay Alignment Group"},
    {23, "Slay Alignment"},
    {24, "Vorpal"},
    {25, "Wounding"},
}};
// iprp_spellshl: the schools from 0, with no "General" row.
inline constexpr std::array<IdName, 8> CHART_IMMUN_SCHOOL{{
    {0, "Abjuration"},
    {1, "Conjuration"},
    {2, "Divination"},
    {3, "Enchantment"},
    {4, "Evocation"},
    {5, "Illusion"},
    {6, "Necromancy"},
    {7, "Transmutation"},
}};
// iprp_visualfx.
inline constexpr std::array<IdName, 7> CHART_VFX{{
    {0, "Acid"},
    {1, "Cold"},
    {2, "Electrical"},
    {3, "Fire"},
    {4, "Sonic"},
    {5, "Holy"},
    {6, "Evil"},
}};
inline constexpr std::array<IdName, 14> CHART_BONUS_SAVE{{
    {0, "Universal"},
    {1, "Acid"},
    {3, "Cold"},
    {4, "Death"},
    {5, "Disease"},
    {6, "Divine"},
    {7, "Electrical"},
    {8, "Fear"},
    {9, "Fire"},
    {11, "Mind-Affecting"},
    {12, "Negative"},
    {13, "Poison"},
    {14, "Positive"},
    {15, "Sonic"},
}};
// iprp_savingthrow: row 0 is every save, Fortitude is 1.
inline constexpr std::array<IdName, 4> CHART_BONUS_SAVESPEC{
    {{0, "All"}, {1, "Fortitude"}, {2, "Will"}, {3, "Reflex"}}};
inline constexpr std::array<IdName, 5> CHART_USE_ALIGN_GRP{{
    {1, "Neutral"},
    {2, "Lawful"},
    {3, "Chaotic"},
    {4, "Good"},
    {5, "Evil"},
}};
inline constexpr std::array<IdName, 9> CHART_USE_ALIGNMENT{{
    {0, "Lawful Good"},
    {1, "Lawful Neutral"},
    {2, "Lawful Evil"},
    {3, "Neutral Good"},
    {4, "True Neutral"},
    {5, "Neutral Evil"},
    {6, "Chaotic Good"},
    {7, "Chaotic Neutral"},
    {8, "Chaotic Evil"},
}};
inline constexpr std::array<IdName, 5> CHART_ACMODTYPE{{
    {0, "Dodge"},
    {1, "Natural"},
    {2, "Armor"},
    {3, "Shield"},
    {4, "Deflection"},
}};

inline constexpr std::array<ChartRows, 10> SUBTYPE_CHARTS{{
    {SubtypeChart::immun_misc, "immun_misc", CHART_IMMUN_MISC},
    {SubtypeChart::on_hit, "on_hit", CHART_ON_HIT},
    {SubtypeChart::immun_school, "immun_school", CHART_IMMUN_SCHOOL},
    {SubtypeChart::vfx, "vfx", CHART_VFX},
    {SubtypeChart::bonus_save, "bonus_save", CHART_BONUS_SAVE},
    {SubtypeChart::bonus_savespec, "bonus_savespec", CHART_BONUS_SAVESPEC},
    {SubtypeChart::use_align_grp, "use_align_grp", CHART_USE_ALIGN_GRP},
    {SubtypeChart::use_alignment, "use_alignment", CHART_USE_ALIGNMENT},
    {SubtypeChart::use_race, "use_race", RACE_NAMES},
    {SubtypeChart::acmodtype, "acmodtype", CHART_ACMODTYPE},
}};

// Property types named through a chart; `bonus` shows the CostValue as a +N magnitude.
struct ChartProperty {
    int type;
    SubtypeChart chart;
    bool bonus;
};

inline constexpr std::array<ChartProperty, 24> CHART_PROPS{{
    {37, SubtypeChart::immun_misc, false},    {48, SubtypeChart::on_hit, false},
    {54, SubtypeChart::immun_school, false},  {83, SubtypeChart::vfx, false},
    {40, SubtypeChart::bonus_save, true},     {49, SubtypeChart::bonus_save, false},
    {41, SubtypeChart::bonus_savespec, true}, {50, SubtypeChart::bonus_savespec, false},
    {2, SubtypeChart::use_align_grp, true},   {7, SubtypeChart::use_align_grp, true},
    {57, SubtypeChart::use_align_grp, true},  {17, SubtypeChart::use_align_grp, false},
    {62, SubtypeChart::use_align_grp, false}, {5, SubtypeChart::use_alignment, true},
    {9, SubtypeChart::use_alignment, true},   {59, SubtypeChart::use_alignment, true},
    {19, SubtypeChart::use_alignment, false}, {65, SubtypeChart::use_alignment, false},
    {4, SubtypeChart::use_race, true},        {8, SubtypeChart::use_race, true},
    {58, SubtypeChart::use_race, true},       {18, SubtypeChart::use_race, false},
    {64, SubtypeChart::use_race, false},      {28, SubtypeChart::acmodtype, false},
}};

// Property type groups.
inline constexpr std::array<int, 1> CLASS_PROPERTY_TYPES{63};
inline constexpr std::array<int, 1> BONUS_SPELL_SLOT_TYPES{13};
inline constexpr std::array<int, 4> SPELL_LEVEL_TYPES{78, 88, 89, 90};
inline constexpr std::array<int, 2> ABILITY_TYPES{0, 27};
inline constexpr std::array<int, 2> SKILL_TYPES{52, 29};
// Damage Penalty (21) is not here: itempropdef gives it no subtype table, so its Subtype names
// no damage type.
inline constexpr std::array<int, 7> DAMAGE_TYPES{3, 16, 20, 23, 24, 33, 34};
inline constexpr std::array<int, 2> DAMAGE_PERCENT_TYPES{20, 24};
inline constexpr std::array<int, 1> DAMAGE_RESIST_TYPES{23};
inline constexpr int BONUS_FEAT_TYPE = 12;
inline constexpr int CAST_SPELL_TYPE = 15;
inline constexpr int ONHIT_CAST_SPELL_TYPE = 82;

// CostValue of damage immunity and vulnerability.
inline constexpr std::array<IdName, 7> IMMUNITY_STEPS{{
    {1, "5%"},
    {2, "10%"},
    {3, "25%"},
    {4, "50%"},
    {5, "75%"},
    {6, "90%"},
    {7, "100%"},
}};

// One property a user may add when the game's own property tables cannot be read.
struct PropertyTemplate {
    qint64 property_name = 0;
    qint64 cost_table = 0;
    QString label;
    IdTextMap subtypes;                                 // empty when the property takes none
    std::optional<std::pair<qint64, qint64>> magnitude; // CostValue range; none for a flag
};

// What cost_label needs of the item-property tables: the labels of one cost table's rows.
// May raise; cost_label treats any failure as no label.
class CostOptionsSource
{
public:
    virtual ~CostOptionsSource() = default;
    virtual IdTextMap cost_options(qint64 cost_table) const = 0;
};

// The name tables describe_property reads. Maps that are null read as empty.
struct PropertyVocabulary {
    std::shared_ptr<const IdTextMap> names;        // property type -> name
    std::shared_ptr<const IdTextMap> feats;        // Bonus Feat subtype -> feat
    std::shared_ptr<const IdTextMap> spells;       // Cast Spell subtype -> spell
    std::shared_ptr<const IdTextMap> onhit_spells; // On Hit Cast Spell subtype -> spell
    std::shared_ptr<const IdTextMap> skills;       // skill id -> name
    std::shared_ptr<const IdTextMap> spell_levels; // Cast Spell subtype -> caster level
    const CharacterReference* reference = nullptr; // PRC class names; default_reference() if null
};

// The vocabulary of `folder`'s files, with skill names from `reference` (base names by position,
// PRC names laid over them). Damaged files read as empty, with a warning.
PropertyVocabulary load_property_vocabulary(const QString& folder, const CharacterReference& reference);
// The shipped vocabulary, each table loaded on first use and kept.
const PropertyVocabulary& default_property_vocabulary();

const IdTextMap& default_property_names();
std::shared_ptr<const IdTextMap> feat_subtype_names();
std::shared_ptr<const IdTextMap> spell_subtype_names();
std::shared_ptr<const IdTextMap> onhit_spell_subtype_names();
std::shared_ptr<const IdTextMap> skill_subtype_names();
std::shared_ptr<const IdTextMap> spell_level_names();

// One readable line for a property, such as "Ability Bonus: Dexterity +8". With `tables`, a
// damage bonus also shows the amount its cost table gives ("Damage Bonus: Fire 1d6"), and a
// magnitude whose cost table means something other than its row number shows the table's value
// ("Weight Reduction: 10%", "Decreased Skill: Listen -3", "Spell Resistance: 14").
QString describe_property(const ItemProperty& prop, const PropertyVocabulary& vocabulary,
                          const CostOptionsSource* tables = nullptr);
QString describe_property(const ItemProperty& prop, const IdTextMap& names,
                          const CostOptionsSource* tables = nullptr);
QString describe_property(const ItemProperty& prop);
QStringList describe_properties(const std::vector<ItemProperty>& props);

// The cost table's name for the CostValue when it names a thing (a spell, a dice roll), else "".
QString cost_label(const ItemProperty& prop, const CostOptionsSource* tables);

std::vector<PropertyTemplate> addable_properties(const PropertyVocabulary& vocabulary);
std::vector<PropertyTemplate> addable_properties();

bool is_script_activated(const ItemProperty& prop);
bool is_onhit_unique_power(const ItemProperty& prop);
bool is_tag_script_power(const ItemProperty& prop);
bool is_cast_spell(const ItemProperty& prop);
// Whether the CostValue is a plain +N bonus a user may edit as a number.
bool editable_magnitude(const ItemProperty& prop);

// The explanation shown for a property run by the module's script; the tag, when given, is
// named in typographic quotes.
QString activation_note(const QString& tag = QString());

} // namespace brinmarch
