/*
 * Switches a line edit between a label look and an editing look, moving it a little at each
 * switch. focusInEvent() and endEditing() both set the look first and call shiftPosition() last,
 * because the direction depends on who holds the focus by then.
 */
#include "VQLabelTextField.h"

#include <QFocusEvent>
#include <QPalette>

VQLabelTextField::VQLabelTextField(QWidget *parent) : QLineEdit(parent) { setLabelLook(true); }

void VQLabelTextField::setLabelLook(bool label)
{
    setFrame(!label);
    setAutoFillBackground(!label);
    QPalette p = palette();
    // A default-constructed QPalette supplies the application's normal Base colour to return to.
    p.setColor(QPalette::Base, label ? QColor(Qt::transparent) : QPalette().color(QPalette::Base));
    setPalette(p);
}

void VQLabelTextField::focusInEvent(QFocusEvent *event)
{
    setLabelLook(false);
    setReadOnly(true);
    setReadOnly(false);
    QLineEdit::focusInEvent(event);
    shiftPosition();
}

void VQLabelTextField::shiftPosition()
{
    QWidget *top = window();
    // Taking the focus moves a field from (10, 20) to (8, 17); once the focus has gone, the other
    // branch brings it back to (10, 20).
    const bool focused = top && top != this && top->focusWidget() == this && hasFocus();
    // Screen y grows downward: up three points is −3.
    move(focused ? pos() + QPoint(-2, -3) : pos() + QPoint(2, 3));
}

void VQLabelTextField::endEditing(QWidget *nextFocus)
{
    setLabelLook(true);
    setReadOnly(true);
    setReadOnly(false);
    if (nextFocus)
        nextFocus->setFocus(Qt::OtherFocusReason);
    else
        clearFocus();
    shiftPosition();
}
