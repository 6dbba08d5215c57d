#pragma once

// The class-level family's two structural level edits, adding a level in a class and
// re-classing a level already taken, each applying what the level tables grant on both
// character trees. What the screens read of the classes and the history is level_history.h's.
#include "brinmarch/rules/level_up.h"
#include "quillmoor/session/save_editor.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quillmoor
{

// The ledger kinds of the family's rows: the levels gained in a class, keyed by the class id, and
// a re-classed level, by its index in the history.
inline constexpr QLatin1StringView CLASS_KIND{"class"};
inline constexpr QLatin1StringView RECLASS_KIND{"reclass"};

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
