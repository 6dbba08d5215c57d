/*
 * Explains a character's ability scores as a stored base plus the parts that race, classes and
 * equipped items add. RaceTable and ClassTable load their tables on first use and keep the
 * outcome, a failed read included. ability_breakdown asks them by race and class id, sums the
 * bonuses of each equipped item, offsets what exceeds the item limit with a negative part and
 * sorts the parts. Numbers from the record are range-checked or clamped on the way, so the int
 * results cannot wrap.
 */
#include "brinmarch/rules/ability_breakdown.h"

#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/table_reader.h"
#include "brinmarch/rules/prc_registry.h"

#include <algorithm>
#include <climits>

namespace brinmarch
{
namespace
{


// No reader, no table and a failed read all end as an empty table, so the callers get a pointer
// they can dereference and cache.
std::shared_ptr<Table2da> read_or_empty(const TableReader* reader, const QString& name)
{
    std::optional<Table2da> t;
    if (reader) {
        try {
            t = reader->read_2da(name);
        } catch (const std::exception&) {
            t.reset(); // an unreadable table reads as empty, and is not retried
        }
    }
    return std::make_shared<Table2da>(t ? std::move(*t) : Table2da());
}

// A label cell of Half_Orc reads "Half Orc". A missing or unset cell gives an empty text, which
// ability_breakdown replaces by the id.
QString label_cell(const Table2da& table, int row)
{
    const auto cell = table.cell(row, u"Label");
    if (!cell || Table2da::is_unset(*cell)) return {};
    return cell->toString().replace(u'_', u' ');
}

} // namespace

RaceTable::RaceTable(std::shared_ptr<const TableReader> reader) : m_reader(std::move(reader)) {}
RaceTable::RaceTable(const HakStack& stack) : m_reader(std::make_shared<HakStack>(stack)) {}
RaceTable::~RaceTable() = default;

const Table2da& RaceTable::table() const
{
    // A set pointer marks the read as done, even when the table came out empty. The cache fills
    // inside a const method and takes no lock.
    if (!m_table) m_table = read_or_empty(m_reader.get(), QStringLiteral("racialtypes"));
    return *m_table;
}

bool RaceTable::available() const { return !table().empty(); }
int RaceTable::row_count() const { return int(table().size()); }
bool RaceTable::has_race(int race) const { return table().contains(race); }
QString RaceTable::label(int race) const { return label_cell(table(), race); }

AbilityMap RaceTable::adjustments(int race) const
{
    AbilityMap out;
    const Table2da& t = table();
    if (!t.contains(race)) return out;
    // The file's own column order is Str Dex Int Cha Wis Con, so adjustments go by name only.
    for (const char* field : ABILITY_FIELDS) {
        const auto cell = t.cell(race, QString::fromLatin1(field) + QLatin1String("Adjust"));
        if (!cell) continue;
        const auto v = parse_int_cell(*cell);
        if (v && *v != 0) out[QString::fromLatin1(field)] = *v;
    }
    return out;
}

ClassTable::ClassTable(std::shared_ptr<const TableReader> reader) : m_reader(std::move(reader)) {}
ClassTable::ClassTable(const HakStack& stack) : m_reader(std::make_shared<HakStack>(stack)) {}
ClassTable::~ClassTable() = default;

const Table2da& ClassTable::classes() const
{
    if (!m_classes) m_classes = read_or_empty(m_reader.get(), QStringLiteral("classes"));
    return *m_classes;
}

bool ClassTable::available() const { return !classes().empty(); }
QString ClassTable::label(int class_id) const { return label_cell(classes(), class_id); }

QString ClassTable::stat_gain_table(int class_id) const
{
    const auto cell = classes().cell(class_id, u"StatGainTable");
    if (!cell || Table2da::is_unset(*cell)) return {};
    return cell->toString();
}

// Gives null for a table that could not be had, and stores that answer too, so it is not asked for
// again. The pointer aims into a map node and stays valid while other tables are added.
const Table2da* ClassTable::stat_table(const QString& name) const
{
    auto it = m_stat_tables.find(name);
    if (it == m_stat_tables.end()) {
        std::optional<Table2da> t;
        if (m_reader) {
            try {
                t = m_reader->read_2da(name);
            } catch (const std::exception&) {
                t.reset(); // a table not read adds nothing, as one not given
            }
        }
        it = m_stat_tables.emplace(name, std::move(t)).first;
    }
    return it->second ? &*it->second : nullptr;
}

AbilityMap ClassTable::gains(int class_id, int level) const
{
    AbilityMap out;
    if (level <= 0) return out;
    const QString name = stat_gain_table(class_id);
    if (name.isEmpty()) return out;
    const Table2da* t = stat_table(name);
    if (!t) return out;
    for (const Table2da::RowView row : *t) {
        std::optional<int> row_level;
        if (const auto cell = row.cell(u"Level")) row_level = parse_int_cell(*cell);
        // Without a readable Level cell the row's position counts: row 0 is level 1, row 4 is
        // level 5. The 64-bit sum keeps the + 1 from overflowing.
        const qint64 at = row_level ? qint64(*row_level) : qint64(row.index()) + 1;
        // Rows need not be in level order, so one beyond the level is skipped and does not end the
        // walk.
        if (at > level) continue;
        for (const char* field : ABILITY_FIELDS) {
            const auto cell = row.cell(QString::fromLatin1(field));
            if (!cell) continue;
            const auto v = parse_int_cell(*cell);
            if (!v || *v == 0) continue;
            int& sum = out[QString::fromLatin1(field)];
            sum = int(std::clamp<qint64>(qint64(sum) + *v, INT_MIN, INT_MAX));
        }
    }
    // Gains can cancel out, say +2 at one level and -2 at a later one; dropping the zero keeps an
    // empty part out of the breakdown.
    for (auto it = out.begin(); it != out.end();) it = it->second == 0 ? out.erase(it) : std::next(it);
    return out;
}

int AbilityTotal::added() const
{
    qint64 sum = 0;
    for (const Component& c : components) sum += c.amount;
    // Half the int range on each side leaves room for the base, which ability_breakdown holds to
    // the same bounds, so total() cannot overflow.
    return int(std::clamp<qint64>(sum, INT_MIN / 2, INT_MAX / 2));
}

std::vector<Component> AbilityTotal::of_kind(ComponentKind kind) const
{
    std::vector<Component> out;
    for (const Component& c : components)
        if (c.kind == kind) out.push_back(c);
    return out;
}

std::vector<std::pair<int, int>> character_classes(const GffStruct& player)
{
    std::vector<std::pair<int, int>> out;
    const GffList* list = player.get_list("ClassList");
    if (!list) return out;
    for (const GffStruct& entry : list->structs) {
        const auto cls = entry.get_int("Class");
        const auto level = entry.get_int("ClassLevel");
        // A negative level passes this test, but ClassTable::gains answers it with nothing.
        if (!cls || !level || *level == 0) continue;
        if (*cls < INT_MIN || *cls > INT_MAX || *level < INT_MIN || *level > INT_MAX) continue;
        out.emplace_back(int(*cls), int(*level));
    }
    return out;
}

// Each source is passed over when its text is empty, not only when it is missing, and an exception
// from the namer counts as no answer.
QString item_label(const GffStruct& item, const ItemNamer& item_namer, const QString& fallback)
{
    if (item_namer) {
        try {
            if (const auto name = item_namer(item); name && !name->isEmpty()) return *name;
        } catch (...) {
            // a namer that fails is no answer
        }
    }
    if (const LocString* loc = item.get_locstring("LocalizedName")) {
        const QString text = gff_text::decode(loc->text());
        if (!text.isEmpty()) return text;
    }
    if (const Bytes* tag = item.get_bytes("Tag"); tag && !tag->isEmpty()) return gff_text::decode(*tag);
    return fallback;
}

std::vector<AbilityTotal> ability_breakdown(const GffStruct& player, const RaceTable* races,
                                            const ItemNamer& item_namer, const ClassTable* classes)
{
    std::vector<AbilityTotal> totals;
    std::map<QString, std::size_t> slot;
    for (const char* field : ABILITY_FIELDS) {
        AbilityTotal t;
        t.field = QString::fromLatin1(field);
        slot[t.field] = totals.size();
        totals.push_back(std::move(t));
    }
    // The at() call throws for a field outside ABILITY_FIELDS; adjustments and gains build their
    // keys from that same list.
    auto add = [&](const QString& field, Component c) { totals[slot.at(field)].components.push_back(std::move(c)); };

    if (races) {
        if (const auto race = player.get_int("Race"); race && *race >= INT_MIN && *race <= INT_MAX) {
            const int id = int(*race);
            if (races->has_race(id)) {
                QString label = races->label(id);
                if (label.isEmpty()) label = QStringLiteral("Race ") + QString::number(id);
                for (const auto& [field, amount] : races->adjustments(id)) add(field, {label, amount, ComponentKind::Race});
            }
        }
    }

    if (classes) {
        for (const auto& [cls, level] : character_classes(player)) {
            QString label = classes->label(cls);
            if (label.isEmpty()) label = QStringLiteral("Class ") + QString::number(cls);
            const QString source = label + u' ' + QString::number(level);
            for (const auto& [field, amount] : classes->gains(cls, level)) add(field, {source, amount, ComponentKind::Class});
        }
    }

    if (const GffList* equipped = player.get_list("Equip_ItemList")) {
        for (const GffStruct& item : equipped->structs) {
            // Summed over the whole item first, because the named sources are checked against the
            // item's total for an ability and not against single properties.
            std::map<QString, qint64> sums;
            if (const GffList* props = item.get_list("PropertiesList")) {
                for (const GffStruct& p : props->structs) {
                    // Comparing with an optional 0 also rejects a property that has no
                    // PropertyName. Subtype then indexes ABILITY_FIELDS, hence the 0 to 5 check,
                    // and CostValue is taken as the bonus itself.
                    if (p.get_int("PropertyName") != std::optional<std::int64_t>(0)) continue;
                    const auto sub = p.get_int("Subtype");
                    const auto cost = p.get_int("CostValue");
                    if (!sub || !cost || *sub < 0 || *sub > 5) continue;
                    qint64& s = sums[QString::fromLatin1(ABILITY_FIELDS[std::size_t(*sub)])];
                    s = std::clamp<qint64>(s + *cost, INT_MIN / 2, INT_MAX / 2);
                }
            }
            if (sums.empty()) continue;
            const AbilitySources sources = ability_sources(item);
            for (const auto& [field, sum] : sums) {
                const auto named = sources.find(field);
                if (named != sources.end() && !named->second.empty()) {
                    qint64 named_sum = 0;
                    for (const auto& [name, amount] : named->second) named_sum += amount;
                    // Named sources stand in for the item only when they add up exactly. Sources
                    // of 2 and 3 explain a sum of 5; against a sum of 6 the item is listed as one
                    // part and the ability is marked as not attributed.
                    if (named_sum == sum) {
                        for (const auto& [name, amount] : named->second) add(field, {name, amount, ComponentKind::Template});
                        continue;
                    }
                    totals[slot.at(field)].attributed = false;
                }
                add(field, {item_label(item, item_namer, QStringLiteral("item")), int(sum), ComponentKind::Item});
            }
        }
    }

    for (AbilityTotal& t : totals) {
        // Penalties count before the limit: items giving +15 and -2 make 13, so the limit part is
        // 12 - 13 = -1, while +15 and -4 make 11 and need none.
        qint64 from_items = 0;
        for (const Component& c : t.components)
            if (c.kind == ComponentKind::Template || c.kind == ComponentKind::Item) from_items += c.amount;
        if (from_items > ITEM_ABILITY_LIMIT)
            t.components.push_back({QStringLiteral("Item bonus limit (+%1)").arg(ITEM_ABILITY_LIMIT),
                                    int(ITEM_ABILITY_LIMIT - from_items), ComponentKind::Limit});
        // Kinds compare in enum order, so the limit part, pushed just above, lands last. Parts
        // with equal kind and source keep the order they were added in.
        std::stable_sort(t.components.begin(), t.components.end(), [](const Component& a, const Component& b) {
            if (a.kind != b.kind) return a.kind < b.kind;
            return a.source < b.source; // UTF-16 code units: plain character order
        });
        // A base that is missing or beyond half the int range leaves the field at 0; the bound
        // pairs with the clamp in added().
        if (const auto base = player.get_int(t.field.toLatin1()); base && *base >= INT_MIN / 2 && *base <= INT_MAX / 2)
            t.base = int(*base);
    }
    return totals;
}

// Integer division rounds toward zero, so scores below 10 are rounded down by hand: 7 gives d = -3
// and -(4 / 2) = -2, and 9 gives d = -1 and -(2 / 2) = -1.
int ability_modifier(int score)
{
    const int d = score - 10;
    return d >= 0 ? d / 2 : -((1 - d) / 2);
}

} // namespace brinmarch
