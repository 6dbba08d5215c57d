/*
 * Checks how a module's VarTable and its number settings are listed, searched and edited, and how
 * natural weapons are read from the player's own VarTable. The tests that edit build a save from
 * world_parts(), open it in a SessionOver and work through its editor, s.ed(). An edit is judged
 * from several sides: the value read back, the row in pending_changes(), the length of
 * command_log() and the bytes of the module tree. Variables are addressed by their position in the
 * table, so those tests rely on the order set in world_parts().
 */
#include "quillmoor/views/natural_weapons.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/world_state.h"

#include "character_session.h"
#include "support/comma_locale.h"
#include "support/gff_fields.h"

#include <functional>

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;

namespace
{

// The Type number and the GFF kind of Value are passed separately, so a test can pair them as it
// likes. With nullopt the entry has no Value field at all, which read_variables() treats
// differently from an empty one.
GffStruct variable(const char* name, std::uint32_t type, std::optional<GffField> value)
{
    GffStruct v(0);
    v.set("Name", text(name));
    v.set("Type", dword(type));
    if (value) v.set("Value", *value);
    return v;
}

// The synthetic save with a module VarTable holding one variable of every kind.
save_builder::Parts world_parts()
{
    // The list order below fixes the indexes used by the tests: 0 nQuestStage, 1 fBounty, 2
    // sRumour, 3 oGuide, 4 lHome, 5 xOdd. Index 6 is the first one past the end, so a new entry
    // would break the "no such module variable" case as well.
    save_builder::Parts parts = save_builder::synthetic_parts();
    // A location holds a nested struct as its Value, not a single number or text, so it is listed
    // as "(location)" and cannot be edited.
    GffStruct location = variable("lHome", 5, std::nullopt);
    location.set("Value", GffField::structure(GffStruct(1)));
    parts.module.root.set(
        "VarTable",
        GffField::list(
            GffList({variable("nQuestStage", 1, integer(3)), variable("fBounty", 2, real(1.5f)),
                     variable("sRumour", 3, text("Quest of the old road")),
                     variable("oGuide", 4, dword(0x7f000010)), location, variable("xOdd", 9, integer(0))})));
    parts.module.root.set("Mod_MaxHenchmen", byte(2));
    return parts;
}

// Two states of the module are compared as written bytes, which also shows a change in a field
// that the test does not name.
Bytes module_bytes(SaveEditor& ed)
{
    return write_gff(ed.module_tree());
}

} // namespace

TEST(WorldState, ReadVariablesKeepsTablePositionsAndNamesTheTypes)
{
    // An index is the position in the stored list, not in the returned vector: nA is 0, nNoValue
    // at 1 is dropped, and oB is still 2. set_variable() takes such an index, so closing the gap
    // would send an edit to the wrong entry.
    brinmarch::Gff tree;
    tree.root.set("VarTable", GffField::list(GffList(
                                  {variable("nA", 1, integer(7)), variable("nNoValue", 1, std::nullopt),
                                   variable("oB", 4, dword(5)), variable("zC", 12, integer(0))})));
    const std::vector<Variable> vars = read_variables(&tree);
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars[0].index, 0);
    EXPECT_EQ(vars[1].index, 2); // the entry without a Value is skipped, the next keeps its place
    EXPECT_EQ(vars[1].name, QStringLiteral("oB"));
    EXPECT_EQ(vars[1].type_name(), QStringLiteral("object"));
    EXPECT_FALSE(vars[1].editable());
    EXPECT_EQ(vars[1].why_locked(), QStringLiteral("Object ids only mean something to the running game."));
    // A type number without a name is shown as the number itself, and it is locked for another
    // reason than an object, whose type is known.
    EXPECT_EQ(vars[2].type_name(), QStringLiteral("type 12"));
    EXPECT_EQ(vars[2].why_locked(), QStringLiteral("This variable's type is not understood."));
    EXPECT_TRUE(vars[0].editable());
    EXPECT_TRUE(vars[0].why_locked().isEmpty());

    // No tree at all and a VarTable of the wrong kind both give an empty result instead of an
    // error.
    EXPECT_TRUE(read_variables(nullptr).empty());
    brinmarch::Gff odd;
    odd.root.set("VarTable", integer(3)); // not a list
    EXPECT_TRUE(read_variables(&odd).empty());
}

TEST(WorldState, MatchesSearchesNameAndValueCaseBlind)
{
    SessionOver s(world_parts());
    std::vector<QString> found;
    // The name gives the match for nQuestStage and the value "Quest of the old road" the one for
    // sRumour, both in spite of the capital Q.
    for (const Variable& v : module_variables(s.ed()))
        if (matches(v, QStringLiteral("quest"))) found.push_back(v.name);
    EXPECT_EQ(found, (std::vector<QString>{QStringLiteral("nQuestStage"), QStringLiteral("sRumour")}));
    const std::vector<Variable> all = module_variables(s.ed());
    // An empty search text matches every variable, also those that cannot be edited.
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const Variable& v) { return matches(v, {}); }));
    EXPECT_EQ(all[4].value_text(), QStringLiteral("(location)"));
    EXPECT_EQ(all[3].value_text(), QString::number(0x7f000010));
    EXPECT_TRUE(matches(all[1], QStringLiteral("1.5")));
}

TEST(WorldState, SetVariableConvertsToTheStoredKindOrRefuses)
{
    struct Case {
        int index;
        const char* typed;
        const char* value_text; // after the edit; empty when refused
        const char* summary_or_error;
    };
    // The refused numbers fail for different reasons: 5000000000 is above the largest signed
    // 32-bit number, 2147483647, and 1e39 is above the largest float, about 3.4e38. Indexes 3, 4
    // and 5 exist but have locked types, while 6 and -1 lie just outside the table at either end.
    const Case cases[] = {
        {1, "2", "2.0", "1.5→2.0"},
        {1, " -0.25 ", "-0.25", "1.5→-0.25"},
        {1, "0.1", "0.1", "1.5→0.1"}, // the shortest text that reads back to the stored float
        {1, "1e20", "1e+20", "1.5→1e+20"},
        {2, "12", "12", "Quest of the old road→12"},
        {0, "+41", "41", "3→41"},
        {0, "abc", "", "'abc' does not fit this variable"},
        {0, "5000000000", "", "'5000000000' does not fit this variable"},
        {0, "2.5", "", "'2.5' does not fit this variable"},
        {1, "nan", "", "'nan' does not fit this variable"},
        {1, "-inf", "", "'-inf' does not fit this variable"},
        {1, "1e39", "", "'1e39' does not fit this variable"},
        {1, "2,5", "", "'2,5' does not fit this variable"},
        {3, "5", "", "this variable's type cannot be edited safely"},
        {4, "5", "", "this variable's type cannot be edited safely"},
        {5, "5", "", "this variable's type cannot be edited safely"},
        {6, "5", "", "no such module variable"},
        {-1, "5", "", "no such module variable"},
    };
    // Typed the same in any locale: the screen shows a dot, and reads it back.
    const auto run = [&](const char* locale) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + " into " + std::to_string(c.index) + " under " + locale);
            // Each row gets its own session, so the checks for one pending change or an empty
            // command log are not disturbed by the rows before it.
            SessionOver s(world_parts());
            // These bytes serve both branches: a refusal must leave them unchanged, and an
            // accepted edit reads the original type of the field from them.
            const Bytes before = module_bytes(s.ed());
            const QString typed = QString::fromUtf8(c.typed);
            if (*c.value_text) {
                set_variable(s.ed(), c.index, typed);
                // Using the table index on the returned vector works here because every entry of
                // world_parts() has a Value, so none is skipped and the positions agree.
                EXPECT_EQ(module_variables(s.ed())[size_t(c.index)].value_text(),
                          QString::fromUtf8(c.value_text));
                ASSERT_EQ(s.ed().pending_changes().size(), 1u);
                const PendingChange row = s.ed().pending_changes()[0];
                EXPECT_EQ(row.kind, QStringLiteral("variable"));
                EXPECT_EQ(row.summary, QString::fromUtf8(c.summary_or_error));
                EXPECT_EQ(row.where, module_variables(s.ed())[size_t(c.index)].name);
                // The field keeps its GFF type.
                const GffStruct& entry = s.ed().module_root().get_list("VarTable")->structs[size_t(c.index)];
                // The session's tree already holds the edit, so the old type comes from the bytes
                // saved before it. The parsed tree is a temporary that ends with this statement,
                // which is why the type is copied out and no pointer is kept.
                const brinmarch::GffType was = brinmarch::read_gff(before)
                                                   .root.get_list("VarTable")
                                                   ->structs[size_t(c.index)]
                                                   .field("Value")
                                                   ->type;
                EXPECT_EQ(entry.field("Value")->type, was);
            } else {
                try {
                    set_variable(s.ed(), c.index, typed);
                    ADD_FAILURE() << "accepted";
                } catch (const SaveEditError& e) {
                    EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.summary_or_error));
                }
                // A refusal must come before anything is recorded: the tree, the log and the
                // edited state are all as they were.
                EXPECT_EQ(module_bytes(s.ed()), before);
                EXPECT_TRUE(s.ed().command_log().empty());
                EXPECT_FALSE(s.ed().has_edits());
            }
        }
    };
    // The C locale goes first, so the table is checked even on a machine without a comma-decimal
    // locale, where the rest is skipped.
    run("C");
    const CommaDecimalLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why_not.toStdString();
    run("a comma-decimal locale");
}

TEST(WorldState, SettingAVariableBackRemovesItsRowInOneUndoStep)
{
    SessionOver s(world_parts());
    const Bytes before = module_bytes(s.ed());
    // The label given here becomes the row's place. Without one the row shows the variable's name,
    // as the test above expects.
    set_variable(s.ed(), 0, QStringLiteral("9"), QStringLiteral("Quest stage"));
    ASSERT_EQ(s.ed().pending_changes().size(), 1u);
    EXPECT_EQ(s.ed().pending_changes()[0].where, QStringLiteral("Quest stage"));
    // The stage goes 3→9→3, so there is no net change to show and the row disappears. The log
    // holds one command, not two, because the second edit of the same variable is merged with the
    // first.
    set_variable(s.ed(), 0, QStringLiteral("3"));
    EXPECT_TRUE(s.ed().pending_changes().empty());
    EXPECT_EQ(s.ed().command_log().size(), 1u);
    EXPECT_TRUE(s.ed().has_character_edits()); // module.ifo is still written
    EXPECT_EQ(module_bytes(s.ed()), before);

    // Edits of two different variables stay separate steps, so one undo takes back only the later
    // one, and fBounty reads 1.5 again.
    set_variable(s.ed(), 2, QStringLiteral("a new rumour"));
    set_variable(s.ed(), 1, QStringLiteral("3"));
    const Bytes staged = module_bytes(s.ed());
    ASSERT_TRUE(s.ed().undo());
    EXPECT_EQ(module_variables(s.ed())[1].value_text(), QStringLiteral("1.5"));
    ASSERT_TRUE(s.ed().redo());
    EXPECT_EQ(module_bytes(s.ed()), staged);
    // Replaying must land on the same bytes and the same two rows, not apply the edits a second
    // time on top.
    s.ed().replay();
    EXPECT_EQ(module_bytes(s.ed()), staged);
    EXPECT_EQ(s.ed().pending_changes().size(), 2u);
}

// A string variable is written in the game's code page through every edit, also where it held
// UTF-8; what Windows-1252 cannot hold is refused.
TEST(WorldState, TextVariablesAreWrittenInTheGamesCodePage)
{
    // Both byte strings spell the same word: DF is the sharp s in Windows-1252, and C3 9F is its
    // UTF-8 form. The encoding found in the save must not decide how the new text is written.
    for (const QByteArray& was : {QByteArray("Gro\xDF"), QByteArray("Gro\xC3\x9F")}) {
        SCOPED_TRACE(was.toHex().toStdString());
        save_builder::Parts parts = world_parts();
        parts.module.root.get_list("VarTable")->structs[2].set("Value", text(was.constData()));
        SessionOver s(parts);
        // This first edit leaves only ASCII in the field, so the next one cannot take a hint from
        // the old bytes.
        set_variable(s.ed(), 2, QStringLiteral("plain"));
        set_variable(s.ed(), 2, QStringLiteral("Gro\u00df 2"));
        // The sharp s must be the single byte DF. In the literal, the space after \xDF also ends
        // the hex escape, which would otherwise take in the digit.
        EXPECT_EQ(*s.ed().module_root().get_list("VarTable")->structs[2].get_bytes("Value"),
                  QByteArray("Gro\xDF 2"));
        // U+0416 is a Cyrillic letter with no place in Windows-1252. The refusal must leave the
        // text of the edit before it in the field.
        EXPECT_THROW(set_variable(s.ed(), 2, QStringLiteral("\u0416")), SaveEditError);
        EXPECT_EQ(*s.ed().module_root().get_list("VarTable")->structs[2].get_bytes("Value"),
                  QByteArray("Gro\xDF 2"));
    }
}

TEST(WorldState, ModuleFieldsOfferOnlyWhatTheFieldStores)
{
    SessionOver s(world_parts());
    const std::vector<CharacterField> fields = module_fields(s.ed());
    ASSERT_EQ(fields.size(), 2u); // no Mod_PartyControl in this module
    // The last two members are the lowest and highest value offered. A BYTE could hold 255, so the
    // limits of 20 and 200 are tighter than the storage.
    EXPECT_EQ(fields[0], (CharacterField{QStringLiteral("Mod_MaxHenchmen"), QStringLiteral("Max henchmen"),
                                         QStringLiteral("int"), qint64(2), 0, 20}));
    // Mod_XPScale is a BYTE here, and the game takes at most 200.
    EXPECT_EQ(fields[1], (CharacterField{QStringLiteral("Mod_XPScale"), QStringLiteral("XP scale (%)"),
                                         QStringLiteral("int"), qint64(10), 0, 200}));
}

TEST(WorldState, SetModuleFieldStagesRevertsAndRefuses)
{
    SessionOver s(world_parts());
    set_module_field(s.ed(), QStringLiteral("Mod_XPScale"), 50);
    EXPECT_EQ(s.ed().module_root().get_int("Mod_XPScale"), 50);
    EXPECT_EQ(s.ed().module_root().field("Mod_XPScale")->type, GffType::Byte);
    ASSERT_EQ(s.ed().pending_changes().size(), 1u);
    EXPECT_EQ(s.ed().pending_changes()[0], (PendingChange{QStringLiteral("module-field"),
                                                          {QStringLiteral("Mod_XPScale")},
                                                          QStringLiteral("XP scale (%)"),
                                                          QStringLiteral("10→50")}));
    // Going back to the stored 10 removes the row but keeps one command in the log, just as for
    // variables.
    set_module_field(s.ed(), QStringLiteral("Mod_XPScale"), 10);
    EXPECT_TRUE(s.ed().pending_changes().empty());
    EXPECT_EQ(s.ed().command_log().size(), 1u);

    // Taken after the two edits have cancelled out, so the comparison after the loop covers the
    // refusals alone.
    const Bytes before = module_bytes(s.ed());
    // Three kinds of refusal: a field that is not offered for editing, one that is but is absent
    // from this module, and a value out of range. 300 would not fit a byte and 201 would, yet both
    // get the same message with the limit of 200.
    const struct {
        const char* field;
        qint64 value;
        const char* error;
    } refusals[] = {
        {"Mod_Name", 1, "Mod_Name is not an editable module setting"},
        {"Mod_PartyControl", 1, "this module has no Mod_PartyControl setting"},
        {"Mod_XPScale", 300, "Mod_XPScale must lie between 0 and 200 (a BYTE field), not 300"},
        {"Mod_XPScale", 201, "Mod_XPScale must lie between 0 and 200 (a BYTE field), not 201"},
        {"Mod_XPScale", -1, "Mod_XPScale must lie between 0 and 200 (a BYTE field), not -1"},
        {"Mod_MaxHenchmen", 21, "Mod_MaxHenchmen must lie between 0 and 20 (a BYTE field), not 21"},
    };
    for (const auto& r : refusals) {
        try {
            set_module_field(s.ed(), QString::fromLatin1(r.field), r.value);
            ADD_FAILURE() << r.field << " accepted";
        } catch (const SaveEditError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(r.error));
        }
    }
    EXPECT_EQ(module_bytes(s.ed()), before);
    EXPECT_EQ(s.ed().command_log().size(), 1u);
}

TEST(WorldState, ACommitWritesModuleEditsAndLeavesTheAreasAlone)
{
    SessionOver s(world_parts());
    set_variable(s.ed(), 2, QStringLiteral("twelve"));
    set_module_field(s.ed(), QStringLiteral("Mod_MaxHenchmen"), 4);
    // Declared before the editor that opens the written save, so the folder is deleted only after
    // that editor is gone.
    QTemporaryDir out;
    const SaveGame written = s.ed().save_as(out.filePath(QStringLiteral("000002 - Written")));
    // A second editor reads the save back from disk, so the checks see what was written and not
    // what the first session holds in memory.
    SaveEditor reopened(written);
    EXPECT_EQ(module_variables(reopened)[2].value_text(), QStringLiteral("twelve"));
    EXPECT_EQ(reopened.module_root().get_int("Mod_MaxHenchmen"), 4);
    for (const QString& area : {QStringLiteral("bree_market"), QStringLiteral("old_road")})
        EXPECT_EQ(write_gff(reopened.area_tree(area)), write_gff(s.ed().area_tree(area)))
            << area.toStdString();
}

TEST(WorldState, PlayerNaturalWeaponsComeFromThePlayersVariables)
{
    save_builder::Parts parts = world_parts();
    GffStruct& player = parts_player(parts);
    // The entries are out of order on purpose, and only the first two count. An empty text, a
    // suffix that is not a number and a name in lower case are each left out.
    player.set("VarTable",
               GffField::list(GffList({variable("ARRAY_NAT_SEC_WEAP_RESREF_1", 3, text("prc_rdd_bite_m")),
                                       variable("ARRAY_NAT_PRI_WEAP_RESREF_2", 3, text(" PRC_Claw_L ")),
                                       variable("ARRAY_NAT_PRI_WEAP_RESREF_0", 3, text("")),
                                       variable("ARRAY_NAT_PRI_WEAP_RESREF_x", 3, text("nope")),
                                       variable("array_nat_pri_weap_resref_3", 3, text("nope"))})));
    // The struct id 16384 of this equipped item is expected back as the weapon's slot. The item is
    // found although the variable holds " PRC_Claw_L " with spaces and capitals.
    GffStruct claw(16384);
    claw.set("TemplateResRef", resref("prc_claw_l"));
    claw.set("BaseItem", integer(70));
    player.get_list("Equip_ItemList")->structs.push_back(claw);
    SessionOver s(parts);
    const std::vector<NaturalWeapon> weapons = player_natural_weapons(s.ed());
    ASSERT_EQ(weapons.size(), 2u);
    // Primary weapons come before secondary ones, whatever the table order. The name is trimmed
    // but keeps its capitals.
    EXPECT_EQ(weapons[0], (NaturalWeapon{QStringLiteral("PRC_Claw_L"), QStringLiteral("primary"), 2, 16384}));
    // No equipped item has this template, so the weapon is listed without a slot.
    EXPECT_EQ(weapons[1], (NaturalWeapon{QStringLiteral("prc_rdd_bite_m"), QStringLiteral("secondary"), 1,
                                         std::nullopt}));
    // The label drops "prc_", turns underscores into spaces and spells out the last letter as a
    // size: prc_rdd_bite_m gives "rdd bite (medium)".
    EXPECT_EQ(weapons[1].label(), QStringLiteral("rdd bite (medium)"));
    EXPECT_EQ(weapons[0].label(), QStringLiteral("PRC Claw L")); // size letters are lower case
    // A name that is nothing but the prefix is shown whole, as the label would otherwise be empty.
    EXPECT_EQ((NaturalWeapon{QStringLiteral("prc_"), {}, 0, {}}).label(), QStringLiteral("prc_"));

    SessionOver without(world_parts());
    EXPECT_TRUE(player_natural_weapons(without.ed()).empty());
}
