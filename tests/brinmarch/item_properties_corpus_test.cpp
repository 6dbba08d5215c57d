// Property lines of real items, read with the names the program ships and the game's own cost
// tables, as a player would expect to see them.
#include "brinmarch/character_reference.h"
#include "brinmarch/formats/bic_reader.h"
#include "brinmarch/formats/on_demand_gff.h"
#include "brinmarch/item_properties.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/table_cost_options.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

// Each .uti file of the corpus must read without an error and give a usable line for every
// property; five known items must also match their lines exactly.
TEST(ItemPropertyCorpus, RealItemsReadNaturally)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    CORPUS_SKIP_IF_ABSENT("2da");
    // The folder that holds itempropdef.2da serves as the source of all cost tables, so they have
    // to lie beside it.
    const FolderTableReader tables(
        QFileInfo(corpus::find(QStringLiteral("2da/itempropdef.2da"))).absolutePath());
    const TableCostOptions costs(tables);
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

    int checked = 0;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".uti")})) {
        const QString name = corpus::display_name(path);
        InventoryItem item;
        try {
            item = BicFileReader::read_item(OnDemandGff(corpus::read(path)), 0);
        } catch (const FormatError& e) {
            // The failure is recorded and the loop goes on, so one unreadable file does not hide
            // the results of the rest.
            ADD_FAILURE() << name.toStdString() << ": " << e.what();
            continue;
        }
        QStringList lines;
        for (const ItemProperty& p : item.properties) {
            const QString line = describe_property(p, vocabulary, &costs);
            EXPECT_FALSE(line.isEmpty()) << name.toStdString();
            // This holds for every item, including those without an entry in the expected lists.
            EXPECT_FALSE(line.startsWith(QStringLiteral("Property ")))
                << name.toStdString() << ": " << line.toStdString();
            lines << line;
        }
        const auto it = expected.find(QFileInfo(path).fileName());
        // A file of the same name may lie under another corpus root with other properties, so only
        // copies under the first root are held to the hand-checked lines.
        if (it != expected.end() && path.startsWith(corpus::roots().front())) {
            EXPECT_EQ(lines, it->second) << name.toStdString();
            ++checked;
        }
    }
    // Without this count a known item that is absent from the corpus would go unnoticed: four
    // found of five gives 4 against 5.
    EXPECT_EQ(checked, int(expected.size()));
}
