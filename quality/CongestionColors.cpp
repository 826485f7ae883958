/*
 * Turns latency values into colours by placing them on a gradient whose top is the heavy
 * threshold. colorsAndPositions() builds the set, colorForValue() passes a value through
 * fractionForValue() to interpolate(), and graphColors() recasts a set for a graph. The set's
 * scale factor carries the maximum it was made with, so later calls must pass that same maximum
 * for it to cancel out.
 */
#include "CongestionColors.h"

#include <algorithm>
#include <cmath>

CongestionColorSet CongestionColors::colorsAndPositions(const KTColor &normal, const KTColor &slight,
                                                        const KTColor &heavy, const KTColor &packetLoss,
                                                        qint64 minimumMicroseconds, qint64 slightMicroseconds,
                                                        qint64 heavyMicroseconds, qint64 maximumMicroseconds)
{
    CongestionColorSet set;
    set.normalColor = normal;
    set.slightColor = slight;
    set.heavyColor = heavy;
    set.packetLossColor = packetLoss;
    const double heavyThreshold = double(heavyMicroseconds);
    // Thresholds of 10000, 50000 and 100000 with a maximum of 200000 give positions 0.1, 0.5 and 1
    // and a scale factor of 0.5. Keep 1.0 as the first argument: std::min then returns 1.0 when
    // 0/0 yields NaN.
    set.normalPosition = std::min(1.0, double(minimumMicroseconds) / heavyThreshold);
    set.slightPosition = std::min(1.0, double(slightMicroseconds) / heavyThreshold);
    set.heavyPosition = 1.0;
    set.gradientScaleFactor = maximumMicroseconds > 0 ? heavyThreshold / double(maximumMicroseconds) : 1.0;
    return set;
}

double CongestionColors::fractionForValue(const CongestionColorSet &set, qint64 value, qint64 maximumMicroseconds)
{
    if (value == 0)
        return 0;
    // With that example set, a value of 75000 gives 0.375 / 0.5 = 0.75.
    double fraction = (double(value) / double(maximumMicroseconds)) / set.gradientScaleFactor;
    // NaN would slip through both range checks below, and interpolate() would then answer with its
    // last colour.
    if (std::isnan(fraction))
        return 0;
    if (fraction > 1)
        fraction = 1;
    if (fraction < 0)
        fraction = 0;
    return fraction;
}

KTColor CongestionColors::colorForValue(const CongestionColorSet &set, qint64 value, qint64 maximumMicroseconds,
                                        const KTColor &fallback)
{
    // A negative minimum or slight threshold over a heavy threshold of 0 gives minus infinity,
    // which cannot be blended.
    const bool positionsUsable = std::isfinite(set.normalPosition) && std::isfinite(set.slightPosition);
    if (!set.normalColor || !set.slightColor || !set.heavyColor || !positionsUsable)
        return set.normalColor.value_or(fallback);
    const double fraction = fractionForValue(set, value, maximumMicroseconds);
    return interpolate({{set.normalPosition, *set.normalColor}, {set.slightPosition, *set.slightColor},
                        {1.0, *set.heavyColor}},
                       fraction);
}

TargetGraphColors CongestionColors::graphColors(const CongestionColorSet &setForYMax, const KTColor &topColor)
{
    // Replaces the colour's own alpha; a missing colour becomes a default KTColor with the given
    // alpha.
    const auto withAlpha = [](const std::optional<KTColor> &color, double alpha) {
        KTColor c = color.value_or(KTColor{});
        c.alpha = alpha;
        return c;
    };
    TargetGraphColors colors;
    colors.gradientScaleFactor = setForYMax.gradientScaleFactor;
    colors.areaFillColor = setForYMax.heavyColor.value_or(KTColor{});
    colors.graphColor = topColor;
    colors.areaGradient = {{setForYMax.normalPosition, withAlpha(setForYMax.normalColor, 0.5)},
                           {setForYMax.slightPosition, withAlpha(setForYMax.slightColor, 0.8)},
                           {1.0, withAlpha(setForYMax.heavyColor, 1.0)}};
    colors.lineColor = setForYMax.packetLossColor.value_or(KTColor{});
    return colors;
}

KTColor CongestionColors::interpolate(std::vector<std::pair<double, KTColor>> stops, double location)
{
    if (stops.empty())
        return KTColor{};
    // The loop needs ascending locations; stops at equal locations keep the order they were given
    // in.
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    if (location <= stops.front().first)
        return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i) {
        const auto &[to, c1] = stops[i];
        if (location <= to) {
            const auto &[from, c0] = stops[i - 1];
            const double span = to - from;
            // Locations up to from have already returned, so t is above 0 and at most 1: 0.75
            // between 0.5 and 1.0 gives 0.5, an even mix.
            const double t = span > 0 ? (location - from) / span : 1.0;
            return KTColor::rgb(c0.red + (c1.red - c0.red) * t, c0.green + (c1.green - c0.green) * t,
                                c0.blue + (c1.blue - c0.blue) * t, c0.alpha + (c1.alpha - c0.alpha) * t);
        }
    }
    return stops.back().second;
}
