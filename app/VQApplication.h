#pragma once

#include <QApplication>

class QKeyEvent;

// The application object. It maps the standard editing keys itself, before
// the ordinary dispatch: Ctrl+X, C, V, Z, A to cut, copy, paste, undo and
// select all, Ctrl+Shift+Z to redo, sent to the focused widget. A key whose
// action the focused widget does not have goes the ordinary way.
class VQApplication : public QApplication
{
    Q_OBJECT
public:
    VQApplication(int &argc, char **argv);

    enum class EditAction { None, Cut, Copy, Paste, Undo, Redo, SelectAll };
    // The action a key press maps to: modifiers exactly Ctrl (or Ctrl and
    // Shift for "Z"), keypad and other modifiers included in the comparison.
    static EditAction editActionForKey(const QKeyEvent &event);
    // Sends the action to the receiver; false when it has no such slot.
    static bool sendEditAction(QObject *receiver, EditAction action);

    bool notify(QObject *receiver, QEvent *event) override;

public slots:
    void undo() {}
    void redo() {}
};
