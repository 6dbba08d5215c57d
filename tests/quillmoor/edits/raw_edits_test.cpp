/*
 * Checks the edits that reach into a save by target name and path: setting scalars, adding,
 * removing, importing and replacing structs, and extending the hak list. A test calls open()
 * first, which writes a small save to a temporary folder and puts a SaveEditor over it; the edits
 * go through that editor, and the test then reads back the trees, the pending rows and the command
 * log. Refusals are compared as message text, mostly together with a check that no edit was left
 * behind. Calling open() again replaces the editor, so references into the earlier trees must not
 * be used afterwards.
 */
#include "quillmoor/edits/raw_edits.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"

#include "brinmarch/formats/erf_reader.h"
#include "quillmoor/session/edit_paths.h"
#include "quillmoor/session/save_editor.h"
#include "support/comma_locale.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include "support/message_of.h"
#include "support/save_builder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <functional>

using namespace quillmoor;
using namespace gff_fields;
using brinmarch::Bytes;
using brinmarch::GffList;

namespace
{

// The target name most edits here pass. Rows without a label of their own start with it, as in
// "module.ifo: Mod_Numbered[1]/Tag".
const QString MODULE = QStringLiteral("module.ifo");

// Builds a path from label and index pairs. A step into a list entry carries the index, as in
// {"Mod_Numbered", 2}; a step to a plain field, a struct field or the list as a whole carries
// nullopt.
GffPath path(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({Bytes(label), index});
    return out;
}

// The tag tells entries apart once they have moved, and the ObjectId shows whether a copy kept its
// id or was given a new one. The struct type matters as much, since a list may number its entries
// by it.
GffStruct entry(std::uint32_t type, const char* tag, std::int64_t id)
{
    GffStruct s(type);
    s.set("Tag", text(tag));
    s.set("ObjectId", dword(id));
    return s;
}

// The name is stored as a CExoString, so it has no 16-byte limit here; the last test swaps in a
// resref field to get that limit.
GffStruct hak(const char* name)
{
    GffStruct s(8);
    s.set("Mod_Hak", text(name));
    return s;
}

// An item lying at cell (x, y) of a grid. The ObjectId is 50 for each of them, so imported items
// have to be given new ids to differ. The label Repos_Posy is spelled with a small y, and the
// tests read it back the same way.
GffStruct placed_item(std::uint32_t type, std::int64_t x, std::int64_t y)
{
    GffStruct s(type);
    s.set("ObjectId", dword(50));
    s.set("BaseItem", integer(1));
    s.set("Repos_PosX", word(x));
    s.set("Repos_Posy", word(y));
    return s;
}

// Holds one save on disk and the editor open on it. The members are destroyed in reverse order, so
// the editor goes before the temporary folder it was opened from.
class RawEditsTest : public ::testing::Test
{
protected:
    // Writes the synthetic save with the extra fields below and opens a new editor on it, with no
    // edits yet. The folder name is the same at each call, so a test that calls this again starts
    // over from a rewritten save.
    SaveEditor& open(const std::function<void(save_builder::Parts&)>& change = {})
    {
        save_builder::Parts parts = save_builder::synthetic_parts();
        GffStruct& root = parts.module.root;
        // The struct types 0, 1 and 2 equal the positions, which makes this a list that numbers
        // its entries: additions and removals have to keep type and index equal.
        root.set("Mod_Numbered",
                 GffField::list(GffList({entry(0, "a", 1), entry(1, "b", 2), entry(2, "c", 3)})));
        // Both entries have type 4, so the type is not a position here and must stay 4 whatever is
        // added or removed.
        root.set("Mod_Tagged", GffField::list(GffList({entry(4, "a", 1), entry(4, "b", 2)})));
        // With no entry to take fields from, an addition here can only be an empty struct.
        root.set("Mod_Empty", GffField::list({}));
        // One half has an exact binary form, so the old value shows as plain "0.5" in the
        // summaries.
        root.set("Mod_Scale", real(0.5f));
        root.set("Mod_Big", GffField::dword64(7));
        root.set("Mod_Signed", GffField::integer(brinmarch::GffType::Int64, -7));
        root.set("Mod_Precise", GffField::real64(0.5));
        root.set("Mod_HakList", GffField::list(GffList({hak("prc_2das"), hak("prc_scripts")})));
        GffStruct chest(9);
        // A struct inside a struct, for paths that go down through fields with no list index on
        // the way.
        chest.set("Inner", GffField::structure(entry(7, "inner", 40)));
        root.set("Mod_Chest", GffField::structure(chest));
        // The change runs after the fields above are set, so it can replace or remove them as well
        // as add its own.
        if (change) change(parts);
        m_folder = save_builder::write_save(m_dir.filePath(QStringLiteral("saves")),
                                            QStringLiteral("000003 - Raw"), parts);
        // The editor is built after the save has been written, because it takes its data from that
        // folder. The assignment also destroys the editor of an earlier open().
        m_editor = std::make_unique<SaveEditor>(SaveGame{m_folder});
        return *m_editor;
    }
    SaveEditor& ed() { return *m_editor; }
    GffStruct& root() { return ed().module_root(); }
    // The label must name an existing list, as the pointer is dereferenced unchecked. The list is
    // looked up again at each call, so the result follows the edits made so far.
    GffList& list(const char* label) { return *root().get_list(label); }
    // The texts come in the order of the pending rows, which several tests compare as a whole, so
    // a missing, extra or misplaced row fails them.
    std::vector<QString> summaries()
    {
        std::vector<QString> out;
        for (const PendingChange& r : ed().pending_changes())
            out.push_back(r.summary);
        return out;
    }
    QTemporaryDir m_dir;
    QString m_folder;
    std::unique_ptr<SaveEditor> m_editor;
};

} // namespace

// Runs one table of typed texts twice, under the C locale and under one with a decimal comma.
// Accepted texts must keep the field's type and give the expected row; refused ones must leave the
// field and the edits untouched.
TEST_F(RawEditsTest, AFieldTakesTheValueInItsOwnKindOrIsRefused)
{
    open();
    // The cases sit on the edges of what is read. Outer spaces, a plus sign and an underscore
    // between digits are taken, so "1_400" gives 1400; 256 is one past a BYTE, and
    // "a_resref_too_long" is 17 bytes where 16 fit. "0e-999" is truly zero and is taken, unlike
    // "1e-999" in the next test, which would merely round to zero.
    struct Case {
        const char* label;
        const char* typed;
        std::optional<brinmarch::GffValue> stored; // none when refused
        const char* text;                          // the summary's new value, or the message
    } cases[] = {
        {"Mod_XPScale", "12", std::int64_t(12), "10→12"},
        {"Mod_XPScale", " +7 ", std::int64_t(7), "10→7"},
        {"Mod_XPScale", "x", std::nullopt, "'x' is not a valid int"},
        {"Mod_XPScale", "1.5", std::nullopt, "'1.5' is not a valid int"},
        {"Mod_XPScale", "256", std::nullopt,
         "Mod_XPScale must lie between 0 and 255 (a BYTE field), not 256"},
        {"Mod_XPScale", "-1", std::nullopt, "Mod_XPScale must lie between 0 and 255 (a BYTE field), not -1"},
        {"Mod_StartYear", "1_400", std::int64_t(1400), "1372→1400"},
        {"Mod_Tag", "5", Bytes("5"), "QUIET_ROADS→5"},
        {"Mod_Entry_Area", "bree_inn", Bytes("bree_inn"), "bree_market→bree_inn"},
        {"Mod_Entry_Area", "a_resref_too_long", std::nullopt,
         "Mod_Entry_Area holds at most 16 bytes (a CRESREF field), not 17"},
        {"Mod_Scale", "2", 2.0f, "0.5→2.0"},
        {"Mod_Scale", "1e-7", 1e-7f, "0.5→1e-07"},
        {"Mod_Scale", "1e20", 1e20f, "0.5→1e+20"},
        {"Mod_Scale", " -0.25", -0.25f, "0.5→-0.25"},
        {"Mod_Scale", "1234.5", 1234.5f, "0.5→1234.5"},
        {"Mod_Scale", "0e-999", 0.0f, "0.5→0.0"},
        {"Mod_Big", "18446744073709551615", std::uint64_t(UINT64_MAX), "7→18446744073709551615"},
        {"Mod_Signed", "-9223372036854775808", std::int64_t(INT64_MIN), "-7→-9223372036854775808"},
        {"Mod_Scale", "abc", std::nullopt, "'abc' is not a valid float"},
        {"Mod_Scale", "2,5", std::nullopt, "'2,5' is not a valid float"},
        {"Mod_Name", "Loud Roads", std::nullopt, "a CEXOLOCSTRING field cannot be edited here"},
        {"Mod_ID", "00", std::nullopt, "a VOID field cannot be edited here"},
        {"Mod_Chest", "1", std::nullopt, "only scalar fields can be edited here"},
        {"Mod_HakList", "1", std::nullopt, "only scalar fields can be edited here"},
    };
    // Typed the same in any locale: the screen shows a dot, and reads it back.
    const auto run = [&](const char* locale) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + " under " + locale);
            const GffPath at = path({{c.label, std::nullopt}});
            // A copy, not a reference, because the edit changes the field in place and the old
            // value is needed for the comparison at the end.
            const brinmarch::GffField before = *root().field(c.label);
            const QString message =
                message_of([&] { set_raw_field(ed(), MODULE, at, QString::fromUtf8(c.typed)); });
            if (c.stored) {
                EXPECT_EQ(message, QString());
                EXPECT_EQ(root().field(c.label)->value, *c.stored);
                EXPECT_EQ(root().field(c.label)->type, before.type);
                EXPECT_EQ(ed().pending_changes().back().summary, QString::fromUtf8(c.text));
                EXPECT_EQ(ed().pending_changes().back().where,
                          QStringLiteral("module.ifo: ") + QLatin1String(c.label));
                // Takes the accepted edit back so that the next case starts from the same value.
                // Without it the "10→" of the following summaries would not hold.
                ed().undo();
            } else {
                EXPECT_EQ(message, QString::fromUtf8(c.text));
            }
            // Reached by both branches: after an undo and after a refusal alike, the field and the
            // editor must be as they were before the case.
            EXPECT_EQ(*root().field(c.label), before);
            EXPECT_FALSE(ed().has_edits());
        }
    };
    // The C locale goes first, so those checks have already run if the skip below ends the test on
    // a machine without a comma-decimal locale.
    run("C");
    const CommaDecimalLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why_not.toStdString();
    run("a comma-decimal locale");
}

// A text the field's type cannot hold is refused, never stored as a limit, infinity or 0.
TEST_F(RawEditsTest, ValuesBeyondTheFieldsTypeAreRefused)
{
    open();
    // The limits are the largest finite float and double, written with just enough digits to read
    // back as the same value.
    const QString floats = QStringLiteral(" must lie between -3.4028235e+38 and 3.4028235e+38 (a FLOAT field), not ");
    const QString doubles =
        QStringLiteral(" must lie between -1.7976931348623157e+308 and 1.7976931348623157e+308 (a DOUBLE field), not ");
    // 1e39 and 2e308 lie above the largest float and double. 1e-50 is below the smallest float
    // above zero, about 1.4e-45, so storing it would turn it into 0; 1e-999 does the same even to
    // a double. The two integer cases are one step past the end of their 64-bit types.
    const struct {
        const char* label;
        const char* typed;
        QString message;
    } cases[] = {
        {"Mod_Scale", "1e39", QStringLiteral("Mod_Scale") + floats + QStringLiteral("1e39")},
        {"Mod_Scale", "inf", QStringLiteral("Mod_Scale") + floats + QStringLiteral("inf")},
        {"Mod_Scale", "-inf", QStringLiteral("Mod_Scale") + floats + QStringLiteral("-inf")},
        {"Mod_Scale", "nan", QStringLiteral("Mod_Scale") + floats + QStringLiteral("nan")},
        {"Mod_Scale", "1e-999", QStringLiteral("Mod_Scale") + floats + QStringLiteral("1e-999")},
        {"Mod_Scale", "1e-50", QStringLiteral("Mod_Scale") + floats + QStringLiteral("1e-50")},
        {"Mod_Precise", "1e-999", QStringLiteral("Mod_Precise") + doubles + QStringLiteral("1e-999")},
        {"Mod_Precise", "2e308", QStringLiteral("Mod_Precise") + doubles + QStringLiteral("2e308")},
        {"Mod_Big", "18446744073709551616",
         QStringLiteral("Mod_Big must lie between 0 and 18446744073709551615 (a DWORD64 field), not "
                        "18446744073709551616")},
        {"Mod_Signed", "-9223372036854775809",
         QStringLiteral("Mod_Signed must lie between -9223372036854775808 and 9223372036854775807 (a INT64 "
                        "field), not -9223372036854775809")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const brinmarch::GffField before = *root().field(c.label);
        // The message quotes the text as it was typed, "1e39" and not a converted number, since no
        // value of the field's type could stand for it.
        EXPECT_EQ(message_of([&] {
                      set_raw_field(ed(), MODULE, path({{c.label, std::nullopt}}), QString::fromUtf8(c.typed));
                  }),
                  c.message);
        EXPECT_EQ(*root().field(c.label), before);
        EXPECT_FALSE(ed().has_edits());
    }
}

// One save serves the whole test, because a refused edit must leave nothing behind for the next
// one. The checks after the table cover the edits that need a list or a struct at the end of the
// path.
TEST_F(RawEditsTest, PathsThatDoNotResolveSayWhy)
{
    open();
    // A path can fail at any step: at its first label, at an index, at a list named without an
    // index, or at a scalar in the middle. The last two cases fail earlier, at the target: a name
    // with an extension is taken as a resource, one without as an area.
    struct Case {
        QString target;
        GffPath path;
        const char* message;
    } cases[] = {
        {MODULE, {}, "empty path"},
        {MODULE, path({{"Nope", std::nullopt}}), "no field 'Nope' at that path"},
        {MODULE, path({{"Mod_PlayerList", 5}, {"Tag", std::nullopt}}), "Mod_PlayerList[5] is out of range"},
        {MODULE, path({{"Mod_PlayerList", std::nullopt}, {"Tag", std::nullopt}}),
         "Mod_PlayerList is a list, and the path names none of its entries"},
        {MODULE, path({{"Mod_Tag", std::nullopt}, {"X", std::nullopt}}),
         "Mod_Tag is a scalar, not a container"},
        {MODULE, path({{"Mod_Chest", std::nullopt}, {"Nope", std::nullopt}}), "no field 'Nope' at that path"},
        {QStringLiteral("nothing.fac"), path({{"Tag", std::nullopt}}),
         "nothing.fac is not part of this save"},
        {QStringLiteral("nowhere"), path({{"Tag", std::nullopt}}), "area 'nowhere' is not in this save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(message_of([&] { set_raw_field(ed(), c.target, c.path, QStringLiteral("1")); }),
                  QString::fromUtf8(c.message));
    }
    EXPECT_EQ(message_of([&] {
                  add_raw_struct(ed(), MODULE, path({{"Mod_Tag", std::nullopt}}));
              }),
              QStringLiteral("only a list can gain or lose entries"));
    // The last argument is the entry to copy. The list holds entries 0 to 2, so 3 is the first
    // index out of range.
    EXPECT_EQ(message_of([&] {
                  add_raw_struct(ed(), MODULE, path({{"Mod_Numbered", std::nullopt}}), 3);
              }),
              QStringLiteral("entry 3 is out of range"));
    EXPECT_EQ(message_of([&] {
                  remove_raw_struct(ed(), MODULE, path({{"Mod_Numbered", std::nullopt}}), -1);
              }),
              QStringLiteral("entry -1 is out of range"));
    EXPECT_EQ(message_of([&] {
                  replace_struct(ed(), MODULE, path({{"Mod_Tag", std::nullopt}}), GffStruct());
              }),
              QStringLiteral("only a struct field can be replaced"));
    EXPECT_EQ(message_of([&] {
                  replace_struct(ed(), MODULE, path({{"Mod_Numbered", 3}}), GffStruct());
              }),
              QStringLiteral("Mod_Numbered[3] is out of range"));
    // No pending row is not enough by itself, since an edit set back to its old value also has
    // none; the command log must be empty too.
    EXPECT_FALSE(ed().has_edits());
    EXPECT_TRUE(ed().command_log().empty());
}

TEST_F(RawEditsTest, LabelsReadInTheSavesCodePageInRowsAndRefusals)
{
    // A Polish game's save: its texts in language 5, and labels holding 0x9C, ś in its code page.
    open([](save_builder::Parts& parts) {
        // The save has no field here that names its language. Key 10 of a localized string means
        // language 5, as the key is twice the language plus the gender: 2 * 5 + 0.
        GffStruct& player = parts.module.root.get_list("Mod_PlayerList")->structs.front();
        player.set("Description", GffField::locstring(brinmarch::LocString{-1, {{10, "Opis"}}}));
        GffStruct chest(0);
        // The hex escape ends at the m, which is not a hex digit. A letter from a to f in its
        // place would be read as part of the escape.
        chest.set("Z\x9cmo", byte(1));
        parts.module.root.set("Mod_\x9c", GffField::structure(chest));
    });
    // The path holds the raw bytes of the labels, as the tree does. They turn into readable text
    // in the row and in the message, where byte 0x9C becomes U+015B.
    set_raw_field(ed(), MODULE, path({{"Mod_\x9c", std::nullopt}, {"Z\x9cmo", std::nullopt}}), QStringLiteral("2"));
    ASSERT_EQ(ed().pending_changes().size(), 1u);
    EXPECT_EQ(ed().pending_changes()[0].where, QStringLiteral("module.ifo: Mod_\u015b/Z\u015bmo"));
    EXPECT_EQ(message_of([&] {
                  set_raw_field(ed(), MODULE, path({{"Mod_\x9c", std::nullopt}, {"\x9c", std::nullopt}}),
                                QStringLiteral("2"));
              }),
              QStringLiteral("no field '\u015b' at that path"));
}

// Two edits of the same field count as one change measured from the original value, so returning
// to that value leaves no row.
TEST_F(RawEditsTest, SettingAFieldBackDropsTheRowInOneUndoStep)
{
    open();
    const GffPath scale = path({{"Mod_XPScale", std::nullopt}});
    set_raw_field(ed(), MODULE, scale, QStringLiteral("20"), QStringLiteral("XP scale"));
    EXPECT_EQ(summaries(), (std::vector<QString>{QStringLiteral("10→20")}));
    EXPECT_EQ(ed().pending_changes()[0].where, QStringLiteral("XP scale"));
    set_raw_field(ed(), MODULE, scale, QStringLiteral("10"));
    EXPECT_TRUE(summaries().empty());
    // The log still holds one command after the two edits, so the value and its way back are
    // undone together, although no row is shown.
    EXPECT_EQ(ed().command_log().size(), 1u);
    // Raw edits of module.ifo's player are not mirrored.
    set_raw_field(ed(), MODULE, path({{"Mod_PlayerList", 0}, {"Str", std::nullopt}}), QStringLiteral("18"));
    // The module's copy of the player now has Str 18 while the character's own tree keeps 16. The
    // edit still counts as a character edit.
    EXPECT_EQ(SaveEditor::player_struct(*ed().player_bic_tree()).get_int("Str"), 16);
    EXPECT_TRUE(ed().has_character_edits());
}

// Covers the three ways a new entry is filled: a full copy of a given entry, a blank with the
// fields of entry 0, and an empty struct when the list has none. The struct type follows the
// position in a numbered list and the siblings' type in the other.
TEST_F(RawEditsTest, AddedEntriesFollowTheListsNumbering)
{
    open();
    const GffPath numbered = path({{"Mod_Numbered", std::nullopt}});
    const GffPath tagged = path({{"Mod_Tagged", std::nullopt}});
    const GffPath empty = path({{"Mod_Empty", std::nullopt}});
    // The return value is the index of the new entry. Entry 0 is copied to position 3, so its type
    // becomes 3 while its tag stays "a".
    EXPECT_EQ(add_raw_struct(ed(), MODULE, numbered, 0), 3);
    EXPECT_EQ(list("Mod_Numbered").structs[3].struct_type, 3u);
    EXPECT_EQ(*list("Mod_Numbered").structs[3].get_bytes("Tag"), Bytes("a"));
    EXPECT_EQ(list("Mod_Numbered").structs[3].get_int("ObjectId"), 302); // a copy is a new object
    EXPECT_EQ(add_raw_struct(ed(), MODULE, tagged, 1), 2);
    EXPECT_EQ(list("Mod_Tagged").structs[2].struct_type, 4u);
    // With no entry to copy, the new one takes the labels and field types of entry 0 but not its
    // values: the tag is empty and the ObjectId is a Dword of 0.
    EXPECT_EQ(add_raw_struct(ed(), MODULE, numbered), 4);
    const GffStruct& blank = list("Mod_Numbered").structs[4];
    EXPECT_EQ(blank.struct_type, 4u);
    ASSERT_EQ(blank.fields.size(), 2u);
    EXPECT_EQ(*blank.get_bytes("Tag"), Bytes());
    EXPECT_EQ(blank.field("ObjectId")->type, brinmarch::GffType::Dword);
    EXPECT_EQ(blank.get_int("ObjectId"), 0);
    // An empty list gives no fields and no numbering to follow, so the entry has type 0 and
    // nothing in it.
    EXPECT_EQ(add_raw_struct(ed(), MODULE, empty), 0);
    EXPECT_EQ(list("Mod_Empty").structs[0], GffStruct(0));
    EXPECT_EQ(summaries(),
              (std::vector<QString>{QStringLiteral("add entry [3] — copy of [0]"),
                                    QStringLiteral("add entry [2] — copy of [1]"),
                                    QStringLiteral("add entry [4] — seeded from [0]"),
                                    QStringLiteral("add entry [0] — empty (the list had no sibling)")}));
    EXPECT_EQ(ed().pending_changes()[0].where, QStringLiteral("module.ifo: Mod_Numbered"));
}

// Follows two edits across a removal between them. Tag c at index 2 becomes z and tag b at index 1
// becomes y; removing entry 1 drops the edit to y with its entry, and the edit to z now belongs to
// index 1.
TEST_F(RawEditsTest, ARemovalRepointsLaterEditsAndDropsThoseInsideIt)
{
    open();
    const GffPath numbered = path({{"Mod_Numbered", std::nullopt}});
    set_raw_field(ed(), MODULE, path({{"Mod_Numbered", 2}, {"Tag", std::nullopt}}), QStringLiteral("z"));
    set_raw_field(ed(), MODULE, path({{"Mod_Numbered", 1}, {"Tag", std::nullopt}}), QStringLiteral("y"));
    remove_raw_struct(ed(), MODULE, numbered, 1);
    ASSERT_EQ(list("Mod_Numbered").structs.size(), 2u);
    EXPECT_EQ(list("Mod_Numbered").structs[1].struct_type, 1u); // renumbered
    const std::vector<PendingChange> rows = ed().pending_changes();
    ASSERT_EQ(rows.size(), 2u);
    // The key has to move along with the row, because discarding or setting back a change finds it
    // by key. With the old index 2 it would point past the end of the shortened list.
    EXPECT_EQ(rows[0].key, (ChangeKey{MODULE, path({{"Mod_Numbered", 1}, {"Tag", std::nullopt}})}));
    EXPECT_EQ(rows[0].where, QStringLiteral("module.ifo: Mod_Numbered[1]/Tag"));
    EXPECT_EQ(rows[0].summary, QStringLiteral("c→z"));
    EXPECT_EQ(rows[1].summary, QStringLiteral("remove entry [1] of 3"));
    // The moved edit's original moved with it: setting it back drops the row.
    set_raw_field(ed(), MODULE, path({{"Mod_Numbered", 1}, {"Tag", std::nullopt}}), QStringLiteral("c"));
    EXPECT_EQ(summaries(), (std::vector<QString>{QStringLiteral("remove entry [1] of 3")}));
    // A list whose struct types do not count is left as it was.
    remove_raw_struct(ed(), MODULE, path({{"Mod_Tagged", std::nullopt}}), 0);
    EXPECT_EQ(list("Mod_Tagged").structs[0].struct_type, 4u);
}

// Each case changes the positions in a list and then edits an entry by its new index. Taking back
// the first change alone would leave that index on another entry or on none, so it must be
// refused.
TEST_F(RawEditsTest, DiscardingAnEntryALaterEditDependsOnIsRefused)
{
    const QString refused =
        QStringLiteral("this change cannot be discarded on its own: a later edit refers to the "
                       "entries it renumbered; undo back to it instead");
    const GffPath numbered = path({{"Mod_Numbered", std::nullopt}});
    // The edited index is one that holds after the first change. Removing entry 0 moves old entry
    // 2 to index 1, the copy and the import both land at index 3, and a hak put on top moves the
    // old first one to index 1.
    struct Case {
        const char* name;
        std::function<void(SaveEditor&)> insert_or_remove;
        GffPath edited;
    } cases[] = {
        {"removal", [&](SaveEditor& ed) { remove_raw_struct(ed, MODULE, numbered, 0); },
         path({{"Mod_Numbered", 1}, {"Tag", std::nullopt}})},
        {"added entry", [&](SaveEditor& ed) { add_raw_struct(ed, MODULE, numbered, 1); },
         path({{"Mod_Numbered", 3}, {"Tag", std::nullopt}})},
        {"import", [&](SaveEditor& ed) { import_into_list(ed, MODULE, numbered, {entry(9, "new", 1)}); },
         path({{"Mod_Numbered", 3}, {"Tag", std::nullopt}})},
        {"hak at the top", [&](SaveEditor& ed) { prepend_module_hak(ed, QStringLiteral("mine")); },
         path({{"Mod_HakList", 1}, {"Mod_Hak", std::nullopt}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        c.insert_or_remove(ed());
        // A copy, taken while this is the one change, since the next edit alters the list of
        // pending rows.
        const PendingChange first = ed().pending_changes().front();
        set_raw_field(ed(), MODULE, c.edited, QStringLiteral("edited"));
        // Comparing the written bytes catches a discard that was refused halfway, with part of the
        // tree already changed.
        const Bytes before = brinmarch::write_gff(ed().module_tree());
        EXPECT_EQ(message_of([&] { ed().discard_change(first.kind, first.key); }), refused);
        EXPECT_EQ(brinmarch::write_gff(ed().module_tree()), before);
        EXPECT_EQ(ed().command_log().size(), 2u);
    }
}

TEST_F(RawEditsTest, ImportsIntoTheInventoryTakeFreeCells)
{
    // The two items take cells (0, 0) and (1, 0), so the first free cell is (2, 0).
    open([](save_builder::Parts& parts) {
        GffList& items = *parts.module.root.get_list("Mod_PlayerList")->structs[0].get_list("ItemList");
        items.structs = {placed_item(0, 0, 0), placed_item(0, 1, 0)};
    });
    const GffPath carried = path({{"Mod_PlayerList", 0}, {"ItemList", std::nullopt}});
    // A container with an item of its own. The inner item needs a new id like the rest, but it
    // lies in the bag and takes no cell of the inventory.
    GffStruct bag = placed_item(0, 0, 0);
    bag.set("ItemList", GffField::list(GffList({placed_item(0, 0, 0)})));
    // The three items come in with the same cell (0, 0), which is already taken, so their own
    // positions cannot be kept.
    import_into_list(ed(), MODULE, carried, {bag, placed_item(0, 0, 0), placed_item(0xFFFFFFFF, 0, 0)});
    const GffList& items = *SaveEditor::player_struct(ed().module_tree()).get_list("ItemList");
    ASSERT_EQ(items.structs.size(), 5u);
    // Free cells are filled along the row, so the items at indexes 2, 3 and 4 get x equal to their
    // index and y 0. The position fields must stay Words.
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(items.structs[size_t(i)].get_int("Repos_PosX"), i);
        EXPECT_EQ(items.structs[size_t(i)].get_int("Repos_Posy"), 0);
        EXPECT_EQ(items.structs[size_t(i)].field("Repos_PosX")->type, brinmarch::GffType::Word);
    }
    EXPECT_EQ(items.structs[4].struct_type, 0xFFFFFFFFu); // a toolset file's root keeps its type
    // Fresh ids, what a struct holds before the struct.
    EXPECT_EQ(items.structs[2].get_list("ItemList")->structs[0].get_int("ObjectId"), 302);
    // The first free id, 302, went to the item in the bag, so the bag gets 303 and the item after
    // it 304.
    EXPECT_EQ(items.structs[2].get_int("ObjectId"), 303);
    EXPECT_EQ(items.structs[3].get_int("ObjectId"), 304);
    EXPECT_EQ(summaries(), (std::vector<QString>{QStringLiteral("imported 3 entries")}));

    // A full grid refuses and changes nothing.
    open([](save_builder::Parts& parts) {
        GffList& items = *parts.module.root.get_list("Mod_PlayerList")->structs[0].get_list("ItemList");
        // Fills the grid of 10 by 100 cells with 1000 items, leaving none free.
        items.structs.clear();
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 10; ++x)
                items.structs.push_back(placed_item(0, x, y));
    });
    EXPECT_EQ(message_of([&] { import_into_list(ed(), MODULE, carried, {placed_item(0, 0, 0)}); }),
              QStringLiteral(
                  "The inventory has no free slot for 1 of the 1 imported item(s) — it is full. Remove some "
                  "items first, or import into a container."));
    // The count is still 1000: an import that cannot be placed is not appended without a cell.
    EXPECT_EQ(SaveEditor::player_struct(ed().module_tree()).get_list("ItemList")->structs.size(), 1000u);
    EXPECT_FALSE(ed().has_edits());
}

// In the equipment list the struct type is the slot and not a position: 1 is the head, 2 the chest
// and 16 the right hand. An import may fill free slots, one item in each, and is refused as a
// whole if any of its items does not fit.
TEST_F(RawEditsTest, ImportsIntoEquipmentMustFitAFreeSlot)
{
    open();
    const GffPath worn = path({{"Mod_PlayerList", 0}, {"Equip_ItemList", std::nullopt}});
    // The second case brings two head items and one for the right hand. The hand is already worn
    // and the second head item clashes with the first, so the message names both slots. A single
    // head item, in the last case, is taken.
    struct Case {
        std::vector<GffStruct> items;
        const char* message; // empty when it is taken
    } cases[] = {
        {{placed_item(2, 0, 0)},
         "That equipment slot is already worn (Chest). The game equips one item per slot, so this import "
         "would be "
         "ignored in-game. Unequip the current item first, or import into the carried inventory instead."},
        {{placed_item(1, 0, 0), placed_item(16, 0, 0), placed_item(1, 0, 0)},
         "That equipment slot is already worn (Right Hand, Head). The game equips one item per slot, so this "
         "import "
         "would be ignored in-game. Unequip the current item first, or import into the carried inventory "
         "instead."},
        {{placed_item(0xFFFFFFFF, 0, 0)},
         "Struct type 4294967295 is not an equipment slot, so the game would not equip this item. Import it "
         "into "
         "the carried inventory instead."},
        {{placed_item(1, 0, 0)}, ""},
    };
    // The cases share one save, which works because the refused ones change nothing. The accepted
    // one has to come last, as it fills the head slot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(message_of([&] { import_into_list(ed(), MODULE, worn, c.items); }),
                  QString::fromUtf8(c.message));
    }
    const GffList& equipped = *SaveEditor::player_struct(ed().module_tree()).get_list("Equip_ItemList");
    // Two items were worn at the start, so three shows that one import went through and the
    // refused ones added nothing.
    ASSERT_EQ(equipped.structs.size(), 3u);
    EXPECT_EQ(equipped.structs[2].struct_type, 1u);
    EXPECT_EQ(equipped.structs[2].get_int("Repos_PosX"), 0); // cells are for the carried inventory only
    EXPECT_EQ(summaries(), (std::vector<QString>{QStringLiteral("imported 1 entry")}));
}

// The incoming struct keeps its own type and tag but not its ObjectId. Unlike an added entry, it
// is not renumbered: type 0xFFFFFFFF stays even at index 1 of the numbered list.
TEST_F(RawEditsTest, AReplacedStructIsACopyWithFreshIds)
{
    open();
    GffStruct incoming = entry(0xFFFFFFFF, "new", 5);
    replace_struct(ed(), MODULE, path({{"Mod_Numbered", 1}}), incoming);
    EXPECT_EQ(list("Mod_Numbered").structs[1].struct_type, 0xFFFFFFFFu);
    EXPECT_EQ(list("Mod_Numbered").structs[1].get_int("ObjectId"), 302);
    // The same struct is used again, which the first replacement allows because it stored a copy.
    // The label given here becomes the place shown for the row.
    replace_struct(ed(), MODULE, path({{"Mod_Chest", std::nullopt}, {"Inner", std::nullopt}}), incoming,
                   QStringLiteral("chest"));
    EXPECT_EQ(*root().get_struct("Mod_Chest")->get_struct("Inner")->get_bytes("Tag"), Bytes("new"));
    EXPECT_EQ(summaries(),
              (std::vector<QString>{QStringLiteral("replaced struct"), QStringLiteral("replaced struct")}));
    EXPECT_EQ(ed().pending_changes()[0].where, QStringLiteral("module.ifo: Mod_Numbered[1]"));
}

// Adding puts a new name at the bottom and skips one already listed; putting on top moves a listed
// name up. Both compare names without regard to case.
TEST_F(RawEditsTest, HaksAreAddedAtTheBottomOrPutOnTop)
{
    open();
    EXPECT_EQ(module_hak_names(ed()),
              (QStringList{QStringLiteral("prc_2das"), QStringLiteral("prc_scripts")}));
    // The name differs from the listed one in case alone, so the result is false and no command is
    // recorded.
    EXPECT_FALSE(add_module_hak(ed(), QStringLiteral("PRC_2DAS")));
    EXPECT_TRUE(ed().command_log().empty());
    EXPECT_TRUE(add_module_hak(ed(), QStringLiteral("my_fixes")));
    EXPECT_EQ(module_hak_names(ed()), (QStringList{QStringLiteral("prc_2das"), QStringLiteral("prc_scripts"),
                                                   QStringLiteral("my_fixes")}));
    EXPECT_EQ(list("Mod_HakList").structs[2].struct_type, 8u);
    // An addition consists of two raw edits: entry 0 is copied to the end, then its name is
    // changed. The copy gives the new entry type 8 and the right field type for the name.
    EXPECT_EQ(summaries(), (std::vector<QString>{QStringLiteral("add entry [2] — copy of [0]"),
                                                 QStringLiteral("prc_2das→my_fixes")}));
    // The first undo takes back the name alone, so the list still has three entries; the second
    // removes the copy.
    ASSERT_TRUE(ed().undo()); // one raw edit at a time
    EXPECT_EQ(module_hak_names(ed()).size(), 3);
    ASSERT_TRUE(ed().undo());
    EXPECT_EQ(module_hak_names(ed()).size(), 2);

    // The hak is already listed in another spelling. It ends up on top as typed here, and the old
    // entry is gone, so the list still has two names.
    prepend_module_hak(ed(), QStringLiteral("PRC_Scripts"), QStringLiteral("hak list"));
    EXPECT_EQ(module_hak_names(ed()),
              (QStringList{QStringLiteral("PRC_Scripts"), QStringLiteral("prc_2das")}));
    EXPECT_EQ(list("Mod_HakList").structs[0].field("Mod_Hak")->type, brinmarch::GffType::CExoString);
    EXPECT_EQ(ed().pending_changes().back().kind, QStringLiteral("hak"));
    EXPECT_EQ(ed().pending_changes().back().summary, QStringLiteral("added at top (overrides PRC haks)"));
    EXPECT_EQ(ed().pending_changes().back().where, QStringLiteral("hak list"));

    // A list whose first entry has no name to copy, or no list at all, is refused before anything changes.
    for (const auto& change : std::vector<std::function<void(GffStruct&)>>{
             [](GffStruct& root) { root.get_list("Mod_HakList")->structs[0].remove("Mod_Hak"); },
             [](GffStruct& root) { root.get_list("Mod_HakList")->structs.clear(); },
             [](GffStruct& root) { root.remove("Mod_HakList"); }}) {
        // Each round opens a new save with the hak list damaged in one of the three ways.
        open([&](save_builder::Parts& parts) { change(parts.module.root); });
        const Bytes before = brinmarch::write_gff(ed().module_tree());
        const QString message = message_of([&] { add_module_hak(ed(), QStringLiteral("my_fixes")); });
        EXPECT_TRUE(message == QStringLiteral("the first entry of Mod_HakList has no Mod_Hak name to copy") ||
                    message == QStringLiteral("module has no Mod_HakList to extend"))
            << message.toStdString();
        EXPECT_EQ(brinmarch::write_gff(ed().module_tree()), before);
        EXPECT_TRUE(ed().command_log().empty());
    }
    // The editor is still the one from the last round, whose module has no hak list at all, so
    // putting a hak on top is refused as well.
    EXPECT_EQ(message_of([&] { prepend_module_hak(ed(), QStringLiteral("x")); }),
              QStringLiteral("module has no Mod_HakList to extend"));
}

// Follows edits of two resources beside module.ifo from the list of targets to the saved archive,
// where they are read back by a separate reader.
TEST_F(RawEditsTest, OtherResourcesAreListedEditedAndWrittenUnderTheirType)
{
    open();
    const QStringList targets = raw_targets(ed());
    ASSERT_GE(targets.size(), 3);
    EXPECT_EQ(targets.mid(0, 2), RAW_TARGETS);
    EXPECT_EQ(targets.count(MODULE), 1);
    EXPECT_TRUE(targets.contains(QStringLiteral("bree_market.git")));
    EXPECT_TRUE(targets.contains(QStringLiteral("repute.fac")));
    EXPECT_EQ(raw_tree(ed(), QStringLiteral("missing.fac")), nullptr);
    // Resource names are matched without regard to case.
    ASSERT_NE(raw_tree(ed(), QStringLiteral("REPUTE.FAC")), nullptr);
    // The bare area name leads to the very tree the editor holds for the area, not to a copy, so
    // raw edits and other edits of the area see each other.
    EXPECT_EQ(raw_tree(ed(), QStringLiteral("bree_market")), &ed().area_tree(QStringLiteral("bree_market")));
    EXPECT_EQ(source_name(ed()), QStringLiteral("000003 - Raw"));

    add_raw_struct(ed(), QStringLiteral("repute.fac"), path({{"FactionList", std::nullopt}}));
    set_raw_field(ed(), QStringLiteral("bree_market.git"),
                  path({{"AreaProperties", std::nullopt}, {"AmbientSndDay", std::nullopt}}),
                  QStringLiteral("30"));
    const QString out = m_dir.filePath(QStringLiteral("saves/000004 - Raw Out"));
    ed().save_as(out);
    brinmarch::ErfReader reader;
    const QString sav = SaveGame{out}.sav_path().value();
    // A resource is found by name and type number together, and the result is dereferenced
    // unchecked. Reading these two back therefore also shows that they were written as types 2038
    // and 2023, the numbers for .fac and .git.
    auto read = [&](const char* resref, int type) {
        return brinmarch::read_gff(reader.read_resource_bytes(sav, *reader.find_resource(sav, resref, type)));
    };
    EXPECT_EQ(read("repute", 2038).root.get_list("FactionList")->structs.size(), 1u);
    EXPECT_EQ(read("bree_market", 2023).root.get_struct("AreaProperties")->get_int("AmbientSndDay"), 30);
}

TEST_F(RawEditsTest, AChangedSaveOnDiskIsNoticedWhenListingTargets)
{
    open();
    // A pending edit is in place first, so the message has changes to speak of when the file turns
    // out to differ.
    set_raw_field(ed(), MODULE, path({{"Mod_XPScale", std::nullopt}}), QStringLiteral("20"));
    const QString sav = SaveGame{m_folder}.sav_path().value();
    QFile file(sav);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // One extra byte at the end is enough to make the file differ from what the editor opened.
    file.write("x");
    file.close();
    const QString message = message_of([&] { raw_targets(ed()); });
    // The start and the end of the message are compared; the text between them, after the colon,
    // is left open.
    EXPECT_TRUE(message.startsWith(QStringLiteral("the save '000003 - Raw' changed on disk since editing began: ")) &&
                message.endsWith(QStringLiteral("; read it again to stage the changes over it as it is now, or discard them")))
        << message.toStdString();
}

// Applies a chain of different edits over three trees, then reaches the same end by replaying the
// log and by undoing and redoing it. Later steps work on positions that earlier ones changed, so
// commands applied in another order would give other bytes.
TEST_F(RawEditsTest, UndoRedoAndReplayRebuildTheSameTrees)
{
    open();
    // Writes the three trees the steps touch to bytes, so that struct types, field order and
    // values are compared in one go.
    auto state = [&] {
        return std::vector<Bytes>{brinmarch::write_gff(ed().module_tree()),
                                  brinmarch::write_gff(ed().area_tree(QStringLiteral("bree_market"))),
                                  brinmarch::write_gff(*raw_tree(ed(), QStringLiteral("repute.fac")))};
    };
    const GffPath numbered = path({{"Mod_Numbered", std::nullopt}});
    // Starts with the state before any step, which the undos have to reach again.
    std::vector<std::vector<Bytes>> states{state()};
    const std::function<void()> steps[] = {
        [&] {
            set_raw_field(ed(), MODULE, path({{"Mod_Numbered", 2}, {"Tag", std::nullopt}}),
                          QStringLiteral("z"));
        },
        [&] { add_raw_struct(ed(), MODULE, numbered, 2); },
        [&] { remove_raw_struct(ed(), MODULE, numbered, 0); },
        [&] {
            import_into_list(ed(), QStringLiteral("bree_market"), path({{"StoreList", std::nullopt}}),
                             {entry(11, "store", 9)});
        },
        [&] {
            // Replaces the chest with everything in it, so undoing this has to bring back the
            // nested struct as well.
            replace_struct(ed(), MODULE, path({{"Mod_Chest", std::nullopt}}), entry(3, "chest", 8));
        },
        [&] {
            add_raw_struct(ed(), QStringLiteral("repute.fac"), path({{"FactionList", std::nullopt}}));
        },
        [&] { add_module_hak(ed(), QStringLiteral("mine")); },
        [&] { prepend_module_hak(ed(), QStringLiteral("top")); },
    };
    for (const auto& step : steps) {
        step();
        states.push_back(state());
    }
    ed().replay();
    EXPECT_EQ(state(), states.back());
    // The hak addition is two undo steps; compare from the state before it.
    const size_t commands = ed().command_log().size();
    // Eight steps give nine commands, because the hak addition records two. Undo and redo are
    // therefore counted by commands and not by steps.
    ASSERT_EQ(commands, std::size(steps) + 1);
    for (size_t i = 0; i < commands; ++i)
        ASSERT_TRUE(ed().undo());
    EXPECT_EQ(state(), states.front());
    // Equal bytes alone would not show this: the editor must also know that it has nothing left to
    // save.
    EXPECT_FALSE(ed().has_edits());
    for (size_t i = 0; i < commands; ++i)
        ASSERT_TRUE(ed().redo());
    EXPECT_EQ(state(), states.back());
}

// A text resource in the archive is listed as a target but gives no tree, and an edit of it is
// refused in the same words as for a resource that does not exist.
TEST_F(RawEditsTest, AResourceThatIsNotGffHasNoTree)
{
    open();
    // The archive rewritten with a text resource beside the others.
    const QString sav = SaveGame{m_folder}.sav_path().value();
    std::vector<erf_builder::Resource> resources;
    brinmarch::ErfReader reader;
    // The contents are read into memory here, before the archive is opened for writing below,
    // since opening it that way empties the file.
    for (const brinmarch::ErfResource& r : reader.list_resources(sav))
        resources.push_back({r.resref, r.res_type, reader.read_resource_bytes(sav, r)});
    // Type 10 is plain text, which is why the target is called notes.txt.
    resources.push_back({QStringLiteral("notes"), 10, QByteArrayLiteral("not a GFF file")});
    // The old editor is dropped before the archive changes beneath it. A new one is made once the
    // file is complete and closed.
    m_editor.reset();
    QFile file(sav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(erf_builder::build(resources, erf_builder::TAG_SAV));
    file.close();
    m_editor = std::make_unique<SaveEditor>(SaveGame{m_folder});
    EXPECT_TRUE(raw_targets(ed()).contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(raw_tree(ed(), QStringLiteral("notes.txt")), nullptr);
    EXPECT_EQ(raw_tree(ed(), QStringLiteral("notes.txt")), nullptr); // remembered, not decoded again
    EXPECT_EQ(message_of([&] {
                  set_raw_field(ed(), QStringLiteral("notes.txt"), path({{"Tag", std::nullopt}}),
                                QStringLiteral("x"));
              }),
              QStringLiteral("notes.txt is not part of this save"));
}

// The name is checked after the entry has been copied, so the failure comes with half of the
// addition done. The copy must then be taken back without a trace, while the earlier edit stays.
TEST_F(RawEditsTest, AHakAdditionWhoseNameCannotBeStoredLeavesNothingBehind)
{
    // A list whose names are resrefs: the copied entry takes a name only as long as a resref.
    open([](save_builder::Parts& parts) {
        GffStruct entry(8);
        entry.set("Mod_Hak", resref("prc_2das"));
        parts.module.root.set("Mod_HakList", GffField::list(GffList({entry})));
    });
    // An unrelated edit made beforehand, to show that the failed addition takes back its own step
    // and no more.
    set_raw_field(ed(), MODULE, path({{"Mod_XPScale", std::nullopt}}), QStringLiteral("20"));
    const Bytes before = brinmarch::write_gff(ed().module_tree());
    // The name is 21 bytes long, and the copied field is a resref with room for 16.
    EXPECT_EQ(message_of([&] { add_module_hak(ed(), QStringLiteral("a_name_beyond_sixteen")); }),
              QStringLiteral("Mod_Hak holds at most 16 bytes (a CRESREF field), not 21"));
    EXPECT_EQ(brinmarch::write_gff(ed().module_tree()), before);
    EXPECT_EQ(ed().command_log().size(), 1u);
    // The copy taken back must not be offered for redo either, or a redo would bring in a second
    // "prc_2das" entry.
    EXPECT_FALSE(ed().can_redo());
    EXPECT_EQ(summaries(), (std::vector<QString>{QStringLiteral("10→20")}));
    // A name of 9 bytes fits, and the list then holds two entries and not three, so no copy was
    // left from the failed attempt.
    EXPECT_TRUE(add_module_hak(ed(), QStringLiteral("short_hak")));
    EXPECT_EQ(module_hak_names(ed()), (QStringList{QStringLiteral("prc_2das"), QStringLiteral("short_hak")}));
}
