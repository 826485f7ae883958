#include "IndicatorRingStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

IndicatorRingStyle::IndicatorRingStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QColor IndicatorRingStyle::ringColor(const QPalette &palette)
{
    if (palette.color(QPalette::Window).lightness() >= 128)
        return QColor();
    // Halfway between the window and its text: well clear of the window and
    // of the indicator's base, and still quieter than the label beside it.
    const QColor window = palette.color(QPalette::Window), text = palette.color(QPalette::WindowText);
    return QColor((window.red() + text.red()) / 2, (window.green() + text.green()) / 2,
                  (window.blue() + text.blue()) / 2);
}

void IndicatorRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorRadioButton && element != PE_IndicatorCheckBox)
        return;
    QColor ring = ringColor(option->palette);
    if (!ring.isValid())
        return;
    if (!(option->state & State_Enabled))
        ring.setAlphaF(0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ring, 1));
    const QRectF frame = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_IndicatorRadioButton) {
        // Fusion's disc is centred in a square of the rectangle's shorter side.
        const qreal side = std::min(frame.width(), frame.height());
        painter->drawEllipse(QRectF(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side)));
    } else {
        painter->drawRoundedRect(frame, 1, 1);
    }
    painter->restore();
}
