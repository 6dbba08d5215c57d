// Real characters judged by the rules: each level of the history the game kept (LvlStatList) is
// replayed through the level-up calculator, and what the levels add up to must be what the game
// stored; the prestige classes a character holds must be judged met.
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "brinmarch/formats/table_2da.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "brinmarch/rules/level_up.h"
#include "brinmarch/rules/prerequisites.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>

using namespace brinmarch;

namespace
{

// Feats the game adds to saving throws whatever the situation (feat.2da rows).
constexpr int GREAT_FORTITUDE = 14, IRON_WILL = 22, LIGHTNING_REFLEXES = 24, LUCKY = 248,
              LUCK_OF_HEROES = 382;
constexpr int DIVINE_GRACE = 217, DARK_BLESSING = 473, TOUGHNESS = 40;

int modifier(int score)
{
    return score >= 10 ? (score - 10) / 2 : -((11 - score) / 2);
}

std::vector<GffStruct> list_of(const GffStruct& s, const char* label)
{
    const GffList* l = s.get_list(label);
    return l ? l->structs : std::vector<GffStruct>();
}

struct Character {
    QString name;
    GffStruct root;
    std::vector<std::pair<int, int>> classes; // ClassList order
    std::set<int> feats;
    int level = 0;
};

std::vector<Character> real_characters()
{
    std::vector<Character> out;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")})) {
        Character ch;
        ch.name = corpus::display_name(path);
        try {
            ch.root = read_gff(corpus::read(path)).root;
        } catch (const std::exception&) {
            continue; // damaged samples belong to the reader's tests
        }
        for (const GffStruct& c : list_of(ch.root, "ClassList"))
            if (const auto id = c.get_int("Class")) {
                ch.classes.emplace_back(int(*id), int(c.get_int("ClassLevel").value_or(0)));
                ch.level += ch.classes.back().second;
            }
        for (const GffStruct& f : list_of(ch.root, "FeatList"))
            if (const auto id = f.get_int("Feat")) ch.feats.insert(int(*id));
        out.push_back(std::move(ch));
    }
    return out;
}

std::shared_ptr<FolderTableReader> game_tables()
{
    return std::make_shared<FolderTableReader>(
        QFileInfo(corpus::find(QStringLiteral("2da/classes.2da"))).absolutePath());
}

// Why the tables cannot replay this character, or an empty text when they can.
QString unreplayable(const Character& ch, const TableReader& tables, const Table2da& classes)
{
    const std::vector<GffStruct> history = list_of(ch.root, "LvlStatList");
    if (history.empty()) return QStringLiteral("no level history");
    if (int(history.size()) != ch.level)
        return QStringLiteral("history of %1 levels for level %2").arg(history.size()).arg(ch.level);
    std::map<int, int> counted;
    for (const GffStruct& entry : history)
        ++counted[int(entry.get_int("LvlStatClass").value_or(-1))];
    for (const auto& [id, level] : ch.classes) {
        if (counted[id] != level)
            return QStringLiteral("class %1 holds %2 levels, its history %3")
                .arg(id)
                .arg(level)
                .arg(counted[id]);
        if (!classes.contains(id)) return QStringLiteral("class %1 is not in the game's classes.2da").arg(id);
        for (const char* column : {"AttackBonusTable", "SavingThrowTable"})
            if (!tables.read_2da(classes.value(id, QString::fromLatin1(column)).toLower()))
                return QStringLiteral("class %1 has no %2 here").arg(id).arg(QLatin1String(column));
    }
    return {};
}

// Why the file holds no result of the game's rules to judge, or an empty text when it does: some
// tools store an unfinished or hand-made character with saves that are only its ability
// modifiers, or fewer hit points than levels, which no level-up gives.
QString not_made_by_the_rules(const Character& ch, const std::map<QString, int>& score)
{
    const GffStruct& root = ch.root;
    if (root.get_int("FortSaveThrow").value_or(0) == modifier(score.at(QStringLiteral("Con"))) &&
        root.get_int("RefSaveThrow").value_or(0) == modifier(score.at(QStringLiteral("Dex"))) &&
        root.get_int("WillSaveThrow").value_or(0) == modifier(score.at(QStringLiteral("Wis"))))
        return QStringLiteral("its saves hold only its ability modifiers");
    if (root.get_int("MaxHitPoints").value_or(0) < ch.level)
        return QStringLiteral("fewer hit points than levels");
    return {};
}

// Judges every real character; returns how many were replayed.
int judge_real_characters()
{
    const auto tables = game_tables();
    const Table2da classes = *tables->read_2da(QStringLiteral("classes"));
    const RaceTable races(tables);
    const ClassTable class_table(tables);
    QStringList report;
    int replayed = 0;
    for (const Character& ch : real_characters()) {
        SCOPED_TRACE(ch.name.toStdString());
        if (const QString why = unreplayable(ch, *tables, classes); !why.isEmpty()) {
            report << ch.name + QStringLiteral(": not replayed (") + why + QLatin1Char(')');
            continue;
        }
        ++replayed;
        const LevelUpCalculator calc(*tables);
        const GffStruct& root = ch.root;

        // Scores in play: the stored base, the race's adjustment and what the classes grant.
        std::map<QString, int> score;
        for (const char* field : ABILITY_FIELDS)
            score[QString::fromLatin1(field)] = int(root.get_int(field).value_or(10));
        for (const auto& [field, amount] : races.adjustments(int(root.get_int("Race").value_or(-1))))
            score[field] += amount;
        for (const auto& [id, level] : ch.classes)
            for (const auto& [field, amount] : class_table.gains(id, level))
                score[field] += amount;
        if (const QString why = not_made_by_the_rules(ch, score); !why.isEmpty()) {
            --replayed;
            report << ch.name + QStringLiteral(": not judged (") + why + QLatin1Char(')');
            continue;
        }
        const int con = modifier(score["Con"]);

        int bab = 0, fort = 0, ref = 0, will = 0, hit_points = 0, spells_exact = 0, spells_judged = 0;
        std::map<int, int> class_level;
        const std::vector<GffStruct> history = list_of(root, "LvlStatList");
        for (std::size_t i = 0; i < history.size(); ++i) {
            const GffStruct& entry = history[i];
            const int id = int(entry.get_int("LvlStatClass").value_or(-1));
            const int level = ++class_level[id];
            SCOPED_TRACE(
                QStringLiteral("level %1, class %2 level %3").arg(i + 1).arg(id).arg(level).toStdString());
            const std::optional<LevelGains> gains = calc.gains(id, level, int(i) + 1);
            EXPECT_TRUE(gains);
            if (!gains) return replayed;
            bab += gains->bab_gain;
            fort += gains->fort_gain;
            ref += gains->ref_gain;
            will += gains->will_gain;

            // The roll the game recorded lies within the class's die; the first level takes it whole.
            const int roll = int(entry.get_int("LvlStatHitDie").value_or(0));
            EXPECT_GE(roll, 1);
            EXPECT_LE(roll, gains->hit_die);
            if (i == 0) {
                EXPECT_EQ(roll, gains->hit_points(0));
            }
            hit_points += std::max(1, roll + con);

            // A spontaneous caster learns no more new spells than the level allows; a wizard's
            // history lists what went into its spellbook instead.
            if (Table2da::is_unset(classes.value(id, u"SpellKnownTable"))) continue;
            const std::map<int, int> allowed = spells_known_gained(*tables, id, level - 1, level);
            for (int s = 0; s <= 9; ++s) {
                const std::vector<GffStruct> learnt =
                    list_of(entry, QStringLiteral("KnownList%1").arg(s).toLatin1());
                const int may = allowed.count(s) ? allowed.at(s) : 0;
                if (may == 0 && learnt.empty()) continue;
                ++spells_judged;
                EXPECT_LE(int(learnt.size()), may) << "spell level " << s;
                spells_exact += int(learnt.size()) == may;
            }
        }

        // Above level 20 the game's epic progression replaces the class tables.
        QStringList matched;
        if (ch.level <= 20) {
            EXPECT_EQ(bab, root.get_int("BaseAttackBonus").value_or(0)) << "base attack bonus";
            const auto has = [&](int feat) { return ch.feats.count(feat) > 0; };
            const int luck = has(LUCKY) + has(LUCK_OF_HEROES);
            const int grace =
                has(DIVINE_GRACE) || has(DARK_BLESSING) ? std::max(0, modifier(score["Cha"])) : 0;
            EXPECT_EQ(fort + con + 2 * has(GREAT_FORTITUDE) + luck + grace,
                      root.get_int("FortSaveThrow").value_or(0))
                << "Fortitude";
            EXPECT_EQ(ref + modifier(score["Dex"]) + 2 * has(LIGHTNING_REFLEXES) + luck + grace,
                      root.get_int("RefSaveThrow").value_or(0))
                << "Reflex";
            EXPECT_EQ(will + modifier(score["Wis"]) + 2 * has(IRON_WILL) + luck + grace,
                      root.get_int("WillSaveThrow").value_or(0))
                << "Will";
            matched << QStringLiteral("base attack") << QStringLiteral("saves");
        }
        // The rolls with the Constitution modifier, and one a level for Toughness; class features
        // such as a Pale Master's may add more, never less.
        if (ch.feats.count(TOUGHNESS)) hit_points += ch.level;
        const int stored_hp = int(root.get_int("MaxHitPoints").value_or(0));
        EXPECT_GE(stored_hp, hit_points) << "maximum hit points";
        matched << (stored_hp == hit_points
                        ? QStringLiteral("hit points")
                        : QStringLiteral("hit points +%1 from class features").arg(stored_hp - hit_points));

        // Each spellbook holds no more spells than the class knows at its level.
        for (const GffStruct& c : list_of(root, "ClassList")) {
            const int id = int(c.get_int("Class").value_or(-1));
            const std::map<int, int> known =
                spells_known_gained(*tables, id, 0, int(c.get_int("ClassLevel").value_or(0)));
            for (const auto& [s, count] : known) {
                const int held = int(list_of(c, QStringLiteral("KnownList%1").arg(s).toLatin1()).size());
                ++spells_judged;
                EXPECT_LE(held, count) << "class " << id << " spell level " << s;
                spells_exact += held == count;
            }
        }
        if (spells_judged > 0)
            matched << QStringLiteral("spells known %1 of %2 exactly").arg(spells_exact).arg(spells_judged);
        report << ch.name + QStringLiteral(": ") + matched.join(QStringLiteral(", "));
    }
    std::cout << "[ info ] " << report.join(QStringLiteral("\n[ info ] ")).toStdString() << "\n";
    return replayed;
}

// A level-1 monk with every ability at 14, as `change` leaves it, in the extra corpus folder.
void write_monk(const QString& folder, const std::function<void(GffStruct&)>& change)
{
    Gff bic;
    bic.file_type = "BIC ";
    GffStruct& root = bic.root;
    for (const char* field : ABILITY_FIELDS)
        root.set(field, GffField::integer(GffType::Byte, 14));
    root.set("Race", GffField::integer(GffType::Byte, 6));
    GffStruct monk(2);
    monk.set("Class", GffField::integer(GffType::Int, 5));
    monk.set("ClassLevel", GffField::integer(GffType::Short, 1));
    root.set("ClassList", GffField::list(GffList({monk})));
    GffStruct level(0);
    level.set("LvlStatClass", GffField::integer(GffType::Byte, 5));
    level.set("LvlStatHitDie", GffField::integer(GffType::Byte, 8));
    root.set("LvlStatList", GffField::list(GffList({level})));
    root.set("BaseAttackBonus", GffField::integer(GffType::Byte, 0));
    root.set("MaxHitPoints", GffField::integer(GffType::Short, 10));
    for (const char* save : {"FortSaveThrow", "RefSaveThrow", "WillSaveThrow"})
        root.set(save, GffField::integer(GffType::Char, 4));
    change(root);
    QDir().mkpath(folder + QStringLiteral("/gff"));
    QFile out(folder + QStringLiteral("/gff/monk.bic"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(write_gff(bic));
}

} // namespace

TEST(LevelHistoryCorpus, RealCharactersReplayThroughTheCalculator)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    CORPUS_SKIP_IF_ABSENT("2da");
    if (judge_real_characters() == 0)
        GTEST_SKIP() << "no character here has a level history the tables can replay";
}

// A file that holds no rules result is reported and passed over; one the rules disagree with
// still fails.
TEST(LevelHistoryCorpus, FilesTheRulesDidNotMakeAreSkippedAndWrongResultsStillFail)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    struct Case {
        const char* what;
        std::function<void(GffStruct&)> change;
        bool fails;
    };
    const std::vector<Case> cases{
        {"saves of bare modifiers",
         [](GffStruct& root) {
             for (const char* save : {"FortSaveThrow", "RefSaveThrow", "WillSaveThrow"})
                 root.set(save, GffField::integer(GffType::Char, 2));
         },
         false},
        {"fewer hit points than levels",
         [](GffStruct& root) { root.set("MaxHitPoints", GffField::integer(GffType::Short, 0)); }, false},
        {"a wrong base attack bonus",
         [](GffStruct& root) { root.set("BaseAttackBonus", GffField::integer(GffType::Byte, 1)); }, true},
    };
    const QByteArray saved = qgetenv("QUILLMOOR_EXTRA_CORPUS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir extra;
        write_monk(extra.path(), c.change);
        qputenv("QUILLMOOR_EXTRA_CORPUS", extra.path().toUtf8());
        if (c.fails)
            EXPECT_NONFATAL_FAILURE(judge_real_characters(), "base attack bonus");
        else
            judge_real_characters();
    }
    if (saved.isNull())
        qunsetenv("QUILLMOOR_EXTRA_CORPUS");
    else
        qputenv("QUILLMOOR_EXTRA_CORPUS", saved);
}

// A prestige class is taken at level-up only when its requirements are met, and they only grow
// easier to meet afterwards, so whatever a real character holds is met by what it holds now.
TEST(LevelHistoryCorpus, PrestigeClassesHeldAreMet)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    CORPUS_SKIP_IF_ABSENT("2da");
    const auto tables = game_tables();
    const Table2da classes = *tables->read_2da(QStringLiteral("classes"));
    QStringList report;
    for (const Character& ch : real_characters()) {
        SCOPED_TRACE(ch.name.toStdString());
        CharacterSnapshot snapshot;
        snapshot.bab = int(ch.root.get_int("BaseAttackBonus").value_or(0));
        snapshot.feats = ch.feats;
        snapshot.race = int(ch.root.get_int("Race").value_or(-1));
        const std::vector<GffStruct> skills = list_of(ch.root, "SkillList");
        for (std::size_t i = 0; i < skills.size(); ++i)
            snapshot.skills[int(i)] = int(skills[i].get_int("Rank").value_or(0));
        for (const auto& [id, level] : ch.classes) {
            snapshot.class_ids.insert(id);
            snapshot.class_levels[id] = level;
        }
        if (const auto v = ch.root.get_int("GoodEvil")) snapshot.good_evil = int(*v);
        if (const auto v = ch.root.get_int("LawfulChaotic")) snapshot.lawful_chaotic = int(*v);
        for (const auto& [id, level] : ch.classes) {
            if (!classes.contains(id) || Table2da::is_unset(classes.value(id, u"PreReqTable"))) continue;
            const PrereqResult result = check_prerequisites(*tables, id, snapshot);
            EXPECT_TRUE(result.ok()) << "class " << id << ": "
                                     << result.unmet.join(QStringLiteral("; ")).toStdString();
            report
                << QStringLiteral("%1: %2 met").arg(ch.name, classes.value(id, u"Label").replace(u'_', u' '));
        }
    }
    if (report.isEmpty()) GTEST_SKIP() << "no character here holds a prestige class";
    std::cout << "[ info ] " << report.join(QStringLiteral("\n[ info ] ")).toStdString() << "\n";
}
