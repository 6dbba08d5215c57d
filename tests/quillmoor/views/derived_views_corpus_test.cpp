// The derived views over real characters and a real creature written by the game.
#include "quillmoor/views/derived_views.h"

#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/rules/ability_breakdown.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/character_session.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quillmoor;
using namespace character_session;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffType;

namespace
{

// Wraps the character file's bytes in the parts of a save, so the test reads it through the same
// editor as a player in a save. None when the corpus lacks the file.
std::optional<save_builder::Parts> real_save(const QString& name)
{
    const QString path = corpus::find(QStringLiteral("gff/") + name);
    if (path.isEmpty()) return std::nullopt;
    save_builder::Parts parts = save_builder::parts_with_player(corpus::read(path));
    return parts;
}

// The folder that holds skills.2da serves as the table folder, so the race and class tables are
// looked up beside it. Null when that file is not found, and the test then skips.
std::shared_ptr<const FolderTableReader> fixture_tables()
{
    const QString path = corpus::find(QStringLiteral("2da/skills.2da"));
    if (path.isEmpty()) return nullptr;
    return std::make_shared<const FolderTableReader>(QFileInfo(path).path());
}

// The scores in play as the character screen hands them over: stored plus what race and
// classes add.
std::map<QString, int> scores_in_play(SaveEditor& ed, const std::shared_ptr<const FolderTableReader>& tables)
{
    const brinmarch::RaceTable races(tables);
    const brinmarch::ClassTable classes(tables);
    std::map<QString, int> out;
    for (const brinmarch::AbilityTotal& a : ability_breakdown(ed, &races, {}, &classes))
        out[a.field] = a.total();
    return out;
}

// Passed as the naming function, so the expected lines can name items by the resref found in
// Equip_ItemList. The skin keeps its fixed label all the same, as the expected "Creature skin
// (PRC)" shows.
QString resref_of(const EditableItem& item)
{
    return item.resref;
}

// An amount of none stands for a property that is listed but has no number to add, such as a
// granted feat.
struct Line {
    const char* source;
    std::optional<int> amount;
};

struct Group {
    const char* category;
    const char* subject;
    const char* summary;
    std::vector<Line> lines;
};

// What one file must produce. Groups, lines, classes and facts are compared in order, so they are
// written in the order the view gives them.
struct Character {
    const char* file;
    std::vector<std::int64_t> skill_totals; // by skill index
    std::vector<Group> groups;
    std::map<QString, int> scores;
    QStringList classes;
    std::vector<std::pair<QString, QString>> facts;
    int feats;
};

} // namespace

// The expected numbers are counted by hand from each file's Equip_ItemList, skill ranks and
// ability fields, with the KeyAbility column of the game's skills.2da and the race adjustments
// of racialtypes.2da (Damien is a halfling: Str -2, Dex +2; Kerii is human).
TEST(DerivedViewsCorpus, RealCharactersMatchAHandCount)
{
    const auto tables = fixture_tables();
    if (!tables) GTEST_SKIP() << "no fixture tables";
    // In Damien's first group 3 + 3 + 2 gives the sum of 8 beside the largest of 3. No armour
    // class kinds are passed to the view, so the three items share one group.
    const std::vector<Character> characters{
        {"damienoneknife.bic",
         // Str 10 +0, Dex 21 +5, Con 14 +2, Int 14 +2, Wis 8 -1, Cha 12 +1; no gear skill bonus.
         {1, 2, 20, 0, -1, 22, 0, 7, 23, 22, 6, 1, 5, 9, 19, 22, 2, -1, 1, 5, 9, 21, 10, 8, 6, 9, 9, 5},
         {{"Armour class",
           "Armour class",
           "largest +3 · sum +8",
           {{"NW_IT_MNECK013", 3}, {"NW_MAARCL087", 3}, {"NW_IT_MRING008", 2}}},
          {"Attack & damage", "Enhancement bonus", "+3", {{"NW_WSWMSS011", 3}}},
          {"Feats granted by gear",
           "Feats granted by gear",
           "1 property",
           {{"Creature skin (PRC)", std::nullopt}}}},
         {{"Str", 10}, {"Dex", 21}, {"Con", 14}, {"Int", 14}, {"Wis", 8}, {"Cha", 12}},
         {"Rogue 15"},
         {{"Base attack bonus", "+11"},
          {"Fortitude save", "+9"},
          {"Reflex save", "+18"},
          {"Will save", "+6"}},
         29},
        {"keriiherbstwind.bic",
         // Str 12 +1, Dex 14 +2, Con 12 +1, Int 12 +1, Wis 18 +4, Cha 10 +0; skill 28 is past the
         // table and has no key ability. Only the arrows carry a property, and ammunition counts
         // for nothing.
         {10, 13, 1, 1, 14, 2, 4, 1, 2, 2, 2, 0, 7, 2, 1, 2, 13, 4, 0, 0, 1, 3, 13, 0, 0, 1, 8, 2, 0},
         {},
         {{"Str", 12}, {"Dex", 14}, {"Con", 12}, {"Int", 12}, {"Wis", 18}, {"Cha", 10}},
         {"Druid 9"},
         {{"Base attack bonus", "+6"}, {"Fortitude save", "+7"}, {"Reflex save", "+5"}, {"Will save", "+10"}},
         19},
    };
    for (const Character& c : characters) {
        SCOPED_TRACE(c.file);
        const auto parts = real_save(QString::fromLatin1(c.file));
        // Once the tables are there, a missing character fails the test instead of skipping it, so
        // a gap in the corpus is noticed.
        ASSERT_TRUE(parts);
        SessionOver session(*parts);
        SaveEditor& ed = session.ed();
        const std::vector<EditableItem> items = player_items(ed);
        // Class levels, base attack and saves come from the character's raw bytes, while items,
        // feats and skills come through the editor.
        const brinmarch::CharacterInfo info = brinmarch::BicFileReader().read_bytes(parts->player_bic);

        const ActiveBonuses view = active_bonuses(items, player_feats(ed), &info, {}, resref_of);
        // The sizes are asserted, not just expected, because the loops below index both sides with
        // the same counter.
        ASSERT_EQ(view.groups.size(), c.groups.size());
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            const BonusGroup& got = view.groups[g];
            EXPECT_EQ(got.category, QLatin1String(c.groups[g].category));
            EXPECT_EQ(got.subject, QLatin1String(c.groups[g].subject));
            EXPECT_EQ(got.summary(), QString::fromUtf8(c.groups[g].summary));
            ASSERT_EQ(got.contributions.size(), c.groups[g].lines.size()) << c.groups[g].subject;
            for (std::size_t i = 0; i < got.contributions.size(); ++i) {
                // Both sides are put in upper case, so the case in which a file spells a resref
                // does not matter.
                EXPECT_EQ(got.contributions[i].source.toUpper(),
                          QString::fromLatin1(c.groups[g].lines[i].source).toUpper());
                EXPECT_EQ(got.contributions[i].amount, c.groups[g].lines[i].amount);
            }
        }
        EXPECT_EQ(view.classes, c.classes);
        EXPECT_EQ(view.class_facts, c.facts);
        EXPECT_EQ(view.feat_count, c.feats);
        // Neither character wears anything that changes a save. The answer must then be none,
        // which differs from a bonus of 0.
        for (const char* kind : {"Fortitude", "Reflex", "Will"})
            EXPECT_EQ(gear_bonus_for_save(view.groups, QString::fromLatin1(kind)), std::nullopt);

        const std::map<QString, int> scores = scores_in_play(ed, tables);
        EXPECT_EQ(scores, c.scores);
        // No game folder is given, so the key abilities can come only from the fixture tables. The
        // scores are those after race and class adjustments, not the stored ones.
        const std::vector<SkillTotal> totals =
            skill_totals(player_skills(ed), scores, items, std::nullopt, tables.get());
        ASSERT_EQ(totals.size(), c.skill_totals.size());
        for (std::size_t i = 0; i < totals.size(); ++i) {
            // The totals keep the order of the skill list without gaps, and that lets the expected
            // values be a plain list by index.
            EXPECT_EQ(totals[i].index, int(i));
            EXPECT_EQ(totals[i].total(), c.skill_totals[i]) << totals[i].name.toStdString();
            EXPECT_TRUE(totals[i].sources.empty());
        }
    }
}

namespace
{

// A text variable: Type 3 goes with a string Value here, just as Type 1 goes with an Int further
// down.
GffStruct variable(const char* name, const char* value)
{
    GffStruct v;
    v.set("Name", GffField::string(GffType::CExoString, Bytes(name)));
    v.set("Type", GffField::integer(GffType::Dword, 3));
    v.set("Value", GffField::string(GffType::CExoString, Bytes(value)));
    return v;
}

} // namespace

// A real red dragon disciple sorcerer; PRC writes its natural weapons into the creature's
// variables and equips them in the creature weapon slots, which is added here the same way.
TEST(DerivedViewsCorpus, NaturalWeaponsOfARealCreature)
{
    const QString path = corpus::find(QStringLiteral("gff/sorcrdd.utc"));
    if (path.isEmpty()) GTEST_SKIP() << "no fixture creature";
    GffStruct creature = brinmarch::read_gff(corpus::read(path)).root;
    // The test appends to this list through the returned pointer later on, so it has to exist.
    ASSERT_TRUE(creature.get_list("Equip_ItemList"));
    EXPECT_TRUE(natural_weapons(variable_pairs(creature), creature_weapon_slots(creature)).empty());
    // Its own equipment holds nothing in a creature weapon slot.
    EXPECT_TRUE(creature_weapon_slots(creature).empty());

    // The entries are out of order on purpose: a secondary one comes first and primary 1 stands
    // before primary 0. One resref is in upper case and one is blank.
    GffList vars;
    vars.structs = {variable("ARRAY_NAT_SEC_WEAP_RESREF_0", "prc_rdd_bite_m"),
                    variable("ARRAY_NAT_PRI_WEAP_RESREF_1", "PRC_RDD_CLAW_M"),
                    variable("ARRAY_NAT_PRI_WEAP_RESREF_0", "prc_rdd_claw_m"),
                    variable("ARRAY_NAT_PRI_WEAP_RESREF_2", "")};
    // A whole-number variable under a weapon name. It is read as the text "7" and kept as a weapon
    // without a slot.
    GffStruct number;
    number.set("Name", GffField::string(GffType::CExoString, Bytes("ARRAY_NAT_PRI_WEAP_RESREF_3")));
    number.set("Type", GffField::integer(GffType::Dword, 1));
    number.set("Value", GffField::integer(GffType::Int, 7));
    vars.structs.push_back(number);
    creature.set("VarTable", GffField::list(vars));
    // The struct id of an Equip_ItemList entry is its slot, so 65536 and 16384 come back as the
    // slots of the bite and the claw.
    GffStruct bite(65536);
    bite.set("EquippedRes", GffField::string(GffType::CResRef, Bytes("prc_rdd_bite_m")));
    GffStruct claw(16384);
    claw.set("EquippedRes", GffField::string(GffType::CResRef, Bytes("prc_rdd_claw_m")));
    creature.get_list("Equip_ItemList")->structs.push_back(bite);
    creature.get_list("Equip_ItemList")->structs.push_back(claw);

    const auto weapons = natural_weapons(variable_pairs(creature), creature_weapon_slots(creature));
    // Primaries come before secondaries, each by index. Both claws find slot 16384 although their
    // case differs, the blank entry at index 2 is dropped, and index 3 keeps its number.
    const std::vector<NaturalWeapon> expected{
        {"prc_rdd_claw_m", "primary", 0, 16384},
        {"PRC_RDD_CLAW_M", "primary", 1, 16384},
        {"7", "primary", 3, std::nullopt},
        {"prc_rdd_bite_m", "secondary", 0, 65536},
    };
    EXPECT_EQ(weapons, expected);
    EXPECT_EQ(weapons.back().label(), QStringLiteral("rdd bite (medium)"));
}
