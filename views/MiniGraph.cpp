/*
 * Turns a live series into a filled band and paints it with y growing upward. paintEvent sets up
 * the flipped coordinates and calls drawGraph; plotDataSet takes its outline from bandPath, then
 * clips and fills it with the given stops, which bandGradient can make from a colour. Series and
 * targets are weak handles, so their owners must keep them alive. yMax_ starts at 0 and has to be
 * set before an outline shows real heights.
 */
#include "MiniGraph.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "MiniGraphSeries.h"
#include "MonitoredTargetLink.h"
#include "SystemLog.h"
#include "ViewPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

MiniGraph::MiniGraph(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void MiniGraph::setSeries(const std::shared_ptr<MiniGraphSeries> &series)
{
    if (!series) {
        inDataArray_.reset();
        outDataArray_.reset();
        return;
    }
    // Aliasing handles: they expire with the pair.
    inDataArray_ = std::shared_ptr<GraphDataArray>(series, &series->inDataArray());
    // The temporary shared handle dies with the statement, so the graph never keeps the pair
    // alive.
    outDataArray_ = std::shared_ptr<GraphDataArray>(series, &series->outDataArray());
}

// yMax_ is left out, so the other graph keeps its own vertical scale. A new setting needs its own
// line here to reach the visible graph.
void MiniGraph::copySettingsTo(MiniGraph &other) const
{
    other.pixelMultiplier_ = pixelMultiplier_;
    other.fitDataArrayToSize_ = fitDataArrayToSize_;
    other.selected_ = selected_;
    other.isError_ = isError_;
    other.drawInColor_ = drawInColor_;
    other.inDataArray_ = inDataArray_;
    other.outDataArray_ = outDataArray_;
    other.connectionQualityDataArray_ = connectionQualityDataArray_;
    other.monitoredTarget_ = monitoredTarget_;
    other.configurationTarget_ = configurationTarget_;
}

QColor MiniGraph::selectedMenuItemTextColor() { return QColor(Qt::white); }

QGradientStops MiniGraph::bandGradient(const QColor &color)
{
    QGradientStops stops;
    const std::pair<double, double> alphas[] = {{0.0, 0.4}, {0.2, 0.6}, {0.5, 0.8}, {0.9, 1.0}};
    for (const auto &[location, alpha] : alphas) {
        QColor c = color;
        c.setAlphaF(float(alpha));
        stops.append({location, c});
    }
    return stops;
}

QPainterPath MiniGraph::bandPath(const GraphDataArray &live, const QRectF &rect, Form form) const
{
    const GraphDataArray series = live.snapshot(); // the poll adds samples meanwhile
    const double x0 = rect.x(), y0 = rect.y(), W = rect.width(), H = rect.height();
    const float m = pixelMultiplier_;
    const bool rising = form == Form::Rising;
    QPainterPath path(QPointF(x0, y0 + H));
    const qint64 n = qint64(series.count());
    const qint64 S = qint64(W / m);
    // A tenth of headroom keeps the peak below the edge: with yMax_ 100 and H 110, k is 1 and a
    // sample of 100 reaches 100 of the 110 points.
    const double scaleTop = double(yMax_) + 0.1 * double(yMax_);
    const double k = H / scaleTop;
    float x = float(x0);
    for (qint64 i = 0; i <= S; ++i) {
        x = float(x0 + float(i) * m);
        double y = rising ? y0 + 1 : y0 + H - 1;
        if (i > S - n && n > 0) {
            // Aligns the newest sample with the right edge. With W 100, m 1 and n 30, slots 0 to
            // 70 stay on the baseline, slot 71 reads index 1, and slot 100 gives 30, which is
            // clamped to 29.
            qint64 index = qint64(double(n) - (W / m - double(i)));
            index = std::min(index, n - 1);
            index = std::max<qint64>(index, 0);
            const QVariant value = series.numberAtIndex(quint64(index));
            const double v = value.isValid() ? std::trunc(value.toDouble()) : 0;
            if (rising)
                y = std::max(y0 + k * v, y0 + 1);
            else
                y = std::min((y0 + H) - k * v, y0 + H - 1);
        }
        // With yMax_ 0 the factor k is infinite, so a zero sample gives NaN and a positive one
        // infinity; neither may enter the path.
        if (std::isinf(y) || std::isnan(y))
            y = 0;
        path.lineTo(x, y);
    }
    if (rising) {
        // The closing corners lie outside the rectangle, so the clip in plotDataSet hides the
        // outline's side and base edges.
        path.lineTo(x, y0 - 10);
        path.lineTo(x0 - 10, y0 - 10);
    } else {
        path.lineTo(x, y0 + H + 2);
        path.lineTo(x0 - 2, y0 + H + 2);
    }
    path.closeSubpath();
    return path;
}

QPainterPath MiniGraph::plotDataSet(QPainter &painter, const GraphDataArray &series, const QRectF &rect,
                                    const std::optional<QGradientStops> &gradient, Form form)
{
    const QPainterPath path = bandPath(series, rect, form);
    if (!gradient || gradient->isEmpty())
        return path;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const QRectF box = path.boundingRect();
    // After the flip, a QRectF's bottom() is the upper edge on screen, so starting there puts the
    // first stop at the top. A hanging band ignores the override and starts at its lower edge.
    const bool fromTop = form == Form::Rising && risingGradientFromTop();
    // Model coordinates: 90° puts the first stop at the bottom.
    QLinearGradient fill(fromTop ? QPointF(box.x(), box.bottom()) : QPointF(box.x(), box.top()),
                         fromTop ? QPointF(box.x(), box.top()) : QPointF(box.x(), box.bottom()));
    fill.setStops(*gradient);
    painter.fillPath(path, QBrush(fill));
    painter.restore();
    return path;
}

// A live monitored target takes precedence even when it has no configuration; the configuration
// target is then not consulted and the fallback is returned.
std::optional<QColor> MiniGraph::storedColor(const QString &key, const QColor &fallback) const
{
    ConfigurationTargetRef configuration;
    if (const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget())
        configuration = target->configuration();
    else
        configuration = configurationTarget();
    if (!configuration || !configuration->contains(key))
        return fallback;
    QString error;
    const QVariant data = configuration->value(key);
    std::optional<KTColor> color;
    if (data.typeId() == QMetaType::QByteArray)
        color = KTColor::unarchive(data.toByteArray(), &error);
    else
        error = QStringLiteral("the stored value is not colour data");
    if (!color) {
        SystemLog::log(QStringLiteral("Failed to unarchive NSColor: %1").arg(error));
        // Unlike a missing key, unreadable data gives no colour, so a caller can tell the two
        // cases apart.
        return std::nullopt;
    }
    return ViewPalette::toQColor(*color);
}

double MiniGraph::graphScaleChoice() const
{
    const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget();
    if (!target)
        return 0;
    return Configuration::getDropdownObjectDoubleValue(Keys::GraphScale, target->configuration());
}

void MiniGraph::fitSeries(GraphDataArray &series) const
{
    const double fit = double(width()) / double(pixelMultiplier_);
    // The limit is the number of slots across the widget: 90 points at 2 per sample give 45. It is
    // set on the series itself, so its other holders see the shorter history too.
    if (double(series.maxCount()) != fit) {
        series.setMaxCount(quint64(fit));
        series.trimToSize();
    }
}

void MiniGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    // Translate must come before scale: together they map y to height - y, so in a widget 20 high
    // a model y of 5 lands at 15.
    painter.translate(0, height());
    painter.scale(1, -1);
    drawGraph(painter);
}
