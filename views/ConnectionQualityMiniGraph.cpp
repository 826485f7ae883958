/*
 * Draws one connection-quality series as a single rising band. drawGraph fits the series when
 * asked, sets the vertical scale and only then asks for the fill. That order matters because the
 * latency gradient is computed from yMax: a fill taken earlier would belong to the previous scale.
 * Selection, error and monochrome states replace the latency gradient with one made from a single
 * colour.
 */
#include "ConnectionQualityMiniGraph.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "LatencyColors.h"
#include "MonitoredTargetLink.h"
#include "ViewPalette.h"

#include <QPainter>
#include <algorithm>

namespace {
QGradientStops stopsOf(const std::vector<std::pair<double, KTColor>> &gradient)
{
    QGradientStops stops;
    // Qt gradient positions must lie between 0 and 1, so a location of 1.2 becomes 1.0.
    for (const auto &[location, color] : gradient)
        stops.append({std::clamp(location, 0.0, 1.0), ViewPalette::toQColor(color)});
    return stops;
}
} // namespace

ConnectionQualityMiniGraph::ConnectionQualityMiniGraph(QWidget *parent) : MiniGraph(parent) {}

void ConnectionQualityMiniGraph::updateGraphYScale(const QRectF &rect)
{
    const double choice = graphScaleChoice();
    if (choice == 0) {
        const std::shared_ptr<GraphDataArray> series = connectionQualityDataArray();
        // Only as many samples as fit the width count: 150 wide at multiplier 2 asks for 75.
        // Without a series the scale is 30.
        const qint64 max = series ? series->maxForSize(quint64(rect.width() / double(pixelMultiplier()))) : 30;
        setYMax(quint64(std::max<qint64>(max, 0)));
    } else if (choice == 1) {
        const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget();
        const double m = target ? target->maxBandwidth() : 0;
        // Adds 5% headroom, so 200 gives 210; without a target the scale is 0.
        setYMax(quint64(std::max(0.0, m + 0.05 * m)));
    } else {
        setYMax(quint64(std::max(0.0, choice / 8)));
    }
}

std::optional<QGradientStops> ConnectionQualityMiniGraph::fillGradient() const
{
    const QColor selectedColor = selectedMenuItemTextColor();
    const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget();
    // With a target, selection is checked first, then error, then the black-and-white setting; the
    // target's own latency colours come last.
    if (target) {
        if (selected())
            return bandGradient(selectedColor);
        if (isError())
            return bandGradient(ViewPalette::disabledControlTextColor());
        if (Configuration::getBool(Keys::BlackAndWhiteMenuBarColors))
            return bandGradient(Configuration::isDarkMode() ? selectedColor : QColor::fromRgbF(0.2f, 0.2f, 0.2f));
        const LatencyColors *colors = target->latencyColors();
        // No latency colours means no fill, rather than the defaults used when there is no target.
        if (!colors)
            return std::nullopt;
        return stopsOf(colors->graphColors(qint64(yMax()), LatencyColors::UseStoredValue).areaGradient);
    }
    if (selected())
        return bandGradient(selectedColor);
    if (!drawInColor())
        return bandGradient(ViewPalette::disabledControlTextColor());
    // A row being set up has no target to ask: the default latency colours.
    return stopsOf(LatencyColors().graphColors(qint64(yMax()), LatencyColors::UseStoredValue).areaGradient);
}

void ConnectionQualityMiniGraph::drawGraph(QPainter &painter)
{
    const std::shared_ptr<GraphDataArray> series = connectionQualityDataArray();
    if (!series)
        return;
    if (fitDataArrayToSize())
        fitSeries(*series);
    const QRectF r(0, 0, width(), height());
    updateGraphYScale(r);
    // With a height of 40 the band spans y 2 to 39, leaving margins of 2 and 1.
    plotDataSet(painter, *series, QRectF(r.x(), r.y() + 2, r.width(), r.height() - 3), fillGradient(), Form::Rising);
}
