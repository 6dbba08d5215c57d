/*
 * Sorts undo and redo key presses by whether the focused text field has a step of its own to take,
 * and steers those it cannot use to the window's shortcuts. An application-wide event filter sees
 * each ShortcutOverride before its widget does and asks field_key() for a verdict. Only a verdict
 * of window is intercepted; everything else travels on untouched.
 */
#include "quillmoor/ui/window/field_keys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include <optional>

namespace quillmoor::ui {

namespace {

enum class Direction { none, undo, redo };

Direction direction(const QKeyEvent& key)
{
    // Other modifier bits, such as the keypad's, are dropped so the exact comparisons below hold;
    // Ctrl+Alt+Z still matches nothing.
    const Qt::KeyboardModifiers mods = key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                                          Qt::AltModifier | Qt::MetaModifier);
    if (key.key() == Qt::Key_Z && mods == Qt::ControlModifier)
        return Direction::undo;
    if (key.key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return Direction::redo;
    if (key.key() == Qt::Key_Y && mods == Qt::ControlModifier)
        return Direction::redo;
    return Direction::none;
}

// The line a spin box or an editable combo box types into.
const QLineEdit* line_of(const QWidget* focus)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(focus))
        return line;
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(focus))
        return spin->findChild<const QLineEdit*>();
    // A combo box that is not editable has no line edit, so this gives null and the key counts as
    // not_undo.
    if (const auto* combo = qobject_cast<const QComboBox*>(focus))
        return combo->lineEdit();
    return nullptr;
}

} // namespace

FieldKey field_key(const QWidget* focus, const QKeyEvent& key)
{
    const Direction wanted = direction(key);
    if (wanted == Direction::none || !focus)
        return FieldKey::not_undo;
    // Empty means no text field has the focus; false means a field that is read-only or has no
    // step in the wanted direction.
    std::optional<bool> own;
    if (const QLineEdit* line = line_of(focus))
        own = !line->isReadOnly() && (wanted == Direction::undo ? line->isUndoAvailable() : line->isRedoAvailable());
    else if (const auto* text = qobject_cast<const QTextEdit*>(focus))
        own = !text->isReadOnly() && (wanted == Direction::undo ? text->document()->isUndoAvailable()
                                                                : text->document()->isRedoAvailable());
    else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus))
        own = !plain->isReadOnly() && (wanted == Direction::undo ? plain->document()->isUndoAvailable()
                                                                 : plain->document()->isRedoAvailable());
    if (!own)
        return FieldKey::not_undo;
    return *own ? FieldKey::field : FieldKey::window;
}

FieldUndoKeys::FieldUndoKeys(QWidget& window) : QObject(&window), m_window(&window)
{
    qApp->installEventFilter(this);
}

FieldUndoKeys::~FieldUndoKeys()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool FieldUndoKeys::eventFilter(QObject* watched, QEvent* event)
{
    // The widget check makes the cast below valid, since an application filter also sees events of
    // objects that are not widgets.
    if (event->type() != QEvent::ShortcutOverride || !m_window || !watched->isWidgetType())
        return false;
    const auto* focus = static_cast<const QWidget*>(watched);
    // Fields in a separate dialog have another top-level window and keep their keys.
    if (focus->window() != m_window)
        return false;
    if (field_key(focus, *static_cast<QKeyEvent*>(event)) != FieldKey::window)
        return false;
    // Not claimed: the key goes to the shortcuts as it would from any other widget.
    event->ignore();
    // Stops delivery here, because the field would accept the event and so keep the shortcut from
    // running.
    return true;
}

} // namespace quillmoor::ui
