#pragma once

#include <QString>

namespace quillmoor
{

// True when `name` may become a file name of its own: 1 to 16 characters, each a lower-case
// letter, a digit or "_", and not a name Windows reserves for a device ("con", "aux", "com1"...).
// Resrefs and include names come from archives the player installed, so every file name built
// from one is checked here before it touches the disk.
bool is_safe_resref(const QString& name);

} // namespace quillmoor
