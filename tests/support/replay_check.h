#pragma once

// Header only: the core test binaries link the engine, the support library does not.
#include "quillmoor/session/save_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace replay_check {

using Trees = std::function<std::vector<brinmarch::Bytes>(quillmoor::SaveEditor&)>;

// What `session` holds, trees and rows, comes out the same after a replay, in a fresh session over
// `folder` fed its log, and after an undo and a redo. Returns the trees as they stood.
inline std::vector<brinmarch::Bytes> expect_replays_alike(quillmoor::SaveEditor& session, const QString& folder,
                                                          const Trees& trees)
{
    const auto live = trees(session);
    const auto rows = session.pending_changes();
    session.replay();
    EXPECT_EQ(trees(session), live);
    EXPECT_EQ(session.pending_changes(), rows);
    quillmoor::SaveEditor fresh(quillmoor::SaveGame{folder});
    for (const quillmoor::CommandPtr& command : session.command_log())
        fresh.record_command(command);
    EXPECT_EQ(trees(fresh), live);
    EXPECT_EQ(fresh.pending_changes(), rows);
    if (session.undo()) {
        EXPECT_TRUE(session.redo());
        EXPECT_EQ(trees(session), live);
        EXPECT_EQ(session.pending_changes(), rows);
    }
    return live;
}

// What a run of random walks did: discards taken, and steps the session refused.
struct Walked {
    int discarded = 0;
    int refused = 0;
};

// Walks `rounds` fresh sessions over `folder`, `steps` random steps each. A step draws a kind
// below `kinds` and a small number n below 3, and hands both to `edit`; a kind `edit` does not
// take (it returns false) discards a random row instead. A step the session refuses counts as
// refused and changes nothing. After each walk the session must replay alike.
inline Walked random_walks(const QString& folder, std::mt19937& rng, const Trees& trees,
                           const std::function<bool(quillmoor::SaveEditor&, int kind, int n)>& edit,
                           int kinds = 12, int rounds = 30, int steps = 16)
{
    Walked walked;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        quillmoor::SaveEditor session(quillmoor::SaveGame{folder});
        for (int step = 0; step < steps; ++step) {
            const int kind = int(rng() % unsigned(kinds));
            const int n = int(rng() % 3);
            try {
                if (edit(session, kind, n)) continue;
                if (const auto rows = session.pending_changes(); !rows.empty()) {
                    const quillmoor::PendingChange& row = rows[rng() % rows.size()];
                    walked.discarded += session.discard_change(row.kind, row.key) ? 1 : 0;
                }
            } catch (const quillmoor::SaveEditError&) {
                ++walked.refused; // an index past the end, or a refused discard: nothing changed
            }
        }
        expect_replays_alike(session, folder, trees);
    }
    return walked;
}

} // namespace replay_check
