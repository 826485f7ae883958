#pragma once

#include "CongestionColorSet.h"
#include "Configuration.h"
#include "GraphColorSet.h"
#include "KTColor.h"

#include <QtGlobal>
#include <utility>

// The colours in which a graph without a target of its own draws latency:
// the inputs of CongestionColors (which does the blending) with overridable
// defaults. This base class answers the default colours, the 4 ms floor and
// the fallback thresholds (minimum + 75 ms, minimum + 225 ms); a
// connection-quality target overrides the inputs from its own configuration
// and detection.
class LatencyColors
{
public:
    static constexpr qint64 UseStoredValue = -1; // a minimum argument meaning "the target's own"

    using ColorsAndPositions = CongestionColorSet;

    LatencyColors() = default;
    virtual ~LatencyColors() = default;

    // Inputs.
    virtual KTColor normalCongestionColor() const { return Configuration::defaultNormalCongestionColor(); }
    virtual KTColor slightCongestionColor() const { return Configuration::defaultSlightCongestionColor(); }
    virtual KTColor heavyCongestionColor() const { return Configuration::defaultHeavyCongestionColor(); }
    virtual KTColor packetLossColor() const { return Configuration::defaultPacketLossColor(); }
    virtual qint64 minimumLatencyMicroseconds() const { return 4000; }
    // (slight, heavy) thresholds in microseconds for the given minimum.
    virtual std::pair<qint64, qint64> congestionLatencies(qint64 minimumMicroseconds) const;

    // Derived colours.
    ColorsAndPositions colorsAndPositions(qint64 maximumMicroseconds, qint64 minimumMicroseconds) const;
    KTColor colorForValue(qint64 value, qint64 maximumMicroseconds, qint64 minimumMicroseconds) const;
    GraphColorSet graphColors(qint64 yMax, qint64 minimumMicroseconds) const;
};
