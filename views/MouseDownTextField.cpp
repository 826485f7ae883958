/*
 * Makes a line edit passive: its mouse handlers bypass the base class, so no selection starts, and
 * only a press is reported.
 */
#include "MouseDownTextField.h"

#include <QMouseEvent>

MouseDownTextField::MouseDownTextField(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void MouseDownTextField::mousePressEvent(QMouseEvent *event)
{
    // Accepting keeps the press from travelling on to the parent widget.
    event->accept();
    emit textfieldMouseDown(event, this);
}

void MouseDownTextField::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }
void MouseDownTextField::mouseMoveEvent(QMouseEvent *event) { event->accept(); }
