#pragma once

#include <QProxyStyle>

// Fusion with check boxes and radio buttons that stand out on a dark window.
// Fusion rims an indicator with a shade darker than the window and fills it
// with the base colour, which on a dark palette leaves a dark disc on a dark
// window. On a dark palette this style rims every indicator with a light
// ring that reads against both the window and the base; a light palette
// draws as Fusion does.
class IndicatorRingStyle : public QProxyStyle
{
    Q_OBJECT
public:
    IndicatorRingStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // The ring's colour on a palette: none (invalid) on a light one.
    static QColor ringColor(const QPalette &palette);
};
