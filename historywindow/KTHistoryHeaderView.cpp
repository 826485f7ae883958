/*
 * Fills the whole widget with the palette's text background colour, read again at each repaint.
 */
#include "KTHistoryHeaderView.h"

#include "ViewPalette.h"

#include <QPainter>

KTHistoryHeaderView::KTHistoryHeaderView(QWidget *parent) : QWidget(parent) {}

void KTHistoryHeaderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ViewPalette::textBackgroundColor());
}
