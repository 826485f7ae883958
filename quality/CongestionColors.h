#pragma once

#include "CongestionColorSet.h"
#include "KTColor.h"
#include "TargetGraphColors.h"

#include <QtGlobal>
#include <utility>
#include <vector>

// The arithmetic of latency colours, without any target: the colour set for
// a minimum, two thresholds and a maximum, the blended colour of one value and
// the colours of a latency graph. ConnectionQualityMonitoredTarget feeds it
// from its configuration; views and other callers may use it directly.
class CongestionColors
{
public:
    CongestionColors() = delete;

    // Positions minimum/heavy and slight/heavy (each lowered to 1, no lower
    // bound), heavy position 1, scale factor heavy/maximum (1 for a maximum
    // of 0 or less).
    static CongestionColorSet colorsAndPositions(const KTColor &normal, const KTColor &slight, const KTColor &heavy,
                                                 const KTColor &packetLoss, qint64 minimumMicroseconds,
                                                 qint64 slightMicroseconds, qint64 heavyMicroseconds,
                                                 qint64 maximumMicroseconds);

    // The place of a value on the gradient: 0 for the value 0, otherwise
    // (value ÷ maximum) ÷ scale factor held to 0..1 (value ÷ heavy threshold
    // for a maximum above 0).
    static double fractionForValue(const CongestionColorSet &set, qint64 value, qint64 maximumMicroseconds);

    // The gradient of the three congestion colours at the value's place; the
    // normal colour (or fallback when the set has none) when no gradient can
    // be made of the set.
    static KTColor colorForValue(const CongestionColorSet &set, qint64 value, qint64 maximumMicroseconds,
                                 const KTColor &fallback);

    // A latency graph's colours for a set made for the graph's yMax: the top
    // colour, the packet-loss line, the heavy fill and a gradient of the three
    // colours at alpha 0.5, 0.8 and 1.0.
    static TargetGraphColors graphColors(const CongestionColorSet &setForYMax, const KTColor &topColor);

    // The colour of a gradient of (location, colour) stops at a location: the
    // first colour before the first stop, the last after the last one, linear
    // in the RGB components and alpha in between. Stops are taken in order of
    // their locations.
    static KTColor interpolate(std::vector<std::pair<double, KTColor>> stops, double location);
};
