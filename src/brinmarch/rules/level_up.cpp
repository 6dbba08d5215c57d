/*
 * Works out from the 2DA rule tables what a character gets on gaining a level: bonuses, feats,
 * spells and the choices still to be made. LevelUpCalculator::gains reads its tables through a
 * cache kept in the object and fills a LevelGains, whose skill_points and hit_points then apply
 * the ability modifiers. The free functions that take a TableReader keep no cache and read their
 * tables again on each call. Class, race, domain and school ids are row numbers, while level n of
 * a progression table sits in row n - 1. Missing tables, rows or cells lead to zero, empty or
 * absent results instead of errors.
 */
#include "brinmarch/rules/level_up.h"

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/table_reader.h"

#include <algorithm>
#include <climits>

namespace brinmarch
{
namespace
{

// Folds a missing row, a missing column and a row shorter than the header into one empty view, so
// callers need no checks of their own. The result is a view and not a copy, so the table has to
// outlive it.
QStringView cell_of(const Table2da& table, int row, QStringView column)
{
    const auto r = table.row(row);
    const auto c = first_column_ci(table, column);
    if (!r || !c || *c >= r->cell_count()) return {};
    return r->cell_at(*c);
}

bool is_set(QStringView cell) { return !Table2da::is_unset(cell); }

// Saturates instead of wrapping, which is why the sums in this code are done in qint64 and
// narrowed last.
int clamp_int(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

} // namespace

// The floor of 1 covers class base plus modifier only; the race's points come on top, and
// character level 1 multiplies the whole sum by four. With base 2, modifier -3 and 1 race point:
// max(1, -1) + 1 = 2, so 8 points at level 1 and 2 later.
int LevelGains::skill_points(int int_modifier) const
{
    const qint64 points = std::max<qint64>(1, qint64(skill_point_base) + int_modifier) + race_skill_points;
    return clamp_int(character_level == 1 ? points * 4 : points);
}

// Character level 1 takes the full die under every rule; later levels do so only for "max" and
// otherwise take half the die plus one. A d10 with modifier -1 gives 9 at level 1 and 6 - 1 = 5
// afterwards. A harsh modifier still leaves 1 point.
int LevelGains::hit_points(int con_modifier, const QString& rule) const
{
    const qint64 roll = (character_level == 1 || rule == u"max") ? hit_die : hit_die / 2 + 1;
    return clamp_int(std::max<qint64>(1, roll + con_modifier));
}

LevelUpCalculator::LevelUpCalculator(const TableReader& reader) : m_reader(reader) {}
LevelUpCalculator::~LevelUpCalculator() = default;

// Returns null when the table can't be read. Names are lowercased first, so spellings that differ
// only in case share one cache entry.
const Table2da* LevelUpCalculator::table(const QString& name) const
{
    const QString key = name.toLower();
    auto it = m_tables.find(key);
    if (it == m_tables.end()) {
        // A failed read is stored too, as an empty entry, so a missing table is asked for once
        // only. The table itself lives on the heap, so pointers already handed out stay good when
        // more entries are added; gains holds several at once.
        std::optional<std::shared_ptr<Table2da>> entry;
        if (std::optional<Table2da> t = m_reader.read_2da(key)) entry = std::make_shared<Table2da>(std::move(*t));
        it = m_tables.emplace(key, std::move(entry)).first;
    }
    return it->second ? it->second->get() : nullptr;
}

// Row numbers of the base game's classes table, read on first use. The set is created before the
// read, so when there is no base table the empty set is remembered and no class counts as a base
// class.
const std::set<int>& LevelUpCalculator::base_class_ids() const
{
    if (!m_base_classes) {
        m_base_classes.emplace();
        if (m_reader.has_read_base_2da())
            if (const auto base = m_reader.read_base_2da(QStringLiteral("classes")))
                for (int row : base->row_indices()) m_base_classes->insert(row);
    }
    return *m_base_classes;
}

// What one level adds to a column of running totals: the level's row minus the row before. Totals
// of 3 at level 4 and 4 at level 5 give 1 for level 5. An unset table name or a level below 1
// gives 0.
int LevelUpCalculator::column_delta(const QString& table_name, QStringView column, int level) const
{
    if (level < 1 || !is_set(table_name)) return 0;
    const Table2da* t = table(table_name);
    if (!t) return 0;
    // A table shorter than the level (custom classes) grants nothing more, rather than -value.
    const auto now = parse_int_cell(cell_of(*t, level - 1, column));
    if (!now) return 0;
    // Level 1 has no earlier row to subtract, so its whole value is the gain.
    if (level == 1) return *now;
    const auto before = parse_int_cell(cell_of(*t, level - 2, column));
    if (!before) return 0;
    return clamp_int(qint64(*now) - *before);
}

// class_level drives what the class itself grants, character_level the general feat, the ability
// increase and the first-level extras; the two differ for a multiclass character. Returns nullopt
// only when the classes table or the class's row is missing; other gaps leave their field at a
// default.
std::optional<LevelGains> LevelUpCalculator::gains(int class_id, int class_level, int character_level,
                                                   std::optional<int> race) const
{
    const Table2da* classes = table(QStringLiteral("classes"));
    if (!classes || !classes->contains(class_id)) return std::nullopt;
    const auto text = [&](QStringView column) { return cell_of(*classes, class_id, column).toString(); };

    LevelGains g;
    g.class_id = class_id;
    g.class_name = is_set(text(u"Label")) ? text(u"Label").replace(u'_', u' ') : QString();
    g.class_level = class_level;
    g.character_level = character_level;
    g.hit_die = parse_int_cell(text(u"HitDie")).value_or(0);
    g.skill_point_base = parse_int_cell(text(u"SkillPointBase")).value_or(0);
    const QString attack = text(u"AttackBonusTable");
    const QString saves = text(u"SavingThrowTable");
    g.bab_gain = column_delta(attack, u"BAB", class_level);
    g.fort_gain = column_delta(saves, u"FortSave", class_level);
    g.ref_gain = column_delta(saves, u"RefSave", class_level);
    g.will_gain = column_delta(saves, u"WillSave", class_level);

    const QString feats_table = text(u"FeatsTable");
    if (is_set(feats_table))
        if (const Table2da* ft = table(feats_table)) {
            const Table2da* feat = table(QStringLiteral("feat"));
            const auto granted_col = first_column_ci(*ft, u"GrantedOnLevel");
            const auto list_col = first_column_ci(*ft, u"List");
            const auto index_col = first_column_ci(*ft, u"FeatIndex");
            const auto label_col = first_column_ci(*ft, u"FeatLabel");
            // The columns are looked up once before the loop, so this only has to guard against an
            // absent column or a short row.
            const auto at = [](const Table2da::RowView& r, std::optional<qsizetype> c) {
                return c && *c < r.cell_count() ? r.cell_at(*c) : QStringView();
            };
            for (const Table2da::RowView row : *ft) {
                if (parse_int_cell(at(row, granted_col)).value_or(-1) != class_level) continue;
                // Only list 3 rows count as granted outright; rows of lists 1 and 2 are what
                // bonus_feat_choices offers.
                if (at(row, list_col) != u"3") continue;
                const int id = parse_int_cell(at(row, index_col)).value_or(-1);
                if (id < 0) continue;
                QString name;
                if (feat) {
                    const QStringView label = cell_of(*feat, id, u"LABEL");
                    if (is_set(label)) name = label.toString().replace(u'_', u' ');
                }
                // The feat table's label wins, then the class table's own. If neither is set, the
                // feat is still recorded, with an empty name.
                if (name.isEmpty()) {
                    const QStringView own = at(row, label_col);
                    if (is_set(own)) name = own.toString().replace(u'_', u' ');
                }
                g.granted_feats.emplace_back(id, name);
            }
        }

    // True at character levels 1, 3, 6, 9 and so on.
    g.general_feat = character_level == 1 || character_level % 3 == 0;
    if (race)
        if (const Table2da* races = table(QStringLiteral("racialtypes")); races && races->contains(*race)) {
            // Negative cells count as 0, so a race can't take points away. skill_points reads this
            // field, so it must be filled before that is called.
            g.race_skill_points = std::max(
                0, int(parse_int_cell(cell_of(*races, *race, u"ExtraSkillPointsPerLevel")).value_or(0)));
            if (character_level == 1)
                g.extra_feats = std::max(
                    0, int(parse_int_cell(cell_of(*races, *race, u"ExtraFeatsAtFirstLevel")).value_or(0)));
        }
    // True at character levels 4, 8, 12 and so on.
    g.ability_increase = character_level % 4 == 0;
    g.is_base_class = base_class_ids().count(class_id) > 0;
    g.spellcaster = is_set(text(u"SpellGainTable")) || is_set(text(u"SpellKnownTable"));
    // Tied to the class's first level, so a character who adds a new class later on is asked as
    // well.
    if (class_level == 1) {
        // Tables older than these columns leave the choices to the engine's own two classes.
        const auto picks = [&](QStringView column, int engine_class) {
            if (!first_column_ci(*classes, column)) return class_id == engine_class;
            return parse_int_cell(text(column)).value_or(0) == 1;
        };
        g.pick_domains = picks(u"PickDomains", 2);
        g.pick_school = picks(u"PickSchool", 10);
    }
    return g;
}

namespace
{

// "WAR" and "Air" as the player reads them: "War", "Air".
QString label_name(QStringView label)
{
    // Skipping empty parts guarantees that each word has a first letter for the indexing below,
    // even with doubled or leading underscores.
    QStringList words = label.toString().replace(u'_', u' ').split(u' ', Qt::SkipEmptyParts);
    for (QString& word : words) {
        const bool shouting = word == word.toUpper();
        if (shouting) word = word.toLower();
        word[0] = word[0].toUpper();
    }
    return words.join(u' ');
}

} // namespace

// Rows without a label are left out. A domain whose feat is missing or out of range stays in the
// list with -1 as its feat.
std::vector<DomainOption> domain_options(const TableReader& reader)
{
    std::vector<DomainOption> out;
    const std::optional<Table2da> domains = reader.read_2da(QStringLiteral("domains"));
    if (!domains) return out;
    for (const Table2da::RowView row : *domains) {
        const QStringView label = cell_of(*domains, row.index(), u"Label");
        if (!is_set(label)) continue;
        const qint64 feat = parse_int_cell(cell_of(*domains, row.index(), u"GrantedFeat")).value_or(-1);
        out.push_back({row.index(), label_name(label), feat >= 0 && feat <= INT_MAX ? int(feat) : -1});
    }
    return out;
}

std::vector<std::pair<int, QString>> school_options(const TableReader& reader)
{
    std::vector<std::pair<int, QString>> out;
    const std::optional<Table2da> schools = reader.read_2da(QStringLiteral("spellschools"));
    if (!schools) return out;
    for (const Table2da::RowView row : *schools) {
        const QStringView label = cell_of(*schools, row.index(), u"Label");
        if (is_set(label)) out.emplace_back(row.index(), label_name(label));
    }
    return out;
}

// The letter belongs to the opposing school, not to the one passed in: if row 1 has Opposition 3
// and row 3 has Letter "c", school 1 gives "C". An opposition that is unset, or names no row of
// the table, gives nullopt.
std::optional<QString> opposed_school_letter(const TableReader& reader, int school)
{
    const std::optional<Table2da> schools = reader.read_2da(QStringLiteral("spellschools"));
    if (!schools || !schools->contains(school)) return std::nullopt;
    const std::optional<qint64> opposed = parse_int_cell(cell_of(*schools, school, u"Opposition"));
    if (!opposed || *opposed < 0 || *opposed > INT_MAX || !schools->contains(int(*opposed))) return std::nullopt;
    const QStringView letter = cell_of(*schools, int(*opposed), u"Letter").trimmed();
    if (!is_set(letter)) return std::nullopt;
    return letter.toString().toUpper();
}

// Goes from the race's row to the feat table it names. Being a set, the result is in ascending
// order and a feat listed twice appears once.
std::set<int> race_feats(const TableReader& reader, int race)
{
    std::set<int> out;
    const std::optional<Table2da> races = reader.read_2da(QStringLiteral("racialtypes"));
    if (!races || !races->contains(race)) return out;
    const QStringView name = cell_of(*races, race, u"FeatsTable");
    if (!is_set(name)) return out;
    const std::optional<Table2da> feats = reader.read_2da(name.toString().toLower());
    if (!feats) return out;
    for (const Table2da::RowView row : *feats) {
        const qint64 feat = parse_int_cell(cell_of(*feats, row.index(), u"FeatIndex")).value_or(-1);
        if (feat >= 0 && feat <= INT_MAX) out.insert(int(feat));
    }
    return out;
}

int skill_rank_cost(bool class_skill)
{
    return class_skill ? 1 : 2;
}

// An empty class_skills means that every skill costs 1 a rank, not 2. Two ranks in skill 3 and one
// in skill 7 cost 2 + 2 = 4 when only 3 is a class skill, and 3 when the set is empty.
qint64 skill_points_spent(const std::map<int, qint64>& rank_increases, const std::set<int>& class_skills)
{
    qint64 spent = 0;
    for (const auto& [index, ranks] : rank_increases)
        spent += ranks * skill_rank_cost(class_skills.empty() || class_skills.count(index) > 0);
    return spent;
}

// Empty unless the class's bonus table has exactly 1 in the row for this level. The feats come in
// table order, duplicates included, and prerequisites are not checked here.
std::vector<int> bonus_feat_choices(const TableReader& reader, int class_id, int class_level)
{
    std::vector<int> out;
    if (class_level < 1) return out;
    const std::optional<Table2da> classes = reader.read_2da(QStringLiteral("classes"));
    if (!classes || !classes->contains(class_id)) return out;
    const QStringView bonus_name = cell_of(*classes, class_id, u"BonusFeatsTable");
    const QStringView feats_name = cell_of(*classes, class_id, u"FeatsTable");
    if (!is_set(bonus_name) || !is_set(feats_name)) return out;
    const std::optional<Table2da> bonus = reader.read_2da(bonus_name.toString().toLower());
    if (!bonus || parse_int_cell(cell_of(*bonus, class_level - 1, u"Bonus")).value_or(0) != 1) return out;
    const std::optional<Table2da> feats = reader.read_2da(feats_name.toString().toLower());
    if (!feats) return out;
    for (const Table2da::RowView row : *feats) {
        const qint64 list = parse_int_cell(cell_of(*feats, row.index(), u"List")).value_or(-1);
        const qint64 feat = parse_int_cell(cell_of(*feats, row.index(), u"FeatIndex")).value_or(-1);
        if ((list == 1 || list == 2) && feat >= 0 && feat <= INT_MAX) out.push_back(int(feat));
    }
    return out;
}

// Compares the two levels' rows directly, so a jump of several levels is counted in one call.
// Spell levels that gain nothing, or would lose spells, get no entry.
std::map<int, int> spells_known_gained(const TableReader& reader, int class_id, int prev_class_level,
                                       int new_class_level)
{
    std::map<int, int> out;
    const std::optional<Table2da> classes = reader.read_2da(QStringLiteral("classes"));
    if (!classes || !classes->contains(class_id)) return out;
    const QStringView known_name = cell_of(*classes, class_id, u"SpellKnownTable");
    if (!is_set(known_name)) return out;
    const std::optional<Table2da> known = reader.read_2da(known_name.toString().toLower());
    if (!known) return out;
    const auto count = [&](int class_level, int spell_level) -> qint64 {
        // Lets prev_class_level be 0 for a new class, so its first level gains the full count.
        if (class_level < 1) return 0;
        return parse_int_cell(cell_of(*known, class_level - 1, QStringLiteral("SpellLevel%1").arg(spell_level)))
            .value_or(0);
    };
    for (int s = 0; s <= 9; ++s) {
        const qint64 gain = count(new_class_level, s) - count(prev_class_level, s);
        if (gain > 0) out[s] = clamp_int(gain);
    }
    return out;
}

// nullopt means the class doesn't learn through a spellbook: it must have a gain table, no
// known-spells table, and both flags set to 1. An empty gain, by contrast, means such a class
// whose gain table couldn't be read.
std::optional<SpellbookGain> spellbook_gained(const TableReader& reader, int class_id, int class_level,
                                              int caster_level, int int_modifier)
{
    const std::optional<Table2da> classes = reader.read_2da(QStringLiteral("classes"));
    if (!classes || !classes->contains(class_id) || class_level < 1) return std::nullopt;
    const auto yes = [&](QStringView column) { return cell_of(*classes, class_id, column) == u"1"; };
    const QStringView gain_name = cell_of(*classes, class_id, u"SpellGainTable");
    if (!is_set(gain_name) || is_set(cell_of(*classes, class_id, u"SpellKnownTable")) ||
        !yes(u"SpellbookRestricted") || !yes(u"MemorizesSpells"))
        return std::nullopt;
    SpellbookGain out;
    // The first level takes all of spell level 0 plus 3 + modifier spells of level 1: 5 with a
    // modifier of +2, none with -3 or lower. No gain table is read for this.
    if (class_level == 1) {
        out.whole.insert(0);
        out.budgets[1] = std::max(0, 3 + int_modifier);
        return out;
    }
    const std::optional<Table2da> gain = reader.read_2da(gain_name.toString().toLower());
    if (!gain) return out;
    // Past the table's last row the class casts what that row gives.
    int row = std::max(1, caster_level) - 1;
    // With caster level 12 and rows 0 to 9, row starts at 11 and steps down to 9. Stopping at 0
    // ends the search even in an empty table.
    while (row > 0 && !gain->contains(row))
        --row;
    out.shared = 2;
    // A set cell is what opens a spell level; its number isn't used. Level 0 is skipped, as the
    // first class level already gave it whole.
    for (int s = 1; s <= 9; ++s)
        if (is_set(cell_of(*gain, row, QStringLiteral("SpellLevel%1").arg(s)))) out.budgets[s] = 2;
    return out;
}

// The class's own level plus what the character's other classes add to its kind of casting, arcane
// or divine. If the class is unknown, its own level comes back unchanged.
int caster_level(const TableReader& reader, int class_id, int class_level, const std::map<int, int>& class_levels)
{
    const std::optional<Table2da> classes = reader.read_2da(QStringLiteral("classes"));
    if (!classes || !classes->contains(class_id)) return class_level;
    const bool arcane = cell_of(*classes, class_id, u"Arcane") == u"1";
    qint64 level = class_level;
    for (const auto& [other, count] : class_levels) {
        // The class's own entry is skipped because class_level already stands for it.
        if (other == class_id || !classes->contains(other) || count < 1) continue;
        const qint64 every =
            parse_int_cell(cell_of(*classes, other, arcane ? u"ArcSpellLvlMod" : u"DivSpellLvlMod")).value_or(0);
        // Division rounded up, so the first level of such a class already counts: 5 levels with a
        // modifier of 2 add (5 + 1) / 2 = 3. A modifier of 0 or an unset one adds nothing, which
        // also keeps the division valid.
        if (every > 0) level += (count + every - 1) / every;
    }
    return clamp_int(level);
}

} // namespace brinmarch
