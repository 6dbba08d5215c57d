#pragma once

class QWidget;

namespace quillmoor::ui {

// A widget made after the others goes to the end of the window's Tab chain, so a row built anew
// in the middle of a list is reached last, from the toolbar, and skipped from its neighbours.
// This puts every focusable widget under `root` back in the chain in the order its layouts show
// them, top to bottom, right after the last focusable widget before `root`. Cheap when the chain
// is already in order; call it after rows are rebuilt in place.
void keep_tab_order(QWidget* root);

} // namespace quillmoor::ui
