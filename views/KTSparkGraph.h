#pragma once

#include "KTSparkGraphPaths.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>

class GraphDataArray;
class MonitoredTargetLink;
class SparkGraphHopLink;

// A small graph of the recent latency samples of one connection-quality
// target (or one dashboard hop) as a thin line whose colour follows its
// height: the target's congestion gradient shows only where the line runs.
// The horizontal axis is time, one point per second of sample age, the
// newest sample at the right edge; a lost sample breaks the line, and each
// long enough segment ends in a small circle. No timer: owners call update().
//
// Geometry is in points with y growing upward from the bottom edge; painting
// flips it. Targets are held weakly; a target that is gone draws nothing.
class KTSparkGraph : public QWidget
{
    Q_OBJECT
public:
    struct Constants {
        static constexpr double GraphResolution = 1.0;  // points per second of sample age
        static constexpr double LineThickness = 1.5;
        static constexpr double TailCircleRadius = KTSparkGraphPaths::TailCircleRadius;
        static constexpr int TailCircleMinimumElements = KTSparkGraphPaths::TailCircleMinimumElements;
        static constexpr double DrawingAreaInset = 3.0;
    };

    explicit KTSparkGraph(QWidget *parent = nullptr);

    // Inputs.
    void setMonitoredTarget(const std::shared_ptr<MonitoredTargetLink> &target);
    // The hop's member target when a hop is set, else the target set above.
    std::shared_ptr<MonitoredTargetLink> monitoredTarget() const;
    void setDashboardTarget(const std::shared_ptr<SparkGraphHopLink> &hop);
    std::shared_ptr<SparkGraphHopLink> dashboardTarget() const { return dashboardTarget_.lock(); }
    std::shared_ptr<GraphDataArray> dataArray() const;
    qint64 minimumLatencyMicroseconds() const { return minimumLatencyMicroseconds_; }
    void setMinimumLatencyMicroseconds(qint64 value) { minimumLatencyMicroseconds_ = value; }
    bool isClicked() const { return isClicked_; }
    void setIsClicked(bool clicked) { isClicked_ = clicked; }
    bool sharedYmax() const { return sharedYmax_; }
    void setSharedYmax(bool shared) { sharedYmax_ = shared; }
    qint64 maximumMicroseconds() const { return maximumMicroseconds_; }
    void setMaximumMicroseconds(qint64 value) { maximumMicroseconds_ = value; }
    // The monotonic clock in nanoseconds; replaceable for tests.
    void setClock(std::function<quint64()> clock);

    // State of the last drawing pass.
    QRectF graphRect() const { return graphRect_; }
    KTSparkGraphPaths &paths() { return paths_; }
    QPainterPath maskPath() const { return maskPath_; }
    QList<QColor> gradientColors() const { return gradientColors_; }
    QList<float> gradientLocations() const { return gradientLocations_; }
    // The gradient's height: location 1 lies this far above the bottom edge.
    double gradientHeight() const { return gradientHeight_; }

    // The scale this graph would choose by itself (never below 30 with a series).
    qint64 automaticYmax() const;
    // Sets maximumMicroseconds from the target's "GraphScale" unless the scale is shared.
    void updateYScale(const QRectF &bounds);
    // Rebuilds the line from the series into the drawing area.
    void plotMaskLayer(const GraphDataArray &dataArray, const QRectF &rect);
    // One drawing pass of the gradient: scale, colours and line.
    void drawGradientLayer();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF modelBounds() const { return QRectF(0, 0, width(), height()); }

    std::weak_ptr<MonitoredTargetLink> monitoredTarget_;
    std::weak_ptr<SparkGraphHopLink> dashboardTarget_;
    qint64 minimumLatencyMicroseconds_ = 0;
    bool isClicked_ = false;
    bool sharedYmax_ = false;
    qint64 maximumMicroseconds_ = 0;
    QRectF graphRect_;
    KTSparkGraphPaths paths_;
    QPainterPath maskPath_;
    QList<QColor> gradientColors_;
    QList<float> gradientLocations_;
    double gradientHeight_ = 0;
    std::function<quint64()> clock_;
};
