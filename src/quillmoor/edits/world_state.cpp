/*
 * Reads script variables from a VarTable and module settings from the module root, and applies the
 * recorded edits SetVariable and SetModuleField to the module tree. Both edits find their target,
 * check or convert the new value, remember the value from before the first edit, write the field
 * and then bring the ledger row up to date. The remembered originals live in the editor's "world"
 * family state, which the two edits share. Refusals are thrown as SaveEditError ahead of the first
 * write, so a refused value leaves the field as it was.
 */
#include "quillmoor/edits/world_state.h"

#include "brinmarch/formats/gff_text.h"
#include "brinmarch/formats/gff_types.h"
#include "brinmarch/quote.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/errors.h"
#include "quillmoor/session/save_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quillmoor
{

using namespace brinmarch;

// The label is both the field looked up in the module root and the name SetModuleField accepts, so
// a setting without a row here can be neither listed nor edited. The two numbers are inclusive
// bounds, which offered_range may narrow.
const std::vector<ModuleFieldSpec> MODULE_FIELDS{
    {"Mod_MaxHenchmen", "Max henchmen", 0, 20},
    {"Mod_PartyControl", "Party control", 0, 1},
    {"Mod_XPScale", "XP scale (%)", 0, 200}, // the most SetModuleXPScale takes
};

namespace
{


// Variables are remembered by table position and settings by label. A position only means the same
// variable while no VarTable entry is inserted or removed before it.
struct WorldOriginals {
    std::map<int, GffValue> variables;
    std::map<QString, std::int64_t> fields;
};

WorldOriginals& originals(SaveEditor& editor)
{
    return editor.family_state<WorldOriginals>("world");
}

// The result points into MODULE_FIELDS; null means the label has no row there, which
// SetModuleField turns into a refusal.
const ModuleFieldSpec* module_field_spec(const QString& label)
{
    for (const ModuleFieldSpec& spec : MODULE_FIELDS)
        if (label == QLatin1String(spec.label)) return &spec;
    return nullptr;
}

// What the editor offers for a setting: its own range narrowed to what a field of `type` stores.
StorableRange offered_range(const ModuleFieldSpec& spec, GffType type)
{
    // The maximum is raised to at least 0 before the unsigned cast, because a negative one would
    // wrap to a huge number.
    StorableRange out{spec.minimum, std::uint64_t(std::max<qint64>(spec.maximum, 0))};
    // A type without a whole-number range leaves the setting's own range unnarrowed, so a caller
    // that must refuse such a type has to test it separately, as SetModuleField does.
    if (const std::optional<StorableRange> range = storable_range(type)) {
        // The result is the overlap of both ranges: a setting of 0 to 200 in a field that stores
        // -128 to 127 is offered as 0 to 127.
        out.min = std::max<qint64>(out.min, range->min);
        out.max = std::min<std::uint64_t>(out.max, range->max);
    }
    return out;
}

// Being noreturn, it lets variable_value end in this call without a return value, and lets its
// checks dereference an optional right after a failed test has called it.
[[noreturn]] void does_not_fit(const QString& value)
{
    throw SaveEditError(QStringLiteral("%1 does not fit this variable").arg(quoted(value)));
}

} // namespace

// The kind is tested before the key is read, since the first key part is an index only in rows of
// this kind. SetVariable stages its rows with the same qint64 key.
std::optional<int> staged_variable(const PendingChange& row)
{
    if (row.kind != VARIABLE_KIND || row.key.empty()) return std::nullopt;
    if (const auto* index = std::get_if<qint64>(&row.key.front())) return int(*index);
    return std::nullopt;
}

std::optional<QString> staged_module_field(const PendingChange& row)
{
    if (row.kind != MODULE_FIELD_KIND || row.key.empty()) return std::nullopt;
    if (const auto* label = std::get_if<QString>(&row.key.front())) return *label;
    return std::nullopt;
}

QString Variable::type_name() const
{
    switch (type_code) {
    case 1:
        return QStringLiteral("int");
    case 2:
        return QStringLiteral("float");
    case 3:
        return QStringLiteral("string");
    case 4:
        return QStringLiteral("object");
    case 5:
        return QStringLiteral("location");
    default:
        return QStringLiteral("type %1").arg(type_code);
    }
}

QString Variable::why_locked() const
{
    if (editable()) return QString();
    if (type_code == 4) return QStringLiteral("Object ids only mean something to the running game.");
    if (type_code == 5) return QStringLiteral("Locations are runtime handles.");
    return QStringLiteral("This variable's type is not understood.");
}

QString Variable::value_text() const
{
    // Decided by type code, because stored_value_text sees only how the value is stored and has no
    // notion of a location.
    if (type_code == 5) return QStringLiteral("(location)");
    return stored_value_text(value);
}

// Tries the kinds a GFF value can hold one after another; what matches none of the tests is a
// list. SetVariable also uses this for both sides of its ledger text, so the ledger and the
// screens format values alike.
QString stored_value_text(const GffValue& value)
{
    if (const auto* i = std::get_if<std::int64_t>(&value)) return QString::number(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&value)) return QString::number(*u);
    if (const auto* f = std::get_if<float>(&value)) return real_text(*f);
    if (const auto* d = std::get_if<double>(&value)) return real_text(*d);
    if (const auto* b = std::get_if<Bytes>(&value)) return gff_text::decode(*b);
    if (const auto* l = std::get_if<LocString>(&value)) return gff_text::decode(l->text());
    if (std::holds_alternative<Box<GffStruct>>(value)) return QStringLiteral("(struct)");
    return QStringLiteral("(list)");
}

std::vector<Variable> read_variables(const Gff* tree)
{
    std::vector<Variable> out;
    if (!tree) return out;
    const GffList* table = tree->root.get_list("VarTable");
    if (!table) return out;
    for (size_t i = 0; i < table->structs.size(); ++i) {
        const GffStruct& entry = table->structs[i];
        const GffValue* name = entry.get("Name");
        const GffValue* value = entry.get("Value");
        const std::optional<std::int64_t> type = entry.get_int("Type");
        if (!name || !value || !type) continue;
        // The index is the table position, not the position in the result. If entry 1 lacks a
        // Value, entries 0 and 2 come out with indexes 0 and 2, which editable_variable can look
        // up directly.
        out.push_back({int(i), stored_value_text(*name), *type, *value});
    }
    return out;
}

bool matches(const Variable& variable, const QString& text)
{
    if (text.isEmpty()) return true;
    // Searching the displayed text means that "loc" finds every location variable, whatever its
    // name.
    return variable.name.contains(text, Qt::CaseInsensitive) ||
           variable.value_text().contains(text, Qt::CaseInsensitive);
}

// The returned reference points into the tree under `root`, so writing through it changes that
// tree.
GffStruct& editable_variable(GffStruct& root, int index, const QString& missing)
{
    GffList* table = root.get_list("VarTable");
    // The negative test comes before the cast to size_t, which would turn -1 into a very large
    // index.
    if (!table || index < 0 || size_t(index) >= table->structs.size()) throw SaveEditError(missing);
    GffStruct& entry = table->structs[size_t(index)];
    // An entry without a Type counts as type 0, which is not editable, so it is refused as well.
    if (!EDITABLE_TYPES.count(entry.get_int("Type").value_or(0)))
        throw SaveEditError(QStringLiteral("this variable's type cannot be edited safely"));
    return entry;
}

// The conversion follows the kind of the stored value, not the entry's Type code, so the result
// can go back into the same field.
GffValue variable_value(SaveEditor& editor, const GffStruct& entry, const QString& value,
                        const GffValue* original)
{
    const GffField* stored = entry.field("Value");
    if (!stored) does_not_fit(value);
    const GffValue& now = stored->value;
    if (std::holds_alternative<std::int64_t>(now) || std::holds_alternative<std::uint64_t>(now)) {
        const std::optional<Whole> w = parse_whole(value);
        const std::optional<StorableRange> range = storable_range(stored->type);
        if (!w || !range) does_not_fit(value);
        if (w->negative) {
            // The magnitude must fit a signed 64-bit number before it is cast and negated: 5
            // becomes -5, while a larger magnitude would not survive the cast.
            if (w->magnitude > std::uint64_t(INT64_MAX)) does_not_fit(value);
            const std::int64_t v = -std::int64_t(w->magnitude);
            if (!range->contains(v)) does_not_fit(value);
            return v;
        }
        if (!range->contains(w->magnitude)) does_not_fit(value);
        // The stored signedness is kept because SetVariable compares the result with the original,
        // and a variant holding unsigned 5 does not equal one holding signed 5.
        if (std::holds_alternative<std::uint64_t>(now)) return w->magnitude;
        return std::int64_t(w->magnitude);
    }
    if (std::holds_alternative<float>(now) || std::holds_alternative<double>(now)) {
        const std::optional<double> v = parse_real(value);
        if (!v || !std::isfinite(*v)) does_not_fit(value);
        if (std::holds_alternative<float>(now)) {
            // Tested while still a double, since converting a number beyond the float range is
            // undefined. 1e39 is refused here, as the largest float is about 3.4e38.
            if (std::abs(*v) > double(std::numeric_limits<float>::max())) does_not_fit(value);
            return float(*v);
        }
        return *v;
    }
    // Bytes held by a field of another type fall through to the refusal at the end, as do structs
    // and lists.
    if (std::holds_alternative<Bytes>(now) && stored->type == GffType::CExoString) {
        const Bytes* held = original ? std::get_if<Bytes>(original) : nullptr;
        return storable_text(editor, QStringLiteral("this variable"), value,
                             held ? *held : std::get<Bytes>(now));
    }
    does_not_fit(value);
}

std::vector<Variable> module_variables(SaveEditor& editor)
{
    return read_variables(&editor.module_tree());
}

std::vector<CharacterField> module_fields(SaveEditor& editor)
{
    const GffStruct& root = editor.module_root();
    std::vector<CharacterField> out;
    for (const ModuleFieldSpec& spec : MODULE_FIELDS) {
        const GffField* f = root.field(spec.label);
        // A setting the module lacks is left out, which matches SetModuleField refusing to create
        // one.
        if (!f) continue;
        const StorableRange offered = offered_range(spec, f->type);
        // The cast of the maximum cannot overflow, because offered_range never goes above the
        // setting's own qint64 maximum.
        out.push_back({QString::fromLatin1(spec.label), QString::fromUtf8(spec.display),
                       QStringLiteral("int"), root.get_int(spec.label).value_or(0), offered.min,
                       qint64(offered.max)});
    }
    return out;
}

void SetVariable::apply(SaveEditor& editor) const
{
    GffStruct& entry =
        editable_variable(editor.module_root(), index, QStringLiteral("no such module variable"));
    auto& captured = originals(editor).variables;
    // The conversion runs before the original is captured, so a refused value leaves no entry
    // behind.
    const GffValue converted =
        variable_value(editor, entry, value, captured.count(index) ? &captured.at(index) : nullptr);
    // Captured only on the first edit and before the write. Changing 5 to 7 and then to 9
    // therefore gives a ledger row of 5→9, not 7→9.
    if (!captured.count(index)) captured.emplace(index, *entry.get("Value"));
    const GffField* stored = entry.field("Value");
    entry.set_scalar("Value", stored->type, converted);
    editor.mark_character_dirty();
    const GffValue& was = captured.at(index);
    // Going back to the original value is no change, so the row staged by an earlier edit is
    // withdrawn.
    if (was == converted) {
        editor.unstage(VARIABLE_KIND, {qint64(index)});
        return;
    }
    const QString name = entry.get_bytes("Name") ? gff_text::decode(*entry.get_bytes("Name")) : QString();
    editor.stage({VARIABLE_KIND,
                  {qint64(index)},
                  where.isEmpty() ? name : where,
                  stored_value_text(was) + QStringLiteral("→") + stored_value_text(converted)});
}

void SetModuleField::apply(SaveEditor& editor) const
{
    const ModuleFieldSpec* spec = module_field_spec(field);
    if (!spec) throw SaveEditError(QStringLiteral("%1 is not an editable module setting").arg(field));
    GffStruct& root = editor.module_root();
    const Bytes label = field.toLatin1();
    const GffField* f = root.field(label);
    if (!f) throw SaveEditError(QStringLiteral("this module has no %1 setting").arg(field));
    // This must precede offered_range, which would hand back the full range of the setting for a
    // type that stores no whole number.
    if (!storable_range(f->type))
        throw SaveEditError(QStringLiteral("%1 does not hold a whole number").arg(field));
    // The setting's own range within the field's, so a number the game would not take is refused too.
    const StorableRange offered = offered_range(*spec, f->type);
    if (!offered.contains(std::int64_t(value))) refuse_outside(field, f->type, offered, value);
    auto& captured = originals(editor).fields;
    if (!captured.count(field)) captured.emplace(field, root.get_int(label).value_or(0));
    // The field keeps its stored type, so the edit changes the number but not the layout of the
    // module file.
    root.set_scalar(label, f->type, std::int64_t(value));
    editor.mark_character_dirty();
    const std::int64_t was = captured.at(field);
    if (was == value) {
        editor.unstage(MODULE_FIELD_KIND, {field});
        return;
    }
    editor.stage({MODULE_FIELD_KIND,
                  {field},
                  where.isEmpty() ? QString::fromUtf8(spec->display) : where,
                  QStringLiteral("%1→%2").arg(was).arg(value)});
}

} // namespace quillmoor
