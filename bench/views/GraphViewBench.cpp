// Cost of drawing the real-time graph: one drift frame of a 600x150 graph
// with a full series, one full redraw (every layer and the plot), the plot
// alone drawn again (what a poll asks for), and the CPU share of ten graphs
// drifting for a while.
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "KTGraphView.h"
#include "MonotonicClock.h"
#include "OverlayScrollView.h"
#include "ViewAnimator.h"
#include "GuiBenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {
struct Graph {
    std::unique_ptr<OverlayScrollView> scroll;
    KTGraphView *view = nullptr;
    std::shared_ptr<GraphDataArray> down, up;
    ConfigurationTargetRef configuration = ConfigurationTarget::create();
};

std::shared_ptr<GraphDataArray> fullSeries(double now, double base)
{
    auto s = std::make_shared<GraphDataArray>(100000, GraphDataArray::Bandwidth);
    s->setAutoTrim(false);
    s->setMaxTimespan(15);
    for (int i = 0; i < 900; ++i) {
        const quint64 delta = 1000000000ull;
        const quint64 at = quint64(now - double(899 - i) * 1e9);
        s->add(qint64(base * (1.5 + std::sin(i / 17.0))), false, &delta, &at, 1.0);
    }
    return s;
}

std::unique_ptr<Graph> makeGraph(double now)
{
    auto g = std::make_unique<Graph>();
    g->scroll = std::make_unique<OverlayScrollView>();
    g->scroll->setScrollerStyle(OverlayScrollView::OverlayScroller);
    g->scroll->resize(600, 150);
    g->view = new KTGraphView;
    g->view->awakeFromNib(g->scroll.get());
    g->down = fullSeries(now, 1e6);
    g->up = fullSeries(now, 2e5);
    g->view->setConfiguration(g->configuration);
    g->view->setDataArrays(g->down, g->up);
    g->scroll->show();
    QApplication::processEvents();
    g->view->resizeGraph();
    g->view->displayIfNeeded();
    return g;
}

void paintOnce(Graph &g, QImage &target)
{
    QPainter painter(&target);
    g.scroll->render(&painter);
}

void BM_GraphDriftFrame(benchmark::State &state)
{
    auto g = makeGraph(double(MonotonicClock::nowNanoseconds()));
    QImage target(600, 150, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        paintOnce(*g, target);
}
BENCHMARK(BM_GraphDriftFrame)->Unit(benchmark::kMicrosecond);

void BM_GraphFullRedraw(benchmark::State &state)
{
    auto g = makeGraph(double(MonotonicClock::nowNanoseconds()));
    QImage target(600, 150, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        g->view->setNeedsDisplayAllLayers();
        g->view->displayIfNeeded();
        paintOnce(*g, target);
    }
}
BENCHMARK(BM_GraphFullRedraw)->Unit(benchmark::kMicrosecond);

// What a poll costs a graph whose other layers stay: one new sample a
// second later and the plot drawn again (without the paint). Argument 1:
// the plot keeps the pixels of the samples it drew before (the program's
// way); 0: it is drawn whole at every poll, the anchor of the same run.
void BM_GraphPlotRender(benchmark::State &state)
{
    auto now = std::make_shared<double>(double(MonotonicClock::nowNanoseconds()));
    auto g = makeGraph(*now);
    g->view->setClock([now] { return *now; });
    g->view->setKeepsPlotBetweenPolls(state.range(0) != 0);
    int i = 0;
    for (auto _ : state) {
        *now += 1e9;
        const quint64 delta = 1000000000ull;
        const quint64 at = quint64(*now - 0.2e9);
        g->down->add(qint64(1e6 * (1.5 + std::sin(++i / 17.0))), false, &delta, &at, 1.0);
        g->up->add(qint64(2e5 * (1.5 + std::cos(i / 13.0))), false, &delta, &at, 1.0);
        g->view->setNeedsDisplay(KTGraphView::GraphLayer);
        g->view->displayIfNeeded();
    }
    state.counters["kept"] = g->view->lastPlotWasKept() ? 1 : 0;
}
BENCHMARK(BM_GraphPlotRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Ten graphs drifting with one poll (a plot) per second: the share of one
// CPU taken over three seconds of wall time, in percent.
void BM_TenGraphsScrollingCpuShare(benchmark::State &state)
{
    std::vector<std::unique_ptr<Graph>> graphs;
    for (int i = 0; i < 10; ++i)
        graphs.push_back(makeGraph(double(MonotonicClock::nowNanoseconds())));
    double share = 0;
    for (auto _ : state) {
        timespec c0{}, c1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&graphs] {
            for (auto &g : graphs)
                g->view->setNeedsDisplay(KTGraphView::GraphLayer);
        });
        poll.start(1000);
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        const double cpu = double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) / 1e9;
        share = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
    }
    state.counters["cpu_percent"] = share;
}
BENCHMARK(BM_TenGraphsScrollingCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    return GuiBench::run(argc, argv, [] { ViewAnimator::setDefaultDuration(0); });
}
