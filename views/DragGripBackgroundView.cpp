#include "DragGripBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

DragGripBackgroundView::DragGripBackgroundView(QWidget *parent) : QWidget(parent) {}

QImage DragGripBackgroundView::patternCell(double ratio)
{
    QImage cell((QSizeF(4, 4) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    cell.setDevicePixelRatio(ratio);
    QPainter painter(&cell);
    const QColor grey = QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.6f);
    const QColor white = QColor::fromRgbF(1, 1, 1, 0.6f);
    // Unflipped squares: (0,0) and (2,2) grey, (0,2) and (2,0) white.
    // Image rows run downward, so model y 0..2 is image rows 2..4.
    painter.fillRect(QRectF(0, 2, 2, 2), grey);
    painter.fillRect(QRectF(2, 0, 2, 2), grey);
    painter.fillRect(QRectF(0, 0, 2, 2), white);
    painter.fillRect(QRectF(2, 2, 2, 2), white);
    painter.end();
    return cell;
}

void DragGripBackgroundView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QBrush pattern(patternCell(devicePixelRatioF()));
    // The cell is anchored at the bottom-left corner, as the pattern phase is.
    pattern.setTransform(QTransform::fromTranslate(0, height() % 4));
    painter.fillRect(event->rect(), pattern);
}
