#pragma once

// Header only: the core test binaries link the engine, the support library does not.
#include "quillmoor/session/save_editor.h"

#include <gtest/gtest.h>

#include <functional>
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

} // namespace replay_check
