#pragma once

#include "MiniGraph.h"

// Two bands around the centre line: upload rising above it, download
// hanging below it, from a target's outbound and inbound series.
class BandwidthMiniGraph : public MiniGraph
{
    Q_OBJECT
public:
    explicit BandwidthMiniGraph(QWidget *parent = nullptr);

    void updateGraphYScale(const QRectF &rect) override;
    // The (upload, download) colours for the current flags, target and
    // settings; nothing for a band whose stored colour cannot be read.
    std::pair<std::optional<QColor>, std::optional<QColor>> bandColors() const;
    // One drawing pass in model coordinates (what paintEvent runs).
    void drawGraph(QPainter &painter) override;

protected:
    bool risingGradientFromTop() const override { return true; }
};
