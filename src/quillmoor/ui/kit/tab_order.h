#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace quillmoor::ui {

// A widget made after the others goes to the end of the window's Tab chain, so a row built anew
// in the middle of a list is reached last, from the toolbar, and skipped from its neighbours.
// This puts every focusable widget under `root` back in the chain in the order its layouts show
// them, top to bottom, right after the last focusable widget before `root`. Cheap when the chain
// is already in order; call it after rows are rebuilt in place.
void keep_tab_order(QWidget* root);

// Puts `fresh` in the place of `old` in the layout that holds it, with `fresh`'s focusable widgets
// in the Tab chain where `old`'s were, and retires `old`: a row or a cell rebuilt alone keeps its
// place for the keyboard too. The focus, when `old` held it, goes to `fresh`'s first widget that
// takes it. False, and nothing done, when `old` is in no layout.
bool replace_in_place(QWidget* old, QWidget* fresh);

// The widgets under `root` that take the focus, in the order its layouts show them.
QList<QWidget*> focus_stops(QWidget* root);

// Where the window's focus stands in `root` (the focus a modal dialog will give back on closing
// counts too), so that it can be found again after `root` is built anew.
struct FocusPlace {
    QPointer<QWidget> widget;
    int stop = -1; // among focus_stops(root)
    QByteArray type;
    QString name;
    QString text; // a button's
};
std::optional<FocusPlace> focus_place(QWidget* root);
// When the widget that had the focus was taken out of `root`, gives the focus to the one that
// stands in its place: the same kind of widget with the same name and text nearest its old
// position, else the same kind and name, else the widget at its position. The window takes it
// at once, or when it is active again.
void restore_focus(QWidget* root, const FocusPlace& place);

} // namespace quillmoor::ui
