#pragma once

// The class-level family: the character's classes and level history (LvlStatList), and the two
// structural level edits, adding a level in a class and re-classing a level already taken,
// each applying what the level tables grant on both character trees.
#include "brinmarch/rules/level_up.h"
#include "brinmarch/rules/prerequisites.h"
#include "quillmoor/session/save_editor.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brinmarch
{
class RaceTable;
class ClassTable;
class TableReader;
} // namespace brinmarch

namespace quillmoor
{

// The ledger kinds of the family's rows: the levels gained in a class, keyed by the class id, and
// a re-classed level, by its index in the history.
inline constexpr QLatin1StringView CLASS_KIND{"class"};
inline constexpr QLatin1StringView RECLASS_KIND{"reclass"};

struct LevelEntry {
    int index = 0;
    int character_level = 1;
    int class_id = -1;
    int hit_die = 0;
    std::map<int, qint64> skill_deltas;
    std::vector<int> feats;
    std::optional<QString> ability;
    std::map<int, std::vector<int>> spells_known;
    bool epic = false;
    friend bool operator==(const LevelEntry&, const LevelEntry&) = default;
};

// (class id, level) in ClassList order.
std::vector<std::pair<int, int>> player_classes(SaveEditor& editor);
brinmarch::CharacterSnapshot character_snapshot(SaveEditor& editor);
std::vector<LevelEntry> level_history(SaveEditor& editor);
std::optional<LevelEntry> level_entry(SaveEditor& editor, int index);
// One LvlStatList entry as the readers see it.
LevelEntry read_level_entry(const GffStruct& entry, int index);

// The Constitution and Intelligence modifiers a new level's hit points and skill points use:
// the stored scores with what the race and the classes grant, never items or spells.
// With `taking_class`, the breakdown counts one more level of it: what that level itself grants
// counts towards its own points. With `at_index`, Intelligence is the one the character had at
// that level of its history: the points later levels raised and the class gains they reached
// are taken out, and so is the level's own ability point, which `int_with_point` counts.
struct LevelModifiers {
    int con = 0;
    int intelligence = 0;
    // With this level's ability point on Intelligence; none when it changes nothing.
    std::optional<int> int_with_point;
    friend bool operator==(const LevelModifiers&, const LevelModifiers&) = default;
    int intelligence_for(const std::optional<QString>& ability) const
    {
        return ability == QLatin1String("Int") ? int_with_point.value_or(intelligence) : intelligence;
    }
};
LevelModifiers level_modifiers(SaveEditor& editor, const brinmarch::RaceTable* races,
                               const brinmarch::ClassTable* classes,
                               std::optional<int> taking_class = std::nullopt,
                               std::optional<int> at_index = std::nullopt);

// The Intelligence modifier each level of the history priced its skill points with: the scores
// as they stood before it, what its own class level grants, and its own ability point.
std::vector<int> history_int_modifiers(const GffStruct& player, const brinmarch::RaceTable* races,
                                       const brinmarch::ClassTable* classes);
// How re-classing history level `index` to `class_id`, its point on `ability` (the old one kept
// too with `keep_previous`), moves the skill-point budget of every later level whose
// Intelligence it changes: history index -> points.
std::map<int, qint64> later_budget_moves(const GffStruct& player, const brinmarch::TableReader& tables,
                                         const brinmarch::RaceTable* races, const brinmarch::ClassTable* classes,
                                         int index, int class_id, const std::optional<QString>& ability,
                                         bool keep_previous);
// What the caller chose for a level it adds; the choices themselves (ranks, feats, an ability
// point) are staged through the character family afterwards, this only records them.
struct AddLevelChoices {
    int int_modifier = 0;
    // The Intelligence modifier when `ability` is "Int"; none when the point leaves it as it is.
    std::optional<int> int_modifier_with_point;
    QString hp_rule = QStringLiteral("max");
    std::map<int, qint64> skill_ranks; // skill index -> new rank
    std::set<int> class_skills;        // empty when they cannot be told
    std::vector<int> feats;            // the picked feat first, then the class's granted ones
    std::optional<QString> ability;    // "Str" .. "Cha"
    std::map<int, std::vector<int>> spells_known;
    // A first level of a class that asks for them: two different rows of domains.2da, a row of
    // spellschools.2da.
    std::vector<int> domains;
    std::optional<int> school;
    QString where;
};

struct ReclassChoices {
    bool keep_previous = false;
    int con_modifier = 0; // for the hit points a level adds whole when its old benefits are kept
    int int_modifier = 0; // for the points the new class's level leaves unspent
    std::optional<int> int_modifier_with_point;
    QString hp_rule = QStringLiteral("max");
    std::map<int, qint64> skill_deltas; // skill index -> the rank increase the level records
    std::set<int> class_skills;         // the new class's; empty when they cannot be told
    std::vector<int> feats;
    std::set<int> race_feats; // recorded in the level's entry by the race: they stay there
    // Other levels' FeatLists after the move (history index -> feats): the grants shift with the
    // class levels they belong to, so each level records what its place in its class grants.
    std::map<int, std::vector<int>> moved_feats;
    // Later levels' skill-point budgets as the move changes their Intelligence (history index ->
    // points); each records its unspent points anew, never fewer than none.
    std::map<int, qint64> budget_moves;
    std::optional<QString> ability;
    std::map<int, std::vector<int>> spells_known;
    std::vector<int> domains;
    std::optional<int> school;
    QString where;
    // What the choices were worked out from (reclass_basis); when set, a replay over anything
    // else is refused, so discarding an edit a later re-class was worked out over is refused too.
    std::optional<QByteArray> basis;
};

// A digest of what a re-class is worked out from: the ability scores, the feats and skill ranks
// held, the class entries, and each history level's class, ability, feats, skills and points.
QByteArray reclass_basis(const GffStruct& player);

// The later levels the re-class leaves having spent points they no longer have, as (level number,
// points short), before anything is staged.
std::vector<std::pair<int, qint64>> reclass_overspent(SaveEditor& editor, int index,
                                                       const brinmarch::LevelGains& gains,
                                                       const ReclassChoices& choices);

struct AddClassLevel {
    static constexpr const char* NAME = "add_class_level";
    int class_id = 0;
    brinmarch::LevelGains gains;
    AddLevelChoices choices;
    std::vector<SaveAddress> addresses() const;
    void apply(SaveEditor& editor) const;
};

struct ReclassLevel {
    static constexpr const char* NAME = "reclass_level";
    int index = 0;
    int class_id = 0;
    brinmarch::LevelGains gains;
    std::optional<brinmarch::LevelGains> old_gains;
    ReclassChoices choices;
    std::vector<SaveAddress> addresses() const;
    void apply(SaveEditor& editor) const;
};

// Refuses a first level of a class that asks for two domains or a school without them.
inline void add_class_level(SaveEditor& editor, int class_id, const brinmarch::LevelGains& gains,
                            const AddLevelChoices& choices = {})
{
    editor.record(AddClassLevel{class_id, gains, choices});
}

// Unless the old class's benefits are kept, the spells the level learnt leave the old class's
// book, and a class entry that goes with its last level comes back, where it stood and with what
// it memorized, when the level is re-classed back to that class.
// Refuses a level the history does not hold, a re-class to the class the level already has,
// a first level of a class that asks for two domains or a school without them, and one whose
// differences leave a stored value outside what its field can hold. Without
// `old_gains` (no table knows the old class) only the level's recorded hit-die roll is taken
// back: attack bonus and saves stay as they are, the new class's not added on top.
inline void reclass_level(SaveEditor& editor, int index, int class_id, const brinmarch::LevelGains& gains,
                          const std::optional<brinmarch::LevelGains>& old_gains,
                          const ReclassChoices& choices = {})
{
    editor.record(ReclassLevel{index, class_id, gains, old_gains, choices});
}

} // namespace quillmoor
