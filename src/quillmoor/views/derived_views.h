#pragma once

// Read-only views the character and inventory screens build from the session's records: where
// each gear bonus comes from, skill totals, and the natural weapons PRC keeps in variables. They
// never change the save and never fail for missing data.
#include "brinmarch/rules/ability_breakdown.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/items.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brinmarch
{
class CostOptionsSource;
class TableReader;
struct CharacterInfo;
struct GffStruct;
} // namespace brinmarch

namespace quillmoor
{

inline constexpr std::array<std::int64_t, 3> AMMUNITION_SLOTS{2048, 4096, 8192};
inline constexpr std::int64_t SKIN_SLOT = 131072;
inline constexpr std::array<std::int64_t, 3> CREATURE_WEAPON_SLOTS{16384, 32768, 65536};

// Equipped in a slot that is not one of the ammunition slots.
bool is_worn(const std::optional<std::int64_t>& slot);

inline constexpr std::array<const char*, 9> CATEGORY_ORDER{
    "Ability scores",
    "Armour class",
    "Attack & damage",
    "Saving throws",
    "Skills",
    "Regeneration",
    "Immunities & resistances",
    "Feats granted by gear",
    "Other gear properties",
};

// One property line credited to an item; equal lines of one item fold into one with `repeats`.
struct Contribution {
    QString source;
    QString detail;
    std::optional<int> amount; // none when the property carries no magnitude
    int repeats = 1;

    QString label() const;
    friend bool operator==(const Contribution&, const Contribution&) = default;
};

// The game's limits on stacked item bonuses.
inline constexpr int ITEM_ABILITY_LIMIT = brinmarch::ITEM_ABILITY_LIMIT;
inline constexpr int ITEM_SAVE_LIMIT = 20;
inline constexpr int ITEM_SKILL_LIMIT = 50;
inline constexpr int ITEM_DODGE_LIMIT = 20;

// Item bonuses to an ability, a saving throw, a skill or dodge armour class add up to the game's
// limit; armour class of any other type takes only the largest. Other groups show their largest
// contribution and, when it differs, the sum, since the save does not say what applies.
struct BonusGroup {
    QString category;
    QString subject;
    std::vector<Contribution> contributions;

    std::vector<int> amounts() const;
    int count() const;
    std::optional<int> largest() const;
    std::optional<int> total() const;
    // The stacking limit of a group whose bonuses add up; none for the others.
    std::optional<int> limit() const;
    // The amount the game applies when the group follows a stacking rule, else none.
    std::optional<int> applied() const;
    QString summary() const;
};

struct SpellEffect {
    QString name; // the spell's name, else the effect's tag
    int caster_level = 0;
    double duration = 0;
    bool attributed = false; // a spell was named
    friend bool operator==(const SpellEffect&, const SpellEffect&) = default;
};

// One ongoing effect as the Effects view reads it; missing members stay empty or 0.
struct EffectRecord {
    QString tag;
    QString spell;
    std::optional<std::int64_t> spell_id;
    std::int64_t caster_level = 0;
    double duration = 0;
};

// One entry of the player's EffectList as the Effects tab shows it.
struct EffectEntry {
    QString tag;
    std::int64_t type = 0;
    std::int64_t subtype = 0;
    QString spell;
    std::int64_t caster_level = 0;
    double duration = 0;
    bool operator==(const EffectEntry&) const = default;
};
// The effects of a player record, in list order; none without an EffectList.
std::vector<EffectEntry> read_effects(const brinmarch::GffStruct& player);
// Entries equal in every value folded into the first, with their count, in order of first appearance.
std::vector<std::pair<EffectEntry, int>> collapse_effects(const std::vector<EffectEntry>& entries);
// The same list as the bonuses view reads it: a Duration stored as a whole number counts as 0.
std::vector<EffectRecord> read_effect_records(const brinmarch::GffStruct& player);

struct ActiveBonuses {
    std::vector<BonusGroup> groups;
    QStringList classes;                                  // "Wizard 5"
    std::vector<std::pair<QString, QString>> class_facts; // ("Base attack bonus", "+7")
    int feat_count = 0;
    std::vector<SpellEffect> spell_effects;

    // Categories in CATEGORY_ORDER with their groups in `groups` order; empty ones left out.
    std::vector<std::pair<QString, std::vector<BonusGroup>>> by_category() const;
};

using ItemNameFunction = std::function<QString(const EditableItem&)>;
using SpellNameFunction = std::function<QString(std::int64_t spell_id)>;

// Properties of worn items routed to the numbers they affect, folded and ordered.
// The kind of armour-class bonus an item's plain AC property gives, as the base item table's
// AC_Enchant says (0 dodge, 1 natural, 2 armour, 3 shield, 4 deflection); empty when unknown.
using ArmourClassTypeFunction = std::function<std::optional<int>(std::int64_t base_item)>;
ArmourClassTypeFunction armour_class_types(const brinmarch::TableReader& tables);

std::vector<BonusGroup> item_contributions(const std::vector<EditableItem>& items,
                                           const ItemNameFunction& name_of = {},
                                           const brinmarch::CostOptionsSource* tables = nullptr,
                                           const ArmourClassTypeFunction& ac_type_of = {});
std::vector<SpellEffect> spell_effects(const std::vector<EffectRecord>& effects,
                                       const SpellNameFunction& spell_name = {});
// `kind` is "Fortitude", "Reflex" or "Will"; bonuses to every save add to it, up to the limit.
std::optional<int> gear_bonus_for_save(const std::vector<BonusGroup>& groups, const QString& kind);
// The name an item is credited under.
QString source_label(const EditableItem& item, const QString& name);

ActiveBonuses active_bonuses(const std::vector<EditableItem>& items, const std::vector<PlayerFeat>& feats,
                             const brinmarch::CharacterInfo* summary,
                             const std::vector<EffectRecord>& effects = {},
                             const ItemNameFunction& name_of = {},
                             const brinmarch::CostOptionsSource* tables = nullptr,
                             const ArmourClassTypeFunction& ac_type_of = {});

struct SkillTotal {
    int index = 0;
    QString name;
    std::int64_t rank = 0;
    QString ability; // key ability code such as "STR", empty when the skill has none
    int ability_modifier = 0;
    int item_bonus = 0;
    std::vector<std::pair<QString, int>> sources; // (item name, amount)

    std::int64_t total() const { return rank + ability_modifier + item_bonus; }
    QString breakdown() const;
    QString detail() const;
};

using KeyAbilities = std::map<int, QString>;

using brinmarch::ability_modifier;
// skills.2da's KeyAbility per row: the stack's copy when it has rows, else the base game's of
// `game_folder`; empty when neither can be read. Reads are kept per install and per hak stack.
KeyAbilities key_abilities(const std::optional<QString>& game_folder,
                           const brinmarch::TableReader* stack = nullptr);
std::map<int, std::vector<std::pair<QString, int>>>
item_skill_sources(const std::vector<EditableItem>& items);
std::map<int, int> item_skill_bonuses(const std::vector<EditableItem>& items);

// One total per skill row, in the given order. `scores` maps "Str" ... "Cha" to the scores in play.
std::vector<SkillTotal> skill_totals(const std::vector<EditableSkill>& skills,
                                     const std::map<QString, int>& scores,
                                     const std::vector<EditableItem>& items, const KeyAbilities& keys);
std::vector<SkillTotal> skill_totals(const std::vector<EditableSkill>& skills,
                                     const std::map<QString, int>& scores,
                                     const std::vector<EditableItem>& items,
                                     const std::optional<QString>& game_folder,
                                     const brinmarch::TableReader* stack = nullptr);

inline constexpr const char* PRIMARY_PREFIX = "ARRAY_NAT_PRI_WEAP_RESREF_";
inline constexpr const char* SECONDARY_PREFIX = "ARRAY_NAT_SEC_WEAP_RESREF_";

struct NaturalWeapon {
    QString resref;
    QString group; // "primary" or "secondary"
    int index = 0;
    std::optional<std::int64_t> equipped_slot;

    bool equipped() const { return equipped_slot.has_value(); }
    // prc_rdd_bite_m reads "rdd bite (medium)".
    QString label() const;
    friend bool operator==(const NaturalWeapon&, const NaturalWeapon&) = default;
};

// From (variable name, value text) pairs and a resref -> creature weapon slot map.
std::vector<NaturalWeapon> natural_weapons(const std::vector<std::pair<QString, QString>>& variables,
                                           const std::map<QString, std::int64_t>& slots = {});
// Lower-cased resref -> slot of the items worn in the creature weapon slots.
std::map<QString, std::int64_t> creature_weapon_slots(const std::vector<EditableItem>& items);
// A creature or player record's VarTable as (name, value text) pairs, in stored order.
std::vector<std::pair<QString, QString>> variable_pairs(const brinmarch::GffStruct& creature);
// Lower-cased resref -> slot of a record's Equip_ItemList entries in the creature weapon slots.
std::map<QString, std::int64_t> creature_weapon_slots(const brinmarch::GffStruct& creature);

} // namespace quillmoor
