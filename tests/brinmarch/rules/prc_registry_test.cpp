/*
 * Checks how template bonuses are read from an item's VarTable into name, value, source and
 * ability, with and without a stored count of names.
 */
#include "brinmarch/rules/prc_registry.h"
#include "brinmarch/formats/gff.h"
#include "support/rules_fixtures.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace brinmarch;
using namespace rules_fixtures;

TEST(PrcRegistry, ClassifiesTemplateBonuses)
{
    GffStruct item;
    // No count: every "Template_" variable, in table order.
    set_list(item, "VarTable",
             {var("Template_Half_troll_con", 6), var("Template_Saint_con2", 1), var("Template_Lich_ac", 3),
              var_text("Template_Text_str", "x"), var("Other", 1), var("Template_Half_troll_con", 5)});
    const auto bonuses = read_registry(&item);
    ASSERT_EQ(bonuses.size(), 3u);
    // The name occurs twice, as 6 and then 5: the later value wins and the first position is kept.
    // "con2" is not taken as an ability, while "ac" yields a source without one.
    EXPECT_EQ(bonuses[0], (CompositeBonus{"Template_Half_troll_con", 5, "Half troll", "Con"}));
    EXPECT_EQ(bonuses[1], (CompositeBonus{"Template_Saint_con2", 1, "", ""}));
    EXPECT_EQ(bonuses[2], (CompositeBonus{"Template_Lich_ac", 3, "Lich", ""}));
    EXPECT_EQ(template_names(item), (std::vector<QString>{"Half troll", "Lich"}));
    EXPECT_EQ(ability_sources(item).size(), 1u);
    EXPECT_TRUE(read_registry(nullptr).empty());
}

TEST(PrcRegistry, HugeCountCostsNothing)
{
    GffStruct item;
    // A loop up to this count would take over four billion steps, so the bonus has to come from
    // the entries that exist.
    set_list(item, "VarTable",
             {var("PRC_CBon_Names", 4294967295LL), var_text("PRC_CBon_Names_7", "Template_A_str"),
              var("Template_A_str", 2)});
    const auto bonuses = read_registry(&item);
    ASSERT_EQ(bonuses.size(), 1u);
    EXPECT_EQ(bonuses[0].source, "A");
}
