/*
 * Turns a character's worn gear, effects and skill ranks, with the game's tables, into the figures
 * a view can show. Item properties are routed to a category and subject, gathered into
 * BonusGroups, folded and ordered; the groups then work out their own sums, limits and texts on
 * demand. Skill totals join the stored rank, an ability modifier taken from the skills table and
 * the net skill properties of worn items. Other functions read effects, variables and creature
 * weapon slots straight from the save's structures. Tables read through a hak stack or the base
 * game folder are kept in function-level static memos, while a table that cannot be read is logged
 * and treated as empty.
 */
#include "quillmoor/views/derived_views.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_text.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_properties.h"
#include "brinmarch/natural_sort.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quillmoor
{

namespace
{

using brinmarch::ItemProperty;

// Serves as category and as subject for properties without a route, so all of them land in one
// group.
const QString OTHER = QStringLiteral("Other gear properties");

// One row sends a property number to its group. A row with a null subject needs a matching case in
// subject_of, or its properties take the subject of OTHER inside the row's own category.
struct Route {
    int property;
    const char* category;
    const char* subject; // null: worked out per property
};

// Searched from the top by route_of, so the first row for a number wins. The category strings are
// compared as text in BonusGroup::limit and applied and against CATEGORY_ORDER, so a reworded
// category here loses its limit and its place in the order.
constexpr std::array<Route, 25> ROUTING{{
    {0, "Ability scores", nullptr},
    {27, "Ability scores", nullptr},
    {1, "Armour class", "Armour class"},
    {28, "Armour class", nullptr},
    {6, "Attack & damage", "Enhancement bonus"},
    {56, "Attack & damage", "Attack bonus"},
    {74, "Attack & damage", "Massive criticals"},
    {77, "Attack & damage", "Monster damage"},
    {40, "Saving throws", nullptr},
    {49, "Saving throws", nullptr},
    {41, "Saving throws", nullptr},
    {50, "Saving throws", nullptr},
    {52, "Skills", nullptr},
    {29, "Skills", nullptr},
    {51, "Regeneration", "Regeneration"},
    {67, "Regeneration", "Vampiric regeneration"},
    {20, "Immunities & resistances", nullptr},
    {24, "Immunities & resistances", nullptr},
    {23, "Immunities & resistances", nullptr},
    {22, "Immunities & resistances", "Damage reduction"},
    {37, "Immunities & resistances", "Immunity"},
    {54, "Immunities & resistances", "Spell school immunity"},
    {53, "Immunities & resistances", "Spell immunity"},
    {39, "Immunities & resistances", "Spell resistance"},
    {12, "Feats granted by gear", "Feats granted by gear"},
}};

// Properties whose cost value is itself the amount. The others, such as 22 or 74, still appear as
// contributions but carry no amount and stay out of the sums.
constexpr std::array<int, 14> NUMERIC{0, 1, 6, 27, 28, 29, 40, 41, 49, 50, 51, 52, 56, 67};
// Stored as positive costs and negated by amount_of. An entry has an effect only if it is in
// NUMERIC too, because that list is tested first.
constexpr std::array<int, 5> PENALTY{27, 28, 29, 49, 50};

// Looked up both with the kind a base item gives and with the subtype of property 28, so a bonus
// and a penalty of one kind share a group. The word Dodge is also matched by BonusGroup::limit.
constexpr std::array<brinmarch::IdName, 5> ARMOUR_CLASS_TYPES{{
    {0, "Dodge"},
    {1, "Natural"},
    {2, "Armour"},
    {3, "Shield"},
    {4, "Deflection"},
}};

// Keyed by property number, not by subtype. It has a row for each of the three numbers that
// subject_of looks up here, so that lookup finds a name.
constexpr std::array<brinmarch::IdName, 3> DAMAGE_KINDS{{
    {20, "Damage immunity"},
    {24, "Damage vulnerability"},
    {23, "Damage resistance"},
}};

// A linear search, so the range need not be sorted.
template <class Range> bool holds(const Range& range, qint64 value)
{
    return std::find(range.begin(), range.end(), value) != range.end();
}

// Returns null for an unknown id, and the callers choose the fallback wording.
template <class Range> const char* name_in(const Range& rows, qint64 id)
{
    for (const brinmarch::IdName& row : rows)
        if (row.id == id) return row.name;
    return nullptr;
}

// Zero counts as positive and reads "+0".
QString signed_text(qint64 value)
{
    return value >= 0 ? QStringLiteral("+") + QString::number(value) : QString::number(value);
}

// Null means the property has no route. The pointer is into the constant table, so it stays valid
// for the life of the program.
const Route* route_of(qint64 property)
{
    for (const Route& r : ROUTING)
        if (r.property == property) return &r;
    return nullptr;
}

// Save-kind subtypes follow the game's iprp_savingthrow: 0 is every save, then Fortitude 1,
// Will 2, Reflex 3. A bonus to every save groups with the universal one so that it counts for
// each kind.
QString save_kind_subject(qint64 subtype)
{
    // The same text as the universal case in save_element_subject, so both fall into one group,
    // which gear_bonus_for_save then finds under this exact wording.
    if (subtype == 0 || subtype == brinmarch::NO_SUBTYPE) return QStringLiteral("Saving throws");
    const char* kind = name_in(brinmarch::CHART_BONUS_SAVESPEC, subtype);
    // The wording is a contract with gear_bonus_for_save, which builds "fortitude save" from the
    // kind and compares it with this text in lower case.
    return (kind ? QString::fromLatin1(kind) : QStringLiteral("Saving throw")) + QStringLiteral(" save");
}

// Elements follow iprp_saveelement; row 0 there is the universal bonus.
QString save_element_subject(qint64 subtype)
{
    if (subtype == 0 || subtype == brinmarch::NO_SUBTYPE) return QStringLiteral("Saving throws");
    if (const char* element = name_in(brinmarch::CHART_BONUS_SAVE, subtype))
        return QStringLiteral("Saving throws vs. ") + QString::fromLatin1(element);
    // Elements missing from the chart share this one subject, so their amounts are added together.
    return QStringLiteral("Saving throws (specific)");
}

// Gives the second half of the grouping key: properties that get the same category and subject are
// summed together. The item's armour class kind is tried first, then the route's fixed subject,
// then the subtype.
QString subject_of(const ItemProperty& prop, const Route& route, std::optional<int> ac_type)
{
    // Plain AC bonuses are of the kind the carrying item gives; kinds add up with each other.
    if (prop.property_name == 1 && ac_type) {
        // Must come before the fixed subject below, which would otherwise put armour, shield and
        // deflection bonuses in one group. An unlisted kind falls through to plain "Armour class".
        if (const char* type = name_in(ARMOUR_CLASS_TYPES, *ac_type))
            return QStringLiteral("Armour class (") + QString::fromLatin1(type) + QStringLiteral(")");
    }
    if (route.subject) return QString::fromLatin1(route.subject);
    switch (prop.property_name) {
    case 0:
    case 27:
        if (const char* name = name_in(brinmarch::ABILITY_SUBTYPES, prop.subtype))
            return QString::fromLatin1(name);
        return QStringLiteral("Ability");
    case 28: {
        const char* type = name_in(ARMOUR_CLASS_TYPES, prop.subtype);
        return QStringLiteral("Armour class (") +
               (type ? QString::fromLatin1(type) : QStringLiteral("other")) + QStringLiteral(")");
    }
    case 40:
    case 49:
        return save_element_subject(prop.subtype);
    case 41:
    case 50:
        return save_kind_subject(prop.subtype);
    case 52:
    case 29: {
        // The names may be unavailable. The number then stands in for the name, as in "Skill 5",
        // which still keeps different skills in different groups.
        const auto skills = brinmarch::skill_subtype_names();
        if (skills) {
            const auto it = skills->find(prop.subtype);
            if (it != skills->end() && !it->second.isEmpty()) return it->second;
        }
        return QStringLiteral("Skill ") + QString::number(prop.subtype);
    }
    case 20:
    case 24:
    case 23: {
        const QString kind = QString::fromLatin1(name_in(DAMAGE_KINDS, prop.property_name));
        if (const char* type = name_in(brinmarch::DAMAGE_SUBTYPES, prop.subtype))
            return kind + QStringLiteral(": ") + QString::fromLatin1(type);
        return kind;
    }
    default:
        // Reached when a route has a null subject and no case above.
        return OTHER;
    }
}

// Gives the signed amount, or nothing when the property's cost is not an amount. Property 28 with
// a cost value of 3 gives -3, property 1 with the same cost gives 3, and property 22 gives
// nothing.
std::optional<int> amount_of(const ItemProperty& prop)
{
    if (!holds(NUMERIC, prop.property_name)) return std::nullopt;
    const int value = int(prop.cost_value);
    return holds(PENALTY, prop.property_name) ? -value : value;
}

// Contributions without an amount weigh 0, so they sort after those with a non-zero one.
int magnitude(const Contribution& c)
{
    return c.amount ? std::abs(*c.amount) : 0;
}

// Merges contributions with the same source and the same text into one with a higher repeat count,
// then puts the strongest first. Two of +2 with one repeat each become one of +2 with two repeats,
// which amounts() expands back to 2 and 2, so the total stays 4.
void fold(BonusGroup& group)
{
    std::vector<Contribution> folded;
    for (Contribution& c : group.contributions) {
        auto same = std::find_if(folded.begin(), folded.end(), [&](const Contribution& f) {
            return f.source == c.source && f.detail == c.detail;
        });
        if (same == folded.end()) {
            folded.push_back(std::move(c));
        } else {
            // The amount is that of one occurrence and must not be summed here: amounts()
            // multiplies it out by the repeats, and adding twice would inflate the total.
            same->repeats += c.repeats;
            same->amount = c.amount;
        }
    }
    // A penalty of -4 comes before a bonus of +3, since the sign is ignored. Equal strengths go by
    // source name, and the stable sort keeps item order where the names tie as well.
    std::stable_sort(folded.begin(), folded.end(), [](const Contribution& a, const Contribution& b) {
        if (magnitude(a) != magnitude(b)) return magnitude(a) > magnitude(b);
        return brinmarch::win_less(a.source, b.source);
    });
    group.contributions = std::move(folded);
}

// A category missing from CATEGORY_ORDER ranks after all listed ones.
int category_rank(const QString& category)
{
    for (std::size_t i = 0; i < CATEGORY_ORDER.size(); ++i)
        if (category == QLatin1String(CATEGORY_ORDER[i])) return int(i);
    return int(CATEGORY_ORDER.size());
}

// Gives an ability its position in the game's list, and any other group the list's size as a "not
// an ability" mark. This relies on the first entry of CATEGORY_ORDER being the category that
// ability scores are routed to.
int ability_rank(const BonusGroup& group)
{
    if (group.category != QLatin1String(CATEGORY_ORDER[0])) return int(brinmarch::ABILITY_SUBTYPES.size());
    for (std::size_t i = 0; i < brinmarch::ABILITY_SUBTYPES.size(); ++i)
        if (group.subject == QLatin1String(brinmarch::ABILITY_SUBTYPES[i].name)) return int(i);
    return int(brinmarch::ABILITY_SUBTYPES.size());
}

// Sorts by category, then abilities in their game order, then the remaining subjects by name.
void order_groups(std::vector<BonusGroup>& groups)
{
    const int abilities = int(brinmarch::ABILITY_SUBTYPES.size());
    std::stable_sort(groups.begin(), groups.end(), [abilities](const BonusGroup& a, const BonusGroup& b) {
        const int ca = category_rank(a.category), cb = category_rank(b.category);
        if (ca != cb) return ca < cb;
        const int ra = ability_rank(a), rb = ability_rank(b);
        if (ra != rb) return ra < rb;
        // Equal ranks below the mark mean the same ability, so the two are equivalent. At the mark
        // itself neither is a known ability and the name decides.
        if (ra < abilities) return false;
        return brinmarch::win_less(a.subject, b.subject);
    });
}

// The skin test looks at the tag only when the item has no name, because the tag stands in for the
// name before the test is made.
QString skill_source_name(const EditableItem& item)
{
    QString name = !item.name.isEmpty() ? item.name : item.tag;
    if (name.contains(QLatin1String("prc_skin"), Qt::CaseInsensitive))
        return QStringLiteral("PRC skin (templates and class features)");
    return name.isEmpty() ? QStringLiteral("equipped item") : name;
}

// Maps a skills row number to its ability code. A missing table or column gives an empty map,
// which key_abilities takes as a reason to fall back to the base game.
KeyAbilities parse_key_abilities(const std::optional<brinmarch::Table2da>& table)
{
    KeyAbilities out;
    if (!table) return out;
    const std::optional<qsizetype> column = table->column_index(u"KeyAbility");
    if (!column) return out;
    for (const brinmarch::Table2da::RowView row : *table) {
        // Upper case, because skill_totals looks the code up as "STR", "DEX" and so on. A cell
        // holding " dex " is stored as "DEX".
        const QString code = brinmarch::cell_at(row, column).trimmed().toString().toUpper();
        // Four asterisks are how a 2DA table writes an empty cell. Such a row gets no entry, so
        // its skill has no ability modifier.
        if (!code.isEmpty() && code != QLatin1String("****")) out[row.index()] = code;
    }
    return out;
}

// Does not let a standard exception out: a failed read yields an empty map. The flag picks between
// the reader's base table and the one its stack resolves to.
std::shared_ptr<const KeyAbilities> read_key_abilities(const brinmarch::TableReader& reader, bool base)
{
    try {
        return std::make_shared<const KeyAbilities>(
            parse_key_abilities(base ? reader.read_base_2da(QStringLiteral("skills"))
                                     : reader.read_2da(QStringLiteral("skills"))));
    } catch (const std::exception& e) {
        // The totals then add no ability modifier, which the log must explain.
        qWarning("the skills table could not be read: %s", e.what());
        return std::make_shared<const KeyAbilities>();
    }
}

// The path is cleaned before it becomes the memo's key, so "game/" and "game" share one entry.
// Without a folder there is nothing to read and the result is empty.
KeyAbilities base_key_abilities(const std::optional<QString>& game_folder)
{
    if (!game_folder) return {};
    static brinmarch::InstallMemo<KeyAbilities, QString> memo(
        [](const QString& folder) { return read_key_abilities(brinmarch::HakStack({}, folder), true); });
    return *memo(QDir::cleanPath(*game_folder));
}

KeyAbilities stack_key_abilities(const brinmarch::TableReader& stack)
{
    // A hak stack is a value: the same haks give the same table, so its reads are kept.
    if (const auto* haks = dynamic_cast<const brinmarch::HakStack*>(&stack)) {
        static brinmarch::InstallMemo<KeyAbilities, brinmarch::HakStack> memo(
            [](const brinmarch::HakStack& key) { return read_key_abilities(key, false); });
        return *memo(*haks);
    }
    // Another kind of reader has no value to key a memo on, so its table is read again at each
    // call.
    return *read_key_abilities(stack, false);
}

// Numbers become decimal text, and strings and localised strings are decoded. A field of another
// type gives an empty string, which natural_weapons then skips.
QString variable_text(const brinmarch::GffField& field)
{
    if (const auto* i = std::get_if<std::int64_t>(&field.value)) return QString::number(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&field.value)) return QString::number(*u);
    if (const auto* f = std::get_if<float>(&field.value)) return QString::number(*f);
    if (const auto* d = std::get_if<double>(&field.value)) return QString::number(*d);
    if (const auto* b = std::get_if<Bytes>(&field.value)) return brinmarch::gff_text::decode(*b);
    if (const auto* l = std::get_if<brinmarch::LocString>(&field.value))
        return brinmarch::gff_text::decode(l->text());
    return {};
}

} // namespace

// An item without a slot is merely carried. Ammunition slots are left out too, so arrows in place
// add nothing to the totals.
bool is_worn(const std::optional<std::int64_t>& slot)
{
    return slot && !holds(AMMUNITION_SLOTS, *slot);
}

// The count appears from two repeats on: three occurrences read "3×  " and then the property's
// text.
QString Contribution::label() const
{
    if (repeats > 1) return QString::number(repeats) + QStringLiteral("×  ") + detail;
    return detail;
}

// Expands folded contributions, so +2 with three repeats gives 2, 2, 2. The repeats are held at
// zero or more because a negative count would turn into a huge size when converted.
std::vector<int> BonusGroup::amounts() const
{
    std::vector<int> out;
    for (const Contribution& c : contributions)
        if (c.amount) out.insert(out.end(), std::size_t(std::max(c.repeats, 0)), *c.amount);
    return out;
}

// Counts contributions without an amount as well, unlike amounts(), so it also suits groups that
// have nothing to sum.
int BonusGroup::count() const
{
    int n = 0;
    for (const Contribution& c : contributions)
        n += c.repeats;
    return n;
}

// Compares by magnitude but returns the signed value: of 3 and -4 it gives -4. On a tie such as 3
// and -3 the first one stays.
std::optional<int> BonusGroup::largest() const
{
    std::optional<int> best;
    for (const int a : amounts())
        if (!best || std::abs(a) > std::abs(*best)) best = a;
    return best;
}

// No value means that nothing in the group has an amount, which differs from bonuses and penalties
// that cancel out to 0.
std::optional<int> BonusGroup::total() const
{
    const std::vector<int> all = amounts();
    if (all.empty()) return std::nullopt;
    int sum = 0;
    for (const int a : all)
        sum += a;
    return sum;
}

// The first three limits hold for whole categories, while the dodge limit is tied to one subject.
// The other armour class kinds have none and are handled in applied().
std::optional<int> BonusGroup::limit() const
{
    if (category == QLatin1String("Ability scores")) return ITEM_ABILITY_LIMIT;
    if (category == QLatin1String("Saving throws")) return ITEM_SAVE_LIMIT;
    if (category == QLatin1String("Skills")) return ITEM_SKILL_LIMIT;
    if (subject == QLatin1String("Armour class (Dodge)")) return ITEM_DODGE_LIMIT;
    return std::nullopt;
}

// What the group's gear comes to after stacking rules, or nothing where no rule is known here.
std::optional<int> BonusGroup::applied() const
{
    const std::optional<int> sum = total();
    if (!sum) return std::nullopt;
    // Caps from above only, so a negative sum passes unchanged. Dodge must be settled here, before
    // the line below, because its amounts add up while those of other armour class kinds do not.
    if (const std::optional<int> cap = limit()) return std::min(*sum, *cap);
    // Within one kind the strongest counts: natural +2 and natural +3 give 3, not 5.
    if (category == QLatin1String("Armour class")) return largest();
    return std::nullopt;
}

QString BonusGroup::summary() const
{
    const std::optional<int> big = largest();
    // Without amounts there is nothing to add, so the text tells how many properties there are.
    if (!big) {
        const int n = count();
        return n == 1 ? QStringLiteral("1 property") : QString::number(n) + QStringLiteral(" properties");
    }
    // largest() and total() both draw on amounts(), so the total has a value whenever the largest
    // one has.
    const int sum = *total();
    if (const std::optional<int> cap = limit()) {
        // Were the limit 12, a sum of 9 would read "+9" and a sum of 14 "limit +12 · sum +14".
        if (sum <= *cap) return signed_text(sum);
        return QStringLiteral("limit ") + signed_text(*cap) + QStringLiteral(" · sum ") + signed_text(sum);
    }
    // One number is enough when sum and largest agree, as with a single bonus. Otherwise both are
    // shown: 3 and 2 give "largest +3 · sum +5".
    if (sum == *big) return signed_text(*big);
    return QStringLiteral("largest ") + signed_text(*big) + QStringLiteral(" · sum ") + signed_text(sum);
}

// Follows CATEGORY_ORDER and keeps the groups' own order inside a category. Empty categories are
// left out, and so is a group whose category is not in that list.
std::vector<std::pair<QString, std::vector<BonusGroup>>> ActiveBonuses::by_category() const
{
    std::vector<std::pair<QString, std::vector<BonusGroup>>> out;
    for (const char* category : CATEGORY_ORDER) {
        std::vector<BonusGroup> of_category;
        for (const BonusGroup& g : groups)
            if (g.category == QLatin1String(category)) of_category.push_back(g);
        if (!of_category.empty()) out.emplace_back(QString::fromLatin1(category), std::move(of_category));
    }
    return out;
}

QString source_label(const EditableItem& item, const QString& name)
{
    if (item.slot == SKIN_SLOT) return QStringLiteral("Creature skin (PRC)");
    return name.isEmpty() ? QStringLiteral("(unnamed item)") : name;
}

// Builds the groups from worn items in the order their subjects are first met; active_bonuses
// sorts them afterwards. Both functions passed in may be empty: names then come from the item
// itself, and armour class bonuses are not split by kind.
std::vector<BonusGroup> item_contributions(const std::vector<EditableItem>& items,
                                           const ItemNameFunction& name_of,
                                           const brinmarch::CostOptionsSource* tables,
                                           const ArmourClassTypeFunction& ac_type_of)
{
    const brinmarch::PropertyVocabulary& vocabulary = brinmarch::default_property_vocabulary();
    std::vector<BonusGroup> groups;
    // Holds positions in the vector rather than pointers, which would dangle as the vector grows.
    std::map<std::pair<QString, QString>, std::size_t> index;
    for (const EditableItem& item : items) {
        if (!is_worn(item.slot)) continue;
        // The skin's label is fixed, so the name function is not asked about it.
        const QString source = item.slot == SKIN_SLOT
                                   ? source_label(item, {})
                                   : source_label(item, name_of ? name_of(item) : item.name);
        const std::optional<int> ac_type = ac_type_of ? ac_type_of(item.base_item) : std::nullopt;
        for (const EditableProperty& p : item.properties) {
            const Route* route = route_of(p.prop.property_name);
            const QString category = route ? QString::fromLatin1(route->category) : OTHER;
            const QString subject = route ? subject_of(p.prop, *route, ac_type) : OTHER;
            // The current size is the position the new group will take, so the group must be
            // appended straight after the key is added.
            auto [at, added] = index.try_emplace({category, subject}, groups.size());
            if (added) groups.push_back(BonusGroup{category, subject, {}});
            groups[at->second].contributions.push_back(Contribution{
                source, brinmarch::describe_property(p.prop, vocabulary, tables), amount_of(p.prop)});
        }
    }
    // Folding waits until all items are in, since two items with the same label and property text
    // are merged too.
    for (BonusGroup& g : groups)
        fold(g);
    return groups;
}

namespace {

using ArmourClassTypes = std::map<std::int64_t, int>;

// Maps a base item's row to the armour class kind it grants. Rows whose cell is missing, negative
// or not a number get no entry.
std::shared_ptr<const ArmourClassTypes> read_armour_class_types(const brinmarch::TableReader& tables)
{
    auto types = std::make_shared<ArmourClassTypes>();
    try {
        if (const std::optional<brinmarch::Table2da> table = tables.read_2da(QStringLiteral("baseitems")))
            for (const brinmarch::Table2da::RowView row : *table) {
                const std::optional<QStringView> cell = row.cell(u"AC_Enchant");
                bool ok = false;
                const int type = cell ? cell->trimmed().toInt(&ok) : -1;
                if (ok && type >= 0) (*types)[row.index()] = type;
            }
    } catch (const std::exception& e) {
        // Armour class bonuses then all count as one kind, which the log must explain.
        qWarning("the base item table could not be read for armour class kinds: %s", e.what());
        // Drops the rows read before the failure, so that either all kinds are known or none are,
        // not a mixture.
        types->clear();
    }
    return types;
}

} // namespace

// The returned function shares ownership of the map, so it can be kept and called after the reader
// is gone.
ArmourClassTypeFunction armour_class_types(const brinmarch::TableReader& tables)
{
    std::shared_ptr<const ArmourClassTypes> types;
    // As with the key abilities: the same haks give the same table, so it is read once.
    if (const auto* haks = dynamic_cast<const brinmarch::HakStack*>(&tables)) {
        static brinmarch::InstallMemo<ArmourClassTypes, brinmarch::HakStack> memo(
            [](const brinmarch::HakStack& key) { return read_armour_class_types(key); });
        types = memo(*haks);
    } else {
        types = read_armour_class_types(tables);
    }
    return [types](std::int64_t base_item) -> std::optional<int> {
        const auto it = types->find(base_item);
        // No kind for an unlisted base item, which subject_of turns into plain "Armour class".
        return it == types->end() ? std::nullopt : std::optional<int>(it->second);
    };
}

// The name stored in the record wins, then one looked up by id, and the effect's tag is the last
// resort. The final flag tells whether the text is a spell name or just the tag.
std::vector<SpellEffect> spell_effects(const std::vector<EffectRecord>& effects,
                                       const SpellNameFunction& spell_name)
{
    std::vector<SpellEffect> out;
    out.reserve(effects.size());
    for (const EffectRecord& e : effects) {
        QString spell = e.spell;
        if (spell.isEmpty() && spell_name && e.spell_id) spell = spell_name(*e.spell_id);
        out.push_back(
            SpellEffect{spell.isEmpty() ? e.tag : spell, int(e.caster_level), e.duration, !spell.isEmpty()});
    }
    return out;
}

// Adds the groups for one kind of save and for all saves. Bonuses against an element, "Saving
// throws vs. ...", are left out because they depend on the threat. No value means no matching
// group had an amount.
std::optional<int> gear_bonus_for_save(const std::vector<BonusGroup>& groups, const QString& kind)
{
    const QString own = kind.toLower() + QStringLiteral(" save");
    std::optional<int> sum;
    for (const BonusGroup& g : groups) {
        const QString subject = g.subject.toLower();
        if (subject != own && subject != QLatin1String("saving throws")) continue;
        if (const std::optional<int> t = g.total()) sum = sum.value_or(0) + *t;
    }
    // The cap falls on the joint sum. Capping the two groups one by one could let them pass the
    // limit together.
    if (sum) sum = std::min(*sum, ITEM_SAVE_LIMIT);
    return sum;
}

// Gathers everything into one result. The summary may be null, and the class lines and class facts
// are then left unset.
ActiveBonuses active_bonuses(const std::vector<EditableItem>& items, const std::vector<PlayerFeat>& feats,
                             const brinmarch::CharacterInfo* summary,
                             const std::vector<EffectRecord>& effects, const ItemNameFunction& name_of,
                             const brinmarch::CostOptionsSource* tables, const ArmourClassTypeFunction& ac_type_of)
{
    ActiveBonuses out;
    out.groups = item_contributions(items, name_of, tables, ac_type_of);
    order_groups(out.groups);
    out.feat_count = int(feats.size());
    out.spell_effects = spell_effects(effects);
    if (summary) {
        for (const brinmarch::ClassLevel& c : summary->classes)
            out.classes << brinmarch::class_name(c.class_id) + QLatin1Char(' ') + QString::number(c.level);
        out.class_facts = {
            {QStringLiteral("Base attack bonus"), signed_text(summary->base_attack_bonus)},
            {QStringLiteral("Fortitude save"), signed_text(summary->save_fortitude)},
            {QStringLiteral("Reflex save"), signed_text(summary->save_reflex)},
            {QStringLiteral("Will save"), signed_text(summary->save_will)},
        };
    }
    return out;
}

// --- skill totals

KeyAbilities key_abilities(const std::optional<QString>& game_folder, const brinmarch::TableReader* stack)
{
    if (stack) {
        KeyAbilities from_stack = stack_key_abilities(*stack);
        // An empty map can mean a missing table, a missing column or a failed read. In each case
        // the base game's table is tried instead.
        if (!from_stack.empty()) return from_stack;
    }
    return base_key_abilities(game_folder);
}

// Gives the net amount per item and skill. An item with +5 and a penalty of 2 to the same skill is
// listed once with 3.
std::map<int, std::vector<std::pair<QString, int>>> item_skill_sources(const std::vector<EditableItem>& items)
{
    std::map<int, std::vector<std::pair<QString, int>>> out;
    for (const EditableItem& item : items) {
        if (!is_worn(item.slot)) continue;
        std::map<int, int> sums;
        std::vector<int> order;
        for (const EditableProperty& p : item.properties) {
            const qint64 type = p.prop.property_name;
            if (type != 52 && type != 29) continue;
            const int skill = int(p.prop.subtype);
            // Must be asked before the next line, where indexing creates the entry.
            if (!sums.contains(skill)) order.push_back(skill);
            sums[skill] += type == 52 ? int(p.prop.cost_value) : -int(p.prop.cost_value);
        }
        // An item whose bonus and penalty cancel out is not listed as a source.
        for (const int skill : order)
            if (sums[skill] != 0) out[skill].emplace_back(skill_source_name(item), sums[skill]);
    }
    return out;
}

// Sums over all worn items without the item limit, which skill_totals applies for itself.
std::map<int, int> item_skill_bonuses(const std::vector<EditableItem>& items)
{
    std::map<int, int> out;
    for (const auto& [skill, sources] : item_skill_sources(items))
        for (const auto& [name, amount] : sources)
            out[skill] += amount;
    return out;
}

std::vector<SkillTotal> skill_totals(const std::vector<EditableSkill>& skills,
                                     const std::map<QString, int>& scores,
                                     const std::vector<EditableItem>& items, const KeyAbilities& keys)
{
    // Turns the table's code into the key used in the scores map, whose keys are case-sensitive.
    static const std::map<QString, QString> FIELD_OF{
        {QStringLiteral("STR"), QStringLiteral("Str")}, {QStringLiteral("DEX"), QStringLiteral("Dex")},
        {QStringLiteral("CON"), QStringLiteral("Con")}, {QStringLiteral("INT"), QStringLiteral("Int")},
        {QStringLiteral("WIS"), QStringLiteral("Wis")}, {QStringLiteral("CHA"), QStringLiteral("Cha")},
    };
    const auto gear = item_skill_sources(items);
    std::vector<SkillTotal> out;
    out.reserve(skills.size());
    for (const EditableSkill& s : skills) {
        SkillTotal t{s.index, s.name, s.rank};
        // A skill without an entry keeps no ability, and the modifier and its text are then
        // skipped.
        if (const auto key = keys.find(s.index); key != keys.end()) t.ability = key->second;
        if (!t.ability.isEmpty()) {
            // The score assumed when the code is unknown or the scores lack that ability.
            int score = 10;
            if (const auto field = FIELD_OF.find(t.ability); field != FIELD_OF.end())
                if (const auto value = scores.find(field->second); value != scores.end())
                    score = value->second;
            t.ability_modifier = ability_modifier(score);
        }
        if (const auto g = gear.find(s.index); g != gear.end()) t.sources = g->second;
        for (const auto& [name, amount] : t.sources)
            t.item_bonus += amount;
        // Only the sum is capped. The sources keep their full amounts, so the lines in detail()
        // can add up to more than the bonus counted here.
        t.item_bonus = std::min(t.item_bonus, ITEM_SKILL_LIMIT);
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<SkillTotal> skill_totals(const std::vector<EditableSkill>& skills,
                                     const std::map<QString, int>& scores,
                                     const std::vector<EditableItem>& items,
                                     const std::optional<QString>& game_folder,
                                     const brinmarch::TableReader* stack)
{
    return skill_totals(skills, scores, items, key_abilities(game_folder, stack));
}

// Reads like "8 rank  +3 DEX  +5 gear". A modifier of +0 is still shown, since it tells which
// ability counts, while a gear bonus of 0 is left out.
QString SkillTotal::breakdown() const
{
    QStringList parts{QString::number(rank) + QStringLiteral(" rank")};
    if (!ability.isEmpty()) parts << signed_text(ability_modifier) + QLatin1Char(' ') + ability;
    if (item_bonus != 0) parts << signed_text(item_bonus) + QStringLiteral(" gear");
    return parts.join(QStringLiteral("  "));
}

// A tab separates amount and description so that a view can align them. Gear is listed source by
// source, before the cap, while the first line shows the final total.
QString SkillTotal::detail() const
{
    QStringList lines{name + QLatin1Char(' ') + QString::number(total()),
                      QStringLiteral("    ") + QString::number(rank) +
                          QStringLiteral("\trank, as stored in the save")};
    if (!ability.isEmpty())
        lines << QStringLiteral("    ") + signed_text(ability_modifier) + QLatin1Char('\t') + ability +
                     QStringLiteral(" modifier, from the score in play");
    for (const auto& [source, amount] : sources)
        lines << QStringLiteral("    ") + signed_text(amount) + QLatin1Char('\t') + source;
    return lines.join(QLatin1Char('\n'));
}

// --- natural weapons

QString NaturalWeapon::label() const
{
    static const std::map<QString, QString> SIZES{
        {QStringLiteral("t"), QStringLiteral("(tiny)")},   {QStringLiteral("s"), QStringLiteral("(small)")},
        {QStringLiteral("m"), QStringLiteral("(medium)")}, {QStringLiteral("l"), QStringLiteral("(large)")},
        {QStringLiteral("h"), QStringLiteral("(huge)")},
    };
    QStringList parts;
    // Drops empty parts and each "prc" part, so "prc_claw_l" is left with "claw" and "l" and
    // becomes "claw (large)".
    for (const QString& part : resref.split(QLatin1Char('_'), Qt::SkipEmptyParts))
        if (part != QLatin1String("prc")) parts << part;
    // A name made of nothing but dropped parts is shown as it stands rather than as an empty
    // label.
    if (parts.isEmpty()) return resref;
    // Only the last part is taken as a size, so a single letter earlier in the name stays as it
    // is.
    if (const auto size = SIZES.find(parts.last()); size != SIZES.end()) parts.last() = size->second;
    return parts.join(QLatin1Char(' '));
}

// Picks the variables whose name is a known prefix followed by a number, and matches their values
// to equipped slots. The result has the primary weapons first, then by number.
std::vector<NaturalWeapon> natural_weapons(const std::vector<std::pair<QString, QString>>& variables,
                                           const std::map<QString, std::int64_t>& slots)
{
    // Both sides of the match are lowered, so a difference in case does not hide an equipped
    // weapon. If two keys differ in case alone, the first is kept.
    std::map<QString, std::int64_t> lowered;
    for (const auto& [resref, slot] : slots)
        lowered.emplace(resref.toLower(), slot);
    const std::array<std::pair<QLatin1String, QString>, 2> prefixes{{
        {QLatin1String(PRIMARY_PREFIX), QStringLiteral("primary")},
        {QLatin1String(SECONDARY_PREFIX), QStringLiteral("secondary")},
    }};
    std::vector<NaturalWeapon> out;
    for (const auto& [name, value] : variables) {
        for (const auto& [prefix, group] : prefixes) {
            if (!name.startsWith(prefix)) continue;
            const QString resref = value.trimmed();
            if (resref.isEmpty()) continue;
            bool ok = false;
            // A name that ends at the prefix or goes on with something other than a number is a
            // different variable and is skipped.
            const int index = name.mid(prefix.size()).toInt(&ok);
            if (!ok) continue;
            // Stays empty when the variable names a weapon that is in none of the given slots.
            std::optional<std::int64_t> slot;
            if (const auto it = lowered.find(resref.toLower()); it != lowered.end()) slot = it->second;
            out.push_back(NaturalWeapon{resref, group, index, slot});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const NaturalWeapon& a, const NaturalWeapon& b) {
        const bool pa = a.group == QLatin1String("primary"), pb = b.group == QLatin1String("primary");
        if (pa != pb) return pa;
        return a.index < b.index;
    });
    return out;
}

// Keys are in lower case. When the same resref sits in two weapon slots, the first item met
// decides the slot.
std::map<QString, std::int64_t> creature_weapon_slots(const std::vector<EditableItem>& items)
{
    std::map<QString, std::int64_t> out;
    for (const EditableItem& item : items)
        if (item.slot && holds(CREATURE_WEAPON_SLOTS, *item.slot) && !item.resref.isEmpty())
            out.emplace(item.resref.toLower(), *item.slot);
    return out;
}

// Keeps the table's order and skips an entry that lacks its name or value. A creature without the
// table gives an empty list.
std::vector<std::pair<QString, QString>> variable_pairs(const brinmarch::GffStruct& creature)
{
    std::vector<std::pair<QString, QString>> out;
    const brinmarch::GffList* vars = creature.get_list("VarTable");
    if (!vars) return out;
    for (const brinmarch::GffStruct& v : vars->structs) {
        const Bytes* name = v.get_bytes("Name");
        const brinmarch::GffField* value = v.field("Value");
        if (!name || !value) continue;
        out.emplace_back(brinmarch::gff_text::decode(*name), variable_text(*value));
    }
    return out;
}

std::map<QString, std::int64_t> creature_weapon_slots(const brinmarch::GffStruct& creature)
{
    std::map<QString, std::int64_t> out;
    const brinmarch::GffList* equipped = creature.get_list("Equip_ItemList");
    if (!equipped) return out;
    for (const brinmarch::GffStruct& item : equipped->structs) {
        // In the equipment list the structure's type is the slot number, so no field needs to be
        // read for it.
        if (!holds(CREATURE_WEAPON_SLOTS, qint64(item.struct_type))) continue;
        // A full item names its blueprint; a creature blueprint's entry only the resref it equips.
        const Bytes* resref = item.get_bytes("TemplateResRef");
        if (!resref || resref->isEmpty()) resref = item.get_bytes("EquippedRes");
        if (resref && !resref->isEmpty())
            out.emplace(brinmarch::gff_text::decode(*resref).toLower(), item.struct_type);
    }
    return out;
}

// A SpellId or CasterLevel with all bits set means none, compared as the unsigned value it is stored as.
constexpr std::int64_t NO_ID = 4294967295;

// Reads the effects in list order. Absent numbers get 0 for type and subtype, while an absent or
// "none" spell or caster level leaves the entry's own default.
std::vector<EffectEntry> read_effects(const brinmarch::GffStruct& player)
{
    std::vector<EffectEntry> out;
    const brinmarch::GffList* list = player.get_list("EffectList");
    if (!list) return out;
    for (const brinmarch::GffStruct& e : list->structs) {
        EffectEntry entry;
        if (const auto* tag = e.get_bytes("CustomTag")) entry.tag = brinmarch::gff_text::decode(*tag);
        entry.type = e.get_int("Type").value_or(0);
        entry.subtype = e.get_int("SubType").value_or(0);
        // The mask makes both ways of reading all bits set equal: -1 and 4294967295 each mean no
        // spell.
        if (auto spell = e.get_int("SpellId"); spell && (*spell & NO_ID) != NO_ID)
            entry.spell = brinmarch::default_reference().spell_name(*spell);
        if (auto level = e.get_int("CasterLevel"); level && (*level & NO_ID) != NO_ID)
            entry.caster_level = *level;
        // The duration may be stored as a real or as a whole number, and the second is tried when
        // the first is absent.
        if (auto d = e.get_real("Duration"))
            entry.duration = *d;
        else if (auto n = e.get_int("Duration"))
            entry.duration = double(*n);
        out.push_back(entry);
    }
    return out;
}

// Counts equal entries and keeps them in the order first met. The search is linear for each entry,
// which suits short lists.
std::vector<std::pair<EffectEntry, int>> collapse_effects(const std::vector<EffectEntry>& entries)
{
    std::vector<std::pair<EffectEntry, int>> out;
    for (const EffectEntry& e : entries) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == e; });
        if (it != out.end())
            ++it->second;
        else
            out.push_back({e, 1});
    }
    return out;
}

// Unlike read_effects this keeps the spell's id, so that spell_effects can ask another source when
// the reference has no name for it.
std::vector<EffectRecord> read_effect_records(const brinmarch::GffStruct& player)
{
    std::vector<EffectRecord> records;
    if (const brinmarch::GffList* list = player.get_list("EffectList"))
        for (const brinmarch::GffStruct& e : list->structs) {
            EffectRecord r;
            if (const auto* tag = e.get_bytes("CustomTag")) r.tag = brinmarch::gff_text::decode(*tag);
            if (auto spell = e.get_int("SpellId"); spell && (*spell & NO_ID) != NO_ID) {
                r.spell_id = *spell;
                r.spell = brinmarch::default_reference().spell_name(*spell);
            }
            if (auto level = e.get_int("CasterLevel"); level && (*level & NO_ID) != NO_ID)
                r.caster_level = *level;
            if (auto d = e.get_real("Duration")) r.duration = *d;
            records.push_back(r);
        }
    return records;
}

} // namespace quillmoor
