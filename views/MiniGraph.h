#pragma once

#include "ConfigurationTarget.h"

#include <QColor>
#include <QGradientStops>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>

class GraphDataArray;
class MiniGraphSeries;
class MonitoredTargetLink;
class QPainter;

// A small filled graph of live series where the real-time graph does not
// fit (menu-bar items, interface tables). This base class keeps the
// settings and series and the plotting routine of its drawing subclasses;
// by itself it draws nothing, so it also serves as a holder of a row's
// series and settings. Series and target are held weakly: once gone, the
// graph draws nothing. Coordinates are in points with y growing upward
// from the bottom edge; painting flips them.
class MiniGraph : public QWidget
{
    Q_OBJECT
public:
    enum class Form { Rising, Hanging };

    explicit MiniGraph(QWidget *parent = nullptr);

    float pixelMultiplier() const { return pixelMultiplier_; }
    void setPixelMultiplier(float value) { pixelMultiplier_ = value; }
    quint64 yMax() const { return yMax_; }
    void setYMax(quint64 value) { yMax_ = value; }
    bool fitDataArrayToSize() const { return fitDataArrayToSize_; }
    void setFitDataArrayToSize(bool fit) { fitDataArrayToSize_ = fit; }
    bool selected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool isError() const { return isError_; }
    void setIsError(bool error) { isError_ = error; }
    bool drawInColor() const { return drawInColor_; }
    void setDrawInColor(bool value) { drawInColor_ = value; }

    std::shared_ptr<GraphDataArray> inDataArray() const { return inDataArray_.lock(); }
    void setInDataArray(const std::shared_ptr<GraphDataArray> &series) { inDataArray_ = series; }
    std::shared_ptr<GraphDataArray> outDataArray() const { return outDataArray_.lock(); }
    void setOutDataArray(const std::shared_ptr<GraphDataArray> &series) { outDataArray_ = series; }
    // Both bandwidth series of an interface row, held through the pair.
    void setSeries(const std::shared_ptr<MiniGraphSeries> &series);
    std::shared_ptr<GraphDataArray> connectionQualityDataArray() const { return connectionQualityDataArray_.lock(); }
    void setConnectionQualityDataArray(const std::shared_ptr<GraphDataArray> &series) { connectionQualityDataArray_ = series; }
    std::shared_ptr<MonitoredTargetLink> monitoredTarget() const { return monitoredTarget_.lock(); }
    void setMonitoredTarget(const std::shared_ptr<MonitoredTargetLink> &target) { monitoredTarget_ = target; }
    ConfigurationTargetRef configurationTarget() const { return configurationTarget_.lock(); }
    void setConfigurationTarget(const ConfigurationTargetRef &target) { configurationTarget_ = target; }
    // Copies series, target and flags onto another graph (a row's visible one).
    void copySettingsTo(MiniGraph &other) const;

    // Fills the area between the series' curve and the rectangle's bottom
    // edge (rising) or top edge (hanging) with the gradient. Nothing is
    // filled without stops. Returns the outline that was filled.
    QPainterPath plotDataSet(QPainter &painter, const GraphDataArray &series, const QRectF &rect,
                             const std::optional<QGradientStops> &gradient, Form form);
    // The outline alone, for the same inputs.
    QPainterPath bandPath(const GraphDataArray &series, const QRectF &rect, Form form) const;
    // Sets yMax from the target's "GraphScale"; only the width is used.
    virtual void updateGraphYScale(const QRectF &rect) {}

    // The band gradient of a colour: alpha 0.4 at 0, 0.6 at 0.2, 0.8 at 0.5, 1.0 at 0.9.
    static QGradientStops bandGradient(const QColor &color);
    static QColor selectedMenuItemTextColor();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The target's (or, without one, the configuration target's) colour
    // under the key; the fallback when absent; nothing when it cannot be read.
    std::optional<QColor> storedColor(const QString &key, const QColor &fallback) const;
    // The "GraphScale" choice of the monitored target (0 without one).
    double graphScaleChoice() const;
    // Whether the gradient runs first stop at the top for a rising band.
    virtual bool risingGradientFromTop() const { return false; }
    // Trims a series to the width when fitDataArrayToSize is on.
    void fitSeries(GraphDataArray &series) const;
    // Paints in model coordinates.
    virtual void drawGraph(QPainter &painter) {}

private:
    float pixelMultiplier_ = 1.0f;
    quint64 yMax_ = 0;
    bool fitDataArrayToSize_ = false;
    bool selected_ = false;
    bool isError_ = false;
    bool drawInColor_ = false;
    std::weak_ptr<GraphDataArray> inDataArray_;
    std::weak_ptr<GraphDataArray> outDataArray_;
    std::weak_ptr<GraphDataArray> connectionQualityDataArray_;
    std::weak_ptr<MonitoredTargetLink> monitoredTarget_;
    std::weak_ptr<ConfigurationTarget> configurationTarget_;
};
