#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace brinmarch
{

class TableReader;
class Table2da;

// What one more class level grants.
struct LevelGains {
    int class_id = 0;
    QString class_name;
    int class_level = 0;
    int character_level = 0;
    int hit_die = 0;
    int bab_gain = 0;
    int fort_gain = 0;
    int ref_gain = 0;
    int will_gain = 0;
    int skill_point_base = 0;
    // The race's extra points per level (racialtypes' ExtraSkillPointsPerLevel: a Human's 1).
    int race_skill_points = 0;
    std::vector<std::pair<int, QString>> granted_feats;
    // At the first character level and every third after it.
    bool general_feat = false;
    // Feats the race adds to the first level's general one (ExtraFeatsAtFirstLevel: a Human's 1).
    int extra_feats = 0;
    bool ability_increase = false;
    bool is_base_class = false;
    bool spellcaster = false;
    // The class's first level asks for two domains (a Cleric's) or a school of magic (a
    // Wizard's): classes.2da's PickDomains and PickSchool.
    bool pick_domains = false;
    bool pick_school = false;

    int skill_points(int int_modifier) const;
    // `rule` is "max" or "average"; the first character level always takes the full die.
    int hit_points(int con_modifier, const QString& rule = QStringLiteral("max")) const;
};

// Reads each table at most once for the life of one level-up or re-class flow.
class LevelUpCalculator
{
public:
    explicit LevelUpCalculator(const TableReader& reader);
    ~LevelUpCalculator();

    // None when classes.2da has no such row. With `race`, its extra skill points and first-level
    // feats count too.
    std::optional<LevelGains> gains(int class_id, int class_level, int character_level,
                                    std::optional<int> race = std::nullopt) const;

private:
    const Table2da* table(const QString& name) const;
    const std::set<int>& base_class_ids() const;
    int column_delta(const QString& table_name, QStringView column, int level) const;

    const TableReader& m_reader;
    mutable std::map<QString, std::optional<std::shared_ptr<Table2da>>> m_tables;
    mutable std::optional<std::set<int>> m_base_classes;
};

// A row of domains.2da: its name, and the feat it grants (-1 for none).
struct DomainOption {
    int id = 0;
    QString name;
    int granted_feat = -1;
    friend bool operator==(const DomainOption&, const DomainOption&) = default;
};
// The domains a cleric may choose, in row order; rows without a label are left out.
std::vector<DomainOption> domain_options(const TableReader& reader);
// The schools a wizard may choose (spellschools.2da), in row order, by name.
std::vector<std::pair<int, QString>> school_options(const TableReader& reader);

// The letter spells.2da's School column gives the school a specialist of `school` may not learn
// (spellschools.2da's Opposition row); none for a General wizard or a school the table lacks.
std::optional<QString> opposed_school_letter(const TableReader& reader, int school);

// The feats the race's FeatsTable grants (race_feat_*.2da); empty when no table names them.
std::set<int> race_feats(const TableReader& reader, int race);

// The game charges one skill point per rank of a class skill and two per cross-class rank.
int skill_rank_cost(bool class_skill);
// Points spent on `rank_increases` (skill index -> ranks added). An empty `class_skills` means
// they cannot be told, and every rank then costs one, as every skill then takes the class cap.
qint64 skill_points_spent(const std::map<int, qint64>& rank_increases, const std::set<int>& class_skills);

// The class's bonus-feat choice at `class_level`: when its BonusFeatsTable marks that level
// (Bonus 1 in row level - 1), the feats of its FeatsTable whose List is 1 (general or bonus) or 2
// (bonus only), in table order; empty when the level brings no bonus feat.
std::vector<int> bonus_feat_choices(const TableReader& reader, int class_id, int class_level);

// Spell level -> new spells the class may learn going from `prev_class_level` to `new_class_level`.
std::map<int, int> spells_known_gained(const TableReader& reader, int class_id, int prev_class_level,
                                       int new_class_level);

// What one level of a class that keeps a spellbook writes into it: a class with a SpellGainTable,
// no SpellKnownTable, and a book it memorizes from (SpellbookRestricted and MemorizesSpells: a
// Wizard, not a Cleric, who knows its whole list). Its first level learns every cantrip and
// 3 + the Intelligence modifier first-level spells, every later one two spells of any level it
// can cast, together.
struct SpellbookGain {
    std::map<int, int> budgets; // spell level -> spells to pick there
    std::set<int> whole;        // spell levels whose every spell comes with the level
    std::optional<int> shared;  // at most so many over all of `budgets` together
    friend bool operator==(const SpellbookGain&, const SpellbookGain&) = default;
};
// None for a class that keeps no spellbook; `caster_level` says which spell levels it casts.
std::optional<SpellbookGain> spellbook_gained(const TableReader& reader, int class_id, int class_level,
                                              int caster_level, int int_modifier);
// The level `class_id` casts its spells at with `class_levels` (class id -> level) besides its own
// `class_level`: each class that adds to its kind of spellcasting (ArcSpellLvlMod for an arcane
// class, DivSpellLvlMod for a divine one) adds one level for every so many of its own, the first
// from its first level.
int caster_level(const TableReader& reader, int class_id, int class_level, const std::map<int, int>& class_levels);

} // namespace brinmarch
