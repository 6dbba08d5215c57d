#pragma once

#include "brinmarch/errors.h"
#include "brinmarch/formats/abilities.h"
#include "brinmarch/formats/gff_path.h"
#include "brinmarch/formats/on_demand_gff.h"

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace brinmarch {

struct EquipSlotName {
    quint32 bit;
    const char* name;
};

// Equipment slot bit -> slot name. In a character's Equip_ItemList each element's struct type
// is its slot bit.
inline constexpr std::array<EquipSlotName, 18> EQUIP_SLOT_NAMES = {{
    {1, "Head"},
    {2, "Chest"},
    {4, "Boots"},
    {8, "Arms"},
    {16, "Right Hand"},
    {32, "Left Hand"},
    {64, "Cloak"},
    {128, "Left Ring"},
    {256, "Right Ring"},
    {512, "Neck"},
    {1024, "Belt"},
    {2048, "Arrows"},
    {4096, "Bullets"},
    {8192, "Bolts"},
    {16384, "Creature Weapon L"},
    {32768, "Creature Weapon R"},
    {65536, "Creature Weapon B"},
    {131072, "Skin"},
}};

// The slot's name from EQUIP_SLOT_NAMES, else "Slot " and the number.
QString equip_slot_name(qint64 slot);

enum class Gender : int { MALE = 0, FEMALE = 1, OTHER = 2 };

// The stock races.
enum class Race : int {
    DWARF = 0,
    ELF = 1,
    GNOME = 2,
    HALFLING = 3,
    HALF_ELF = 4,
    HALF_ORC = 5,
    HUMAN = 6,
    ABERRATION = 7,
    ANIMAL = 8,
    BEAST = 9,
    CONSTRUCT = 10,
    DRAGON = 11,
    GOBLINOID = 12,
    MONSTROUS = 13,
    ORC = 14,
    REPTILIAN = 15,
    ELEMENTAL = 16,
    FEY = 17,
    GIANT = 18,
    MAGICAL_BEAST = 19,
    OUTSIDER = 20,
    SHAPECHANGER = 23,
    UNDEAD = 24,
    VERMIN = 25,
    OOZE = 29,
};

// The stock classes.
enum class CharacterClass : int {
    BARBARIAN = 0,
    BARD = 1,
    CLERIC = 2,
    DRUID = 3,
    FIGHTER = 4,
    MONK = 5,
    PALADIN = 6,
    RANGER = 7,
    ROGUE = 8,
    SORCERER = 9,
    WIZARD = 10,
    ABERRATION = 11,
    ANIMAL = 12,
    CONSTRUCT = 13,
    HUMANOID = 14,
    MONSTROUS = 15,
    ELEMENTAL = 16,
    FEY = 17,
    DRAGON = 18,
    UNDEAD = 19,
    COMMONER = 20,
    BEAST = 21,
    GIANT = 22,
    MAGICAL_BEAST = 23,
    OUTSIDER = 24,
    SHAPECHANGER = 25,
    VERMIN = 26,
    SHADOWDANCER = 27,
    HARPER_SCOUT = 28,
    ARCANE_ARCHER = 29,
    ASSASSIN = 30,
    BLACKGUARD = 31,
    CHAMPION_OF_TORM = 32,
    WEAPON_MASTER = 33,
    PALE_MASTER = 34,
    SHIFTER = 35,
    DWARVEN_DEFENDER = 36,
    RED_DRAGON_DISCIPLE = 37,
    OOZE = 38,
    PURPLE_DRAGON_KNIGHT = 41,
};

// One entry of an item's PropertiesList.
struct ItemProperty {
    qint64 property_name = 0;  // itempropdef.2da row
    qint64 subtype = 0;
    qint64 cost_table = 0;
    qint64 cost_value = 0;
    qint64 param1 = 255;
    qint64 param1_value = 0;
    bool operator==(const ItemProperty&) const = default;
};

// One item as shown; the item-name resolver replaces `name` in place.
struct InventoryItem {
    QString name;
    qint64 base_item = -1;  // baseitems.2da row
    QString tag;
    QString resref;
    qint64 stack_size = 1;
    bool identified = false;
    bool stolen = false;
    QString description;
    qint64 model_part = 0;
    qint64 model_part2 = 0;
    qint64 model_part3 = 0;
    qint64 armor_torso = 0;
    qint64 armor_robe = 0;
    qint64 name_strref = -1;  // LocalizedName's StrRef, kept only when the item has no name text
    std::vector<ItemProperty> properties;
    std::vector<InventoryItem> contents;  // a container's items, in order
    GffPath git_path;                     // where the item sits in an area's .git; set by the area reader

    bool is_container() const { return !contents.empty(); }
    qsizetype property_count() const { return qsizetype(properties.size()); }
};

struct EquippedItem {
    qint64 slot = 0;  // the slot bit
    QString slot_name;
    InventoryItem item;
};

struct ClassLevel {
    qint64 class_id = 0;
    qint64 level = 0;
    bool operator==(const ClassLevel&) const = default;
};

// A character file's summary for display. The placeholder for a file that cannot be read has
// `is_valid` false and the failure's text in `error_message`.
struct CharacterInfo {
    QString name;
    Gender gender = Gender::MALE;
    qint64 race_id = 6;
    std::vector<ClassLevel> classes;
    qint64 level = 1;
    qint64 experience = 0;
    qint64 alignment_good_evil = 50;
    qint64 alignment_lawful_chaotic = 50;
    qint64 hit_points = 10;
    QString portrait_resref;
    qint64 gold = 0;
    QString deity;
    QString subrace;
    qint64 age = 0;
    QString biography;
    qint64 armor_class = 0;
    qint64 base_attack_bonus = 0;
    qint64 save_fortitude = 0;
    qint64 save_reflex = 0;
    qint64 save_will = 0;
    qint64 current_hit_points = 0;
    std::map<QString, qint64> abilities;  // by ability label
    std::vector<qint64> feat_ids;         // distinct, first seen first
    std::vector<qint64> skill_ranks;      // index = skill id
    std::vector<qint64> spell_ids;        // distinct, first seen first
    std::map<qint64, int> spell_levels;   // spell id -> lowest spell list level holding it
    std::vector<EquippedItem> equipped_items;
    std::vector<InventoryItem> inventory_items;
    bool is_valid = true;
    QString error_message;
};

// A character file larger than this is far beyond anything the game writes and is not read.
inline constexpr qint64 MAX_CHARACTER_FILE_BYTES = qint64(128) << 20;

// Reads the summary of a character file through the on-demand GFF reader. Stateless: one
// object reads any number of files. A file that cannot be read gives the placeholder summary
// and an error log line, never an exception.
class BicFileReader {
public:
    // Containers nest one level in the game; deeper nesting is a broken or hostile file.
    static constexpr int MAX_CONTAINER_DEPTH = 8;

    // Entry i is the experience at which level i + 1 begins: 500 * i * (i + 1).
    static constexpr std::array<qint64, 60> LEVEL_XP = [] {
        std::array<qint64, 60> xp{};
        for (qint64 i = 0; i < 60; ++i)
            xp[i] = 500 * i * (i + 1);
        return xp;
    }();

    BicFileReader() = default;

    // Absent only when the path does not exist; otherwise the summary or the placeholder.
    std::optional<CharacterInfo> read_file(const QString& path) const;

    // A character held in memory; `name` (a path or a file name) gives the stem used as the
    // fallback name and in log lines.
    CharacterInfo read_bytes(const Bytes& bytes, const QString& name = QStringLiteral("player.bic")) const;

    // The number of LEVEL_XP entries not above the experience (0 when it is negative).
    static int get_level_from_xp(qint64 experience);
    // LEVEL_XP[level], the last entry from level 60 on and 0 for a negative level.
    static qint64 get_xp_for_level(qint64 level);

    // One item struct, with its properties and nested contents. The walk overloads let a
    // caller decode several items of one file under one budget, as the save's area reader does;
    // the reader overloads decode one alone, for a host program. A struct reached twice is read
    // again; a container that holds itself is a FormatError.
    static InventoryItem read_item(const OnDemandGff& gff, qint64 index);
    static InventoryItem read_item(GffWalk& walk, qint64 index);
    // The elements of an Equip_ItemList: slot bit from each element's struct type.
    static std::vector<EquippedItem> read_equipped(const OnDemandGff& gff, const std::vector<quint32>& elements);
    static std::vector<EquippedItem> read_equipped(GffWalk& walk, const std::vector<quint32>& elements);
};

// Names for a host program that has no character reference: the member's words capitalised
// (HALF_ELF -> "Half Elf"), else "Race N" / "Class N". The editor calls none of these; it names
// through character.h, which knows the PRC races and classes too.
QString get_race_name(qint64 race_id);
QString get_class_name(qint64 class_id);
// "Male", "Female", or "Other" for every other id.
QString get_gender_name(qint64 gender_id);
// "Lawful Good", "Chaotic Neutral", "True Neutral", ...: above 66 and below 33 leave neutral.
QString get_alignment_title(qint64 law_chaos, qint64 good_evil);

} // namespace brinmarch
