/*
 * Shows or hides a panel along the window's right edge, placing it anew at each opening.
 */
#include "quillmoor/ui/editor/ledger.h"

#include "quillmoor/ui/editor/window.h"

namespace quillmoor::ui {

struct ChangeLedger::Impl {
    SaveEditorWindow& window;
};

ChangeLedger::ChangeLedger(SaveEditorWindow& window) : QFrame(&window), m(new Impl{window}) { hide(); }

ChangeLedger::~ChangeLedger() = default;

void ChangeLedger::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    refresh();
    reposition();
    show();
    raise();
}

// In a 1200 by 800 window this gives x 780, y 52, width 420, height 748.
void ChangeLedger::reposition() { setGeometry(m->window.width() - LEDGER_W, 52, LEDGER_W, m->window.height() - 52); }

void ChangeLedger::refresh() {}

} // namespace quillmoor::ui
