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

// The widgets under `root` that the Tab key stops on, in the order its layouts show them.
QList<QWidget*> tab_stops(QWidget* root);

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
