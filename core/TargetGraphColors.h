#pragma once

#include "KTColor.h"

#include <utility>
#include <vector>

// The colours a target gives a graph of its series: the graph colour, the
// line colour (upload, or packet loss for a latency graph), the solid area
// fill, the area gradient as (location 0..1, colour) stops from the bottom,
// and the factor by which the gradient's height is scaled against the graph's.
struct TargetGraphColors {
    KTColor graphColor;
    KTColor lineColor;
    KTColor areaFillColor;
    std::vector<std::pair<double, KTColor>> areaGradient;
    double gradientScaleFactor = 1.0;
};
