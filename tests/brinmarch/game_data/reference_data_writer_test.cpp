/*
 * Checks the writer that turns game tables and talk tables into reference files, by writing into a
 * temporary folder and reading the result back through the program's own loaders. The fixture
 * builds a base install under one folder and a PRC hak with its talk table under another, so each
 * test can pass both, the base alone, or a hand-filled ReferenceSources. Tests compare two views
 * of a run: the report, which says what was written or skipped, and the files on disk. The
 * expected values depend on the fixture's row ids and StrRefs lining up with its talk table
 * entries, so tables and strings have to be changed together.
 */
#include "brinmarch/game_data/reference_data_writer.h"

#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "brinmarch/game_data/item_names.h"
#include "brinmarch/game_data/item_properties.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/folder_table_reader.h"
#include "support/key_bif_builder.h"
#include "support/tlk_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// Each row string starts with its own row id, which the column line has no heading for. Ids may
// leave gaps: "16 armor 51" is the first row of its table and still comes out as id 16. A cell of
// **** is unset.
QByteArray table(const char* columns, std::initializer_list<const char*> rows)
{
    QByteArray text = "2DA V2.0\n\n";
    text += columns;
    text += '\n';
    for (const char* row : rows)
        text += QByteArray(row) + '\n';
    return text;
}

// Talk table entries by StrRef; the gaps are empty strings.
QByteArray tlk(const std::map<int, QByteArray>& strings)
{
    // The map is sorted, so rbegin() holds the highest StrRef and the list gets one slot more than
    // that: keys 10, 20 and 22 give 23 entries. The map must hold at least one entry, as an empty
    // one has no last element.
    std::vector<QByteArray> all(std::size_t(strings.rbegin()->first + 1));
    for (const auto& [strref, text] : strings)
        all[std::size_t(strref)] = text;
    return fixtures::build_tlk_strings(all);
}

// A file that cannot be opened reads as empty bytes, so callers that compare contents first make
// sure the file was written.
Bytes read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : Bytes();
}

// Parent folders are made first because opening a file does not create them. A short write counts
// as failure.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The result points into the report and is valid only while that report lives. Null means the file
// was not written, so the pointer also serves as a yes or no answer.
const WrittenFile* written(const ReferenceDataReport& report, const char* name)
{
    for (const WrittenFile& file : report.written)
        if (file.name == QLatin1String(name)) return &file;
    return nullptr;
}

// A game install with a few base tables in KEY/BIF and a dialog.tlk, and a PRC hak with its own
// talk table, all built in code.
class SyntheticInstall : public ::testing::Test
{
protected:
    // A failed ASSERT here ends the setup, and the test body is then not run against half an
    // install.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The rows cover the unset cases: feat 2 has neither name nor description, feat 4 only a
        // name, and iprp_spells row 1 no caster level. Feats 1 and 3 share description 15. Name
        // and Label swap places between tables, so cells have to be found by column name and not
        // by position.
        const std::vector<fixtures::BifResource> base = {
            {"feat", 2017,
             table("LABEL FEAT DESCRIPTION", {"0 Alert 10 11", "1 Blind 12 15", "2 Reserved **** ****",
                                              "3 Wait 13 15", "4 Bad 14 ****"})},
            {"skills", 2017,
             table("Label Name Description", {"0 Hide 20 21", "1 Spot 22 ****", "2 Odd_Skill **** ****"})},
            {"classes", 2017, table("Label Name Description", {"0 Barbarian 30 240", "4 Fighter 31 244"})},
            {"spells", 2017, table("Label Name SpellDesc", {"0 Fireball 40 41", "1 Gone **** ****"})},
            {"baseitems", 2017, table("label Name", {"16 armor 51", "52 ring 50"})},
            {"itempropdef", 2017, table("Name Label", {"0 60 Ability", "1 **** Gone"})},
            {"iprp_feats", 2017, table("Name Label", {"0 61 Alert"})},
            {"iprp_spells", 2017, table("Label Name CasterLvl", {"0 Fireball 62 5", "1 Light 64 ****"})},
            {"iprp_onhitspell", 2017, table("Name Label", {"0 63 Acid"})},
        };
        ASSERT_TRUE(fixtures::write_install(game(), {{"data\\base.bif", base}}));
        // Entry numbers match the StrRef cells above. Fighter's description, 244, lies past the
        // last entry, 240, so a valid number without a text is covered too.
        ASSERT_TRUE(write(game() + "/lang/en/data/dialog.tlk",
                          tlk({{10, "Alertness"},
                               {11, "You notice things.\n]Not a marker\nEnd"},
                               {12, "Blind*Fight"},
                               {13, "Wait\x85 done"},        // Windows-1252 ellipsis
                               {14, "Bad\x81 name\x85line"}, // an undefined byte: the string is Latin-1
                               {15, "Blind desc"},
                               {20, "Hide"},
                               {21, "Hide desc\nline 2"},
                               {22, "Spot"},
                               {30, "Barbarian"},
                               {31, "Fighter"},
                               {40, "Fireball"},
                               {41, "Boom"},
                               {50, "Ring"},
                               {51, "Armor"},
                               {60, "Ability Bonus"},
                               {61, "Alertness"},
                               {62, "Fireball"},
                               {63, "Acid Splash"},
                               {64, "Light"},
                               {240, "Barbarian desc"}})));

        // StrRefs from 16777216 up point into the pack's own talk table, at the number less
        // 16777216: Warblade's 16777218 is entry 2 there. Rows such as "0 Alert 10 11" repeat the
        // base table, as a full replacement 2DA does, and must not come out as additions of the
        // pack.
        const std::vector<erf_builder::Resource> prc = {
            {"feat", 2017,
             table("LABEL FEAT DESCRIPTION",
                   {"0 Alert 10 11", "5 PrcFeat 16777216 16777217", "6 Hole **** ****"})},
            {"classes", 2017,
             table("Label Name Description", {"0 Barbarian 30 240", "50 Warblade 16777218 16777219"})},
            {"racialtypes", 2017, table("Label Name", {"6 Human 33", "150 Drow 16777220"})},
            {"skills", 2017,
             table("Label Name Description", {"0 Hide 20 21", "30 PrcSkill 16777221 16777222"})},
            {"spells", 2017,
             table("Label Name SpellDesc", {"0 Fireball 40 41", "1000 PrcSpell 16777223 ****"})},
        };
        QDir().mkpath(user() + "/hak");
        ASSERT_TRUE(erf_builder::write_file(prc_hak(), erf_builder::build(prc)));
        ASSERT_TRUE(write(prc_tlk(), tlk({{0, "Prc Feat"},
                                          {1, "Prc feat desc"},
                                          {2, "Warblade"},
                                          {3, "Warblade desc"},
                                          {4, "Drow"},
                                          {5, "Prc Skill"},
                                          {6, "Prc skill desc"},
                                          {7, "Prc Spell"}})));
    }

    QString game() const { return m_dir.filePath("game"); }
    QString user() const { return m_dir.filePath("user"); }
    QString prc_hak() const { return user() + "/hak/prc8_2das.hak"; }
    QString prc_tlk() const { return user() + "/tlk/prc8_consortium.tlk"; }
    // SetUp does not create this folder, so its absence after a run shows that nothing was
    // written.
    QString out() const { return m_dir.filePath("out"); }

    // Each test gets a new fixture object and so a new folder, which is removed with its contents
    // when the object is destroyed.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SyntheticInstall, FindsThePrcPackInTheUserFolder)
{
    EXPECT_EQ(find_prc_2da_haks(user()), QStringList{prc_hak()});
    EXPECT_EQ(find_prc_tlk(user()), prc_tlk());
    // The pack lies only under the user folder, so the same searches over the game folder must
    // come back with an empty list and no path.
    EXPECT_TRUE(find_prc_2da_haks(game()).isEmpty());
    EXPECT_EQ(find_prc_tlk(game()), std::nullopt);
}

TEST_F(SyntheticInstall, WritesWhatTheReferenceReads)
{
    const ReferenceDataReport report =
        write_reference_data_from_install(game(), find_prc_2da_haks(user()), find_prc_tlk(user()), out());
    EXPECT_TRUE(report.skipped.empty()) << report.skipped_names().join(", ").toStdString();
    // With the pack present no file is left out: 13 from the base tables and the seven that the
    // next test lists as skipped.
    EXPECT_EQ(report.written.size(), 20u);
    ASSERT_TRUE(written(report, FEAT_NAMES_FILE));
    // Entries count the rows that got a name, not the lines of the file. The file still has five
    // lines, because a feat's id is its line position and row 2 needs a placeholder.
    EXPECT_EQ(written(report, FEAT_NAMES_FILE)->entries, 4) << "row 2 has no name";

    const CharacterReference r = load_reference(out());
    ASSERT_EQ(r.feat_names.size(), 5u);
    EXPECT_EQ(r.feat_names[0], (FeatName{"Alertness", 11}));
    EXPECT_EQ(r.feat_names[1], (FeatName{"BlindFight", 15})); // a "*" would end the name early
    EXPECT_EQ(r.feat_names[2], (FeatName{"Unknown", -1}));
    // Byte 0x85 is the ellipsis in Windows-1252. Feat 4 also holds 0x81, which has no character
    // there, so that whole string is read as Latin-1 and its 0x85 becomes U+0085, a line break.
    EXPECT_EQ(r.feat_names[3], (FeatName{QStringLiteral("Wait\u2026 done"), 15}));
    // A break inside a name becomes a space, so no later feat moves to another id.
    EXPECT_EQ(r.feat_names[4], (FeatName{QStringLiteral("Bad\u0081 name line"), -1}));
    // The second line of the text starts with "]", and a space is put before it so that it is not
    // read as a marker. The space stays in the text that is read back.
    EXPECT_EQ(r.feat_description(0), QStringLiteral("You notice things.\n ]Not a marker\nEnd"));
    // Descriptions are found through the StrRef stored with the name: feat 3 holds 15, the same as
    // feat 1, and gets that text.
    EXPECT_EQ(r.feat_description(3), QStringLiteral("Blind desc"));
    // Only row 5 qualifies: row 0 repeats a base row and row 6 has no name.
    EXPECT_EQ(r.prc_feat_names, (IdTextMap{{5, "Prc Feat"}}));
    EXPECT_EQ(r.feat_description(5), QStringLiteral("Prc feat desc"));

    // Skill 2 has no StrRef, so its label Odd_Skill is used with the underscore turned into a
    // space.
    EXPECT_EQ(r.skill_names, (QStringList{"Hide", "Spot", "Odd Skill"}));
    // A missing description is filled with a fixed text, which keeps the list in step with the
    // skill ids.
    EXPECT_EQ(r.skill_descriptions,
              (QStringList{"Hide desc\nline 2", QString::fromUtf8(SKILL_DESCRIPTION_MISSING),
                           QString::fromUtf8(SKILL_DESCRIPTION_MISSING)}));
    EXPECT_EQ(r.prc_skill_names, (IdTextMap{{30, "Prc Skill"}}));
    EXPECT_EQ(r.prc_skill_descriptions, (IdTextMap{{30, "Prc skill desc"}}));
    // Base class descriptions are keyed by StrRef, here 240, while the pack's are keyed by class
    // id, here 50.
    EXPECT_EQ(r.class_descriptions, (IdTextMap{{240, "Barbarian desc"}}));
    EXPECT_EQ(r.prc_class_names, (IdTextMap{{50, "Warblade"}}));
    EXPECT_EQ(r.prc_class_descriptions, (IdTextMap{{50, "Warblade desc"}}));
    EXPECT_EQ(r.prc_race_names, (IdTextMap{{150, "Drow"}}));
    // Base and pack spells share one map, unlike feats and skills. Spell 1 has no name and is left
    // out; spell 1000 has no description and so is missing from the next map.
    EXPECT_EQ(r.spell_names, (IdTextMap{{0, "Fireball"}, {1000, "Prc Spell"}}));
    EXPECT_EQ(r.spell_descriptions, (IdTextMap{{0, "Boom"}}));
    EXPECT_TRUE(r.available());

    // Keys are row ids, not StrRefs: row 16 names StrRef 51, "Armor", and row 52 names StrRef 50,
    // "Ring".
    EXPECT_EQ(load_base_item_names(QDir(out()).filePath(BASE_ITEM_NAMES_FILE)),
              (IdTextMap{{16, "Armor"}, {52, "Ring"}}));
    const PropertyVocabulary v = load_property_vocabulary(out(), r);
    // Row 1 is dropped although it has the label "Gone": property names do not fall back to labels
    // as skill names do.
    EXPECT_EQ(*v.names, (IdTextMap{{0, "Ability Bonus"}}));
    EXPECT_EQ(*v.feats, (IdTextMap{{0, "Alertness"}}));
    EXPECT_EQ(*v.spells, (IdTextMap{{0, "Fireball"}, {1, "Light"}}));
    EXPECT_EQ(*v.onhit_spells, (IdTextMap{{0, "Acid Splash"}}));
    // Spell 1 has a name but an unset caster level, so it appears among the spells and not here.
    EXPECT_EQ(*v.spell_levels, (IdTextMap{{0, "5"}}));

    // Text files carry the UTF-8 mark, so the ellipsis reads back as one character.
    for (const char* name : {FEAT_NAMES_FILE, FEAT_DESCRIPTIONS_FILE, SKILL_NAMES_FILE,
                             SKILL_DESCRIPTIONS_FILE, CLASS_DESCRIPTIONS_FILE})
        EXPECT_TRUE(read(QDir(out()).filePath(name)).startsWith("\xEF\xBB\xBF")) << name;
}

TEST_F(SyntheticInstall, WithoutThePrcPackOnlyBaseFilesAreWritten)
{
    const ReferenceDataReport report = write_reference_data_from_install(game(), {}, std::nullopt, out());
    EXPECT_EQ(report.skipped_names(),
              (QStringList{PRC_FEAT_NAMES_FILE, PRC_FEAT_DESCRIPTIONS_FILE, PRC_SKILL_NAMES_FILE,
                           PRC_SKILL_DESCRIPTIONS_FILE, PRC_CLASS_NAMES_FILE, PRC_CLASS_DESCRIPTIONS_FILE,
                           PRC_RACE_NAMES_FILE}));
    EXPECT_FALSE(QFileInfo::exists(QDir(out()).filePath(PRC_FEAT_NAMES_FILE)));
    const CharacterReference r = load_reference(out());
    // The spell file is written with or without the pack; without it only the base row remains.
    EXPECT_EQ(r.spell_names, (IdTextMap{{0, "Fireball"}}));
    EXPECT_EQ(r.feat_names.size(), 5u);
}

TEST_F(SyntheticInstall, NoTalkTableNoFiles)
{
    // The shipped labels must not be replaced by empty tables.
    EXPECT_THROW(write_reference_data_from_install(m_dir.filePath("nowhere"), {}, std::nullopt, out()),
                 IoError);
    // The error has to come before the output folder is made.
    EXPECT_FALSE(QFileInfo::exists(out()));
    ReferenceSources sources; // no tables at all
    // Called directly with empty sources, the writer does not throw: it reports all 20 files as
    // skipped.
    const ReferenceDataReport report = write_reference_data(sources, out());
    EXPECT_TRUE(report.written.empty());
    EXPECT_EQ(report.skipped.size(), 20);
}

TEST_F(SyntheticInstall, TablesThatYieldNoNamesAreSkipped)
{
    // A talk table with nothing at the tables' StrRefs: files that would hold no names are left
    // alone.
    ReferenceSources sources;
    // An empty hak list leaves just the install's own tables. The sources keep only the address of
    // this reader, so it has to live until the writing is done.
    const HakStack base({}, game());
    sources.base = &base;
    // The single entry sits at StrRef 0, which none of the fixture's base tables uses.
    sources.tlk = TlkReader::parse(fixtures::build_tlk_strings({"only entry"}), QStringLiteral("t.tlk"));
    const ReferenceDataReport report = write_reference_data(sources, out());
    EXPECT_FALSE(written(report, FEAT_NAMES_FILE));
    EXPECT_TRUE(written(report, SKILL_NAMES_FILE)); // falls back to the install's own labels
    EXPECT_FALSE(written(report, PROPERTY_NAMES_FILE));
    EXPECT_TRUE(report.skipped_names().contains(QString::fromUtf8(PROPERTY_NAMES_FILE)));
    EXPECT_FALSE(QFileInfo::exists(QDir(out()).filePath(PROPERTY_NAMES_FILE)));
}

// A talk table of another language holds almost none of the names: a table it cannot name is
// told apart from a table that is missing, and a good earlier file is not replaced.
TEST_F(SyntheticInstall, ATalkTableLackingTheNamesKeepsTheEarlierFiles)
{
    const HakStack base({}, game());
    ReferenceSources sources;
    sources.base = &base;
    sources.tlk = TlkReader::read(game() + "/lang/en/data/dialog.tlk");
    ASSERT_TRUE(sources.tlk);
    // The first run, with the full talk table, puts a good file in place; the assertion also makes
    // sure the bytes read next are not those of a missing file.
    ASSERT_TRUE(written(write_reference_data(sources, out()), FEAT_NAMES_FILE));
    const Bytes good = read(QDir(out()).filePath(FEAT_NAMES_FILE));

    // StrRef 10 names only feat 0, against four named feats in the earlier file. Both skill
    // StrRefs are present, so the skill file loses nothing and is written again.
    sources.tlk = TlkReader::parse(tlk({{10, "Alertness"}, {20, "Hide"}, {22, "Spot"}}), QStringLiteral("other.tlk"));
    const ReferenceDataReport report = write_reference_data(sources, out());
    EXPECT_FALSE(written(report, FEAT_NAMES_FILE));
    EXPECT_EQ(read(QDir(out()).filePath(FEAT_NAMES_FILE)), good);
    EXPECT_EQ(load_reference(out()).feat_names[1], (FeatName{"BlindFight", 15}));
    const QStringList lines = report.lines();
    // One line for each outcome: kept, no texts found, no table, written. Skill Names counts 2
    // although the table has three rows, as the one that falls back to its label is not counted.
    for (const char* line : {"Feat Names.txt: kept the earlier file of 4 entries (this game gave 1)",
                             "Item Property Names.json: skipped (the talk table holds none of its texts)",
                             "PRC Feats.json: skipped (no source table)", "Skill Names.txt: 2 entries"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << lines.join('\n').toStdString();
}

TEST(ReferenceDataWriter, RealTablesWithASyntheticTalkTable)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const QString folder = QFileInfo(corpus::find(QStringLiteral("2da/feat.2da"))).absolutePath();
    const FolderTableReader base(folder);
    // Entry n reads "T<n>", so every name can be traced back to its StrRef.
    std::vector<QByteArray> strings(112000);
    // Entry 0 stays empty, so a StrRef of 0 gives no "T0" text.
    for (std::size_t i = 1; i < strings.size(); ++i)
        strings[i] = "T" + QByteArray::number(qulonglong(i));
    ReferenceSources sources;
    sources.base = &base;
    sources.tlk = TlkReader::parse(fixtures::build_tlk_strings(strings), QStringLiteral("synthetic.tlk"));
    ASSERT_TRUE(sources.tlk);

    QTemporaryDir out;
    const ReferenceDataReport report = write_reference_data(sources, out.path());
    const CharacterReference r = load_reference(out.path());

    const std::optional<Table2da> feats = base.read_2da(QStringLiteral("feat"));
    ASSERT_TRUE(feats);
    EXPECT_EQ(r.feat_names.size(), std::size_t(feats->size())); // one line per row, 1116 for EE
    // The last row is sampled as well as the first, since one line too many or too few anywhere in
    // the file would shift it.
    for (int id : {0, 1, 100, int(feats->size()) - 1}) {
        const QString strref = feats->value(id, u"FEAT");
        if (Table2da::is_unset(strref))
            EXPECT_EQ(r.feat_names[std::size_t(id)].name, QStringLiteral("Unknown")) << id;
        else
            EXPECT_EQ(r.feat_names[std::size_t(id)].name, QStringLiteral("T") + strref) << id;
    }
    EXPECT_EQ(r.skill_names.size(), 28);
    EXPECT_EQ(r.skill_name(27),
              QStringLiteral("T") + base.read_2da(QStringLiteral("skills"))->value(27, u"Name"));
    EXPECT_EQ(r.class_descriptions.count(240), 1u); // Barbarian's description StrRef
    EXPECT_EQ(r.spell_names.at(0),
              QStringLiteral("T") + base.read_2da(QStringLiteral("spells"))->value(0, u"Name"));
    // Spell counts are checked as lower bounds, while skills and property names are checked
    // exactly.
    EXPECT_GT(written(report, SPELL_DESCRIPTIONS_FILE)->entries, 500);
    const PropertyVocabulary v = load_property_vocabulary(out.path(), r);
    EXPECT_EQ(v.names->size(), 84u);
    EXPECT_GT(v.spell_levels->size(), 400u);
}

namespace
{

using ReferenceDataOut = SyntheticInstall;

} // namespace

// The alias gives these tests a suite name of their own with the same fixture class.
TEST_F(ReferenceDataOut, ReadsBothInstallLayouts)
{
    // The older layout keeps chitin.key and dialog.tlk at the top of the game folder.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "chitin.key at the top" : "data/nwn_base.key");
        if (older) {
            // The files are moved, not copied, so the second pass can only succeed through the
            // older places. For the same reason the newer layout has to be tested first.
            ASSERT_TRUE(QFile::rename(game() + "/data/nwn_base.key", game() + "/chitin.key"));
            ASSERT_TRUE(QFile::rename(game() + "/lang/en/data/dialog.tlk", game() + "/dialog.tlk"));
        }
        // Each pass writes to its own folder, so the second cannot succeed by loading files left
        // by the first.
        const QString folder = out() + (older ? "-older" : "");
        const ReferenceDataReport report = write_reference_data_from_install(game(), {}, std::nullopt, folder);
        // The 20 files less the seven that need the pack.
        EXPECT_EQ(report.written.size(), 13u);
        const CharacterReference r = load_reference(folder);
        EXPECT_EQ(r.feat_names.size(), 5u);
        EXPECT_EQ(r.spell_names, (IdTextMap{{0, "Fireball"}}));
    }
}

TEST_F(ReferenceDataOut, NoGameArchiveFailsBeforeWriting)
{
    // A folder with the talk table but no KEY (or a KEY that indexes nothing) is not a game.
    ASSERT_TRUE(QFile::remove(game() + "/data/nwn_base.key"));
    // The first pass has no KEY at all; the second adds a chitin.key that lists no archives and no
    // resources. Both must end in the same error.
    for (const bool empty_key : {false, true}) {
        if (empty_key) {
            ASSERT_TRUE(fixtures::write_game_file(game(), "chitin.key", fixtures::build_key({}, {})));
        }
        // The error is caught by hand because its reason is checked too, which EXPECT_THROW does
        // not allow. ADD_FAILURE covers the case where nothing is thrown.
        try {
            write_reference_data_from_install(game(), {}, std::nullopt, out());
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_TRUE(e.reason().contains("no game data")) << e.what();
            EXPECT_TRUE(e.reason().contains("chitin.key")) << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(out()));
    }
}
