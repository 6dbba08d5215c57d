#include "quillmoor/edits/reclass_feats.h"

#include "brinmarch/game_data/table_reader.h"
#include "brinmarch/rules/level_up.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/level_history.h"

#include <algorithm>
#include <optional>

namespace quillmoor
{

using namespace brinmarch;

namespace
{

void add_once(std::vector<int>& out, int feat)
{
    if (std::find(out.begin(), out.end(), feat) == out.end()) out.push_back(feat);
}

} // namespace

std::vector<int> ReclassFeats::taken_back() const
{
    std::vector<int> out;
    for (const std::vector<int>* from : {&top_grants, &chosen})
        for (int feat : *from)
            if (!kept.count(feat)) add_once(out, feat);
    return out;
}

ReclassFeats reclass_feats(const GffStruct& player, const TableReader& tables, int index, int class_id,
                           const std::set<int>& race_feats)
{
    ReclassFeats out;
    const GffList* history = player.get_list("LvlStatList");
    if (!history || index < 0 || size_t(index) >= history->structs.size()) return out;
    std::vector<LevelEntry> levels;
    for (size_t j = 0; j < history->structs.size(); ++j)
        levels.push_back(read_level_entry(history->structs[j], int(j)));
    const int old_class = levels[size_t(index)].class_id;

    // What each class level grants; a Cleric's first level also its entry's domains' feats.
    const LevelUpCalculator calculator(tables);
    std::map<int, int> domain_feat;
    for (const DomainOption& d : domain_options(tables))
        if (d.granted_feat >= 0) domain_feat[d.id] = d.granted_feat;
    std::map<int, qint64> class_level;
    std::map<int, std::set<int>> domain_feats;
    if (const GffList* classes = player.get_list("ClassList"))
        for (const GffStruct& c : classes->structs) {
            const std::optional<std::int64_t> id = c.get_int("Class");
            if (!id) continue;
            class_level[int(*id)] = stored_int(c, "ClassLevel");
            for (const char* label : {"Domain1", "Domain2"})
                if (const auto domain = c.get_int(label))
                    if (const auto it = domain_feat.find(int(*domain)); it != domain_feat.end())
                        domain_feats[int(*id)].insert(it->second);
        }
    std::map<std::pair<int, int>, std::vector<int>> cache;
    const auto grants = [&](int cls, int level) -> const std::vector<int>& {
        auto [it, fresh] = cache.try_emplace({cls, level});
        if (fresh && level >= 1) {
            if (const std::optional<LevelGains> g = calculator.gains(cls, level, level))
                for (const auto& [feat, name] : g->granted_feats)
                    add_once(it->second, feat);
            if (level == 1)
                for (int feat : domain_feats[cls])
                    add_once(it->second, feat);
        }
        return it->second;
    };

    // Each level's place among its class's levels, in history order.
    std::vector<int> place(levels.size());
    std::map<int, std::vector<int>> chains;
    for (size_t j = 0; j < levels.size(); ++j) {
        std::vector<int>& chain = chains[levels[j].class_id];
        chain.push_back(int(j));
        place[j] = int(chain.size());
    }
    std::map<std::pair<int, int>, std::vector<int>> bonus_lists;
    const auto bonus_list = [&](int cls, int level) -> const std::vector<int>& {
        auto [it, fresh] = bonus_lists.try_emplace({cls, level});
        if (fresh) it->second = bonus_feat_choices(tables, cls, level);
        return it->second;
    };
    // What a level records for its place in its class: the grants, and the bonus feat it picked
    // where its place brings one (the last feat of the class's bonus list it chose itself). The
    // race's first-level feats stay with level 1.
    const auto recorded_grants = [&](int j) {
        std::vector<int> out;
        const int cls = levels[size_t(j)].class_id;
        const std::vector<int>& granted = grants(cls, place[size_t(j)]);
        const std::vector<int>& bonus = bonus_list(cls, place[size_t(j)]);
        std::optional<int> pick;
        for (int feat : levels[size_t(j)].feats) {
            if (j == 0 && race_feats.count(feat)) continue;
            if (std::find(granted.begin(), granted.end(), feat) != granted.end())
                add_once(out, feat);
            else if (std::find(bonus.begin(), bonus.end(), feat) != bonus.end())
                pick = feat;
        }
        if (pick) add_once(out, *pick);
        return out;
    };
    const auto own = [&](int j) {
        const std::vector<int> granted = recorded_grants(j);
        std::vector<int> out;
        for (int feat : levels[size_t(j)].feats)
            if (std::find(granted.begin(), granted.end(), feat) == granted.end()) add_once(out, feat);
        return out;
    };

    std::map<int, std::vector<int>> shifted;
    // The old class: each later level stands for the one before it, and the top level's grants go.
    const std::vector<int> old_chain = chains[old_class];
    const auto at = std::find(old_chain.begin(), old_chain.end(), index);
    for (auto it = at + 1; it < old_chain.end(); ++it)
        shifted[*it] = recorded_grants(*(it - 1));
    // The new class: the level stands for the first of its later levels, each of those for the
    // next, and the last one for the new top level.
    const std::vector<int> new_chain = chains.count(class_id) ? chains[class_id] : std::vector<int>();
    const auto first_later = std::lower_bound(new_chain.begin(), new_chain.end(), index);
    if (first_later != new_chain.end()) {
        out.shifted_in = recorded_grants(*first_later);
        for (auto it = first_later; it + 1 < new_chain.end(); ++it)
            shifted[*it] = recorded_grants(*(it + 1));
        shifted.try_emplace(new_chain.back());
    }
    for (const auto& [j, feats] : shifted) {
        std::vector<int> now = feats;
        for (int feat : own(j))
            add_once(now, feat);
        out.moved[j] = now;
    }

    for (int feat : own(index))
        if (!(index == 0 && race_feats.count(feat))) out.chosen.push_back(feat);
    out.top_grants = grants(old_class, int(class_level[old_class]));
    // The top level's bonus pick goes with its place; the re-classed level's moved on.
    for (int feat : recorded_grants(old_chain.back()))
        add_once(out.top_grants, feat);

    // Kept: what the race gives, every class level held after the move grants, and every other
    // level records.
    std::map<int, qint64> after = class_level;
    --after[old_class];
    out.kept = race_feats;
    for (const auto& [cls, count] : after)
        for (int level = 1; level <= count; ++level)
            out.kept.insert(grants(cls, level).begin(), grants(cls, level).end());
    for (size_t j = 0; j < levels.size(); ++j) {
        if (int(j) == index) continue;
        const auto moved = out.moved.find(int(j));
        const std::vector<int>& feats = moved != out.moved.end() ? moved->second : levels[j].feats;
        out.kept.insert(feats.begin(), feats.end());
    }
    // The new level grants what it grants: recorded where the character holds it only through
    // what goes, as the game records a grant the character does not hold yet.
    std::set<int> held = feat_ids(player);
    for (int feat : out.taken_back())
        held.erase(feat);
    const int new_level = int(class_level.count(class_id) ? class_level[class_id] : 0) + 1;
    for (int level = 1; level <= new_level; ++level)
        out.kept.insert(grants(class_id, level).begin(), grants(class_id, level).end());

    if (const std::optional<LevelGains> g = calculator.gains(class_id, new_level, new_level))
        for (const auto& [feat, name] : g->granted_feats)
            add_once(out.new_grants, feat);
    std::vector<int> fresh;
    for (int feat : out.new_grants)
        if (!held.count(feat)) fresh.push_back(feat);
    if (first_later == new_chain.end()) {
        out.shifted_in = fresh;
    } else {
        out.bonus_to = new_chain.back();
        std::vector<int>& last = out.moved[new_chain.back()];
        std::vector<int> now = shifted[new_chain.back()];
        for (int feat : fresh)
            add_once(now, feat);
        for (int feat : own(new_chain.back()))
            add_once(now, feat);
        last = now;
    }
    return out;
}

} // namespace quillmoor
