/*
 * Turns the local variables on an item into a list of composite bonuses, and derives two views
 * from it: ability bonuses by ability, and the distinct template names. Variables are first
 * gathered by name; the ledger's numbered name list then picks which of them are bonuses and in
 * what order, with a search by name prefix when that list yields nothing. Each call reads the item
 * afresh and nothing is cached.
 */
#include "brinmarch/rules/prc_registry.h"

#include "brinmarch/formats/abilities.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_text.h"

#include <QHash>
#include <QSet>

#include <climits>
#include <map>

namespace brinmarch
{
namespace
{

// The pointers refer into the item's own list, so the item must outlive this and stay unmodified
// meanwhile.
struct Variables {
    QHash<QString, const GffStruct*> by_name;
    std::vector<QString> order; // first-seen order of names
};

Variables variables_of(const GffStruct& item)
{
    Variables vars;
    const GffList* table = item.get_list("VarTable");
    if (!table) return vars;
    for (const GffStruct& entry : table->structs) {
        const Bytes* name = entry.get_bytes("Name");
        if (!name || name->isEmpty()) continue;
        const QString key = gff_text::decode(*name);
        // A repeated name keeps its first place in the order but takes its value from the last
        // entry.
        if (!vars.by_name.contains(key)) vars.order.push_back(key);
        vars.by_name.insert(key, &entry); // a later entry of the same name wins
    }
    return vars;
}

std::optional<qint64> int_value(const GffStruct& entry)
{
    if (auto v = entry.get_int("Value")) return *v;
    return std::nullopt;
}

// Used for the ledger's count, which may be stored as an integer or as text such as " 12 "; bonus
// values go through int_value and must be integers.
std::optional<qint64> int_of_text_or_int(const GffStruct& entry)
{
    if (auto v = entry.get_int("Value")) return *v;
    if (const Bytes* text = entry.get_bytes("Value")) {
        bool ok = false;
        const qint64 n = gff_text::decode(*text).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

QString text_value(const GffStruct& entry)
{
    if (const Bytes* text = entry.get_bytes("Value")) return gff_text::decode(*text);
    return {};
}

// Matches without regard to case and returns the spelling in ABILITY_FIELDS, so "STR" and "str"
// end up under one key.
QString ability_of_suffix(const QString& suffix)
{
    const QString lower = suffix.toLower();
    for (const char* f : ABILITY_FIELDS)
        if (lower == QString::fromLatin1(f).toLower()) return QString::fromLatin1(f);
    return {};
}

bool letters_only(const QString& s)
{
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (!c.isLetter()) return false;
    return true;
}

} // namespace

std::vector<CompositeBonus> read_registry(const GffStruct* item)
{
    std::vector<CompositeBonus> out;
    if (!item) return out;
    const Variables vars = variables_of(*item);
    if (vars.by_name.isEmpty()) return out;

    std::vector<QString> names;
    qint64 count = 0;
    // A missing or unreadable count is 0, which rules out every index below and leaves the prefix
    // search.
    if (const GffStruct* c = vars.by_name.value(QStringLiteral("PRC_CBon_Names"))) count = int_of_text_or_int(*c).value_or(0);
    // Walk the index variables that exist rather than 0..count, so a huge count costs nothing.
    std::map<qint64, QString> indexed;
    const QString prefix = QStringLiteral("PRC_CBon_Names_");
    for (const QString& key : vars.order) {
        if (!key.startsWith(prefix)) continue;
        bool ok = false;
        const qint64 i = key.mid(prefix.size()).toLongLong(&ok);
        // Comparing with the number written back rejects forms such as "01" or "+1", so two
        // variables cannot claim the same index.
        if (!ok || i < 0 || i >= count || QString::number(i) != key.mid(prefix.size())) continue;
        const QString name = text_value(*vars.by_name.value(key));
        if (!name.isEmpty()) indexed[i] = name;
    }
    // The map runs in ascending index order, whatever order the variables had; gaps are passed
    // over.
    for (const auto& [i, name] : indexed) names.push_back(name);
    if (names.empty())
        for (const QString& name : vars.order)
            if (name.startsWith(QLatin1String("Template_"))) names.push_back(name);

    for (const QString& name : names) {
        const GffStruct* entry = vars.by_name.value(name);
        if (!entry) continue;
        const auto value = int_value(*entry);
        // The range is checked before the narrowing to int, which would otherwise change the
        // value.
        if (!value || *value < INT_MIN || *value > INT_MAX) continue;
        CompositeBonus bonus{name, int(*value), {}, {}};
        if (name.startsWith(QLatin1String("Template_"))) {
            // "Template_Half_Fiend_Str" leaves "Half_Fiend_Str", and the last underscore splits it
            // into source "Half Fiend" and ability "Str". Splitting at the first one would break
            // names of several words.
            const QString rest = name.mid(9);
            const qsizetype last = rest.lastIndexOf(u'_');
            if (last > 0) {
                const QString final_part = rest.mid(last + 1);
                if (letters_only(final_part)) {
                    // A suffix of letters that is no ability still sets the source and leaves the
                    // ability empty, so template_names lists it and ability_sources does not.
                    bonus.source = rest.left(last).replace(u'_', u' ');
                    bonus.ability = ability_of_suffix(final_part);
                }
            }
        }
        out.push_back(std::move(bonus));
    }
    return out;
}

AbilitySources ability_sources(const GffStruct& item)
{
    AbilitySources out;
    for (const CompositeBonus& b : read_registry(&item))
        if (b.is_ability() && b.value != 0) out[b.ability].emplace_back(b.source, b.value);
    return out;
}

std::vector<QString> template_names(const GffStruct& item)
{
    std::vector<QString> out;
    QSet<QString> seen;
    for (const CompositeBonus& b : read_registry(&item))
        if (!b.source.isEmpty() && !seen.contains(b.source)) {
            seen.insert(b.source);
            out.push_back(b.source);
        }
    return out;
}

} // namespace brinmarch
