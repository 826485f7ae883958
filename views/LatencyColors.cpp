#include "LatencyColors.h"

#include <algorithm>

std::pair<qint64, qint64> LatencyColors::congestionLatencies(qint64 minimumMicroseconds) const
{
    const qint64 slight = minimumMicroseconds + 75 * 1000;
    const qint64 heavy = slight + 150 * 1000;
    return {slight, heavy};
}

LatencyColors::ColorsAndPositions LatencyColors::colorsAndPositions(qint64 maximumMicroseconds,
                                                                    qint64 minimumMicroseconds) const
{
    ColorsAndPositions set;
    set.normal = normalCongestionColor();
    set.slight = slightCongestionColor();
    set.heavy = heavyCongestionColor();
    set.packetLoss = packetLossColor();
    const qint64 minimum = minimumMicroseconds == UseStoredValue ? minimumLatencyMicroseconds() : minimumMicroseconds;
    const auto [slight, heavy] = congestionLatencies(minimum);
    const double heavyD = double(heavy);
    set.normalPosition = std::min(1.0, double(minimum) / heavyD);
    set.slightPosition = std::min(1.0, double(slight) / heavyD);
    set.heavyPosition = 1.0;
    set.gradientScaleFactor = maximumMicroseconds > 0 ? heavyD / double(maximumMicroseconds) : 1.0;
    return set;
}

KTColor LatencyColors::interpolate(const std::vector<std::pair<double, KTColor>> &stops, double location)
{
    if (stops.empty())
        return KTColor{};
    if (location <= stops.front().first)
        return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i) {
        const auto &[p1, c1] = stops[i];
        if (location <= p1) {
            const auto &[p0, c0] = stops[i - 1];
            const double span = p1 - p0;
            const double t = span > 0 ? (location - p0) / span : 1.0;
            return KTColor::rgb(c0.red + (c1.red - c0.red) * t, c0.green + (c1.green - c0.green) * t,
                                c0.blue + (c1.blue - c0.blue) * t, c0.alpha + (c1.alpha - c0.alpha) * t);
        }
    }
    return stops.back().second;
}

KTColor LatencyColors::colorForValue(qint64 value, qint64 maximumMicroseconds, qint64 minimumMicroseconds) const
{
    const ColorsAndPositions set = colorsAndPositions(maximumMicroseconds, minimumMicroseconds);
    double fraction = 0;
    if (value != 0) {
        fraction = (double(value) / double(maximumMicroseconds)) / set.gradientScaleFactor;
        if (fraction > 1)
            fraction = 1;
        if (fraction < 0 || fraction != fraction)
            fraction = 0;
    }
    return interpolate({{set.normalPosition, set.normal}, {set.slightPosition, set.slight}, {1.0, set.heavy}},
                       fraction);
}

GraphColorSet LatencyColors::graphColors(qint64 yMax, qint64 minimumMicroseconds) const
{
    const ColorsAndPositions set = colorsAndPositions(yMax, minimumMicroseconds);
    auto withAlpha = [](KTColor c, double a) {
        c.alpha = a;
        return c;
    };
    GraphColorSet colors;
    colors.gradientScaleFactor = set.gradientScaleFactor;
    colors.areaFillColor = set.heavy;
    colors.graphColor = colorForValue(yMax, yMax, minimumMicroseconds);
    colors.areaGradient = {{set.normalPosition, withAlpha(set.normal, 0.5)},
                           {set.slightPosition, withAlpha(set.slight, 0.8)},
                           {1.0, withAlpha(set.heavy, 1.0)}};
    colors.lineColor = set.packetLoss;
    return colors;
}
