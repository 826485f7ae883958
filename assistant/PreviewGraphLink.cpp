/*
 * Forwards redraw, resize and scroll requests to a graph and its scale strip, and answers figure
 * queries from a monitored target. Neither class owns what it points at: the widgets sit behind
 * QPointers that turn null on deletion, the target behind a weak pointer. Calls may therefore
 * arrive after these are gone; requests then do nothing and queries fall back to fixed values.
 */
#include "PreviewGraphLink.h"

#include "KTGraphHorizScaleView.h"
#include "KTGraphToolbarView.h"
#include "KTGraphView.h"
#include "MonitoredTarget.h"

PreviewGraphLink::PreviewGraphLink(KTGraphView *graph, KTGraphHorizScaleView *strip)
    : GraphViewLink(graph), graph_(graph), strip_(strip)
{
}

void PreviewGraphLink::markForDisplay()
{
    if (graph_)
        graph_->update();
}

void PreviewGraphLink::markGraphLayerForDisplay()
{
    if (graph_)
        graph_->setNeedsDisplay(KTGraphView::GraphLayer);
}

void PreviewGraphLink::markMaximumsLayerForDisplay()
{
    if (graph_)
        graph_->setNeedsDisplay(KTGraphView::MaximumsLayer);
}

void PreviewGraphLink::markLabelsLayerForDisplay()
{
    if (graph_)
        graph_->setNeedsDisplay(KTGraphView::LabelsLayer);
}

// Tells whether a strip still exists, not whether it is out of date, so the answer turns false
// once the strip is deleted.
bool PreviewGraphLink::scaleViewNeedsRefresh() const
{
    return strip_ != nullptr;
}

void PreviewGraphLink::markScaleViewForDisplay()
{
    if (strip_)
        strip_->update();
}

// The flag is ignored: the graph is resized the same way for true and false.
void PreviewGraphLink::resize(bool)
{
    if (graph_)
        graph_->resizeGraph();
}

void PreviewGraphLink::scrollToHome()
{
    if (graph_)
        graph_->scrollToHome();
}

std::optional<qint64> PreviewGraphLink::yMax() const
{
    return std::nullopt;
}

PreviewTargetFigures::PreviewTargetFigures(const std::shared_ptr<MonitoredTarget> &target) : target_(target) {}

bool PreviewTargetFigures::hasError() const
{
    // The local shared pointer keeps the target alive until the return, so it cannot vanish
    // between the null test and the call.
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    return target && target->hasError();
}

quint64 PreviewTargetFigures::numberFormat() const
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    // A target that is gone yields 8 here, unlike the 0 of the bandwidth getters.
    return target ? quint64(target->numberFormat()) : 8;
}

double PreviewTargetFigures::inboundMaxBandwidth() const
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    return target ? double(target->inboundMaxBandwidth()) : 0;
}

double PreviewTargetFigures::outboundMaxBandwidth() const
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    return target ? double(target->outboundMaxBandwidth()) : 0;
}

double PreviewTargetFigures::maxBandwidth() const
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    return target ? double(target->maxBandwidth()) : 0;
}

qint64 PreviewTargetFigures::minimumLatencyMicroseconds() const
{
    return 0;
}
