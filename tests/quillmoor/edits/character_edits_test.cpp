/*
 * Checks how edits to the player character are staged in a session: plain fields, names, skill
 * ranks and feats, along with the readers and the limits that go with them. A test typically
 * builds the parts of a save, alters them, and only then opens a session over them; edits go
 * through free functions on that session. The results are read from two copies of the character,
 * one in the module tree and one in the bic mirror, and from the pending rows, which compare the
 * present state with the original, and the command log, which keeps the edits themselves. Refused
 * edits must leave all of these as they were.
 */
#include "quillmoor/edits/character_edits.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/character_rules.h"

#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/natural_sort.h"

#include "character_session.h"
#include "support/gff_fields.h"
#include "support/rules_fixtures.h"

#include <functional>

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::LocString;

namespace
{

const QString CHAR_FIELD = QStringLiteral("char-field");

// Renders each row as its kind and key, such as "feat ('add', 5)", in the order the session lists
// them. Label and summary are left out, so a test of which rows exist does not depend on their
// wording.
std::vector<QString> row_kinds_keys(SaveEditor& ed)
{
    std::vector<QString> out;
    for (const PendingChange& r : ed.pending_changes())
        out.push_back(r.kind + QLatin1Char(' ') + render_key(r.key));
    return out;
}

} // namespace

// An edit must land in both copies of the character, while the pending changes show one row for
// it.
TEST(CharacterEdits, FieldEditsReachBothTreesAndARevertRemovesTheRow)
{
    SessionOver s(save_builder::synthetic_parts());
    set_character_field(s.ed(), QStringLiteral("Str"), 20, QStringLiteral("Strength"));
    EXPECT_EQ(s.module_player().get_int("Str"), 20);
    EXPECT_EQ(s.bic_player().get_int("Str"), 20);
    // The edit has to keep the field's stored type. get_int alone would not notice a score
    // rewritten as a wider integer.
    EXPECT_EQ(s.module_player().field("Str")->type, GffType::Byte);
    ASSERT_EQ(s.ed().pending_changes().size(), 1u);
    EXPECT_EQ(s.ed().pending_changes()[0],
              (PendingChange{
                  CHAR_FIELD, {QStringLiteral("Str")}, QStringLiteral("Strength"), QStringLiteral("16→20")}));

    // 16 is the value the save came with, so the row goes: rows measure against the original, not
    // against the previous edit.
    set_character_field(s.ed(), QStringLiteral("Str"), 16);
    EXPECT_TRUE(s.ed().pending_changes().empty());
    // This stays true with no rows left, so an empty row list does not mean that the character was
    // never edited.
    EXPECT_TRUE(s.ed().has_character_edits());
    // Only an edited field has an original value on record: Str still gives 16 after going to 20
    // and back, while Dex, which was not touched, gives nothing.
    EXPECT_EQ(original_field_value(s.ed(), QStringLiteral("Str")), std::optional<FieldValue>(qint64(16)));
    EXPECT_FALSE(original_field_value(s.ed(), QStringLiteral("Dex")));
    EXPECT_EQ(s.ed().command_log().size(), 1u); // the two edits of one field coalesced

    set_character_resref(s.ed(), QStringLiteral("Portrait"), QStringLiteral("po_el_f_01_"));
    EXPECT_EQ(*s.bic_player().get_bytes("Portrait"), Bytes("po_el_f_01_"));
    // Text values are quoted in a summary, unlike the plain 16→20 of a number.
    EXPECT_EQ(s.ed().pending_changes().back().summary, QStringLiteral("“po_hu_f_05_”→“po_el_f_01_”"));
}

// An edit changes a field where it exists and does not create it in the copy that lacks it. The
// rows follow the module tree alone.
TEST(CharacterEdits, AFieldOneTreeLacks)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    parts_player(parts).set("Age", integer(30));                                 // module.ifo only
    edit_mirror(parts, [](GffStruct& root) { root.set("GoodEvil", byte(50)); }); // the mirror only
    SessionOver s(parts);

    set_character_field(s.ed(), QStringLiteral("Age"), 31);
    EXPECT_EQ(s.module_player().get_int("Age"), 31);
    EXPECT_FALSE(s.bic_player().contains("Age"));
    EXPECT_EQ(row_kinds_keys(s.ed()), (std::vector<QString>{QStringLiteral("char-field 'Age'")}));

    // The edit is accepted and reaches the mirror even though no row will show it, so the row
    // count is not a count of the edits made.
    set_character_field(s.ed(), QStringLiteral("GoodEvil"), 80);
    EXPECT_EQ(s.bic_player().get_int("GoodEvil"), 80);
    EXPECT_FALSE(s.module_player().contains("GoodEvil"));
    EXPECT_EQ(s.ed().pending_changes().size(), 1u); // module.ifo lacks it: no row
}

// The two copies start out different on purpose: the module tree has a StrRef and a substring with
// id 2, the mirror only the StrRef.
TEST(CharacterEdits, NameEditsKeepTheLanguageOrAddASubstring)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    parts_player(parts).set("FirstName", GffField::locstring(LocString{1234, {{2, "Aldra"}}}));
    edit_mirror(parts, [](GffStruct& root) {
        root.set("FirstName", GffField::locstring(LocString{1234, {}}));
    });
    SessionOver s(parts);

    // A plain ASCII name takes the game's Windows-1252.
    set_character_name(s.ed(), QStringLiteral("FirstName"), QStringLiteral("Élise"));
    // The module copy keeps its substring id 2, and the mirror, having none, gets one with id 0.
    // Both drop StrRef 1234 for -1. The byte C9 is É in Windows-1252.
    EXPECT_EQ(*s.module_player().get_locstring("FirstName"), (LocString{-1, {{2, "\xC9lise"}}}));
    EXPECT_EQ(*s.bic_player().get_locstring("FirstName"), (LocString{-1, {{0, "\xC9lise"}}}));
    EXPECT_EQ(s.ed().pending_changes().at(0).summary, QStringLiteral("“Aldra”→“Élise”"));

    // The row compares the text shown, so typing the old name clears it although the stored string
    // is no longer identical to the original.
    set_character_name(s.ed(), QStringLiteral("FirstName"), QStringLiteral("Aldra"));
    EXPECT_TRUE(s.ed().pending_changes().empty());
    EXPECT_EQ(s.module_player().get_locstring("FirstName")->strref, -1); // stays without its StrRef
}

// An edited name is written in the game's code page, Windows-1252 unless the character's texts
// are Polish, whatever its string was read in and however often it is edited; text the page
// cannot hold is refused, naming what it lacks, and leaves nothing.
TEST(CharacterEdits, NameEditsAreWrittenInTheGamesCodePage)
{
    const QString no_zhe_1252 =
        QStringLiteral("FirstName is written in the game's code page, Windows-1252, which cannot hold \u0416 (U+0416)");
    // The edits are applied in order to a name stored as the raw bytes in was. An empty written
    // means that the edit must be refused with the text in refusal. The Polish bytes are joined
    // from two literals because a hex escape takes in every hex digit after it, and "\xB3ek" would
    // swallow the e.
    struct Case {
        const char* what;
        QByteArray was;
        std::vector<QString> edits;
        std::optional<QByteArray> written;
        std::uint32_t language = 0; // of a text the character carries besides its name
        QString refusal = {};
    } cases[] = {
        {"Windows-1252", "M\xFCnzbeutel", {QStringLiteral("M\u00fcnzbeutel 2")}, QByteArray("M\xFCnzbeutel 2")},
        {"Windows-1252 through plain ASCII", "M\xFCnzbeutel", {QStringLiteral("Kerii"), QStringLiteral("K\u00e4se")},
         QByteArray("K\xE4se")},
        {"UTF-8", "M\xC3\xBCnzbeutel", {QStringLiteral("M\u00fcnzbeutel 2")}, QByteArray("M\xFCnzbeutel 2")},
        {"UTF-8 through plain ASCII", "M\xC3\xBCnzbeutel", {QStringLiteral("Kerii"), QStringLiteral("K\u00e4se")},
         QByteArray("K\xE4se")},
        {"UTF-8 set back keeps its bytes", "M\xC3\xBCnze", {QStringLiteral("Kerii"), QStringLiteral("M\u00fcnze")},
         QByteArray("M\xC3\xBCnze")},
        {"German", "Kerii", {QStringLiteral("J\u00fcrgen")}, QByteArray("J\xFCrgen"), 2},
        {"Polish", "Pawe\xB3", {QStringLiteral("Pawe\u0142ek")}, QByteArray("Pawe\xB3") + "ek", 5},
        {"beyond Windows-1252", "M\xFCnzbeutel", {QStringLiteral("\u0416anna")}, std::nullopt, 0, no_zhe_1252},
        {"beyond Windows-1252 from UTF-8", "J\xC3\xBCrgen", {QStringLiteral("\u0416anna")}, std::nullopt, 0,
         no_zhe_1252},
        {"Windows-1252 that would read back as UTF-8", "Kerii", {QStringLiteral("\u00c3\u00a9")}, std::nullopt, 0,
         QStringLiteral("FirstName cannot be written in Windows-1252 so that it reads back as '\u00c3\u00a9': its "
                        "bytes read as UTF-8")},
        {"beyond Windows-1250", "Pawe\xB3", {QStringLiteral("\u0416anna \u00f1\u00f1")}, std::nullopt, 5,
         QStringLiteral("FirstName is written in the game's code page, Windows-1250, which cannot hold "
                        "\u0416 (U+0416), \u00f1 (U+00F1)")},
    };
    // Two cases are easy to misread. "UTF-8 set back" returns to the original text and must get
    // the original bytes C3 BC back, not the single byte FC. "Would read back as UTF-8" types Ã©,
    // which Windows-1252 writes as C3 A9; those bytes are also valid UTF-8 for é, so the name
    // would change on the next read and is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        save_builder::Parts parts = save_builder::synthetic_parts();
        // A substring id is twice the language, so Polish, 5, gives id 10. The name itself is
        // under id 0 in every case, which leaves the description as the only text that can point
        // to Windows-1250.
        const GffField description = GffField::locstring(LocString{-1, {{c.language * 2, "x"}}});
        parts_player(parts).set("FirstName", GffField::locstring(LocString{-1, {{0, c.was}}}));
        parts_player(parts).set("Description", description);
        edit_mirror(parts, [&](GffStruct& root) {
            root.set("FirstName", GffField::locstring(LocString{-1, {{0, c.was}}}));
            root.set("Description", description);
        });
        SessionOver s(parts);
        // Taken before any edit. Each refused case makes a single edit, so the catch block can
        // expect exactly these bytes; a case with an accepted edit ahead of the refused one would
        // not match.
        const std::vector<Bytes> before = s.trees();
        try {
            for (const QString& text : c.edits)
                set_character_name(s.ed(), QStringLiteral("FirstName"), text);
            // Reached only when no edit threw. A case that expected a refusal fails here, and
            // since this is an ASSERT it also ends the test before the remaining cases run.
            ASSERT_TRUE(c.written);
            EXPECT_EQ(s.module_player().get_locstring("FirstName")->text(), *c.written);
            EXPECT_EQ(s.bic_player().get_locstring("FirstName")->text(), *c.written);
            // Replaying the log must give the same bytes, including for the names that passed
            // through plain ASCII on the way.
            s.ed().replay();
            EXPECT_EQ(s.module_player().get_locstring("FirstName")->text(), *c.written);
            // The name reads back as typed, on the Details tab's record read as well.
            for (const auto& fields : {player_fields(s.ed()), player_fields(s.bic_player())})
                for (const CharacterField& f : fields)
                    if (f.field == QLatin1String("FirstName")) {
                        // Whatever bytes were written, the reader must decode them to the last
                        // text typed, both through the session and from the bare player struct.
                        EXPECT_EQ(f.value, FieldValue(c.edits.back()));
                    }
        } catch (const SaveEditError& e) {
            // An exception in a case that expected bytes is a failure, and the message is printed
            // to show why the edit was turned down.
            EXPECT_FALSE(c.written) << e.what();
            EXPECT_EQ(e.message(), c.refusal);
            EXPECT_EQ(s.trees(), before);
            EXPECT_TRUE(s.ed().pending_changes().empty());
        }
    }
}

// Every refusal is checked for its exact message and for leaving the trees, the rows and the log
// alone.
TEST(CharacterEdits, ValuesAFieldCannotStoreAreRefusedAndLeaveNoTrace)
{
    struct Case {
        const char* what;
        std::function<void(SaveEditor&)> edit;
        QString message;
    };
    // The range comes from the type the field is stored in: a BYTE takes 0 to 255, a CHAR -128 to
    // 127, a WORD up to 65535. Several values sit just outside: -129, 256, -1, and a portrait of
    // 17 characters where 16 is the limit.
    const std::vector<Case> cases{
        {"ability of 300", [](SaveEditor& e) { set_character_field(e, QStringLiteral("Str"), 300); },
         QStringLiteral("Str must lie between 0 and 255 (a BYTE field), not 300")},
        {"negative ability", [](SaveEditor& e) { set_character_field(e, QStringLiteral("Con"), -1); },
         QStringLiteral("Con must lie between 0 and 255 (a BYTE field), not -1")},
        {"save below CHAR",
         [](SaveEditor& e) { set_character_field(e, QStringLiteral("RefSaveThrow"), -129); },
         QStringLiteral("RefSaveThrow must lie between -128 and 127 (a CHAR field), not -129")},
        {"rank of 256", [](SaveEditor& e) { set_skill_rank(e, 3, 256); },
         QStringLiteral("skill 3 rank must lie between 0 and 255 (a BYTE field), not 256")},
        {"long portrait",
         [](SaveEditor& e) { set_character_resref(e, QStringLiteral("Portrait"), "po_hu_f_05_abcdef"); },
         QStringLiteral(
             "Portrait must be at most 16 ASCII characters (a CRESREF field), not “po_hu_f_05_abcdef”")},
        {"non-ASCII portrait",
         [](SaveEditor& e) { set_character_resref(e, QStringLiteral("Portrait"), "po_é"); },
         QStringLiteral("Portrait must be at most 16 ASCII characters (a CRESREF field), not “po_é”")},
        {"text into a number", [](SaveEditor& e) { set_character_resref(e, QStringLiteral("Str"), "x"); },
         QStringLiteral("Str does not hold a resref")},
        {"skill past the end", [](SaveEditor& e) { set_skill_rank(e, 8, 1); },
         QStringLiteral("skill 8 out of range")},
        {"feat id past a WORD", [](SaveEditor& e) { add_feat(e, 70000); },
         QStringLiteral("Feat must lie between 0 and 65535 (a WORD field), not 70000")},
    };
    // One session serves all the cases and already holds an accepted Dex edit. A refusal that
    // wiped the earlier work would therefore show up, as well as one that left something behind.
    SessionOver s(save_builder::synthetic_parts());
    set_character_field(s.ed(), QStringLiteral("Dex"), 15);
    const auto before = s.trees();
    const auto rows = s.ed().pending_changes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.edit(s.ed());
            ADD_FAILURE() << "accepted";
        } catch (const SaveEditError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // Compared after every case, so a leftover is reported under the name of the edit that
        // caused it.
        EXPECT_EQ(s.trees(), before);
        EXPECT_EQ(s.ed().pending_changes(), rows);
        EXPECT_EQ(s.ed().command_log().size(), 1u);
    }
    // The largest value that fits is staged.
    set_skill_rank(s.ed(), 3, 255);
    // The module tree must also still serialize with the highest rank in it.
    EXPECT_EQ(write_gff(s.ed().module_tree()).isEmpty(), false);
}

// With no skill list the reader gives an empty result, while the edit is refused with a message of
// its own, not the "out of range" one that a bad index gets.
TEST(CharacterEdits, ACharacterWithoutSkills)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    parts_player(parts).remove("SkillList");
    SessionOver s(parts);
    EXPECT_TRUE(player_skills(s.ed()).empty());
    try {
        set_skill_rank(s.ed(), 0, 1);
        ADD_FAILURE();
    } catch (const SaveEditError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("character has no skills"));
    }
}

// A row that is edited again is updated where it stands and does not move behind the rows filed
// since.
TEST(CharacterEdits, SkillRowsKeepTheirPlace)
{
    SessionOver s(save_builder::synthetic_parts());
    set_skill_rank(s.ed(), 3, 9);
    set_character_field(s.ed(), QStringLiteral("Gold"), 10);
    // Same skill, with the Gold row filed in between. The skill row stays first, takes the label
    // given here, and reads 8→10, from the original rank and not from the 9 staged before.
    set_skill_rank(s.ed(), 3, 10, QStringLiteral("Lore"));
    ASSERT_EQ(s.ed().pending_changes().size(), 2u);
    EXPECT_EQ(
        s.ed().pending_changes()[0],
        (PendingChange{
            QStringLiteral("skill"), {qint64(3)}, QStringLiteral("Lore"), QStringLiteral("rank 8→10")}));
    // The skill number is the position in SkillList, so skill 3 is structs[3] in the mirror as
    // well.
    EXPECT_EQ(s.bic_player().get_list("SkillList")->structs[3].get_int("Rank"), 10);
    EXPECT_EQ(player_skills(s.ed())[3].rank, 10);
    // 8 is the original rank, so only the Gold row is left.
    set_skill_rank(s.ed(), 3, 8);
    EXPECT_EQ(row_kinds_keys(s.ed()), (std::vector<QString>{QStringLiteral("char-field 'Gold'")}));
}

// Feat rows are the difference between the original and the present set of feats, not a record of
// the edits in the order they were made.
TEST(CharacterEdits, FeatRowsComeFromTheSetDifference)
{
    SessionOver s(save_builder::synthetic_parts());
    add_feat(s.ed(), 10);
    add_feat(s.ed(), 5);
    // Feat 10 was added before feat 5, yet 5 is listed first: these rows are in order of id.
    EXPECT_EQ(row_kinds_keys(s.ed()),
              (std::vector<QString>{QStringLiteral("feat ('add', 5)"), QStringLiteral("feat ('add', 10)")}));
    // This refers into the list's own storage, so it must not be used after the next feat edit,
    // which may move or erase the struct.
    const GffStruct& added = s.bic_player().get_list("FeatList")->structs.back();
    EXPECT_EQ(added.struct_type, 1u); // the list's own struct type
    EXPECT_EQ(added.field("Feat")->type, GffType::Word);

    add_feat(s.ed(), 41); // already held: nothing changes
    // Feat 41 came with the save, so removing it leaves a row. Removing 10 and 5, which were added
    // in this session, only cancels their rows.
    remove_feat(s.ed(), 41);
    remove_feat(s.ed(), 10);
    remove_feat(s.ed(), 5);
    EXPECT_EQ(row_kinds_keys(s.ed()), (std::vector<QString>{QStringLiteral("feat ('remove', 41)")}));
    // The expected wording follows what the reference says about feat 41, so the test does not
    // depend on which feats its table counts as base ones.
    EXPECT_EQ(s.ed().pending_changes()[0].summary,
              brinmarch::default_reference().is_base_feat(41)
                  ? QStringLiteral("remove feat")
                  : QStringLiteral("remove feat (PRC — may not persist)"));
    EXPECT_FALSE(feat_ids(s.bic_player()).count(41));
    // Giving the feat back makes the set equal to the original again, and the last row goes.
    add_feat(s.ed(), 41);
    EXPECT_TRUE(s.ed().pending_changes().empty());
}

// A feat taken away and given again comes back as the game kept it, its uses and all, in each
// tree; one never held is written plain.
TEST(CharacterEdits, AFeatGivenBackKeepsItsUses)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    // Applied to both copies, since each must bring back its own struct with its own uses.
    auto with_uses = [](GffStruct& player) {
        for (GffStruct& f : player.get_list("FeatList")->structs)
            if (f.get_int("Feat") == 41) f.set("Uses", GffField::integer(GffType::Byte, 3));
    };
    with_uses(parts_player(parts));
    edit_mirror(parts, with_uses);
    SessionOver s(parts);
    remove_feat(s.ed(), 41);
    add_feat(s.ed(), 41);
    add_feat(s.ed(), 10);
    for (GffStruct* player : {&s.module_player(), &s.bic_player()}) {
        const std::vector<GffStruct>& feats = player->get_list("FeatList")->structs;
        // Looked up by id because the place where a returned feat ends up is not what is being
        // tested.
        const auto given = std::find_if(feats.begin(), feats.end(),
                                        [](const GffStruct& f) { return f.get_int("Feat") == 41; });
        ASSERT_NE(given, feats.end());
        EXPECT_EQ(given->get_int("Uses"), 3);
        // Feat 10 was added last, so it is at the end of the list. It must not pick up the uses of
        // the feat restored just before it.
        EXPECT_FALSE(feats.back().contains("Uses")); // feat 10
    }
    // The one row is for feat 10; taking 41 away and giving it back cancels out.
    EXPECT_TRUE(s.ed().pending_changes().size() == 1);
}

TEST(CharacterEdits, Readers)
{
    SessionOver s(save_builder::synthetic_parts());
    const auto fields = player_fields(s.ed());
    std::vector<QString> labels;
    for (const CharacterField& f : fields)
        labels.push_back(f.field);
    // The order is checked along with the names, and the indices used below, 9 and 10, count into
    // this list.
    EXPECT_EQ(labels, (std::vector<QString>{"Gold", "Experience", "Str", "Dex", "Con", "Int", "Wis", "Cha",
                                            "CurrentHitPoints", "RefSaveThrow", "FirstName", "LastName",
                                            "Race", "Portrait"}));
    // An integer field carries the range of its stored type, here that of a CHAR. The name and
    // resref fields have no range and give 0 and 0.
    EXPECT_EQ(fields[9], (CharacterField{"RefSaveThrow", "Reflex save", "int", qint64(-1), -128, 127}));
    EXPECT_EQ(fields[10], (CharacterField{"FirstName", "First name", "name", QStringLiteral("Aldra"), 0, 0}));
    EXPECT_EQ(fields.back(),
              (CharacterField{"Portrait", "Portrait", "resref", QStringLiteral("po_hu_f_05_"), 0, 0}));

    std::vector<int> feat_order;
    for (const PlayerFeat& f : player_feats(s.ed()))
        feat_order.push_back(f.id);
    // The ids are sorted before comparing because the reader orders feats by name, which depends
    // on the reference tables. That order is checked on its own below.
    std::vector<int> sorted = feat_order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{2, 3, 4, 41, 106, 107, 228}));
    const auto feats = player_feats(s.ed());
    // Checking each neighbouring pair is enough to prove the whole order. Equal names are allowed,
    // hence "at most 0".
    for (size_t i = 1; i < feats.size(); ++i)
        EXPECT_LE(brinmarch::win_compare(feats[i - 1].name, feats[i].name), 0);
}

TEST(CharacterEdits, AppliedTemplatesAndBreakdownReadModuleIfo)
{
    using namespace rules_fixtures;
    save_builder::Parts parts = save_builder::synthetic_parts();
    // The variables go onto the first two worn items, so the synthetic character must be wearing
    // at least two.
    GffList& worn = *parts_player(parts).get_list("Equip_ItemList");
    set_list(worn.structs[0], "VarTable", {var("Template_Half_troll_con", 6), var("Template_Saint_con", 2)});
    set_list(worn.structs[1], "VarTable", {var("Template_Saint_str", 2)});
    SessionOver s(parts);
    // The template's name is the middle of the variable name with underscores turned to spaces:
    // Template_Half_troll_con gives "Half troll". Saint appears on both items, and twice in all,
    // but is listed once.
    EXPECT_EQ(applied_templates(s.ed()), (std::vector<QString>{"Half troll", "Saint"}));
    // The breakdown has to start from the score as edited in the session, not from the one the
    // save was opened with.
    set_character_field(s.ed(), QStringLiteral("Con"), 12);
    const auto totals = ability_breakdown(s.ed());
    const auto con =
        std::find_if(totals.begin(), totals.end(), [](const auto& t) { return t.field == u"Con"; });
    ASSERT_NE(con, totals.end());
    EXPECT_EQ(con->base, 12); // the staged score
    EXPECT_EQ(spell_resistance(s.ed()).effective(), 0);

    // The parts are changed only for the second session, opened on the next line. A character with
    // no list of worn items has no templates and is not an error.
    parts_player(parts).remove("Equip_ItemList");
    SessionOver bare(parts);
    EXPECT_TRUE(applied_templates(bare.ed()).empty());
}

// In strict mode the game's rules narrow the range; in free mode only the field's type does. Each
// result also carries the reason for its limit, which is compared too.
TEST(CharacterRules, Limits)
{
    using rules::Limits;
    // A max_hp of 0 means that the maximum is not known and sets no cap: the same strict SHORT
    // field allows 32767 with 0, but 58 with 58.
    struct Case {
        const char* field;
        std::optional<GffType> type;
        bool strict;
        qint64 max_hp;
        Limits want;
    };
    const QString free = QStringLiteral("Free mode — only the field's storable range applies");
    const QString plain = QStringLiteral("bounded only by what the field can store");
    // The lower end is 0 even for the signed CHAR and SHORT types, and 1 for a strict ability
    // score. Where the type is absent or not numeric, as with CResRef, the upper end falls back to
    // 2147483647.
    const std::vector<Case> cases{
        {"FortSaveThrow", GffType::Char, false, 0, {0, 127, free}},
        {"FortSaveThrow", GffType::Char, true, 0, {0, 127, plain}},
        {"Gold", GffType::Dword, true, 0, {0, 4294967295LL, plain}},
        {"Gold", std::nullopt, false, 0, {0, 2147483647, free}},
        {"Gold", GffType::CResRef, true, 0, {0, 2147483647, plain}},
        {"GoodEvil", GffType::Byte, true, 0, {0, 100, QStringLiteral("alignment runs 0–100")}},
        {"LawfulChaotic", GffType::Byte, false, 0, {0, 255, free}},
        {"CurrentHitPoints", GffType::Short, true, 0, {0, 32767, plain}},
        {"CurrentHitPoints",
         GffType::Short,
         true,
         58,
         {0, 58, QStringLiteral("current HP cannot exceed maximum HP")}},
        {"Str", GffType::Byte, true, 0, {1, 255, QStringLiteral("an ability score is at least 1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(rules::limits_for(QString::fromLatin1(c.field), c.type, c.strict, 5, c.max_hp), c.want);
    }
    struct SkillCase {
        bool strict;
        int level;
        bool class_skill;
        Limits want;
    };
    // A class skill caps at the level plus 3 and a cross-class skill at half of that, rounded
    // down: level 1 gives 4 and 2, level 0 gives 3 and 1. Free mode ignores the level and allows
    // the full 255 of a BYTE.
    const std::vector<SkillCase> skill_cases{
        {true, 1, true, {0, 4, QStringLiteral("a class skill caps at 4 for level 1")}},
        {true, 1, false, {0, 2, QStringLiteral("a cross-class skill caps at 2 for level 1")}},
        {true, 0, true, {0, 3, QStringLiteral("a class skill caps at 3 for level 0")}},
        {true, 0, false, {0, 1, QStringLiteral("a cross-class skill caps at 1 for level 0")}},
        {false, 40, false, {0, 255, free}},
    };
    for (const SkillCase& c : skill_cases)
        EXPECT_EQ(rules::skill_limits(c.strict, c.level, c.class_skill), c.want);
    // Both ends belong to the range: 0 is raised to 1, 101 is lowered to 100, and a value inside
    // is returned unchanged.
    const Limits l{1, 100, {}};
    EXPECT_EQ(l.clamp(0), 1);
    EXPECT_EQ(l.clamp(101), 100);
    EXPECT_EQ(l.clamp(50), 50);
}

TEST(CharacterEdits, DiscardingOneFeatKeepsTheFeatsAddedAfterIt)
{
    // Every feat edit files the feat rows anew; a later one must not count as part of an earlier row.
    SessionOver s(save_builder::synthetic_parts());
    add_feat(s.ed(), 10);
    add_feat(s.ed(), 5);
    set_character_field(s.ed(), QStringLiteral("Str"), 20);
    // A feat row is named by its action and its id together, the same key that row_kinds_keys
    // renders as ('add', 10).
    ASSERT_TRUE(s.ed().discard_change(QStringLiteral("feat"), {QStringLiteral("add"), qint64(10)}));
    EXPECT_EQ(row_kinds_keys(s.ed()),
              (std::vector<QString>{QStringLiteral("feat ('add', 5)"), QStringLiteral("char-field 'Str'")}));
    // Three edits were logged, and the discard drops only the one for feat 10.
    EXPECT_EQ(s.ed().command_log().size(), 2u);
}

// Feat names sort as every name list does: a number in a name by its value, so an id of four
// digits comes before one of five in the placeholders of ids no table names.
TEST(CharacterEdits, PlayerFeatsOrderTheNumbersInNamesByValue)
{
    const brinmarch::CharacterReference& reference = brinmarch::default_reference();
    // Finds the first id in the half-open range whose name is the placeholder. Searching instead
    // of fixing an id keeps the test valid when the tables come to name more feats.
    auto unnamed = [&](int from, int to) -> std::optional<int> {
        for (int id = from; id < to; ++id)
            if (reference.feat_name(id) == QStringLiteral("Unknown feat %1").arg(id)) return id;
        return std::nullopt;
    };
    const std::optional<int> four = unnamed(2000, 10000);
    const std::optional<int> five = unnamed(10000, 65535);
    // Both ids are dereferenced below, so the test has to stop here if either range has no unnamed
    // feat.
    ASSERT_TRUE(four && five);
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffList feats;
    // The five-digit id is stored first, so a reader that kept the list's order would fail. So
    // would one comparing plain text, where 10000 comes before 2000.
    for (int id : {*five, *four}) {
        feats.structs.push_back(brinmarch::GffStruct(1));
        feats.structs.back().set("Feat", word(id));
    }
    // Only the module tree's player gets this list, and the result holds just these two ids, so
    // the session's feat reader does not mix in those of the mirror.
    parts_player(parts).set("FeatList", brinmarch::GffField::list(std::move(feats)));
    SessionOver s(parts);
    std::vector<int> order;
    for (const PlayerFeat& f : player_feats(s.ed()))
        order.push_back(f.id);
    EXPECT_EQ(order, (std::vector<int>{*four, *five}));
}
