#pragma once

// The Character screen's two class-level flows over the sheet, and their staging halves apart
// from their dialogs: what a level-up or a re-class stages once the level-up wizard has been
// answered.
#include "brinmarch/rules/level_up.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/level_history.h"
#include "quillmoor/edits/reclass_feats.h"
#include "quillmoor/edits/skill_repricing.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace brinmarch
{
class TableReader;
}

namespace quillmoor::ui
{

class CharacterSheet;

// The class-level flows behind the sheet card's two buttons: the level-up wizard or the re-class
// dialog, then what they stage; a failure is shown over the sheet.
void add_class_level_flow(CharacterSheet& sheet);
void reclass_level_flow(CharacterSheet& sheet);

// The classes a level may be taken in: the rows of classes.2da with a label, in id order, and
// the ids among them that are not player classes (never offered under strict).
struct ClassOptions {
    std::vector<std::pair<int, QString>> options;
    std::set<int> non_player;
};
ClassOptions class_options(const brinmarch::TableReader& tables, bool strict);

// What the level-up wizard gathered.
struct LevelAnswers {
    std::map<int, qint64> skills; // skill index -> new rank
    std::set<int> class_skills;   // empty when they cannot be told
    std::optional<int> feat;
    std::optional<QString> ability; // "Str" .. "Cha"
    std::map<int, std::vector<int>> spells;
    std::optional<int> bonus_feat; // from the class's bonus-feat list
    std::optional<int> extra_feat; // the race's extra first-level feat
    // A first level's domains and the feats they grant, and its school.
    std::vector<int> domains;
    std::vector<int> domain_feats;
    std::optional<int> school;
};

// The feats a level records and adds: the chosen ones first (general, the race's extra one, then
// bonus), then the granted ones and the domains' feats, each once, leaving out those in `held`.
std::vector<int> feats_gained(const brinmarch::LevelGains& gains, const LevelAnswers& answers,
                              const std::set<int>& held);

// Stages one more level and then its choices through the character family, so each gets its
// own ledger row: the class row, one rank per raised skill, the feats not yet held, the ability
// point. Throws what the session throws; the caller rolls the whole sequence back.
void apply_level(SaveEditor& session, const brinmarch::LevelGains& gains, const LevelModifiers& modifiers,
                 const LevelAnswers& answers);

struct ReclassPlan {
    int index = 0; // in the level history
    LevelEntry old_level;
    brinmarch::LevelGains gains;
    std::optional<brinmarch::LevelGains> old_gains;
    bool keep_previous = false;
    int con_modifier = 0;
    int int_modifier = 0;
    std::optional<int> int_modifier_with_point;
    std::set<int> race_feats; // what the race grants, never taken back
    // What the move does to the feats the history records; none when no table was read, and
    // then every feat the level recorded but the race's counts as its own.
    std::optional<ReclassFeats> feats;
    // Later levels' skill-point budgets as the move changes their Intelligence: history index ->
    // points.
    std::map<int, qint64> budget_moves;
};
// The feats a re-class takes back: none when its benefits are kept, else the old class's top
// level's grants and what the level chose itself, less every feat another held class level
// grants, another level records or the race gives.
std::vector<int> feats_taken_back(const ReclassPlan& plan);
// The feats the character keeps whatever the new class grants: all it holds, less the feats
// taken back.
std::set<int> feats_kept(SaveEditor& session, const ReclassPlan& plan);
// The later levels that spent skill points the re-class leaves them without, as (level number,
// points short): asked about before anything is staged.
std::vector<std::pair<int, qint64>> levels_overspent(SaveEditor& session, const ReclassPlan& plan,
                                                     const LevelAnswers& answers);
// Stages the re-class and then what it moves: ranks back to their base and the new targets,
// the old level's feats out and the new ones in, the ability point from the old to the new.
void apply_reclass(SaveEditor& session, const ReclassPlan& plan, const LevelAnswers& answers);

} // namespace quillmoor::ui
