/*
 * Registers the backups section's screen; the window shows its placeholder page for known sections
 * without a builder here.
 */
#include "quillmoor/ui/editor/screens/screen_table.h"

#include "quillmoor/ui/editor/screens/backups_screen.h"

namespace quillmoor::ui {

ScreenBuilders standard_screens()
{
    ScreenBuilders builders;
    builders[QStringLiteral("backups")] = [](SaveEditorWindow& window) -> QWidget* { return new BackupsScreen(window); };
    return builders;
}

} // namespace quillmoor::ui
