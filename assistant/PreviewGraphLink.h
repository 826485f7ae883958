#pragma once

#include "GraphTargetFigures.h"
#include "GraphViewLink.h"

#include <QPointer>
#include <memory>

class KTGraphHorizScaleView;
class KTGraphView;
class MonitoredTarget;

// The assistant's preview graph as its preview target sees it: marks and
// resizes go to the real-time graph and its scale strip.
class PreviewGraphLink : public GraphViewLink
{
public:
    PreviewGraphLink(KTGraphView *graph, KTGraphHorizScaleView *strip);

    void markForDisplay() override;
    void markGraphLayerForDisplay() override;
    void markMaximumsLayerForDisplay() override;
    void markLabelsLayerForDisplay() override;
    bool scaleViewNeedsRefresh() const override;
    void markScaleViewForDisplay() override;
    void resize(bool animate) override;
    void scrollToHome() override;
    std::optional<qint64> yMax() const override;

private:
    QPointer<KTGraphView> graph_;
    QPointer<KTGraphHorizScaleView> strip_;
};

// The figures the graph reads of the preview target (held weakly).
class PreviewTargetFigures : public GraphTargetFigures
{
public:
    explicit PreviewTargetFigures(const std::shared_ptr<MonitoredTarget> &target);

    bool hasError() const override;
    quint64 numberFormat() const override;
    double inboundMaxBandwidth() const override;
    double outboundMaxBandwidth() const override;
    double maxBandwidth() const override;
    qint64 minimumLatencyMicroseconds() const override;

private:
    std::weak_ptr<MonitoredTarget> target_;
};
