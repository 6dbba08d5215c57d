/*
 * Checks how addresses and change keys are carried across the insertion or removal of one list
 * entry, in both directions. A Renumbering gives the shape of the change, the tree it happened in,
 * the path of the list and the index of the entry. Plain addresses go through renumbered and
 * before_renumbering; keys go through renumbered_key and key_before_renumbering, which find the
 * parts to adjust by the key's slots. may_renumber is held to the same answers as renumbered_key,
 * and repointed is checked for the text a pending change shows after its key has moved.
 */
#include "quillmoor/session/edit_paths.h"
#include "support/test_edits.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using test_edits::path;

namespace {

using Shape = Renumbering::Shape;

// A step with an index names an entry of that list; a step without one names a field, or the list
// as a whole when it ends the path. The optional return type lets a table row hold either a path
// or std::nullopt.
std::optional<GffPath> p(std::initializer_list<std::pair<const char*, std::optional<int>>> steps)
{
    return path(steps);
}

} // namespace

// Forward, a removal at 2 takes entry 4 to 3 and an insertion at 2 takes 5 to 6. Backward, the
// steps are undone: after that removal entry 4 was 5 before, and after that insertion entry 5 was
// 4. Only two cases have no answer: going forward from the entry that was removed, and going back
// from the entry that was inserted.
TEST(Renumbering, AddressesMoveForwardAndBackAcrossInsertionsAndRemovals)
{
    const GffPath items = path({{"ItemList", std::nullopt}});
    struct Case {
        const char* name;
        // The scope has to match before an index moves: entry 5 of module.ifo stays at 5 when the
        // player's list of the same name loses an entry. Bree_Market and bree_market.git count as
        // one area, so there the removal at 0 takes 5 to 4.
        SaveAddress address;
        Renumbering r;
        std::optional<GffPath> after;  // none: it named the removed entry
        std::optional<GffPath> before; // none: it names the inserted entry
    } cases[] = {
        {"below a removal",
         {"<player>", path({{"ItemList", 1}})},
         {Shape::Removal, "<player>", items, 2},
         p({{"ItemList", 1}}),
         p({{"ItemList", 1}})},
        {"at a removal",
         {"<player>", path({{"ItemList", 2}, {"Tag", std::nullopt}})},
         {Shape::Removal, "<player>", items, 2},
         std::nullopt,
         p({{"ItemList", 3}, {"Tag", std::nullopt}})},
        {"above a removal",
         {"<player>", path({{"ItemList", 4}})},
         {Shape::Removal, "<player>", items, 2},
         p({{"ItemList", 3}}),
         p({{"ItemList", 5}})},
        {"at an insertion",
         {"<player>", path({{"ItemList", 2}})},
         {Shape::Insertion, "<player>", items, 2},
         p({{"ItemList", 3}}),
         std::nullopt},
        {"above an insertion",
         {"<player>", path({{"ItemList", 5}})},
         {Shape::Insertion, "<player>", items, 2},
         p({{"ItemList", 6}}),
         p({{"ItemList", 4}})},
        {"another scope",
         {"module.ifo", path({{"ItemList", 5}})},
         {Shape::Removal, "<player>", items, 2},
         p({{"ItemList", 5}}),
         p({{"ItemList", 5}})},
        {"an area by resref and by .git",
         {"Bree_Market", path({{"ItemList", 5}})},
         {Shape::Removal, "bree_market.git", items, 0},
         p({{"ItemList", 4}}),
         p({{"ItemList", 6}})},
        {"a list inside another entry",
         {"<player>", path({{"ItemList", 0}, {"ItemList", 3}})},
         {Shape::Removal, "<player>", path({{"ItemList", 1}, {"ItemList", std::nullopt}}), 0},
         p({{"ItemList", 0}, {"ItemList", 3}}),
         p({{"ItemList", 0}, {"ItemList", 3}})},
        {"the list itself", {"<player>", items}, {Shape::Insertion, "<player>", items, 0}, items, items},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto after = renumbered(c.address, c.r);
        // The same address is read here as one taken after the change. At a removal that makes
        // index 2 a valid address, since the entry now at 2 stood at 3 before.
        const auto before = before_renumbering(c.address, c.r);
        // An empty result has no path to read, so it is turned into std::nullopt before the
        // comparison. The scope of the result is not compared.
        EXPECT_EQ(after ? std::optional<GffPath>(after->path) : std::nullopt, c.after);
        EXPECT_EQ(before ? std::optional<GffPath>(before->path) : std::nullopt, c.before);
    }
}

// The slot ties element 1 of the key to the PropertiesList of the item whose path is element 0, in
// the player's tree. A single key can therefore move in two ways: through an index inside its
// path, or through its separate index element.
TEST(Renumbering, KeysFollowThroughTheirSlots)
{
    // (item path, property index): the index is an entry of the item's PropertiesList.
    const std::vector<KeySlot> property{{-1, PLAYER_SCOPE, 0, "PropertiesList", 1}};
    const GffPath sword = path({{"ItemList", 2}});
    const Renumbering drop_item{Shape::Removal, PLAYER_SCOPE, path({{"ItemList", std::nullopt}}), 0};
    const Renumbering drop_property{Shape::Removal, PLAYER_SCOPE,
                                    path({{"ItemList", 2}, {"PropertiesList", std::nullopt}}), 1};
    // Property 3 of item 2. Dropping item 0 makes it property 3 of item 1; dropping property 1 of
    // item 2 makes it property 2 of the same item, and read backward across that drop, 3 was 4.
    const ChangeKey key{sword, qint64(3)};
    EXPECT_EQ(renumbered_key(key, property, drop_item), (ChangeKey{path({{"ItemList", 1}}), qint64(3)}));
    EXPECT_EQ(renumbered_key(key, property, drop_property), (ChangeKey{sword, qint64(2)}));
    EXPECT_EQ(key_before_renumbering(key, property, drop_property), (ChangeKey{sword, qint64(4)}));
    // This key names the very property that was removed, so there is nothing left for it to point
    // to.
    EXPECT_EQ(renumbered_key({sword, qint64(1)}, property, drop_property), std::nullopt);
    // A marker in the index element leaves only the path to follow.
    const ChangeKey removal{sword, QStringLiteral("remove"), qint64(7)};
    // The trailing 7 stays as well, because no slot covers that element.
    EXPECT_EQ(renumbered_key(removal, property, drop_property), removal);
    EXPECT_EQ(renumbered_key(removal, property, drop_item),
              (ChangeKey{path({{"ItemList", 1}}), QStringLiteral("remove"), qint64(7)}));
    // No slots: nothing moves.
    EXPECT_EQ(renumbered_key(key, {}, drop_item), key);
}

TEST(Renumbering, OnlyKeysInTheRenumberedTreeMayMove)
{
    // Raw-style keys, (target, path): the target names the tree, an area's with or without
    // ".git" and in any case.
    const std::vector<KeySlot> raw{{0, {}, 1}};
    // The insertion is at 0, so the key's entry 3 becomes 4 wherever the target names this tree.
    // In the other trees the same path has to stay as it is.
    const Renumbering insertion{Shape::Insertion, QStringLiteral("pad_0001.git"),
                                path({{"Creature List", std::nullopt}}), 0};
    const struct Case {
        const char* name;
        QString target;
        bool moves;
    } cases[] = {
        {"the same tree", QStringLiteral("pad_0001.git"), true},
        {"its resref alone, in capitals", QStringLiteral("PAD_0001"), true},
        {"another area", QStringLiteral("pad_0002.git"), false},
        {"module.ifo", QStringLiteral("module.ifo"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChangeKey key{c.target, path({{"Creature List", 3}, {"CurrentHitPoints", std::nullopt}})};
        EXPECT_EQ(may_renumber(key, raw, insertion), c.moves);
        EXPECT_EQ(renumbered_key(key, raw, insertion) != key, c.moves);
    }
}

// The table has no column for the expected answer: it is taken from renumbered_key, and
// may_renumber must agree with it. Among the rows, a removal at 0 of item 2's properties takes its
// property 4 to 3, but leaves the properties of items 3 and 4 alone, as those are other lists.
TEST(Renumbering, AKeyIsLeftAloneExactlyWhenNoSlotRunsThroughTheListAtOrAfterTheEntry)
{
    // may_renumber is asked first of every key a family keeps: a key it lets pass must be one the
    // renumbering leaves as it is, either way, and one it stops must move.
    const std::vector<KeySlot> raw{{0, {}, 1}};
    const std::vector<KeySlot> property{{-1, PLAYER_SCOPE, 0, "PropertiesList", 1}};
    const GffPath items = path({{"ItemList", std::nullopt}});
    // This is the list inside item 2 only; the index of the outer step is part of the list's
    // identity.
    const GffPath properties = path({{"ItemList", 2}, {"PropertiesList", std::nullopt}});
    const struct Case {
        const char* name;
        ChangeKey key;
        std::vector<KeySlot> slots;
        Renumbering r;
    } cases[] = {
        {"before the entry", {QStringLiteral("<player>"), path({{"ItemList", 1}, {"Tag", std::nullopt}})}, raw,
         {Shape::Insertion, PLAYER_SCOPE, items, 2}},
        {"at the entry", {QStringLiteral("<player>"), path({{"ItemList", 2}, {"Tag", std::nullopt}})}, raw,
         {Shape::Removal, PLAYER_SCOPE, items, 2}},
        {"after the entry", {QStringLiteral("<player>"), path({{"ItemList", 5}})}, raw,
         {Shape::Insertion, PLAYER_SCOPE, items, 2}},
        {"another list", {QStringLiteral("<player>"), path({{"Equip_ItemList", 5}})}, raw,
         {Shape::Insertion, PLAYER_SCOPE, items, 2}},
        {"the list's own field", {QStringLiteral("<player>"), path({{"ItemList", std::nullopt}})}, raw,
         {Shape::Insertion, PLAYER_SCOPE, items, 0}},
        {"a shorter path", {QStringLiteral("<player>"), path({{"ItemList", 2}})}, raw,
         {Shape::Removal, PLAYER_SCOPE, properties, 0}},
        {"a list inside another entry", {QStringLiteral("<player>"), path({{"ItemList", 3}, {"PropertiesList", 4}})},
         raw, {Shape::Removal, PLAYER_SCOPE, properties, 0}},
        {"a list inside the entry", {QStringLiteral("<player>"), path({{"ItemList", 2}, {"PropertiesList", 4}})},
         raw, {Shape::Removal, PLAYER_SCOPE, properties, 0}},
        {"the slot's own entry after it", {path({{"ItemList", 2}}), qint64(3)}, property,
         {Shape::Removal, PLAYER_SCOPE, properties, 1}},
        {"the slot's own entry before it", {path({{"ItemList", 2}}), qint64(0)}, property,
         {Shape::Insertion, PLAYER_SCOPE, properties, 1}},
        {"the slot's own entry of another item", {path({{"ItemList", 4}}), qint64(3)}, property,
         {Shape::Removal, PLAYER_SCOPE, properties, 1}},
        {"the slot's path through the list", {path({{"ItemList", 4}}), qint64(3)}, property,
         {Shape::Removal, PLAYER_SCOPE, items, 4}},
        {"a marker for the slot's index", {path({{"ItemList", 2}}), QStringLiteral("remove")}, property,
         {Shape::Removal, PLAYER_SCOPE, properties, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A key whose entry was removed gives an empty result, which differs from the key and so
        // counts as moving.
        const bool moves = renumbered_key(c.key, c.slots, c.r) != c.key;
        EXPECT_EQ(may_renumber(c.key, c.slots, c.r), moves);
        // Only keys that stay are tried backward. For one that moves, the way back may give
        // another index or none, so it has no single expected value here.
        if (!moves)
            EXPECT_EQ(key_before_renumbering(c.key, c.slots, c.r), c.key);
    }
}

TEST(Renumbering, ARepointedRowsPlaceFollowsItsPath)
{
    // The place text spells out the key's own target and path, which is what lets it be rewritten
    // when the key changes.
    const PendingChange row{QStringLiteral("raw"),
                            {QStringLiteral("module.ifo"), path({{"VarTable", 2}, {"Value", std::nullopt}})},
                            QStringLiteral("module.ifo: VarTable[2]/Value"),
                            QStringLiteral("1 → 2"),
                            test_edits::RAW_SLOTS};
    const PendingChange moved =
        repointed(row, {QStringLiteral("module.ifo"), path({{"VarTable", 1}, {"Value", std::nullopt}})});
    EXPECT_EQ(moved.where, QStringLiteral("module.ifo: VarTable[1]/Value"));
    EXPECT_EQ(moved.summary, row.summary);
    EXPECT_EQ(moved.slots, row.slots);
    // The key is the same as before but the place is now a label that doesn't spell out the path,
    // so it must survive the move from entry 2 to entry 1 untouched.
    PendingChange labelled = row;
    labelled.where = QStringLiteral("Quest stage");
    EXPECT_EQ(repointed(labelled, moved.key).where, QStringLiteral("Quest stage"));
}
