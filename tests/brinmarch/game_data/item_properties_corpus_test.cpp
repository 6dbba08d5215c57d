// Property lines of real items, read with the names the program ships and the game's own cost
// tables, as a player would expect to see them.
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/on_demand_gff.h"
#include "brinmarch/game_data/character_reference.h"
#include "brinmarch/game_data/game_names.h"
#include "brinmarch/game_data/item_properties.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/table_cost_options.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// The cost table comes before the row number, so prop(11, 0, 10, 5) means type 11 with row 5 of
// cost table 10.
ItemProperty prop(qint64 type, qint64 subtype, qint64 cost_table, qint64 cost_value)
{
    ItemProperty p;
    p.property_name = type;
    p.subtype = subtype;
    p.cost_table = cost_table;
    p.cost_value = cost_value;
    return p;
}

// Adds an item's own properties first and then goes into its contents, so bags within bags are
// covered at any depth. Results are appended and repeats are kept.
void collect(const InventoryItem& item, std::vector<ItemProperty>& out)
{
    out.insert(out.end(), item.properties.begin(), item.properties.end());
    for (const InventoryItem& inner : item.contents)
        collect(inner, out);
}

// Every property of every item a character wears or carries, containers opened.
std::vector<ItemProperty> character_properties(const CharacterInfo& info)
{
    std::vector<ItemProperty> props;
    for (const EquippedItem& worn : info.equipped_items)
        collect(worn.item, props);
    for (const InventoryItem& item : info.inventory_items)
        collect(item, props);
    return props;
}

// One known table is enough to locate the folder that holds them all. Call this only after the
// skip check for "2da", so that there is a file to find.
QString table_folder()
{
    return QFileInfo(corpus::find(QStringLiteral("2da/itempropdef.2da"))).absolutePath();
}

} // namespace

// Works on two levels. Each item file must give a readable line for every property, while the five
// listed files must match their expected lines exactly.
TEST(ItemPropertyCorpus, RealItemsReadNaturally)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(
        QFileInfo(corpus::find(QStringLiteral("2da/itempropdef.2da"))).absolutePath());
    const TableCostOptions costs(tables);
    // PropertyVocabulary holds a pointer to a CharacterReference, so the reference is kept in a
    // local declared before the vocabulary and therefore destroyed after it.
    const CharacterReference reference = load_reference(QStringLiteral(BRINMARCH_DATA_DIR));
    const PropertyVocabulary vocabulary =
        load_property_vocabulary(QStringLiteral(BRINMARCH_DATA_DIR), reference);

    // Checked by hand against itempropdef, iprp_damagetype, iprp_damagecost and iprp_bonuscost.
    const std::map<QString, QStringList> expected = {
        {"cloth028.uti", {"Ability Bonus: Charisma +1"}},
        {"handwish.uti",
         {"AC Bonus +5", "Attack Bonus +5", "Damage Bonus: Electrical 2d6", "Damage Bonus: Magical 2d6",
          "Damage Bonus: Piercing 2d8", "Damage Bonus: Positive Energy 2d6", "Damage Bonus: Slashing 2d8",
          "Keen", "Regeneration +4"}},
        {"las_spiked.uti", {}},
        {"pl_aleu_shuriken.uti",
         {"Damage Bonus: Bludgeoning 1d4", "Damage Bonus: Magical 1d6", "Damage Bonus: Slashing 2d4",
          "Enhancement Bonus +1"}},
        {"wduersc004.uti", {"Enhancement Bonus +5"}},
    };

    // Counts the listed files that were actually compared. Without it, a listed file that is
    // missing or renamed would be passed over and the test would still succeed.
    int checked = 0;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".uti")})) {
        const QString name = corpus::display_name(path);
        InventoryItem item;
        // One unreadable file is recorded as a failure and the loop goes on, so the rest of the
        // corpus is still checked in the same run.
        try {
            item = BicFileReader::read_item(OnDemandGff(corpus::read(path)), 0);
        } catch (const FormatError& e) {
            ADD_FAILURE() << name.toStdString() << ": " << e.what();
            continue;
        }
        QStringList lines;
        for (const ItemProperty& p : item.properties) {
            const QString line = describe_property(p, vocabulary, &costs);
            EXPECT_FALSE(line.isEmpty()) << name.toStdString();
            // "Property " followed by a number is what describe_property writes for a type it has
            // no name for, so this catches a gap in the shipped names.
            EXPECT_FALSE(line.startsWith(QStringLiteral("Property ")))
                << name.toStdString() << ": " << line.toStdString();
            lines << line;
        }
        const auto it = expected.find(QFileInfo(path).fileName());
        // Only the first corpus root is compared with the hand-checked lines. A file of the same
        // name in another root may hold a different item, and it would also push the count too
        // high.
        if (it != expected.end() && path.startsWith(corpus::roots().front())) {
            // The whole list is compared, so order, missing lines and extra lines all matter. An
            // item with no properties, such as las_spiked.uti, must give an empty list.
            EXPECT_EQ(lines, it->second) << name.toStdString();
            ++checked;
        }
    }
    EXPECT_EQ(checked, int(expected.size()));
}

// Magnitudes whose cost table means something other than the row number, read over the game's
// own tables (no talk table: each row is named by its Label).
TEST(ItemPropertyCorpus, CostTablesGiveTheRealValue)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(table_folder());
    const TableCostOptions costs(tables);
    const CharacterReference reference = load_reference(QStringLiteral(BRINMARCH_DATA_DIR));
    const PropertyVocabulary vocabulary =
        load_property_vocabulary(QStringLiteral(BRINMARCH_DATA_DIR), reference);
    // The properties are made by hand, so no item files are read and the 2da corpus is all this
    // test needs.
    struct Case {
        ItemProperty p;
        const char* line;
    };
    // Checked by hand against itempropdef (type -> cost table), iprp_costtable and each table.
    const Case cases[] = {
        {prop(11, 0, 10, 5), "Weight Reduction: 10%"},                // iprp_weightcost 5: 10%
        {prop(11, 0, 10, 1), "Weight Reduction: 80%"},                // iprp_weightcost 1: 80%
        {prop(32, 0, 15, 2), "Reduced Weight Container -40%"},        // iprp_redcost 2: -40%
        {prop(29, 6, 21, 3), "Decreased Skill: Listen -3"},           // iprp_neg10cost 3: Penalty_-3
        {prop(27, 0, 21, 2), "Decreased Ability Score: Strength -2"}, // iprp_neg10cost 2
        {prop(28, 0, 20, 1), "Decreased AC: Dodge -1"},               // iprp_neg5cost 1
        {prop(49, 0, 20, 4), "Decreased Saving Throws: Universal -4"},
        {prop(10, 0, 20, 5), "Enhancement Penalty -5"},
        {prop(60, 0, 20, 2), "Attack Penalty -2"},
        {prop(21, 0, 20, 1), "Damage Penalty -1"},
        {prop(39, 0, 11, 2), "Spell Resistance: 14"}, // iprp_srcost 2: Bonus_14
        {prop(39, 0, 11, 11), "Spell Resistance: 32"},
        {prop(35, 0, 0, 65535), "Haste"},
        {prop(71, 0, 0, 65535), "True Seeing"},
        // Rows that mean their own number keep the plain "+N".
        {prop(0, 1, 1, 8), "Ability Bonus: Dexterity +8"},
        {prop(52, 6, 25, 11), "Skill Bonus: Listen +11"},
        {prop(6, 0, 2, 3), "Enhancement Bonus +3"},
        {prop(41, 1, 2, 2), "Specific Saving Throw Bonus: Fortitude +2"},
        // Damage keeps the amount its table gives.
        {prop(16, 10, 4, 7), "Damage Bonus: Fire 1d6"},
        {prop(16, 10, 4, 16), "Damage Bonus: Fire +6"},
        {prop(16, 10, 4, 5), "Damage Bonus: Fire +5"},
        {prop(23, 10, 7, 3), "Damage Resistance: Fire 15/-"},
        {prop(20, 6, 5, 7), "Damage Immunity: Acid 100%"},
        {prop(24, 7, 22, 2), "Damage Vulnerability: Cold 10%"},
    };
    // The row number is often not the value. Weight reduction row 5 reads 10% and row 1 reads 80%,
    // and fire damage row 7 reads 1d6, row 16 reads +6 and row 5 reads +5. A rule that printed the
    // row would pass only the last of these. On failure the message gives type, subtype, cost
    // table and row, enough to find the entry in the tables.
    for (const Case& c : cases)
        EXPECT_EQ(describe_property(c.p, vocabulary, &costs), QString::fromUtf8(c.line))
            << c.p.property_name << "/" << c.p.subtype << "/" << c.p.cost_table << "/" << c.p.cost_value;
}

// Every property of every item inside the real character files reads as a line that states what
// it is: no bare row numbers, no 65535, no unnamed spell or feat the game's tables name.
TEST(ItemPropertyCorpus, EveryItemOfRealCharactersGetsALine)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(table_folder());
    const TableCostOptions costs(tables);
    const CharacterReference reference = load_reference(QStringLiteral(BRINMARCH_DATA_DIR));
    // Built over the real tables as well as the shipped vocabulary, so that spells and feats can
    // be checked by name below.
    const GameNames names(tables, std::nullopt, reference,
                          load_property_vocabulary(QStringLiteral(BRINMARCH_DATA_DIR), reference));
    // Bound by reference, so names has to stay alive for as long as the vocabulary is in use.
    const PropertyVocabulary& vocabulary = names.vocabulary();

    // Checked by hand against itempropdef, iprp_spells (Label, CasterLvl), iprp_feats,
    // iprp_weightcost, iprp_neg5cost, iprp_damagecost and iprp_chargecost.
    const std::map<QString, QStringList> expected = {
        {"keriiherbstwind.bic",
         {"Weight Reduction: 10%", "Cast Spell: Cure Critical Wounds (level 7, single use)",
          "Cast Spell: Summon Creature IV (level 7, single use)", "Damage Bonus: Piercing +2"}},
        {"cazmaghui.bic", {"Weight Reduction: 40%", "Cast Spell: Cure Light Wounds (level 2, single use)"}},
        {"damienoneknife.bic", {"Bonus Feat: Horse Menu", "Thieves' Tools +1"}},
        {"testmonkpc.bic",
         {"Damage Penalty -1", "Damage Bonus: Acid 1d6",
          "Cast Spell: Ioun Stone Blue (level 10, 1 use/day)"}},
        {"testbardrddpc1.bic",
         {"Cast Spell: Magic Missile (level 3, single use)", "Cast Spell: Sleep (level 2, single use)"}},
    };

    int checked = 0;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")})) {
        const std::string name = corpus::display_name(path).toStdString();
        const CharacterInfo info = BicFileReader().read_bytes(corpus::read(path));
        // This reader reports a damaged file through is_valid and error_message, unlike read_item
        // above, which throws. The loop must check the flag before it uses any items.
        if (!info.is_valid) {
            ADD_FAILURE() << name << ": " << info.error_message.toStdString();
            continue;
        }
        QStringList lines;
        for (const ItemProperty& p : character_properties(info)) {
            const QString line = describe_property(p, vocabulary, &costs);
            // Carries the character and the finished line into each message, because one character
            // can have a great many properties.
            const std::string where = name + ": " + line.toStdString();
            EXPECT_FALSE(line.isEmpty()) << name;
            EXPECT_FALSE(line.startsWith(QStringLiteral("Property "))) << where;
            // 65535 is how an item says "no magnitude", so it must never reach the player as a
            // number.
            EXPECT_FALSE(line.contains(QStringLiteral("65535"))) << where;
            // A bare "Bonus Feat" is acceptable only when the vocabulary does not know the feat.
            // Once the subtype has a name, leaving it out is an error.
            if (p.property_name == BONUS_FEAT_TYPE && vocabulary.feats->count(p.subtype)) {
                EXPECT_NE(line, QStringLiteral("Bonus Feat")) << where;
            }
            // The same rule for spells: the title alone is wrong as soon as the vocabulary has a
            // name for this subtype.
            if (p.property_name == CAST_SPELL_TYPE && vocabulary.spells->count(p.subtype)) {
                EXPECT_NE(line, QStringLiteral("Cast Spell")) << where;
            }
            lines << line;
        }
        const auto it = expected.find(QFileInfo(path).fileName());
        if (it != expected.end() && path.startsWith(corpus::roots().front())) {
            // Here the lines only have to be present, in any order and among others, since a
            // character carries much more than the few lines checked by hand. A failure prints all
            // the lines, so the nearest match can be seen.
            for (const QString& line : it->second)
                EXPECT_TRUE(lines.contains(line)) << name << " lacks " << line.toStdString() << " in\n"
                                                  << lines.join(QLatin1Char('\n')).toStdString();
            // Counted once per character and not per line, so that the total can be compared with
            // the size of the map.
            ++checked;
        }
    }
    EXPECT_EQ(checked, int(expected.size()));
}
