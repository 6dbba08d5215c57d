// A random mix of item edits, raw edits of the same player and discards: whatever the session
// accepts, replaying its log, or feeding it to a fresh session, ends in the same state.
#include "quillmoor/edits/items.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/raw_edits.h"
#include "quillmoor/session/save_editor.h"
#include "support/replay_check.h"
#include "support/save_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

using namespace quillmoor;
using brinmarch::Bytes;

TEST(ItemsAndRawReplay, RandomEditsAndDiscardsReplayToTheSameState)
{
    QTemporaryDir dir;
    const QString folder =
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000005 - Mix"),
                                 save_builder::synthetic_parts());
    // The state that must match is the written form of both trees an item edit can touch, so a
    // difference in field order or struct type counts as well as one in a value.
    auto bytes = [](SaveEditor& s) {
        return std::vector<Bytes>{write_gff(s.module_tree()), write_gff(*s.player_bic_tree())};
    };
    const QString module = QStringLiteral("module.ifo");
    const GffPath carried_list{{Bytes("Mod_PlayerList"), 0}, {Bytes("ItemList"), std::nullopt}};
    // The fixed seed gives the same sequence of edits on each run, so a failure can be repeated.
    std::mt19937 rng(4321);
    auto item = [&]() -> GffPath {
        // One pick in four is a worn item, 0 or 1, and the rest are carried items 0 to 4. The
        // synthetic player starts with three carried items, so 3 and 4 resolve only after
        // additions, which gives the walk some refusals.
        if (rng() % 4 == 0) return {{Bytes("Equip_ItemList"), int(rng() % 2)}};
        return {{Bytes("ItemList"), int(rng() % 5)}};
    };
    // The walker chooses the kind of edit and the number n; the callback turns them into one call
    // or, for kind 0, a short run of calls.
    const replay_check::Walked walked =
        replay_check::random_walks(folder, rng, bytes, [&](SaveEditor& session, int kind, int n) {
            if (kind == 0) {
                // Edits of one property in a row, each of a random subset of its fields.
                const GffPath at = item();
                // One to three edits of the same item and the same property index, so that the
                // session gets the chance to merge them into one step.
                for (int edits = 1 + int(rng() % 3); edits > 0; --edits) {
                    // The mask lies between 1 and 31, so at least one of the five fields is set. A
                    // mask of 5, for example, sets subtype and param1 and leaves the other three
                    // empty.
                    const unsigned mask = 1 + rng() % 31;
                    PropertyValues v;
                    if (mask & 1) v.subtype = int(rng() % 5);
                    if (mask & 2) v.cost_value = int(rng() % 5);
                    if (mask & 4) v.param1 = int(rng() % 5);
                    if (mask & 8) v.param1_value = int(rng() % 5);
                    if (mask & 16) v.uses_per_day = int(rng() % 5);
                    set_property(session, at, n, v);
                }
            } else if (kind == 1)
                add_item_property(session, item(), {.property_name = 1, .cost_value = n});
            else if (kind == 2)
                remove_item_property(session, item(), n);
            else if (kind == 3)
                add_item_copy(session, item());
            else if (kind == 4)
                add_item_from_area(session, QStringLiteral("bree_market"), QStringLiteral("nw_it_gold001"));
            else if (kind == 5)
                set_raw_field(session, module,
                              {{Bytes("Mod_PlayerList"), 0},
                               {Bytes("ItemList"), int(rng() % 5)},
                               {Bytes("Tag"), std::nullopt}},
                              QStringLiteral("tag%1").arg(n));
            else if (kind == 6)
                add_raw_struct(session, module, carried_list, n == 0 ? std::nullopt : std::optional<int>(n));
            else if (kind == 7)
                remove_raw_struct(session, module, carried_list, int(rng() % 5));
            else if (kind == 8)
                remove_raw_struct(session, module,
                                  {{Bytes("Mod_PlayerList"), 0},
                                   {Bytes("ItemList"), 0},
                                   {Bytes("PropertiesList"), std::nullopt}},
                                  n);
            else if (kind == 9)
                prepend_module_hak(session, QStringLiteral("hak%1").arg(n));
            else
                return false;
            // True tells the walker that the kind was one of those above; a number beyond them
            // gives false.
            return true;
        });
    // Without these two floors the test could pass on a walk that hardly discarded anything or met
    // no refusal.
    EXPECT_GT(walked.discarded, 5);
    EXPECT_GT(walked.refused, 5);
}
