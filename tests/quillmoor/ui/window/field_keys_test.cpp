/*
 * Checks who gets an undo or redo key press: the focused widget, the window, or neither. Widgets
 * are first put into known edit-history states, then a table pairs them with keys and the expected
 * FieldKey. The focus widget is passed to field_key as an argument, so nothing here has to be
 * shown or really focused.
 */
#include "quillmoor/ui/window/field_keys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace quillmoor::ui;

namespace {

// Qt sends ShortcutOverride to the focus widget before it matches shortcuts, so the event is built
// with that type.
QKeyEvent key(int code, Qt::KeyboardModifiers mods)
{
    return QKeyEvent(QEvent::ShortcutOverride, code, mods);
}

const Qt::KeyboardModifiers CTRL = Qt::ControlModifier;
const Qt::KeyboardModifiers CTRL_SHIFT = Qt::ControlModifier | Qt::ShiftModifier;

} // namespace

TEST(FieldKeys, AFieldKeepsUndoAndRedoOnlyWhileItHasItsOwnToDo)
{
    QLineEdit fresh;
    QLineEdit typed;
    typed.insert(QStringLiteral("12"));
    QLineEdit undone;
    undone.insert(QStringLiteral("12"));
    // Undoing the one insertion leaves nothing to undo but one step to redo, hence Ctrl+Y stays
    // with this field.
    undone.undo();
    QLineEdit read_only;
    read_only.insert(QStringLiteral("12"));
    read_only.setReadOnly(true);
    QSpinBox spin_fresh;
    QSpinBox spin_typed;
    // The text goes into the spin box's inner line edit because insert() records an undo step,
    // whereas QLineEdit::setText() clears the history.
    spin_typed.findChild<QLineEdit*>()->insert(QStringLiteral("3"));
    QPlainTextEdit notes;
    notes.insertPlainText(QStringLiteral("a"));
    QPushButton button;

    struct Row {
        const char* what;
        QWidget* focus;
        int code;
        Qt::KeyboardModifiers mods;
        FieldKey expected;
    };
    const Row rows[] = {
        {"fresh field, undo", &fresh, Qt::Key_Z, CTRL, FieldKey::window},
        {"fresh field, redo", &fresh, Qt::Key_Z, CTRL_SHIFT, FieldKey::window},
        {"fresh field, Ctrl+Y", &fresh, Qt::Key_Y, CTRL, FieldKey::window},
        {"typed field, undo", &typed, Qt::Key_Z, CTRL, FieldKey::field},
        {"typed field, redo", &typed, Qt::Key_Z, CTRL_SHIFT, FieldKey::window},
        {"undone field, redo", &undone, Qt::Key_Y, CTRL, FieldKey::field},
        {"read-only field, undo", &read_only, Qt::Key_Z, CTRL, FieldKey::window},
        {"fresh spin box, undo", &spin_fresh, Qt::Key_Z, CTRL, FieldKey::window},
        {"typed spin box, undo", &spin_typed, Qt::Key_Z, CTRL, FieldKey::field},
        {"typed notes, undo", &notes, Qt::Key_Z, CTRL, FieldKey::field},
        {"typed notes, redo", &notes, Qt::Key_Z, CTRL_SHIFT, FieldKey::window},
        {"a button", &button, Qt::Key_Z, CTRL, FieldKey::not_undo},
        {"another key", &typed, Qt::Key_A, CTRL, FieldKey::not_undo},
        {"Alt with it", &typed, Qt::Key_Z, CTRL | Qt::AltModifier, FieldKey::not_undo},
        {"no focus", nullptr, Qt::Key_Z, CTRL, FieldKey::not_undo},
    };
    for (const Row& r : rows) {
        const QKeyEvent event = key(r.code, r.mods);
        EXPECT_EQ(field_key(r.focus, event), r.expected) << r.what;
    }
}
