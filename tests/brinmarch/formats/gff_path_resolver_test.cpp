/*
 * Checks that a path of labels and optional list indices leads to the right place in a GFF tree,
 * and that such a path prints as text. A small tree is built in memory, and each path must answer
 * the very field and struct that tree holds, compared by address, or the fault and the step where
 * it lies. The printing cases need no tree, only a path and a code page.
 */
#include "brinmarch/formats/gff_path_resolver.h"

#include "brinmarch/formats/gff.h"

#include <gtest/gtest.h>

using namespace brinmarch;

namespace {

// Builds a path from label and index pairs; an empty {} as the index makes a step that names the
// field itself and picks no list entry.
GffPath path(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    GffPath out;
    for (const auto& [label, index] : steps)
        out.push_back({Bytes(label), index});
    return out;
}

GffStruct entry(std::uint32_t type, std::int64_t id)
{
    GffStruct s(type);
    s.set("ObjectId", GffField::integer(GffType::Dword, id));
    return s;
}

// A store with two stocked panels, a struct field holding a struct, and a scalar.
GffStruct tree()
{
    // Filled from the inside out: the list in root takes a copy of store, so an item added to
    // store afterwards would not reach root.
    GffStruct store(0);
    store.set("ItemList", GffField::list(GffList({entry(0, 10), entry(1, 11)})));
    GffStruct root(0);
    root.set("StoreList", GffField::list(GffList({store})));
    GffStruct chest(9);
    chest.set("Inner", GffField::structure(entry(7, 40)));
    root.set("Chest", GffField::structure(chest));
    root.set("Tag", GffField::string(GffType::CExoString, "market"));
    return root;
}

} // namespace

TEST(GffPathResolver, ResolvesToTheFieldAndStructItNamesOrTheStepAtFault)
{
    const GffStruct root = tree();
    // The expected pointers lead into root, so root must stay alive and unchanged while the cases
    // run.
    const GffStruct& store = root.get_list("StoreList")->structs[0];
    const GffStruct& chest = *root.get_struct("Chest");
    // field is what the last step names; structure is the struct reached, null for a scalar or for
    // a list without an index. step counts from 0: in StoreList[0]/ItemList[2] the list holds two
    // entries, so the fault lies at step 1. A list without an index is a fault only when another
    // step follows, and the index in Chest[3] changes nothing because Chest is a struct field.
    struct Case {
        const char* what;
        GffPath path;
        const GffField* field;
        const GffStruct* structure;
        PathFault fault;
        std::size_t step;
    } cases[] = {
        {"no steps", {}, nullptr, &root, PathFault::None, 0},
        {"a scalar", path({{"Tag", {}}}), root.field("Tag"), nullptr, PathFault::None, 0},
        {"a list", path({{"StoreList", {}}}), root.field("StoreList"), nullptr, PathFault::None, 0},
        {"an entry", path({{"StoreList", 0}, {"ItemList", 1}}), store.field("ItemList"),
         &store.get_list("ItemList")->structs[1], PathFault::None, 0},
        {"a struct field", path({{"Chest", {}}, {"Inner", {}}}), chest.field("Inner"), chest.get_struct("Inner"),
         PathFault::None, 0},
        {"a struct field's index", path({{"Chest", 3}, {"Inner", {}}}), chest.field("Inner"),
         chest.get_struct("Inner"), PathFault::None, 0},
        {"no such field", path({{"StoreList", 0}, {"Nope", {}}}), nullptr, nullptr, PathFault::NoField, 1},
        {"past the list", path({{"StoreList", 0}, {"ItemList", 2}}), nullptr, nullptr, PathFault::OutOfRange, 1},
        {"a negative index", path({{"StoreList", -1}}), nullptr, nullptr, PathFault::OutOfRange, 0},
        {"through a list", path({{"StoreList", {}}, {"ItemList", 0}}), nullptr, nullptr, PathFault::NoIndex, 0},
        {"past a scalar", path({{"Tag", {}}, {"X", {}}}), nullptr, nullptr, PathFault::NotContainer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConstGffPlace place = resolve_path(root, c.path);
        EXPECT_EQ(place.field, c.field);
        EXPECT_EQ(place.structure, c.structure);
        EXPECT_EQ(place.fault, c.fault);
        EXPECT_EQ(bool(place), c.fault == PathFault::None);
        // The step is compared only beside a fault; for a good place the test demands no value of
        // it.
        if (c.fault != PathFault::None) EXPECT_EQ(place.step, c.step);
    }
    // A tree that can be changed gets places it can change through.
    GffStruct changing = tree();
    GffStruct* reached = resolve_path(changing, path({{"StoreList", 0}, {"ItemList", 0}})).structure;
    ASSERT_TRUE(reached);
    reached->set("ObjectId", GffField::integer(GffType::Dword, 99));
    // Read again from the top of the tree: 99 in place of 10 shows that reached points into
    // changing and not into a copy.
    EXPECT_EQ(changing.get_list("StoreList")->structs[0].get_list("ItemList")->structs[0].get_int("ObjectId"), 99);
}

TEST(GffPathResolver, RendersStepsJoinedBySlashesWithLabelsInTheSavesCodePage)
{
    // An index is printed in brackets only where the step has one, and a path without steps prints
    // as an empty string.
    struct Case {
        GffPath path;
        CodePage page;
        QString text;
    } cases[] = {
        {{}, CodePage::Windows1252, QString()},
        {path({{"StoreList", 0}, {"StoreList", 0}, {"ItemList", 9}}), CodePage::Windows1252,
         QStringLiteral("StoreList[0]/StoreList[0]/ItemList[9]")},
        {path({{"Mod_PlayerList", 0}, {"Tag", {}}}), CodePage::Windows1250, QStringLiteral("Mod_PlayerList[0]/Tag")},
        // 0x9C is œ to a western game and ś to a Polish one; 0x80 is the euro sign in both.
        {{{Bytes("Mod_\x9c\x80"), std::nullopt}}, CodePage::Windows1252, QStringLiteral("Mod_\u0153\u20ac")},
        {{{Bytes("Mod_\x9c\x80"), std::nullopt}}, CodePage::Windows1250, QStringLiteral("Mod_\u015b\u20ac")},
        // A label written as UTF-8 reads as UTF-8 whatever the page.
        {{{Bytes("Mod_\xc5\x9b"), 2}}, CodePage::Windows1252, QStringLiteral("Mod_\u015b[2]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(render_gff_path(c.path, c.page), c.text);
    }
}
