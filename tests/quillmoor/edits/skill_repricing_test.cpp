#include "quillmoor/edits/skill_repricing.h"

#include "character_session.h"
#include "support/gff_fields.h"

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;

// What items add to Intelligence and Constitution is not the character's own: a level's points
// never count it.
TEST(ClassLevels, ItemsNeverCountInALevelsModifiers)
{
    save_builder::Parts parts = save_builder::synthetic_parts(); // Int 15
    auto shape = [](GffStruct& player) {
        GffStruct property(0);
        property.set("PropertyName", word(0));
        property.set("Subtype", word(3)); // Intelligence
        property.set("CostValue", word(4));
        GffStruct item(0);
        item.set("PropertiesList", GffField::list(GffList({property})));
        player.set("Equip_ItemList", GffField::list(GffList({item})));
    };
    shape(parts_player(parts));
    edit_mirror(parts, shape);
    SessionOver s(parts);
    const LevelModifiers mods = level_modifiers(s.ed(), nullptr, nullptr);
    EXPECT_EQ(mods.intelligence, 2);
    EXPECT_EQ(mods.int_with_point, 3); // 15 + 1 = 16
}
