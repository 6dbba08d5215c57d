#pragma once

#include "quillmoor/save/save_area.h"

#include <QString>

#include <optional>

namespace brinmarch
{
class ItemNameResolver;
}

namespace quillmoor
{

class SaveEditor;

// The area as the session stages it: the staged .git while the area is edited, else the one
// in the save's archive, so that the paths shown address the tree edits go to.
std::optional<AreaContents> read_staged_area_contents(SaveEditor& session, const QString& resref,
                                                      const brinmarch::ItemNameResolver* resolver = nullptr);

} // namespace quillmoor
