#pragma once

// What a re-class does to the feats the level history records. The old class keeps all its
// levels but one, so what goes is its top level's grants and bonus feat and what the re-classed
// level chose itself; the grants and bonus feats the history records level by level shift with
// the class levels they belong to, so each level records what its place in its class brings, as
// the game would have.
#include "brinmarch/formats/gff.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace brinmarch
{
class TableReader;
}

namespace quillmoor
{

struct ReclassFeats {
    // What the old class's top level grants, and the bonus feat it picked: its level count is
    // what falls by one.
    std::vector<int> top_grants;
    // What the re-classed level chose itself: its general or extra feat.
    std::vector<int> chosen;
    // Feats another held class level grants (from any class), another level of the history
    // records, or the race gives: never taken back.
    std::set<int> kept;
    // What the new class's new top level grants.
    std::vector<int> new_grants;
    // The grants the level records as its place among the new class's levels: those of the level
    // it now stands for, or, when it becomes that class's top level, the new grants not held.
    std::vector<int> shifted_in;
    // Other levels' FeatLists after the move, by history index.
    std::map<int, std::vector<int>> moved;
    // The level that records the bonus feat picked for the new class's new top level: its last
    // level when the re-classed level sits below it; none for the re-classed level itself.
    std::optional<int> bonus_to;

    // The top level's grants and the level's own choices, less what is kept.
    std::vector<int> taken_back() const;
};

// Re-classing history level `index` of `player` (its ClassList, LvlStatList and FeatList as they
// stand) to `class_id`, over the game's tables. A class no table knows grants nothing, so all its
// level recorded counts as chosen. Empty when the history has no such level.
ReclassFeats reclass_feats(const brinmarch::GffStruct& player, const brinmarch::TableReader& tables, int index,
                           int class_id, const std::set<int>& race_feats);

} // namespace quillmoor
