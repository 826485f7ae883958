/*
 * Passes the requests a monitored target makes of its graph on to a KTGraphView held through a
 * QPointer, which Qt clears when the view is destroyed. Without a view, commands do nothing, the
 * yes/no queries answer false and yMax() has no value. The scale view calls take one more step
 * through strip() and also do nothing when the view has no strip.
 */
#include "KTGraphViewLink.h"

#include "KTGraphHorizScaleView.h"
#include "KTGraphToolbarView.h"
#include "KTGraphView.h"

KTGraphViewLink::KTGraphViewLink(KTGraphView *graph) : GraphViewLink(graph), graph_(graph) {}

// Fetched from the view on each call and never kept, so no stale strip pointer can survive here;
// callers must test for null.
KTGraphHorizScaleView *KTGraphViewLink::strip() const
{
    return graph_ ? graph_->associatedGraphHorizScaleView() : nullptr;
}

bool KTGraphViewLink::isZooming() const { return graph_ && graph_->graphIsZooming(); }

bool KTGraphViewLink::isResizing() const { return graph_ && graph_->graphIsResizing(); }

void KTGraphViewLink::markForDisplay()
{
    if (graph_)
        graph_->update();
}

void KTGraphViewLink::markForLayout()
{
    // Narrower than markForDisplay(): only the axis layer is marked.
    if (graph_)
        graph_->setNeedsDisplay(KTGraphView::AxisLayer);
}

void KTGraphViewLink::markGraphLayerForDisplay()
{
    if (graph_)
        graph_->setNeedsDisplay(KTGraphView::GraphLayer);
}

void KTGraphViewLink::markGraphLayerForLayout() { markGraphLayerForDisplay(); }

void KTGraphViewLink::markMaximumsLayerForDisplay()
{
    if (graph_)
        graph_->setNeedsDisplay(KTGraphView::MaximumsLayer);
}

void KTGraphViewLink::markMaximumsLayerForLayout() { markMaximumsLayerForDisplay(); }

void KTGraphViewLink::markLabelsLayerForDisplay()
{
    if (graph_)
        graph_->setNeedsDisplay(KTGraphView::LabelsLayer);
}

bool KTGraphViewLink::scaleViewNeedsRefresh() const
{
    KTGraphHorizScaleView *s = strip();
    return s && s->needsRefresh();
}

void KTGraphViewLink::markScaleViewForDisplay()
{
    if (KTGraphHorizScaleView *s = strip())
        s->update();
}

void KTGraphViewLink::markScaleViewForLayout() { markScaleViewForDisplay(); }

// The argument is ignored, so both values resize the graph in the same way.
void KTGraphViewLink::resize(bool)
{
    if (graph_)
        graph_->resizeGraph();
}

void KTGraphViewLink::scrollToHome()
{
    if (graph_)
        graph_->scrollToHome();
}

void KTGraphViewLink::disableGraphRedraw()
{
    if (graph_)
        graph_->disableGraphRedraw();
}

void KTGraphViewLink::enableGraphRedraw()
{
    if (graph_)
        graph_->enableGraphRedraw();
}

void KTGraphViewLink::hideToolbar()
{
    if (graph_)
        graph_->hideToolbar();
}

void KTGraphViewLink::redrawAbsoluteTimeScaleLabels()
{
    if (graph_)
        graph_->redrawAbsoluteTimeScaleLabels();
}

std::optional<qint64> KTGraphViewLink::yMax() const
{
    // No value lets the caller tell a graph that is gone from a maximum of 0.
    if (!graph_)
        return std::nullopt;
    return graph_->yMax();
}
