#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "brinmarch/rules/level_up.h"
#include "brinmarch/rules/prerequisites.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/memory_table_reader.h"

#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace {

const char* CLASSES = "2DA V2.0\n\n"
                      "   Label   HitDie AttackBonusTable SavingThrowTable SkillPointBase FeatsTable SpellGainTable SpellKnownTable\n"
                      "0  Dread_Knight 10 CLS_ATK_T     CLS_SAV_T        2              CLS_FEAT_T ****           ****\n"
                      "1  Caster  d4     ****             ****             x              ****       ****           CLS_SPKN_T\n";

MemoryTableReader tables()
{
    MemoryTableReader r;
    r.add("classes", CLASSES)
        .add("cls_atk_t", "2DA V2.0\n\n   BAB\n0 1\n1 2\n2 x\n3 4\n")
        .add("cls_sav_t", "2DA V2.0\n\n   Level FortSave RefSave WillSave\n0 1 2 0 1\n1 2 3 0 0\n")
        .add("cls_feat_t", "2DA V2.0\n\n   FeatLabel FeatIndex List GrantedOnLevel\n"
                           "0 Own_Label 7 3 2\n1 Pool 8 1 2\n2 Bad x 3 2\n3 Known 1 3 2\n4 Later 1 3 5\n")
        .add("feat", "2DA V2.0\n\n   LABEL\n0 Zero\n1 Power_Attack\n")
        .add("cls_spkn_t", "2DA V2.0\n\n   Level SpellLevel0 SpellLevel1 SpellLevel2\n0 1 4 2 ****\n1 2 5 2 ****\n2 3 5 3 1\n");
    return r;
}

// Also offers the base game's copy of classes.2da.
class BaseAwareReader : public MemoryTableReader
{
public:
    bool has_read_base_2da() const override { return true; }
    std::optional<Table2da> read_base_2da(const QString&) const override
    {
        return parse_2da("2DA V2.0\n\n   Label\n1 Caster\n");
    }
};

} // namespace

TEST(LevelUp, ColumnDeltasAndShortTables)
{
    const MemoryTableReader r = tables();
    const LevelUpCalculator calc(r);
    const auto first = calc.gains(0, 1, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->class_name, "Dread Knight");
    EXPECT_EQ(first->bab_gain, 1); // level 1: row 0 itself
    EXPECT_EQ(first->fort_gain, 2);
    EXPECT_EQ(first->will_gain, 1);
    const auto second = calc.gains(0, 2, 2);
    EXPECT_EQ(second->bab_gain, 1);
    EXPECT_EQ(second->fort_gain, 1);
    EXPECT_EQ(second->will_gain, -1); // a decreasing table is not clamped
    EXPECT_EQ(calc.gains(0, 3, 3)->bab_gain, 0); // non-numeric cell
    EXPECT_EQ(calc.gains(0, 4, 4)->bab_gain, 0); // the row before is not numeric
    // Past the end of a short table: nothing more, not minus the last value.
    EXPECT_EQ(calc.gains(0, 3, 3)->fort_gain, 0);
    EXPECT_EQ(calc.gains(0, 40, 40)->bab_gain, 0);
    EXPECT_EQ(calc.gains(0, 0, 1)->bab_gain, 0);
    EXPECT_FALSE(calc.gains(5, 1, 1));
    EXPECT_EQ(r.reads("classes"), 1);
    EXPECT_EQ(r.reads("cls_atk_t"), 1);
}

TEST(LevelUp, GrantedFeatsAndFlags)
{
    const MemoryTableReader r = tables();
    const LevelUpCalculator calc(r);
    const auto g = calc.gains(0, 2, 12);
    EXPECT_EQ(g->granted_feats, (std::vector<std::pair<int, QString>>{{7, "Own Label"}, {1, "Power Attack"}}));
    EXPECT_FALSE(g->spellcaster);
    EXPECT_FALSE(g->is_base_class);
    EXPECT_EQ(g->hit_die, 10);
    const struct {
        int level;
        bool feat, ability;
    } flags[] = {{3, true, false}, {4, false, true}, {6, true, false}, {8, false, true},
                 {9, true, false}, {12, true, true}, {1, true, false}};
    for (const auto& f : flags) {
        const auto gains = calc.gains(0, 1, f.level);
        EXPECT_EQ(gains->general_feat, f.feat) << f.level;
        EXPECT_EQ(gains->ability_increase, f.ability) << f.level;
    }
    const auto caster = calc.gains(1, 1, 1);
    EXPECT_EQ(caster->hit_die, 0);
    EXPECT_EQ(caster->skill_point_base, 0);
    EXPECT_TRUE(caster->spellcaster);
    EXPECT_EQ(r.reads("feat"), 1);
}

TEST(LevelUp, BaseClassesNeedTheBaseTable)
{
    BaseAwareReader r;
    r.add("classes", CLASSES);
    const LevelUpCalculator calc(r);
    EXPECT_TRUE(calc.gains(1, 1, 1)->is_base_class);
    EXPECT_FALSE(calc.gains(0, 1, 1)->is_base_class);
}

// Only a class's first level asks for domains or a school; tables without the columns leave the
// question to the engine's Cleric (2) and Wizard (10).
TEST(LevelUp, FirstLevelsOfDomainAndSchoolClassesAsk)
{
    MemoryTableReader with;
    with.add("classes", "2DA V2.0\n\n   Label PickDomains PickSchool\n"
                        "0 Priest 1 0\n1 Mage 0 1\n2 Cleric 0 0\n3 Odd **** x\n");
    MemoryTableReader without;
    without.add("classes", "2DA V2.0\n\n   Label\n0 Priest\n2 Cleric\n10 Wizard\n");
    struct Case {
        const MemoryTableReader* tables;
        int class_id, class_level;
        bool domains, school;
    };
    for (const Case& c :
         {Case{&with, 0, 1, true, false}, Case{&with, 0, 2, false, false}, Case{&with, 1, 1, false, true},
          Case{&with, 2, 1, false, false}, Case{&with, 3, 1, false, false},
          Case{&without, 0, 1, false, false}, Case{&without, 2, 1, true, false},
          Case{&without, 10, 1, false, true}, Case{&without, 10, 3, false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << c.class_id << " at " << c.class_level << (c.tables == &with ? " with" : " without"));
        const auto g = LevelUpCalculator(*c.tables).gains(c.class_id, c.class_level, c.class_level);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->pick_domains, c.domains);
        EXPECT_EQ(g->pick_school, c.school);
    }
}

TEST(LevelUp, DomainAndSchoolOptions)
{
    MemoryTableReader r;
    r.add("domains", "2DA V2.0\n\n   Label Name GrantedFeat\n"
                     "0 AIR 5610 311\n1 **** **** ****\n2 Fire_Storm 1 x\n")
        .add("spellschools", "2DA V2.0\n\n   Label Letter\n0 General G\n1 **** ****\n2 Conjuration C\n");
    EXPECT_EQ(domain_options(r), (std::vector<DomainOption>{{0, "Air", 311}, {2, "Fire Storm", -1}}));
    EXPECT_EQ(school_options(r), (std::vector<std::pair<int, QString>>{{0, "General"}, {2, "Conjuration"}}));
    EXPECT_TRUE(domain_options(MemoryTableReader()).empty());
}

// The game's own tables: a Cleric's first level asks for domains, a Wizard's for a school, and the
// domains the fixture cleric took grant the feats its first level recorded.
TEST(LevelUpCorpus, TheGamesDomainsGrantWhatTheClericRecorded)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(QFileInfo(corpus::find(QStringLiteral("2da/classes.2da"))).absolutePath());
    const LevelUpCalculator calc(tables);
    EXPECT_TRUE(calc.gains(2, 1, 1)->pick_domains);
    EXPECT_FALSE(calc.gains(2, 2, 2)->pick_domains);
    EXPECT_TRUE(calc.gains(10, 1, 1)->pick_school);
    for (int other : {0, 1, 3, 4, 8, 9, 27, 34, 37}) {
        EXPECT_FALSE(calc.gains(other, 1, 1)->pick_domains) << other;
        EXPECT_FALSE(calc.gains(other, 1, 1)->pick_school) << other;
    }
    const std::vector<std::pair<int, QString>> schools = school_options(tables);
    ASSERT_EQ(schools.size(), 9u);
    EXPECT_EQ(schools.front(), (std::pair<int, QString>{0, "General"}));
    // What a specialist may not learn, by spells.2da's School letter: Abjuration gives up
    // Conjuration, Illusion Enchantment; a General wizard gives up nothing.
    const std::map<int, std::optional<QString>> opposed{
        {0, std::nullopt}, {1, "C"}, {6, "E"}, {7, "D"}, {99, std::nullopt}};
    for (const auto& [school, letter] : opposed)
        EXPECT_EQ(opposed_school_letter(tables, school), letter) << school;

    const QString path = corpus::find(QStringLiteral("gff/testclericpc1.bic"));
    if (path.isEmpty()) GTEST_SKIP() << "the fixture cleric is not in the corpus";
    const GffStruct root = read_gff(corpus::read(path)).root;
    const GffStruct& cleric = root.get_list("ClassList")->structs.front();
    std::set<int> first_level;
    for (const GffStruct& f : root.get_list("LvlStatList")->structs.front().get_list("FeatList")->structs)
        first_level.insert(int(*f.get_int("Feat")));
    const std::vector<DomainOption> domains = domain_options(tables);
    for (const char* field : {"Domain1", "Domain2"}) {
        const int id = int(*cleric.get_int(field));
        const auto it =
            std::find_if(domains.begin(), domains.end(), [&](const DomainOption& d) { return d.id == id; });
        ASSERT_NE(it, domains.end()) << field;
        EXPECT_TRUE(first_level.count(it->granted_feat)) << field << " grants " << it->granted_feat;
    }
}

TEST(LevelUp, SkillPointsAndHitPoints)
{
    LevelGains g;
    g.skill_point_base = 2;
    g.character_level = 2;
    EXPECT_EQ(g.skill_points(-3), 1);
    EXPECT_EQ(g.skill_points(1), 3);
    g.character_level = 1;
    EXPECT_EQ(g.skill_points(-3), 4);
    // The race's extra point comes on top of the class's floor of one, four times at level 1.
    g.race_skill_points = 1;
    EXPECT_EQ(g.skill_points(-3), 8);
    EXPECT_EQ(g.skill_points(3), 24);
    g.character_level = 2;
    EXPECT_EQ(g.skill_points(-3), 2);
    g.race_skill_points = 0;
    g.character_level = 1;

    g.hit_die = 4;
    EXPECT_EQ(g.hit_points(-4), 1);
    EXPECT_EQ(g.hit_points(0, "average"), 4); // the first level takes the full die
    g.character_level = 5;
    EXPECT_EQ(g.hit_points(0, "average"), 3);
    EXPECT_EQ(g.hit_points(1), 5);
    g.hit_die = 10;
    EXPECT_EQ(g.hit_points(0, "average"), 6);
}

TEST(CrossClass, RanksCostTwoPointsAndCapAtHalf)
{
    const std::map<int, qint64> raised{{1, 2}, {5, 3}};
    EXPECT_EQ(skill_points_spent(raised, {1}), 2 + 2 * 3);
    EXPECT_EQ(skill_points_spent(raised, {1, 5}), 5);
    EXPECT_EQ(skill_points_spent(raised, {}), 5); // class skills unknown: the class rule
    EXPECT_EQ(skill_rank_cost(false), 2);
    for (const int level : {1, 4, 20, 40})
        EXPECT_EQ(skill_rank_cap(level, false), skill_rank_cap(level, true) / 2) << level;
}

TEST(SpellsKnown, CumulativeDifferences)
{
    const MemoryTableReader r = tables();
    EXPECT_EQ(spells_known_gained(r, 1, 0, 1), (std::map<int, int>{{0, 4}, {1, 2}}));
    EXPECT_EQ(spells_known_gained(r, 1, 2, 3), (std::map<int, int>{{1, 1}, {2, 1}}));
    EXPECT_EQ(spells_known_gained(r, 1, 1, 2), (std::map<int, int>{{0, 1}}));
    EXPECT_TRUE(spells_known_gained(r, 1, 2, 2).empty());
    EXPECT_TRUE(spells_known_gained(r, 1, 3, 9).empty()); // past the table's end: nothing gained
    EXPECT_TRUE(spells_known_gained(r, 0, 0, 1).empty());
    EXPECT_TRUE(spells_known_gained(r, 7, 0, 1).empty());
}

TEST(LevelUpCorpus, GameClassTables)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(QFileInfo(corpus::find(QStringLiteral("2da/classes.2da"))).absolutePath());
    const LevelUpCalculator calc(tables);
    constexpr int FIGHTER = 4, SORCERER = 9, WIZARD = 10;

    // Read by hand from cls_atk_1 and cls_savthr_fight.
    const auto fighter = calc.gains(FIGHTER, 2, 2);
    ASSERT_TRUE(fighter);
    EXPECT_EQ(fighter->class_name, "Fighter");
    EXPECT_EQ(fighter->hit_die, 10);
    EXPECT_EQ(fighter->bab_gain, 1);
    EXPECT_EQ(fighter->fort_gain, 1);
    EXPECT_EQ(fighter->ref_gain, 0);
    EXPECT_EQ(fighter->will_gain, 0);
    EXPECT_EQ(fighter->skill_points(0), 2);
    EXPECT_TRUE(fighter->granted_feats.empty());
    EXPECT_FALSE(fighter->spellcaster);
    const auto fighter1 = calc.gains(FIGHTER, 1, 1);
    // cls_feat_fight rows 135-140 and the horse menu (row 346).
    ASSERT_EQ(fighter1->granted_feats.size(), 7u);
    EXPECT_EQ(fighter1->granted_feats.front(), (std::pair<int, QString>{46, "WeapProfSim"}));

    // Wizard 5 reaches a new spell level (cls_spgn_wiz); cls_atk_3 and cls_savthr_wiz stay flat.
    const auto wizard = calc.gains(WIZARD, 5, 5);
    EXPECT_EQ(wizard->bab_gain, 0);
    EXPECT_EQ(wizard->fort_gain, 0);
    EXPECT_EQ(wizard->will_gain, 0);
    EXPECT_EQ(wizard->hit_die, 4);
    EXPECT_TRUE(wizard->spellcaster);
    EXPECT_TRUE(spells_known_gained(tables, WIZARD, 4, 5).empty()); // a prepared caster learns none

    // cls_spkn_sorc rows 2 and 3: 5/3/- to 6/3/1.
    EXPECT_EQ(spells_known_gained(tables, SORCERER, 3, 4), (std::map<int, int>{{0, 1}, {2, 1}}));
}

// A Wizard keeps a spellbook: its first level learns every cantrip and 3 + Int first-level spells,
// a later one two spells of the levels it casts, counting what a Pale Master adds (one caster
// level for every two of its own, from its first). A Cleric (no restricted book) and a Sorcerer
// (a spells-known table) learn none into one.
TEST(LevelUpCorpus, AWizardLearnsIntoItsSpellbook)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(QFileInfo(corpus::find(QStringLiteral("2da/classes.2da"))).absolutePath());
    constexpr int CLERIC = 2, SORCERER = 9, WIZARD = 10, PALE_MASTER = 34, FIGHTER = 4;
    EXPECT_EQ(spellbook_gained(tables, WIZARD, 1, 1, 3), (SpellbookGain{{{1, 6}}, {0}, std::nullopt}));
    EXPECT_EQ(spellbook_gained(tables, WIZARD, 1, 1, -4), (SpellbookGain{{{1, 0}}, {0}, std::nullopt}));
    EXPECT_EQ(spellbook_gained(tables, WIZARD, 2, 2, 3), (SpellbookGain{{{1, 2}}, {}, 2}));
    // cls_spgn_wiz at caster level 9 reaches spell level 5; past its last row it stays at 9.
    EXPECT_EQ(spellbook_gained(tables, WIZARD, 4, 9, 3)->budgets,
              (std::map<int, int>{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}));
    EXPECT_EQ(spellbook_gained(tables, WIZARD, 20, 70, 3)->budgets.size(), 9u);
    EXPECT_FALSE(spellbook_gained(tables, CLERIC, 2, 2, 3));
    EXPECT_FALSE(spellbook_gained(tables, SORCERER, 2, 2, 3));
    EXPECT_FALSE(spellbook_gained(tables, FIGHTER, 2, 2, 3));

    EXPECT_EQ(caster_level(tables, WIZARD, 4, {{WIZARD, 3}, {PALE_MASTER, 10}}), 9);
    EXPECT_EQ(caster_level(tables, WIZARD, 2, {{WIZARD, 1}, {PALE_MASTER, 1}}), 3);
    EXPECT_EQ(caster_level(tables, WIZARD, 2, {{FIGHTER, 5}}), 2);
    EXPECT_EQ(caster_level(tables, CLERIC, 3, {{PALE_MASTER, 10}}), 3); // an arcane class's bonus only
}

// The class's bonus-feat table says which levels bring a bonus feat, its feat list which feats.
TEST(BonusFeat, ChoicesFromTheClassesOwnTables)
{
    MemoryTableReader r;
    r.add("classes", "2DA V2.0\n\n   Label FeatsTable BonusFeatsTable\n0 Fighter CLS_FEAT_FIGHT CLS_BFEAT_FIGHT\n"
                     "1 Plain CLS_FEAT_FIGHT ****\n");
    r.add("cls_bfeat_fight", "2DA V2.0\n\n   Bonus\n0 1\n1 1\n2 0\n3 1\n");
    r.add("cls_feat_fight", "2DA V2.0\n\n   FeatLabel FeatIndex List GrantedOnLevel OnMenu\n"
                            "0 Cleave 6 1 -1 0\n1 Armour 32 3 1 0\n2 Only 40 2 -1 0\n3 General 41 0 -1 0\n"
                            "4 Broken x 1 -1 0\n");
    struct Case {
        int class_id, level;
        std::vector<int> feats;
    };
    for (const Case& c : std::vector<Case>{{0, 1, {6, 40}}, {0, 4, {6, 40}}, {0, 3, {}}, {0, 9, {}},
                                           {0, 0, {}}, {1, 1, {}}, {7, 1, {}}})
        EXPECT_EQ(bonus_feat_choices(r, c.class_id, c.level), c.feats) << c.class_id << " " << c.level;
}

TEST(BonusFeatCorpus, EveryClassWithBonusFeatLevelsOffersTheChoice)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(QFileInfo(corpus::find(QStringLiteral("2da/classes.2da"))).absolutePath());
    EXPECT_FALSE(bonus_feat_choices(tables, 4, 1).empty()); // Fighter 1
    EXPECT_TRUE(bonus_feat_choices(tables, 4, 3).empty());
    EXPECT_FALSE(bonus_feat_choices(tables, 10, 5).empty()); // Wizard 5
}

// racialtypes.2da gives a Human one more skill point a level and one more feat at the first
// level, which also brings the general feat; its FeatsTable lists what the race grants.
TEST(LevelUp, TheRaceAddsSkillPointsAndFirstLevelFeats)
{
    MemoryTableReader r = tables();
    r.add("racialtypes", "2DA V2.0\n\n   Label ExtraSkillPointsPerLevel ExtraFeatsAtFirstLevel FeatsTable\n"
                         "0 Dwarf **** **** RACE_FEAT_DWARF\n6 Human 1 1 RACE_FEAT_HUMAN\n")
        .add("race_feat_human", "2DA V2.0\n\n   FeatLabel FeatIndex\n0 QuickMaster 258\n1 Bad x\n");
    const LevelUpCalculator calc(r);
    struct Case {
        int race;
        int level;
        int points, extra_feats;
        bool general;
    };
    for (const Case c : {Case{6, 1, 1, 1, true}, Case{6, 2, 1, 0, false}, Case{6, 3, 1, 0, true},
                         Case{0, 1, 0, 0, true}, Case{9, 1, 0, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.race << " " << c.level);
        const auto g = calc.gains(0, c.level, c.level, c.race);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->race_skill_points, c.points);
        EXPECT_EQ(g->extra_feats, c.extra_feats);
        EXPECT_EQ(g->general_feat, c.general);
    }
    EXPECT_EQ(calc.gains(0, 1, 1)->race_skill_points, 0); // no race given
    EXPECT_EQ(race_feats(r, 6), std::set<int>{258});
    EXPECT_TRUE(race_feats(r, 0).empty()); // its table is missing
    EXPECT_TRUE(race_feats(r, 9).empty());
}

// The unspent points each level of a real history records are what the level's budget (with
// the race's extra points) leaves after ranks priced by the class that level was taken in.
TEST(LevelUpCorpus, RealHistoriesPriceRanksByTheLevelledClassAndCountTheRace)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(QFileInfo(corpus::find(QStringLiteral("2da/classes.2da"))).absolutePath());
    const LevelUpCalculator calc(tables);
    const std::optional<Table2da> races = tables.read_2da(QStringLiteral("racialtypes"));
    ASSERT_TRUE(races);
    // Two humans, a Wizard / Pale Master whose last wizard levels buy Listen (a Pale Master
    // skill) at two points, and three single-class characters.
    for (const char* name : {"keriiherbstwind.bic", "testmonkpc.bic", "testwizardpc1.bic",
                             "testclericpc1.bic", "damienoneknife.bic", "testsorcpc1.bic"}) {
        SCOPED_TRACE(name);
        const QString path = corpus::find(QStringLiteral("gff/") + QString::fromLatin1(name));
        if (path.isEmpty()) GTEST_SKIP() << name << " is not in the corpus";
        const GffStruct root = read_gff(corpus::read(path)).root;
        const int race = int(root.get_int("Race").value_or(-1));
        const GffList* history = root.get_list("LvlStatList");
        ASSERT_TRUE(history);
        // Intelligence at level 1: the stored score less the points later levels put into it.
        int intelligence = int(root.get_int("Int").value_or(10)) +
                           int(parse_int_cell(races->value(race, u"IntAdjust")).value_or(0));
        for (const GffStruct& e : history->structs)
            intelligence -= e.get_int("LvlStatAbility") == 3;
        std::map<int, int> levels;
        qint64 unspent = 0;
        for (std::size_t i = 0; i < history->structs.size(); ++i) {
            const GffStruct& e = history->structs[i];
            SCOPED_TRACE(testing::Message() << "level " << i + 1);
            intelligence += e.get_int("LvlStatAbility") == 3;
            const int cls = int(e.get_int("LvlStatClass").value_or(-1));
            const auto gains = calc.gains(cls, ++levels[cls], int(i) + 1, race);
            ASSERT_TRUE(gains);
            std::map<int, qint64> ranks;
            const std::vector<GffStruct>& skills = e.get_list("SkillList")->structs;
            for (std::size_t k = 0; k < skills.size(); ++k)
                if (const qint64 rank = skills[k].get_int("Rank").value_or(0)) ranks[int(k)] = rank;
            unspent += gains->skill_points(int(std::floor((intelligence - 10) / 2.0))) -
                       skill_points_spent(ranks, class_skill_ids(tables, {cls}));
            EXPECT_EQ(unspent, e.get_int("SkillPoints").value_or(-1));
            unspent = e.get_int("SkillPoints").value_or(0);
        }
    }
}
