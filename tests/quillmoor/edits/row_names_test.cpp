/*
 * Checks the texts that pending feat, spell and class changes show, with the player's folders set
 * and without them. Install writes a tiny game and a hak to a temporary folder, with_hak makes a
 * save whose module lists that hak, and stage_rows puts the same edits into a session, so rows_of
 * can be held against a written-out list. The folders are set before the edits are staged, since
 * the rows take their names from them. The expected lists follow the order in which the editor
 * files rows, which differs from the order of the edits.
 */
#include "quillmoor/edits/row_names.h"

#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/hak_stack.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/game_tables.h"
#include "quillmoor/edits/spellbook_edits.h"

#include "character_session.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/key_bif_builder.h"
#include "support/tlk_builder.h"

#include <QDir>

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;

namespace
{

const QString KNOWN1 = QStringLiteral("KnownList1");
// Follows the summary of a feat that is not a base feat. Spell rows go without it, even for spell
// 20, which only the hak has.
const QString PRC_NOTE = QStringLiteral(" (PRC — may not persist)");

// dialog.tlk: 0 Alertness, 1 Cleave, 2 Fireball.
const std::vector<QByteArray> TALK = {"Alertness", "Cleave", "Fireball"};

// Ten base feats: named through the talk table or by label; line 7 is a deleted feat.
const QByteArray BASE_FEAT = "2DA V2.0\n\n"
                             "   LABEL                    FEAT\n"
                             "0  Alertness                0\n"
                             "1  Ambidexterity            ****\n"
                             "2  Armor_Proficiency_Heavy  ****\n"
                             "3  Armor_Proficiency_Light  ****\n"
                             "4  Armor_Proficiency_Medium ****\n"
                             "5  Cleave_Label             1\n"
                             "6  Combat_Casting           ****\n"
                             "7  DELETED                  ****\n"
                             "8  Dodge                    ****\n"
                             "9  Expertise                ****\n";
// The hak's table adds a feat past the base game's lines.
const QByteArray HAK_FEAT = BASE_FEAT + "12 Warblade_Feat            ****\n";
const QByteArray BASE_SPELLS = "2DA V2.0\n\n"
                               "   Label      Name\n"
                               "0  Acid_Fog   ****\n"
                               "3  Fireball   2\n";
const QByteArray HAK_SPELLS = BASE_SPELLS + "20 Bladesong  ****\n";

// A game folder and a user hak folder, with the save's module listing the hak.
struct Install {
    // QTemporaryDir deletes the folder when the Install goes, so each test declares it ahead of
    // the session that reads from it.
    QTemporaryDir dir;
    QString game() const { return dir.filePath("game"); }
    QString hak_dir() const { return dir.filePath("hak"); }

    // EXPECT and not ASSERT: a fatal assertion returns from its function, which GoogleTest does
    // not allow in a constructor. A failed write is reported and the test runs on.
    Install()
    {
        EXPECT_TRUE(fixtures::write_install(
            game(), {{"data\\base.bif", {{"feat", 2017, BASE_FEAT}, {"spells", 2017, BASE_SPELLS}}}}));
        // Feat 5 points at entry 1, so it reads Cleave although its label is Cleave_Label.
        EXPECT_TRUE(
            fixtures::write_game_file(game(), "lang/en/data/dialog.tlk", fixtures::build_tlk_strings(TALK)));
        QDir().mkpath(hak_dir());
        // The base name must equal the Mod_Hak entry that with_hak writes. Only the hak carries a
        // classes table, so the name of class 39 can come from no other table here.
        EXPECT_TRUE(erf_builder::write_file(
            QDir(hak_dir()).filePath("prc_test.hak"),
            erf_builder::build(
                {{"feat", 2017, HAK_FEAT},
                 {"spells", 2017, HAK_SPELLS},
                 {"classes", 2017, "2DA V2.0\n\n   Label        HitDie\n39 Morninglord  8\n"}})));
    }
};

save_builder::Parts with_hak()
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct hak(8);
    hak.set("Mod_Hak", text("prc_test"));
    parts.module.root.set("Mod_HakList", GffField::list(GffList({hak})));
    return parts;
}

// The synthetic character holds feats 2, 3, 4, 41, 106, 107, 228 and its wizard (class 1) knows
// spells 44, 107 and 167 at level 1.
void stage_rows(SaveEditor& ed)
{
    add_feat(ed, 5);
    add_feat(ed, 7);
    add_feat(ed, 12);
    add_feat(ed, 30);
    remove_feat(ed, 2);
    // Spell 20 goes in ahead of 3, but the expected rows give 3 first: rows are ordered by id,
    // while the list itself keeps 3 at its end.
    add_spell(ed, 1, KNOWN1, 20);
    add_spell(ed, 1, KNOWN1, 3);
    remove_spell(ed, 1, KNOWN1, 44);
}

struct Row {
    QString where, summary;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this through the namespace of Row and prints the two texts when a comparison
// fails.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.where.toStdString() << " / " << row.summary.toStdString();
}

std::vector<Row> rows_of(SaveEditor& ed)
{
    std::vector<Row> out;
    for (const PendingChange& r : ed.pending_changes())
        out.push_back({r.where, r.summary});
    return out;
}

// The first test spells out texts such as "Unknown feat 30", so one filled table of the three is
// enough to skip it. The test without a game asks the reference for its names and runs either way.
bool shipped_names_feats_or_spells()
{
    const brinmarch::CharacterReference& r = brinmarch::default_reference();
    return !r.feat_names.empty() || !r.prc_feat_names.empty() || !r.spell_names.empty();
}

} // namespace

TEST(RowNames, FeatAndSpellRowsAreNamedByThePlayersGame)
{
    if (shipped_names_feats_or_spells()) GTEST_SKIP() << "the shipped reference names feats or spells itself";
    Install install;
    SessionOver s(with_hak());
    set_game_folders(s.ed(), install.game(), install.hak_dir());
    stage_rows(s.ed());
    const std::vector<Row> expected{
        {"Cleave", "add feat"},                     // base, named through dialog.tlk
        {"Unknown feat 7", "add feat"},             // a base line without a feat
        {"Warblade Feat", "add feat" + PRC_NOTE},   // past the base game's lines: the hak's
        {"Unknown feat 30", "add feat" + PRC_NOTE}, // named nowhere
        {"Armor Proficiency Heavy", "remove feat"}, // named by its label
        {"Fireball", "add spell"},
        {"Bladesong", "add spell"},
        {"Unknown spell 44", "remove spell"},
    };
    EXPECT_EQ(rows_of(s.ed()), expected);

    // The readers name them alike.
    std::map<int, std::pair<QString, bool>> feats;
    for (const PlayerFeat& f : player_feats(s.ed()))
        feats[f.id] = {f.name, f.is_base};
    EXPECT_EQ(feats[12], std::make_pair(QStringLiteral("Warblade Feat"), false));
    EXPECT_EQ(feats[5], std::make_pair(QStringLiteral("Cleave"), true));
    // Book 0 is the wizard, class index 1, as the fighter has no spell lists; spell 3 was added
    // last.
    EXPECT_EQ(player_spellbook(s.ed())[0].lists[0].spells.back(),
              std::make_pair(3, QStringLiteral("Fireball")));

    // Read once: with the game gone, undo, redo and a discard still file the same texts.
    ASSERT_TRUE(QDir(install.game()).removeRecursively());
    ASSERT_TRUE(QDir(install.hak_dir()).removeRecursively());
    // Caches that outlive the session must go too, or they could supply the names and hide a
    // second read.
    brinmarch::clear_hak_stack_caches();
    ASSERT_TRUE(s.ed().undo());
    ASSERT_TRUE(s.ed().redo());
    EXPECT_EQ(rows_of(s.ed()), expected);
    // The key holds the verb and the feat id. Feat 7 is the second row, hence the erase at begin()
    // + 1.
    ASSERT_TRUE(s.ed().discard_change(QStringLiteral("feat"), {QStringLiteral("add"), qint64(7)}));
    std::vector<Row> rest = expected;
    rest.erase(rest.begin() + 1);
    EXPECT_EQ(rows_of(s.ed()), rest);

    // Folders set anew are read anew: gone now, the shipped names stand.
    set_game_folders(s.ed(), install.game(), install.hak_dir());
    // The replay files the rows afresh under the folders just set, so feat 5 now takes its name
    // and base flag from the shipped reference.
    s.ed().replay();
    const brinmarch::CharacterReference& shipped = brinmarch::default_reference();
    EXPECT_EQ(rows_of(s.ed())[0],
              (Row{shipped.feat_name(5), "add feat" + (shipped.is_base_feat(5) ? QString() : PRC_NOTE)}));
}

// A hak's class reads in the change list as the class picker names it from the hak.
TEST(RowNames, AHaksClassRowIsNamedByItsTable)
{
    Install install;
    SessionOver s(with_hak());
    set_game_folders(s.ed(), install.game(), install.hak_dir());
    brinmarch::LevelGains gains;
    // Class 39 is the Morninglord line of the hak's classes table, and the hit die matches the 8
    // written there.
    gains.class_id = 39;
    gains.class_level = 1;
    gains.character_level = 9;
    gains.hit_die = 8;
    add_class_level(s.ed(), 39, gains);
    ASSERT_FALSE(s.ed().pending_changes().empty());
    EXPECT_EQ(s.ed().pending_changes().front().where, QStringLiteral("Morninglord"));
    EXPECT_EQ(row_class_name(s.ed(), 39), QStringLiteral("Morninglord"));
}

TEST(RowNames, WithoutTheGameTheShippedNamesStand)
{
    Install install;
    const brinmarch::CharacterReference& shipped = brinmarch::default_reference();
    auto feat_row = [&](const char* verb, int id) {
        return Row{shipped.feat_name(id),
                   QString::fromLatin1(verb) + " feat" + (shipped.is_base_feat(id) ? QString() : PRC_NOTE)};
    };
    auto spell_row = [&](const char* verb, int id) {
        return Row{shipped.spell_name(id), QString::fromLatin1(verb) + " spell"};
    };
    const std::vector<Row> expected{feat_row("add", 5),   feat_row("add", 7),     feat_row("add", 12),
                                    feat_row("add", 30),  feat_row("remove", 2),  spell_row("add", 3),
                                    spell_row("add", 20), spell_row("remove", 44)};
    // The set flag keeps apart a session that never had its folders set and one told that neither
    // is known, as both cases hold nullopt.
    struct Case {
        const char* name;
        std::optional<QString> game, hak_dir;
        bool set;
    };
    for (const Case& c : std::vector<Case>{
             {"no folders given", std::nullopt, std::nullopt, false},
             {"no folder known", std::nullopt, std::nullopt, true},
             {"folders that do not exist", install.dir.filePath("nowhere"), install.dir.filePath("nohak"),
              true},
         }) {
        SCOPED_TRACE(c.name);
        SessionOver s(with_hak());
        if (c.set) set_game_folders(s.ed(), c.game, c.hak_dir);
        stage_rows(s.ed());
        EXPECT_EQ(rows_of(s.ed()), expected);
    }
}
