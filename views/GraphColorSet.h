#pragma once

#include "KTColor.h"

#include <utility>
#include <vector>

// The colours a target gives its real-time graph: the graph colour, the line
// colour (upload or packet loss), the solid fill above the gradient, the
// gradient of the area (positions 0..1 from the bottom) and the factor by
// which the gradient's height is scaled against the graph's height.
struct GraphColorSet {
    KTColor graphColor;
    KTColor lineColor;
    KTColor areaFillColor;
    std::vector<std::pair<double, KTColor>> areaGradient;
    double gradientScaleFactor = 1.0;
};
