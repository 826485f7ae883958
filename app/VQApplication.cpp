/*
 * Catches the usual editing shortcuts before normal key delivery and turns them into calls of the
 * focus widget's own methods, found by name at run time. A widget thus takes part by having an
 * invokable method such as copy(), without a common base class. Keys that are not handled here go
 * on to QApplication::notify() unchanged.
 */
#include "VQApplication.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QWidget>

VQApplication::VQApplication(int &argc, char **argv) : QApplication(argc, argv) {}

VQApplication::EditAction VQApplication::editActionForKey(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress)
        return EditAction::None;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // With Ctrl held, text() is a control character; the key code names the letter.
    const int key = event.key();
    // The modifiers must match exactly, so Ctrl+Alt+C or Ctrl+Shift+C is no shortcut here and
    // reaches the widget as a normal key.
    if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_X)
            return EditAction::Cut;
        if (key == Qt::Key_C)
            return EditAction::Copy;
        if (key == Qt::Key_V)
            return EditAction::Paste;
        if (key == Qt::Key_Z)
            return EditAction::Undo;
        if (key == Qt::Key_A)
            return EditAction::SelectAll;
    } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z) {
        return EditAction::Redo;
    }
    return EditAction::None;
}

bool VQApplication::sendEditAction(QObject *receiver, EditAction action)
{
    const char *name = nullptr;
    switch (action) {
    case EditAction::Cut: name = "cut()"; break;
    case EditAction::Copy: name = "copy()"; break;
    case EditAction::Paste: name = "paste()"; break;
    case EditAction::Undo: name = "undo()"; break;
    case EditAction::Redo: name = "redo()"; break;
    case EditAction::SelectAll: name = "selectAll()"; break;
    case EditAction::None: return false;
    }
    if (!receiver)
        return false;
    // Finds slots and Q_INVOKABLE methods, inherited ones included, by their normalized signature
    // without spaces; a plain C++ method is not found.
    const int index = receiver->metaObject()->indexOfMethod(name);
    if (index < 0)
        return false;
    // A direct call, so the edit is done on return. The result tells whether the call could be
    // made, not whether any text changed.
    return receiver->metaObject()->method(index).invoke(receiver, Qt::DirectConnection);
}

bool VQApplication::notify(QObject *receiver, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const EditAction action = editActionForKey(*key);
        if (action != EditAction::None) {
            QWidget *focus = focusWidget();
            // The same key press may pass through here for other receivers, such as the native
            // window; acting only for the focus widget keeps the edit from running for those too.
            if (focus && receiver == focus) {
                // Cut, copy, paste and select all without a matching method fall through to normal
                // delivery, so the widget can still handle the key itself.
                if (sendEditAction(focus, action))
                    return true;
                // Undo and redo always find the application's own (empty) handlers.
                if (action == EditAction::Undo || action == EditAction::Redo)
                    return true;
            }
        }
    }
    return QApplication::notify(receiver, event);
}
