// A random mix of area edits, raw edits of the same area and discards: whatever the session
// accepts, replaying its log, or feeding it to a fresh session, ends in the same state.
#include "quillmoor/edits/area_edits.h"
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

TEST(AreaReplay, RandomEditsAndDiscardsReplayToTheSameState)
{
    QTemporaryDir dir;
    const QString folder =
        save_builder::write_save(dir.filePath(QStringLiteral("saves")), QStringLiteral("000006 - Areas"),
                                 save_builder::synthetic_parts());
    const QString area = QStringLiteral("bree_market");
    // Written bytes are compared, not parsed fields, so a struct left in another order or a field
    // left with another type counts as a difference. The session is a parameter, so the same
    // snapshot can be taken of whichever session is passed in.
    auto bytes = [&](SaveEditor& s) {
        return std::vector<Bytes>{write_gff(s.area_tree(area)), write_gff(s.module_tree())};
    };
    // Both paths end at a list with no index. item() fills the index in to name one item, while
    // the adding and raw removal edits use the path as it stands.
    const GffPath panel{{Bytes("StoreList"), 0}, {Bytes("StoreList"), 0}, {Bytes("ItemList"), std::nullopt}};
    const GffPath chest{{Bytes("Placeable List"), 0}, {Bytes("ItemList"), std::nullopt}};
    // The fixed seed makes a failure repeatable. The walk and the edits draw from this one
    // generator, so adding or removing a draw anywhere changes the edits that follow it.
    std::mt19937 rng(1919);
    // The index is 0 to 2, picked without looking at the list's present length, so an edit may
    // name an item that is not there.
    auto item = [&]() -> GffPath {
        GffPath at = rng() % 2 ? panel : chest;
        at.back().index = int(rng() % 3);
        return at;
    };
    const replay_check::Walked walked =
        replay_check::random_walks(folder, rng, bytes, [&](SaveEditor& session, int kind, int n) {
            if (kind == 0)
                set_store_fields(
                    session, area, 0,
                    {{n ? QStringLiteral("markup") : QStringLiteral("markdown"), 90 + int(rng() % 3)}});
            else if (kind == 1)
                set_area_property(session, area, item(), 0, {.cost_value = int(rng() % 5)});
            else if (kind == 2)
                add_area_property(session, area, item(), {.property_name = 1, .cost_value = n});
            else if (kind == 3)
                remove_area_property(session, area, item(), 0);
            else if (kind == 4)
                remove_area_item(session, area, item());
            else if (kind == 5)
                duplicate_area_item(session, area, item());
            else if (kind == 6)
                add_item_to_area(session, area, n ? panel : chest, {{Bytes("ItemList"), 0}});
            else if (kind == 7)
                set_area_variable(session, area, 0, QString::number(n));
            else if (kind == 8) {
                // This extends an item's path down to its tag, so a raw edit lands in the same
                // structs that the typed edits above change, duplicate and remove.
                GffPath tag = item();
                tag.push_back({Bytes("Tag"), std::nullopt});
                set_raw_field(session, area, tag, QStringLiteral("tag%1").arg(n));
            } else if (kind == 9)
                remove_raw_struct(session, area, n ? panel : chest, int(rng() % 3));
            else
                return false;
            return true;
        });
    // Equal states would prove little if hardly anything had been discarded or refused, so the
    // walks must have met more than five of each. A new seed or new kinds of edit shift both
    // counts.
    EXPECT_GT(walked.discarded, 5);
    EXPECT_GT(walked.refused, 5);
}
