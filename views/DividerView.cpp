/*
 * Fills its whole rectangle with one colour, initially the palette's secondary label colour.
 */
#include "DividerView.h"

#include "ViewPalette.h"

#include <QPainter>

DividerView::DividerView(QWidget *parent) : QWidget(parent), color_(ViewPalette::secondaryLabelColor()) {}

void DividerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}
