// A seeded random run over real characters: property edits (random fields, several in a row),
// additions and removals on items with several properties, level-ups and re-classes (each one
// flow, first Cleric and Wizard levels with their domains and school, Wizard levels with the spells
// they learn into the book, re-classes of levels below their class's top with the feats they move
// and the later levels they re-price), undos, redos and discards. After every step the session
// equals a fresh replay of its log and the level history agrees with the class list and the feats
// held; undoing everything gives back the original bytes.
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/reclass_feats.h"
#include "quillmoor/edits/spellbook_edits.h"

#include "brinmarch/game_data/character.h"
#include "quillmoor/edits/level_history.h"
#include "quillmoor/edits/skill_repricing.h"

#include "character_session.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"

#include <QFileInfo>

#include <iostream>
#include <random>

using namespace quillmoor;
using namespace character_session;
using brinmarch::GffList;

namespace
{

// Every class holds as many levels as the history gives it, and every spell a level records is
// known by a class.
void expect_history_agrees(const GffStruct& player)
{
    std::map<std::int64_t, qint64> levels, counted;
    std::set<std::pair<QString, std::int64_t>> known;
    for (const GffStruct& c : player.get_list("ClassList")->structs) {
        levels[*c.get_int("Class")] += stored_int(c, "ClassLevel");
        for (const GffStruct::Entry& e : c.fields) {
            const GffList* list = std::get_if<GffList>(&e.field.value);
            if (!list || !e.label.startsWith("KnownList")) continue;
            for (const GffStruct& s : list->structs)
                known.insert({QString::fromLatin1(e.label), *s.get_int("Spell")});
        }
    }
    const std::set<int> held = feat_ids(player);
    for (const GffStruct& entry : player.get_list("LvlStatList")->structs) {
        ++counted[*entry.get_int("LvlStatClass")];
        for (const GffStruct& f : entry.get_list("FeatList")->structs)
            EXPECT_TRUE(held.count(int(*f.get_int("Feat")))) << "feat " << *f.get_int("Feat") << " recorded, not held";
        for (const GffStruct::Entry& e : entry.fields) {
            const GffList* list = std::get_if<GffList>(&e.field.value);
            if (!list || !e.label.startsWith("KnownList")) continue;
            for (const GffStruct& s : list->structs)
                EXPECT_TRUE(known.count({QString::fromLatin1(e.label), *s.get_int("Spell")}))
                    << e.label.constData() << " " << *s.get_int("Spell");
        }
    }
    EXPECT_EQ(counted, levels);
    // A Cleric holds two different domains and a Wizard a school, however its first level came.
    for (const GffStruct& c : player.get_list("ClassList")->structs) {
        if (c.get_int("Class") == 2) {
            EXPECT_TRUE(c.contains("Domain1") && c.contains("Domain2"));
            EXPECT_NE(c.get_int("Domain1"), c.get_int("Domain2"));
        }
        if (c.get_int("Class") == 10) {
            EXPECT_TRUE(c.contains("School"));
        }
    }
}

// Two random domains, now and then one twice or only one, and a random school, now and then none:
// the level that lacks them is refused.
template <class Pick, class Choices>
void pick_first_level(Pick& pick, const std::vector<brinmarch::DomainOption>& domains, int schools,
                      Choices& choices)
{
    const int count = pick(5) == 0 ? 1 : 2;
    for (int i = 0; i < count; ++i)
        choices.domains.push_back(domains[size_t(pick(int(domains.size())))].id);
    if (pick(5) != 0) choices.school = pick(schools);
}

// The spells a level of `cls` at `place` among its levels learns into its book, picked at
// random up to what the tables allow; none for a class that keeps no book.
template <class Pick>
std::map<int, std::vector<int>> book_spells(Pick& pick, const brinmarch::TableReader& tables,
                                            const SpellLevels& spells, int cls, int place,
                                            const std::map<int, int>& classes_before)
{
    std::map<int, std::vector<int>> out;
    const int casting = brinmarch::caster_level(tables, cls, place, classes_before);
    const auto book = brinmarch::spellbook_gained(tables, cls, place, casting, 2);
    if (!book) return out;
    for (int level : book->whole)
        for (int id : spells.spells_at(cls, level))
            out[level].push_back(id);
    int left = book->shared.value_or(1 << 20);
    for (const auto& [level, budget] : book->budgets) {
        const std::set<int> offered = spells.spells_at(cls, level);
        const std::vector<int> ids(offered.begin(), offered.end());
        for (int n = pick(std::min(budget, left) + 1); n > 0 && !ids.empty(); --n, --left)
            out[level].push_back(ids[size_t(pick(int(ids.size())))]);
    }
    return out;
}

// A random non-empty subset of a property's editable fields, each given a small value.
template <class Pick> PropertyValues some_fields(Pick& pick)
{
    const int mask = 1 + pick(31);
    PropertyValues v;
    if (mask & 1) v.subtype = pick(4);
    if (mask & 2) v.cost_value = pick(4);
    if (mask & 4) v.param1 = pick(4);
    if (mask & 8) v.param1_value = pick(4);
    if (mask & 16) v.uses_per_day = pick(4);
    return v;
}

} // namespace

TEST(RandomReplayCorpus, EditsUndosRedosAndDiscardsOverRealCharactersEqualAFreshReplay)
{
    const QString classes = corpus::find(QStringLiteral("2da/classes.2da"));
    const QString wizard = corpus::find(QStringLiteral("gff/testwizardpc1.bic"));
    const QString bard = corpus::find(QStringLiteral("gff/testbardrddpc1.bic"));
    if (classes.isEmpty() || wizard.isEmpty() || bard.isEmpty())
        GTEST_SKIP() << "no real characters or tables (../shared/fixtures is absent)";
    const auto tables = std::make_shared<const FolderTableReader>(QFileInfo(classes).path());
    const brinmarch::LevelUpCalculator calc(*tables);
    const brinmarch::RaceTable races(tables);
    const brinmarch::ClassTable class_table(tables);
    SpellLevels::Rows rows;
    if (const auto table = tables->read_2da(QStringLiteral("spells")))
        for (const brinmarch::Table2da::RowView row : *table)
            if (const auto cell = row.cell(QStringLiteral("Wiz_Sorc")))
                rows[row.index()][QStringLiteral("Wiz_Sorc")] = cell->toString();
    const SpellLevels spells(std::move(rows));
    const std::vector<brinmarch::DomainOption> domains = brinmarch::domain_options(*tables);
    const int schools = int(brinmarch::school_options(*tables).size());
    ASSERT_GE(domains.size(), 2u);
    ASSERT_GT(schools, 0);
    std::mt19937 rng(20261216);
    int steps = 0, refused = 0, first_levels = 0, below_top = 0, book_levels = 0;
    for (const QString& file : {wizard, bard}) {
        SCOPED_TRACE(corpus::display_name(file).toStdString());
        SessionOver s(save_builder::parts_with_player(corpus::read(file)));
        SaveEditor& ed = s.ed();
        const std::vector<Bytes> original = s.trees();
        auto pick = [&](int n) { return n > 0 ? int(rng() % unsigned(n)) : 0; };
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(step);
            // Level-ups and re-classes come twice as often as the other steps.
            int kind = pick(12);
            if (kind >= 10) kind -= 6;
            const std::vector<EditableItem> items = player_items(ed);
            const EditableItem& item = items[size_t(pick(int(items.size())))];
            const int props = int(item.properties.size());
            const SaveEditor::Mark mark = ed.mark();
            try {
                if (kind <= 1) {
                    // One property, edited once or a few times in a row, each time in a random
                    // subset of its fields, as the property dialog passes only what changed.
                    const int index = pick(props);
                    for (int edits = kind == 0 ? 1 : 2 + pick(2); edits > 0; --edits)
                        set_property(ed, item.path, index, some_fields(pick));
                } else if (kind == 2) {
                    remove_item_property(ed, item.path, pick(props));
                } else if (kind == 3) {
                    add_item_property(ed, item.path, {.property_name = 6, .cost_table = 2, .cost_value = 1});
                } else if (kind == 4) {
                    // A level-up: the level, then its ranks, as one flow; now and then in Cleric
                    // or Wizard, whose first level takes domains or a school.
                    std::vector<std::pair<int, int>> held = player_classes(ed);
                    for (int asking : {2, 10})
                        if (std::none_of(held.begin(), held.end(),
                                         [&](const auto& c) { return c.first == asking; }))
                            held.emplace_back(asking, 0);
                    // Wizard half the time, for the spells its levels learn into the book.
                    const auto wizard_level = std::find_if(held.begin(), held.end(),
                                                           [](const auto& c) { return c.first == 10; });
                    const auto [cls, lvl] = pick(2) == 0 ? *wizard_level : held[size_t(pick(int(held.size())))];
                    int total = 0;
                    for (const auto& [id, l] : held)
                        total += l;
                    const std::optional<brinmarch::LevelGains> gains = calc.gains(cls, lvl + 1, total + 1);
                    ASSERT_TRUE(gains);
                    const SaveEditor::Flow flow(ed);
                    AddLevelChoices choices;
                    const int skill = pick(8);
                    choices.skill_ranks[skill] = player_skills(ed)[size_t(skill)].rank + 1;
                    if (gains->pick_domains || gains->pick_school)
                        pick_first_level(pick, domains, schools, choices);
                    std::map<int, int> levels;
                    for (const auto& [id, l] : player_classes(ed))
                        levels[id] = l;
                    choices.spells_known = book_spells(pick, *tables, spells, cls, lvl + 1, levels);
                    add_class_level(ed, cls, *gains, choices);
                    book_levels += !choices.spells_known.empty();
                    first_levels += gains->pick_domains || gains->pick_school;
                    set_skill_rank(ed, skill, choices.skill_ranks[skill]);
                } else if (kind == 5) {
                    // A re-class of a random level, most often one below its class's top, to
                    // Fighter, Cleric or Wizard, with one rank, as one flow: the feats it takes
                    // back, moves and gains, the spells a book learns, the later levels re-priced.
                    const std::vector<LevelEntry> history = level_history(ed);
                    std::vector<int> below;
                    for (const LevelEntry& e : history)
                        if (std::any_of(history.begin() + e.index + 1, history.end(),
                                        [&](const LevelEntry& l) { return l.class_id == e.class_id; }))
                            below.push_back(e.index);
                    const bool low = !below.empty() && pick(3) != 0;
                    const LevelEntry& old =
                        history[size_t(low ? below[size_t(pick(int(below.size())))] : pick(int(history.size())))];
                    std::map<int, int> level_of, before;
                    for (const auto& [id, l] : player_classes(ed))
                        level_of[id] = l;
                    for (int j = 0; j < old.index; ++j)
                        ++before[history[size_t(j)].class_id];
                    const int to = std::array{4, 2, 10}[size_t(pick(3))];
                    const auto gains = calc.gains(to, level_of[to] + 1, old.character_level);
                    const auto old_gains =
                        calc.gains(old.class_id, std::max(1, level_of[old.class_id]), old.character_level);
                    ASSERT_TRUE(gains);
                    const GffStruct& player = SaveEditor::player_struct(ed.module_tree());
                    const int race = int(player.get_int("Race").value_or(-1));
                    const std::set<int> race_feats = brinmarch::race_feats(*tables, race);
                    const ReclassFeats moved = reclass_feats(player, *tables, old.index, to, race_feats);
                    std::set<int> kept = feat_ids(player);
                    for (int feat : moved.taken_back())
                        kept.erase(feat);
                    const SaveEditor::Flow flow(ed);
                    ReclassChoices choices;
                    const int skill = pick(8);
                    choices.skill_deltas[skill] = 1;
                    if (gains->pick_domains || gains->pick_school)
                        pick_first_level(pick, domains, schools, choices);
                    choices.feats = moved.shifted_in;
                    choices.race_feats = race_feats;
                    choices.moved_feats = moved.moved;
                    choices.ability = old.ability;
                    choices.budget_moves = later_budget_moves(player, *tables, &races, &class_table, old.index, to,
                                                              old.ability, false);
                    choices.spells_known = book_spells(pick, *tables, spells, to, before[to] + 1, before);
                    choices.basis = reclass_basis(player);
                    const std::vector<int> taken = moved.taken_back();
                    reclass_level(ed, old.index, to, *gains, old_gains, choices);
                    first_levels += gains->pick_domains || gains->pick_school;
                    below_top += low;
                    book_levels += !choices.spells_known.empty();
                    set_skill_rank(ed, skill, player_skills(ed)[size_t(skill)].rank + 1);
                    std::vector<int> gained;
                    for (const auto& [feat, name] : gains->granted_feats)
                        if (!kept.count(feat)) gained.push_back(feat);
                    for (int feat : taken)
                        if (std::find(gained.begin(), gained.end(), feat) == gained.end()) remove_feat(ed, feat);
                    for (int feat : gained)
                        add_feat(ed, feat);
                } else if (kind == 6) {
                    ed.undo();
                } else if (kind == 7) {
                    ed.redo();
                } else if (const auto rows = ed.pending_changes(); !rows.empty()) {
                    const PendingChange& row = rows[size_t(pick(int(rows.size())))];
                    ed.discard_change(row.kind, row.key);
                }
                ++steps;
            } catch (const SaveEditError&) {
                // a property past the end, the level's own class, a first level without its
                // domains or school, a refused discard
                ++refused;
                ed.rollback_to(mark);
            }
            const std::vector<Bytes> live = s.trees();
            SessionOver fresh(save_builder::parts_with_player(corpus::read(file)));
            for (const CommandPtr& command : ed.command_log())
                fresh.ed().record_command(command);
            ASSERT_EQ(fresh.trees(), live);
            ASSERT_EQ(fresh.ed().pending_changes(), ed.pending_changes());
            for (Gff* tree : ed.character_trees())
                expect_history_agrees(SaveEditor::player_struct(*tree));
        }
        while (ed.undo()) {
        }
        EXPECT_EQ(s.trees(), original);
        EXPECT_TRUE(ed.pending_changes().empty());
    }
    std::cout << "[ info ] " << steps << " steps taken, " << refused << " refused, " << first_levels
              << " first Cleric or Wizard levels taken, " << below_top << " levels below their class's top "
              << "re-classed, " << book_levels << " levels learning into a spellbook\n";
    EXPECT_GT(steps, 50);
    EXPECT_GT(first_levels, 0);
    EXPECT_GT(below_top, 0);
    EXPECT_GT(book_levels, 0);
}
