#pragma once

#include "KTColor.h"

#include <optional>

// The colours and stop positions in which a connection-quality target draws
// latency: the normal, slight and heavy congestion colours and the packet-loss
// colour; the stops of the three congestion colours (minimum ÷ heavy
// threshold, slight ÷ heavy threshold, 1); and the factor heavy threshold ÷
// maximum that lines a gradient up with a scale whose top is that maximum.
struct CongestionColorSet {
    std::optional<KTColor> normalColor;
    std::optional<KTColor> slightColor;
    std::optional<KTColor> heavyColor;
    std::optional<KTColor> packetLossColor;
    double normalPosition = 0;
    double slightPosition = 0;
    double heavyPosition = 0;
    double gradientScaleFactor = 0;
};
