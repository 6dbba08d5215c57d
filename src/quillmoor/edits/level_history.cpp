/*
 * Turns a player struct's class list and level history into plain values that no longer point into
 * the GFF tree. The readers that take an editor start from the player struct of its module tree,
 * and the history ones pass each entry through read_level_entry. find_class and history_entry
 * instead return pointers into the tree, for code that edits it, and such a pointer holds only
 * while its list is neither grown nor shrunk.
 */
#include "quillmoor/edits/level_history.h"

#include "brinmarch/formats/abilities.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/edit_support.h"

#include <algorithm>

namespace quillmoor
{

using namespace brinmarch;

namespace class_level_parts
{

// The match is exact and case-sensitive. It reverses the lookup by which read_level_entry turns a
// stored code into a name.
std::optional<int> ability_code(const std::optional<QString>& ability)
{
    if (!ability) return std::nullopt;
    for (size_t i = 0; i < ABILITY_FIELDS.size(); ++i)
        if (*ability == QLatin1String(ABILITY_FIELDS[i])) return int(i);
    return std::nullopt;
}

// The first entry of the class wins, and index is left untouched when there is none.
GffStruct* find_class(GffStruct& player, int class_id, int* index)
{
    GffList* classes = player.get_list(CLASS_LIST);
    if (!classes) return nullptr;
    for (size_t i = 0; i < classes->structs.size(); ++i)
        if (classes->structs[i].get_int("Class") == class_id) {
            if (index) *index = int(i);
            return &classes->structs[i];
        }
    return nullptr;
}

GffStruct* history_entry(GffStruct& player, int index)
{
    // The negative test comes before the cast to size_t, which would turn -1 into a huge number.
    GffList* history = player.get_list(HISTORY);
    if (!history || index < 0 || size_t(index) >= history->structs.size()) return nullptr;
    return &history->structs[size_t(index)];
}

} // namespace class_level_parts

using namespace class_level_parts;

LevelEntry read_level_entry(const GffStruct& s, int index)
{
    LevelEntry e;
    e.index = index;
    e.character_level = index + 1;
    e.class_id = int(s.get_int("LvlStatClass").value_or(-1));
    e.hit_die = int(stored_int(s, "LvlStatHitDie"));
    // A skill is known by its position in the list, not by a field. Zero ranks are left out, so
    // ranks 0, 2, 0, 1 give {1: 2, 3: 1}.
    if (const GffList* skills = s.get_list("SkillList"))
        for (size_t i = 0; i < skills->structs.size(); ++i)
            if (const qint64 rank = stored_int(skills->structs[i], "Rank")) e.skill_deltas[int(i)] = rank;
    if (const GffList* feats = s.get_list("FeatList"))
        for (const GffStruct& f : feats->structs)
            if (const auto id = f.get_int("Feat")) e.feats.push_back(int(*id));
    // The code indexes a fixed array, so one outside it leaves the ability unset.
    if (const auto code = s.get_int("LvlStatAbility");
        code && *code >= 0 && *code < qint64(ABILITY_FIELDS.size()))
        e.ability = QString::fromLatin1(ABILITY_FIELDS[size_t(*code)]);
    for (const GffStruct::Entry& field : s.fields) {
        const QString label = QString::fromLatin1(field.label);
        const GffList* list = std::get_if<GffList>(&field.field.value);
        // The spell level is in the label itself: nine characters of "KnownList", then the number,
        // so KnownList3 gives level 3.
        if (!list || !label.startsWith(QLatin1String("KnownList")) || label.size() == 9) continue;
        bool ok = false;
        const int level = label.mid(9).toInt(&ok);
        // toInt also takes a sign or surrounding spaces, so the digit test is what turns away a
        // label such as "KnownList+3".
        if (!ok || !std::all_of(label.begin() + 9, label.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        std::vector<int> ids;
        for (const GffStruct& spell : list->structs)
            if (const auto id = spell.get_int("Spell")) ids.push_back(int(*id));
        if (!ids.empty()) e.spells_known[level] = ids;
    }
    e.epic = stored_int(s, "EpicLevel") != 0;
    return e;
}

std::vector<std::pair<int, int>> player_classes(SaveEditor& editor)
{
    std::vector<std::pair<int, int>> out;
    if (const GffList* classes = SaveEditor::player_struct(editor.module_tree()).get_list(CLASS_LIST))
        for (const GffStruct& c : classes->structs) {
            const auto id = c.get_int("Class");
            const auto level = c.get_int("ClassLevel");
            // An entry lacking either field is skipped, so a position in the result need not be
            // the entry's index in the class list.
            if (id && level) out.emplace_back(int(*id), int(*level));
        }
    return out;
}

CharacterSnapshot character_snapshot(SaveEditor& editor)
{
    const GffStruct& player = SaveEditor::player_struct(editor.module_tree());
    CharacterSnapshot s;
    s.bab = int(stored_int(player, "BaseAttackBonus"));
    s.feats = feat_ids(player);
    for (const EditableSkill& skill : player_skills(editor))
        s.skills[skill.index] = int(skill.rank);
    s.race = int(player.get_int("Race").value_or(-1));
    // A class listed twice counts once, with the level of its later entry.
    for (const auto& [id, level] : player_classes(editor)) {
        s.class_ids.insert(id);
        s.class_levels[id] = level;
    }
    // An absent alignment field leaves the snapshot's own default in place.
    if (const auto v = player.get_int("GoodEvil")) s.good_evil = int(*v);
    if (const auto v = player.get_int("LawfulChaotic")) s.lawful_chaotic = int(*v);
    return s;
}

std::vector<LevelEntry> level_history(SaveEditor& editor)
{
    std::vector<LevelEntry> out;
    if (const GffList* history = SaveEditor::player_struct(editor.module_tree()).get_list(HISTORY))
        for (size_t i = 0; i < history->structs.size(); ++i)
            out.push_back(read_level_entry(history->structs[i], int(i)));
    return out;
}

std::optional<LevelEntry> level_entry(SaveEditor& editor, int index)
{
    if (const GffStruct* s = history_entry(SaveEditor::player_struct(editor.module_tree()), index))
        return read_level_entry(*s, index);
    return std::nullopt;
}

} // namespace quillmoor
