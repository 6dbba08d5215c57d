/*
 * Turns an item's stored property numbers into one readable English line and answers questions
 * about a property's kind. Describing a property starts from its type number, which picks a
 * branch; the branch looks up the subtype in a fixed chart or a loaded name map and then adds a
 * magnitude. The magnitude comes from the caller's cost tables when they are given and say more
 * than the row number, otherwise from the CostValue itself. The name maps arrive bundled in a
 * vocabulary, either loaded fresh from a folder or shared from process-wide slots filled on first
 * use. Failed lookups shorten the line instead of raising an error.
 */
#include "brinmarch/game_data/item_properties.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/log.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace brinmarch
{

namespace
{

const char* const LOGGER = "brinmarch.item_properties";

// The int elements are widened for the comparison, so a value outside the int range simply matches
// nothing.
template <std::size_t N> bool in(const std::array<int, N>& group, qint64 value)
{
    return std::find(group.begin(), group.end(), value) != group.end();
}

// The result points into the constant tables, so it needs no freeing; an id without a row gives
// nullptr, which callers take as "no subject".
const char* find_label(std::span<const IdName> rows, qint64 id)
{
    for (const IdName& row : rows)
        if (row.id == id) return row.name;
    return nullptr;
}

// Treats a null map like one without the row. The pointer refers into the map, so it is good only
// while some owner keeps that map alive.
const QString* find(const std::shared_ptr<const IdTextMap>& map, qint64 id)
{
    if (!map) return nullptr;
    const auto it = map->find(id);
    return it == map->end() ? nullptr : &it->second;
}

// A null result means the type uses no chart, which is different from a chart entry whose bonus
// flag is false.
const ChartProperty* chart_property(qint64 type)
{
    for (const ChartProperty& entry : CHART_PROPS)
        if (entry.type == type) return &entry;
    return nullptr;
}

// A chart without an entry yields an empty span, so a find_label over it gives nullptr.
std::span<const IdName> chart_rows(SubtypeChart chart)
{
    for (const ChartRows& entry : SUBTYPE_CHARTS)
        if (entry.chart == chart) return entry.rows;
    return {};
}

// The result is a map object even when loading fails, so a slot filled from here counts as loaded
// and the file is not tried again.
std::shared_ptr<const IdTextMap> load_map_at(const QString& path, bool compressed)
{
    return std::make_shared<const IdTextMap>(
        load_json_id_map_or_empty(path, compressed, QString::fromLatin1(LOGGER)));
}

std::shared_ptr<const IdTextMap> load_map(const QString& folder, const char* file, bool compressed)
{
    return load_map_at(QDir(folder).filePath(QString::fromUtf8(file)), compressed);
}

// The process-wide copy: the per-user file when there is one, else the shipped one.
std::shared_ptr<const IdTextMap> load_default_map(const char* file, bool compressed)
{
    return load_map_at(reference_data_file(QString::fromUtf8(file)), compressed);
}

std::shared_ptr<const IdTextMap> skill_map(const CharacterReference& reference)
{
    IdTextMap skills;
    for (qsizetype i = 0; i < reference.skill_names.size(); ++i)
        skills[i] = reference.skill_names[i];
    // These must come second: an id in both lists ends up with the PRC name because the assignment
    // overwrites the base name.
    for (const auto& [id, name] : reference.prc_skill_names)
        skills[id] = name;
    return std::make_shared<const IdTextMap>(std::move(skills));
}

// Each shipped table is read on first use and kept; a table nobody asks for is never read.
template <class Load>
std::shared_ptr<const IdTextMap> once(std::shared_ptr<const IdTextMap>& slot, Load&& load)
{
    // Every lambda passed in has its own type and so its own instantiation and mutex. A slot is
    // therefore guarded only while a single call site fills it; filling one slot from two places
    // would use two different locks. If load throws, the slot stays empty and the next call tries
    // again.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (!slot) slot = load();
    return slot;
}

// Written only inside once(), and not replaced after that, which is what lets references into
// these maps be handed out.
std::shared_ptr<const IdTextMap> g_names, g_feats, g_spells, g_onhit, g_skills, g_levels;

// Both 0 and 65535 count as "no magnitude", so neither is ever printed as "+0" or "+65535".
bool has_cost(const ItemProperty& prop)
{
    return prop.cost_value != 0 && prop.cost_value != NO_COST_VALUE;
}

QString with_cost(const QString& text, const ItemProperty& prop)
{
    return has_cost(prop) ? QStringLiteral("%1 +%2").arg(text).arg(prop.cost_value) : text;
}

// Without a subject the property name stands alone, with no dangling colon. The overload below
// does the same for chart labels.
QString named(const QString& n, const QString* subject)
{
    return subject ? n + QStringLiteral(": ") + *subject : n;
}

QString named(const QString& n, const char* subject)
{
    return subject ? n + QStringLiteral(": ") + QString::fromUtf8(subject) : n;
}

} // namespace

PropertyVocabulary load_property_vocabulary(const QString& folder, const CharacterReference& reference)
{
    PropertyVocabulary v;
    v.names = load_map(folder, PROPERTY_NAMES_FILE, false);
    v.feats = load_map(folder, FEAT_SUBTYPES_FILE, true);
    v.spells = load_map(folder, SPELL_SUBTYPES_FILE, true);
    v.onhit_spells = load_map(folder, ONHIT_SPELL_SUBTYPES_FILE, true);
    v.skills = skill_map(reference);
    v.spell_levels = load_map(folder, SPELL_LEVELS_FILE, false);
    // Only the address is kept, so the caller's reference must outlive the vocabulary returned
    // here. The maps, by contrast, are owned by it.
    v.reference = &reference;
    return v;
}

const IdTextMap& default_property_names()
{
    // The reference stays valid after the temporary shared pointer is gone because g_names holds
    // the same map.
    return *once(g_names, [] { return load_default_map(PROPERTY_NAMES_FILE, false); });
}

std::shared_ptr<const IdTextMap> feat_subtype_names()
{
    return once(g_feats, [] { return load_default_map(FEAT_SUBTYPES_FILE, true); });
}

std::shared_ptr<const IdTextMap> spell_subtype_names()
{
    return once(g_spells, [] { return load_default_map(SPELL_SUBTYPES_FILE, true); });
}

std::shared_ptr<const IdTextMap> onhit_spell_subtype_names()
{
    return once(g_onhit, [] { return load_default_map(ONHIT_SPELL_SUBTYPES_FILE, true); });
}

std::shared_ptr<const IdTextMap> skill_subtype_names()
{
    // Skills have no file of their own here; the map is built from the default character
    // reference, while the lock for this slot is held.
    return once(g_skills, [] { return skill_map(default_reference()); });
}

std::shared_ptr<const IdTextMap> spell_level_names()
{
    return once(g_levels, [] { return load_default_map(SPELL_LEVELS_FILE, false); });
}

const PropertyVocabulary& default_property_vocabulary()
{
    // Built on first use; the heavy subtype maps behind it are shared with the accessors above.
    static const PropertyVocabulary vocabulary = [] {
        PropertyVocabulary v;
        // Called for its side effect: it fills g_names, which the next line copies. Without it the
        // names could still be null, as this accessor returns a plain reference and not the shared
        // pointer.
        default_property_names();
        v.names = g_names;
        v.feats = feat_subtype_names();
        v.spells = spell_subtype_names();
        v.onhit_spells = onhit_spell_subtype_names();
        v.skills = skill_subtype_names();
        v.spell_levels = spell_level_names();
        v.reference = &default_reference();
        return v;
    }();
    return vocabulary;
}

namespace
{

// The cost table's label for the CostValue, trimmed; absent without tables, on any failure of
// theirs, or when the table has no such row.
std::optional<QString> cost_option(const ItemProperty& prop, const CostOptionsSource* tables)
{
    if (!tables) return std::nullopt;
    IdTextMap options;
    try {
        options = tables->cost_options(prop.cost_table);
    } catch (...) {
        return std::nullopt; // the property is then described by its numbers
    }
    const auto it = options.find(prop.cost_value);
    if (it == options.end()) return std::nullopt;
    // A row whose label is blank gives an empty string, not an absent value, so callers have to
    // check for both.
    return it->second.trimmed();
}

bool is_magnitude(const QString& label)
{
    // A bare magnitude (+5, 2.5, 50%) or "Random" says nothing a "+N" would not.
    static const QRegularExpression magnitude(QStringLiteral("\\A(?:random|[+-]?[0-9]+(?:\\.[0-9]+)?%?)\\z"),
                                              QRegularExpression::CaseInsensitiveOption);
    // The pattern spans the whole label, so "1d6" and "Bonus 14" are not magnitudes although they
    // contain digits.
    return magnitude.match(label).hasMatch();
}

// The value the cost table gives the CostValue when it is not the row's own "+N": "10%" for
// weight reduction row 5, "-3" for penalty row 3, "14" for spell resistance row 2. The label is
// a bare magnitude (the talk table's text) or one word and a magnitude ("Bonus 14", "Penalty -3":
// the table's own labels, read when no talk table names the row).
std::optional<QString> table_value(const ItemProperty& prop, const CostOptionsSource* tables)
{
    // Only 65535 is turned away here. A CostValue of 0 goes on to the lookup, since row 0 of a
    // table may hold a value of its own.
    if (prop.cost_value == NO_COST_VALUE) return std::nullopt;
    const std::optional<QString> label = cost_option(prop, tables);
    if (!label) return std::nullopt;
    // Only the number is captured, so "Penalty -3" gives "-3". "1d6" fails because a leading word
    // must be letters followed by a space.
    static const QRegularExpression value(
        QStringLiteral("\\A(?:[A-Za-z]+ +)?([+-]?[0-9]+(?:\\.[0-9]+)?%?)\\z"));
    const QRegularExpressionMatch match = value.match(*label);
    if (!match.hasMatch()) return std::nullopt;
    const QString text = match.captured(1);
    // Compares the label with the row number. "+5" in row 5 is dropped, as the caller's own "+5"
    // says the same; "-3" in row 3 and "14" in row 2 differ and are kept. "10%" and "2.5" do not
    // parse as whole numbers, so they are kept whatever the row.
    bool whole = false;
    const qint64 number = QStringView(text).mid(text.startsWith(u'+') ? 1 : 0).toLongLong(&whole);
    if (whole && number == prop.cost_value) return std::nullopt;
    return text;
}

bool is_signed(const QString& value)
{
    return value.startsWith(u'+') || value.startsWith(u'-');
}

// A subject's magnitude after it: the table's value when it differs from the row, else "+N".
QString with_value(const QString& line, const ItemProperty& prop, const CostOptionsSource* tables)
{
    if (const std::optional<QString> value = table_value(prop, tables))
        return line + QLatin1Char(' ') + *value;
    return with_cost(line, prop);
}

} // namespace

QString cost_label(const ItemProperty& prop, const CostOptionsSource* tables)
{
    const std::optional<QString> label = cost_option(prop, tables);
    if (!label || label->isEmpty() || is_magnitude(*label)) return QString();
    return *label;
}

// The first matching branch returns. The type groups and CHART_PROPS share no number at present,
// so a type has one branch; a type added to two of them would be handled by the earlier one. An
// unknown type is still described, for example as "Property 999".
QString describe_property(const ItemProperty& prop, const PropertyVocabulary& v,
                          const CostOptionsSource* tables)
{
    const qint64 type = prop.property_name;
    const QString* own_name = find(v.names, type);
    const QString n = own_name ? *own_name : QStringLiteral("Property %1").arg(type);
    const CharacterReference& reference = v.reference ? *v.reference : default_reference();

    if (in(CLASS_PROPERTY_TYPES, type)) return n + QStringLiteral(": ") + class_name(prop.subtype, reference);
    // This branch and the next print the CostValue as it is, without a plus and even when it is 0,
    // which with_cost would hide.
    if (in(BONUS_SPELL_SLOT_TYPES, type))
        return QStringLiteral("%1 %2: %3")
            .arg(n)
            .arg(prop.cost_value)
            .arg(class_name(prop.subtype, reference));
    if (in(SPELL_LEVEL_TYPES, type)) return QStringLiteral("%1 %2").arg(n).arg(prop.cost_value);
    if (in(ABILITY_TYPES, type))
        return with_value(named(n, find_label(ABILITY_SUBTYPES, prop.subtype)), prop, tables);
    if (in(SKILL_TYPES, type)) return with_value(named(n, find(v.skills, prop.subtype)), prop, tables);
    if (in(DAMAGE_TYPES, type)) {
        // The amount has three sources: fixed percent steps (CostValue 3 gives "25%"), a formula
        // for resistance, and the cost table for the rest. Resistance outside 1 to 10 also falls
        // through to the cost table. A percent type with an unlisted step shows no amount.
        QString line = named(n, find_label(DAMAGE_SUBTYPES, prop.subtype));
        if (in(DAMAGE_PERCENT_TYPES, type)) {
            if (const char* step = find_label(IMMUNITY_STEPS, prop.cost_value))
                line += QLatin1Char(' ') + QString::fromUtf8(step);
        } else if (in(DAMAGE_RESIST_TYPES, type) && prop.cost_value >= 1 && prop.cost_value <= 10) {
            // Rows 1 to 10 stand for steps of five, so a CostValue of 2 reads "10/-" and 10 reads
            // "50/-".
            line += QStringLiteral(" %1/-").arg(5 * prop.cost_value);
        } else if (const std::optional<QString> amount = cost_option(prop, tables)) {
            // The damage a bonus adds is its cost table's row: "1d6", or "6" for a flat +6. Only
            // the game's own tables know it, so without them the line names the type alone.
            if (const std::optional<int> flat = parse_int_cell(*amount))
                line += *flat < 0 ? QStringLiteral(" %1").arg(*flat) : QStringLiteral(" +%1").arg(*flat);
            else if (!amount->isEmpty() && !is_magnitude(*amount))
                line += QLatin1Char(' ') + *amount;
        }
        return line;
    }
    // The CostValue is ignored, since bonus feats carry no magnitude there.
    if (type == BONUS_FEAT_TYPE) return named(n, find(v.feats, prop.subtype));
    if (type == CAST_SPELL_TYPE) {
        const char* uses = find_label(SPELL_USES, prop.cost_value);
        // Checked before the spell map, so these subtypes are labelled from the table even if the
        // map has them too. The property's own name is left out: subtype 359 with CostValue 13
        // reads "Activate Item — unlimited use".
        if (const char* label = find_label(ACTIVATE_ITEM_SUBTYPES, prop.subtype)) {
            QString line = QString::fromUtf8(label);
            if (uses) line += QStringLiteral(" \u2014 ") + QString::fromUtf8(uses);
            return line;
        }
        const QString* spell = find(v.spells, prop.subtype);
        // An unknown spell gives the bare property name, and the uses are dropped with it.
        if (!spell) return n;
        // Level and uses are each optional; the brackets appear only if one is known, as in
        // "(level 5, 1 use/day)".
        QStringList details;
        if (const QString* level = find(v.spell_levels, prop.subtype))
            details.append(QStringLiteral("level ") + *level);
        if (uses) details.append(QString::fromUtf8(uses));
        QString line = n + QStringLiteral(": ") + *spell;
        if (!details.isEmpty())
            line += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
        return line;
    }
    if (type == ONHIT_CAST_SPELL_TYPE) return named(n, find(v.onhit_spells, prop.subtype));
    if (const ChartProperty* chart = chart_property(type)) {
        // 65535 marks a missing subtype and is kept away from the chart lookup, leaving just the
        // property name.
        const char* label =
            prop.subtype == NO_SUBTYPE ? nullptr : find_label(chart_rows(chart->chart), prop.subtype);
        const QString line = named(n, label);
        if (chart->bonus) return with_value(line, prop, tables);
        // Without the bonus flag the row is no bonus to show, but a penalty's table still says
        // how much it takes away ("Decreased AC: Dodge -2").
        const std::optional<QString> value = table_value(prop, tables);
        // Only a signed value is added. An unsigned one, such as "14", is left out because it does
        // not read as an amount taken away.
        return value && is_signed(*value) ? line + QLatin1Char(' ') + *value : line;
    }
    // Types outside every group end here and try the table's value, then its label, then a plain
    // "+N". A signed value follows a space ("-3"), an unsigned one a colon (": 10%").
    if (const std::optional<QString> value = table_value(prop, tables))
        return n + (is_signed(*value) ? QStringLiteral(" ") : QStringLiteral(": ")) + *value;
    const QString label = cost_label(prop, tables);
    // A label with a colon of its own is set off by a dash, so the line does not chain two colons.
    if (!label.isEmpty())
        return n + (label.contains(QLatin1Char(':')) ? QStringLiteral(" \u2014 ") : QStringLiteral(": ")) +
               label;
    // Flags storing 65535 or 0 come out as the name alone.
    return with_cost(n, prop);
}

QString describe_property(const ItemProperty& prop, const IdTextMap& names, const CostOptionsSource* tables)
{
    // Copies the shared pointers, not the maps. The replacement pointer owns nothing, so `names`
    // has to live until this call returns, and `v` must not be kept beyond it.
    PropertyVocabulary v = default_property_vocabulary();
    // The caller's names stand in for the shipped ones; nothing is copied.
    v.names = std::shared_ptr<const IdTextMap>(std::shared_ptr<const IdTextMap>(), &names);
    return describe_property(prop, v, tables);
}

QString describe_property(const ItemProperty& prop)
{
    // No cost tables are passed, so damage bonuses name their type without an amount and other
    // magnitudes fall back to the CostValue.
    return describe_property(prop, default_property_vocabulary());
}

QStringList describe_properties(const std::vector<ItemProperty>& props)
{
    QStringList lines;
    lines.reserve(qsizetype(props.size()));
    for (const ItemProperty& prop : props)
        lines.append(describe_property(prop));
    return lines;
}

// The labels are fixed text and do not come from the vocabulary; only the skill list does. With a
// null skill map, Skill Bonus is still offered but has no subtypes to choose from.
std::vector<PropertyTemplate> addable_properties(const PropertyVocabulary& v)
{
    IdTextMap abilities;
    for (const IdName& row : ABILITY_SUBTYPES)
        abilities[row.id] = QString::fromUtf8(row.name);
    const IdTextMap skills = v.skills ? *v.skills : IdTextMap{};
    using Range = std::optional<std::pair<qint64, qint64>>;
    const Range flag = std::nullopt;
    // Each row gives the property type, cost table, label, subtypes and CostValue range. The type
    // numbers must agree with the groups and charts that describe_property uses, or an added
    // property would be described as something else.
    return {
        {0, 1, QStringLiteral("Ability Bonus"), abilities, Range({1, 12})},
        {1, 2, QStringLiteral("AC Bonus"), {}, Range({1, 20})},
        {56, 2, QStringLiteral("Attack Bonus"), {}, Range({1, 20})},
        {6, 2, QStringLiteral("Enhancement Bonus"), {}, Range({1, 20})},
        {52, 25, QStringLiteral("Skill Bonus"), skills, Range({1, 50})},
        {40, 2, QStringLiteral("Universal Saving Throws"), {}, Range({1, 20})},
        {51, 2, QStringLiteral("Regeneration"), {}, Range({1, 20})},
        {67, 2, QStringLiteral("Vampiric Regeneration"), {}, Range({1, 20})},
        {35, 0, QStringLiteral("Haste"), {}, flag},
        {43, 0, QStringLiteral("Keen"), {}, flag},
        {71, 0, QStringLiteral("True Seeing"), {}, flag},
        {75, 0, QStringLiteral("Freedom of Movement"), {}, flag},
        {38, 0, QStringLiteral("Improved Evasion"), {}, flag},
        {26, 0, QStringLiteral("Darkvision"), {}, flag},
    };
}

std::vector<PropertyTemplate> addable_properties()
{
    return addable_properties(default_property_vocabulary());
}

bool is_script_activated(const ItemProperty& prop)
{
    // The type has to be tested too, as the same subtype number means something else under another
    // property type.
    return prop.property_name == CAST_SPELL_TYPE &&
           find_label(ACTIVATE_ITEM_SUBTYPES, prop.subtype) != nullptr;
}

bool is_onhit_unique_power(const ItemProperty& prop)
{
    return prop.property_name == ONHIT_CAST_SPELL_TYPE && prop.subtype == ONHIT_UNIQUE_POWER_SUBTYPE;
}

bool is_tag_script_power(const ItemProperty& prop)
{
    return is_script_activated(prop) || is_onhit_unique_power(prop);
}

bool is_cast_spell(const ItemProperty& prop)
{
    // Also true for the script-activated subtypes, so callers that treat those apart need to test
    // is_script_activated as well.
    return prop.property_name == CAST_SPELL_TYPE;
}

// Decided by the type alone; the CostValue is not looked at. The groups have to stay in step with
// the branches of describe_property.
bool editable_magnitude(const ItemProperty& prop)
{
    const qint64 type = prop.property_name;
    if (in(ABILITY_TYPES, type) || in(SKILL_TYPES, type)) return true;
    // The chart's bonus flag settles it: type 40 is editable, while type 49, which uses the same
    // chart, is not.
    if (const ChartProperty* chart = chart_property(type)) return chart->bonus;
    if (in(CLASS_PROPERTY_TYPES, type) || in(BONUS_SPELL_SLOT_TYPES, type) || in(SPELL_LEVEL_TYPES, type) ||
        in(DAMAGE_TYPES, type) || type == BONUS_FEAT_TYPE || type == CAST_SPELL_TYPE ||
        type == ONHIT_CAST_SPELL_TYPE)
        return false;
    // A type found in no group or chart counts as editable, so a new type whose CostValue is a
    // table row and not an amount has to be added to the list above.
    return true;
}

QString activation_note(const QString& tag)
{
    // An empty tag leaves out the dash and the quotes together, so the sentence still ends
    // cleanly. The tag is joined by concatenation, so a "%1" inside it stays literal text.
    const QString tag_part =
        tag.isEmpty() ? QString() : QStringLiteral(" \u2014 \u201C") + tag + QStringLiteral("\u201D");
    return QStringLiteral(
               "The module's own script decides what this does \u2014 it is not recorded on the item or "
               "anywhere in the save. Using the item fires the module's OnActivateItem event, which "
               "recognises it by its tag") +
           tag_part + QStringLiteral(". Two items with this property can do entirely unrelated things.");
}

} // namespace brinmarch
