#pragma once

// Script variables (a VarTable of module.ifo, an area's .git or the player) and the module's
// editable settings: reading them for the world-state screens and editing them in module.ifo.
#include "brinmarch/formats/gff.h"
#include "quillmoor/edits/character_edits.h"

#include <QString>

#include <set>
#include <vector>

namespace quillmoor
{

class SaveEditor;

// The ledger kinds of the family's rows: a module variable's, keyed by its index, and a module
// setting's, by its field label.
inline constexpr QLatin1StringView VARIABLE_KIND{"variable"};
inline constexpr QLatin1StringView MODULE_FIELD_KIND{"module-field"};

// The module variable or setting a ledger row stages; none for a row of another kind.
std::optional<int> staged_variable(const PendingChange& row);
std::optional<QString> staged_module_field(const PendingChange& row);

// Variable types a value typed by hand can safely replace: int, float and string.
inline const std::set<qint64> EDITABLE_TYPES{1, 2, 3};

struct Variable {
    int index = 0; // the entry's position in its VarTable
    QString name;
    qint64 type_code = 0;
    brinmarch::GffValue value = std::int64_t(0); // as stored

    // "int", "float", "string", "object", "location", or "type N".
    QString type_name() const;
    bool editable() const { return EDITABLE_TYPES.count(type_code) > 0; }
    // Why a variable of this type is not offered for editing; empty when it is.
    QString why_locked() const;
    // The value as the screens show it and search it: numbers in decimal (reals in their shortest
    // form), texts as they read, a location as "(location)".
    QString value_text() const;
};

// The root VarTable's entries in table order; entries lacking Name, Type or Value are left out,
// the others keep their table positions. No tree or no VarTable gives none.
std::vector<Variable> read_variables(const brinmarch::Gff* tree);
// Whether the search text (case-blind) occurs in the name or the value's text; an empty text
// matches everything.
bool matches(const Variable& variable, const QString& text);

struct ModuleFieldSpec {
    const char* label;
    const char* display;
    qint64 minimum;
    qint64 maximum;
};
// The module settings that can be edited, in the order the screen shows them.
extern const std::vector<ModuleFieldSpec> MODULE_FIELDS;

// --- readers of the staged module.ifo
std::vector<Variable> module_variables(SaveEditor& editor);
// One row per setting the module carries, its range narrowed to what the field can store.
std::vector<CharacterField> module_fields(SaveEditor& editor);

// --- shared with the area variables
// The VarTable entry at `index` of `root`, refusing with `missing` when there is none and
// refusing a type a typed value cannot safely replace.
brinmarch::GffStruct& editable_variable(brinmarch::GffStruct& root, int index, const QString& missing);
// `value` in the kind of the entry's stored Value, refusing what does not convert or does not fit
// the field (out of range, not finite); a text goes in the save's code page, and keeps the bytes
// of `original` (the value before this session's edits, else the stored one) when it reads as it.
brinmarch::GffValue variable_value(SaveEditor& editor, const brinmarch::GffStruct& entry,
                                   const QString& value, const brinmarch::GffValue* original = nullptr);
// A stored value as text, as Variable::value_text shows it.
QString stored_value_text(const brinmarch::GffValue& value);

// --- the recorded operations
struct SetVariable {
    static constexpr const char* NAME = "set_variable";
    int index = 0;
    QString value;
    QString where;
    std::optional<ChangeKey> coalescing_key() const
    {
        return ChangeKey{QStringLiteral("variable"), qint64(index)};
    }
    void apply(SaveEditor& editor) const;
};

struct SetModuleField {
    static constexpr const char* NAME = "set_module_field";
    QString field;
    qint64 value = 0;
    QString where;
    std::optional<ChangeKey> coalescing_key() const
    {
        return ChangeKey{QStringLiteral("module-field"), field};
    }
    void apply(SaveEditor& editor) const;
};

inline void set_variable(SaveEditor& editor, int index, const QString& value, const QString& where = {})
{
    editor.record(SetVariable{index, value, where});
}
inline void set_module_field(SaveEditor& editor, const QString& field, qint64 value,
                             const QString& where = {})
{
    editor.record(SetModuleField{field, value, where});
}

} // namespace quillmoor
