/*
 * Pins the table of sidebar sections and the way a pending change finds its section. The main test
 * builds a save rich enough for every edit it needs, stages edits through the edit functions, and
 * follows the kind of each pending row to a section key and from there to the table. The other
 * tests check the table's order and texts, and lookups that must find nothing. The helpers build
 * field paths, a level history and level gains for the staged edits.
 */
#include "quillmoor/ui/window/sections.h"

#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/area_edits.h"
#include "quillmoor/edits/character_edits.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/items.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/edits/spellbook_edits.h"
#include "quillmoor/edits/world_state.h"
#include "quillmoor/session/save_editor.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace quillmoor::ui;

// The arrays are compared element by element, so a moved section fails as surely as a renamed one.
// The last value of each entry is the advanced flag, set for the raw data and the backups alone.
TEST(Sections, TableInSidebarOrder)
{
    const std::array<Section, 8> expected = {{
        {"character", "Character", "CH", false},
        {"inventory", "Inventory & Equipment", "IN", false},
        {"spellbook", "Spellbook", "SP", false},
        {"quests", "Quests & World State", "QW", false},
        {"party", "Party & Campaign", "PC", false},
        {"area", "Area Contents", "AR", false},
        {"raw", "Raw Data (GFF)", "RD", true},
        {"backups", "Backups & Diff", "BK", true},
    }};
    EXPECT_EQ(SECTIONS, expected);
    for (const Section& s : SECTIONS) {
        // Asserted and not just expected, because the next line reads the optional's value.
        ASSERT_TRUE(section_blurb(s.key).has_value()) << s.key.toStdString();
        EXPECT_FALSE(section_blurb(s.key)->isEmpty());
    }
    EXPECT_EQ(*section_blurb(QStringLiteral("character")),
              QStringLiteral("The core character record \u2014 abilities, alignment, skills, feats and looks."));
    EXPECT_EQ(*section_blurb(QStringLiteral("backups")),
              QStringLiteral("Restore a previous auto-backup, or diff two saves field-by-field."));
}

namespace
{

using namespace quillmoor;
using brinmarch::GffField;
using brinmarch::GffList;
using brinmarch::GffStruct;

// A step with an index names an element of a list, and a step without one names the field itself:
// {"ItemList", 0} is the first item, {"Mod_StartHour", nullopt} a plain value.
GffPath path(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({label, index});
    return out;
}

// One history entry a level, so that a level can be re-classed.
void give_history(GffStruct& player)
{
    GffList levels;
    // Eight levels: entries 0 to 4 are of class 4 with a hit die of 10, entries 5 to 7 of class 10
    // with a hit die of 4.
    for (int cls : {4, 4, 4, 4, 4, 10, 10, 10}) {
        GffStruct entry(0);
        entry.set("LvlStatClass", GffField::integer(brinmarch::GffType::Byte, cls));
        entry.set("LvlStatHitDie", GffField::integer(brinmarch::GffType::Byte, cls == 4 ? 10 : 4));
        GffList ranks;
        for (int i = 0; i < 8; ++i)
            ranks.structs.push_back(GffStruct(0)),
                ranks.structs.back().set("Rank", GffField::integer(brinmarch::GffType::Byte, 0));
        entry.set("SkillList", GffField::list(ranks));
        entry.set("FeatList", GffField::list({}));
        levels.structs.push_back(std::move(entry));
    }
    player.set("LvlStatList", GffField::list(std::move(levels)));
}

// Only the class and the hit die vary between the calls; the other values are fixed, since the
// test looks at the kind of row staged and not at the numbers.
brinmarch::LevelGains gains(int cls, int hit_die)
{
    brinmarch::LevelGains g;
    g.class_id = cls;
    g.class_level = 2;
    g.character_level = 2;
    g.hit_die = hit_die;
    g.skill_point_base = 2;
    return g;
}

} // namespace

// A row of every edit family lights a section, but for a hak put at the head of the list: a kind
// renamed in its family and not in the table would leave its rows with no section to jump to.
TEST(Sections, EveryFamilysRowHasItsSectionButTheHakList)
{
    save_builder::Parts parts = save_builder::synthetic_parts();
    // The player is held twice, in the module's player list and in a separate character file. Both
    // get the same history; the second is kept as bytes, so it is parsed, changed and written
    // back.
    give_history(parts.module.root.get_list("Mod_PlayerList")->structs.front());
    brinmarch::Gff bic = brinmarch::read_gff(parts.player_bic);
    give_history(bic.root);
    parts.player_bic = brinmarch::write_gff(bic);
    // The list starts with one hak, so that the later edit really puts another ahead of it.
    GffStruct hak(8);
    hak.set("Mod_Hak", GffField::string(brinmarch::GffType::CExoString, "prc_2das"));
    parts.module.root.set("Mod_HakList", GffField::list(GffList({hak})));
    QTemporaryDir dir;
    SaveEditor ed(SaveGame{save_builder::write_save(dir.filePath(QStringLiteral("saves")),
                                                    QStringLiteral("000001 - Test"), parts)});
    const QString market = QStringLiteral("bree_market");
    // Three nested lists deep: the first store, the first list inside it, and the first item
    // there.
    const GffPath store_item = path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", 0}});

    set_character_field(ed, QStringLiteral("Gold"), 100);
    set_skill_rank(ed, 0, 5);
    add_feat(ed, 1);
    add_class_level(ed, 4, gains(4, 10));
    // Level 7 falls among the class 10 entries whether they are counted from 0 or from 1, so
    // moving it to class 4 is a real change. The gains of the new class come first, those of the
    // old one after.
    reclass_level(ed, 7, 4, gains(4, 10), gains(10, 4));
    add_spell(ed, 1, QStringLiteral("KnownList1"), 45);
    set_property(ed, path({{"ItemList", 0}}), 0, {.cost_value = 2});
    add_item_property(ed, path({{"ItemList", 1}}), {.property_name = 6, .cost_table = 2, .cost_value = 1});
    remove_item_property(ed, path({{"Equip_ItemList", 0}}), 0);
    add_item_copy(ed, path({{"ItemList", 1}}));
    set_store_fields(ed, market, 0, {{QStringLiteral("markup"), 120}});
    add_area_property(ed, market, store_item, {6, 0, 2, 3});
    set_area_variable(ed, market, 0, QStringLiteral("5"));
    // Edits another module field than the Mod_XPScale call below, so the raw edit and the module
    // edit do not meet on one value.
    set_raw_field(ed, QStringLiteral("module.ifo"), path({{"Mod_StartHour", std::nullopt}}),
                  QStringLiteral("9"));
    set_variable(ed, 0, QStringLiteral("4"));
    set_module_field(ed, QStringLiteral("Mod_XPScale"), 20);
    prepend_module_hak(ed, QStringLiteral("cep2_core0"));

    std::set<QString> kinds;
    for (const PendingChange& row : ed.pending_changes()) {
        // Inserted before the hak row is skipped, so the hak's kind is part of the total checked
        // after the loop.
        kinds.insert(row.kind);
        const std::optional<QString> section = section_for_kind(row.kind);
        if (row.kind == HAK_KIND) {
            EXPECT_EQ(section, std::nullopt);
            continue;
        }
        ASSERT_TRUE(section.has_value()) << row.kind.toStdString() << " " << row.where.toStdString();
        // A section key is not enough by itself: it must also be found in the table, or there
        // would be nothing to jump to.
        EXPECT_TRUE(by_key(*section).has_value()) << row.kind.toStdString();
    }
    // A set counts each kind once, however many rows carry it. If a kind were no longer staged the
    // loop would just see fewer rows and still pass; this total is what catches it.
    EXPECT_EQ(kinds.size(), 17u); // every family staged a row of each of its kinds
    // A kind the table does not know gives no section, rather than falling back to a default one.
    EXPECT_EQ(section_for_kind(QStringLiteral("foo")), std::nullopt);
    EXPECT_EQ(section_for_kind(QString()), std::nullopt);
}

TEST(Sections, ByKey)
{
    ASSERT_TRUE(by_key(QStringLiteral("raw")).has_value());
    EXPECT_EQ(by_key(QStringLiteral("raw"))->label, QStringLiteral("Raw Data (GFF)"));
    EXPECT_TRUE(by_key(QStringLiteral("raw"))->advanced);
    // An absent key yields an empty optional, so callers have to check the result before they read
    // it.
    EXPECT_EQ(by_key(QString()), std::nullopt);
    EXPECT_EQ(by_key(QStringLiteral("settings")), std::nullopt);
}
