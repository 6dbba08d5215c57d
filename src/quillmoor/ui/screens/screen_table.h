#pragma once

#include "quillmoor/ui/services/window_services.h"

namespace quillmoor::ui {

// The program's section screens by section key; a section missing here shows its placeholder.
ScreenBuilders standard_screens();

} // namespace quillmoor::ui
