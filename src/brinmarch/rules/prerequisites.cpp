/*
 * Checks a character snapshot against the requirements that the game's tables set for a class or a
 * feat, and works out class skills and rank caps. The class check gathers a worded line for each
 * failure and keeps apart what the tables alone cannot settle; the feat check only answers yes or
 * no and stops at the first failure. Both read their tables through the given reader on each call
 * and keep no state. A class or feat id without a row meets no objection, so callers must not take
 * that as proof that it exists.
 */
#include "brinmarch/rules/prerequisites.h"

#include "brinmarch/formats/table_2da.h"
#include "brinmarch/game_data/table_reader.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

namespace brinmarch
{
namespace
{

bool is_set(QStringView cell) { return !Table2da::is_unset(cell); }

// The fallback covers any cell that does not parse as an integer, unset ones included. Callers
// pick 0 where that means no demand, and -1 where 0 would be a real id or list.
int int_or(QStringView cell, int fallback) { return parse_int_cell(cell).value_or(fallback); }

Table2da read_or_empty(const TableReader& reader, const QString& name)
{
    std::optional<Table2da> t = reader.read_2da(name);
    return t ? std::move(*t) : Table2da();
}

// Without a namer the text is the fallback and the number, such as "feat #12".
QString name_or(const IdNamer& namer, const char* fallback, int id)
{
    if (namer) return namer(id);
    return QString::fromLatin1(fallback) + QString::number(id);
}

// Long groups are cut after eight names: ten ids give eight names and then "(+2 more)".
QString join_names(const std::vector<int>& ids, const IdNamer& namer, const char* fallback)
{
    constexpr std::size_t SHOWN = 8;
    QStringList names;
    for (std::size_t i = 0; i < ids.size() && i < SHOWN; ++i) names << name_or(namer, fallback, ids[i]);
    QString text = names.join(QStringLiteral(", "));
    if (ids.size() > SHOWN)
        text += QStringLiteral(", \u2026 (+") + QString::number(ids.size() - SHOWN) + QStringLiteral(" more)");
    return text;
}

// Alignment on one axis as the game reads it: 70 and above lawful or good, 30 and below chaotic or
// evil. The bits are those of classes.2da's AlignRestrict.
constexpr int ALIGN_NEUTRAL = 0x01, ALIGN_LAWFUL = 0x02, ALIGN_CHAOTIC = 0x04, ALIGN_GOOD = 0x08,
              ALIGN_EVIL = 0x10;
// The bits of AlignRstrctType, which says which axes the mask is tested on.
constexpr int AXIS_LAW_CHAOS = 0x1, AXIS_GOOD_EVIL = 0x2;

// The limits are inclusive: 70 is lawful, 69 and 31 are neutral, 30 is chaotic.
int law_chaos_bit(int value)
{
    return value >= 70 ? ALIGN_LAWFUL : value <= 30 ? ALIGN_CHAOTIC : ALIGN_NEUTRAL;
}
int good_evil_bit(int value)
{
    return value >= 70 ? ALIGN_GOOD : value <= 30 ? ALIGN_EVIL : ALIGN_NEUTRAL;
}

// The axis matters only for the neutral bit, which both axes share; the other bits name their axis
// themselves.
QString axis_word(int bit, int axis)
{
    switch (bit) {
    case ALIGN_LAWFUL:
        return QStringLiteral("lawful");
    case ALIGN_CHAOTIC:
        return QStringLiteral("chaotic");
    case ALIGN_GOOD:
        return QStringLiteral("good");
    case ALIGN_EVIL:
        return QStringLiteral("evil");
    default:
        return axis == AXIS_LAW_CHAOS ? QStringLiteral("neither lawful nor chaotic")
                                      : QStringLiteral("neither good nor evil");
    }
}

QString alignment_text(int law_chaos, int good_evil)
{
    const int lc = law_chaos_bit(law_chaos), ge = good_evil_bit(good_evil);
    if (lc == ALIGN_NEUTRAL && ge == ALIGN_NEUTRAL) return QStringLiteral("true neutral");
    const QString lc_word = lc == ALIGN_NEUTRAL ? QStringLiteral("neutral") : axis_word(lc, AXIS_LAW_CHAOS);
    const QString ge_word = ge == ALIGN_NEUTRAL ? QStringLiteral("neutral") : axis_word(ge, AXIS_GOOD_EVIL);
    return lc_word + QLatin1Char(' ') + ge_word;
}

// The alignments a class takes, worded, when the character's is not among them; none when it is
// or the class has no restriction. Without InvertRestrict the mask lists what each checked axis
// refuses; with it, what one of the checked axes must be.
std::optional<QString> unmet_alignment(const Table2da& classes, int class_id,
                                       const CharacterSnapshot& character)
{
    // With either axis unknown nothing is reported, neither as unmet nor as unverifiable.
    if (!character.good_evil || !character.lawful_chaotic) return std::nullopt;
    // Reads hexadecimal cells such as "0x10" as well as decimal ones; a cell that is no number
    // counts as 0, meaning no restriction. The row is dereferenced unchecked, so the caller must
    // have found the class first, as check_prerequisites does.
    const auto number = [&](QStringView column) {
        const QStringView cell = cell_at(*classes.row(class_id), first_column_ci(classes, column));
        bool ok = false;
        const int v =
            cell.startsWith(u"0x", Qt::CaseInsensitive) ? cell.mid(2).toInt(&ok, 16) : cell.toInt(&ok);
        return ok ? v : 0;
    };
    const int mask = number(u"AlignRestrict") & 0x1f;
    const int axes = number(u"AlignRstrctType") & 0x3;
    const bool invert = number(u"InvertRestrict") != 0;
    if (mask == 0 || axes == 0) return std::nullopt;
    // Example: mask 0x05, axis type 1, not inverted, refuses neutral and chaotic. A character at
    // 50 has bit 0x01, which hits, and is refused; one at 85 has bit 0x02 and passes. With
    // good-evil at 80 the refusal reads "Alignment: lawful (have neutral good)".
    const int lc = law_chaos_bit(*character.lawful_chaotic), ge = good_evil_bit(*character.good_evil);
    const bool lc_hit = (axes & AXIS_LAW_CHAOS) && (mask & lc);
    const bool ge_hit = (axes & AXIS_GOOD_EVIL) && (mask & ge);
    // Inverted, a hit on one checked axis is enough; otherwise a hit on either axis refuses the
    // character.
    const bool allowed = invert ? (lc_hit || ge_hit) : !(lc_hit || ge_hit);
    if (allowed) return std::nullopt;

    QStringList parts;
    for (const auto& [axis, bits] :
         {std::pair{AXIS_LAW_CHAOS, std::vector<int>{ALIGN_LAWFUL, ALIGN_NEUTRAL, ALIGN_CHAOTIC}},
          std::pair{AXIS_GOOD_EVIL, std::vector<int>{ALIGN_GOOD, ALIGN_NEUTRAL, ALIGN_EVIL}}}) {
        if (!(axes & axis)) continue;
        QStringList words;
        if (invert) {
            for (int bit : bits)
                if (mask & bit) words << axis_word(bit, axis);
            // A checked axis with none of its bits in the mask can never satisfy the rule, so it
            // is left out of the text.
            if (!words.isEmpty()) parts << words.join(QStringLiteral(" or "));
        } else {
            QStringList refused;
            for (int bit : bits)
                (mask & bit ? refused : words) << axis_word(bit, axis);
            // An axis that refuses nothing has no part in the failure.
            if (refused.isEmpty()) continue;
            // When a single choice is left it is named outright; otherwise the refusals are
            // shorter to list. Mask 0x04 on the law axis leaves two choices and reads "not
            // chaotic".
            if (words.size() == 1)
                parts << words.front();
            else
                parts << QStringLiteral("not ") + refused.join(QStringLiteral(" or "));
        }
    }
    // One word an axis reads as an alignment: "lawful good".
    const bool words = !invert && std::none_of(parts.begin(), parts.end(),
                                               [](const QString& p) { return p.contains(QLatin1Char(' ')); });
    // The joint follows the logic above: inverted axes are alternatives, while the others must
    // hold together, as in "not chaotic and not evil".
    const QString joint = invert  ? QStringLiteral(", or ")
                          : words ? QStringLiteral(" ")
                                  : QStringLiteral(" and ");
    return QStringLiteral("Alignment: ") + parts.join(joint) + QStringLiteral(" (have ") +
           alignment_text(*character.lawful_chaotic, *character.good_evil) + QLatin1Char(')');
}

// True when one of the classes held casts spells of `level` at its level (arcane ones only when
// `arcane`): its spell-gain table lists that spell level in the row of the level held.
bool casts_spell_level(const TableReader& reader, const Table2da& classes, const CharacterSnapshot& character,
                       int level, bool arcane)
{
    const auto arcane_col = first_column_ci(classes, u"Arcane");
    const auto gain_col = first_column_ci(classes, u"SpellGainTable");
    for (const auto& [class_id, held] : character.class_levels) {
        const auto row = classes.row(class_id);
        // Ids without a row and classes held at no level cannot supply spells.
        if (!row || held <= 0) continue;
        if (arcane && cell_at(*row, arcane_col) != u"1") continue;
        const QStringView gain = cell_at(*row, gain_col);
        if (!is_set(gain)) continue;
        const Table2da table = read_or_empty(reader, gain.toString().toLower());
        const QString column = QStringLiteral("SpellLevel%1").arg(level);
        for (const Table2da::RowView r : table) {
            const std::optional<QStringView> at = r.cell_ci(u"Level");
            // Where the Level cell is absent or no number, the row's position gives the level: row
            // 0 is level 1.
            const int row_level = at ? int_or(*at, r.index() + 1) : r.index() + 1;
            if (row_level != held) continue;
            const std::optional<QStringView> slots = r.cell_ci(column);
            // A cell of 0 still counts as being able to cast that spell level; an unset cell does
            // not.
            if (slots && is_set(*slots) && int_or(*slots, -1) >= 0) return true;
        }
    }
    return false;
}

// One demand to be tested and worded. The parameters stay as text because a VAR row's first one is
// shown as written, not used as a number.
struct Requirement {
    QString kind;
    QString param1;
    QString param2;
    std::vector<int> group; // the P1 of every row of an any-of kind
};

} // namespace

// Works in two passes: the rows of the class's table are first folded into requirements, then each
// is tested. The alignment check comes from classes.2da itself and so runs even for a class
// without a requirement table. An unknown class gives an empty result.
PrereqResult check_prerequisites(const TableReader& reader, int class_id, const CharacterSnapshot& character,
                                 const PrereqNamers& namers)
{
    PrereqResult result;
    const Table2da classes = read_or_empty(reader, QStringLiteral("classes"));
    const auto class_row = classes.row(class_id);
    if (!class_row) return result;
    if (std::optional<QString> alignment = unmet_alignment(classes, class_id, character))
        result.unmet << *alignment;
    const QStringView table_name = cell_at(*class_row, first_column_ci(classes, u"PreReqTable"));
    if (!is_set(table_name)) return result;

    const Table2da table = read_or_empty(reader, table_name.toString().toLower());
    const auto type_col = first_column_ci(table, u"ReqType");
    const auto p1_col = first_column_ci(table, u"ReqParam1");
    const auto p2_col = first_column_ci(table, u"ReqParam2");
    QList<int> indices = table.row_indices();
    // Sorted so that the messages, and the place of each any-of group, follow the table's row
    // order.
    std::sort(indices.begin(), indices.end());

    // The game accepts any one row of an any-of kind from the whole table, so each such kind is one
    // requirement, placed where its first row stands.
    std::vector<Requirement> requirements;
    // Holds positions in the vector, not pointers, because the vector may move its elements as it
    // grows. Rows FEATOR 5, BAB 6, FEATOR 9 become two requirements: FEATOR with group {5, 9},
    // then BAB 6.
    std::map<QString, std::size_t> any_of;
    for (int index : indices) {
        const Table2da::RowView row = *table.row(index);
        const QStringView type = cell_at(row, type_col);
        if (!is_set(type)) continue;
        Requirement req{type.toString().toUpper(), cell_at(row, p1_col).toString(), cell_at(row, p2_col).toString(), {}};
        if (req.kind == u"FEATOR" || req.kind == u"CLASSOR" || req.kind == u"RACE") {
            const int id = int_or(req.param1, 0);
            const auto found = any_of.find(req.kind);
            if (found != any_of.end()) {
                requirements[found->second].group.push_back(id);
                continue;
            }
            req.group.push_back(id);
            // The position is recorded before the push below, when the vector's size is the index
            // the new element will get.
            any_of.emplace(req.kind, requirements.size());
        }
        requirements.push_back(std::move(req));
    }

    for (const Requirement& req : requirements) {
        const int p1 = int_or(req.param1, 0);
        const int p2 = int_or(req.param2, 0);
        const auto holds_any = [&](const std::set<int>& held) {
            return std::any_of(req.group.begin(), req.group.end(), [&](int id) { return held.count(id) > 0; });
        };
        if (req.kind == u"BAB") {
            if (character.bab < p1)
                result.unmet << QStringLiteral("Base attack bonus %1 (have %2)").arg(p1).arg(character.bab);
        } else if (req.kind == u"FEAT") {
            if (!character.feats.count(p1))
                result.unmet << QStringLiteral("Feat: ") + name_or(namers.feat_name, "feat #", p1);
        } else if (req.kind == u"FEATOR") {
            if (!holds_any(character.feats))
                result.unmet << QStringLiteral("One of: ") + join_names(req.group, namers.feat_name, "feat #");
        } else if (req.kind == u"SKILL") {
            const auto it = character.skills.find(p1);
            // A skill missing from the snapshot counts as zero ranks.
            const int rank = it == character.skills.end() ? 0 : it->second;
            if (rank < p2)
                result.unmet << QStringLiteral("%1 %2 ranks (have %3)")
                                    .arg(name_or(namers.skill_name, "skill #", p1))
                                    .arg(p2)
                                    .arg(rank);
        } else if (req.kind == u"RACE") {
            // The character has one race rather than a set, so the group is searched for it
            // directly.
            if (std::find(req.group.begin(), req.group.end(), character.race) == req.group.end())
                result.unmet << QStringLiteral("Race: ") + join_names(req.group, namers.race_name, "race #");
        } else if (req.kind == u"CLASSOR") {
            if (!holds_any(character.class_ids))
                result.unmet << QStringLiteral("One of these classes: ") +
                                    join_names(req.group, namers.class_name, "class #");
        } else if (req.kind == u"CLASSNOT") {
            if (character.class_ids.count(p1))
                result.unmet << QStringLiteral("Must not have ") + name_or(namers.class_name, "class #", p1);
        } else if (req.kind == u"SPELL") {
            // The last argument decides whether classes not marked Arcane count as well.
            if (!casts_spell_level(reader, classes, character, p1, false))
                result.unmet << QStringLiteral("Able to cast level-%1 spells").arg(p1);
        } else if (req.kind == u"ARCSPELL") {
            if (!casts_spell_level(reader, classes, character, p1, true))
                result.unmet << QStringLiteral("Able to cast level-%1 arcane spells").arg(p1);
        } else if (req.kind == u"VAR") {
            // The variable's state is not part of the snapshot, so the row is reported for the
            // player to judge rather than as unmet.
            result.unverifiable << QStringLiteral("Module setting ") + req.param1 + QStringLiteral(" (script-controlled)");
        } else {
            // A kind these rules do not know is still a requirement; say so rather than drop it.
            result.unverifiable << QStringLiteral("Requirement %1 %2 (cannot be checked)").arg(req.kind, req.param1);
        }
    }
    return result;
}

// Each block below is a demand that must hold, and an unset cell means no demand. A feat without a
// row in the table passes.
bool meets_prerequisites(const TableReader& reader, int feat_id, const FeatSnapshot& character)
{
    const Table2da feats = read_or_empty(reader, QStringLiteral("feat"));
    const auto row = feats.row(feat_id);
    if (!row) return true;
    const auto cell = [&](QStringView column) { return cell_at(*row, first_column_ci(feats, column)); };
    // An unset cell reads as 0, which the minimum checks below treat as no demand.
    const auto number = [&](QStringView column) { return int_or(cell(column), 0); };
    const auto holds = [&](int feat) { return character.feats.count(feat) > 0; };

    if (const int bab = number(u"MINATTACKBONUS"); bab != 0 && character.bab < bab) return false;

    static const std::pair<const char16_t*, const char*> abilities[] = {
        {u"MINSTR", "Str"}, {u"MINDEX", "Dex"}, {u"MINCON", "Con"},
        {u"MININT", "Int"}, {u"MINWIS", "Wis"}, {u"MINCHA", "Cha"},
    };
    for (const auto& [column, field] : abilities) {
        const int minimum = number(column);
        if (minimum == 0) continue;
        // An ability missing from the snapshot counts as 0 and so fails a positive minimum.
        const auto it = character.abilities.find(QString::fromLatin1(field));
        if ((it == character.abilities.end() ? 0 : it->second) < minimum) return false;
    }

    // Both feats are needed when both are named. The test is whether the cell is set, not whether
    // it is nonzero, because 0 is a valid feat id.
    for (const char16_t* column : {u"PREREQFEAT1", u"PREREQFEAT2"}) {
        const QStringView c = cell(column);
        if (is_set(c) && !holds(int_or(c, 0))) return false;
    }

    // Two flags are needed to tell a feat with no alternatives, which passes, from one whose
    // alternatives are all missing, which fails.
    bool any_of = false, held_one = false;
    for (const char16_t* column : {u"OrReqFeat0", u"OrReqFeat1", u"OrReqFeat2", u"OrReqFeat3", u"OrReqFeat4"}) {
        const QStringView c = cell(column);
        if (!is_set(c)) continue;
        any_of = true;
        held_one = held_one || holds(int_or(c, 0));
    }
    if (any_of && !held_one) return false;

    for (const auto& [skill_col, ranks_col] :
         {std::pair{u"REQSKILL", u"ReqSkillMinRanks"}, std::pair{u"REQSKILL2", u"ReqSkillMinRanks2"}}) {
        const QStringView c = cell(skill_col);
        if (!is_set(c)) continue;
        const auto it = character.skills.find(int_or(c, 0));
        // The two skill demands are separate and each must hold; a skill not in the snapshot has
        // rank 0.
        if ((it == character.skills.end() ? 0 : it->second) < number(ranks_col)) return false;
    }

    if (const int min_level = number(u"MinLevel"); min_level != 0) {
        const QStringView level_class = cell(u"MinLevelClass");
        // When MinLevelClass names a class, levels in that class count instead of the character's
        // total. With MinLevel 4, a level 10 character holding 3 levels of that class fails.
        int have = character.level;
        if (is_set(level_class)) {
            const auto it = character.class_levels.find(int_or(level_class, 0));
            have = it == character.class_levels.end() ? 0 : it->second;
        }
        if (have < min_level) return false;
    }

    if (const int fort = number(u"MinFortSave"); fort != 0 && character.fort_save < fort) return false;

    if (cell(u"PreReqEpic") == u"1" && character.level < 21) return false;

    // A feat not every class can use needs a class that offers it in its feat table (List 0 to
    // 2: general or bonus choices). Without the character's classes this cannot be told.
    if (cell(u"ALLCLASSESCANUSE") == u"0" && !character.class_levels.empty()) {
        const Table2da classes = read_or_empty(reader, QStringLiteral("classes"));
        for (const auto& [class_id, levels] : character.class_levels) {
            const auto class_row = classes.row(class_id);
            if (!class_row) continue;
            const QStringView table_name = cell_at(*class_row, first_column_ci(classes, u"FeatsTable"));
            if (!is_set(table_name)) continue;
            const Table2da table = read_or_empty(reader, table_name.toString().toLower());
            const auto feat_column = first_column_ci(table, u"FeatIndex");
            const auto list_column = first_column_ci(table, u"List");
            for (const Table2da::RowView entry : table) {
                // The -1 fallback keeps a row with an unset feat from matching feat 0.
                if (int_or(cell_at(entry, feat_column), -1) != feat_id) continue;
                const int list = int_or(cell_at(entry, list_column), -1);
                // One class that offers the feat is enough. This leaves the whole function with
                // success, so a new demand has to be placed above this block or it would be
                // skipped. A row with another List value does not end the search.
                if (list >= 0 && list <= 2) return true;
            }
        }
        return false;
    }
    return true;
}

// Gives the union over the classes: a skill counts as soon as one of their tables marks it. Ids
// without a row or without a skill table add nothing.
std::set<int> class_skill_ids(const TableReader& reader, const std::set<int>& class_ids)
{
    std::set<int> out;
    const Table2da classes = read_or_empty(reader, QStringLiteral("classes"));
    const auto skills_col = first_column_ci(classes, u"SkillsTable");
    std::map<QString, bool> seen;
    for (int id : class_ids) {
        const auto row = classes.row(id);
        if (!row) continue;
        const QStringView name = cell_at(*row, skills_col);
        if (!is_set(name)) continue;
        // Lower-cased before the lookup, so classes naming the same table in different case share
        // one read.
        const QString key = name.toString().toLower();
        if (seen.count(key)) continue;
        seen[key] = true;
        const Table2da table = read_or_empty(reader, key);
        const auto index_col = first_column_ci(table, u"SkillIndex");
        const auto class_col = first_column_ci(table, u"ClassSkill");
        for (const Table2da::RowView r : table) {
            // Rows of cross-class skills are listed too, so being in the table is not enough.
            if (cell_at(r, class_col) != u"1") continue;
            const int skill = int_or(cell_at(r, index_col), -1);
            if (skill >= 0) out.insert(skill);
        }
    }
    return out;
}

// A class skill may reach level + 3 and a cross-class one half of that, rounded down: at level 10
// the caps are 13 and 6. Levels below zero are treated as 0, giving 3 and 1.
int skill_rank_cap(int character_level, bool class_skill)
{
    // Computed in 64 bits because adding 3 to a level near INT_MAX would overflow an int; the
    // result is clamped before it is narrowed.
    const qint64 full = std::max<qint64>(3, qint64(character_level) + 3);
    const qint64 cap = class_skill ? full : std::max<qint64>(1, full / 2);
    return int(std::min<qint64>(cap, INT_MAX));
}

} // namespace brinmarch
