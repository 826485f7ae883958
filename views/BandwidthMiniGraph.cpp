/*
 * Draws a target's traffic as two bands on one shared vertical scale, outbound in one half of the
 * widget and inbound in the other. drawGraph fits both series to the width when asked, then sets
 * the scale from them, picks the colours and plots. The scale is set before plotting and after
 * fitting, so it is read from the series as they will be drawn.
 */
#include "BandwidthMiniGraph.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "MonitoredTargetLink.h"
#include "ViewPalette.h"

#include <QPainter>
#include <algorithm>

BandwidthMiniGraph::BandwidthMiniGraph(QWidget *parent) : MiniGraph(parent) { setPixelMultiplier(1.0f); }

void BandwidthMiniGraph::updateGraphYScale(const QRectF &rect)
{
    // Choice 0 scales to the data, 1 to the target's maximum bandwidth plus 5% headroom (1000
    // gives 1050), and any other value is itself the limit, divided by 8 (8000 gives 1000).
    const double choice = graphScaleChoice();
    if (choice == 0) {
        const quint64 n = quint64(rect.width() / double(pixelMultiplier()));
        const std::shared_ptr<GraphDataArray> in = inDataArray();
        const std::shared_ptr<GraphDataArray> out = outDataArray();
        const qint64 inMax = in ? in->maxForSize(n) : 0;
        const qint64 outMax = out ? out->maxForSize(n) : 0;
        // One maximum serves both bands, so their heights can be compared. The 0 keeps a negative
        // maximum from wrapping to a huge unsigned value.
        setYMax(quint64(std::max<qint64>({inMax, outMax, 0})));
    } else if (choice == 1) {
        const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget();
        const double m = target ? target->maxBandwidth() : 0;
        setYMax(quint64(std::max(0.0, m + 0.05 * m)));
    } else {
        setYMax(quint64(std::max(0.0, choice / 8)));
    }
}

std::pair<std::optional<QColor>, std::optional<QColor>> BandwidthMiniGraph::bandColors() const
{
    const QColor selectedColor = selectedMenuItemTextColor();
    const QColor disabled = ViewPalette::disabledControlTextColor();
    if (monitoredTarget()) {
        // The order sets the priority: selection beats the error state, which beats the
        // black-and-white setting.
        if (selected())
            return {selectedColor, selectedColor};
        if (isError())
            return {disabled, disabled};
        if (Configuration::getBool(Keys::BlackAndWhiteMenuBarColors)) {
            if (Configuration::isDarkMode())
                return {selectedColor, selectedColor};
            // Two different greys keep upload and download distinguishable without colour.
            return {QColor::fromRgbF(0.35f, 0.35f, 0.35f), QColor::fromRgbF(0.2f, 0.2f, 0.2f)};
        }
    } else {
        if (drawInColor() && !selected()) {
            // Colours of the configuration target below.
        } else if (selected()) {
            return {selectedColor, selectedColor};
        } else {
            return {disabled, disabled};
        }
    }
    return {storedColor(Keys::UploadColor, ViewPalette::toQColor(Configuration::defaultUpColor())),
            storedColor(Keys::DownloadColor, ViewPalette::toQColor(Configuration::defaultDownColor()))};
}

void BandwidthMiniGraph::drawGraph(QPainter &painter)
{
    const std::shared_ptr<GraphDataArray> in = inDataArray();
    const std::shared_ptr<GraphDataArray> out = outDataArray();
    // Both series are required; with one missing, nothing is drawn and the scale stays as it was.
    if (!in || !out)
        return;
    if (fitDataArrayToSize()) {
        fitSeries(*in);
        fitSeries(*out);
    }
    const double x = 0, y = 0, w = width(), h = height();
    updateGraphYScale(QRectF(x, y, w, h));
    const auto [up, down] = bandColors();
    const std::optional<QGradientStops> upGradient = up ? std::optional<QGradientStops>(bandGradient(*up)) : std::nullopt;
    const std::optional<QGradientStops> downGradient =
        down ? std::optional<QGradientStops>(bandGradient(*down)) : std::nullopt;
    // With h = 40, upload gets y 20 to 38 and download y 0 to 19, which leaves a gap of 1 at the
    // centre and 2 beyond the upload band.
    plotDataSet(painter, *out, QRectF(x, y + h / 2, w, h / 2 - 2), upGradient, Form::Rising);
    plotDataSet(painter, *in, QRectF(x, y, w, h / 2 - 1), downGradient, Form::Hanging);
}
