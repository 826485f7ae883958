/*
 * Turns a latency range in microseconds into graph colours. The virtual inputs supply the four
 * colours and the minimum, congestionLatencies() derives the thresholds, and CongestionColors does
 * the blending. Both colorForValue() and graphColors() go through colorsAndPositions(), so an
 * overridden input reaches every derived colour.
 */
#include "LatencyColors.h"

#include "CongestionColors.h"

std::pair<qint64, qint64> LatencyColors::congestionLatencies(qint64 minimumMicroseconds) const
{
    const qint64 slight = minimumMicroseconds + 75 * 1000;
    // Counted from slight, not from the minimum: a minimum of 4000 gives 79000 and 229000.
    const qint64 heavy = slight + 150 * 1000;
    return {slight, heavy};
}

LatencyColors::ColorsAndPositions LatencyColors::colorsAndPositions(qint64 maximumMicroseconds,
                                                                    qint64 minimumMicroseconds) const
{
    // Only exactly -1 selects the stored minimum; 0 is taken as a real minimum.
    const qint64 minimum = minimumMicroseconds == UseStoredValue ? minimumLatencyMicroseconds() : minimumMicroseconds;
    const auto [slight, heavy] = congestionLatencies(minimum);
    return CongestionColors::colorsAndPositions(normalCongestionColor(), slightCongestionColor(),
                                                heavyCongestionColor(), packetLossColor(), minimum, slight, heavy,
                                                maximumMicroseconds);
}

KTColor LatencyColors::colorForValue(qint64 value, qint64 maximumMicroseconds, qint64 minimumMicroseconds) const
{
    return CongestionColors::colorForValue(colorsAndPositions(maximumMicroseconds, minimumMicroseconds), value,
                                           maximumMicroseconds, normalCongestionColor());
}

GraphColorSet LatencyColors::graphColors(qint64 yMax, qint64 minimumMicroseconds) const
{
    return CongestionColors::graphColors(colorsAndPositions(yMax, minimumMicroseconds),
                                         colorForValue(yMax, yMax, minimumMicroseconds));
}
