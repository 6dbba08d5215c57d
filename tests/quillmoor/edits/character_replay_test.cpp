// Random runs of the character, spellbook and class-level operations mixed with undo, redo and
// per-row discards rebuild the same trees and rows however they are replayed.
#include "quillmoor/edits/character_edits.h"
#include "brinmarch/formats/gff_reader.h"
#include "brinmarch/formats/gff_writer.h"
#include "quillmoor/edits/class_levels.h"
#include "quillmoor/edits/level_history.h"
#include "quillmoor/edits/spellbook_edits.h"
#include "support/replay_check.h"

#include "character_session.h"
#include "support/gff_fields.h"

#include <random>

using namespace quillmoor;
using namespace character_session;
using namespace gff_fields;
using brinmarch::GffList;
using brinmarch::LevelGains;

namespace
{

// Fighter 4, Rogue 1, Wizard 3 with a level history, in both trees.
save_builder::Parts three_classes()
{
    // The synthetic save is Fighter 5 / Wizard 3 without a LvlStatList, so the history is built
    // here. The class levels have to add up to the number of history entries: 4 + 1 + 3 = 8, one
    // for each id in the loop below.
    save_builder::Parts parts = save_builder::synthetic_parts();
    auto shape = [](GffStruct& player) {
        GffList& classes = *player.get_list("ClassList");
        GffStruct rogue(2);
        rogue.set("Class", integer(8));
        rogue.set("ClassLevel", short_int(1));
        rogue.set("KnownList1", GffField::list({}));
        classes.structs[0].set_scalar("ClassLevel", brinmarch::GffType::Short, std::int64_t(4));
        // Going in behind the fighter moves the wizard to index 2. The spell steps of the test
        // draw class indices 0 to 2, so each of the three entries can be hit.
        classes.structs.insert(classes.structs.begin() + 1, rogue);
        GffList history;
        for (int cls : {4, 4, 4, 4, 8, 10, 10, 10}) {
            GffStruct e(0);
            e.set("LvlStatClass", byte(cls));
            e.set("LvlStatHitDie", byte(cls == 10 ? 4 : 6));
            e.set("SkillPoints", word(0));
            history.structs.push_back(e);
        }
        player.set("LvlStatList", GffField::list(history));
        player.set("BaseAttackBonus", byte(6));
        player.set("MaxHitPoints", short_int(58));
    };
    // One lambda shapes both the module.ifo player and the mirror, so the two trees start with the
    // same classes, history and totals.
    shape(parts_player(parts));
    edit_mirror(parts, shape);
    return parts;
}

// Fixed numbers per class, not worked out from the session. The step that adds a level overwrites
// class_level, the step that re-classes one passes the 2 as it is. An id other than 4, 8 and 10,
// such as 9, gets a d6 and no attack or save gain.
LevelGains gains_of(int cls)
{
    LevelGains g;
    g.class_id = cls;
    g.character_level = 9;
    g.class_level = 2;
    g.hit_die = cls == 10 ? 4 : cls == 4 ? 10 : 6;
    g.bab_gain = cls == 4 ? 1 : 0;
    g.fort_gain = cls == 4 ? 1 : 0;
    g.ref_gain = cls == 8 ? 1 : 0;
    g.will_gain = cls == 10 ? 1 : 0;
    g.skill_point_base = cls == 8 ? 8 : 2;
    return g;
}

} // namespace

TEST(CharacterReplay, RandomRunsReplayToTheSameState)
{
    const save_builder::Parts parts = three_classes();
    SessionOver base(parts);
    const int classes[] = {4, 8, 10, 9};
    // The fixed seed brings a failing round up again on the same build.
    std::mt19937 rng(2026);
    int discarded = 0, refused = 0;
    size_t logged = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        SaveEditor session(SaveGame{base.folder()});
        // The editor is a parameter and not a capture, so the replay check can serialise whichever
        // session it passes in.
        auto trees = [&](SaveEditor& e) {
            return std::vector<Bytes>{write_gff(e.module_tree()), write_gff(*e.player_bic_tree())};
        };
        for (int step = 0; step < 16; ++step) {
            // Kinds 0 to 10 have a branch each; 11 falls through to the last one, which discards a
            // random row and does nothing when there are none.
            const int kind = int(rng() % 12);
            try {
                if (kind == 0)
                    set_character_field(session, QStringLiteral("Str"), 10 + int(rng() % 10));
                else if (kind == 1)
                    set_skill_rank(session, int(rng() % 8), int(rng() % 12));
                else if (kind == 2)
                    add_feat(session, std::vector<int>{10, 11, 41}[rng() % 3]);
                else if (kind == 3)
                    remove_feat(session, std::vector<int>{2, 41, 10}[rng() % 3]);
                else if (kind == 4)
                    add_spell(session, int(rng() % 3), QStringLiteral("KnownList1"), 300 + int(rng() % 3));
                else if (kind == 5)
                    remove_spell(session, int(rng() % 3), QStringLiteral("KnownList1"),
                                 std::vector<int>{44, 107, 300}[rng() % 3]);
                else if (kind == 6) {
                    const int cls = classes[rng() % 4];
                    AddLevelChoices choices;
                    choices.skill_ranks = {{int(rng() % 8), 12}};
                    choices.feats = {int(rng() % 3) + 20};
                    choices.spells_known = {{1, {310 + int(rng() % 2)}}};
                    // The level the class comes to: a class not held starts at its first.
                    LevelGains gains = gains_of(cls);
                    gains.class_level = 1;
                    for (const auto& [id, level] : player_classes(session))
                        if (id == cls) gains.class_level = level + 1;
                    add_class_level(session, cls, gains, choices);
                } else if (kind == 7) {
                    // The history starts with eight entries, so index 8 exists only after a level
                    // was added; without one the re-class is refused. The old entry is read first
                    // because the gains to take back belong to the class the level has before the
                    // call.
                    const int index = int(rng() % 9);
                    const int cls = classes[rng() % 4];
                    const auto old = level_entry(session, index);
                    ReclassChoices choices;
                    choices.keep_previous = rng() % 2;
                    choices.spells_known = {{1, {320}}};
                    reclass_level(session, index, cls, gains_of(cls),
                                  old ? std::optional<LevelGains>(gains_of(old->class_id)) : std::nullopt,
                                  choices);
                } else if (kind == 8)
                    session.undo();
                else if (kind == 9)
                    session.redo();
                else if (kind == 10)
                    set_character_name(session, QStringLiteral("LastName"),
                                       QStringLiteral("V%1").arg(rng() % 3));
                else if (const auto rows = session.pending_changes(); !rows.empty()) {
                    // The branch holds its own copy of the rows, so this reference stays valid
                    // while the discard changes the session's list.
                    const PendingChange& row = rows[rng() % rows.size()];
                    discarded += session.discard_change(row.kind, row.key) ? 1 : 0;
                }
            } catch (const SaveEditError&) {
                ++refused; // a level outside the history, the same class, or a refused discard
            }
        }
        logged += session.command_log().size();
        const auto live = replay_check::expect_replays_alike(session, base.folder(), trees);
        // Every tree the session can serialise is one the game can load.
        for (const Bytes& tree : live)
            EXPECT_NO_THROW(brinmarch::read_gff(tree));
    }
    // These floors keep the test from passing on runs that did almost nothing, where replays would
    // agree trivially. The last one asks for more than 96 logged commands from 16 rounds of 16
    // steps.
    EXPECT_GT(discarded, 5);
    EXPECT_GT(refused, 0);
    EXPECT_GT(logged, 16u * 6);
}
