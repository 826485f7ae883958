/*
 * Asks ViewPalette for the colour at each paint, so a repaint picks up a changed theme.
 */
#include "WindowBackgroundColorView.h"

#include "ViewPalette.h"

#include <QPainter>

WindowBackgroundColorView::WindowBackgroundColorView(QWidget *parent) : QWidget(parent) {}

void WindowBackgroundColorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ViewPalette::windowBackgroundColor());
}
