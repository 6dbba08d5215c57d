/*
 * Moves spells between a history level's KnownList fields and the class entry's fields of the same
 * labels, which form the character's book. learn_spells adds to the book and returns just the new
 * ids, for the level to record; forget_spells takes a level's record back out. spell_record and
 * set_spell_record copy a level's lists out and put them back whole. The functions change the
 * structs they are given in place.
 */
#include "quillmoor/edits/level_spells.h"

#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/level_history.h"
#include "quillmoor/edits/spellbook_edits.h"

#include <algorithm>
#include <set>

namespace quillmoor
{

using namespace brinmarch;
using namespace class_level_parts;

// The index must lie inside the history, as it is not checked here. If this level learnt 10 and 11
// in KnownList1 and another level of the class also records 11 there, only 10 leaves the book.
void forget_spells(GffStruct& class_entry, const GffList& history, size_t index)
{
    const GffStruct& level = history.structs[index];
    const std::optional<std::int64_t> cls = level.get_int("LvlStatClass");
    for (const GffStruct::Entry& f : level.fields) {
        const GffList* learnt = std::get_if<GffList>(&f.field.value);
        if (!learnt || !f.label.startsWith("KnownList")) continue;
        GffList* known = class_entry.get_list(f.label);
        if (!known) continue;
        std::set<std::int64_t> gone;
        for (const GffStruct& l : learnt->structs)
            if (const auto id = l.get_int("Spell")) gone.insert(*id);
        // The comparison is made per label, so the same id recorded at another spell level does
        // not keep it here.
        for (size_t j = 0; j < history.structs.size(); ++j)
            if (j != index && history.structs[j].get_int("LvlStatClass") == cls)
                if (const GffList* other = history.structs[j].get_list(f.label))
                    for (const GffStruct& l : other->structs)
                        if (const auto id = l.get_int("Spell")) gone.erase(*id);
        // Entries without a Spell id stay, and every copy of a forgotten id goes.
        std::erase_if(known->structs, [&](const GffStruct& s) {
            const auto id = s.get_int("Spell");
            return id && gone.count(*id);
        });
    }
}

SpellRecord spell_record(const GffStruct& entry)
{
    SpellRecord out;
    for (const GffStruct::Entry& f : entry.fields)
        if (f.label.startsWith("KnownList")) out.emplace_back(f.label, f.field);
    return out;
}
void set_spell_record(GffStruct& entry, const SpellRecord& record)
{
    // Labels are gathered first because removing a field while walking the fields would upset the
    // loop. An empty record thus clears the entry's lists.
    std::vector<Bytes> known;
    for (const GffStruct::Entry& f : entry.fields)
        if (f.label.startsWith("KnownList")) known.push_back(f.label);
    for (const Bytes& label : known)
        entry.remove(label);
    for (const auto& [label, field] : record)
        entry.set(label, field);
}

std::map<int, std::vector<int>> learn_spells(SaveEditor& editor, GffStruct& player, int class_id,
                                             const std::map<int, std::vector<int>>& spells, bool declare)
{
    std::map<int, std::vector<int>> learnt;
    if (spells.empty()) return learnt;
    int class_index = -1;
    GffStruct* entry = find_class(player, class_id, &class_index);
    // An unknown class changes nothing and reports nothing learnt.
    if (!entry) return learnt;
    for (const auto& [level, ids] : spells) {
        const Bytes label = QStringLiteral("KnownList%1").arg(level).toLatin1();
        // The list is made even when no ids follow, so a caller that wants no empty lists passes
        // the spells through non_empty first.
        if (!entry->get_list(label)) entry->set(label, GffField::list({}));
        std::set<std::int64_t> held;
        for (const GffStruct& s : entry->get_list(label)->structs)
            if (const auto id = s.get_int("Spell")) held.insert(*id);
        for (int id : ids) {
            if (held.count(id)) continue;
            check_storable(QStringLiteral("Spell"), GffType::Word, id);
            GffStruct added = new_spell_struct(*entry, label, id);
            GffList& list = *entry->get_list(label);
            // The insertion is declared before the list grows, so its size is still the index the
            // new spell will take: with four spells held, that is 4.
            if (declare)
                editor.renumber({Renumbering::Shape::Insertion,
                                 PLAYER_SCOPE,
                                 {{CLASS_LIST, class_index}, {label, std::nullopt}},
                                 int(list.structs.size())});
            list.structs.push_back(std::move(added));
            // An id asked for twice is then learnt and reported once.
            held.insert(id);
            learnt[level].push_back(id);
        }
    }
    return learnt;
}

// Unlike learn_spells, this declares no renumbering, reports nothing back and builds a struct with
// just the Spell field.
void add_spell_lists(GffStruct& entry, const std::map<int, std::vector<int>>& spells)
{
    for (const auto& [level, ids] : spells) {
        const Bytes label = QStringLiteral("KnownList%1").arg(level).toLatin1();
        if (!entry.get_list(label)) entry.set(label, GffField::list({}));
        GffList& list = *entry.get_list(label);
        for (int id : ids) {
            // The list is searched again for each id, so repeats within the request are caught
            // too.
            const bool held = std::any_of(list.structs.begin(), list.structs.end(),
                                          [&](const GffStruct& s) { return s.get_int("Spell") == id; });
            if (held) continue;
            GffStruct s(0);
            check_storable(QStringLiteral("Spell"), GffType::Word, id);
            s.set("Spell", GffField::integer(GffType::Word, id));
            list.structs.push_back(std::move(s));
        }
    }
}

std::map<int, std::vector<int>> non_empty(const std::map<int, std::vector<int>>& spells)
{
    std::map<int, std::vector<int>> out;
    for (const auto& [level, ids] : spells)
        if (!ids.empty()) out[level] = ids;
    return out;
}

} // namespace quillmoor
