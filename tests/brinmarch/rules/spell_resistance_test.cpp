/*
 * Checks how spell_resistance() gathers resistance from a player's equipped items and feats and
 * lets the greatest one apply. The helpers build the player's GFF structures in memory, along with
 * a small cost table that turns an item property's CostValue, a row number, into a resistance. The
 * tests pass these in with a feat namer, monk levels and a character level, then read the result
 * through its sources, the applying one and the overridden ones. The last test reads iprp_srcost
 * from the corpus instead and is skipped where that is absent.
 */
#include "brinmarch/formats/gff.h"
#include "brinmarch/rules/spell_resistance.h"
#include "support/corpus.h"
#include "support/folder_table_reader.h"
#include "support/memory_table_reader.h"
#include "support/rules_fixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;
using namespace rules_fixtures;

namespace {

// Row 3 maps to less than row 2, so the greatest row is not the greatest value.
MemoryTableReader costs()
{
    MemoryTableReader r;
    // The Cost column is 1 in every row, so a lookup that took it instead of Value would give 1
    // and fail the tests. Rows 4 and 5 both map to 0.
    r.add("iprp_srcost", "2DA V2.0\n\n   Name Label Cost Value\n"
                         "0 1 Bonus_20 1 20\n1 1 Bonus_32 1 32\n2 1 SR_bonus_30 1 30\n3 1 Bonus_12 1 12\n"
                         "4 1 Bonus_0 1 0\n5 1 None 1 0\n");
    return r;
}

// Each entry of cost_values becomes one resistance property holding a row of the cost table, not a
// resistance: {1} means 32 with costs(). An empty vector gives an item with an empty property
// list.
GffStruct sr_item(const QString& tag, std::vector<int> cost_values)
{
    GffStruct item;
    set_text(item, "Tag", tag);
    std::vector<GffStruct> props;
    for (int c : cost_values) {
        GffStruct p;
        set_int(p, "PropertyName", SR_PROPERTY);
        set_int(p, "CostValue", c);
        props.push_back(p);
    }
    set_list(item, "PropertiesList", props);
    return item;
}

void give_feats(GffStruct& player, std::vector<int> ids)
{
    std::vector<GffStruct> feats;
    for (int id : ids) {
        GffStruct f;
        set_int(f, "Feat", id);
        feats.push_back(f);
    }
    set_list(player, "FeatList", feats);
}

// Stands in for the talk table, with one id per kind of answer: a name with a number and stray
// spaces, names without a usable number, a lookup that throws, and no name at all.
std::optional<QString> feat_names(int id)
{
    switch (id) {
    case 1: return QStringLiteral("  Spell Resistance 10 ");
    case DIAMOND_SOUL_FEAT: return QStringLiteral("Diamond Soul");
    case FIRST_IMPROVED_SR_FEAT: return QStringLiteral("Improved Spell Resistance 1");
    case 4: return QStringLiteral("Spell Resistance");
    case 5: throw std::runtime_error("broken");
    default: return std::nullopt;
    }
}

} // namespace

TEST(SpellResistance, GreatestSourceAppliesNeverASum)
{
    const MemoryTableReader r = costs();
    GffStruct player;
    set_list(player, "Equip_ItemList", {sr_item("cloak", {0}), sr_item("ring", {1}), sr_item("plain", {})});
    // Only feat 1 yields a source, 10 + 15 levels = 25. Feat 4 has no number in its name, 5 throws
    // and 99 has no name; none of them may disturb the rest.
    give_feats(player, {1, 4, 5, 99});
    const SpellResistance sr = spell_resistance(player, &r, {}, feat_names, 0, 15);
    EXPECT_EQ(sr.effective(), 32);
    EXPECT_EQ(sr.applies(), (SpellResistanceSource{"ring", 32, "item"}));
    // Overridden sources come greatest first, so the feat's 25 precedes the cloak's 20 although
    // items and feats are mixed. The label is also trimmed of the name's spaces.
    EXPECT_EQ(sr.overridden(), (std::vector<SpellResistanceSource>{{"Spell Resistance 10 (+1 per level)", 25, "feat"},
                                                                    {"cloak", 20, "item"}}));
    EXPECT_FALSE(sr.immune_to_player_casters());
}

TEST(SpellResistance, AnItemCountsOnceThroughItsGreatestValue)
{
    const MemoryTableReader r = costs();
    GffStruct player;
    // The skin's rows give 30 and 12, and row 77 is not in the table, so 30 counts. The second
    // item's rows both give 0, which makes no source.
    set_list(player, "Equip_ItemList", {sr_item("skin", {2, 3, 77}), sr_item("zero", {4, 5})});
    const SpellResistance sr = spell_resistance(player, &r);
    ASSERT_EQ(sr.sources.size(), 1u);
    EXPECT_EQ(sr.sources[0], (SpellResistanceSource{"skin", 30, "item"}));

    // Without a reader nothing can be valued.
    EXPECT_TRUE(spell_resistance(player).sources.empty());
    // An item with an empty tag still counts and gets a generic label.
    set_list(player, "Equip_ItemList", {sr_item("", {1})});
    EXPECT_EQ(spell_resistance(player, &r).sources.at(0).label, "equipped item");
}

TEST(SpellResistance, FeatSources)
{
    GffStruct player;
    give_feats(player, {1, DIAMOND_SOUL_FEAT, FIRST_IMPROVED_SR_FEAT});
    // Without monk levels Diamond Soul gives nothing, and the 1 ending the improved feat's name is
    // not taken for a resistance.
    const SpellResistance plain = spell_resistance(player, nullptr, {}, feat_names, 0, 0);
    EXPECT_EQ(plain.sources, (std::vector<SpellResistanceSource>{{"Spell Resistance 10", 10, "feat"}}));
    const SpellResistance monk = spell_resistance(player, nullptr, {}, feat_names, 12, 0);
    // 10 + 12 monk levels + 2 for one improved feat = 24, which beats feat 1's 10.
    EXPECT_EQ(monk.applies(), (SpellResistanceSource{"Diamond Soul (monk 12)", 24, "feat"}));
    EXPECT_TRUE(spell_resistance(player).sources.empty()); // no feat namer and no monk levels
}

// The game's rows decide, whatever the talk table calls them.
TEST(SpellResistance, DiamondSoulFoundByFeatRow)
{
    struct Case {
        const char* what;
        FeatNamer namer;
        std::vector<int> feats;
        int expected;
    };
    const FeatNamer german = [](int id) -> std::optional<QString> {
        if (id == DIAMOND_SOUL_FEAT) return QStringLiteral("Diamantseele");
        if (id >= FIRST_IMPROVED_SR_FEAT) return QStringLiteral("Episch: Verbesserte Zauberresistenz");
        return std::nullopt;
    };
    const FeatNamer labels = [](int id) -> std::optional<QString> {
        if (id == 7) return QStringLiteral("Diamond Soul"); // a name alone is not the feat
        return QStringLiteral("FEAT_") + QString::number(id);
    };
    // With 12 monk levels the base is 22, and each improved feat adds 2: two make 26, one makes
    // 24. An empty namer still leaves 22, since the row alone identifies the feat.
    const std::vector<Case> cases{
        {"another language", german, {DIAMOND_SOUL_FEAT, FIRST_IMPROVED_SR_FEAT, LAST_IMPROVED_SR_FEAT}, 26},
        {"table labels", labels, {DIAMOND_SOUL_FEAT, 704}, 24},
        {"no names at all", {}, {DIAMOND_SOUL_FEAT}, 22},
        {"the name on another row", labels, {7}, 0},
    };
    for (const Case& c : cases) {
        GffStruct player;
        give_feats(player, c.feats);
        // The character level of 20 differs from the 12 monk levels, so using the wrong one would
        // change the sums.
        EXPECT_EQ(spell_resistance(player, nullptr, {}, c.namer, 12, 20).effective(), c.expected) << c.what;
    }
}

TEST(SpellResistance, ImmunityAndEmpty)
{
    GffStruct player;
    give_feats(player, {1});
    // Feat 1 gives 10 + 56 = 66 here and 67 on the next line, which pins the exact point where
    // immunity begins.
    EXPECT_FALSE(spell_resistance(player, nullptr, {}, feat_names, 0, 56).immune_to_player_casters());
    EXPECT_TRUE(spell_resistance(player, nullptr, {}, feat_names, 0, 57).immune_to_player_casters());
    const SpellResistance none = spell_resistance(GffStruct());
    EXPECT_EQ(none.effective(), 0);
    EXPECT_FALSE(none.applies());
    EXPECT_TRUE(none.overridden().empty());
}

TEST(SpellResistanceCorpus, GameCostTableValues)
{
    CORPUS_SKIP_IF_ABSENT("2da");
    const FolderTableReader tables(QFileInfo(corpus::find(QStringLiteral("2da/iprp_srcost.2da"))).absolutePath());
    GffStruct player;
    // Row 0 stands for 20 in costs() but not in this table, so the expected 32 and 10 can only
    // come from the corpus file.
    set_list(player, "Equip_ItemList", {sr_item("a", {0}), sr_item("b", {11})});
    const SpellResistance sr = spell_resistance(player, &tables);
    EXPECT_EQ(sr.effective(), 32);
    EXPECT_EQ(sr.overridden().at(0).value, 10);
}
