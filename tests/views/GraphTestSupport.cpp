/*
 * Builds the window, graph, strip and toolbar that the graph tests share, and turns plain numbers
 * into timed series. The constructor wires the widgets, shows the window and only then loads the
 * configuration and sizes the graph. After that a test calls setSeries, which resizes the graph
 * and waits for its scroll redraw, and render, which runs the display pass before painting.
 * Everything is timed against the fixed Now.
 */
#include "GraphTestSupport.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "ViewAnimator.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

namespace GraphTest {

std::shared_ptr<GraphDataArray> series(const std::vector<double> &values, double windowMinutes, quint64 type)
{
    // Unsmoothed, so every value drawn is the value given.
    Configuration::set(Keys::SmoothingIntervals, qint64(0));
    auto s = std::make_shared<GraphDataArray>(100000, qint64(type));
    s->setAutoTrim(false);
    s->setMaxTimespan(windowMinutes);
    const size_t n = values.size();
    // The last value is taken at Now and each earlier one a second before the next: of 900 values
    // the first is stamped 1000 - 899 = 101 s. Now is 1000 s, so at most 1001 values fit before a
    // stamp would fall below zero, which a quint64 cannot hold. Fractions of a value are cut off.
    for (size_t i = 0; i < n; ++i) {
        const quint64 delta = 1000000000ull;
        const quint64 at = quint64(Now - double(n - 1 - i) * 1e9);
        s->add(qint64(values[i]), false, &delta, &at, 1.0);
    }
    return s;
}

Harness::Harness(int width, int height, int graphType)
{
    ViewAnimator::setDefaultDuration(0);
    // The extra 40 points hold the strip, which lies to the right of the scroll view.
    window.resize(width + 40, height);
    scroll = new OverlayScrollView(&window);
    scroll->setScrollerStyle(OverlayScrollView::OverlayScroller);
    scroll->setGeometry(0, 0, width, height);
    strip = new KTGraphHorizScaleView(&window);
    strip->setGeometry(width, 0, 40, height);
    graph = new KTGraphView;
    graph->setClock([] { return Now; });
    graph->resize(width, height);
    graph->awakeFromNib(scroll);
    toolbar = new KTGraphToolbarView;
    scroll->setOverlayView(toolbar);
    toolbar->awakeFromNib();
    scroll->repositionOverlayView();
    configuration = ConfigurationTarget::create();
    figures = std::make_shared<Figures>();
    figures->format = graphType == 1 ? 1 : 8;
    graph->setGraphType(graphType);
    graph->setConfiguration(configuration);
    graph->setTargetFigures(figures);
    graph->setAssociatedGraphHorizScaleView(strip);
    // Captures this, so the harness has to stay where it was built; its QWidget member rules out
    // copying and moving.
    graph->setSaveAllTargetsHandler([this] { ++saves; });
    strip->setAssociatedGraphView(graph);
    strip->setTargetFigures(figures);
    strip->setToolbarView(toolbar);
    toolbar->setConfiguration(configuration);
    window.show();
    QApplication::processEvents();
    graph->loadConfiguration();
    graph->resizeGraph();
}

Harness::~Harness() = default;

void Harness::setSeries(const std::shared_ptr<GraphDataArray> &a, const std::shared_ptr<GraphDataArray> &b)
{
    first = a;
    second = b;
    graph->setDataArrays(a, b);
    graph->resizeGraph();
    settle();
}

void Harness::settle()
{
    QApplication::processEvents();
    // The result is not checked: after 2 s the test goes on even if a redraw is still pending.
    TestSupport::waitUntil([this] { return !graph->isScrollRedrawPending(); }, 2000);
}

QImage Harness::render()
{
    graph->displayIfNeeded();
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    window.render(&painter);
    painter.end();
    return image;
}

double Harness::scrollX() const { return scroll->documentVisibleRect().x(); }

QColor Harness::pixelAt(const QImage &image, double graphX, double modelY) const
{
    // Graph coordinates count from the start of the scrolled content: at scrollX 1200, graph x
    // 1250 is column 50.
    const int x = int(std::floor(graphX - scrollX()));
    // Model y grows upwards and image rows grow downwards: in a graph 150 high, y 10 is row 140. y
    // must be above 0, since 0 itself gives row 150, just below the image.
    const int y = int(std::floor(graph->height() - modelY));
    return image.pixelColor(x, y);
}

void saveArtefact(const QImage &image, const QString &name)
{
    QString dir = qEnvironmentVariable("CORVANE_ARTEFACT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(CORVANE_ARTEFACT_DEFAULT);
    // Creates the parent directories too and does nothing if the directory is already there.
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace GraphTest
