/*
 * Builds a made-up save game at several stages of its story and writes it out as a complete user
 * folder. parts() gathers one stage in memory: areas, module data, factions, player file, location
 * and picture, with the progress in them derived from the stage number so that they fit together.
 * write_user_dir() goes through the stages, lets write_save_folder() pack and write each one, adds
 * an older backup of the second save and renames the finished folder into place. Folder times and
 * the backup's name come from the clock; the rest of the content depends on the stage alone.
 */
#include "support/demo_save.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "support/gff_fields.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace brinmarch;
using namespace gff_fields;

namespace demo_save
{

namespace
{

// Ids from the base game's tables, so names resolve when the game is installed.
namespace ids
{
constexpr int FIGHTER = 4, WIZARD = 10;
constexpr int LONGSWORD = 1, ARMOR = 16, BELT = 21, MISC_SMALL = 24, POTION = 49, RING = 52, BAG = 66,
              BOOK = 74, SCROLL = 75, GEM = 77;
} // namespace ids

// What differs from one item to the next; item() fills in the rest with fixed values. The two
// defaulted members stand last so that a plain single item can leave them out, but an item with
// properties has to spell out its stack of 1 first.
struct ItemSpec {
    std::int64_t object_id;
    const char* name;
    const char* tag;
    const char* resref;
    int base_item;
    int cost;
    int stack = 1;
    std::vector<GffStruct> properties = {};
};

// Builds an item for whichever list will hold it. The struct type is left to the caller because it
// carries meaning in Equip_ItemList, while carried items, store stock and chest contents here all
// use 0. x and y are the place in the inventory grid and matter only where several items share a
// container.
GffStruct item(std::uint32_t struct_type, const ItemSpec& spec, int x = 0, int y = 0)
{
    GffStruct s(struct_type);
    s.set("ObjectId", dword(spec.object_id));
    s.set("BaseItem", integer(spec.base_item));
    s.set("LocalizedName", loc(spec.name));
    s.set("Description", loc(""));
    s.set("DescIdentified", loc(""));
    s.set("Tag", text(spec.tag));
    s.set("TemplateResRef", resref(spec.resref));
    s.set("StackSize", word(spec.stack));
    s.set("Charges", byte(0));
    s.set("Cost", dword(spec.cost));
    s.set("AddCost", dword(0));
    s.set("Identified", byte(1));
    s.set("Plot", byte(0));
    s.set("Stolen", byte(0));
    s.set("Cursed", byte(0));
    s.set("Repos_PosX", word(x));
    s.set("Repos_Posy", word(y));
    s.set("PropertiesList", GffField::list(GffList(spec.properties)));
    return s;
}

// The type number has to agree with the kind of field passed as value, as nothing here checks it:
// the callers pair 1 with an integer, 2 with a float and 3 with a string.
GffStruct variable(const char* name, int type, GffField value)
{
    GffStruct v(0);
    v.set("Name", text(name));
    v.set("Type", dword(type));
    v.set("Value", std::move(value));
    return v;
}

// Serves both the known and the memorised lists of a caster. A spell given twice makes two
// entries, which for a memorised list means two prepared uses: {107, 107, 102} fills three slots
// with two different spells.
GffList spell_list(std::initializer_list<int> spells, bool memorised)
{
    GffList list;
    for (int spell : spells) {
        GffStruct s(3);
        s.set("Spell", word(spell));
        s.set("SpellFlags", byte(1));
        s.set("SpellMetaMagic", byte(0));
        // Only a prepared spell can be ready or spent, so entries of a known list go without this
        // field.
        if (memorised) s.set("Ready", byte(1));
        list.structs.push_back(std::move(s));
    }
    return list;
}

// Builds the whole character for one stage. parts() uses it twice, as the root of the player file
// and as the entry in the module's player list, so a change made here reaches both copies.
GffStruct player(int stage)
{
    GffStruct p(0xFFFFFFFF);
    p.set("ObjectId", dword(0x7F000001));
    p.set("FirstName", loc("Maren"));
    p.set("LastName", loc("Ashgrove"));
    p.set("Description", loc("A sellsword from the Sword Coast who took up the Art after a shipwreck."));
    p.set("Tag", text(""));
    p.set("Race", byte(6)); // human
    p.set("Subrace", text(""));
    p.set("Deity", text("Tymora"));
    p.set("Gender", byte(1));
    p.set("GoodEvil", byte(70));
    p.set("LawfulChaotic", byte(45));
    p.set("Age", integer(27));
    for (auto [label, value] : {std::pair{"Str", 15}, std::pair{"Dex", 14}, std::pair{"Con", 14},
                                std::pair{"Int", 16}, std::pair{"Wis", 10}, std::pair{"Cha", 8}})
        p.set(label, byte(value));
    // 62 is the sum of the hit dice written to LvlStatList below: five levels of 10 and three of
    // 4. Change the levels and this number has to follow.
    p.set("HitPoints", short_int(62));
    p.set("MaxHitPoints", short_int(62));
    // The middle stage shows a wounded character, at 41 of 62; the backup made in write_user_dir
    // lowers this further to 23.
    p.set("CurrentHitPoints", short_int(stage == 1 ? 41 : 62));
    p.set("NaturalAC", byte(0));
    p.set("RefSaveThrow", GffField::integer(GffType::Char, 0));
    p.set("WillSaveThrow", GffField::integer(GffType::Char, 0));
    p.set("FortSaveThrow", GffField::integer(GffType::Char, 0));
    // Gives 28000, 30600 and 33200 for stages 0 to 2. All three lie in the range of an
    // eighth-level character, from 28000 to below 36000, and so agree with the eight levels below.
    p.set("Experience", dword(28000 + 2600 * stage));
    p.set("Gold", dword(1240 + 1730 * stage));
    p.set("Portrait", resref("po_hu_f_05_"));
    p.set("SoundSetFile", word(139));
    p.set("Appearance_Type", word(6));
    p.set("Phenotype", integer(0));
    p.set("StartingPackage", byte(4));
    p.set("SkillPoints", word(0));
    p.set("MovementRate", byte(0));

    // The class levels here, 5 and 3, must add up to the entries of LvlStatList and split between
    // the classes in the same way.
    GffList classes;
    GffStruct fighter(2);
    fighter.set("Class", integer(ids::FIGHTER));
    fighter.set("ClassLevel", short_int(5));
    classes.structs.push_back(fighter);
    GffStruct wizard(2);
    wizard.set("Class", integer(ids::WIZARD));
    wizard.set("ClassLevel", short_int(3));
    wizard.set("School", byte(0));
    wizard.set("KnownList0", GffField::list(spell_list({37, 100, 144, 151}, false)));
    wizard.set("KnownList1", GffField::list(spell_list({107, 102, 165, 417, 10, 86}, false)));
    wizard.set("KnownList2", GffField::list(spell_list({192, 115, 9}, false)));
    // Each memorised list draws only on spells in the known list of the same number, so a spell
    // added here needs to be added there as well.
    wizard.set("MemorizedList0", GffField::list(spell_list({37, 144, 144, 151}, true)));
    wizard.set("MemorizedList1", GffField::list(spell_list({107, 107, 102}, true)));
    wizard.set("MemorizedList2", GffField::list(spell_list({192, 9}, true)));
    classes.structs.push_back(wizard);
    p.set("ClassList", GffField::list(std::move(classes)));

    // Level by level: what each level took, as the game records it.
    GffList levels;
    // Levels 0 to 4 are the fighter's and 5 to 7 the wizard's. The order of the list is the order
    // in which the levels were taken.
    for (int level = 0; level < 8; ++level) {
        GffStruct l(0);
        l.set("LvlStatClass", byte(level < 5 ? ids::FIGHTER : ids::WIZARD));
        l.set("LvlStatHitDie", byte(level < 5 ? 10 : 4));
        l.set("SkillPoints", word(0));
        l.set("SkillList", GffField::list({}));
        l.set("FeatList", GffField::list({}));
        levels.structs.push_back(std::move(l));
    }
    p.set("LvlStatList", GffField::list(std::move(levels)));

    // All 28 skills in skills.2da order.
    const int ranks[28] = {0, 4, 0, 8, 0, 2, 3, 6, 0, 0, 0, 0, 0, 0,
                           4, 0, 6, 3, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
    // An entry has no skill number of its own: its place in the list is the skill. Ranks of 0 are
    // therefore written too, since leaving one out would move all later ranks to the wrong skill.
    GffList skills;
    for (int rank : ranks) {
        GffStruct s(0);
        s.set("Rank", byte(rank));
        skills.structs.push_back(std::move(s));
    }
    p.set("SkillList", GffField::list(std::move(skills)));

    // Armour and weapon proficiencies, shields, fighter bonus feats, wizard's scribe scroll.
    GffList feats;
    // The struct is appended first and then filled through back(), two steps that the comma keeps
    // in order within the one loop statement.
    for (int feat : {2, 3, 4, 32, 45, 46, 51, 106, 28, 6, 10, 945, 40, 169})
        feats.structs.push_back(GffStruct(1)), feats.structs.back().set("Feat", word(feat));
    p.set("FeatList", GffField::list(std::move(feats)));

    // The pack is an item with an ItemList of its own. It is filled before the player's ItemList
    // is put together, because that list takes a copy and would miss anything added to the pack
    // afterwards. The potions in it grow with the stage: 3, 4, then 5.
    GffStruct bag = item(0, {104, "Adventurer's Pack", "demo_pack", "nw_it_contain006", ids::BAG, 50}, 0, 0);
    bag.set("ItemList",
            GffField::list(GffList({
                item(0,
                     {105, "Potion of Cure Moderate Wounds", "NW_IT_MPOTION020", "nw_it_mpotion020",
                      ids::POTION, 150, 3 + stage},
                     0, 0),
                item(0, {106, "Scroll of Fireball", "NW_IT_SPARSCR310", "nw_it_sparscr310", ids::SCROLL, 375},
                     1, 0),
                item(0, {107, "Fire Opal", "NW_IT_GEM009", "nw_it_gem009", ids::GEM, 1500}, 2, 0),
                item(0, {108, "Thieves' Tools +1", "NW_IT_PICKS001", "nw_it_picks001", ids::MISC_SMALL, 60},
                     3, 0),
            })));
    // The x values give each item its own column, counted separately in each container: the pack
    // and the potions inside it can both stand at 0, 0. Object ids, by contrast, are kept
    // different across player, store, chests and merchant.
    p.set("ItemList",
          GffField::list(GffList({
              bag,
              item(0, {101, "Spellbook of Maren", "demo_spellbook", "demo_spellbook", ids::BOOK, 1}, 2, 0),
              item(0,
                   {102,
                    "Ring of Protection +1",
                    "NW_IT_MRING028",
                    "nw_it_mring028",
                    ids::RING,
                    1800,
                    1,
                    {item_property(1, 0, 2, 1)}},
                   4, 0),
              item(0,
                   {103,
                    "Belt of Agility +2",
                    "demo_belt",
                    "demo_belt",
                    ids::BELT,
                    4000,
                    1,
                    {item_property(0, 1, 1, 2)}},
                   5, 0),
          })));
    // In this list the struct type tells the slot an item is worn in, so the longsword carries 16
    // and the chainmail 2 instead of the 0 of carried items. Two entries with the same type would
    // claim the same slot.
    p.set("Equip_ItemList", GffField::list(GffList({
                                item(16, {110,
                                          "Longsword +1",
                                          "NW_WSWMLS002",
                                          "nw_wswmls002",
                                          ids::LONGSWORD,
                                          2315,
                                          1,
                                          {item_property(6, 0, 2, 1)}}),
                                item(2, {111, "Chainmail", "NW_AARCL004", "nw_aarcl004", ids::ARMOR, 150}),
                            })));
    p.set("EffectList", GffField::list({}));
    p.set("PerceptionList", GffField::list({}));
    p.set("VarTable", GffField::list(GffList({variable("nTimesDied", 1, integer(stage))})));
    return p;
}

// Only the merchant's gold changes with the stage, from 5000 to 4600 to 4200; the stock stays the
// same throughout.
GffStruct store(int stage)
{
    GffStruct s(11);
    s.set("LocName", loc("Brannoc's Chandlery"));
    s.set("Tag", text("store_brannoc"));
    s.set("ResRef", resref("store_brannoc"));
    s.set("MarkUp", integer(120));
    s.set("MarkDown", integer(40));
    s.set("StoreGold", integer(5000 - 400 * stage));
    s.set("MaxBuyPrice", integer(-1));
    s.set("IdentifyPrice", integer(100));
    s.set("BlackMarket", byte(0));
    s.set("BM_MarkDown", integer(25));
    s.set("XPosition", real(31.5f));
    s.set("YPosition", real(18.25f));
    s.set("ZPosition", real(0.0f));
    // The five pages of a store: armour, miscellaneous, potions, rings, weapons.
    GffList pages;
    // A page is known by its position. The empty fourth entry stands for the rings page and has to
    // stay, or the weapons would slip from index 4 to index 3.
    const std::vector<std::vector<GffStruct>> page_items = {
        {item(0, {211, "Studded Leather", "NW_AARCL002", "nw_aarcl002", ids::ARMOR, 25})},
        {item(0, {212, "Healer's Kit +3", "NW_IT_MEDKIT003", "nw_it_medkit003", 39, 150})},
        {item(0, {213, "Potion of Cure Light Wounds", "NW_IT_MPOTION001", "nw_it_mpotion001", ids::POTION, 50,
                  5}),
         item(0, {214, "Potion of Lesser Restoration", "NW_IT_MPOTION011", "nw_it_mpotion011", ids::POTION,
                  90})},
        {},
        {item(0, {215, "Longsword", "NW_WSWLS001", "nw_wswls001", ids::LONGSWORD, 15}),
         item(0,
              {216, "Dagger +1", "NW_WSWMDG002", "nw_wswmdg002", 22, 2302, 1, {item_property(6, 0, 2, 1)}})},
    };
    for (size_t i = 0; i < page_items.size(); ++i) {
        // The struct type repeats the page's index, 0 to 4. Braces are used because parentheses
        // around this cast would declare a function instead of a variable.
        GffStruct page{std::uint32_t(i)};
        page.set("ItemList", GffField::list(GffList(page_items[i])));
        pages.structs.push_back(std::move(page));
    }
    s.set("StoreList", GffField::list(std::move(pages)));
    s.set("VarTable", GffField::list({}));
    return s;
}

// Position and appearance are fixed, which is enough for one chest in each area. An empty items
// vector is fine and gives a chest with an empty ItemList.
GffStruct chest(const char* tag, const char* name, std::vector<GffStruct> items)
{
    GffStruct c(9);
    c.set("Tag", text(tag));
    c.set("LocName", loc(name));
    c.set("TemplateResRef", resref("plc_chest1"));
    c.set("Appearance", dword(26));
    c.set("HasInventory", byte(1));
    c.set("Useable", byte(1));
    c.set("Locked", byte(0));
    c.set("Plot", byte(0));
    c.set("X", real(12.0f));
    c.set("Y", real(40.5f));
    c.set("Z", real(0.0f));
    c.set("ItemList", GffField::list(GffList(std::move(items))));
    c.set("VarTable", GffField::list({}));
    return c;
}

GffStruct merchant()
{
    GffStruct c(4);
    c.set("ObjectId", dword(401));
    c.set("FirstName", loc("Brannoc"));
    c.set("LastName", loc(""));
    c.set("Tag", text("npc_brannoc"));
    c.set("TemplateResRef", resref("npc_brannoc"));
    c.set("Race", byte(4)); // halfling
    c.set("Gender", byte(0));
    c.set("Str", byte(9));
    c.set("CurrentHitPoints", short_int(8));
    c.set("MaxHitPoints", short_int(8));
    c.set("FactionID", word(2)); // merchant
    c.set("ItemList", GffField::list({}));
    c.set("Equip_ItemList", GffField::list({}));
    c.set("VarTable", GffField::list({}));
    return c;
}

// Makes both areas from one description, with market choosing between the two sets of values. The
// lists without content are still written, so both areas have the same fields and a reader finds
// an empty list instead of a missing one.
save_builder::Area area(const char* resref_text, const char* name, bool market, int stage)
{
    save_builder::Area a;
    a.resref = QString::fromLatin1(resref_text);
    a.are.file_type = "ARE ";
    a.are.root.set("Name", loc(name));
    a.are.root.set("Tag", text(resref_text));
    a.are.root.set("ResRef", resref(resref_text));
    a.are.root.set("Width", integer(market ? 6 : 4));
    a.are.root.set("Height", integer(market ? 6 : 4));
    a.are.root.set("Flags", dword(market ? 2 : 0));
    a.are.root.set("Version", dword(3));
    a.are.root.set("DayNightCycle", byte(1));
    a.are.root.set("IsNight", byte(0));
    a.are.root.set("Tileset", resref(market ? "tcn01" : "ttr01"));

    a.git.file_type = "GIT ";
    GffStruct props(100);
    props.set("AmbientSndDay", integer(market ? 29 : 54));
    props.set("AmbientSndNight", integer(market ? 30 : 55));
    props.set("MusicDay", integer(market ? 12 : 3));
    a.git.root.set("AreaProperties", GffField::structure(props));
    a.git.root.set("Creature List", GffField::list(market ? GffList({merchant()}) : GffList()));
    a.git.root.set("Door List", GffField::list({}));
    a.git.root.set("Encounter List", GffField::list({}));
    a.git.root.set("List", GffField::list({}));
    // The lighthouse chest holds the lens and a potion at stages 0 and 1. At stage 2 neither
    // branch runs and the chest is left empty, as if the player had taken them; the crate at the
    // market always holds its 85 gold pieces.
    std::vector<GffStruct> chest_items;
    if (market)
        chest_items = {item(0, {301, "Gold Piece", "NW_IT_GOLD001", "nw_it_gold001", 76, 1, 85})};
    else if (stage < 2)
        chest_items = {
            item(0, {302, "Lens of the Lighthouse", "demo_lens", "demo_lens", ids::GEM, 300}),
            item(0, {303, "Potion of Darkvision", "NW_IT_MPOTION021", "nw_it_mpotion021", ids::POTION, 200})};
    a.git.root.set(
        "Placeable List",
        GffField::list(GffList({chest(market ? "chest_docks" : "chest_keeper",
                                      market ? "Dockside Crate" : "Keeper's Chest", chest_items)})));
    a.git.root.set("SoundList", GffField::list({}));
    a.git.root.set("StoreList", GffField::list(market ? GffList({store(stage)}) : GffList()));
    a.git.root.set("TriggerList", GffField::list({}));
    a.git.root.set("WaypointList", GffField::list({}));
    // Counts visits so that they fit the story: the market goes 1, 2, 3 over the stages, while the
    // lighthouse starts at 0 and goes 1, 2.
    a.git.root.set("VarTable",
                   GffField::list(GffList({variable("nVisited", 1, integer(market ? 1 + stage : stage))})));
    return a;
}

Gff repute()
{
    Gff r;
    r.file_type = "FAC ";
    GffList factions;
    for (const char* name : {"PC", "Hostile", "Commoner", "Merchant", "Defender"}) {
        // The type is the faction's index, read before the struct is appended, so PC gets 0,
        // Hostile 1 and Defender 4. The pairs below refer to factions by these numbers, which
        // makes the order of the names matter.
        GffStruct f(std::uint32_t(factions.structs.size()));
        f.set("FactionName", text(name));
        f.set("FactionParentID", dword(0xFFFFFFFF));
        f.set("FactionGlobal", word(1));
        factions.structs.push_back(std::move(f));
    }
    r.root.set("FactionList", GffField::list(std::move(factions)));
    GffList reps;
    // b starts at 1, so no entry has PC as its second faction; five times four gives 20 entries.
    for (int a = 0; a < 5; ++a)
        for (int b = 1; b < 5; ++b) {
            GffStruct s(0);
            s.set("FactionID1", dword(a));
            s.set("FactionID2", dword(b));
            // Hostile, number 1, is at 0 with the others and at 100 with itself: (0, 1) and (1, 3)
            // give 0, (1, 1) gives 100. Pairs without Hostile, such as (2, 3), get 100.
            s.set("FactionRep", dword(a == 1 || b == 1 ? (a == b ? 100 : 0) : 100));
            reps.structs.push_back(std::move(s));
        }
    r.root.set("RepList", GffField::list(std::move(reps)));
    return r;
}

// A small uncompressed 24-bit TGA: a sky-to-sea gradient tinted per stage.
QByteArray screenshot(int stage)
{
    constexpr int W = 128, H = 96;
    QByteArray tga(18, '\0');
    tga[2] = 2; // uncompressed true colour
    // Width and height are stored low byte first. 128 and 96 fit in the low byte, so the high
    // bytes are 0, but larger sizes would still come out right.
    tga[12] = char(W & 0xFF), tga[13] = char(W >> 8);
    tga[14] = char(H & 0xFF), tga[15] = char(H >> 8);
    tga[16] = 24;
    tga[17] = 0x20; // top-left origin
    tga.reserve(18 + W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The horizon lies at row 48 plus a small step that makes it look uneven: (x % 17) / 6
            // runs through 0, 1 and 2 and starts again every 17 columns.
            const bool sea = y > H / 2 + (x % 17) / 6;
            // The colours are not clamped, so the formulas themselves have to stay within 0 to 255
            // for every stage. Red, for instance, is 20, 50 or 80 in the sea and goes from 200 at
            // the top down to 150 at the lowest sky row.
            const int r = sea ? 20 + stage * 30 : 200 - y;
            const int g = sea ? 60 + y / 2 : 160 - y / 2 + stage * 10;
            const int b = sea ? 120 + x / 4 : 230 - stage * 20;
            tga.append(char(b)).append(char(g)).append(char(r)); // BGR
        }
    return tga;
}

// Indexed by stage, side by side with NAMES below. A new stage needs an entry in both, as a
// missing one would be a null pointer.
const char* const LOCATIONS[STAGES] = {"Saltmere - Harbour Market", "Saltmere - The Drowned Lighthouse",
                                       "Saltmere - Harbour Market"};
const char* const NAMES[STAGES] = {"Arrival at Saltmere", "Before the lighthouse", "The keeper's bargain"};

// Replaces a file that is already there. A write that takes fewer bytes than given counts as a
// failure and is reported like a failed open.
bool put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) return true;
    std::fprintf(stderr, "cannot write %s: %s\n", qUtf8Printable(path), qUtf8Printable(f.errorString()));
    return false;
}

// Writes the four files of one save and then dates its folder. The first failure stops the writing
// and returns false with the folder left half filled; write_user_dir can allow that because it
// works in a folder that is not yet in its final place.
bool write_save_folder(const QString& folder, const save_builder::Parts& parts, const QDateTime& time)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qUtf8Printable(folder));
        return false;
    }
    const bool ok = put(folder + QStringLiteral("/saltmere.sav"), save_builder::pack_sav(parts)) &&
                    put(folder + QStringLiteral("/player.bic"), parts.player_bic) &&
                    put(folder + QStringLiteral("/savenfo.txt"), parts.location.toUtf8()) &&
                    put(folder + QStringLiteral("/screen.tga"), parts.screenshot);
    if (!ok) return false;
    // Folder times order the saves in the editor; set them last, after the files are in.
    namespace fs = std::filesystem;
    std::error_code ec;
    // The file clock may count from another starting point than the system clock, so the time is
    // carried over as a distance from now: a save dated one day ago gives -86400000 ms, which is
    // then added to the file clock's own now. Passing ec keeps a failure from throwing, and the
    // save still counts as written.
    const auto delta =
        std::chrono::milliseconds(time.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
    fs::last_write_time(fs::path(QFile::encodeName(folder).toStdString()),
                        fs::file_time_type::clock::now() +
                            std::chrono::duration_cast<fs::file_time_type::duration>(delta),
                        ec);
    return true;
}

} // namespace

// Each call builds a fresh set that shares nothing with earlier ones, so a caller may alter the
// result, as write_user_dir does for the backup.
save_builder::Parts parts(int stage)
{
    // Out-of-range stages are pulled to the nearest valid one, which also keeps the LOCATIONS
    // lookup below within its array.
    stage = std::clamp(stage, 0, STAGES - 1);
    save_builder::Parts p;
    p.areas = {area("saltmere_market", "Saltmere Harbour Market", true, stage),
               area("saltmere_light", "The Drowned Lighthouse", false, stage)};
    Gff& m = p.module;
    m.file_type = "IFO ";
    m.root.set("Mod_ID",
               GffField::string(GffType::Void, QByteArray::fromHex("5a17e2b03c4d4e8f9a0b1c2d3e4f5061")));
    m.root.set("Mod_Creator_ID", integer(2));
    m.root.set("Mod_Version", dword(3));
    m.root.set("Mod_Name", loc("The Saltmere Light"));
    m.root.set("Mod_Description",
               loc("A short demonstration module: a harbour town and its haunted lighthouse."));
    m.root.set("Mod_Tag", text("SALTMERE"));
    m.root.set("Mod_Entry_Area", resref("saltmere_market"));
    m.root.set("Mod_Entry_X", real(30.0f));
    m.root.set("Mod_Entry_Y", real(22.0f));
    m.root.set("Mod_Entry_Z", real(0.0f));
    m.root.set("Mod_MinGameVer", text("1.69"));
    m.root.set("Mod_IsSaveGame", byte(1));
    m.root.set("Mod_StartYear", dword(1372));
    m.root.set("Mod_StartMonth", byte(10));
    // The calendar moves on with the story: day 1 at 9:00, day 4 at 13:00, day 7 at 17:00. All
    // three hours lie between dawn at 6 and dusk at 18, which fits the areas' IsNight of 0.
    m.root.set("Mod_StartDay", byte(1 + 3 * stage));
    m.root.set("Mod_StartHour", byte(9 + 4 * stage));
    m.root.set("Mod_StartMinute", byte(0));
    m.root.set("Mod_MinPerHour", byte(2));
    m.root.set("Mod_DawnHour", byte(6));
    m.root.set("Mod_DuskHour", byte(18));
    m.root.set("Mod_XPScale", byte(10));
    m.root.set("Mod_CustomTlk", text(""));
    m.root.set("Mod_HakList", GffField::list({}));
    // Taken from p.areas instead of being written out again, so the module names exactly the areas
    // that are packed with it.
    GffList area_list;
    for (const save_builder::Area& a : p.areas) {
        GffStruct s(6);
        s.set("Area_Name", resref(a.resref.toLatin1().constData()));
        area_list.structs.push_back(s);
    }
    m.root.set("Mod_Area_list", GffField::list(std::move(area_list)));
    // One variable of each simple kind, so that integers, floats and strings all occur in a save.
    // The tide goes 0.5, 0.75, 1.0 and the smugglers 0, 4, 8.
    m.root.set("VarTable",
               GffField::list(GffList({
                   variable("nLighthouseQuest", 1, integer(stage)),
                   variable("nSmugglersSlain", 1, integer(4 * stage)),
                   variable("bMetKeeper", 1, integer(stage > 0 ? 1 : 0)),
                   variable("fTideLevel", 2, real(0.5f + 0.25f * float(stage))),
                   variable("sLastInn", 3, text(stage == 2 ? "The Gull and Anchor" : "The Salt Barrel")),
               })));
    m.root.set("Mod_PlayerList", GffField::list(GffList({player(stage)})));
    p.repute = repute();
    Gff bic;
    bic.file_type = "BIC ";
    bic.root = player(stage);
    p.player_bic = write_gff(bic);
    p.location = QString::fromLatin1(LOCATIONS[stage]);
    p.screenshot = screenshot(stage);
    return p;
}

// The number is padded to six digits and counts from 1, so stage 0 gives "000001 - Arrival at
// Saltmere". The padding makes the names sort in stage order.
QString folder_name(int stage)
{
    return QStringLiteral("%1 - ").arg(stage + 1, 6, 10, QLatin1Char('0')) +
           QString::fromLatin1(NAMES[std::clamp(stage, 0, STAGES - 1)]);
}

bool write_user_dir(const QString& root)
{
    if (QFileInfo::exists(root)) {
        std::fprintf(stderr, "%s exists already\n", qUtf8Printable(root));
        return false;
    }
    const QString work = root + QStringLiteral(".partial");
    if (QFileInfo::exists(work) && !QDir(work).removeRecursively()) {
        std::fprintf(stderr, "cannot remove the leftover %s\n", qUtf8Printable(work));
        return false;
    }
    // Read once, so that the saves and the backup are dated from the same moment however long the
    // writing takes.
    const QDateTime now = QDateTime::currentDateTime();
    if (!QDir().mkpath(work + QStringLiteral("/hak"))) return false;
    if (!put(work + QStringLiteral("/nwn.ini"),
             "[Alias]\r\nSAVES=saves\r\nHAK=hak\r\nOVERRIDE=override\r\nPORTRAITS=portraits\r\n\r\n"
             "[Game Options]\r\nAuto Save=1\r\n"))
        return false;
    // The last stage is dated one day ago and each one before it a day earlier, so sorting by time
    // gives the order of the story.
    for (int stage = 0; stage < STAGES; ++stage)
        if (!write_save_folder(work + QStringLiteral("/saves/") + folder_name(stage), parts(stage),
                               now.addSecs(-3600 * 24 * (STAGES - stage))))
            return false;
    // An earlier version of the second save, as an overwrite with a backup leaves it: the
    // wounded character before a rest, fewer potions.
    save_builder::Parts earlier = parts(1);
    // The character is stored twice, in the module's player list and in the player file, and both
    // need the same value. Index 0 exists because parts() always puts exactly one player in the
    // list.
    earlier.module.root.get_list("Mod_PlayerList")->structs[0].set("CurrentHitPoints", short_int(23));
    // The player file is already in its binary form here, so it has to be read back, changed and
    // written again.
    Gff bic = read_gff(earlier.player_bic);
    bic.root.set("CurrentHitPoints", short_int(23));
    earlier.player_bic = write_gff(bic);
    // This is the same date that the loop gave the second save. The backup's folder name carries
    // it, while the folder's own time is set an hour earlier, to when the replaced version was
    // saved.
    const QDateTime taken = now.addSecs(-3600 * 24 * (STAGES - 1)); // when the second save was overwritten
    const QString backup = work + QStringLiteral("/hollowmere_backups/") +
                           taken.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(" - ") +
                           folder_name(1);
    if (!write_save_folder(backup, earlier, taken.addSecs(-3600))) return false;
    // The rename comes last, so root appears only once everything is in it. The times set on the
    // save folders stay, as renaming the folder above does not touch them.
    if (!QDir().rename(work, root)) {
        std::fprintf(stderr, "cannot rename %s to %s\n", qUtf8Printable(work), qUtf8Printable(root));
        return false;
    }
    return true;
}

} // namespace demo_save
