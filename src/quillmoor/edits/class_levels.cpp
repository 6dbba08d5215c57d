#include "quillmoor/edits/class_levels.h"

#include "brinmarch/formats/abilities.h"
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/game_data/character.h"
#include "brinmarch/game_data/character_reference.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_trees.h"
#include "quillmoor/edits/edit_support.h"
#include "quillmoor/edits/hit_points.h"
#include "quillmoor/edits/level_history.h"
#include "quillmoor/edits/level_spells.h"
#include "quillmoor/edits/row_names.h"
#include "quillmoor/edits/skill_repricing.h"
#include "quillmoor/edits/spellbook_edits.h"

#include <QCryptographicHash>

#include <algorithm>
#include <set>

namespace quillmoor
{

using namespace brinmarch;
using namespace class_level_parts;

namespace
{

constexpr QLatin1StringView CLASS = CLASS_KIND;
constexpr QLatin1StringView RECLASS = RECLASS_KIND;

// A class entry a re-class took away with its last level, and where it stood in ClassList.
struct LeftEntry {
    int position = 0;
    GffStruct entry;
};

struct ClassLevelState {
    // Class levels before the first addition, less the levels a re-class of an older level
    // moved: what the class rows count from.
    std::optional<std::map<int, qint64>> before;
    std::optional<size_t> history_start; // LvlStatList's length then; the added levels follow it
    // By tree (0 module.ifo, 1 the mirror) and history index: the entry a re-class of that level
    // took away, less the spells the level had learnt, for the level's way back.
    std::map<std::pair<size_t, int>, LeftEntry> left;
    // By tree and history index: the points a level spent that a re-class left it without. Its
    // ranks stay, so points a later re-class gives back pay this first.
    std::map<size_t, std::map<size_t, qint64>> debts;
    // The classes a row is staged for: a rebuild of the rows drops those by key instead of
    // reading every row of the ledger.
    std::set<int> rows;
};

ClassLevelState& state(SaveEditor& editor)
{
    return editor.family_state<ClassLevelState>("class-levels");
}

std::map<int, qint64> class_levels(const GffStruct& player)
{
    std::map<int, qint64> out;
    if (const GffList* classes = player.get_list(CLASS_LIST))
        for (const GffStruct& c : classes->structs)
            if (const auto id = c.get_int("Class"); id && c.contains("ClassLevel"))
                out[int(*id)] =
                    stored_int(c, "ClassLevel"); // a class listed twice counts with its later entry
    return out;
}

qint64 total_level(const GffStruct& player)
{
    qint64 total = 0;
    if (const GffList* classes = player.get_list(CLASS_LIST))
        for (const GffStruct& c : classes->structs)
            total += stored_int(c, "ClassLevel");
    return total;
}

// Sets an integer field to `value` in its own type, refusing what the type cannot hold.
void store(GffStruct& s, const Bytes& label, qint64 value, GffType type_if_new)
{
    const GffField* f = s.field(label);
    const GffType type = f ? f->type : type_if_new;
    check_storable(QString::fromLatin1(label), type, value);
    s.set_scalar(label, type, std::int64_t(value));
}

void add_to(GffStruct& player, const Bytes& label, qint64 amount)
{
    if (amount == 0 || !player.contains(label)) return;
    store(player, label, stored_int(player, label) + amount, GffType::Int);
}

// `roll` is the hit-die roll alone: HitPoints is the sum of the rolls the history records and
// CurrentHitPoints runs on that scale. MaxHitPoints follows the rule of hit_points.h; only a
// level whose old benefits are kept adds `hp`, the roll and Constitution, on top.
struct Amounts {
    qint64 hp = 0, roll = 0, bab = 0, fort = 0, ref = 0, will = 0;
};

void add_amounts(GffStruct& player, const Amounts& a)
{
    add_to(player, "MaxHitPoints", a.hp);
    add_to(player, "CurrentHitPoints", a.roll);
    add_to(player, "HitPoints", a.roll);
    add_to(player, "BaseAttackBonus", a.bab);
    add_to(player, "FortSaveThrow", a.fort);
    add_to(player, "RefSaveThrow", a.ref);
    add_to(player, "WillSaveThrow", a.will);
}

// One more level of `class_id` in this tree's ClassList; `declare` says whether this tree's
// list changes are the ones the session follows.
struct FirstLevelPicks {
    const std::vector<int>* domains = nullptr;
    std::optional<int> school;
};

void bump_class(SaveEditor& editor, GffStruct& player, int class_id, bool declare,
                const FirstLevelPicks& picks = {}, std::optional<LeftEntry> left = std::nullopt)
{
    GffList* classes = player.get_list(CLASS_LIST);
    if (!classes) return;
    if (GffStruct* entry = find_class(player, class_id)) {
        if (entry->contains("ClassLevel"))
            store(*entry, "ClassLevel", stored_int(*entry, "ClassLevel") + 1, GffType::Short);
        return;
    }
    GffStruct entry(classes->structs.empty() ? 2 : classes->structs.front().struct_type);
    int position = int(classes->structs.size());
    if (left && left->entry.get_int("Class") == class_id) {
        // The level comes back to the class it left: its entry, spellbook and all, comes back too.
        entry = std::move(left->entry);
        position = std::clamp(left->position, 0, position);
    }
    check_storable(QStringLiteral("Class"), GffType::Int, class_id);
    entry.set_scalar("Class", GffType::Int, std::int64_t(class_id));
    entry.set_scalar("ClassLevel", GffType::Short, std::int64_t(1));
    if (picks.domains && picks.domains->size() == 2) {
        entry.set_scalar("Domain1", GffType::Byte, std::int64_t((*picks.domains)[0]));
        entry.set_scalar("Domain2", GffType::Byte, std::int64_t((*picks.domains)[1]));
    }
    if (picks.school) entry.set_scalar("School", GffType::Byte, std::int64_t(*picks.school));
    if (declare) {
        const Renumbering insertion{
            Renumbering::Shape::Insertion, PLAYER_SCOPE, {{CLASS_LIST, std::nullopt}}, position};
        editor.renumber(insertion);
        if (position < int(classes->structs.size())) renumber_spellbook_state(editor, insertion);
    }
    classes->structs.insert(classes->structs.begin() + position, std::move(entry));
}

// One level fewer of `class_id`; the entry goes, spell lists and all, with its last level, and is
// handed back.
std::optional<LeftEntry> drop_class_level(SaveEditor& editor, GffStruct& player, int class_id, bool declare)
{
    int index = -1;
    GffStruct* entry = find_class(player, class_id, &index);
    if (!entry) return std::nullopt;
    const qint64 level = stored_int(*entry, "ClassLevel");
    if (entry->contains("ClassLevel") && level - 1 > 0) {
        store(*entry, "ClassLevel", level - 1, GffType::Short);
        return std::nullopt;
    }
    GffList& classes = *player.get_list(CLASS_LIST);
    LeftEntry left{index, std::move(classes.structs[size_t(index)])};
    classes.structs.erase(classes.structs.begin() + index);
    if (declare) {
        const Renumbering removal{
            Renumbering::Shape::Removal, PLAYER_SCOPE, {{CLASS_LIST, std::nullopt}}, index};
        editor.renumber(removal);
        renumber_spellbook_state(editor, removal);
    }
    return left;
}

// The history indexes of `cls`'s levels, in order: its levels' places in the class.
std::vector<size_t> class_chain(const GffList& history, std::int64_t cls)
{
    std::vector<size_t> out;
    for (size_t j = 0; j < history.structs.size(); ++j)
        if (history.structs[j].get_int("LvlStatClass") == cls) out.push_back(j);
    return out;
}

// What the levels after history level `index` of a tree still owe.
std::map<size_t, qint64> debts_after(SaveEditor& editor, size_t tree, int index)
{
    std::map<size_t, qint64> out = state(editor).debts[tree];
    out.erase(out.begin(), out.upper_bound(size_t(index)));
    return out;
}

// What a re-classed level leaves unspent, and how much more that is than it recorded (none
// when it records no points).
struct LevelPoints {
    qint64 unspent = 0;
    qint64 carried = 0;
    bool records = false;
};
LevelPoints reclassed_points(const GffStruct& player, int index, int budget, const ReclassChoices& choices)
{
    const GffList& history = *player.get_list(HISTORY);
    const GffStruct& entry = history.structs[size_t(index)];
    const qint64 previous = index > 0 ? stored_int(history.structs[size_t(index) - 1], "SkillPoints") : 0;
    const qint64 recorded = stored_int(entry, "SkillPoints");
    const qint64 spent = brinmarch::skill_points_spent(choices.skill_deltas, choices.class_skills);
    LevelPoints out;
    out.unspent = std::max<qint64>(0, previous + budget - spent);
    if (choices.keep_previous) out.unspent += std::max<qint64>(0, recorded - previous);
    out.records = entry.contains("SkillPoints") || out.unspent != 0;
    if (out.records) out.carried = out.unspent - recorded;
    return out;
}

GffList rank_list(const std::vector<qint64>& ranks)
{
    GffList list;
    for (qint64 rank : ranks) {
        GffStruct s(0);
        check_storable(QStringLiteral("Rank"), GffType::Byte, rank);
        s.set("Rank", GffField::integer(GffType::Byte, rank));
        list.structs.push_back(std::move(s));
    }
    return list;
}

GffList feat_list(const std::vector<int>& feats)
{
    GffList list;
    for (int feat : feats) {
        GffStruct s(0);
        check_storable(QStringLiteral("Feat"), GffType::Word, feat);
        s.set("Feat", GffField::integer(GffType::Word, feat));
        list.structs.push_back(std::move(s));
    }
    return list;
}

// A first level of a class whose table asks for domains or a school cannot be taken without
// them: the game would load a cleric without domain powers, a wizard without a school.
void check_first_level_picks(SaveEditor& editor, const LevelGains& gains, const std::vector<int>& domains,
                             const std::optional<int>& school)
{
    const QString name = row_class_name(editor, gains.class_id);
    if (gains.pick_domains) {
        if (domains.size() != 2 || domains[0] == domains[1])
            throw SaveEditError(QStringLiteral("A first %1 level needs two different domains.").arg(name));
        for (int domain : domains)
            check_storable(QStringLiteral("Domain"), GffType::Byte, domain);
    }
    if (gains.pick_school) {
        if (!school)
            throw SaveEditError(QStringLiteral("A first %1 level needs a school of magic.").arg(name));
        check_storable(QStringLiteral("School"), GffType::Byte, *school);
    }
}

// The level's own point on Intelligence counts towards its own skill points.
int skill_budget(const LevelGains& gains, int int_modifier, std::optional<int> with_point, bool point_on_int)
{
    return gains.skill_points(point_on_int ? with_point.value_or(int_modifier) : int_modifier);
}

// A new point on Intelligence counts, and so does an old one the level keeps.
int reclass_budget(const GffStruct& recorded, const LevelGains& gains, const ReclassChoices& choices)
{
    const bool point_on_int = choices.ability == QLatin1String("Int") ||
                              (choices.keep_previous && recorded.get_int("LvlStatAbility") == 3);
    return skill_budget(gains, choices.int_modifier, choices.int_modifier_with_point, point_on_int);
}

QString plural_levels(qint64 n)
{
    return QStringLiteral("+%1 level%2").arg(n).arg(n == 1 ? "" : "s");
}

// What a first level of the class chose, as its class entry holds it, for the row that files the
// level: "  ·  school: ..." or "  ·  domains: ..., ...", nothing when it chose neither.
QString first_level_picks(SaveEditor& editor, const GffStruct& entry)
{
    QString out;
    if (entry.contains("Domain1") && entry.contains("Domain2"))
        out += QStringLiteral("  ·  domains: %1, %2")
                   .arg(row_domain_name(editor, int(stored_int(entry, "Domain1"))),
                        row_domain_name(editor, int(stored_int(entry, "Domain2"))));
    if (entry.contains("School"))
        out +=
            QStringLiteral("  ·  school: %1").arg(row_school_name(editor, int(stored_int(entry, "School"))));
    return out;
}

void rebuild_class_rows(SaveEditor& editor)
{
    ClassLevelState& st = state(editor);
    std::vector<ChangeKey> staged;
    for (int id : st.rows)
        staged.push_back({qint64(id)});
    editor.ledger().remove_each(CLASS, staged);
    st.rows.clear();
    const std::map<int, qint64>& before = *st.before;
    GffStruct& player = SaveEditor::player_struct(editor.module_tree());
    for (const auto& [id, level] : class_levels(player)) {
        const auto was = before.find(id);
        const qint64 had = was == before.end() ? 0 : was->second;
        if (level - had <= 0) continue;
        QString summary = plural_levels(level - had);
        // A class taken up in this session: its entry holds what the first level chose.
        if (had <= 0) summary += first_level_picks(editor, *find_class(player, id));
        editor.stage({CLASS, {qint64(id)}, row_class_name(editor, id), summary});
        st.rows.insert(id);
    }
}

} // namespace


QByteArray reclass_basis(const GffStruct& player)
{
    QByteArray text;
    const auto put = [&](const GffStruct& s, const char* label) {
        text += s.contains(Bytes(label)) ? QByteArray::number(stored_int(s, Bytes(label))) : QByteArray("-");
        text += ',';
    };
    const auto each = [&](const GffStruct& s, const char* list, const char* label) {
        text += list;
        text += ':';
        if (const GffList* l = s.get_list(Bytes(list)))
            for (const GffStruct& e : l->structs)
                put(e, label);
        text += ';';
    };
    for (const char* ability : ABILITY_FIELDS)
        put(player, ability);
    each(player, "FeatList", "Feat");
    each(player, "SkillList", "Rank");
    if (const GffList* classes = player.get_list(CLASS_LIST))
        for (const GffStruct& c : classes->structs)
            for (const char* label : {"Class", "ClassLevel", "Domain1", "Domain2", "School"})
                put(c, label);
    text += '|';
    if (const GffList* history = player.get_list(HISTORY))
        for (const GffStruct& e : history->structs) {
            for (const char* label : {"LvlStatClass", "LvlStatAbility", "SkillPoints"})
                put(e, label);
            each(e, "FeatList", "Feat");
            each(e, "SkillList", "Rank");
            text += '|';
        }
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1);
}

std::vector<std::pair<int, qint64>> reclass_overspent(SaveEditor& editor, int index, const LevelGains& gains,
                                                       const ReclassChoices& choices)
{
    const GffStruct& player = SaveEditor::player_struct(editor.module_tree());
    const GffList* history = player.get_list(HISTORY);
    if (!history || index < 0 || size_t(index) >= history->structs.size()) return {};
    const LevelPoints points =
        reclassed_points(player, index, reclass_budget(history->structs[size_t(index)], gains, choices), choices);
    std::vector<std::pair<int, qint64>> out =
        reprice_levels(*history, size_t(index) + 1, points.carried, choices.budget_moves, debts_after(editor, 0, index))
            .overspent;
    for (auto& [level, short_by] : out)
        ++level;
    return out;
}

std::vector<SaveAddress> AddClassLevel::addresses() const
{
    return {{PLAYER_SCOPE, {{CLASS_LIST, std::nullopt}}}, {PLAYER_SCOPE, {{HISTORY, std::nullopt}}}};
}

std::vector<SaveAddress> ReclassLevel::addresses() const
{
    return {{PLAYER_SCOPE, {{CLASS_LIST, std::nullopt}}}, {PLAYER_SCOPE, {{HISTORY, index}}}};
}

void AddClassLevel::apply(SaveEditor& editor) const
{
    const std::vector<GffStruct*> players = character_players(editor);
    check_storable(QStringLiteral("LvlStatClass"), GffType::Byte, class_id);
    // Gains worked out for a later level of a class the character no longer holds (an earlier
    // level discarded under it) would start the class without its first level's picks.
    if (gains.class_level > 1 && !find_class(*players.front(), class_id))
        throw SaveEditError(QStringLiteral("This level was worked out as %1 level %2, but the character holds no %1 "
                                           "level.")
                                .arg(row_class_name(editor, class_id))
                                .arg(gains.class_level));
    ClassLevelState& st = state(editor);
    if (!st.before) {
        st.before = class_levels(*players.front());
        if (const GffList* history = players.front()->get_list(HISTORY))
            st.history_start = history->structs.size();
    }

    if (!find_class(*players.front(), class_id))
        check_first_level_picks(editor, gains, choices.domains, choices.school);
    const int roll = gains.hit_points(0, choices.hp_rule);
    const int budget = skill_budget(gains, choices.int_modifier, choices.int_modifier_with_point,
                                    choices.ability == QLatin1String("Int"));
    const std::map<int, std::vector<int>> spells = non_empty(choices.spells_known);
    // A granted feat the character already holds is neither granted again nor recorded, so
    // re-classing this level later cannot take it away.
    std::vector<int> feats;
    const std::set<int> held = feat_ids(*players.front());
    for (int feat : choices.feats)
        if (!held.count(feat) && std::find(feats.begin(), feats.end(), feat) == feats.end())
            feats.push_back(feat);

    for (GffStruct* player : players) {
        const bool declare = player == players.front();
        const RuleTerms rule_before = rule_terms(editor, *player);
        std::map<int, qint64> increases;
        if (const GffList* skills = player->get_list("SkillList"))
            for (const auto& [index, rank] : choices.skill_ranks)
                if (index >= 0 && size_t(index) < skills->structs.size())
                    if (const qint64 up = rank - stored_int(skills->structs[size_t(index)], "Rank"))
                        increases[index] = up;
        bump_class(editor, *player, class_id, declare, {&choices.domains, choices.school});
        const std::map<int, std::vector<int>> learnt = learn_spells(editor, *player, class_id, spells, declare);
        add_amounts(*player, {0, roll, gains.bab_gain, gains.fort_gain, gains.ref_gain, gains.will_gain});
        const qint64 total = total_level(*player);
        GffList* history = player->get_list(HISTORY);
        if (!history) {
            keep_rule_terms(editor, *player, rule_before);
            continue;
        }
        const qint64 spent = brinmarch::skill_points_spent(increases, choices.class_skills);
        const qint64 previous =
            history->structs.empty() ? 0 : stored_int(history->structs.back(), "SkillPoints");
        GffStruct entry(0);
        store(entry, "LvlStatClass", class_id, GffType::Byte);
        store(entry, "LvlStatHitDie", roll, GffType::Byte);
        store(entry, "EpicLevel", total > 20 ? 1 : 0, GffType::Byte);
        // Points left from earlier levels may be spent too, as the game's own histories show.
        const qint64 left = std::max<qint64>(0, previous + budget - spent);
        store(entry, "SkillPoints", left, GffType::Word);
        std::vector<qint64> ranks(
            player->get_list("SkillList") ? player->get_list("SkillList")->structs.size() : 0);
        for (const auto& [index, up] : increases)
            ranks[size_t(index)] = up;
        entry.set("SkillList", GffField::list(rank_list(ranks)));
        entry.set("FeatList", GffField::list(feat_list(feats)));
        if (const auto code = ability_code(choices.ability))
            entry.set("LvlStatAbility", GffField::integer(GffType::Byte, *code));
        add_spell_lists(entry, learnt);
        if (declare)
            editor.renumber({Renumbering::Shape::Insertion,
                             PLAYER_SCOPE,
                             {{HISTORY, std::nullopt}},
                             int(history->structs.size())});
        history->structs.push_back(std::move(entry));
        // The player's own count is what the game offers at the next level.
        if (player->contains("SkillPoints"))
            store(*player, "SkillPoints",
                  std::max<qint64>(0, stored_int(*player, "SkillPoints") + left - previous), GffType::Word);
        keep_rule_terms(editor, *player, rule_before);
    }
    // The game's table holds the experience at which each level begins; entry L - 1 starts level L.
    const qint64 floor = brinmarch::BicFileReader::get_xp_for_level(total_level(*players.front()) - 1);
    for (GffStruct* player : players)
        if (player->contains("Experience") && stored_int(*player, "Experience") < floor)
            store(*player, "Experience", floor, GffType::Dword);
    editor.mark_character_dirty();
    rebuild_class_rows(editor);
}

void ReclassLevel::apply(SaveEditor& editor) const
{
    const std::vector<GffStruct*> players = character_players(editor);
    const GffStruct* recorded = history_entry(*players.front(), index);
    if (!recorded) throw SaveEditError(QStringLiteral("level %1 is not in the level history").arg(index + 1));
    const std::optional<std::int64_t> recorded_class = recorded->get_int("LvlStatClass");
    if (recorded_class == class_id)
        throw SaveEditError(QStringLiteral("Level %1 is already a %2 level.")
                                .arg(index + 1)
                                .arg(row_class_name(editor, class_id)));
    check_storable(QStringLiteral("LvlStatClass"), GffType::Byte, class_id);
    const QString old_name = recorded_class ? row_class_name(editor, *recorded_class) : QStringLiteral("?");
    if (choices.basis && *choices.basis != reclass_basis(*players.front()))
        throw SaveEditError(QStringLiteral("Level %1's re-class was worked out over a character that has changed.")
                                .arg(index + 1));

    const bool first_of_class = !find_class(*players.front(), class_id);
    if (first_of_class) check_first_level_picks(editor, gains, choices.domains, choices.school);

    const int hp = gains.hit_points(choices.con_modifier, choices.hp_rule);
    const int roll = gains.hit_points(0, choices.hp_rule);
    const int budget = reclass_budget(*recorded, gains, choices);
    const std::map<int, std::vector<int>> spells = non_empty(choices.spells_known);
    const std::map<int, qint64> classes_before = class_levels(*players.front());

    std::map<std::pair<size_t, int>, LeftEntry>& left = state(editor).left;
    for (size_t tree = 0; tree < players.size(); ++tree) {
        GffStruct* player = players[tree];
        const bool declare = tree == 0;
        GffStruct* entry = history_entry(*player, index);
        // The class the level had in this tree; -1 when it records none.
        const std::int64_t old_class = entry ? entry->get_int("LvlStatClass").value_or(-1) : -1;
        const qint64 old_roll = entry ? stored_int(*entry, "LvlStatHitDie") : 0;
        const RuleTerms rule_before = choices.keep_previous ? RuleTerms{} : rule_terms(editor, *player);

        // The places of both classes' levels before the move, and what each level learnt.
        std::vector<size_t> old_chain, new_chain;
        std::vector<SpellRecord> records;
        if (const GffList* history = player->get_list(HISTORY); history && entry) {
            old_chain = class_chain(*history, old_class);
            new_chain = class_chain(*history, class_id);
            for (const GffStruct& e : history->structs)
                records.push_back(spell_record(e));
        }

        std::optional<LeftEntry> back;
        if (const auto it = left.find({tree, index}); it != left.end()) {
            back = std::move(it->second);
            left.erase(it);
        }
        bump_class(editor, *player, class_id, declare, {&choices.domains, choices.school}, std::move(back));
        if (old_class >= 0 && old_class != class_id) {
            // The class loses its top level, so the spells that level learnt go; each later level
            // of the class takes what the one before it learnt.
            if (GffStruct* old_entry = find_class(*player, int(old_class));
                old_entry && entry && !choices.keep_previous && !old_chain.empty())
                forget_spells(*old_entry, *player->get_list(HISTORY), old_chain.back());
            if (std::optional<LeftEntry> gone = drop_class_level(editor, *player, int(old_class), declare))
                left.insert_or_assign({tree, index}, std::move(*gone));
        }

        Amounts amounts{hp, roll, gains.bab_gain, gains.fort_gain, gains.ref_gain, gains.will_gain};
        if (!choices.keep_previous && old_gains)
            amounts = {0,
                       roll - old_roll,
                       gains.bab_gain - old_gains->bab_gain,
                       gains.fort_gain - old_gains->fort_gain,
                       gains.ref_gain - old_gains->ref_gain,
                       gains.will_gain - old_gains->will_gain};
        else if (!choices.keep_previous)
            amounts = {0, roll - old_roll, 0, 0, 0, 0};
        add_amounts(*player, amounts);
        const std::map<int, std::vector<int>> learnt = learn_spells(editor, *player, class_id, spells, declare);

        entry = history_entry(*player, index);
        if (entry) {
            store(*entry, "LvlStatClass", class_id, GffType::Byte);
            store(*entry, "LvlStatHitDie", roll, GffType::Byte);
        }
        // The maximum and saves move by what the new roll and the classes' stat gains move the rule.
        if (!choices.keep_previous) keep_rule_terms(editor, *player, rule_before);
        if (!entry) continue;

        // The points the new level leaves unspent replace what the old one left.
        const LevelPoints points = reclassed_points(*player, index, budget, choices);
        if (points.records) store(*entry, "SkillPoints", points.unspent, GffType::Word);
        // The later levels carry the change, each priced anew where its Intelligence moved.
        const Repricing later = reprice_levels(*player->get_list(HISTORY), size_t(index) + 1, points.carried,
                                               choices.budget_moves, debts_after(editor, tree, index));
        // A re-classed level spends its points anew: what it owed goes with its old ranks.
        std::map<size_t, qint64>& debts = state(editor).debts[tree];
        std::erase_if(debts, [&](const auto& d) { return d.first >= size_t(index); });
        debts.insert(later.debts.begin(), later.debts.end());
        for (const auto& [j, points] : later.points)
            store(player->get_list(HISTORY)->structs[j], "SkillPoints", points, GffType::Word);
        if (player->contains("SkillPoints") && later.last_move != 0)
            store(*player, "SkillPoints", std::max<qint64>(0, stored_int(*player, "SkillPoints") + later.last_move),
                  GffType::Word);

        std::map<int, qint64> merged;
        if (choices.keep_previous)
            if (const GffList* skills = entry->get_list("SkillList"))
                for (size_t i = 0; i < skills->structs.size(); ++i)
                    if (const qint64 rank = stored_int(skills->structs[i], "Rank")) merged[int(i)] = rank;
        for (const auto& [skill, delta] : choices.skill_deltas)
            merged[skill] += delta;
        size_t length = 0;
        if (const GffList* skills = player->get_list("SkillList"))
            length = skills->structs.size();
        else if (!merged.empty())
            length = size_t(std::max(0, merged.rbegin()->first + 1));
        std::vector<qint64> ranks(length);
        for (const auto& [skill, rank] : merged)
            if (skill >= 0 && size_t(skill) < length) ranks[size_t(skill)] = rank;
        entry->set("SkillList", GffField::list(rank_list(ranks)));

        std::vector<int> feats;
        if (const GffList* old = entry->get_list("FeatList"))
            for (const GffStruct& f : old->structs)
                if (const auto id = f.get_int("Feat");
                    id && (choices.keep_previous || choices.race_feats.count(int(*id))))
                    feats.push_back(int(*id));
        feats.insert(feats.end(), choices.feats.begin(), choices.feats.end());
        std::vector<int> unique;
        for (int feat : feats)
            if (std::find(unique.begin(), unique.end(), feat) == unique.end()) unique.push_back(feat);
        entry->set("FeatList", GffField::list(feat_list(unique)));

        if (const auto code = ability_code(choices.ability))
            entry->set_scalar("LvlStatAbility", GffType::Byte, std::int64_t(*code));
        else if (!choices.keep_previous)
            entry->remove("LvlStatAbility");

        if (!choices.keep_previous) {
            // What each level learnt moves with the place in its class it stands for: the old
            // class's later levels stand for the place before theirs, the new class's later levels
            // for the place after theirs, and the new class's last level learns what its new top
            // place brings.
            GffList& history = *player->get_list(HISTORY);
            std::map<size_t, SpellRecord> moved;
            const auto at = std::find(old_chain.begin(), old_chain.end(), size_t(index));
            if (at != old_chain.end())
                for (auto it = at + 1; it < old_chain.end(); ++it)
                    moved[*it] = records[*(it - 1)];
            const auto later = std::upper_bound(new_chain.begin(), new_chain.end(), size_t(index));
            size_t learns = size_t(index);
            if (later != new_chain.end()) {
                moved[size_t(index)] = records[*later];
                for (auto it = later; it + 1 < new_chain.end(); ++it)
                    moved[*it] = records[*(it + 1)];
                learns = new_chain.back();
            }
            moved.try_emplace(learns);
            moved[learns].clear();
            for (const auto& [j, record] : moved)
                set_spell_record(history.structs[j], record);
            add_spell_lists(history.structs[learns], learnt);
            entry = history_entry(*player, index);
        } else {
            add_spell_lists(*entry, learnt);
        }
        // The grants the move shifted between the class levels they belong to.
        for (const auto& [moved, feats] : choices.moved_feats)
            if (GffStruct* other = moved != index ? history_entry(*player, moved) : nullptr)
                other->set("FeatList", GffField::list(feat_list(feats)));
    }
    editor.mark_character_dirty();
    ClassLevelState& st = state(editor);
    if (st.before) {
        if (st.history_start && size_t(index) >= *st.history_start) {
            // A level this session added now counts under its new class.
            rebuild_class_rows(editor);
        } else {
            // A level the save had moved between classes: no class gained it.
            for (const auto& [id, level] : class_levels(*players.front()))
                (*st.before)[id] += level;
            for (const auto& [id, level] : classes_before)
                (*st.before)[id] -= level;
        }
    }
    QString summary = old_name + QStringLiteral(" → ") + row_class_name(editor, class_id);
    if (first_of_class)
        if (const GffStruct* entry = find_class(*players.front(), class_id))
            summary += first_level_picks(editor, *entry);
    if (choices.keep_previous)
        summary += QStringLiteral("  ·  kept previous class's benefits");
    else if (!old_gains)
        summary += QStringLiteral("  ·  attack bonus and saves left as they were");
    editor.stage({RECLASS,
                  {qint64(index)},
                  choices.where.isEmpty() ? QStringLiteral("Level %1").arg(index + 1) : choices.where,
                  summary});
}

} // namespace quillmoor
