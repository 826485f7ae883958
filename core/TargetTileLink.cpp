/*
 * Neutral tile behaviour: no graph to draw into, and notifications that change nothing unless
 * overridden.
 */
#include "TargetTileLink.h"

#include "GraphViewLink.h"

TargetTileLink::~TargetTileLink() = default;
GraphViewLink *TargetTileLink::graphView() const { return nullptr; }
void TargetTileLink::refresh() {}
void TargetTileLink::internetDashboardMouseIn() {}
void TargetTileLink::internetDashboardMouseOut() {}
