/*
 * Checks how ItemPropertyTables turns item property ids into maps of option labels, mainly against
 * a tiny game install written to a temporary folder. A property's row in itempropdef names a
 * subtype table and a param table directly, while its cost cell is a number that leads through
 * iprp_costtable to the table with the cost labels. Tests therefore write the install, add haks if
 * needed, construct the tables from those paths and then follow ids through them. Fixture tables
 * carry different row 0 labels per container, so a label shows where a table was read from. The
 * last test runs the same lookups over corpus tables.
 */
#include "brinmarch/formats/key_bif_reader.h"
#include "brinmarch/game_data/install_memo.h"
#include "brinmarch/game_data/item_property_tables.h"
#include "support/corpus.h"
#include "support/erf_builder.h"
#include "support/folder_table_reader.h"
#include "support/key_bif_builder.h"
#include "support/tlk_builder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brinmarch;

namespace
{

// Rows 2 and 3 have an unset and an empty label, so they must not be listed as properties. Row 20
// names a subtype table that the install does not hold and a cost cell that is not a number. Table
// names are upper case here but lower case in the install, so lookups have to ignore case.
const QByteArray ITEMPROPDEF = "2DA V2.0\n\n"
                               "    Name Label          SubTypeResRef CostTableResRef Param1ResRef\n"
                               "0   649  Ability        IPRP_ABILITIES 1              ****\n"
                               "1   652  Armor          ****           2              ****\n"
                               "2   653  ****           ****           ****           ****\n"
                               "3   654  \"\"           ****           ****           ****\n"
                               "12  662  BonusFeats     IPRP_FEATS     0              ****\n"
                               "16  650  Damage_Bonus   IPRP_DAMAGETYPE 4             IPRP_PARAM\n"
                               "20  660  Odd            IPRP_NOWHERE   x1             ****\n";
// The row index is what CostTableResRef refers to: 1 leads to IPRP_BONUSCOST and 4 to
// iprp_damagecost. Row 2 exists without a table name and row 3 is missing, which gives two
// different ways to end up without cost options.
const QByteArray COSTTABLE = "2DA V2.0\n\n   Name Label\n0 IPRP_BASE1 Base1\n1 IPRP_BONUSCOST Bonus\n"
                             "2 **** Melee\n4 iprp_damagecost Damage\n";
// Each row reaches its label by a different route: StrRef, label, neither, a StrRef too large to
// be a number, and a StrRef whose talk table string is empty.
const QByteArray ABILITIES = "2DA V2.0\n\n   Name Label\n0 0 ****\n1 **** Str_Bonus\n2 **** ****\n"
                             "3 99999999999999999999 Big\n4 1 ****\n";
const QByteArray BONUSCOST = "2DA V2.0\n\n   Name Label\n1 **** Plus_1\n2 **** Plus_2\n";
const QByteArray DAMAGECOST = "2DA V2.0\n\n   Name Label\n1 **** 1d6\n";
const QByteArray FEATS = "2DA V2.0\n\n   Name Label\n0 **** FromTable\n";
const QByteArray PARAM = "2DA V2.0\n\n   Label\n0 Low\n";

// Builds a one-row table whose only label is the name of its source, so reading row 0 reveals
// which container won.
QByteArray with_source(const QByteArray& source)
{
    return "2DA V2.0\n\n   Label\n0 " + source + "\n";
}

// A throwaway install with a base game and an empty hak folder. The temporary directory is deleted
// with the object, so it has to outlive every read a test makes.
struct Install {
    QTemporaryDir dir;
    QString game() const { return dir.filePath("game"); }
    QString haks() const { return dir.filePath("hak"); }

    Install()
    {
        std::vector<fixtures::BifResource> res{
            {"itempropdef", 2017, ITEMPROPDEF},    {"iprp_costtable", 2017, COSTTABLE},
            {"iprp_abilities", 2017, ABILITIES},   {"iprp_bonuscost", 2017, BONUSCOST},
            {"iprp_damagecost", 2017, DAMAGECOST}, {"iprp_feats", 2017, FEATS},
            {"iprp_param", 2017, PARAM},           {"iprp_damagetype", 2017, with_source("Base")},
        };
        EXPECT_TRUE(fixtures::write_install(game(), {{"data\\base.bif", res}}));
        // The hak folder must exist before add_hak writes into it, and while still empty it covers
        // the case of a folder without a matching hak.
        QDir().mkpath(haks());
    }
    // The hak holds nothing but iprp_damagetype, so every other table still has to be found in the
    // base game.
    void add_hak(const QString& name, const QByteArray& source)
    {
        EXPECT_TRUE(
            erf_builder::write_file(QDir(haks()).filePath(name),
                                    erf_builder::build({{"iprp_damagetype", 2017, with_source(source)}})));
    }
};

QString label0(const std::shared_ptr<const IdTextMap>& map)
{
    return map && map->count(0) ? map->at(0) : QStringLiteral("<none>");
}

// The haks pile up from step to step: prc_2das.hak is still on disk when the PRC8 one is added, so
// "New" shows precedence and not mere presence. The hak path is handed over at construction, which
// is why each step builds new tables.
TEST(ItemPropertyTables, TablesComeFromPrc8HakThenPrcHakThenBaseGame)
{
    Install install;
    EXPECT_FALSE(find_prc_2das_hak(install.haks()));
    EXPECT_FALSE(find_prc_2das_hak(std::nullopt));
    {
        ItemPropertyTables tables(install.game(), find_prc_2das_hak(install.haks()));
        EXPECT_EQ(label0(tables.subtype_options(16)), "Base");
    }
    install.add_hak("prc_2das.hak", "Old");
    {
        ItemPropertyTables tables(install.game(), find_prc_2das_hak(install.haks()));
        EXPECT_EQ(label0(tables.subtype_options(16)), "Old");
    }
    install.add_hak("PRC8_2das.HAK", "New"); // found ignoring case
    {
        ItemPropertyTables tables(install.game(), find_prc_2das_hak(install.haks()));
        EXPECT_EQ(label0(tables.subtype_options(16)), "New");
        // Tables the hak lacks still come from the base game.
        EXPECT_TRUE(tables.available());
    }
}

// Without shipped names a Bonus Feat still offers its subtypes: the labels of its own table.
TEST(ItemPropertyTables, SubtypesWithoutShippedNamesComeFromThePropertysTable)
{
    // Shipped names take precedence over the table's labels, so the fallback can be seen only when
    // none are shipped.
    if (!feat_subtype_names()->empty()) GTEST_SKIP() << "feat subtype names are shipped";
    Install install;
    ItemPropertyTables tables(install.game());
    EXPECT_EQ(label0(tables.subtype_options(PROPERTY_BONUS_FEAT)), "FromTable");
}

TEST(ItemPropertyTables, RowLabelsPreferTalkTableThenLabelThenIndex)
{
    Install install;
    // StrRef 0 resolves to "Strength" and StrRef 1 to an empty string, which has to count as no
    // name.
    const QByteArray tlk = fixtures::build_tlk_strings({"Strength", ""});
    const std::optional<TlkTable> table = TlkReader::parse(tlk, "dialog.tlk");
    ASSERT_TRUE(table);
    ItemPropertyTables tables(install.game(), std::nullopt, table);
    const auto abilities = tables.subtype_options(0);
    ASSERT_TRUE(abilities);
    // Row 0 uses StrRef 0. Row 1 has no StrRef, so Str_Bonus is shown with a space for the
    // underscore. Row 2 has neither and shows its index. Row 3 has a StrRef that overflows, so its
    // label is used. Row 4 points at the empty string and has no label, which leaves "4".
    const IdTextMap expected{{0, "Strength"}, {1, "Str Bonus"}, {2, "2"}, {3, "Big"}, {4, "4"}};
    EXPECT_EQ(*abilities, expected);

    // Without a talk table StrRefs fall through to the label or the index.
    ItemPropertyTables plain(install.game());
    EXPECT_EQ(plain.subtype_options(0)->at(0), "0");
}

TEST(ItemPropertyTables, PropertyRowsAndCostTables)
{
    Install install;
    ItemPropertyTables tables(install.game());
    EXPECT_TRUE(tables.available());

    EXPECT_EQ(tables.cost_options(1), (IdTextMap{{1, "Plus 1"}, {2, "Plus 2"}}));
    EXPECT_EQ(tables.cost_options(4), (IdTextMap{{1, "1d6"}})); // table name lower-cased
    // In turn: a row without a table name, a missing row, an index past the end, a negative one,
    // and one that does not fit in 32 bits. All must give an empty map without failing.
    for (qint64 id : {qint64(2), qint64(3), qint64(99), qint64(-1), qint64(1) << 40})
        EXPECT_TRUE(tables.cost_options(id).empty()) << id;

    // The number returned is an index into iprp_costtable and can be passed straight to
    // cost_options.
    EXPECT_EQ(tables.cost_table_for(0), 1);
    EXPECT_EQ(tables.cost_table_for(2), std::nullopt);  // "****"
    EXPECT_EQ(tables.cost_table_for(20), std::nullopt); // not a number
    EXPECT_EQ(tables.cost_table_for(77), std::nullopt);

    // Rows 2 and 3 are left out for want of a label, while row 20 stays even though its tables
    // cannot be resolved.
    EXPECT_EQ(tables.property_ids(), (std::vector<int>{0, 1, 12, 16, 20}));
    EXPECT_EQ(tables.property_name_label(16), "Damage Bonus");
    EXPECT_EQ(tables.property_name_label(2), std::nullopt);

    // Null and empty mean different things: null says the property has no subtype table or no row
    // at all, an empty map says it names a table that could not be found.
    EXPECT_FALSE(tables.subtype_options(1));           // no subtype table
    EXPECT_EQ(tables.subtype_options(20)->size(), 0u); // a table found nowhere
    EXPECT_EQ(label0(tables.param1_options(16)), "Low");
    EXPECT_FALSE(tables.param1_options(0));
    EXPECT_FALSE(tables.subtype_options(-5));
}

// Shipped names stand over the subtype tables; without them the tables' labels are offered.
TEST(ItemPropertyTables, ReferenceTypesPreferTheirShippedNames)
{
    Install install;
    ItemPropertyTables tables(install.game());
    const struct {
        qint64 type;
        std::shared_ptr<const IdTextMap> shipped;
    } cases[] = {{12, feat_subtype_names()},
                 {15, spell_subtype_names()},
                 {82, onhit_spell_subtype_names()},
                 {52, skill_subtype_names()},
                 {29, skill_subtype_names()}};
    for (const auto& c : cases) {
        // The comparison is between shared pointers, so the shipped map itself must be handed out
        // and not a copy. Of the five types only 12 has a row in the fixture, hence the separate
        // branch for it when no names are shipped.
        if (!c.shipped->empty())
            EXPECT_EQ(tables.subtype_options(c.type), c.shipped) << c.type;
        else if (c.type == 12)
            EXPECT_EQ(label0(tables.subtype_options(c.type)), "FromTable");
        else
            EXPECT_FALSE(tables.subtype_options(c.type)) << c.type; // no row in this itempropdef
    }
}

TEST(ItemPropertyTables, NothingInstalledReadsAsEmpty)
{
    // A hak path to a missing file must behave like no hak: each query answers empty or null.
    ItemPropertyTables tables(std::nullopt, QStringLiteral("/nonexistent/prc8_2das.hak"));
    EXPECT_FALSE(tables.available());
    EXPECT_TRUE(tables.cost_options(1).empty());
    EXPECT_FALSE(tables.subtype_options(0));
    EXPECT_TRUE(tables.property_ids().empty());
    EXPECT_FALSE(tables.read_table("itempropdef"));
}

TEST(ItemPropertyTables, DamagedHakAndEmptyTableAreAbsent)
{
    Install install;
    const QString hak = QDir(install.haks()).filePath("prc8_2das.hak");
    // The order of the two resources matters, because the patch below addresses the second of two
    // entries. The first stays intact but has no content.
    QByteArray bytes = erf_builder::build({{"iprp_bonuscost", 2017, ""}, {"iprp_damagetype", 2017, "x"}});
    // The second resource's data lies far past the end of the file.
    erf_builder::set_u32(bytes, erf_builder::entry_offset(2, 1), 0x7FFFFFF0u);
    ASSERT_TRUE(erf_builder::write_file(hak, bytes));
    ItemPropertyTables tables(install.game(), hak);
    EXPECT_TRUE(tables.cost_options(1).empty()); // the hak's empty copy wins over the base game
    // The base game has a good iprp_damagetype with one row, so a size of 0 shows that a damaged
    // hak entry also hides the base copy instead of falling back to it.
    EXPECT_EQ(tables.subtype_options(16)->size(), 0u);
}

TEST(ItemPropertyTables, ForInstallSharesOneObjectPerInstall)
{
    Install install;
    // Memos outlive a test, so they are cleared before the comparison and again at the end, when
    // the temporary install is about to vanish.
    clear_install_memos();
    auto a = ItemPropertyTables::for_install(install.game(), install.haks());
    // The trailing slash spells the same folder differently; both spellings must lead to one
    // shared object.
    auto b = ItemPropertyTables::for_install(install.game() + "/", install.haks());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->available());
    EXPECT_NE(a, ItemPropertyTables::for_install(std::nullopt, std::nullopt));
    clear_install_memos();
}

TEST(ItemPropertyTablesCorpus, EveryPropertyTypeResolvesOverTheBaseTables)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const QString folder = QFileInfo(corpus::find("2da/itempropdef.2da")).absolutePath();
    ASSERT_FALSE(folder.isEmpty());
    // The talk table is optional: without it the labels come from the tables themselves, and the
    // checks below still hold.
    std::optional<TlkTable> tlk;
    if (const QString path = corpus::find("tlk/small_dialog.tlk"); !path.isEmpty())
        tlk = TlkReader::read(path);
    ItemPropertyTables tables(std::make_shared<FolderTableReader>(folder), std::nullopt, tlk);
    ASSERT_TRUE(tables.available());
    const std::vector<int> ids = tables.property_ids();
    ASSERT_GT(ids.size(), 80u);
    const Table2da defs = *tables.read_table("itempropdef");
    for (int id : ids) {
        SCOPED_TRACE(id);
        const auto subtype = tables.subtype_options(id);
        // A subtype map must exist exactly when the cell is set. Types 52 and 29 are exempt
        // because they offer skill names whatever their cell says.
        EXPECT_EQ(bool(subtype),
                  !Table2da::is_unset(defs.value(id, u"SubTypeResRef")) || id == 52 || id == 29);
        // The result is dropped on purpose; the call only has to get through every cost table that
        // is referred to.
        if (const auto cost = tables.cost_table_for(id)) (void)tables.cost_options(*cost);
        EXPECT_EQ(bool(tables.param1_options(id)), !Table2da::is_unset(defs.value(id, u"Param1ResRef")));
    }
    // Ability bonus: six abilities, cost table 1 (IPRP_BONUSCOST) with +1 .. +12.
    const auto abilities = tables.subtype_options(0);
    ASSERT_TRUE(abilities);
    EXPECT_EQ(abilities->size(), 6u);
    EXPECT_EQ(tables.cost_table_for(0), 1);
    EXPECT_GE(tables.cost_options(1).size(), 12u);
    // Damage bonus: damage types, cost table 4 (IPRP_DAMAGECOST) naming dice.
    EXPECT_EQ(tables.cost_table_for(16), 4);
    EXPECT_GE(tables.subtype_options(16)->size(), 12u);
    EXPECT_GE(tables.cost_options(4).size(), 10u);
    // Cast spell: charges table 3; on-hit: the on-hit spell map, and Param1 on on-hit properties.
    EXPECT_EQ(tables.cost_table_for(15), 3);
    for (const qint64 type : {15, 82}) {
        const auto spells = tables.subtype_options(type);
        ASSERT_TRUE(spells) << type;
        EXPECT_GE(spells->size(), 20u) << type; // shipped names, else the table's own labels
    }
    EXPECT_EQ(tables.property_name_label(48), "OnHit");
    EXPECT_GE(tables.subtype_options(48)->size(), 20u);
}

} // namespace
