/*
 * Checks whether a character qualifies for a class or a feat, and which class skills and skill
 * rank caps apply. A class check starts at the PreReqTable of a classes row, judges that table's
 * rows against a CharacterSnapshot and returns two lists of texts: what is unmet, and what the
 * save cannot tell. A feat check reads the columns of one feat row against a FeatSnapshot and
 * answers yes or no. Small in-memory tables pin single rules; the corpus tests run on real game
 * tables and are skipped when those are absent.
 */
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/rules/prerequisites.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/memory_table_reader.h"

#include <QFileInfo>

#include <algorithm>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace {

// Fighter and Prestige name the same skill table in different case, which the one-read test relies
// on. Lost names a requirement table that is never added.
const char* CLASSES = "2DA V2.0\n\n"
                      "   Label    PreReqTable  SkillsTable\n"
                      "0  Fighter  ****         CLS_SKILL_A\n"
                      "1  Prestige CLS_PRES_T   cls_skill_a\n"
                      "2  Other    ****         cls_skill_b\n"
                      "3  Lost     cls_pres_gone ****\n";

// Class 1 is the one whose requirements a test supplies: the given rows go below the header of
// cls_pres_t, and an empty string leaves a table without rows.
MemoryTableReader reader_with(const QString& pres)
{
    MemoryTableReader r;
    r.add("classes", CLASSES).add("cls_pres_t", QStringLiteral("2DA V2.0\n\n   LABEL ReqType ReqParam1 ReqParam2\n") + pres);
    return r;
}

PrereqNamers namers()
{
    // The third namer stays empty, since the texts expected from this set name feats, skills and
    // classes only. Tests that pass no namers expect forms such as "feat #1".
    return {[](int id) { return QStringLiteral("F%1").arg(id); }, [](int id) { return QStringLiteral("S%1").arg(id); },
            {}, [](int id) { return QStringLiteral("C%1").arg(id); }};
}

} // namespace

TEST(ClassPrerequisites, NoTableMeansNoRequirement)
{
    const MemoryTableReader r = reader_with("");
    // Three ways to have no requirements: 0 has an unset PreReqTable, 3 names a table that does
    // not exist, and 99 has no row in classes.
    for (int cls : {0, 3, 99}) {
        const PrereqResult res = check_prerequisites(r, cls, {});
        EXPECT_TRUE(res.ok());
        EXPECT_TRUE(res.unmet.isEmpty());
        EXPECT_TRUE(res.unverifiable.isEmpty());
    }
}

TEST(ClassPrerequisites, TextsByKind)
{
    // Kinds match in any case, as "classnot" shows. A VAR row and a kind with no rule, here ALIGN,
    // go to the unverifiable list instead of counting as unmet.
    const MemoryTableReader r = reader_with("0 a BAB 5 ****\n"
                                            "1 b FEAT 10 ****\n"
                                            "2 c SKILL 5 4\n"
                                            "3 d classnot 2 ****\n"
                                            "4 e SPELL 3 ****\n"
                                            "5 f VAR X2_AllowWM 0\n"
                                            "6 g ARCSPELL 1 ****\n"
                                            "7 h ALIGN 4 ****\n");
    CharacterSnapshot ch;
    ch.bab = 3;
    ch.skills = {{5, 2}};
    ch.class_ids = {2};
    ch.class_levels = {{2, 5}}; // a class that casts nothing
    const PrereqResult res = check_prerequisites(r, 1, ch, namers());
    EXPECT_EQ(res.unmet, (QStringList{"Base attack bonus 5 (have 3)", "Feat: F10", "S5 4 ranks (have 2)",
                                      "Must not have C2", "Able to cast level-3 spells",
                                      "Able to cast level-1 arcane spells"}));
    EXPECT_EQ(res.unverifiable, (QStringList{"Module setting X2_AllowWM (script-controlled)",
                                             "Requirement ALIGN 4 (cannot be checked)"}));
}

// The save settles a spell requirement: the classes held and their spell-gain rows at the levels
// held say which spell levels the character casts, and whether arcane ones.
TEST(ClassPrerequisites, SpellRequirementsAreJudgedFromTheClassesHeld)
{
    MemoryTableReader r;
    r.add("classes", "2DA V2.0\n\n   Label PreReqTable SpellGainTable Arcane\n"
                     "0 Mage **** CLS_SPGN_MAGE 1\n"
                     "1 Priest **** cls_spgn_priest 0\n"
                     "2 Fighter **** **** 0\n"
                     "3 Prestige CLS_PRES_T **** 0\n");
    // The Level column is matched, not the row number: Level 5 sits in row 4. At that level the
    // mage has 1 under SpellLevel3, at Level 3 it has **** there, so a mage of 3 stops at spell
    // level 2.
    r.add("cls_spgn_mage",
          "2DA V2.0\n\n   Level NumSpellLevels SpellLevel0 SpellLevel1 SpellLevel2 SpellLevel3\n"
          "0 1 2 3 1 **** ****\n1 2 2 4 2 **** ****\n2 3 3 4 2 1 ****\n4 5 4 4 3 2 1\n");
    r.add("cls_spgn_priest",
          "2DA V2.0\n\n   Level NumSpellLevels SpellLevel0 SpellLevel1 SpellLevel2 SpellLevel3\n"
          "0 1 2 3 1 **** ****\n4 5 4 4 3 2 0\n");
    r.add("cls_pres_t", "2DA V2.0\n\n   LABEL ReqType ReqParam1 ReqParam2\n"
                        "0 Arcane ARCSPELL 3 ****\n1 Any SPELL 3 ****\n2 Var VAR X2_Allow 0\n");
    struct Case {
        std::map<int, int> classes;
        QStringList unmet;
    };
    const QString arcane = QStringLiteral("Able to cast level-3 arcane spells");
    const QString any = QStringLiteral("Able to cast level-3 spells");
    // With a priest of 5 and a mage of 3, the arcane requirement still fails: one class must be
    // arcane and reach level 3 itself, and the priest's spell level cannot be joined to the mage's
    // arcane flag.
    const std::vector<Case> cases{
        {{}, {arcane, any}},
        {{{2, 20}}, {arcane, any}},
        {{{0, 3}}, {arcane, any}}, // a mage of 3 casts up to level 2
        {{{0, 5}}, {}},            // the row of level 5, not the fifth row
        {{{1, 5}}, {arcane}},      // a priest casts level 3, but not arcane (its 0 still lists it)
        {{{1, 5}, {0, 3}}, {arcane}},
        {{{1, 1}, {0, 5}, {2, 4}}, {}},
    };
    for (const Case& c : cases) {
        CharacterSnapshot ch;
        ch.class_levels = c.classes;
        // Class ids and class levels are separate fields of the snapshot, so both are filled from
        // the same map to keep them in agreement.
        for (const auto& [id, level] : c.classes)
            ch.class_ids.insert(id);
        const PrereqResult res = check_prerequisites(r, 3, ch);
        EXPECT_EQ(res.unmet, c.unmet) << c.classes.size() << " classes";
        // What the module sets stays out of the save's reach, and never fails the check.
        EXPECT_EQ(res.unverifiable, QStringList{"Module setting X2_Allow (script-controlled)"});
        EXPECT_EQ(res.ok(), c.unmet.isEmpty());
    }
}

TEST(ClassPrerequisites, AnyOfKindsAreOneGroupAcrossTheTable)
{
    // A FEATOR row after a BAB row and after an empty ReqType still joins the first group.
    const MemoryTableReader r = reader_with("0 a FEATOR 1 ****\n"
                                            "1 b FEATOR 2 ****\n"
                                            "2 c BAB 1 ****\n"
                                            "3 d **** 9 ****\n"
                                            "4 e FEATOR 3 ****\n"
                                            "5 f CLASSOR 7 ****\n");
    CharacterSnapshot ch;
    ch.bab = 1;
    ch.feats = {3};
    ch.class_ids = {7};
    EXPECT_TRUE(check_prerequisites(r, 1, ch).ok());
    // Feat 2 replaces feat 3, so a member from the middle of the group satisfies it as well as the
    // last one did.
    ch.feats = {2};
    EXPECT_TRUE(check_prerequisites(r, 1, ch).ok());
    ch.feats = {};
    ch.class_ids = {};
    ch.bab = 0;
    // A group is reported once, at the place of its first row: feat #3 comes after the BAB row in
    // the table, but its text comes before it. CLASSOR rows form a group of their own.
    EXPECT_EQ(check_prerequisites(r, 1, ch).unmet,
              (QStringList{"One of: feat #1, feat #2, feat #3", "Base attack bonus 1 (have 0)", "One of these classes: class #7"}));
}

TEST(ClassPrerequisites, LongRunsNameEightThenCount)
{
    QString rows;
    // Ten RACE rows make ten alternatives; eight are named and the other two become "(+2 more)".
    for (int i = 0; i < 10; ++i) rows += QStringLiteral("%1 r RACE %1 ****\n").arg(i);
    const MemoryTableReader r = reader_with(rows);
    CharacterSnapshot ch;
    ch.race = 20;
    EXPECT_EQ(check_prerequisites(r, 1, ch).unmet,
              QStringList{QStringLiteral("Race: race #0, race #1, race #2, race #3, race #4, race #5, race #6, race #7, "
                                         "\u2026 (+2 more)")});
    // Race 9 is one of the two left out of the shortened text, so the shortening must not affect
    // the check itself.
    ch.race = 9;
    EXPECT_TRUE(check_prerequisites(r, 1, ch).ok());
}

TEST(FeatPrerequisites, EachColumn)
{
    MemoryTableReader r;
    // One feat per column, so a failure points at a single rule. Feat 2 also has "x" as its second
    // required feat, which is ignored because it is not a number.
    r.add("feat", "2DA V2.0\n\n"
                  "   LABEL MINATTACKBONUS MINSTR PREREQFEAT1 PREREQFEAT2 OrReqFeat0 OrReqFeat1 REQSKILL ReqSkillMinRanks "
                  "MinLevel MinLevelClass MinFortSave PreReqEpic MINSPELLLVL\n"
                  "0 bab   4    **** **** **** **** **** **** **** **** **** **** 0 ****\n"
                  "1 str   **** 13   **** **** **** **** **** **** **** **** **** 0 ****\n"
                  "2 feat  **** **** 7    x    **** **** **** **** **** **** **** 0 ****\n"
                  "3 or    **** **** **** **** 5    6    **** **** **** **** **** 0 ****\n"
                  "4 skill **** **** **** **** **** **** 3    5    **** **** **** 0 ****\n"
                  "5 lvl   **** **** **** **** **** **** **** **** 4    **** **** 0 ****\n"
                  "6 clvl  **** **** **** **** **** **** **** **** 4    4    **** 0 ****\n"
                  "7 fort  **** **** **** **** **** **** **** **** **** **** 6    0 ****\n"
                  "8 epic  **** **** **** **** **** **** **** **** **** **** **** 1 ****\n"
                  "9 spell **** **** **** **** **** **** **** **** **** **** **** 0 3\n");
    // The default snapshot has to fail feats 0 to 8, and the strong one meets each limit exactly,
    // for example bab 4 against 4, so a strict comparison would show up. For feat 3 it holds only
    // feat 6 of the pair 5 and 6, as one is enough.
    FeatSnapshot weak;
    FeatSnapshot strong;
    strong.bab = 4;
    strong.abilities = {{"Str", 13}};
    strong.feats = {7, 0, 6};
    strong.skills = {{3, 5}};
    strong.level = 21;
    strong.class_levels = {{4, 4}, {10, 17}};
    strong.fort_save = 6;
    for (int feat = 0; feat <= 8; ++feat) {
        EXPECT_FALSE(meets_prerequisites(r, feat, weak)) << feat;
        EXPECT_TRUE(meets_prerequisites(r, feat, strong)) << feat;
    }
    // MINSPELLLVL is not judged, so even the weak snapshot passes feat 9. Feat 99 has no row and
    // therefore nothing to fail.
    EXPECT_TRUE(meets_prerequisites(r, 9, weak));
    EXPECT_TRUE(meets_prerequisites(r, 99, weak));

    // MinLevel counts the MinLevelClass levels when it names a class, the total level otherwise.
    FeatSnapshot wizard;
    wizard.level = 10;
    wizard.class_levels = {{10, 10}};
    EXPECT_TRUE(meets_prerequisites(r, 5, wizard));
    EXPECT_FALSE(meets_prerequisites(r, 6, wizard));
    // Level 20 is not yet epic and 21 is. The class levels copied from strong still add up to 21,
    // so it is the level field that decides.
    FeatSnapshot epic = strong;
    epic.level = 20;
    EXPECT_FALSE(meets_prerequisites(r, 8, epic));
}

TEST(ClassSkills, UnionAndOneReadPerTable)
{
    MemoryTableReader r = reader_with("");
    // Only the exact text 1 marks a class skill: "01" in cls_skill_b does not count. Rows whose
    // SkillIndex is -1 or "x" are dropped although they are marked 1.
    r.add("cls_skill_a", "2DA V2.0\n\n   SkillLabel SkillIndex ClassSkill\n0 a 0 1\n1 b 1 0\n2 c 2 1\n3 d -1 1\n4 e x 1\n")
        .add("cls_skill_b", "2DA V2.0\n\n   SkillLabel SkillIndex ClassSkill\n0 a 1 1\n1 b 5 01\n");
    EXPECT_EQ(class_skill_ids(r, {0, 1}), (std::set<int>{0, 2}));
    // This has to be checked before the next query, which asks for cls_skill_a again. One read for
    // classes 0 and 1 shows that the two spellings are treated as one table.
    EXPECT_EQ(r.reads("cls_skill_a"), 1);
    EXPECT_EQ(class_skill_ids(r, {0, 2, 77}), (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(class_skill_ids(MemoryTableReader(), {0}).empty());
}

TEST(SkillRankCap, FullAndCrossClass)
{
    const struct {
        int level, full, cross;
    } cases[] = {{1, 4, 2}, {0, 3, 1}, {-5, 3, 1}, {20, 23, 11}, {3, 6, 3}, {40, 43, 21}};
    // The full cap is the level plus 3, with levels below 0 taken as 0, and the cross-class cap is
    // half of it rounded down: level 20 gives 23 and 11, level -5 gives 3 and 1.
    for (const auto& c : cases) {
        EXPECT_EQ(skill_rank_cap(c.level, true), c.full) << c.level;
        EXPECT_EQ(skill_rank_cap(c.level, false), c.cross) << c.level;
    }
}

namespace {

// The folder that holds classes.2da serves as the table folder. Callers run CORPUS_SKIP_IF_ABSENT
// first.
FolderTableReader corpus_tables()
{
    return FolderTableReader(QFileInfo(corpus::find(QStringLiteral("2da/classes.2da"))).absolutePath());
}

} // namespace

TEST(PrerequisitesCorpus, WeaponMasterAndRedDragonDisciple)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables = corpus_tables();
    constexpr int WEAPON_MASTER = 33, RED_DRAGON_DISCIPLE = 37, BARD = 1, SORCERER = 9, FIGHTER = 4;
    // The class ids below are plain row numbers, so these two checks stop the test early if the
    // tables number their classes differently.
    ASSERT_EQ(tables.read_2da("classes")->value(WEAPON_MASTER, u"PreReqTable").toLower(), "cls_pres_wm");
    ASSERT_EQ(tables.read_2da("classes")->value(RED_DRAGON_DISCIPLE, u"PreReqTable").toLower(), "cls_pres_dradis");

    CharacterSnapshot wm;
    wm.bab = 5;
    wm.feats = {10, 26, 389, 867, 106}; // Dodge, Mobility, Expertise, Whirlwind Attack, Weapon Focus (Longsword)
    wm.skills = {{24, 4}};              // Intimidate
    wm.class_ids = {FIGHTER};
    const PrereqResult res = check_prerequisites(tables, WEAPON_MASTER, wm);
    EXPECT_TRUE(res.ok()) << res.unmet.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(res.unverifiable, QStringList{"Module setting X2_AllowWM (script-controlled)"});
    // Weapon Focus was the one member of the any-of group this character had, so removing it must
    // leave exactly one unmet text. The size is asserted first because unmet[0] is read next.
    wm.feats.erase(106);
    const PrereqResult no_focus = check_prerequisites(tables, WEAPON_MASTER, wm);
    ASSERT_EQ(no_focus.unmet.size(), 1);
    EXPECT_TRUE(no_focus.unmet[0].startsWith("One of: ")) << no_focus.unmet[0].toStdString();

    CharacterSnapshot rdd;
    rdd.skills = {{7, 8}}; // Lore
    const PrereqResult no_class = check_prerequisites(tables, RED_DRAGON_DISCIPLE, rdd);
    EXPECT_EQ(no_class.unmet, (QStringList{"Able to cast level-1 arcane spells",
                                           "One of these classes: class #1, class #9"}));
    // A Bard casts first-level spells from its second level, a Sorcerer from its first.
    for (const auto& [cls, level] : {std::pair{BARD, 2}, std::pair{SORCERER, 1}}) {
        // Holding the class and being able to cast are judged from different fields, class_ids and
        // class_levels, so both are set.
        rdd.class_ids = {cls};
        rdd.class_levels = {{cls, level}};
        EXPECT_TRUE(check_prerequisites(tables, RED_DRAGON_DISCIPLE, rdd).ok()) << cls;
    }
    // A Bard of level 1 meets the class requirement but casts no first-level spells yet, so the
    // spell text alone remains.
    rdd.class_ids = {BARD};
    rdd.class_levels = {{BARD, 1}};
    EXPECT_EQ(check_prerequisites(tables, RED_DRAGON_DISCIPLE, rdd).unmet,
              QStringList{"Able to cast level-1 arcane spells"});

    // Weapon Specialization (Longsword) needs four Fighter levels, not four character levels.
    FeatSnapshot wizard;
    wizard.bab = 5;
    wizard.level = 10;
    wizard.feats = {106};
    wizard.class_levels = {{10, 10}};
    EXPECT_FALSE(meets_prerequisites(tables, 144, wizard));
    // The copy keeps bab, total level and feats, and splits the ten levels into 4 and 6, so the
    // class split is the only difference between the two answers.
    FeatSnapshot fighter = wizard;
    fighter.class_levels = {{FIGHTER, 4}, {10, 6}};
    EXPECT_TRUE(meets_prerequisites(tables, 144, fighter));
}

// classes.2da's alignment restrictions, as the game's level-up applies them: the mask names what each
// checked axis refuses, or with InvertRestrict what one of them must be.
TEST(PrerequisitesCorpus, AlignmentRestrictionsOfTheGamesClasses)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables = corpus_tables();
    constexpr int BARBARIAN = 0, BARD = 1, DRUID = 3, FIGHTER = 4, MONK = 5, PALADIN = 6, HARPER = 28,
                  ASSASSIN = 30, BLACKGUARD = 31, PALE_MASTER = 34, PURPLE_DRAGON_KNIGHT = 41;
    struct Case {
        int cls;
        int lawful_chaotic, good_evil;
        const char* refused; // empty: the alignment is let through
    };
    // The values sit near the borders: 70 counts as lawful and as good, 69 is still neutral, and
    // 30 counts as evil. Druid is the either-or case, where being neutral on one axis is enough,
    // as 100/50 and 50/0 show.
    const std::vector<Case> cases{
        {PALADIN, 0, 0, "Alignment: lawful good (have chaotic evil)"},
        {PALADIN, 100, 50, "Alignment: lawful good (have lawful neutral)"},
        {PALADIN, 70, 70, ""},
        {MONK, 0, 0, "Alignment: lawful (have chaotic evil)"},
        {MONK, 85, 10, ""},
        {DRUID, 0, 0, "Alignment: neither lawful nor chaotic, or neither good nor evil (have chaotic evil)"},
        {DRUID, 100, 50, ""},
        {DRUID, 50, 0, ""},
        {BARBARIAN, 100, 50, "Alignment: not lawful (have lawful neutral)"},
        {BARD, 100, 50, "Alignment: not lawful (have lawful neutral)"},
        {BARD, 69, 50, ""},
        {ASSASSIN, 50, 50, "Alignment: evil (have true neutral)"},
        {BLACKGUARD, 50, 50, "Alignment: evil (have true neutral)"},
        {BLACKGUARD, 50, 30, ""},
        {HARPER, 50, 0, "Alignment: not evil (have neutral evil)"},
        {PALE_MASTER, 0, 100, "Alignment: not good (have chaotic good)"},
        {PURPLE_DRAGON_KNIGHT, 0, 50, "Alignment: not chaotic and not evil (have chaotic neutral)"},
        {PURPLE_DRAGON_KNIGHT, 100, 100, ""},
        {FIGHTER, 0, 0, ""},
    };
    // The snapshots below carry an alignment and nothing else, so other requirements may well be
    // unmet; only the alignment texts are compared.
    const auto alignment_texts = [](const PrereqResult& res) {
        QStringList out;
        for (const QString& text : res.unmet)
            if (text.startsWith(QStringLiteral("Alignment"))) out << text;
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " at " << c.lawful_chaotic << "/" << c.good_evil);
        CharacterSnapshot ch;
        ch.lawful_chaotic = c.lawful_chaotic;
        ch.good_evil = c.good_evil;
        // An empty C string has the terminator as its first character, so the dereference is false
        // and no text is expected.
        const QStringList want = *c.refused ? QStringList{QString::fromUtf8(c.refused)} : QStringList{};
        EXPECT_EQ(alignment_texts(check_prerequisites(tables, c.cls, ch)), want);
        // A record without an alignment is not judged on it.
        EXPECT_TRUE(alignment_texts(check_prerequisites(tables, c.cls, {})).isEmpty());
    }
}

TEST(PrerequisitesCorpus, EveryPrestigeClassForRealCharacters)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    CORPUS_SKIP_IF_ABSENT("gff");
    const FolderTableReader tables = corpus_tables();
    const Table2da classes = *tables.read_2da("classes");
    int judged = 0;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")})) {
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        Gff gff;
        // A character file that cannot be parsed is skipped, since this test is about
        // prerequisites and not about the reader.
        try {
            gff = read_gff(corpus::read(path));
        } catch (const std::exception&) {
            continue;
        }
        CharacterSnapshot ch;
        // A missing field becomes -1 for race, feat and class ids, and 0 for skill ranks, so an
        // incomplete record is still judged.
        ch.race = int(gff.root.get_int("Race").value_or(-1));
        if (const GffList* feats = gff.root.get_list("FeatList"))
            for (const GffStruct& f : feats->structs) ch.feats.insert(int(f.get_int("Feat").value_or(-1)));
        // SkillList entries carry no id that is read here: the position in the list is the skill
        // number.
        if (const GffList* skills = gff.root.get_list("SkillList"))
            for (std::size_t i = 0; i < skills->structs.size(); ++i)
                ch.skills[int(i)] = int(skills->structs[i].get_int("Rank").value_or(0));
        if (const GffList* cls = gff.root.get_list("ClassList"))
            for (const GffStruct& c : cls->structs) ch.class_ids.insert(int(c.get_int("Class").value_or(-1)));
        for (const int row : classes.row_indices()) {
            if (Table2da::is_unset(classes.value(row, u"PreReqTable"))) continue;
            const PrereqResult res = check_prerequisites(tables, row, ch);
            // No particular verdict is expected for these characters. The check has to finish for
            // each pairing and give no blank text as a reason.
            for (const QString& text : res.unmet) EXPECT_FALSE(text.isEmpty());
            ++judged;
        }
    }
    // Without this the test would pass even if no file had been readable and the loops had checked
    // nothing.
    EXPECT_GT(judged, 0);
}

TEST(PrerequisitesCorpus, RogueClassSkillsAndCaps)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables = corpus_tables();
    constexpr int ROGUE = 8, FIGHTER = 4;
    // cls_skill_rog read by hand: the rows whose ClassSkill is 1.
    const std::set<int> rogue = {2, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 17, 19, 20, 21, 22, 23, 24, 25, 26};
    EXPECT_EQ(class_skill_ids(tables, {ROGUE}), rogue);
    const std::set<int> both = class_skill_ids(tables, {ROGUE, FIGHTER});
    // Adding Fighter may only widen the set. std::includes needs sorted ranges, which std::set
    // provides.
    EXPECT_TRUE(std::includes(both.begin(), both.end(), rogue.begin(), rogue.end()));
    EXPECT_FALSE(rogue.count(1)); // Concentration is cross-class for a rogue
    // Level 10 gives a full cap of 13; skill 1 is cross-class, so 13 / 2 rounds down to 6, while
    // skill 8 is a class skill and gets the whole 13.
    EXPECT_EQ(skill_rank_cap(10, rogue.count(1) > 0), 6);
    EXPECT_EQ(skill_rank_cap(10, rogue.count(8) > 0), 13);
}

// A feat with ALLCLASSESCANUSE 0 is applicable only to a character whose class offers it.
TEST(BonusFeat, ClassOnlyFeatsNeedAClassThatOffersThem)
{
    MemoryTableReader r;
    r.add("feat", "2DA V2.0\n\n   LABEL ALLCLASSESCANUSE\n0 Alertness 1\n1 WeaponSpec 0\n2 Granted 0\n"
                  "3 Unlisted ****\n");
    r.add("classes", "2DA V2.0\n\n   Label FeatsTable\n0 Wizard CLS_FEAT_WIZ\n4 Fighter CLS_FEAT_FIGHT\n"
                     "5 Monk ****\n");
    r.add("cls_feat_fight", "2DA V2.0\n\n   FeatLabel FeatIndex List GrantedOnLevel OnMenu\n"
                            "0 WeaponSpec 1 2 -1 0\n");
    // The wizard table lists feat 2 with List 3 and GrantedOnLevel 1. Such a row does not count as
    // offering the feat, so feat 2 is expected to be refused even to a Wizard.
    r.add("cls_feat_wiz", "2DA V2.0\n\n   FeatLabel FeatIndex List GrantedOnLevel OnMenu\n"
                          "0 Granted 2 3 1 0\n");
    struct Case {
        std::map<int, int> classes;
        int feat;
        bool applicable;
    };
    // One class that offers the feat is enough, as Wizard 5 with Fighter 1 shows for feat 1. Monk
    // has no feat table and so offers nothing, and an unset ALLCLASSESCANUSE, as on feat 3,
    // restricts nobody.
    const std::vector<Case> cases{
        {{{4, 4}}, 1, true},          {{{0, 5}}, 1, false},         {{{0, 5}, {4, 1}}, 1, true},
        {{{0, 5}}, 2, false},         {{{5, 2}}, 1, false},         {{{0, 5}}, 0, true},
        {{{0, 5}}, 3, true},          {{}, 1, true}, // classes unknown: nothing can be told
    };
    for (const Case& c : cases) {
        FeatSnapshot who;
        who.class_levels = c.classes;
        EXPECT_EQ(meets_prerequisites(r, c.feat, who), c.applicable)
            << c.feat << " with " << c.classes.size() << " classes";
    }
}
