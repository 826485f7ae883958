/*
 * Fills a panel with one colour inside an outline whose four corners have their own radii. The
 * setters store a value and ask for a repaint; paintEvent then builds the outline afresh from the
 * current size and radii, keeps it for path(), and fills it with the stored colour and opacity.
 */
#include "KTGraphDetailOverlayView.h"

#include "PathAdditions.h"
#include "ViewPalette.h"

#include <QPainter>

KTGraphDetailOverlayView::KTGraphDetailOverlayView(QWidget *parent)
    : QWidget(parent), fillColor_(ViewPalette::secondaryLabelColor())
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void KTGraphDetailOverlayView::setFillColor(const QColor &color)
{
    fillColor_ = color;
    update();
}

void KTGraphDetailOverlayView::setLayerOpacity(float opacity)
{
    layerOpacity_ = opacity;
    update();
}

void KTGraphDetailOverlayView::setCornerRadius(float topLeft, float topRight, float bottomLeft, float bottomRight)
{
    radii_[0] = topLeft;
    radii_[1] = topRight;
    radii_[2] = bottomLeft;
    radii_[3] = bottomRight;
    update();
}

QPainterPath KTGraphDetailOverlayView::outline() const
{
    const QPainterPath rounded = PathAdditions::roundedRect(QRectF(rect()), radii_[0], radii_[1], radii_[2], radii_[3]);
    // An outline that cannot be converted becomes an empty path, so nothing is filled.
    return PathAdditions::quartzPath(rounded).value_or(QPainterPath());
}

void KTGraphDetailOverlayView::paintEvent(QPaintEvent *)
{
    path_ = outline();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(layerOpacity_);
    painter.fillPath(path_, fillColor_);
}
