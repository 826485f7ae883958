#pragma once

#include "GraphColorSet.h"
#include "KTColor.h"

#include <QtGlobal>
#include <utility>
#include <vector>

// The colours in which latency is drawn: the normal-congestion colour at and
// below the minimum latency, the slight-congestion colour at the first
// threshold, the heavy-congestion colour at and beyond the second, blended in
// between. This base class answers the default colours, the 4 ms floor and the
// fallback thresholds (minimum + 75 ms, minimum + 225 ms); a connection-quality
// target overrides the inputs from its own configuration and detection.
class LatencyColors
{
public:
    static constexpr qint64 UseStoredValue = -1; // a minimum argument meaning "the target's own"

    struct ColorsAndPositions {
        KTColor normal;
        KTColor slight;
        KTColor heavy;
        KTColor packetLoss;
        double normalPosition = 0;
        double slightPosition = 0;
        double heavyPosition = 1.0;
        double gradientScaleFactor = 1.0;
    };

    LatencyColors() = default;
    virtual ~LatencyColors() = default;

    // Inputs.
    virtual KTColor normalCongestionColor() const { return defaultNormalCongestionColor(); }
    virtual KTColor slightCongestionColor() const { return defaultSlightCongestionColor(); }
    virtual KTColor heavyCongestionColor() const { return defaultHeavyCongestionColor(); }
    virtual KTColor packetLossColor() const { return defaultPacketLossColor(); }
    virtual qint64 minimumLatencyMicroseconds() const { return 4000; }
    // (slight, heavy) thresholds in microseconds for the given minimum.
    virtual std::pair<qint64, qint64> congestionLatencies(qint64 minimumMicroseconds) const;

    // Derived colours.
    ColorsAndPositions colorsAndPositions(qint64 maximumMicroseconds, qint64 minimumMicroseconds) const;
    KTColor colorForValue(qint64 value, qint64 maximumMicroseconds, qint64 minimumMicroseconds) const;
    GraphColorSet graphColors(qint64 yMax, qint64 minimumMicroseconds) const;

    // The colour of a gradient of (position, colour) stops at a location:
    // the first colour before the first stop, the last after the last one,
    // linear in RGB and alpha in between.
    static KTColor interpolate(const std::vector<std::pair<double, KTColor>> &stops, double location);

    static KTColor defaultNormalCongestionColor() { return KTColor::rgb(0.016, 0.506, 0.024); }
    static KTColor defaultSlightCongestionColor() { return KTColor::rgb(0.613, 0.39, 0); }
    static KTColor defaultHeavyCongestionColor() { return KTColor::rgb(0.613, 0.1, 0); }
    // The platform's accent colour has no fixed value here; this is the usual blue accent.
    static KTColor defaultPacketLossColor() { return KTColor::rgb(0.0, 0.478, 1.0); }
};
