#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace quillmoor::ui {

// What an undo or redo key in a text field should do.
enum class FieldKey {
    not_undo,    // another key, or no text field has the focus
    field,       // the field has an undo (or redo) of its own to do: it keeps the key
    window,      // the field has nothing of its own to undo (or redo): the window's shortcut runs
};

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; `focus` is the widget the key goes to.
FieldKey field_key(const QWidget* focus, const QKeyEvent& key);

// Text fields claim Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y before any shortcut sees them, even with
// nothing of their own to undo. Watching the application, this hands those keys on to the
// window's shortcuts (undoing and redoing the staged changes) whenever a field of `window` has
// focus and no undo or redo of its own to do.
class FieldUndoKeys : public QObject {
public:
    explicit FieldUndoKeys(QWidget& window);
    ~FieldUndoKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace quillmoor::ui
