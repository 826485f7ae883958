#pragma once

#include "ConfigurationTarget.h"
#include "GraphDataArray.h"
#include "GraphTargetFigures.h"
#include "KTGraphHorizScaleView.h"
#include "KTGraphToolbarView.h"
#include "KTGraphView.h"
#include "OverlayScrollView.h"

#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

namespace GraphTest {

constexpr double Now = 1.0e12; // the fixed monotonic "now" of every graph here, in ns

struct Figures : GraphTargetFigures {
    bool error = false;
    quint64 format = 8;
    double inbound = 0, outbound = 0, maximum = 0;
    qint64 minimumLatency = 0;
    bool hasError() const override { return error; }
    quint64 numberFormat() const override { return format; }
    double inboundMaxBandwidth() const override { return inbound; }
    double outboundMaxBandwidth() const override { return outbound; }
    double maxBandwidth() const override { return maximum; }
    qint64 minimumLatencyMicroseconds() const override { return minimumLatency; }
};

// A series of the values, one per second, the newest taken at Now.
std::shared_ptr<GraphDataArray> series(const std::vector<double> &values, double windowMinutes = 15,
                                       quint64 type = GraphDataArray::Bandwidth);

// A graph in its scroll view with its strip and toolbar, in a window of its own.
struct Harness {
    explicit Harness(int width = 600, int height = 150, int graphType = 0);
    ~Harness();
    void setSeries(const std::shared_ptr<GraphDataArray> &a, const std::shared_ptr<GraphDataArray> &b = {});
    // Lets a pending scroll redraw run.
    void settle();
    // Runs the display pass and paints the scroll view into an image (white backdrop).
    QImage render();
    // The pixel of the rendered image at a graph point in model coordinates.
    QColor pixelAt(const QImage &image, double graphX, double modelY) const;
    double scrollX() const;

    QWidget window;
    OverlayScrollView *scroll = nullptr;
    KTGraphView *graph = nullptr;
    KTGraphHorizScaleView *strip = nullptr;
    KTGraphToolbarView *toolbar = nullptr;
    ConfigurationTargetRef configuration;
    std::shared_ptr<Figures> figures;
    std::shared_ptr<GraphDataArray> first, second;
    int saves = 0;
};

// Saves an image for people to look at (never compared).
void saveArtefact(const QImage &image, const QString &name);

} // namespace GraphTest
