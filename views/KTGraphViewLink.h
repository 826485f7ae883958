#pragma once

#include "GraphViewLink.h"

#include <QPointer>

class KTGraphHorizScaleView;
class KTGraphView;

// What a monitored target asks of a real-time graph, carried out on a
// KTGraphView and its scale strip. Make it a child of the graph view: when
// the view goes, the link goes with it and the target's weak link clears.
class KTGraphViewLink : public GraphViewLink
{
public:
    explicit KTGraphViewLink(KTGraphView *graph);

    KTGraphView *graph() const { return graph_.data(); }

    bool isZooming() const override;
    bool isResizing() const override;
    void markForDisplay() override;
    void markForLayout() override;
    void markGraphLayerForDisplay() override;
    void markGraphLayerForLayout() override;
    void markMaximumsLayerForDisplay() override;
    void markMaximumsLayerForLayout() override;
    void markLabelsLayerForDisplay() override;
    bool scaleViewNeedsRefresh() const override;
    void markScaleViewForDisplay() override;
    void markScaleViewForLayout() override;
    void resize(bool animate) override;
    void scrollToHome() override;
    void disableGraphRedraw() override;
    void enableGraphRedraw() override;
    void hideToolbar() override;
    void redrawAbsoluteTimeScaleLabels() override;
    std::optional<qint64> yMax() const override;

private:
    KTGraphHorizScaleView *strip() const;

    QPointer<KTGraphView> graph_;
};
