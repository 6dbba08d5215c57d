#pragma once

#include <functional>

// Tests run as root in some places, and root passes over file permissions: a read-only folder
// would not stop it as it stops a player.
namespace as_a_player
{

// Runs `fn` where file permissions bind: as root, on a thread without the capabilities that pass
// over them; else as it is. An exception `fn` raises comes out here. False, without running `fn`,
// when permissions cannot be made to bind.
bool run(const std::function<void()>& fn);

} // namespace as_a_player
