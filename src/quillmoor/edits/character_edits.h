#pragma once

// The character family: the player's top-level fields, skills and feats, read for the
// Character screen and edited on both character trees, plus the session's derived views of
// the player record (ability breakdown, spell resistance, applied templates).
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/rules/spell_resistance.h"
// stored_int and feat_ids, which the families read a player with, come with it.
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/session/save_editor.h"

#include <QString>

#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace brinmarch
{
class TableReader;
}

namespace quillmoor
{

// A field's value as the screens see it: a number, or the text of a name or resref.
using FieldValue = std::variant<qint64, QString>;

struct CharacterField {
    QString field;
    QString display;
    QString kind; // "int", "name", "race", "appearance" or "resref"
    FieldValue value = qint64(0);
    qint64 minimum = 0;
    qint64 maximum = 0;
    friend bool operator==(const CharacterField&, const CharacterField&) = default;
};

struct EditableSkill {
    int index = 0;
    QString name;
    qint64 rank = 0;
    friend bool operator==(const EditableSkill&, const EditableSkill&) = default;
};

struct PlayerFeat {
    int id = 0;
    QString name;
    bool is_base = true;
    friend bool operator==(const PlayerFeat&, const PlayerFeat&) = default;
};

// The integer fields the Character screen edits, in the order it shows them.
struct IntFieldSpec {
    const char* label;
    const char* display;
    qint64 minimum;
    qint64 maximum;
};
extern const std::vector<IntFieldSpec> CHARACTER_FIELDS;

// The ledger kinds of the family's rows: a field's, keyed by its label; a skill's, by its index;
// a feat's, by "add" or "remove" and the feat's id.
inline constexpr QLatin1StringView CHAR_FIELD_KIND{"char-field"};
inline constexpr QLatin1StringView SKILL_KIND{"skill"};
inline constexpr QLatin1StringView FEAT_KIND{"feat"};

// The field, skill or feat a ledger row stages; none for a row of another kind.
std::optional<QString> staged_field(const PendingChange& row);
std::optional<int> staged_skill(const PendingChange& row);
std::optional<int> staged_feat(const PendingChange& row);

// Every field, skill or feat that `rows` (a ledger, or a copy of its rows) stages.
template <class Rows> std::set<QString> staged_fields(const Rows& rows)
{
    std::set<QString> out;
    for (const PendingChange& row : rows)
        if (auto field = staged_field(row)) out.insert(*field);
    return out;
}
template <class Rows> std::set<int> staged_skills(const Rows& rows)
{
    std::set<int> out;
    for (const PendingChange& row : rows)
        if (auto skill = staged_skill(row)) out.insert(*skill);
    return out;
}
template <class Rows> std::set<int> staged_feats(const Rows& rows)
{
    std::set<int> out;
    for (const PendingChange& row : rows)
        if (auto feat = staged_feat(row)) out.insert(*feat);
    return out;
}

// --- readers (nothing staged)
std::vector<CharacterField> player_fields(SaveEditor& editor);
// The value before the field's first edit since the state was last rebuilt; none when unedited.
std::optional<FieldValue> original_field_value(SaveEditor& editor, const QString& field);
std::vector<EditableSkill> player_skills(SaveEditor& editor);
// Distinct feats ordered by name (case-blind), ties by id; named as the feat rows name them
// (row_names.h).
std::vector<PlayerFeat> player_feats(SaveEditor& editor);
// The same three over a player record read without a session (the loose player.bic), so that
// showing a character never opens one; names read in the code page the record's own texts tell
// (see gff_text::code_page_of), or in `page`.
std::vector<CharacterField> player_fields(const GffStruct& player);
std::vector<CharacterField> player_fields(const GffStruct& player, brinmarch::CodePage page);
std::vector<EditableSkill> player_skills(const GffStruct& player);
std::vector<PlayerFeat> player_feats(const GffStruct& player);

// --- the session's derived views of module.ifo's player record
std::vector<brinmarch::AbilityTotal> ability_breakdown(SaveEditor& editor,
                                                       const brinmarch::RaceTable* races = nullptr,
                                                       const brinmarch::ItemNamer& item_namer = {},
                                                       const brinmarch::ClassTable* classes = nullptr);
brinmarch::SpellResistance spell_resistance(SaveEditor& editor,
                                            const brinmarch::TableReader* tables = nullptr,
                                            const brinmarch::ItemNamer& item_namer = {},
                                            const brinmarch::FeatNamer& feat_namer = {}, int monk_level = 0,
                                            int character_level = 0);
// PRC template names on the worn items, each once, first seen first.
std::vector<QString> applied_templates(SaveEditor& editor);

// --- the recorded operations
struct SetCharacterField {
    static constexpr const char* NAME = "set_character_field";
    QString field;
    qint64 value = 0;
    QString where;
    std::optional<ChangeKey> coalescing_key() const { return ChangeKey{QStringLiteral("char"), field}; }
    void apply(SaveEditor& editor) const;
};

struct SetCharacterResref {
    static constexpr const char* NAME = "set_character_resref";
    QString field;
    QString resref;
    QString where;
    std::optional<ChangeKey> coalescing_key() const { return ChangeKey{QStringLiteral("char"), field}; }
    void apply(SaveEditor& editor) const;
};

struct SetCharacterName {
    static constexpr const char* NAME = "set_character_name";
    QString field;
    QString text;
    QString where;
    std::optional<ChangeKey> coalescing_key() const { return ChangeKey{QStringLiteral("char"), field}; }
    void apply(SaveEditor& editor) const;
};

struct SetSkillRank {
    static constexpr const char* NAME = "set_skill_rank";
    int skill = 0;
    qint64 rank = 0;
    QString where;
    std::optional<ChangeKey> coalescing_key() const
    {
        return ChangeKey{QStringLiteral("skill"), qint64(skill)};
    }
    void apply(SaveEditor& editor) const;
};

struct AddFeat {
    static constexpr const char* NAME = "add_feat";
    int feat = 0;
    std::vector<SaveAddress> addresses() const;
    void apply(SaveEditor& editor) const;
};

struct RemoveFeat {
    static constexpr const char* NAME = "remove_feat";
    int feat = 0;
    std::vector<SaveAddress> addresses() const;
    void apply(SaveEditor& editor) const;
};

inline void set_character_field(SaveEditor& editor, const QString& field, qint64 value,
                                const QString& where = {})
{
    editor.record(SetCharacterField{field, value, where});
}
inline void set_character_resref(SaveEditor& editor, const QString& field, const QString& resref,
                                 const QString& where = {})
{
    editor.record(SetCharacterResref{field, resref, where});
}
inline void set_character_name(SaveEditor& editor, const QString& field, const QString& text,
                               const QString& where = {})
{
    editor.record(SetCharacterName{field, text, where});
}
inline void set_skill_rank(SaveEditor& editor, int skill, qint64 rank, const QString& where = {})
{
    editor.record(SetSkillRank{skill, rank, where});
}
inline void add_feat(SaveEditor& editor, int feat)
{
    editor.record(AddFeat{feat});
}
inline void remove_feat(SaveEditor& editor, int feat)
{
    editor.record(RemoveFeat{feat});
}

// What a change of race does to the race feats: between two base races the old race's feats
// leave, unless the new race, a class held or a later level's choice gives them too, and the new
// race's feats not held come. Nothing for a PRC race, which builds its feats from its own scripts,
// nor without the game's tables.
struct RaceFeatChange {
    std::vector<int> removed;
    std::vector<int> added;
    bool operator==(const RaceFeatChange&) const = default;
};
RaceFeatChange race_feat_change(SaveEditor& editor, qint64 race);

// Race set to `race` with the race feats of race_feat_change, one undo step.
void change_race(SaveEditor& editor, qint64 race, const QString& where = {});

// Refuses a resref the game cannot load: more than 16 characters or anything but ASCII.
void check_resref(const QString& field, const QString& resref);

} // namespace quillmoor
