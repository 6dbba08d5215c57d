/*
 * Tests how a numeric string reference on an item becomes text from the game's talk table, and how
 * a base item number becomes a type name. The path runs from a game folder to its dialog.tlk, on
 * to a parsed table, and then to a resolver that rewrites item names in place. Tables are
 * remembered by path, failures included, so each test that writes one uses its own temporary
 * folder and cannot pick up another test's result.
 */
#include "brinmarch/game_data/item_names.h"

#include "brinmarch/formats/bic_reader.h"
#include "support/folder_tree.h"
#include "support/tlk_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;

namespace
{

// Builds an item that has only a string reference for a name. The placeholder text makes it
// visible whether the resolver replaced the name or left it alone.
InventoryItem unnamed(const QString& resref, qint64 strref)
{
    InventoryItem item;
    item.resref = resref;
    item.name = QStringLiteral("(unnamed: %1)").arg(resref);
    item.name_strref = strref;
    return item;
}

} // namespace

// Files are added from the least to the most preferred, so each new one has to take over from the
// last: the old root file, then German, then English. Adding them the other way round would show
// nothing about the order.
TEST(DialogTlk, LanguageOrderThenTheOldLayout)
{
    QTemporaryDir dir;
    const QString game = dir.path();
    EXPECT_EQ(dialog_tlk_path(game), std::nullopt);
    EXPECT_EQ(dialog_tlk_path(std::nullopt), std::nullopt);
    folder_tree::put(game + "/dialog.tlk", "old");
    EXPECT_EQ(dialog_tlk_path(game), game + "/dialog.tlk");
    folder_tree::put(game + "/lang/de/data/dialog.tlk", "de");
    EXPECT_EQ(dialog_tlk_path(game), game + "/lang/de/data/dialog.tlk");
    folder_tree::put(game + "/lang/en/data/dialog.tlk", "en");
    EXPECT_EQ(dialog_tlk_path(game), game + "/lang/en/data/dialog.tlk");

    // Installs copied from Windows may spell the folders in any case.
    QTemporaryDir other;
    folder_tree::put(other.path() + "/Lang/FR/Data/Dialog.TLK", "fr");
    // The path comes back as spelled on disk, which is needed to open the file on a case-sensitive
    // file system.
    EXPECT_EQ(dialog_tlk_path(other.path()), other.path() + "/Lang/FR/Data/Dialog.TLK");
}

TEST(ItemNameResolver, NameFor)
{
    const std::optional<TlkTable> table = TlkReader::parse(
        fixtures::build_tlk({{"Ring of Power"}, {"", 0}, {"Amulet"}}), QStringLiteral("test.tlk"));
    ASSERT_TRUE(table);
    const ItemNameResolver resolver(table);
    EXPECT_TRUE(resolver.available());
    EXPECT_EQ(resolver.name_for(0), QStringLiteral("Ring of Power"));
    EXPECT_EQ(resolver.name_for(2), QStringLiteral("Amulet"));
    // None of these has text: -1 is below the table, entry 1 is empty, and 3 is one past the last
    // of three entries. References from CUSTOM_TLK_BASE upwards belong to another table, so base +
    // 2 must not be reduced to 2 and answered with "Amulet".
    for (qint64 strref :
         {qint64(-1), qint64(1), qint64(3), qint64(CUSTOM_TLK_BASE), qint64(CUSTOM_TLK_BASE) + 2})
        EXPECT_EQ(resolver.name_for(strref), std::nullopt) << strref;
    EXPECT_FALSE(ItemNameResolver().available());
    EXPECT_EQ(ItemNameResolver().name_for(0), std::nullopt);
}

TEST(ItemNameResolver, RenamesItemsAndTheirContents)
{
    const ItemNameResolver resolver(TlkReader::parse(
        fixtures::build_tlk_strings({"Ring", "Bag of Holding", "Potion"}), QStringLiteral("t.tlk")));
    InventoryItem bag = unnamed(QStringLiteral("nw_bag"), 5); // past the table: stays as it is
    // The bag itself cannot be renamed, but the potion inside it can, so the contents have to be
    // visited even when the container's own lookup fails.
    bag.contents = {unnamed(QStringLiteral("nw_pot"), 2)};
    InventoryItem named;
    // Only the name is set and name_strref keeps its default, so the text already on the item has
    // to survive.
    named.name = QStringLiteral("My Ring");
    std::vector<InventoryItem> items = {unnamed(QStringLiteral("nw_it_mring030"), 0), bag, named};
    resolver.resolve_items(items);
    EXPECT_EQ(items[0].name, QStringLiteral("Ring"));
    EXPECT_EQ(items[1].name, QStringLiteral("(unnamed: nw_bag)"));
    EXPECT_EQ(items[1].contents[0].name, QStringLiteral("Potion"));
    EXPECT_EQ(items[2].name, QStringLiteral("My Ring"));

    CharacterInfo info;
    info.equipped_items = {EquippedItem{128, QStringLiteral("Left Ring"), unnamed(QStringLiteral("r"), 0)}};
    info.inventory_items = {unnamed(QStringLiteral("b"), 1)};
    // Worn and carried items sit in separate lists, and one call has to cover both.
    resolver.resolve_character(info);
    EXPECT_EQ(info.equipped_items[0].item.name, QStringLiteral("Ring"));
    EXPECT_EQ(info.inventory_items[0].name, QStringLiteral("Bag of Holding"));
}

TEST(ItemNameResolver, SharedPerGameFolder)
{
    QTemporaryDir dir;
    folder_tree::put(dir.path() + "/lang/en/data/dialog.tlk", fixtures::build_tlk_strings({"Longsword"}));
    const auto first = resolver_for(dir.path());
    // Equality here means the very same resolver, not one with equal contents. A trailing slash
    // must not lead to a second one for the same folder.
    EXPECT_EQ(resolver_for(dir.path()), first);
    EXPECT_EQ(resolver_for(dir.path() + "/"), first);
    EXPECT_EQ(first->name_for(0), QStringLiteral("Longsword"));
    // Even without a game folder a usable object comes back, so callers can call methods on the
    // result without a null check.
    EXPECT_FALSE(resolver_for(std::nullopt)->available());
    QTemporaryDir empty;
    EXPECT_FALSE(resolver_for(empty.path())->available());
}

TEST(ItemNameResolver, TalkTablesAreLoadedOncePerPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dialog.tlk");
    folder_tree::put(path, fixtures::build_tlk_strings({"first"}));
    EXPECT_EQ(load_tlk(path)->get(0), QStringLiteral("first"));
    folder_tree::put(path, fixtures::build_tlk_strings({"second"}));
    // The file on disk has changed, yet the first contents are returned: a talk table replaced
    // while the program runs is not noticed.
    EXPECT_EQ(load_tlk(path)->get(0), QStringLiteral("first"));
    const QString broken = dir.filePath("broken.tlk");
    folder_tree::put(broken, "not a talk table");
    EXPECT_EQ(load_tlk(broken), std::nullopt);
    folder_tree::put(broken, fixtures::build_tlk_strings({"fixed"}));
    EXPECT_EQ(load_tlk(broken), std::nullopt); // a failure is remembered too
    EXPECT_EQ(load_tlk(std::nullopt), std::nullopt);
}

TEST(BaseItemNames, IntegerMembersOnlyAndDamageReadsAsEmpty)
{
    QTemporaryDir dir;
    folder_tree::put(dir.filePath("names.json"), R"({"52": "Ring", "x": "Nothing", "7": "Light Crossbow"})");
    folder_tree::put(dir.filePath("bad.json"), R"({"52": )");
    // JSON keys are text, so "52" has to be turned into the number 52. The key "x" is no integer
    // and is dropped without losing the other entries.
    EXPECT_EQ(load_base_item_names(dir.filePath("names.json")),
              (IdTextMap{{7, "Light Crossbow"}, {52, "Ring"}}));
    // Cut-off JSON and a missing file both give an empty map, so a damaged data file costs the
    // names but raises no error.
    EXPECT_TRUE(load_base_item_names(dir.filePath("bad.json")).empty());
    EXPECT_TRUE(load_base_item_names(dir.filePath("missing.json")).empty());
}

TEST(BaseItemNames, ShippedTable)
{
    EXPECT_EQ(base_item_type(52), QStringLiteral("Ring"));
    EXPECT_EQ(base_item_type(16), QStringLiteral("Armor"));
    EXPECT_EQ(base_item_type(23), std::nullopt); // a deleted row
    // A negative number has no row and gives nullopt, just as a deleted row does.
    EXPECT_EQ(base_item_type(-1), std::nullopt);
}
