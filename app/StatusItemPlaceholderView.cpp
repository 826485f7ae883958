#include "StatusItemPlaceholderView.h"

#include <QPainter>

StatusItemPlaceholderView::StatusItemPlaceholderView(QWidget *parent)
    : StatusItemMemberView(QRectF(0, 0, StatusBarThickness, StatusBarThickness), parent)
{
}

void StatusItemPlaceholderView::setBwIcon()
{
    template_ = false;
    setNeedsDisplay();
}

void StatusItemPlaceholderView::setColorIcon()
{
    template_ = true;
    setNeedsDisplay();
}

QImage StatusItemPlaceholderView::menuBarIconBlack(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Three bars rising to the right: a throughput meter.
    const double unit = size / 22.0;
    painter.drawRoundedRect(QRectF(3 * unit, 12 * unit, 4 * unit, 7 * unit), unit, unit);
    painter.drawRoundedRect(QRectF(9 * unit, 7 * unit, 4 * unit, 12 * unit), unit, unit);
    painter.drawRoundedRect(QRectF(15 * unit, 3 * unit, 4 * unit, 16 * unit), unit, unit);
    return image;
}

QString StatusItemPlaceholderView::toolTipText() const { return QString(); }

void StatusItemPlaceholderView::paintEvent(QPaintEvent *)
{
    QImage icon = menuBarIconBlack(qMin(width(), height()));
    if (template_) {
        // A template image takes the text colour and keeps its own alpha.
        QPainter tint(&icon);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(icon.rect(), standardTextColor());
    }
    QPainter painter(this);
    painter.drawImage(QPointF((width() - icon.width()) / 2.0, (height() - icon.height()) / 2.0), icon);
}
