/*
 * Checks how a character file becomes a CharacterInfo. Most tests build a small GFF file in memory
 * with RawGff, run it through BicFileReader::read_bytes and compare the fields of the result;
 * others go through read_file with files on disk, among them real characters from the corpus if it
 * is present. A file that exists but cannot be read gives a placeholder with is_valid false and
 * one logged error, while a missing file gives no value at all. The lookup tables for levels,
 * names, alignments and slots are tested apart from any file.
 */
#include "brinmarch/formats/bic_reader.h"

#include "brinmarch/formats/byte_reader.h"
#include "brinmarch/formats/gff.h"
#include "brinmarch/formats/gff_reader.h"
#include "support/corpus.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/raw_gff.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace brinmarch;

namespace {

// What was logged, a line each as "error <category> <text>" ("other" for any other level).
QStringList described(const LogCapture& log)
{
    // The three lists run in parallel, so one index picks the text, category and level of the same
    // message.
    const QStringList lines = log.lines(), categories = log.categories();
    const QList<QtMsgType> types = log.types();
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i)
        out << QStringLiteral("%1 %2 %3")
                   .arg(types[i] == QtCriticalMsg ? QStringLiteral("error") : QStringLiteral("other"), categories[i],
                        lines[i]);
    return out;
}

const QString LOGGER = QStringLiteral("brinmarch.formats.bic_reader");

// A character file with the root struct made; `fill` adds the fields of the test.
CharacterInfo read(const std::function<void(RawGff&, quint32 root)>& fill,
                   const QString& name = QStringLiteral("player.bic"))
{
    // The root is added before `fill` runs, because GFF takes the first struct in the file as the
    // top level. Structs that `fill` adds therefore start at index 1.
    RawGff b;
    const quint32 root = b.add_struct(0xFFFFFFFF);
    fill(b, root);
    return BicFileReader().read_bytes(b.build(), name);
}

// An item struct with a name and a resref; its index.
quint32 add_item(RawGff& b, const QByteArray& name, const QByteArray& resref = "res", quint32 type = 0)
{
    // `type` is the GFF struct type. It matters for the elements of Equip_ItemList, where the
    // reader takes it as the slot; elsewhere 0 will do.
    const quint32 s = b.add_struct(type);
    b.exo_string(s, "Tag", "TAG_" + resref);
    b.resref(s, "TemplateResRef", resref);
    b.loc_string(s, "LocalizedName", name);
    return s;
}

// The struct is made but not yet attached: the caller must put the returned index into a
// ClassList, or the reader never reaches it.
quint32 add_class(RawGff& b, qint64 id, qint64 level)
{
    const quint32 c = b.add_struct(2);
    b.integer(c, "Class", GffType::Int, id);
    b.integer(c, "ClassLevel", GffType::Short, level);
    return c;
}

} // namespace

// The values differ from the defaults that the placeholder shows (race 6, 10 hit points, alignment
// 50), so a field that was not read would fail its check. Negative and very large numbers also
// test the width and sign of the stored types.
TEST(BicFileReader, ReadsEveryRootField)
{
    const CharacterInfo info = read([](RawGff& b, quint32 r) {
        b.loc_string(r, "FirstName", "Aria");
        b.loc_string(r, "LastName", "Vell");
        b.integer(r, "Gender", GffType::Byte, 1);
        b.integer(r, "Race", GffType::Byte, 4);
        b.integer(r, "GoodEvil", GffType::Byte, 90);
        b.integer(r, "LawfulChaotic", GffType::Byte, 10);
        // 4000000000 is above 2147483647, the largest signed 32-bit number, so it survives only if
        // the DWORD is kept unsigned.
        b.integer(r, "Experience", GffType::Dword, 4000000000LL);
        b.integer(r, "MaxHitPoints", GffType::Short, 81);
        b.resref(r, "Portrait", "po_hu_f_01_");
        b.integer(r, "Gold", GffType::Dword, 1234);
        b.exo_string(r, "Deity", "Tymora");
        b.exo_string(r, "Subrace", "Gold Elf");
        b.loc_string(r, "Description", " A life. ");
        b.integer(r, "Age", GffType::Int, 120);
        b.integer(r, "ArmorClass", GffType::Short, -2);
        b.integer(r, "BaseAttackBonus", GffType::Byte, 6);
        b.integer(r, "FortSaveThrow", GffType::Char, 7);
        b.integer(r, "RefSaveThrow", GffType::Char, -1);
        b.integer(r, "WillSaveThrow", GffType::Char, 10);
        b.integer(r, "CurrentHitPoints", GffType::Short, 72);
        b.integer(r, "Str", GffType::Byte, 12);
        b.integer(r, "Wis", GffType::Byte, 18);
        b.integer(r, "Dex", GffType::Short, 14);  // not a BYTE: left out
        b.list(r, "ClassList", {add_class(b, 3, 9)});
    });
    EXPECT_TRUE(info.is_valid);
    EXPECT_EQ(info.name, QStringLiteral("Aria Vell"));
    EXPECT_EQ(info.gender, Gender::FEMALE);
    EXPECT_EQ(info.race_id, 4);
    EXPECT_EQ(info.alignment_good_evil, 90);
    EXPECT_EQ(info.alignment_lawful_chaotic, 10);
    EXPECT_EQ(info.experience, 4000000000LL);
    EXPECT_EQ(info.hit_points, 81);
    EXPECT_EQ(info.portrait_resref, QStringLiteral("po_hu_f_01_"));
    EXPECT_EQ(info.gold, 1234);
    EXPECT_EQ(info.deity, QStringLiteral("Tymora"));
    EXPECT_EQ(info.subrace, QStringLiteral("Gold Elf"));
    // The biography keeps its outer blanks, unlike the character's name and the items'
    // descriptions, which are trimmed.
    EXPECT_EQ(info.biography, QStringLiteral(" A life. "));
    EXPECT_EQ(info.age, 120);
    EXPECT_EQ(info.armor_class, -2);
    EXPECT_EQ(info.base_attack_bonus, 6);
    EXPECT_EQ(info.save_fortitude, 7);
    EXPECT_EQ(info.save_reflex, -1);
    EXPECT_EQ(info.save_will, 10);
    EXPECT_EQ(info.current_hit_points, 72);
    // Comparing the whole map also proves that Dex, written with the wrong type, and the three
    // abilities not written at all have no entry, not even one with a default.
    EXPECT_EQ(info.abilities, (std::map<QString, qint64>{{"Str", 12}, {"Wis", 18}}));
    EXPECT_EQ(info.classes, (std::vector<ClassLevel>{{3, 9}}));
    // The level is that of the single class. The experience above would have given 60.
    EXPECT_EQ(info.level, 9);
    EXPECT_TRUE(info.error_message.isEmpty());
}

// The later of two equal labels wins, and a field of the wrong type leaves the default.
TEST(BicFileReader, MismatchedTypesAndDuplicateLabelsKeepDefaults)
{
    const CharacterInfo info = read([](RawGff& b, quint32 r) {
        b.integer(r, "Race", GffType::Byte, 3);
        b.exo_string(r, "Race", "Elf");  // later, not an integer: the default stays
        // No gender is known for 5, so the character ends up with the default, MALE.
        b.integer(r, "Gender", GffType::Byte, 5);
        b.integer(r, "Experience", GffType::Int, 5000);  // must be a DWORD
        b.integer(r, "Gold", GffType::Dword, 1);
        b.integer(r, "Gold", GffType::Dword, 2);
        b.struct_field(r, "MaxHitPoints", 0);  // a struct index is not an integer
        b.real(r, "GoodEvil", 10.0f);
        b.integer(r, "Portrait", GffType::Byte, 1);
        // Both offsets point far outside the file. The later field decides the label, and as it is
        // not text the reader falls back to an empty deity without following either offset; if it
        // did follow one, the file would come out invalid.
        b.field(r, "Deity", GffType::CExoString, 0xFFFFFF00);  // broken, but of no use here
        b.field(r, "Deity", GffType::Dword64, 0xFFFFFF00);
        b.list(r, "FeatList", {});
        b.integer(r, "FeatList", GffType::Byte, 1);  // later, not a list: no feats
    });
    EXPECT_TRUE(info.is_valid) << info.error_message.toStdString();
    // This is the default, not the 3 of the first Race field: a later field of the wrong type
    // hides an earlier good one.
    EXPECT_EQ(info.race_id, 6);
    EXPECT_EQ(info.gender, Gender::MALE);
    EXPECT_EQ(info.experience, 0);
    // With no classes the level comes from the experience, here the default 0. Had the 5000 been
    // accepted, the level would be 3.
    EXPECT_EQ(info.level, 1);
    EXPECT_EQ(info.gold, 2);
    EXPECT_EQ(info.hit_points, 10);
    EXPECT_EQ(info.alignment_good_evil, 50);
    EXPECT_EQ(info.portrait_resref, QString());
    EXPECT_EQ(info.deity, QString());
    EXPECT_TRUE(info.feat_ids.empty());
}

// Each part is trimmed, and the two are joined by one blank only when both have text, so "\tVell"
// alone gives "Vell". When nothing is left the file name steps in, without its folder and cut at
// the last dot: "hero.v2.bic" gives "hero.v2". For ".bic" nothing stands before that dot, so the
// whole file name is used and the name is not empty.
TEST(BicFileReader, NameFromFirstAndLastElseTheFileStem)
{
    struct Case {
        QByteArray first, last;
        QString file, expected;
    } cases[] = {
        {" Aria ", "", "player.bic", "Aria"},
        {"", "", "player.bic", "player"},
        {"Caz", "Maghui ", "player.bic", "Caz Maghui"},
        {"", "\tVell", "player.bic", "Vell"},
        {"", "", "/saves/000001 - x/hero.v2.bic", "hero.v2"},
        {"  ", "", ".bic", ".bic"},
    };
    for (const Case& c : cases) {
        const CharacterInfo info = read(
            [&](RawGff& b, quint32 r) {
                b.loc_string(r, "FirstName", c.first);
                b.loc_string(r, "LastName", c.last);
            },
            c.file);
        // Both inputs go into the message because the rows have no label of their own.
        EXPECT_EQ(info.name, c.expected) << c.first.constData() << "|" << c.last.constData();
    }
}

TEST(BicFileReader, LevelFromClassesElseExperience)
{
    // The class levels are added up and win over the experience if the sum is above 0: 3 + 2 gives
    // 5 even beside 1770000 points. A sum of 0 counts as no classes, so {4, 0} with 3000 points
    // gives 3. From 1770000 points on the level stays at 60.
    struct Case {
        std::vector<std::pair<qint64, qint64>> classes;
        qint64 experience;
        qint64 level;
    } cases[] = {
        {{{4, 3}, {10, 2}}, 0, 5},
        {{{4, 3}, {10, 2}}, 1770000, 5},
        {{}, 1500, 2},
        {{}, 999, 1},
        {{}, 1000, 2},
        {{}, 0, 1},
        {{}, 1770000, 60},
        {{}, 4000000000LL, 60},
        {{{4, 0}}, 3000, 3},
    };
    for (const Case& c : cases) {
        const CharacterInfo info = read([&](RawGff& b, quint32 r) {
            std::vector<quint32> elements;
            for (const auto& [id, level] : c.classes)
                elements.push_back(add_class(b, id, level));
            // With no classes this still writes a ClassList, an empty one, so the fallback to
            // experience is tested with the list present.
            b.list(r, "ClassList", elements);
            b.integer(r, "Experience", GffType::Dword, c.experience);
        });
        EXPECT_EQ(info.level, c.level) << c.classes.size() << " classes, " << c.experience << " xp";
    }

    // An element without an integer Class is left out; a ClassLevel that is no integer counts 0.
    const CharacterInfo odd = read([](RawGff& b, quint32 r) {
        const quint32 no_class = b.add_struct(2);
        b.integer(no_class, "ClassLevel", GffType::Short, 7);
        const quint32 text_class = b.add_struct(2);
        b.exo_string(text_class, "Class", "4");
        b.integer(text_class, "ClassLevel", GffType::Short, 7);
        const quint32 text_level = b.add_struct(2);
        b.integer(text_level, "Class", GffType::Int, 60);
        b.exo_string(text_level, "ClassLevel", "7");
        b.list(r, "ClassList", {no_class, text_class, text_level, add_class(b, 41, 2)});
    });
    // The two elements without an integer Class are gone, and their ClassLevel of 7 does not count
    // either, which leaves 0 + 2 = 2 for the level.
    EXPECT_EQ(odd.classes, (std::vector<ClassLevel>{{60, 0}, {41, 2}}));
    EXPECT_EQ(odd.level, 2);
}

// Spells hang below the class elements, in lists named by spell level, while feats and skills have
// their own lists at the root. Spells and feats are merged by id; skills are kept by position.
TEST(BicFileReader, SpellsFeatsAndSkills)
{
    const CharacterInfo info = read([](RawGff& b, quint32 r) {
        auto spell = [&](qint64 id) {
            const quint32 s = b.add_struct(3);
            b.integer(s, "Spell", GffType::Word, id);
            return s;
        };
        const quint32 wizard = add_class(b, 10, 3);
        // The digit at the end of the label is the spell level, here 3. Spells 7 and 8 turn up
        // again below at other levels, to test the merge.
        b.list(wizard, "KnownList3", {spell(7), spell(8)});
        b.list(wizard, "KnownList10", {spell(50)});    // not one digit
        b.list(wizard, "KnownListX", {spell(51)});
        b.integer(wizard, "KnownList2", GffType::Byte, 1);  // not a list
        const quint32 cleric = add_class(b, 2, 1);
        b.list(cleric, "MemorizedList1", {spell(7), spell(9)});
        const quint32 no_class = b.add_struct(2);
        b.list(no_class, "MemorizedList0", {spell(8)});  // counts, though the element is no class
        b.list(r, "ClassList", {wizard, cleric, no_class});

        auto feat = [&](qint64 id) {
            const quint32 s = b.add_struct(1);
            b.integer(s, "Feat", GffType::Word, id);
            return s;
        };
        const quint32 text_feat = b.add_struct(1);
        b.exo_string(text_feat, "Feat", "12");
        b.list(r, "FeatList", {feat(5), feat(3), feat(5), text_feat});

        // An empty `ranks` makes a struct with no Rank field, and more than one entry would repeat
        // the label.
        auto skill = [&](std::vector<std::pair<GffType, qint64>> ranks) {
            const quint32 s = b.add_struct(0);
            for (const auto& [type, rank] : ranks)
                b.integer(s, "Rank", type, rank);
            return s;
        };
        const quint32 text_rank = skill({{GffType::Byte, 2}});
        b.exo_string(text_rank, "Rank", "9");
        b.list(r, "SkillList", {skill({{GffType::Byte, 4}}), skill({}), text_rank, skill({{GffType::Char, -1}})});
    });
    ASSERT_TRUE(info.is_valid) << info.error_message.toStdString();
    // Spells 50, 51 and the KnownList2 field leave no trace. An id found in several lists is named
    // once.
    EXPECT_EQ(info.spell_ids, (std::vector<qint64>{7, 8, 9}));
    // Spell 7 stands at level 3 for the wizard and 1 for the cleric, spell 8 at 3 and 0; each ends
    // with the lower of its two levels.
    EXPECT_EQ(info.spell_levels, (std::map<qint64, int>{{7, 1}, {8, 0}, {9, 1}}));
    EXPECT_EQ(info.classes, (std::vector<ClassLevel>{{10, 3}, {2, 1}}));
    EXPECT_EQ(info.level, 4);
    // Order is that of the file and not sorted: the second 5 is dropped, and so is the feat whose
    // id is text.
    EXPECT_EQ(info.feat_ids, (std::vector<qint64>{5, 3}));
    // A rank's position says which skill it belongs to, so the struct without Rank must give a 0
    // and may not be skipped. The third entry keeps its integer 2 although a text field of the
    // same label follows, unlike Race at the root, where such a field brings back the default. The
    // last shows that a CHAR is read with its sign.
    EXPECT_EQ(info.skill_ranks, (std::vector<qint64>{4, 0, 2, -1}));
}

// Each item struct tests a different set of fallbacks: ring has a StrRef but no name text,
// named_ring has both, tag_only has just a tag, bare has no fields at all, and bag holds further
// items. The checks below follow the same order.
TEST(BicFileReader, ItemsEquipmentAndContainers)
{
    const CharacterInfo info = read([](RawGff& b, quint32 r) {
        // The struct type is the slot: 131072 is a single bit, 2^17, and has a name. The 3 of the
        // next item matches no named slot and so gets the text "Slot 3".
        const quint32 skin = add_item(b, "Hide", "x2_it_skin", 131072);
        const quint32 odd_slot = add_item(b, "Odd", "odd", 3);
        b.list(r, "Equip_ItemList", {skin, odd_slot});

        const quint32 ring = b.add_struct();
        b.resref(ring, "TemplateResRef", " nw_it_mring030 ");
        // No substrings, just a StrRef. The name is then built from the resref and the StrRef
        // stays available in name_strref.
        b.loc_string(ring, "LocalizedName", 5000, {});
        b.integer(ring, "StackSize", GffType::Word, 0);
        b.integer(ring, "BaseItem", GffType::Int, 52);
        b.integer(ring, "Identified", GffType::Byte, 1);
        // An empty identified description must give way to the plain one below.
        b.loc_string(ring, "DescIdentified", "");
        b.loc_string(ring, "Description", "  Plain ring. ");
        const quint32 property = b.add_struct();
        b.integer(property, "PropertyName", GffType::Word, 15);
        b.integer(property, "Subtype", GffType::Word, 329);
        b.integer(property, "CostTable", GffType::Byte, 3);
        b.integer(property, "CostValue", GffType::Word, 13);
        b.exo_string(property, "Param1Value", "7");  // not an integer: default
        b.list(ring, "PropertiesList", {property});

        const quint32 named_ring = b.add_struct();
        b.resref(named_ring, "TemplateResRef", "nw_it_mring030");
        b.loc_string(named_ring, "LocalizedName", 5000, {{0, " Ring "}});
        b.integer(named_ring, "StackSize", GffType::Word, 20);
        b.integer(named_ring, "Stolen", GffType::Byte, 1);
        b.integer(named_ring, "ModelPart1", GffType::Byte, 4);
        b.integer(named_ring, "ArmorPart_Robe", GffType::Byte, 9);
        b.loc_string(named_ring, "DescIdentified", "Known.");
        b.loc_string(named_ring, "Description", "Unknown.");

        const quint32 tag_only = b.add_struct();
        b.exo_string(tag_only, "Tag", "MY_TAG");
        // 0xFFFFFFFF means no StrRef and is reported as -1. The substring is blank, so it counts
        // as no name, and without a resref the tag is used.
        b.loc_string(tag_only, "LocalizedName", 0xFFFFFFFF, {{0, " "}});
        const quint32 bare = b.add_struct();

        const quint32 bag = add_item(b, "Bag", "bag");
        const quint32 gem = add_item(b, "Gem", "gem");
        const quint32 pouch = add_item(b, "Pouch", "pouch");
        const quint32 coin = add_item(b, "Coin", "coin");
        // Lists hold struct indexes, so the nesting is made by these calls: coin lies in pouch,
        // and pouch lies in bag beside gem.
        b.list(pouch, "ItemList", {coin});
        b.list(bag, "ItemList", {gem, pouch});
        b.list(r, "ItemList", {ring, named_ring, tag_only, bare, bag});
    });
    ASSERT_TRUE(info.is_valid) << info.error_message.toStdString();

    ASSERT_EQ(info.equipped_items.size(), 2u);
    EXPECT_EQ(info.equipped_items[0].slot, 131072);
    EXPECT_EQ(info.equipped_items[0].slot_name, QStringLiteral("Skin"));
    EXPECT_EQ(info.equipped_items[0].item.name, QStringLiteral("Hide"));
    EXPECT_EQ(info.equipped_items[1].slot_name, QStringLiteral("Slot 3"));

    // Eight items were built but five are listed here; gem, pouch and coin are found through bag.
    ASSERT_EQ(info.inventory_items.size(), 5u);
    const InventoryItem& ring = info.inventory_items[0];
    // The resref is trimmed before it goes into the name, or the blanks around it in the file
    // would show between the brackets.
    EXPECT_EQ(ring.name, QStringLiteral("(unnamed: nw_it_mring030)"));
    EXPECT_EQ(ring.resref, QStringLiteral("nw_it_mring030"));
    EXPECT_EQ(ring.name_strref, 5000);
    // The file says 0, but an item that is there counts as at least one.
    EXPECT_EQ(ring.stack_size, 1);
    EXPECT_EQ(ring.base_item, 52);
    EXPECT_TRUE(ring.identified);
    EXPECT_FALSE(ring.stolen);
    EXPECT_EQ(ring.description, QStringLiteral("Plain ring."));
    // The first four numbers come from the file. The last two stand at their defaults, 255 and 0,
    // as no integer was written for them.
    EXPECT_EQ(ring.properties, (std::vector<ItemProperty>{{15, 329, 3, 13, 255, 0}}));
    EXPECT_EQ(ring.property_count(), 1);
    EXPECT_FALSE(ring.is_container());

    const InventoryItem& named = info.inventory_items[1];
    EXPECT_EQ(named.name, QStringLiteral("Ring"));
    // Text in the file wins over StrRef 5000, and -1 tells the caller that there is nothing left
    // to look up.
    EXPECT_EQ(named.name_strref, -1);
    EXPECT_EQ(named.stack_size, 20);
    EXPECT_TRUE(named.stolen);
    EXPECT_FALSE(named.identified);
    EXPECT_EQ(named.base_item, -1);
    EXPECT_EQ(named.model_part, 4);
    EXPECT_EQ(named.armor_robe, 9);
    // DescIdentified is taken whenever it has text, even though this item is not identified.
    EXPECT_EQ(named.description, QStringLiteral("Known."));

    EXPECT_EQ(info.inventory_items[2].name, QStringLiteral("(unnamed: MY_TAG)"));
    EXPECT_EQ(info.inventory_items[2].name_strref, -1);
    EXPECT_EQ(info.inventory_items[3].name, QStringLiteral("(unnamed item)"));
    EXPECT_EQ(info.inventory_items[3].name_strref, -1);

    // Nested items sit in their container's contents only.
    const InventoryItem& bag = info.inventory_items[4];
    EXPECT_TRUE(bag.is_container());
    ASSERT_EQ(bag.contents.size(), 2u);
    EXPECT_EQ(bag.contents[0].name, QStringLiteral("Gem"));
    // The ASSERT on the size must come before the index below; an empty vector would otherwise be
    // read out of bounds.
    ASSERT_EQ(bag.contents[1].contents.size(), 1u);
    EXPECT_EQ(bag.contents[1].contents[0].name, QStringLiteral("Coin"));
    EXPECT_TRUE(bag.git_path.empty());
}

TEST(BicFileReader, StructsReachedTwiceAreReadEachTime)
{
    // Not what the game writes, but no cycle: each reference reads the struct again.
    const CharacterInfo info = read([](RawGff& b, quint32 r) {
        const quint32 property = b.add_struct();
        b.integer(property, "PropertyName", GffType::Word, 15);
        const quint32 gem = add_item(b, "Gem", "gem");
        b.list(gem, "PropertiesList", {property, property});
        const quint32 bag = add_item(b, "Bag", "bag");
        b.list(bag, "ItemList", {gem, gem});
        // The gem is reached four times in all: here, twice inside the bag and once as worn
        // equipment. A reader that marked structs as visited and skipped them would lose some of
        // these.
        b.list(r, "ItemList", {gem, bag});
        const quint32 spell = b.add_struct(3);
        b.integer(spell, "Spell", GffType::Word, 99);
        const quint32 wizard = add_class(b, 10, 3);
        b.list(wizard, "KnownList2", {spell});
        b.list(wizard, "MemorizedList1", {spell});
        // The same class struct listed twice counts twice, so the level is 3 + 3 = 6. Spell and
        // feat ids are still merged, which is why those lists below have one entry each.
        b.list(r, "ClassList", {wizard, wizard});
        const quint32 feat = b.add_struct(1);
        b.integer(feat, "Feat", GffType::Word, 7);
        b.list(r, "FeatList", {feat, feat});
        b.list(r, "Equip_ItemList", {gem});
    });
    ASSERT_TRUE(info.is_valid) << info.error_message.toStdString();
    ASSERT_EQ(info.inventory_items.size(), 2u);
    EXPECT_EQ(info.inventory_items[0].name, QStringLiteral("Gem"));
    EXPECT_EQ(info.inventory_items[0].properties.size(), 2u);
    ASSERT_EQ(info.inventory_items[1].contents.size(), 2u);
    EXPECT_EQ(info.inventory_items[1].contents[1].properties.at(1).property_name, 15);
    EXPECT_EQ(info.level, 6);
    EXPECT_EQ(info.spell_ids, std::vector<qint64>{99});
    // The spell is known at level 2 and memorized at level 1, and is reported at 1.
    EXPECT_EQ(info.spell_levels.at(99), 1);
    EXPECT_EQ(info.feat_ids, std::vector<qint64>{7});
    ASSERT_EQ(info.equipped_items.size(), 1u);
    EXPECT_EQ(info.equipped_items[0].item.name, QStringLiteral("Gem"));
}

// Each builder makes one kind of damage, and the loop expects either a valid summary with an empty
// log or the fixed placeholder with one log line. Sharing as such is allowed, as the test above
// shows; what is refused here is a cycle, too deep a nesting or sharing that multiplies without
// bounds.
TEST(BicFileReader, BrokenFilesGiveThePlaceholderAndALogLine)
{
    // `depth` counts the bags and not the coin in the innermost one. Eight bags are the deepest
    // nesting that still reads; nine are refused.
    auto nested_bags = [](int depth) {
        RawGff b;
        const quint32 r = b.add_struct(0xFFFFFFFF);
        b.loc_string(r, "FirstName", "Aria");
        b.integer(r, "Race", GffType::Byte, 1);
        // Built from the inside out, because a list needs the index of a struct that already
        // exists.
        quint32 inner = add_item(b, "Coin", "coin");
        for (int i = 0; i < depth; ++i) {
            const quint32 bag = add_item(b, "Bag", "bag");
            b.list(bag, "ItemList", {inner});
            inner = bag;
        }
        b.list(r, "ItemList", {inner});
        return b.build();
    };
    auto self_nesting = [] {
        RawGff b;
        const quint32 r = b.add_struct(0xFFFFFFFF);
        // The root is struct 0, which makes this bag struct 1, the number that the expected
        // message names.
        const quint32 bag = add_item(b, "Bag", "bag");
        b.list(bag, "ItemList", {bag});
        b.list(r, "ItemList", {bag});
        return b.build();
    };
    auto shared_bags = [] {
        // Eight levels of bags, each holding the next one sixteen times: a few hundred bytes
        // that name 16^8 items.
        RawGff b;
        const quint32 r = b.add_struct(0xFFFFFFFF);
        quint32 inner = add_item(b, "Coin", "coin");
        // Eight levels stay within the depth limit and there is no cycle, so neither of those
        // checks can stop this file. Walking it in full would mean 4294967296 coins.
        for (int i = 0; i < 8; ++i) {
            const quint32 bag = add_item(b, "Bag", "bag");
            b.list(bag, "ItemList", std::vector<quint32>(16, inner));
            inner = bag;
        }
        b.list(r, "ItemList", {inner});
        return b.build();
    };
    auto truncated_list = [] {
        RawGff b;
        const quint32 r = b.add_struct(0xFFFFFFFF);
        b.loc_string(r, "FirstName", "Aria");
        // The three entries are struct indexes, 4 bytes each, at the very end of the file. Cutting
        // 3 bytes off leaves the last index incomplete while the count still says 3.
        b.list(r, "FeatList", {0, 0, 0});
        const Bytes bytes = b.build();
        return bytes.left(bytes.size() - 3);
    };
    auto huge_list = [] {
        RawGff b;
        const quint32 r = b.add_struct(0xFFFFFFFF);
        // An empty list consists of its count alone, which is thus the last 4 bytes of the file
        // and can be patched from the end.
        b.field(r, "ItemList", GffType::List, b.list_data({}));
        Bytes bytes = b.build();
        patch_u32(bytes, bytes.size() - 4, 0xFFFFFFFF);  // the list's count
        return bytes;
    };
    // Two stages log differently: a fault in the file's size or header is an error in parsing,
    // while one met later, on the way through the fields, is an error in reading.
    const QString parse = QStringLiteral("error ") + LOGGER + QStringLiteral(" Error parsing BIC file ");
    const QString walk = QStringLiteral("error ") + LOGGER + QStringLiteral(" Error reading in-memory BIC ");
    struct Case {
        const char* what;
        Bytes bytes;
        QString error;  // the start of the placeholder's error text; empty for a valid summary
        QString log;
    } cases[] = {
        {"10 bytes", Bytes(10, 'x'), "File too small to be a valid GFF file",
         parse + "saves/hero.bic: File too small to be a valid GFF file"},
        {"V3.3", RawGff().build("BIC ", "V3.3"), "Unsupported GFF version 'V3.3' (expected 'V3.2')", parse},
        {"bags 8 deep", nested_bags(8), "", ""},
        {"bags 9 deep", nested_bags(9), "Item containers nest deeper than 8 levels", walk},
        {"bag in itself", self_nesting(), "Item struct 1 holds itself: its containers form a cycle", walk},
        {"bags shared sixteen ways", shared_bags(), "The file's structs share data", walk},
        {"list truncated", truncated_list(), "Unexpected end of data", walk},
        {"list count 2^32-1", huge_list(), "Unexpected end of data", walk},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const CharacterInfo info = BicFileReader().read_bytes(c.bytes, QStringLiteral("saves/hero.bic"));
        // The one row with an empty error is the nesting that is just allowed; it must also leave
        // the log empty.
        if (c.error.isEmpty()) {
            EXPECT_TRUE(info.is_valid) << c.what << ": " << info.error_message.toStdString();
            EXPECT_TRUE(described(log).isEmpty()) << c.what;
            continue;
        }
        EXPECT_FALSE(info.is_valid) << c.what;
        EXPECT_TRUE(info.error_message.startsWith(c.error)) << c.what << ": " << info.error_message.toStdString();
        // Nothing partial: the placeholder's fixed values, not what was read before the fault.
        EXPECT_EQ(info.name, QStringLiteral("hero")) << c.what;
        EXPECT_EQ(info.level, 1);
        EXPECT_EQ(info.race_id, 6);
        EXPECT_EQ(info.gender, Gender::MALE);
        EXPECT_EQ(info.experience, 0);
        EXPECT_EQ(info.alignment_good_evil, 50);
        EXPECT_EQ(info.alignment_lawful_chaotic, 50);
        EXPECT_EQ(info.hit_points, 10);
        EXPECT_TRUE(info.classes.empty());
        EXPECT_TRUE(info.inventory_items.empty());
        // ASSERT, since the next lines take element 0. It also makes sure that a fault deep in
        // nested items is logged once and not again at each level.
        ASSERT_EQ(described(log).size(), 1) << c.what;
        EXPECT_TRUE(described(log)[0].startsWith(c.log)) << c.what << ": " << described(log)[0].toStdString();
        // The log line ends with the text that the caller gets in error_message, so the two can be
        // matched.
        EXPECT_TRUE(described(log)[0].endsWith(info.error_message)) << c.what;
    }
}

// Tells apart the two ways to fail: no value if nothing exists at the path, a placeholder if
// something is there but cannot be used. Each capture sits in a block of its own, so its lines are
// counted apart from those of the other steps.
TEST(BicFileReader, ReadFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.bic"));
    {
        LogCapture log;
        EXPECT_EQ(BicFileReader().read_file(missing), std::nullopt);
        EXPECT_EQ(described(log), QStringList{QStringLiteral("error ") + LOGGER +
                                           QStringLiteral(" BIC file does not exist: ") + missing});
    }

    RawGff b;
    const quint32 r = b.add_struct(0xFFFFFFFF);
    b.loc_string(r, "FirstName", "Aria");
    const QString good = dir.filePath(QStringLiteral("aria.bic"));
    QFile out(good);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(b.build());
    // The file must be closed before it is read by path; until then the bytes may still sit in
    // QFile's buffer.
    out.close();
    const std::optional<CharacterInfo> info = BicFileReader().read_file(good);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->is_valid);
    EXPECT_EQ(info->name, QStringLiteral("Aria"));

    const QString tiny = dir.filePath(QStringLiteral("tiny.bic"));
    QFile tiny_file(tiny);
    ASSERT_TRUE(tiny_file.open(QIODevice::WriteOnly));
    tiny_file.write("0123456789");
    tiny_file.close();
    {
        LogCapture log;
        const std::optional<CharacterInfo> placeholder = BicFileReader().read_file(tiny);
        ASSERT_TRUE(placeholder.has_value());
        EXPECT_FALSE(placeholder->is_valid);
        EXPECT_EQ(placeholder->name, QStringLiteral("tiny"));
        // The whole line is compared here: the full path goes into the log, while the
        // placeholder's name is just the stem.
        EXPECT_EQ(described(log), QStringList{QStringLiteral("error ") + LOGGER + QStringLiteral(" Error parsing BIC file ") +
                                           tiny + QStringLiteral(": File too small to be a valid GFF file")});
    }

    // A sparse file far larger than any character: refused at once, with nothing read.
    const QString huge = dir.filePath(QStringLiteral("huge.bic"));
    QFile huge_file(huge);
    ASSERT_TRUE(huge_file.open(QIODevice::WriteOnly));
    huge_file.write(b.build());
    // 2 shifted by 30 is 2147483648 bytes, one more than a 32-bit int can hold, hence the qint64.
    // The file starts with the same good character as aria.bic, so its size is the reason for the
    // refusal.
    ASSERT_TRUE(huge_file.resize(qint64(2) << 30));
    huge_file.close();
    {
        LogCapture log;
        const std::optional<CharacterInfo> placeholder = BicFileReader().read_file(huge);
        ASSERT_TRUE(placeholder.has_value());
        EXPECT_FALSE(placeholder->is_valid);
        EXPECT_TRUE(placeholder->error_message.contains(QStringLiteral("too large")))
            << placeholder->error_message.toStdString();
        EXPECT_EQ(described(log).size(), 1);
    }

    // A path that exists but cannot be read as a file: the placeholder, not absent.
    const QString folder = dir.filePath(QStringLiteral("folder.bic"));
    ASSERT_TRUE(QDir().mkdir(folder));
    {
        LogCapture log;
        const std::optional<CharacterInfo> placeholder = BicFileReader().read_file(folder);
        ASSERT_TRUE(placeholder.has_value());
        EXPECT_FALSE(placeholder->is_valid);
        EXPECT_EQ(placeholder->name, QStringLiteral("folder"));
        ASSERT_EQ(described(log).size(), 1);
        // Only the start is compared, up to the colon after the path; the reason that follows is
        // left open.
        EXPECT_TRUE(described(log)[0].startsWith(QStringLiteral("error ") + LOGGER +
                                               QStringLiteral(" Error reading BIC file ") + folder + ": "))
            << described(log)[0].toStdString();
    }
}

TEST(BicFileReader, LevelTableAndNames)
{
    // Index 0 belongs to level 1, so the entry at index n is what level n + 1 needs: index 1 holds
    // 1000 for level 2, index 3 holds 6000 for level 4.
    EXPECT_EQ(BicFileReader::LEVEL_XP.front(), 0);
    EXPECT_EQ(BicFileReader::LEVEL_XP[1], 1000);
    EXPECT_EQ(BicFileReader::LEVEL_XP[3], 6000);
    EXPECT_EQ(BicFileReader::LEVEL_XP.back(), 1770000);
    // A level is reached at exactly its threshold: 999 is still level 1 and 1000 is level 2.
    // Negative experience gives 0, a level no character has, and values beyond the table stay at
    // 60.
    const std::pair<qint64, int> from_xp[] = {{-1, 0}, {0, 1}, {999, 1}, {1000, 2}, {1769999, 59}, {1770000, 60},
                                              {1LL << 40, 60}};
    for (const auto& [xp, level] : from_xp)
        EXPECT_EQ(BicFileReader::get_level_from_xp(xp), level) << xp;
    // Not the inverse of get_level_from_xp: it gives the experience at which the level after this
    // one begins, so 1 gives 1000 and 59 gives 1770000. Levels below 1 give 0, and from 60 on the
    // last entry is repeated.
    const std::pair<qint64, qint64> for_level[] = {{-5, 0}, {0, 0}, {1, 1000}, {59, 1770000}, {60, 1770000},
                                                   {1000, 1770000}};
    for (const auto& [level, xp] : for_level)
        EXPECT_EQ(BicFileReader::get_xp_for_level(level), xp) << level;

    EXPECT_EQ(get_race_name(4), QStringLiteral("Half Elf"));
    EXPECT_EQ(get_race_name(19), QStringLiteral("Magical Beast"));
    EXPECT_EQ(get_race_name(29), QStringLiteral("Ooze"));
    // The ids have gaps. An id without a name, 21 here, gets a text with its number instead of an
    // empty one.
    EXPECT_EQ(get_race_name(21), QStringLiteral("Race 21"));
    EXPECT_EQ(get_race_name(-1), QStringLiteral("Race -1"));
    EXPECT_EQ(get_class_name(32), QStringLiteral("Champion Of Torm"));
    EXPECT_EQ(get_class_name(41), QStringLiteral("Purple Dragon Knight"));
    EXPECT_EQ(get_class_name(39), QStringLiteral("Class 39"));
    EXPECT_EQ(get_gender_name(0), QStringLiteral("Male"));
    EXPECT_EQ(get_gender_name(1), QStringLiteral("Female"));
    EXPECT_EQ(get_gender_name(2), QStringLiteral("Other"));
    EXPECT_EQ(get_gender_name(7), QStringLiteral("Other"));
    // Both axes split the same way: 67 and up is lawful or good, 33 to 66 is neutral, 32 and below
    // is chaotic or evil. The rows sit on those borders, and neutral on both axes reads "True
    // Neutral". Law comes first in the call, good second.
    struct Alignment {
        qint64 law_chaos, good_evil;
        const char* title;
    } alignments[] = {
        {100, 100, "Lawful Good"}, {67, 0, "Lawful Evil"},  {66, 67, "Neutral Good"}, {33, 66, "True Neutral"},
        {32, 50, "Chaotic Neutral"}, {0, 32, "Chaotic Evil"}, {50, 33, "True Neutral"},
    };
    for (const Alignment& a : alignments)
        EXPECT_EQ(get_alignment_title(a.law_chaos, a.good_evil), QString::fromLatin1(a.title))
            << a.law_chaos << "/" << a.good_evil;
    EXPECT_EQ(equip_slot_name(1), QStringLiteral("Head"));
    // 65536 is 2^16, the bit just below the skin slot tested above.
    EXPECT_EQ(equip_slot_name(65536), QStringLiteral("Creature Weapon B"));
    EXPECT_EQ(equip_slot_name(-1), QStringLiteral("Slot -1"));
}

// Every real character file gives a summary that agrees with the file's own lists: a DM holds
// no feats and a character may wear nothing, so the summary is judged against what the file
// holds, read as a tree.
TEST(BicFileReader, CorpusCharactersReadWhole)
{
    CORPUS_SKIP_IF_ABSENT("gff");
    int files = 0;
    for (const QString& path : corpus::files({QStringLiteral("gff")}, {QStringLiteral(".bic")})) {
        // Names the file in each failure message. An ASSERT that fails inside the loop ends the
        // whole test, so later files are then not looked at.
        SCOPED_TRACE(corpus::display_name(path).toStdString());
        ++files;
        const std::optional<CharacterInfo> info = BicFileReader().read_file(path);
        ASSERT_TRUE(info.has_value());
        ASSERT_TRUE(info->is_valid) << info->error_message.toStdString();
        // The file is read a second time with the general GFF reader, which gives the tree that
        // the summary is compared with.
        const Gff gff = read_gff(corpus::read(path));
        const GffStruct& root = gff.root;
        // A missing list comes back as an empty vector, so the loops below treat it like a list
        // with no elements.
        const auto list = [&](const char* label) {
            const GffList* l = root.get_list(label);
            return l ? l->structs : std::vector<GffStruct>();
        };
        EXPECT_FALSE(info->name.isEmpty());

        std::vector<ClassLevel> classes;
        qint64 level = 0;
        // The same rule as in the made-up files: no integer Class, no entry; no integer
        // ClassLevel, level 0.
        for (const GffStruct& c : list("ClassList"))
            if (const auto id = c.get_int("Class")) {
                classes.push_back({*id, c.get_int("ClassLevel").value_or(0)});
                level += classes.back().level;
            }
        EXPECT_EQ(info->classes, classes);
        // With a sum of 0 the level comes from the experience, which this tree does not recompute;
        // then just the lower bound below is checked.
        if (level > 0) {
            EXPECT_EQ(info->level, level);
        }
        EXPECT_GE(info->level, 1);

        std::vector<qint64> feats;
        for (const GffStruct& f : list("FeatList"))
            if (const auto id = f.get_int("Feat");
                id && std::find(feats.begin(), feats.end(), *id) == feats.end())
                feats.push_back(*id);
        EXPECT_EQ(info->feat_ids, feats);

        const std::vector<GffStruct> skills = list("SkillList");
        // Sizes must agree before the loop, which uses one index for both vectors.
        ASSERT_EQ(info->skill_ranks.size(), skills.size());
        for (std::size_t i = 0; i < skills.size(); ++i)
            EXPECT_EQ(info->skill_ranks[i], skills[i].get_int("Rank").value_or(0)) << "skill " << i;

        std::size_t abilities = 0;
        for (const char* label : {"Str", "Dex", "Con", "Int", "Wis", "Cha"})
            if (const GffField* f = root.field(label); f && f->type == GffType::Byte) {
                ++abilities;
                EXPECT_EQ(info->abilities.at(QString::fromLatin1(label)), *root.get_int(label)) << label;
            }
        EXPECT_EQ(info->abilities.size(), abilities);

        const std::vector<GffStruct> worn = list("Equip_ItemList");
        ASSERT_EQ(info->equipped_items.size(), worn.size());
        for (std::size_t i = 0; i < worn.size(); ++i) {
            EXPECT_EQ(info->equipped_items[i].slot, worn[i].struct_type);
            // The "Slot " prefix is the fallback for an unknown slot, so on real files it would
            // mean that the table of names lacks an entry.
            EXPECT_FALSE(info->equipped_items[i].slot_name.startsWith(QStringLiteral("Slot ")))
                << info->equipped_items[i].slot;
        }

        const std::vector<GffStruct> carried = list("ItemList");
        ASSERT_EQ(info->inventory_items.size(), carried.size());
        for (std::size_t i = 0; i < carried.size(); ++i) {
            const InventoryItem& item = info->inventory_items[i];
            EXPECT_FALSE(item.name.isEmpty());
            const GffList* inside = carried[i].get_list("ItemList");
            // Counts direct contents only; items deeper down are not compared here.
            EXPECT_EQ(item.contents.size(), inside ? inside->structs.size() : 0u) << item.name.toStdString();
            const GffList* props = carried[i].get_list("PropertiesList");
            EXPECT_EQ(item.properties.size(), props ? props->structs.size() : 0u) << item.name.toStdString();
        }
    }
    // Without this, a corpus that has the folder but no characters would pass with nothing
    // checked.
    if (files == 0) GTEST_SKIP() << "no .bic files";
}

// A German character: its Windows-1252 text reads as the game shows it, and
// localized strings give their first substring whatever its language.
TEST(BicFileReader, CorpusGermanCharacter)
{
    const QString path = corpus::find(QStringLiteral("gff/keriiherbstwind.bic"));
    if (path.isEmpty())
        GTEST_SKIP() << "gff/keriiherbstwind.bic is absent";
    const std::optional<CharacterInfo> info = BicFileReader().read_file(path);
    ASSERT_TRUE(info && info->is_valid);

    EXPECT_EQ(info->name, QStringLiteral("Kerii Herbstwind"));
    EXPECT_EQ(info->gender, Gender::FEMALE);
    EXPECT_EQ(info->race_id, 6);
    EXPECT_EQ(info->classes, (std::vector<ClassLevel>{{3, 9}}));
    // Agrees with the single class entry, cleric or not, whose level is 9.
    EXPECT_EQ(info->level, 9);
    EXPECT_EQ(info->experience, 37898);
    EXPECT_EQ(info->alignment_good_evil, 85);
    EXPECT_EQ(info->alignment_lawful_chaotic, 50);
    EXPECT_EQ(info->hit_points, 81);
    EXPECT_EQ(info->current_hit_points, 72);
    EXPECT_EQ(info->portrait_resref, QStringLiteral("kerii"));
    EXPECT_EQ(info->deity, QStringLiteral("Mielikki"));
    EXPECT_EQ(info->age, 21);
    EXPECT_EQ(info->armor_class, 16);
    EXPECT_EQ(info->base_attack_bonus, 6);
    EXPECT_EQ(info->save_fortitude, 7);
    EXPECT_EQ(info->save_reflex, 5);
    EXPECT_EQ(info->save_will, 10);
    EXPECT_EQ(info->abilities.at(QStringLiteral("Wis")), 18);
    // An empty description is normal and must not make the file invalid.
    EXPECT_EQ(info->biography, QString());
    EXPECT_EQ(info->feat_ids.size(), 19u);
    EXPECT_EQ(info->skill_ranks.size(), 29u);
    EXPECT_EQ(info->skill_ranks[0], 10);
    EXPECT_EQ(info->spell_ids.size(), 20u);
    EXPECT_EQ(info->spell_ids.front(), 100);
    EXPECT_EQ(info->spell_levels.at(100), 0);
    EXPECT_EQ(info->spell_levels.at(179), 5);

    ASSERT_EQ(info->equipped_items.size(), 4u);
    EXPECT_EQ(info->equipped_items[0].slot_name, QStringLiteral("Chest"));
    EXPECT_EQ(info->equipped_items[0].item.name, QStringLiteral("(unnamed: nw_aarcl012)"));
    // This item has no name text of its own, so its StrRef is kept and the name is the placeholder
    // built from the resref.
    EXPECT_EQ(info->equipped_items[0].item.name_strref, 12844);
    EXPECT_EQ(info->equipped_items[3].slot_name, QStringLiteral("Arrows"));
    EXPECT_EQ(info->equipped_items[3].item.name, QStringLiteral("Pfeile (aus Eibe) mit Eisenspitze"));
    EXPECT_EQ(info->equipped_items[3].item.name_strref, -1);  // it has name text beside StrRef 1517

    // Top-level items only: what lies in the two bags checked below is not among the 41.
    ASSERT_EQ(info->inventory_items.size(), 41u);
    // The escape is a single character, which the file holds as one Windows-1252 byte. Read as
    // UTF-8, that byte would not give this letter.
    EXPECT_EQ(info->inventory_items[9].name, QStringLiteral("RP-Stab f\u00fcr Tiere"));
    // its only substring is the German one (id 4)
    EXPECT_EQ(info->inventory_items[10].name, QStringLiteral("Die trauernden Stimmen des Vordrorns"));
    const InventoryItem& rune_bag = info->inventory_items[23];
    EXPECT_EQ(rune_bag.name, QStringLiteral("Runenbeutel"));
    ASSERT_EQ(rune_bag.contents.size(), 1u);
    EXPECT_EQ(rune_bag.contents[0].name, QStringLiteral("Rune"));
    EXPECT_EQ(rune_bag.contents[0].description, QString());  // two empty substrings, ids 4 and 0
    EXPECT_EQ(rune_bag.contents[0].property_count(), 4);
    const InventoryItem& purse = info->inventory_items[24];
    EXPECT_EQ(purse.name, QStringLiteral("M\u00fcnzbeutel"));
    // The order inside a container is that of its list, so fixed positions can be checked.
    ASSERT_EQ(purse.contents.size(), 9u);
    EXPECT_EQ(purse.contents[4].name, QStringLiteral("Goldl\u00f6we"));
    EXPECT_EQ(purse.contents[8].name, QStringLiteral("Handelsbrief des Harmonium"));
    EXPECT_EQ(info->inventory_items[28].stack_size, 100);
    EXPECT_EQ(info->inventory_items[28].properties, (std::vector<ItemProperty>{{16, 1, 4, 2, 255, 0}}));
}
