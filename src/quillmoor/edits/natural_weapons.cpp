/*
 * Picks the natural weapon entries out of a list of named variables and matches each, by resref,
 * with the slot of a worn item. player_natural_weapons gathers both inputs from the editor, and
 * natural_weapons does the filtering, matching and sorting on plain values, so it can be used
 * without a session. Resrefs are matched in lower case but reported as the variable spells them.
 */
#include "quillmoor/edits/natural_weapons.h"

#include "quillmoor/edits/items.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/save_editor.h"

#include <QStringList>

#include <algorithm>

namespace quillmoor
{

using namespace brinmarch;

QString NaturalWeapon::label() const
{
    QStringList parts;
    // Empty parts from doubled underscores go as well. If nothing is left, as with "prc" alone,
    // the label falls back to the whole resref.
    for (const QString& p : resref.split(QLatin1Char('_')))
        if (!p.isEmpty() && p != QLatin1String("prc")) parts << p;
    static const std::pair<const char*, const char*> SIZES[] = {
        {"t", "tiny"}, {"s", "small"}, {"m", "medium"}, {"l", "large"}, {"h", "huge"}};
    // Just the last part can be a size: prc_claw_l reads "claw (large)", while a single letter
    // earlier in the name stays as it is.
    if (!parts.isEmpty())
        for (const auto& [letter, word] : SIZES)
            if (parts.back() == QLatin1String(letter)) {
                parts.back() = QStringLiteral("(%1)").arg(QLatin1String(word));
                break;
            }
    return parts.isEmpty() ? resref : parts.join(QLatin1Char(' '));
}

std::vector<NaturalWeapon> natural_weapons(const std::vector<NamedValue>& variables,
                                           const std::map<QString, std::int64_t>& worn)
{
    std::map<QString, std::int64_t> slots;
    // If two keys differ only in case, the first in map order keeps its slot.
    for (const auto& [resref, slot] : worn)
        slots.emplace(resref.toLower(), slot);
    std::vector<NaturalWeapon> out;
    for (const auto& [name, value] : variables)
        for (const auto& [prefix, group] :
             {std::pair{PRIMARY_PREFIX, "primary"}, std::pair{SECONDARY_PREFIX, "secondary"}}) {
            const QLatin1String p(prefix);
            if (!name.startsWith(p)) continue;
            // A variable with no value, or a blank one, names no weapon.
            const QString resref = value.value_or(QString()).trimmed();
            if (resref.isEmpty()) continue;
            bool ok = false;
            // What follows the prefix must be a whole number: a suffix of 2 gives index 2, and 2x
            // drops the variable.
            const qint64 index = name.mid(p.size()).trimmed().toLongLong(&ok);
            if (!ok) continue;
            NaturalWeapon w{resref, QString::fromLatin1(group), index, std::nullopt};
            if (const auto it = slots.find(resref.toLower()); it != slots.end()) w.equipped_slot = it->second;
            out.push_back(w);
        }
    // Variables can come in any order. The stable sort keeps that order for weapons with the same
    // group and index.
    std::stable_sort(out.begin(), out.end(), [](const NaturalWeapon& a, const NaturalWeapon& b) {
        const bool a_primary = a.group == QLatin1String("primary");
        const bool b_primary = b.group == QLatin1String("primary");
        if (a_primary != b_primary) return a_primary;
        return a.index < b.index;
    });
    return out;
}

std::vector<NaturalWeapon> player_natural_weapons(SaveEditor& editor)
{
    const GffStruct& player = SaveEditor::player_struct(editor.module_tree());
    const GffList* table = player.get_list("VarTable");
    if (!table) return {};
    std::vector<NamedValue> variables;
    for (const GffStruct& entry : table->structs) {
        const GffValue* name = entry.get("Name");
        const GffValue* value = entry.get("Value");
        // An entry without a name is kept under an empty one, which matches neither prefix and so
        // drops out later.
        variables.emplace_back(name ? stored_value_text(*name) : QString(),
                               value ? std::optional<QString>(stored_value_text(*value)) : std::nullopt);
    }
    std::map<QString, std::int64_t> worn;
    // Carried items have no slot and are passed over, as are items in ordinary equipment slots.
    // When one resref is worn in two creature slots, the first in item order is kept.
    for (const EditableItem& item : player_items(editor))
        if (item.slot && std::find(std::begin(CREATURE_WEAPON_SLOTS), std::end(CREATURE_WEAPON_SLOTS),
                                   std::uint32_t(*item.slot)) != std::end(CREATURE_WEAPON_SLOTS))
            worn.emplace(item.resref.toLower(), *item.slot);
    return natural_weapons(variables, worn);
}

} // namespace quillmoor
