#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>

namespace brinmarch
{

enum class Gender : int;

struct IdName {
    int id;
    const char* name;
};

struct ClassRef {
    int id;
    int strref;
};

// The stock races; membership here is what makes a race a base race.
inline constexpr std::array<IdName, 25> RACE_NAMES{{
    {0, "Dwarf"},      {1, "Elf"},           {2, "Gnome"},      {3, "Halfling"},   {4, "Half-Elf"},
    {5, "Half-Orc"},   {6, "Human"},         {7, "Aberration"}, {8, "Animal"},     {9, "Beast"},
    {10, "Construct"}, {11, "Dragon"},       {12, "Goblinoid"}, {13, "Monstrous"}, {14, "Orc"},
    {15, "Reptilian"}, {16, "Elemental"},    {17, "Fey"},       {18, "Giant"},     {19, "Magical Beast"},
    {20, "Outsider"},  {23, "Shapechanger"}, {24, "Undead"},    {25, "Vermin"},    {29, "Ooze"},
}};

// The stock classes; membership here is what makes a class a base class.
inline constexpr std::array<IdName, 40> CLASS_NAMES{{
    {0, "Barbarian"},
    {1, "Bard"},
    {2, "Cleric"},
    {3, "Druid"},
    {4, "Fighter"},
    {5, "Monk"},
    {6, "Paladin"},
    {7, "Ranger"},
    {8, "Rogue"},
    {9, "Sorcerer"},
    {10, "Wizard"},
    {11, "Aberration"},
    {12, "Animal"},
    {13, "Construct"},
    {14, "Humanoid"},
    {15, "Monstrous"},
    {16, "Elemental"},
    {17, "Fey"},
    {18, "Dragon"},
    {19, "Undead"},
    {20, "Commoner"},
    {21, "Beast"},
    {22, "Giant"},
    {23, "Magical Beast"},
    {24, "Outsider"},
    {25, "Shapechanger"},
    {26, "Vermin"},
    {27, "Shadowdancer"},
    {28, "Harper Scout"},
    {29, "Arcane Archer"},
    {30, "Assassin"},
    {31, "Blackguard"},
    {32, "Champion of Torm"},
    {33, "Weapon Master"},
    {34, "Pale Master"},
    {35, "Shifter"},
    {36, "Dwarven Defender"},
    {37, "Red Dragon Disciple"},
    {38, "Ooze"},
    {41, "Purple Dragon Knight"},
}};

// The talk-table entry of each stock class's description (classes.2da `Description`), which keys
// the class description blocks. Classes that are not player classes share one entry.
inline constexpr int NON_PC_CLASS_REF = 8154;
inline constexpr int COMMONER_CLASS_REF = 8155;
inline constexpr std::array<ClassRef, 40> CLASS_REFS{{
    {0, 240},   {1, 241},   {2, 242},   {3, 243},   {4, 244},    {5, 245},    {6, 246},   {7, 247},
    {8, 248},   {9, 249},   {10, 250},  {11, 8154}, {12, 8154},  {13, 8154},  {14, 8154}, {15, 8154},
    {16, 8154}, {17, 8154}, {18, 8154}, {19, 8154}, {20, 8155},  {21, 8154},  {22, 8154}, {23, 8154},
    {24, 8154}, {25, 8154}, {26, 8154}, {27, 2947}, {28, 2959},  {29, 9006},  {30, 9010}, {31, 9014},
    {32, 9018}, {33, 9022}, {34, 9025}, {35, 9029}, {36, 76422}, {37, 83492}, {38, 8154}, {41, 111713},
}};

inline constexpr std::array<IdName, 3> GENDER_NAMES{{{0, "Male"}, {1, "Female"}, {2, "Both"}}};

// Keyed by good-evil * 100 + law-chaos, only at 0, 50 and 100 on both axes.
inline constexpr std::array<IdName, 9> ALIGNMENT_TITLES{{
    {10100, "Crusader"},
    {10050, "Benefactor"},
    {10000, "Rebel"},
    {5100, "Judge"},
    {5050, "Reconciler"},
    {5000, "Free Spirit"},
    {100, "Dominator"},
    {50, "Malefactor"},
    {0, "Destroyer"},
}};

// Portrait size letters, tiny to huge.
inline constexpr std::array<char, 5> PORTRAIT_SIZES{'t', 's', 'm', 'l', 'h'};

// The name of `id` in one of the tables above; null when the table has no such entry.
template <std::size_t N> const char* find_name(const std::array<IdName, N>& table, qint64 id)
{
    for (const IdName& entry : table)
        if (entry.id == id) return entry.name;
    return nullptr;
}

// Race and class names with the PRC names of the reference data: character_reference.h.
bool is_base_race(qint64 race_id);
bool is_base_class(qint64 class_id);
// The stock class's CLASS_REFS entry.
std::optional<int> class_ref(qint64 class_id);

// Below 31 "Chaotic"/"Evil", below 70 "Neutral", else "Lawful"/"Good".
QString lawful_chaotic_word(qint64 value);
QString good_evil_word(qint64 value);
// The two words as the game names the alignment: "Lawful Good", "Chaotic Neutral", and
// "True Neutral" where both are neutral.
QString alignment_name(qint64 law_chaos, qint64 good_evil);

// GENDER_NAMES of the value, else "".
QString gender_name(qint64 value);
QString gender_name(Gender gender);
// ALIGNMENT_TITLES of good-evil * 100 + law-chaos, else "".
QString alignment_title(qint64 law_chaos, qint64 good_evil);

// resref + size + ".tga".
QString portrait_filename(const QString& resref, QChar size = QLatin1Char('m'));

// The portrait file of `resref` in the first folder that has it at `size`, else at another size
// (t, s, m, l, h order), folder by folder. Names match exactly first, then ignoring case. A
// resref that could leave its folder (a separator, "..", a control character) finds nothing.
std::optional<QString> resolve_portrait(const QString& resref, const QStringList& folders,
                                        QChar size = QLatin1Char('m'));

} // namespace brinmarch
