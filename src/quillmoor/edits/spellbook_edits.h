#pragma once

// The spellbook family: the KnownList/MemorizedList spell lists of each ClassList entry, read
// per caster class and edited one spell at a time on both character trees; and the spell
// levels of the base caster classes from spells.2da.
#include "quillmoor/session/save_editor.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quillmoor
{

// The ledger kind of the family's rows, keyed by (class index, list field, "add" or "remove",
// spell id).
inline constexpr QLatin1StringView SPELL_KIND{"spell"};

// Whether a ledger row stages the spell in that list of that class.
bool stages_spell(const PendingChange& row, int class_index, const QString& list_field, int spell);

struct SpellList {
    int class_index = 0;
    QString list_field; // "KnownList3", "MemorizedList0", ...
    QString kind;       // "Known" or "Memorized"
    int level = 0;
    std::vector<std::pair<int, QString>> spells;
    friend bool operator==(const SpellList&, const SpellList&) = default;
};

struct ClassSpellbook {
    int class_index = 0;
    int class_id = -1;
    QString class_name;
    bool is_base = false;
    std::vector<SpellList> lists;
    friend bool operator==(const ClassSpellbook&, const ClassSpellbook&) = default;
};

// Spells named as the spell rows name them (row_names.h).
std::vector<ClassSpellbook> player_spellbook(SaveEditor& editor);

struct AddSpell {
    static constexpr const char* NAME = "add_spell";
    int class_index = 0;
    QString list_field;
    int spell = 0;
    std::vector<SaveAddress> addresses() const;
    void apply(SaveEditor& editor) const;
};

struct RemoveSpell {
    static constexpr const char* NAME = "remove_spell";
    int class_index = 0;
    QString list_field;
    int spell = 0;
    std::vector<SaveAddress> addresses() const;
    void apply(SaveEditor& editor) const;
};

inline void add_spell(SaveEditor& editor, int class_index, const QString& list_field, int spell)
{
    editor.record(AddSpell{class_index, list_field, spell});
}
inline void remove_spell(SaveEditor& editor, int class_index, const QString& list_field, int spell)
{
    editor.record(RemoveSpell{class_index, list_field, spell});
}

// The entry a new spell gets in `list_field` of `class_entry`: a copy of the list's first entry,
// else of the first entry of another list of the same kind in that class (so a memorised spell
// carries the flags the game writes), else a bare struct of type 3 holding only Spell.
brinmarch::GffStruct new_spell_struct(const brinmarch::GffStruct& class_entry,
                                      const brinmarch::Bytes& list_field, int spell);

// "KnownList" or "MemorizedList" followed by digits: the kind and the level.
std::optional<std::pair<QString, int>> spell_list_label(const brinmarch::Bytes& label);

// For the class family: re-points the spellbook's originals, keyed by class index, after a
// ClassList entry is inserted or removed.
void renumber_spellbook_state(SaveEditor& editor, const Renumbering& renumbering);

// Which spells a base caster class casts at which level, from spells.2da.
class SpellLevels
{
public:
    using Rows = std::map<int, std::map<QString, QString>>;
    explicit SpellLevels(Rows rows = {});

    // spells.2da as the install's item-property tables read it; one object per install.
    static std::shared_ptr<const SpellLevels> for_install(const std::optional<QString>& game_folder,
                                                          const std::optional<QString>& hak_folder);
    static const std::map<int, QString>& class_columns();

    bool available() const { return !m_rows.empty(); }
    std::optional<int> level_for(int spell, int class_id) const;
    std::set<int> spells_at(int class_id, int level) const;
    bool describes(int class_id) const;
    // spells.2da's School letter of the spell ("C" for Conjuration), upper case; none when unset.
    std::optional<QString> school_of(int spell) const;

private:
    Rows m_rows;
    std::map<std::pair<QString, int>, std::set<int>> m_by_level; // (column, level) -> spells
};

} // namespace quillmoor
