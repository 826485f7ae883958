/*
 * Strokes one flat line in the quaternary label colour, or nothing if that colour has no RGB form;
 * at height 2 the pen is 2 wide and centred on y = 2.
 */
#include "KTHorizontalDivider.h"

#include "Configuration.h"
#include "ViewPalette.h"

#include <QPainter>

KTHorizontalDivider::KTHorizontalDivider(QWidget *parent) : QWidget(parent) {}

void KTHorizontalDivider::paintEvent(QPaintEvent *)
{
    const KTColor color = Configuration::quaternaryLabelColor();
    if (!color.hasRgbForm)
        return;
    QPainter painter(this);
    painter.setPen(QPen(ViewPalette::toQColor(color), height(), Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(0, height()), QPointF(width(), height()));
}
