#pragma once

// What a level's points are priced with: the modifiers a new level uses, the Intelligence each
// level of the history priced its skill points with, and the unspent points the later levels
// record anew once a re-class moves them.
#include "quillmoor/session/save_editor.h"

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

// The unspent points every level from `first` on records once `carried` more points reach it
// and each level's own budget moves by `budget_moves` (history index -> points). A level never
// records fewer than none: what it spent and no longer has is named in `overspent` and kept in
// `debts`, and the levels after it count from the none it records. Points that reach a level in
// debt pay its debt before it records any.
struct Repricing {
    std::map<size_t, qint64> points;
    std::vector<std::pair<int, qint64>> overspent; // history index, points short
    qint64 last_move = 0;                           // what the last level's record moved by
    std::map<size_t, qint64> debts;                 // history index -> points still owed
};
Repricing reprice_levels(const brinmarch::GffList& history, size_t first, qint64 carried,
                         const std::map<int, qint64>& budget_moves, std::map<size_t, qint64> debts);

} // namespace quillmoor
