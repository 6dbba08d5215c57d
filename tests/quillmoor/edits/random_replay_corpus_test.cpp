// A seeded random run over real characters: property edits (random fields, several in a row),
// additions and removals on items with several properties, level-ups and re-classes (each one
// flow, first Cleric and Wizard levels with their domains and school), undos, redos and discards. After every
// step the session equals a fresh replay of its log and the level history agrees with the class list; undoing
// everything gives back the original bytes.
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/items.h"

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
    for (const GffStruct& entry : player.get_list("LvlStatList")->structs) {
        ++counted[*entry.get_int("LvlStatClass")];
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
        if (c.get_int("Class") == 10) EXPECT_TRUE(c.contains("School"));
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
    const std::vector<brinmarch::DomainOption> domains = brinmarch::domain_options(*tables);
    const int schools = int(brinmarch::school_options(*tables).size());
    ASSERT_GE(domains.size(), 2u);
    ASSERT_GT(schools, 0);
    std::mt19937 rng(20261216);
    int steps = 0, refused = 0, first_levels = 0;
    for (const QString& file : {wizard, bard}) {
        SCOPED_TRACE(corpus::display_name(file).toStdString());
        SessionOver s(save_builder::parts_with_player(corpus::read(file)));
        SaveEditor& ed = s.ed();
        const std::vector<Bytes> original = s.trees();
        auto pick = [&](int n) { return n > 0 ? int(rng() % unsigned(n)) : 0; };
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            const int kind = pick(10);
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
                    const auto [cls, lvl] = held[size_t(pick(int(held.size())))];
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
                    add_class_level(ed, cls, *gains, choices);
                    first_levels += gains->pick_domains || gains->pick_school;
                    set_skill_rank(ed, skill, choices.skill_ranks[skill]);
                } else if (kind == 5) {
                    // A re-class of a random level to Fighter or Cleric, with one rank, as one flow.
                    const std::vector<LevelEntry> history = level_history(ed);
                    const LevelEntry& old = history[size_t(pick(int(history.size())))];
                    std::map<int, int> level_of;
                    for (const auto& [id, l] : player_classes(ed))
                        level_of[id] = l;
                    const int to = pick(2) == 0 ? 4 : 2;
                    const auto gains = calc.gains(to, level_of[to] + 1, old.character_level);
                    const auto old_gains =
                        calc.gains(old.class_id, std::max(1, level_of[old.class_id]), old.character_level);
                    ASSERT_TRUE(gains);
                    const SaveEditor::Flow flow(ed);
                    ReclassChoices choices;
                    const int skill = pick(8);
                    choices.skill_deltas[skill] = 1;
                    if (gains->pick_domains) pick_first_level(pick, domains, schools, choices);
                    reclass_level(ed, old.index, to, *gains, old_gains, choices);
                    first_levels += gains->pick_domains;
                    set_skill_rank(ed, skill, player_skills(ed)[size_t(skill)].rank + 1);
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
              << " first Cleric or Wizard levels taken\n";
    EXPECT_GT(steps, 50);
    EXPECT_GT(first_levels, 0);
}
