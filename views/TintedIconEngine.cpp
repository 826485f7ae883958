/*
 * Draws another icon's shape in a single colour. Both paint() and pixmap() end in scaledPixmap(),
 * which renders the source icon and recolours it anew on each call.
 */
#include "TintedIconEngine.h"

#include <QPainter>

TintedIconEngine::TintedIconEngine(const QIcon &source, const QColor &color) : source_(source), color_(color) {}

void TintedIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    if (!painter)
        return;
    // The rectangle is in logical units: 16×16 at a ratio of 2 asks for 32×32 pixels, and the
    // result, tagged with ratio 2, covers 16×16 again.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state, ratio));
}

QPixmap TintedIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

// The size is in device pixels (the icon has already applied the scale).
QPixmap TintedIconEngine::scaledPixmap(const QSize &pixels, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // Asked for at ratio 1.0 because the size already counts device pixels; passing the scale here
    // would apply it twice.
    QImage shape = source_.pixmap(pixels, 1.0, mode, state).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull())
        return QPixmap();
    // QIcon may return less than the size asked for, so the image is stretched to exactly that
    // size, proportions not kept.
    if (shape.size() != pixels)
        shape = shape.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&shape);
    // The source's coverage is the mask: every covered pixel takes the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), color_);
    painter.end();
    QPixmap result = QPixmap::fromImage(shape);
    result.setDevicePixelRatio(scale);
    return result;
}

QSize TintedIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return source_.actualSize(size, mode, state);
}

QIconEngine *TintedIconEngine::clone() const { return new TintedIconEngine(source_, color_); }
