/*
 * Tests loading the character reference tables from a folder and the lookups and lists built on
 * them. The fixture writes a small folder with encoded text, plain JSON and gzipped JSON;
 * load_reference turns it into a CharacterReference, which the tests then query by id or as sorted
 * lists. Single lookups try the base table, then the PRC map, then a placeholder. Lists for
 * display are sorted and merge equal names, while the id lists keep them. Other tests cover an
 * empty folder, damaged files and the shipped data.
 */
#include "brinmarch/game_data/character_reference.h"

#include "brinmarch/game_data/character.h"
#include "support/folder_tree.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// Keeps the order of the rows, so one comparison checks both the sorting and the removal of
// repeated names.
QStringList names_of(const std::vector<NamedText>& rows)
{
    QStringList names;
    for (const NamedText& row : rows)
        names << row.name;
    return names;
}

// A small reference set written the way the generator writes it.
class ReferenceFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that was not created.
        ASSERT_TRUE(m_dir.isValid());
        // The line number is the feat id, and the number after the star is the key of its
        // description, with -1 for none. So feat 0 is Alertness with block 100 and feat 2 uses
        // block 102.
        put(FEAT_NAMES_FILE, encode_reference_text(QStringLiteral("Alertness*100\n"
                                                                  "Unknown*-1\n"
                                                                  "Wait\u2026 Then*102\n"
                                                                  "Mod 10*-1\n"
                                                                  "Mod 2*-1\n")));
        // A marker is a "]" in the first column; the leading space makes " ]escaped line" ordinary
        // text of block 100. A marker that is not a number drops its whole block, and of the two
        // blocks 102 the later one counts.
        put(FEAT_DESCRIPTIONS_FILE, encode_reference_text(QStringLiteral("ignored before any block\n"
                                                                         "]100\n"
                                                                         "  Alert text.\n"
                                                                         "\n"
                                                                         " ]escaped line\n"
                                                                         "]abc\n"
                                                                         "dropped with its block\n"
                                                                         "]102\n"
                                                                         "first\n"
                                                                         "]102\n"
                                                                         "second wins\n")));
        // "x" is no id and is dropped. Id 2 is also a line of the base list, which takes
        // precedence when a single feat is looked up.
        put(PRC_FEAT_NAMES_FILE, R"({"5000": "Prc Feat", "x": "bad", "2": "shadowed by base"})");
        put(PRC_FEAT_DESCRIPTIONS_FILE, gzip(R"({"5000": "Prc feat text"})"));
        put(SKILL_NAMES_FILE, encode_reference_text(QStringLiteral("Hide\nSpot\n")));
        // These blocks have no key. The rest of the marker line is already text, and the first
        // block belongs to the first skill name, the second to the second.
        put(SKILL_DESCRIPTIONS_FILE,
            encode_reference_text(QStringLiteral("preamble\n]Hide text\nmore\n]Spot text\n")));
        put(PRC_SKILL_NAMES_FILE, R"({"30": "Prc Skill"})");
        put(PRC_SKILL_DESCRIPTIONS_FILE, R"({"30": "Prc skill text"})");
        // Keyed by the class's text reference, not by its id: 240 is the one for Barbarian.
        put(CLASS_DESCRIPTIONS_FILE,
            encode_reference_text(QStringLiteral("]240\nBarbarian text\n]8154\nCreature\n")));
        // "Fighter" repeats a base class name, so the class list must not show it twice.
        put(PRC_CLASS_NAMES_FILE, R"({"50": "Prc Class", "51": "Fighter"})");
        put(PRC_CLASS_DESCRIPTIONS_FILE, gzip(R"({"50": "Prc class text", "51": "not used"})"));
        put(PRC_RACE_NAMES_FILE, R"({"200": "Prc Race"})");
        // Ids 1 and 3 share a name but only 1 has a description, which reveals which of the two a
        // merged list kept.
        put(SPELL_NAMES_FILE, R"({"1": "Fireball", "2": "Acid Fog", "3": "Fireball"})");
        put(SPELL_DESCRIPTIONS_FILE, gzip(R"({"1": "Boom"})"));
    }

    // Tests may call this again after SetUp to replace a good file with a damaged one before they
    // load.
    void put(const char* name, const Bytes& bytes)
    {
        folder_tree::put(m_dir.filePath(QString::fromUtf8(name)), bytes);
    }
    QString folder() const { return m_dir.path(); }

    QTemporaryDir m_dir;
};

} // namespace

TEST(FeatNames, EveryLineIsOneIdWhateverItHolds)
{
    // A line is never skipped, since that would shift the ids of those after it. The name ends at
    // the first star, so "D*-4*5" gives D, and the rest "-4*5" is not a number and becomes -1.
    // Spaces around a number are ignored.
    const std::vector<FeatName> names =
        parse_feat_names(QStringLiteral("A*1\nNo star\nB* 12 \nC*x\nD*-4*5\n*7"));
    const std::vector<FeatName> expected = {{"A", 1},  {"No star", -1}, {"B", 12},
                                            {"C", -1}, {"D", -1},       {"", 7}};
    EXPECT_EQ(names, expected);
}

TEST(Blocks, KeyedAndOrdered)
{
    // The second block 1 replaces " a ", the block "one" is lost with its marker, and block 2
    // stays in the map although its text is empty.
    EXPECT_EQ(parse_keyed_blocks(QStringLiteral("]1\n a \n]one\nlost\n]2\n\n]1\nagain")),
              (IdTextMap{{1, "again"}, {2, ""}}));
    EXPECT_EQ(parse_keyed_blocks(QStringLiteral("no marker at all")), IdTextMap{});
    // A bare "]" must still yield an empty entry, or "Third" would move up one position and
    // describe the wrong item.
    EXPECT_EQ(parse_ordered_blocks(QStringLiteral("skip\n]First line\nsecond\n]\n]Third")),
              (QStringList{"First line\nsecond", "", "Third"}));
}

TEST_F(ReferenceFolder, LoadsEveryTable)
{
    const CharacterReference r = load_reference(folder());
    ASSERT_EQ(r.feat_names.size(), 5u);
    EXPECT_EQ(r.feat_names[2], (FeatName{QStringLiteral("Wait\u2026 Then"), 102}));
    EXPECT_EQ(r.feat_descriptions, (IdTextMap{{100, "Alert text.\n\n ]escaped line"}, {102, "second wins"}}));
    // Loading keeps id 2 although the base list has it too; precedence is settled at lookup.
    EXPECT_EQ(r.prc_feat_names, (IdTextMap{{2, "shadowed by base"}, {5000, "Prc Feat"}}));
    EXPECT_EQ(r.skill_descriptions, (QStringList{"Hide text\nmore", "Spot text"}));
    EXPECT_EQ(r.class_descriptions.at(240), QStringLiteral("Barbarian text"));
    EXPECT_EQ(r.prc_race_names.at(200), QStringLiteral("Prc Race"));
    EXPECT_EQ(r.spell_descriptions.at(1), QStringLiteral("Boom"));
    EXPECT_TRUE(r.available());
}

TEST_F(ReferenceFolder, FeatRule)
{
    const CharacterReference r = load_reference(folder());
    EXPECT_EQ(r.feat_name(0), QStringLiteral("Alertness"));
    EXPECT_EQ(r.feat_description(0), QStringLiteral("Alert text.\n\n ]escaped line"));
    EXPECT_EQ(r.feat_name(2), QStringLiteral("Wait\u2026 Then")); // the base line wins over the PRC map
    // Feat 3 is in the base list but its key is -1, so it has a name and no description.
    EXPECT_EQ(r.feat_description(3), QString::fromUtf8(FEAT_DESCRIPTION_MISSING));
    EXPECT_TRUE(r.is_base_feat(4));
    EXPECT_FALSE(r.is_base_feat(5)); // one past the last line
    EXPECT_FALSE(r.is_base_feat(-1));
    EXPECT_EQ(r.feat_name(5000), QStringLiteral("Prc Feat"));
    EXPECT_EQ(r.feat_description(5000), QStringLiteral("Prc feat text"));
    EXPECT_EQ(r.feat_name(5), QStringLiteral("Unknown feat 5"));
    EXPECT_EQ(r.feat_name(-1), QStringLiteral("Unknown feat -1"));
    EXPECT_EQ(r.feat_description(5), QString::fromUtf8(FEAT_DESCRIPTION_MISSING));
}

TEST_F(ReferenceFolder, ListsSortNaturallyAndDropRepeatedNames)
{
    CharacterReference r = load_reference(folder());
    // Natural order compares digit runs as numbers, so "Mod 2" comes before "Mod 10". The repeated
    // 0 gives one row, and the unknown 99 still gets a placeholder row.
    EXPECT_EQ(names_of(r.feats({4, 3, 0, 0, 99})),
              (QStringList{"Alertness", "Mod 2", "Mod 10", "Unknown feat 99"}));
    r.feat_names[4].name = QStringLiteral("Mod 10"); // ids 3 and 4 now share a name
    EXPECT_EQ(r.feats({3, 3, 4}).size(), 1u);
    // Feat 1, named "Unknown", is left out here. Case does not affect the order, or "shadowed by
    // base" would come after "Wait".
    EXPECT_EQ(names_of(r.all_feats()),
              (QStringList{"Alertness", "Mod 10", "Prc Feat", "shadowed by base", "Wait\u2026 Then"}));
    const std::vector<IdText> ids = r.all_feat_ids();
    // Five base lines and two PRC entries, with no merging and "Unknown" included. Id 2 therefore
    // appears twice, once from each table.
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids[1], (IdText{1, "Unknown"}));
    EXPECT_EQ(ids[5], (IdText{2, "shadowed by base"}));
    EXPECT_EQ(ids[6], (IdText{5000, "Prc Feat"}));
}

TEST_F(ReferenceFolder, Skills)
{
    const CharacterReference r = load_reference(folder());
    EXPECT_EQ(r.skill_name(1), QStringLiteral("Spot"));
    EXPECT_EQ(r.skill_name(30), QStringLiteral("Prc Skill"));
    EXPECT_EQ(r.skill_name(31), QStringLiteral("Skill 31"));
    EXPECT_EQ(r.skill_name(-1), QStringLiteral("Skill -1"));

    // Positions past both tables count up in list order, whatever the sort does to them.
    std::vector<qint64> ranks(32, 0);
    // Of positions 0 to 31 only 0, 1 and 30 have names. Numbering the others starts at position 2,
    // so position 5 becomes "Unknown 4", position 6 "Unknown 5" and position 31 "Unknown 29".
    ranks[0] = 4;
    ranks[5] = 1;
    ranks[6] = 2;
    const std::vector<SkillEntry> rows = r.skills(ranks);
    // Skills with rank 0 keep their row.
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows[0], (SkillEntry{"Hide", 4, "Hide text\nmore"}));
    EXPECT_EQ(rows[1].name, QStringLiteral("Prc Skill"));
    EXPECT_EQ(rows[2].name, QStringLiteral("Spot"));
    EXPECT_EQ(rows[3].name, QStringLiteral("Unknown 1"));
    EXPECT_EQ(rows[4].name, QStringLiteral("Unknown 2"));
    EXPECT_EQ(rows[6], (SkillEntry{"Unknown 4", 1, QString::fromUtf8(SKILL_DESCRIPTION_MISSING)}));
    EXPECT_EQ(rows[7], (SkillEntry{"Unknown 5", 2, QString::fromUtf8(SKILL_DESCRIPTION_MISSING)}));
    EXPECT_EQ(rows.back().name, QStringLiteral("Unknown 29"));

    EXPECT_EQ(names_of(r.all_skills()), (QStringList{"Hide", "Prc Skill", "Spot"}));
}

TEST_F(ReferenceFolder, Spells)
{
    const CharacterReference r = load_reference(folder());
    EXPECT_EQ(r.spell_name(2), QStringLiteral("Acid Fog"));
    EXPECT_EQ(r.spell_name(9), QStringLiteral("Unknown spell 9"));
    EXPECT_EQ(r.spell_description(1), QStringLiteral("Boom"));
    EXPECT_EQ(r.spell_description(2), QString::fromUtf8(SPELL_DESCRIPTION_MISSING));
    const std::map<qint64, int> levels = {{1, 3}};
    // Of equal names the first id in the request wins, before sorting. Id 3 precedes 1, so the
    // Fireball row has neither the text nor the level 3 that belong to id 1.
    const std::vector<SpellEntry> rows = r.spells({3, 1, 2, 9}, &levels);
    const std::vector<SpellEntry> expected = {
        {"Acid Fog", QString::fromUtf8(SPELL_DESCRIPTION_MISSING), std::nullopt},
        {"Fireball", QString::fromUtf8(SPELL_DESCRIPTION_MISSING), std::nullopt}, // id 3 came first
        {"Unknown spell 9", QString::fromUtf8(SPELL_DESCRIPTION_MISSING), std::nullopt},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(r.spells({1}, &levels).front().level, 3);
    EXPECT_EQ(r.spells({1}).front().level, std::nullopt);
    // Both Fireballs count, as the id list does not merge names.
    EXPECT_EQ(r.all_spell_ids().size(), 3u);
}

TEST_F(ReferenceFolder, ClassesLeaveOutCreatureAndNpcClasses)
{
    const CharacterReference r = load_reference(folder());
    const std::vector<NamedText> rows = r.all_classes();
    const QStringList names = names_of(rows);
    EXPECT_EQ(names.count(QStringLiteral("Fighter")), 1);
    EXPECT_TRUE(names.contains(QStringLiteral("Prc Class")));
    EXPECT_TRUE(names.contains(QStringLiteral("Purple Dragon Knight")));
    for (const char* absent : {"Commoner", "Aberration", "Ooze", "Humanoid"})
        EXPECT_FALSE(names.contains(QLatin1String(absent))) << absent;
    for (const NamedText& row : rows) {
        if (row.name == u"Barbarian") {
            EXPECT_EQ(row.description, QStringLiteral("Barbarian text"));
        } else if (row.name == u"Fighter") {
            // The base Fighter has no text block in this folder. The text stored for PRC id 51
            // must not slip in just because the names match.
            EXPECT_EQ(row.description, QString::fromUtf8(CLASS_DESCRIPTION_MISSING));
        } else if (row.name == u"Prc Class") {
            EXPECT_EQ(row.description, QStringLiteral("Prc class text"));
        }
    }
    EXPECT_EQ(rows.size(), 24u); // 23 player classes and one PRC class
}

TEST(CharacterReference, EmptyFolderAnswersWithPlaceholders)
{
    QTemporaryDir dir;
    // Missing files, and even a missing folder below, are not errors: the tables stay empty and no
    // exception is thrown.
    const CharacterReference r = load_reference(dir.path());
    EXPECT_FALSE(r.available());
    EXPECT_EQ(r.feat_name(0), QStringLiteral("Unknown feat 0"));
    EXPECT_EQ(r.skill_name(3), QStringLiteral("Skill 3"));
    EXPECT_EQ(r.spell_name(0), QStringLiteral("Unknown spell 0"));
    EXPECT_TRUE(load_reference(dir.filePath("no such folder")).feat_names.empty());
}

// With no feat list shipped and no game table, the base game's feat count decides.
TEST(CharacterReference, BaseFeatWithoutAnyFeatList)
{
    const CharacterReference none;
    // Tests both sides of the limit: the last id below the count is a base feat, the count itself
    // is not. Being a base feat does not supply a name, so 215 still gets the placeholder.
    for (const qint64 id : {0, 215, BASE_GAME_FEAT_COUNT - 1})
        EXPECT_TRUE(none.is_base_feat(id)) << id;
    for (const qint64 id : {-1, BASE_GAME_FEAT_COUNT, 5000})
        EXPECT_FALSE(none.is_base_feat(id)) << id;
    EXPECT_EQ(none.feat_name(215), QStringLiteral("Unknown feat 215"));
    EXPECT_EQ(none.feat_description(215), QString::fromUtf8(FEAT_DESCRIPTION_MISSING));
}

TEST_F(ReferenceFolder, DamagedFileRaisesFromLoadButNotFromTheLenientLoad)
{
    // Three different kinds of damage: malformed JSON, data that is not gzip, and invalid UTF-8,
    // since 0xC3 must be followed by a continuation byte and "(" is none.
    put(SPELL_NAMES_FILE, "{broken");
    put(PRC_CLASS_DESCRIPTIONS_FILE, "not gzip");
    put(SKILL_NAMES_FILE, "\xEF\xBB\xBF\xC3(");
    EXPECT_THROW(load_reference(folder()), std::exception);

    LogCapture capture("brinmarch.character_reference");
    const CharacterReference r = load_reference_or_partial(folder());
    EXPECT_TRUE(r.spell_names.empty());
    EXPECT_TRUE(r.prc_class_descriptions.empty());
    EXPECT_TRUE(r.skill_names.isEmpty());
    EXPECT_EQ(r.feat_names.size(), 5u); // the good files still load
    // One message for each damaged file.
    EXPECT_EQ(capture.lines().size(), 3);
}

TEST(CharacterReference, ShippedDataLoads)
{
    const QString folder = QStringLiteral(BRINMARCH_DATA_DIR);
    const CharacterReference r = load_reference(folder); // raises if a shipped file is damaged
    EXPECT_EQ(r.skill_names.size(), 28);
    // Skill ids start at 0, so 27 is the last of the 28.
    EXPECT_EQ(r.skill_name(27), QStringLiteral("Ride"));
    EXPECT_EQ(r.skill_name(8), QStringLiteral("Move Silently"));
    for (const char* json : {"Base Item Names.json", "Item Property Names.json"})
        EXPECT_FALSE(load_json_id_map(QDir(folder).filePath(QLatin1String(json)), false).empty()) << json;
}
