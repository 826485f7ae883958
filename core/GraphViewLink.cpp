/*
 * Gives each operation of the link a neutral answer: marks and actions do nothing, and questions
 * answer false or nullopt. A view can override just the operations it needs, and a caller can use
 * the link without knowing which those are.
 */
#include "GraphViewLink.h"

GraphViewLink::~GraphViewLink() = default;
bool GraphViewLink::isZooming() const { return false; }
bool GraphViewLink::isResizing() const { return false; }
void GraphViewLink::markForDisplay() {}
void GraphViewLink::markForLayout() {}
void GraphViewLink::markGraphLayerForDisplay() {}
void GraphViewLink::markGraphLayerForLayout() {}
void GraphViewLink::markMaximumsLayerForDisplay() {}
void GraphViewLink::markMaximumsLayerForLayout() {}
void GraphViewLink::markLabelsLayerForDisplay() {}
bool GraphViewLink::scaleViewNeedsRefresh() const { return false; }
void GraphViewLink::markScaleViewForDisplay() {}
void GraphViewLink::markScaleViewForLayout() {}
void GraphViewLink::resize(bool) {}
void GraphViewLink::scrollToHome() {}
void GraphViewLink::disableGraphRedraw() {}
void GraphViewLink::enableGraphRedraw() {}
void GraphViewLink::hideToolbar() {}
void GraphViewLink::redrawAbsoluteTimeScaleLabels() {}
// nullopt keeps "no scale" apart from a real top of 0.
std::optional<qint64> GraphViewLink::yMax() const { return std::nullopt; }
