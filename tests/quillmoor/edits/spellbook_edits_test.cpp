/*
 * Exercises the reading and editing of a character's spell lists, and the table that gives the
 * level at which a class has a spell. The editing tests shape a synthetic save first, open a
 * session over it, add or remove spells by class index and list field, then compare the lists in
 * the staged trees with the pending rows. The two are ordered differently: a list keeps the order
 * of the calls, the rows do not. The SpellLevels tests need no session and work from lines given
 * in memory or from a hak written to a temporary folder.
 */
#include "quillmoor/edits/spellbook_edits.h"
#include "brinmarch/formats/gff_reader.h"

#include "character_session.h"

#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/gff_fields.h"
#include <QDir>

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;

namespace
{

const QString KNOWN1 = QStringLiteral("KnownList1");
const QString MEMORIZED1 = QStringLiteral("MemorizedList1");

// class_index is a place in ClassList, not a class id, and both the class and the list must exist.
// An entry without a Spell field shows up as -1.
std::vector<std::int64_t> spells_of(GffStruct& player, int class_index, const char* list)
{
    std::vector<std::int64_t> out;
    for (const GffStruct& s :
         player.get_list("ClassList")->structs[size_t(class_index)].get_list(list)->structs)
        out.push_back(s.get_int("Spell").value_or(-1));
    return out;
}

std::vector<ChangeKey> row_keys(SaveEditor& ed)
{
    std::vector<ChangeKey> out;
    for (const PendingChange& r : ed.pending_changes())
        out.push_back(r.key);
    return out;
}

ChangeKey spell_key(int class_index, const QString& list, const char* verb, int spell)
{
    return {qint64(class_index), list, QString::fromLatin1(verb), qint64(spell)};
}

} // namespace

TEST(SpellbookEdits, BooksListEveryClassWithSpellLists)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct& fighter = parts_player(parts).get_list("ClassList")->structs[0];
    // An empty list is enough to give the fighter a book.
    fighter.set("KnownList1", GffField::list({}));
    fighter.set("KnownListX", GffField::list({})); // not a spell list
    fighter.set("MemorizedList2", byte(0));        // not a list
    SessionOver s(parts);
    const auto books = player_spellbook(s.ed());
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[0].class_index, 0);
    // The field name KnownList1 is split into the kind Known and the level 1.
    EXPECT_EQ(books[0].lists, (std::vector<SpellList>{{0, KNOWN1, "Known", 1, {}}}));
    ASSERT_EQ(books[1].lists.size(), 2u);
    EXPECT_EQ(books[1].class_id, 10);
    EXPECT_TRUE(books[1].is_base);
    EXPECT_EQ(books[1].lists[1].list_field, MEMORIZED1);
    EXPECT_EQ(books[1].lists[0].spells.size(), 3u);
    EXPECT_EQ(books[1].lists[0].spells[1].first, 107);
}

TEST(SpellbookEdits, RowsComeFromTheListsSetDifference)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct& wizard = parts_player(parts).get_list("ClassList")->structs[1];
    // The second 44 shows later that a removal takes both entries of the id and that rows compare
    // sets: {44, 44, 107, 167} against {107, 167, 44} gives no row.
    wizard.get_list("MemorizedList1")
        ->structs.push_back(wizard.get_list("MemorizedList1")->structs[0]); // 44 twice
    SessionOver s(parts);
    const auto untouched = s.trees();

    // Four edits with nothing to act on: none may throw, alter a tree or file a row.
    add_spell(s.ed(), 1, KNOWN1, 107);    // already there
    remove_spell(s.ed(), 1, KNOWN1, 999); // not there
    add_spell(s.ed(), 0, KNOWN1, 1);      // the fighter has no such list
    add_spell(s.ed(), 7, KNOWN1, 1);      // no such class
    EXPECT_EQ(s.trees(), untouched);
    EXPECT_TRUE(s.ed().pending_changes().empty());

    add_spell(s.ed(), 1, KNOWN1, 300);
    add_spell(s.ed(), 1, KNOWN1, 200);
    remove_spell(s.ed(), 1, KNOWN1, 44);
    // Rows put 200 ahead of 300 and adds ahead of removals, whatever the order of the calls.
    EXPECT_EQ(row_keys(s.ed()),
              (std::vector<ChangeKey>{spell_key(1, KNOWN1, "add", 200), spell_key(1, KNOWN1, "add", 300),
                                      spell_key(1, KNOWN1, "remove", 44)}));
    // The list starts as 44, 107, 167; the removal closes the gap and new spells go to the end in
    // call order.
    EXPECT_EQ(spells_of(s.bic_player(), 1, "KnownList1"), (std::vector<std::int64_t>{107, 167, 300, 200}));
    EXPECT_EQ(s.ed().pending_changes()[0].summary, QStringLiteral("add spell"));

    remove_spell(s.ed(), 1, MEMORIZED1, 44); // both entries go
    // Read from the module's copy, where the check above reads the character file: an edit has to
    // reach both.
    EXPECT_EQ(spells_of(s.module_player(), 1, "MemorizedList1"), (std::vector<std::int64_t>{107, 167}));
    // 107 is now first, so its entry is the pattern: Ready comes along as 1 and Spell becomes 44.
    add_spell(s.ed(), 1, MEMORIZED1, 44); // one entry, a copy of the first one left
    const GffList& memorized =
        *s.module_player().get_list("ClassList")->structs[1].get_list("MemorizedList1");
    EXPECT_EQ(memorized.structs.size(), 3u);
    EXPECT_EQ(memorized.structs.back().get_int("Ready"), 1);
    EXPECT_EQ(row_keys(s.ed()).size(), 3u); // the memorised list is as it was
}

TEST(SpellbookEdits, ASpellAddedToAnEmptyListTakesTheFieldsOfItsKind)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    GffStruct& wizard = parts_player(parts).get_list("ClassList")->structs[1];
    // Both lists start empty, so the fields of a new entry are learned from the level 1 list of
    // the same kind.
    wizard.set("KnownList2", GffField::list({}));
    wizard.set("MemorizedList2", GffField::list({}));
    GffStruct lone(0);
    lone.set("MemorizedList0", GffField::list({}));
    SessionOver s(parts);

    add_spell(s.ed(), 1, QStringLiteral("MemorizedList2"), 88);
    add_spell(s.ed(), 1, QStringLiteral("KnownList2"), 88);
    GffStruct& staged = s.module_player().get_list("ClassList")->structs[1];
    GffStruct want(3);
    want.set("Spell", word(88));
    want.set("Ready", byte(1));
    EXPECT_EQ(staged.get_list("MemorizedList2")->structs, (std::vector<GffStruct>{want}));
    // A known spell has no Ready field, so the same struct without it is what the known list
    // should hold.
    want.remove("Ready");
    EXPECT_EQ(staged.get_list("KnownList2")->structs, (std::vector<GffStruct>{want}));
    // With no list of its kind to learn from, the entry holds only the spell.
    GffStruct bare(3);
    bare.set("Spell", word(5));
    EXPECT_EQ(new_spell_struct(lone, "MemorizedList0", 5), bare);
}

TEST(SpellbookEdits, RealMemorisedEntriesGiveANewSpellTheirFields)
{
    const QString path = corpus::find(QStringLiteral("gff/testwizardpc1.bic"));
    if (path.isEmpty()) GTEST_SKIP() << "no real character files (../shared/fixtures is absent)";
    brinmarch::Gff bic = brinmarch::read_gff(corpus::read(path));
    GffStruct& wizard = bic.root.get_list("ClassList")->structs[0];
    const GffStruct& game_entry = wizard.get_list("MemorizedList1")->structs[0];
    wizard.set("MemorizedList3", GffField::list({}));
    // MemorizedList3 is empty, so the level 1 entry serves as the pattern: labels, field types,
    // their order and the struct type have to match it.
    const GffStruct added = new_spell_struct(wizard, "MemorizedList3", 45);
    // Fatal, because the loop indexes both field lists with one counter.
    ASSERT_EQ(added.fields.size(), game_entry.fields.size());
    for (size_t i = 0; i < added.fields.size(); ++i) {
        EXPECT_EQ(added.fields[i].label, game_entry.fields[i].label);
        EXPECT_EQ(added.fields[i].field.type, game_entry.fields[i].field.type);
    }
    EXPECT_EQ(added.get_int("Spell"), 45);
    EXPECT_EQ(added.struct_type, game_entry.struct_type);
}

TEST(SpellLevels, AnswersFromTheTableRows)
{
    const SpellLevels levels({{0, {{"Bard", "2"}, {"Wiz_Sorc", "1"}}},
                              {1, {{"Bard", "****"}, {"Wiz_Sorc", "1"}, {"Cleric", "x"}}},
                              {2, {{"Wiz_Sorc", "3"}}}});
    EXPECT_TRUE(levels.available());
    EXPECT_EQ(levels.level_for(0, 1), 2);
    EXPECT_EQ(levels.level_for(1, 1), std::nullopt);   // "****"
    EXPECT_EQ(levels.level_for(1, 2), std::nullopt);   // not a number
    EXPECT_EQ(levels.level_for(0, 4), std::nullopt);   // a class without a column
    EXPECT_EQ(levels.level_for(99, 10), std::nullopt); // no row
    EXPECT_EQ(levels.spells_at(9, 1), (std::set<int>{0, 1}));
    EXPECT_EQ(levels.spells_at(10, 1), levels.spells_at(9, 1));
    EXPECT_TRUE(levels.spells_at(0, 1).empty());
    EXPECT_FALSE(levels.describes(0));
    EXPECT_TRUE(levels.describes(6));

    // A default-made object has no table, so even class 10, which has spells above, is not
    // described.
    const SpellLevels none;
    EXPECT_FALSE(none.available());
    EXPECT_FALSE(none.describes(10));
    EXPECT_TRUE(none.spells_at(10, 1).empty());
}

TEST(SpellLevels, ReadsThePrcHakOfTheInstallOncePerInstall)
{
    QTemporaryDir dir;
    const QString haks = dir.filePath(QStringLiteral("hak"));
    QDir().mkpath(haks);
    const QByteArray spells = "2DA V2.0\n\n   Label   Bard   Wiz_Sorc   Cleric\n"
                              "0   Acid_Fog   ****   6   ****\n"
                              "1   Aid   2   ****   2\n";
    ASSERT_TRUE(erf_builder::write_file(QDir(haks).filePath(QStringLiteral("prc8_2das.hak")),
                                        erf_builder::build({{"spells", 2017, spells}})));
    const auto levels = SpellLevels::for_install(std::nullopt, haks);
    EXPECT_TRUE(levels->available());
    EXPECT_EQ(levels->level_for(0, 10), 6);
    EXPECT_EQ(levels->level_for(1, 1), 2);
    EXPECT_EQ(levels->spells_at(2, 2), (std::set<int>{1}));
    // The handles are compared, not the tables: a trailing slash still names the same install, so
    // the object read before is handed back.
    EXPECT_EQ(SpellLevels::for_install(std::nullopt, haks + QStringLiteral("/")), levels);
    // Without a game folder or a PRC hak nothing can be read.
    const auto none = SpellLevels::for_install(std::nullopt, dir.filePath(QStringLiteral("elsewhere")));
    EXPECT_NE(none, levels);
    // A folder without the hak yields an object that answers no, not a null.
    EXPECT_FALSE(none->available());
    EXPECT_FALSE(none->describes(10));
}
