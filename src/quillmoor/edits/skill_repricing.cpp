/*
 * Works out how skill points move through a level history when one of its levels changes.
 * Intelligence is recomputed per level by rolling a copy of the character back to the moment
 * before that level and running the ability breakdown on it. later_budget_moves compares those
 * modifiers before and after a re-class and turns the differences into points, the same
 * index-to-points form that reprice_levels takes to carry changes through the recorded unspent
 * points. The calculations work on copies, and the results are returned for the caller to store.
 */
#include "quillmoor/edits/skill_repricing.h"

#include "brinmarch/formats/abilities.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/level_up.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/level_history.h"

#include <algorithm>

namespace quillmoor
{

using namespace brinmarch;
using namespace class_level_parts;

// Each record includes what earlier levels left unspent, so a change travels on in carry. With
// records 2 and 5 and -3 carried from the first, the first would become -1: it records 0, is
// reported one point short, and only -2 travels on, so the second becomes 3 and last_move is -2.
Repricing reprice_levels(const GffList& history, size_t first, qint64 carried,
                         const std::map<int, qint64>& budget_moves, std::map<size_t, qint64> debts)
{
    Repricing out;
    qint64 carry = carried;
    for (size_t j = first; j < history.structs.size(); ++j) {
        // Added before the check for a record, so a level without SkillPoints still passes its
        // budget change on.
        if (const auto it = budget_moves.find(int(j)); it != budget_moves.end()) carry += it->second;
        const GffStruct& entry = history.structs[j];
        if (!entry.contains("SkillPoints")) continue;
        // Only a positive carry pays debts. With 3 points arriving at a level that owes 2, the
        // debt is erased and 1 point goes on to its record and the levels after it.
        if (const auto debt = debts.find(j); debt != debts.end() && carry > 0) {
            const qint64 paid = std::min(carry, debt->second);
            carry -= paid;
            if ((debt->second -= paid) == 0) debts.erase(debt);
        }
        const qint64 was = stored_int(entry, "SkillPoints");
        qint64 now = was + carry;
        if (now < 0) {
            out.overspent.emplace_back(int(j), -now);
            debts[j] += -now;
            now = 0;
            // The record fell from was to 0, so that is all the later levels lose; the rest stays
            // behind as this level's debt.
            carry = -was;
        }
        out.points[j] = now;
    }
    out.last_move = carry;
    out.debts = std::move(debts);
    return out;
}

namespace
{

// One more level of `class_id` in this copy's ClassList.
void count_one_more(GffStruct& player, int class_id)
{
    // A class already held gains a level, a new one is appended at level 1, and a character
    // without a ClassList is left as it is.
    if (GffStruct* entry = find_class(player, class_id)) {
        entry->set_scalar("ClassLevel", GffType::Short, std::int64_t(stored_int(*entry, "ClassLevel") + 1));
    } else if (GffList* list = player.get_list(CLASS_LIST)) {
        GffStruct added(2);
        added.set("Class", GffField::integer(GffType::Int, class_id));
        added.set("ClassLevel", GffField::integer(GffType::Short, 1));
        list->structs.push_back(std::move(added));
    }
}

// The copy as it stood before the history's level `index` was taken: the classes of the levels
// before it, and the stored scores less every point the history records from it on.
void as_before_level(GffStruct& player, int index)
{
    // An index outside the history leaves the copy unchanged. For classes 4, 4, 8, 4 and index 3,
    // the rebuilt ClassList holds class 4 at level 2 and class 8 at level 1.
    const GffList* history = player.get_list(HISTORY);
    if (!history || index < 0 || size_t(index) >= history->structs.size()) return;
    std::vector<std::pair<std::int64_t, qint64>> levels; // in the order the classes were first taken
    std::map<QString, int> points;
    for (size_t i = 0; i < history->structs.size(); ++i) {
        const GffStruct& entry = history->structs[i];
        // Levels from the index on contribute only the ability point to take back; their classes
        // must not reach the rebuilt list.
        if (i >= size_t(index)) {
            if (const auto code = entry.get_int("LvlStatAbility"); code && *code >= 0 && *code < 6)
                ++points[QString::fromLatin1(ABILITY_FIELDS[size_t(*code)])];
            continue;
        }
        const std::int64_t cls = entry.get_int("LvlStatClass").value_or(-1);
        const auto it =
            std::find_if(levels.begin(), levels.end(), [cls](const auto& l) { return l.first == cls; });
        if (it == levels.end())
            levels.emplace_back(cls, 1);
        else
            ++it->second;
    }
    GffList classes;
    for (const auto& [cls, level] : levels) {
        GffStruct c(2);
        c.set("Class", GffField::integer(GffType::Int, cls));
        c.set("ClassLevel", GffField::integer(GffType::Short, level));
        classes.structs.push_back(std::move(c));
    }
    player.set(CLASS_LIST, GffField::list(std::move(classes)));
    for (const auto& [field, count] : points) {
        const Bytes label = field.toLatin1();
        if (const GffField* f = player.field(label))
            player.set_scalar(label, f->type, std::int64_t(stored_int(player, label) - count));
    }
}

std::optional<int> total_of(const std::vector<AbilityTotal>& totals, QStringView field)
{
    for (const AbilityTotal& t : totals)
        if (t.field == field) return t.total();
    return std::nullopt;
}

} // namespace


LevelModifiers level_modifiers(SaveEditor& editor, const RaceTable* races, const ClassTable* classes,
                               std::optional<int> taking_class, std::optional<int> at_index)
{
    // A copy, because the class counts and scores below are altered only for the calculation.
    GffStruct player = SaveEditor::player_struct(editor.module_tree());
    player.remove("Equip_ItemList"); // what items add is not the character's own
    std::optional<GffStruct> then;
    // Copied before the extra class level is counted: as_before_level leaves an out-of-range index
    // alone, and the class would then be counted twice.
    if (at_index) then = player;
    if (taking_class) count_one_more(player, *taking_class);
    const std::vector<AbilityTotal> now = ability_breakdown(player, races, {}, classes);
    LevelModifiers out;
    out.con = ability_modifier(total_of(now, u"Con").value_or(10));
    int intelligence = total_of(now, u"Int").value_or(10);
    if (then) {
        // The level's own Intelligence: the scores as they stood before it was taken.
        as_before_level(*then, *at_index);
        if (taking_class) count_one_more(*then, *taking_class);
        intelligence = total_of(ability_breakdown(*then, races, {}, classes), u"Int").value_or(10);
    }
    out.intelligence = ability_modifier(intelligence);
    // Set only when one more point crosses a modifier step: 13 to 14 goes from +1 to +2, while 14
    // to 15 stays at +2 and leaves it empty.
    if (const int with_point = ability_modifier(intelligence + 1); with_point != out.intelligence)
        out.int_with_point = with_point;
    return out;
}

// Gives one modifier per history level, in order, so the result can be indexed like the history
// itself.
std::vector<int> history_int_modifiers(const GffStruct& player, const RaceTable* races, const ClassTable* classes)
{
    std::vector<int> out;
    const GffList* history = player.get_list(HISTORY);
    if (!history) return out;
    GffStruct own = player;
    own.remove("Equip_ItemList");
    for (size_t j = 0; j < history->structs.size(); ++j) {
        GffStruct then = own;
        as_before_level(then, int(j));
        count_one_more(then, int(history->structs[j].get_int("LvlStatClass").value_or(-1)));
        int intelligence = total_of(ability_breakdown(then, races, {}, classes), u"Int").value_or(10);
        // as_before_level took out this level's own point along with the later ones, so a point on
        // Intelligence, code 3, is put back here.
        if (history->structs[j].get_int("LvlStatAbility") == 3) ++intelligence;
        out.push_back(ability_modifier(intelligence));
    }
    return out;
}

std::map<int, qint64> later_budget_moves(const GffStruct& player, const TableReader& tables, const RaceTable* races,
                                         const ClassTable* classes, int index, int class_id,
                                         const std::optional<QString>& ability, bool keep_previous)
{
    std::map<int, qint64> out;
    const GffList* history = player.get_list(HISTORY);
    if (!history || index < 0 || size_t(index) >= history->structs.size()) return out;
    GffStruct moved = player;
    GffStruct& entry = moved.get_list(HISTORY)->structs[size_t(index)];
    // Read before the entry is rewritten, since the old choice is needed to lower its score.
    const std::optional<int> old_point = ability_code(read_level_entry(entry, index).ability);
    const std::optional<int> new_point = ability_code(ability);
    // The stored scores must follow the history, because as_before_level subtracts the recorded
    // points from them. A score the character has no field for is skipped.
    const auto raise = [&](std::optional<int> code, qint64 by) {
        if (!code) return;
        const Bytes label(ABILITY_FIELDS[size_t(*code)]);
        if (const GffField* f = moved.field(label))
            moved.set_scalar(label, f->type, std::int64_t(stored_int(moved, label) + by));
    };
    entry.set_scalar("LvlStatClass", GffType::Byte, std::int64_t(class_id));
    if (!keep_previous) {
        raise(old_point, -1);
        entry.remove("LvlStatAbility");
    }
    if (new_point) {
        raise(new_point, 1);
        entry.set_scalar("LvlStatAbility", GffType::Byte, std::int64_t(*new_point));
    }
    const std::vector<int> before = history_int_modifiers(player, races, classes);
    const std::vector<int> after = history_int_modifiers(moved, races, classes);
    const LevelUpCalculator calculator(tables);
    const int race = int(player.get_int("Race").value_or(-1));
    std::map<int, int> place;
    for (size_t j = 0; j < history->structs.size(); ++j) {
        const int cls = int(history->structs[j].get_int("LvlStatClass").value_or(-1));
        // Counted ahead of the skip, as earlier levels set the place of later ones: in a history
        // of classes 4, 8, 4 the last level is place 2 of class 4.
        ++place[cls];
        if (int(j) <= index || before[j] == after[j]) continue;
        if (const std::optional<LevelGains> g = calculator.gains(cls, place[cls], int(j) + 1, race))
            if (const int move = g->skill_points(after[j]) - g->skill_points(before[j])) out[int(j)] = move;
    }
    return out;
}

} // namespace quillmoor
