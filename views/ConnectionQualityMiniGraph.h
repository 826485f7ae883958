#pragma once

#include "MiniGraph.h"

// One latency series rising from the bottom edge, in the latency colours
// of its connection-quality target.
class ConnectionQualityMiniGraph : public MiniGraph
{
    Q_OBJECT
public:
    explicit ConnectionQualityMiniGraph(QWidget *parent = nullptr);

    void updateGraphYScale(const QRectF &rect) override;
    // The fill for the current flags, target and settings.
    std::optional<QGradientStops> fillGradient() const;
    void drawGraph(QPainter &painter) override;
};
