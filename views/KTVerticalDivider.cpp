#include "KTVerticalDivider.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ViewPalette.h"

#include <QPainter>

KTVerticalDivider::KTVerticalDivider(QWidget *parent) : QWidget(parent) {}

void KTVerticalDivider::paintEvent(QPaintEvent *)
{
    if (Configuration::getInteger(Keys::GraphLayout) != 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-point line centred on the left edge: half of it lies outside.
    painter.setPen(QPen(ViewPalette::quaternaryLabelColor(), 1.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(0, 0), QPointF(0, height()));
}
