/*
 * Turns the label and raw value of a GFF field into a readable title, with a description for feats
 * and spells. field_meaning narrows the value to an int, then tries the labels backed by a 2DA,
 * then the fixed word lists and the names a FieldNames object supplies; whatever matches no label,
 * or fails a check on the way, gives no meaning. ReferenceFieldNames is the FieldNames that
 * forwards to the character reference and the built-in tables. is_reserved_label stands apart and
 * judges 2DA row labels by their text alone.
 */
#include "brinmarch/game_data/raw_field_meaning.h"

#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/item_names.h"

#include "brinmarch/game_data/table_reader.h"

#include <array>
#include <limits>

namespace brinmarch
{

namespace
{

// Takes only the two 64-bit integer alternatives of the value; anything else, text and floats
// included, gives none.
std::optional<int> integer_of(const GffValue& value)
{
    std::int64_t v = 0;
    if (const auto* i = std::get_if<std::int64_t>(&value))
        v = *i;
    else if (const auto* u = std::get_if<std::uint64_t>(&value)) {
        // Compared while still unsigned: after the cast the largest uint64 would be -1 and pass
        // the range check below as an id.
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        v = static_cast<std::int64_t>(*u);
    } else
        return std::nullopt;
    // No table has an id beyond int range; such a value names nothing.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

// Ties a GFF label to the 2DA whose row number it stores, and to the noun that opens the title.
struct TableField {
    const char* label;
    const char* table;
    const char* noun;
};

constexpr std::array<TableField, 4> TABLE_FIELDS{{
    {"Appearance_Type", "appearance", "Appearance"},
    {"SoundSetFile", "soundset", "Sound set"},
    {"Phenotype", "phenotype", "Phenotype"},
    {"CreatureSize", "creaturesize", "Creature size"},
}};

// Indexed by the field's value, so the order of the words is part of the data: 1 is "Female".
constexpr std::array<const char*, 5> GENDER_WORDS{"Male", "Female", "Both", "Other", "None"};
constexpr std::array<const char*, 6> ABILITY_NAMES{"Strength",     "Dexterity", "Constitution",
                                                   "Intelligence", "Wisdom",    "Charisma"};

// Builds the title from the row's label cell: value 5 with the label "Old_Guard" in the appearance
// table gives "Appearance #5: Old Guard". A missing stack, table, row, label column or label gives
// none.
std::optional<FieldMeaning> table_meaning(const TableField& field, int value, const TableReader* stack)
{
    if (!stack) return std::nullopt;
    const std::optional<Table2da> table = stack->read_2da(QString::fromLatin1(field.table));
    if (!table) return std::nullopt;
    const std::optional<Table2da::RowView> row = table->row(value);
    if (!row) return std::nullopt;
    // The first column called label in any case (column_index_ci would give the last).
    const QStringList& columns = table->columns();
    qsizetype position = -1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].compare(QLatin1String("label"), Qt::CaseInsensitive) == 0) {
            position = i;
            break;
        }
    }
    // The position comes from the table's header, so it is checked against this row's own cell
    // count before cell_at uses it.
    if (position < 0 || position >= row->cell_count()) return std::nullopt;
    const QStringView cell = row->cell_at(position);
    if (Table2da::is_unset(cell)) return std::nullopt;
    QString label = cell.toString();
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    // The label is put in last, so a "%1" inside it stays as text and is not taken for a
    // placeholder.
    return FieldMeaning{QStringLiteral("%1 #%2: %3").arg(QLatin1String(field.noun)).arg(value).arg(label),
                        QString()};
}

// The prefix brings its own trailing space or "#". It is decoded as UTF-8 because two callers pass
// an en dash.
FieldMeaning titled(const char* prefix, int value, const QString& name,
                    const QString& description = QString())
{
    return {QString::fromUtf8(prefix) + QString::number(value) + QStringLiteral(": ") + name, description};
}

} // namespace

std::optional<FieldMeaning> field_meaning(const QString& label, const GffValue& value,
                                          const FieldNames& names, const TableReader* stack)
{
    const std::optional<int> id = integer_of(value);
    if (!id) return std::nullopt;
    const int v = *id;

    // Labels match whole and in exact case. A label found here is settled by its table, even when
    // that yields nothing.
    for (const TableField& field : TABLE_FIELDS)
        if (label == QLatin1String(field.label)) return table_meaning(field, v, stack);

    if (label == QLatin1String("Gender")) {
        // The value comes straight from the file, so it is bounded before it indexes the array.
        if (v < 0 || v >= int(GENDER_WORDS.size())) return std::nullopt;
        return FieldMeaning{QStringLiteral("Gender: ") + QLatin1String(GENDER_WORDS[v]), QString()};
    }
    if (label == QLatin1String("GoodEvil")) return titled("Good\u2013Evil ", v, good_evil_word(v));
    if (label == QLatin1String("LawfulChaotic")) return titled("Law\u2013Chaos ", v, lawful_chaotic_word(v));
    if (label == QLatin1String("Feat"))
        return titled("Feat #", v, names.feat_name(v), names.feat_description(v));
    if (label == QLatin1String("Spell"))
        return titled("Spell #", v, names.spell_name(v), names.spell_description(v));
    if (label == QLatin1String("Class") || label == QLatin1String("LvlStatClass"))
        return titled("Class #", v, names.class_name(v));
    if (label == QLatin1String("Race") || label == QLatin1String("Subrace"))
        return titled("Race #", v, names.race_name(v));
    if (label == QLatin1String("LvlStatAbility")) {
        // Same bound as for Gender; a value of 1 reads "Ability raised at this level: Dexterity".
        if (v < 0 || v >= int(ABILITY_NAMES.size())) return std::nullopt;
        return FieldMeaning{
            QStringLiteral("Ability raised at this level: ") + QLatin1String(ABILITY_NAMES[v]), QString()};
    }
    if (label == QLatin1String("Skill")) return titled("Skill #", v, names.skill_name(v));
    if (label == QLatin1String("BaseItem")) {
        const std::optional<QString> type = names.base_item_type(v);
        // An unknown base item gets no meaning at all, not a title without a name.
        if (!type) return std::nullopt;
        return titled("Base item #", v, *type);
    }
    return std::nullopt;
}

// A missing label counts as empty and so as reserved. Spaces become underscores first, so "Deleted
// Row" matches by its start and "Foo Reserved" by its end; the underscore asked for in "_reserved"
// keeps "unreserved" out.
bool is_reserved_label(const std::optional<QString>& label)
{
    QString text = label.value_or(QString()).trimmed().toLower();
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    return text.isEmpty() || text == QLatin1String("****") || text.startsWith(QLatin1String("deleted")) ||
           text.startsWith(QLatin1String("reserved")) || text.endsWith(QLatin1String("_reserved")) ||
           text.endsWith(QLatin1String("_padding")) || text == QLatin1String("padding");
}

} // namespace brinmarch

namespace brinmarch {

QString ReferenceFieldNames::feat_name(int id) const { return m_reference.feat_name(id); }
QString ReferenceFieldNames::feat_description(int id) const { return m_reference.feat_description(id); }
QString ReferenceFieldNames::spell_name(int id) const { return m_reference.spell_name(id); }
QString ReferenceFieldNames::spell_description(int id) const { return m_reference.spell_description(id); }
QString ReferenceFieldNames::skill_name(int id) const { return m_reference.skill_name(id); }
// The namespace is spelled out because the plain name would find this member, which takes one
// argument, and hide the free function.
QString ReferenceFieldNames::class_name(int id) const { return brinmarch::class_name(id, m_reference); }
QString ReferenceFieldNames::race_name(int id) const { return brinmarch::race_name(id, m_reference); }
std::optional<QString> ReferenceFieldNames::base_item_type(int id) const { return brinmarch::base_item_type(id); }

} // namespace brinmarch
