// What a re-class does to the feats real histories record, over the game's own tables.
#include "quillmoor/edits/reclass_feats.h"

#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/rules/level_up.h"
#include "quillmoor/edits/level_history.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quillmoor;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;

namespace
{

constexpr int FIGHTER = 4, ROGUE = 8, CLERIC = 2;
constexpr int EVASION = 206, LIGHT_ARMOR = 3;

std::unique_ptr<FolderTableReader> tables()
{
    const QString classes = corpus::find(QStringLiteral("2da/classes.2da"));
    if (classes.isEmpty()) return nullptr;
    return std::make_unique<FolderTableReader>(QFileInfo(classes).path());
}

std::optional<GffStruct> character(const char* file)
{
    const QString path = corpus::find(QStringLiteral("gff/") + QLatin1String(file));
    if (path.isEmpty()) return std::nullopt;
    return brinmarch::read_gff(corpus::read(path)).root;
}

std::vector<int> feats_of(const GffStruct& player, int index)
{
    return read_level_entry(player.get_list("LvlStatList")->structs[size_t(index)], index).feats;
}

bool has(const std::vector<int>& feats, int feat)
{
    return std::find(feats.begin(), feats.end(), feat) != feats.end();
}

int race_of(const GffStruct& player)
{
    return int(player.get_int("Race").value_or(-1));
}

} // namespace

// A real Rogue 15 re-classing its level 2 to Fighter keeps Evasion with 14 Rogue levels left: its
// fifteenth level's sneak attack goes instead, and each later rogue level records what its place
// among the rogue's levels grants, so level 3 now records Evasion and level 15 level 14's grant.
TEST(ReclassFeats, TheOldClassLosesItsTopLevelAndTheGrantsShiftWithItsLevels)
{
    const auto reader = tables();
    const auto rogue = character("damienoneknife.bic");
    if (!reader || !rogue) GTEST_SKIP() << "no real characters or tables (../shared/fixtures is absent)";
    const std::set<int> race = brinmarch::race_feats(*reader, race_of(*rogue));
    const ReclassFeats moved = reclass_feats(*rogue, *reader, 1, FIGHTER, race);
    EXPECT_EQ(moved.top_grants, std::vector<int>{351});
    EXPECT_TRUE(moved.chosen.empty());
    EXPECT_EQ(moved.taken_back(), std::vector<int>{351});
    EXPECT_TRUE(moved.kept.count(EVASION));
    EXPECT_EQ(moved.moved.at(2).front(), EVASION);
    EXPECT_TRUE(has(moved.moved.at(2), 42)); // level 3's own general feat stays with it
    EXPECT_EQ(moved.moved.at(14), (std::vector<int>{253, 24}));
    EXPECT_FALSE(moved.moved.count(0));
    // The fighter level is the fighter's first: it records the fighter's grants not held.
    EXPECT_FALSE(moved.shifted_in.empty());
    for (int feat : moved.shifted_in)
        EXPECT_FALSE(moved.kept.count(feat) && has(feats_of(*rogue, 0), feat)) << feat;
}

// A real Cleric 15 re-classing its first level to Rogue keeps its armour and shield proficiencies,
// simple weapons, Turn Undead and its domains' feats: it still holds 14 Cleric levels. Only the
// level's own pick goes, and level 2 now records the first cleric level's grants.
TEST(ReclassFeats, TheLevelLosesOnlyWhatItChoseItself)
{
    const auto reader = tables();
    const auto cleric = character("testclericpc1.bic");
    if (!reader || !cleric) GTEST_SKIP() << "no real characters or tables (../shared/fixtures is absent)";
    const std::set<int> race = brinmarch::race_feats(*reader, race_of(*cleric));
    const ReclassFeats moved = reclass_feats(*cleric, *reader, 0, ROGUE, race);
    EXPECT_EQ(moved.chosen, std::vector<int>{7});
    EXPECT_EQ(moved.taken_back(), std::vector<int>{7});
    for (int feat : {2, 3, 4, 32, 46, 294, 306, 307}) {
        EXPECT_TRUE(moved.kept.count(feat)) << feat;
        EXPECT_TRUE(has(moved.moved.at(1), feat)) << feat;
    }
    // Every cleric level after it stands for the one before: level 15 keeps its own pick.
    EXPECT_EQ(moved.moved.at(14), std::vector<int>{36});
}

// A Rogue 1 / Fighter 1, the game having recorded Light Armor Proficiency once, at the rogue
// level: re-classing that level to Fighter keeps it, as the fighter's levels grant it too, and
// the new fighter level (now the first) records what the second recorded, the second the new
// top level's grants. A class no table knows grants nothing, so all its level recorded is its own.
TEST(ReclassFeats, AFeatAnotherHeldClassLevelGrantsIsKept)
{
    const auto reader = tables();
    const auto rogue = character("damienoneknife.bic");
    if (!reader || !rogue) GTEST_SKIP() << "no real characters or tables (../shared/fixtures is absent)";
    GffStruct p = *rogue;
    const brinmarch::LevelUpCalculator calc(*reader);
    std::vector<int> fighter_grants;
    const brinmarch::LevelGains fighter = *calc.gains(FIGHTER, 1, 2);
    for (const auto& [feat, name] : fighter.granted_feats)
        fighter_grants.push_back(feat);
    ASSERT_TRUE(has(fighter_grants, LIGHT_ARMOR));
    GffList history;
    history.structs.push_back(p.get_list("LvlStatList")->structs[0]);
    GffStruct second = p.get_list("LvlStatList")->structs[1];
    second.set_scalar("LvlStatClass", brinmarch::GffType::Byte, std::int64_t(FIGHTER));
    GffList granted;
    for (int feat : fighter_grants)
        if (!has(feats_of(*rogue, 0), feat)) {
            GffStruct f(0);
            f.set("Feat", GffField::integer(brinmarch::GffType::Word, feat));
            granted.structs.push_back(f);
        }
    second.set("FeatList", GffField::list(granted));
    history.structs.push_back(second);
    p.set("LvlStatList", GffField::list(history));
    GffList classes;
    for (int cls : {ROGUE, FIGHTER}) {
        GffStruct c(2);
        c.set("Class", GffField::integer(brinmarch::GffType::Int, cls));
        c.set("ClassLevel", GffField::integer(brinmarch::GffType::Short, 1));
        classes.structs.push_back(c);
    }
    p.set("ClassList", GffField::list(classes));

    const std::set<int> race = brinmarch::race_feats(*reader, race_of(p));
    const ReclassFeats moved = reclass_feats(p, *reader, 0, FIGHTER, race);
    EXPECT_FALSE(has(moved.taken_back(), LIGHT_ARMOR));
    EXPECT_TRUE(has(moved.taken_back(), 50)); // a rogue's own grant
    std::vector<int> second_recorded = feats_of(p, 1);
    EXPECT_EQ(moved.shifted_in, second_recorded);
    ASSERT_TRUE(moved.moved.count(1));
    for (int feat : moved.moved.at(1))
        EXPECT_FALSE(has(fighter_grants, feat)) << feat;

    // Level 1 of a class no table knows.
    GffStruct unknown = p;
    unknown.get_list("LvlStatList")->structs[0].set_scalar("LvlStatClass", brinmarch::GffType::Byte,
                                                            std::int64_t(200));
    unknown.get_list("ClassList")->structs[0].set_scalar("Class", brinmarch::GffType::Int, std::int64_t(200));
    const ReclassFeats all_own = reclass_feats(unknown, *reader, 0, CLERIC, race);
    std::vector<int> own;
    for (int feat : feats_of(unknown, 0))
        if (!race.count(feat)) own.push_back(feat);
    EXPECT_EQ(all_own.chosen, own);
    EXPECT_TRUE(all_own.top_grants.empty());
}

// A built Fighter 8 whose every level recorded its grants and, where its place brings one, a
// bonus feat: re-classing its third level to Rogue leaves Fighter 7, which brings four bonus feats,
// so the top level's pick goes and each later fighter level records the pick of the place it now
// stands for.
TEST(ReclassFeats, ABonusFeatGoesWithTheClassLevelItWasPickedAt)
{
    const auto reader = tables();
    if (!reader) GTEST_SKIP() << "no tables (../shared/fixtures is absent)";
    const brinmarch::LevelUpCalculator calculator(*reader);
    GffStruct player(0);
    GffList classes, history, held;
    classes.structs.emplace_back(2);
    classes.structs.back().set("Class", GffField::integer(brinmarch::GffType::Int, FIGHTER));
    classes.structs.back().set("ClassLevel", GffField::integer(brinmarch::GffType::Short, 8));
    std::map<int, int> pick; // place -> the bonus feat picked there
    for (int place = 1; place <= 8; ++place) {
        GffStruct entry(0);
        entry.set("LvlStatClass", GffField::integer(brinmarch::GffType::Byte, FIGHTER));
        GffList feats;
        std::vector<int> recorded;
        const brinmarch::LevelGains gains = *calculator.gains(FIGHTER, place, place);
        for (const auto& [feat, name] : gains.granted_feats)
            recorded.push_back(feat);
        const std::vector<int> list = brinmarch::bonus_feat_choices(*reader, FIGHTER, place);
        if (!list.empty()) recorded.push_back(pick[place] = list[size_t(place)]);
        for (int feat : recorded) {
            feats.structs.emplace_back(0);
            feats.structs.back().set("Feat", GffField::integer(brinmarch::GffType::Word, feat));
            held.structs.push_back(feats.structs.back());
        }
        entry.set("FeatList", GffField::list(feats));
        history.structs.push_back(entry);
    }
    ASSERT_EQ(pick.size(), 5u); // places 1, 2, 4, 6 and 8
    player.set("ClassList", GffField::list(classes));
    player.set("LvlStatList", GffField::list(history));
    player.set("FeatList", GffField::list(held));

    const ReclassFeats moved = reclass_feats(player, *reader, 2, ROGUE, {});
    EXPECT_TRUE(has(moved.taken_back(), pick[8]));
    // Fighter levels 4..8 now stand for places 3..7.
    std::vector<int> bonus_places;
    for (int j = 3; j < 8; ++j) {
        const std::vector<int> now = moved.moved.count(j) ? moved.moved.at(j) : feats_of(player, j);
        for (const auto& [place, feat] : pick)
            if (has(now, feat)) bonus_places.push_back(j);
    }
    EXPECT_EQ(bonus_places, (std::vector<int>{4, 6})); // levels 5 and 7: places 4 and 6
    EXPECT_TRUE(has(moved.moved.at(4), pick[4]));
    EXPECT_TRUE(has(moved.moved.at(6), pick[6]));
}
