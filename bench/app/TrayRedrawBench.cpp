// Cost of one tray redraw with three member views (a bandwidth view with its
// mini graph, a latency view with its spark graph, the usage view): the
// views' bars drawn into the square pictures of the tray's icon sizes, the
// tool tip's text, and the icon handed to a tray icon. Beside it, the row of
// views rendered as a wide picture (what the tray was once given). The anchor
// in the same run draws the same three figures as plain text into a picture
// of the row's size, so the ratios travel between machines.
#include "../core/BenchCounterTarget.h"
#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "GraphDataArray.h"
#include "MonitoredTarget.h"
#include "StatusItemLink.h"
#include "StatusItemSuperview.h"
#include "StatusItemUsageView.h"
#include "TrayAppearance.h"
#include "TrayStatusItem.h"
#include "GuiBenchMain.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <benchmark/benchmark.h>

namespace {
std::shared_ptr<MonitoredTarget> target(const QString &type)
{
    auto t = MonitoredTarget::adopt(std::make_unique<BenchCounterTarget>(125000));
    t->setConfiguration(ConfigurationTarget::create({{Keys::TargetType, type},
                                                     {Keys::MenuBarMiniGraphEnabled, 1},
                                                     {Keys::MenuBarMiniGraphWidth, 2}}));
    // A full mini graph: a minute of varying rates.
    quint64 now = 1'000'000'000;
    const quint64 step = 1'000'000'000;
    qint64 in = 0, out = 0;
    for (int i = 0; i < 120; ++i) {
        in += 100000 + (i % 7) * 40000;
        out += 20000 + (i % 5) * 9000;
        now += step;
        if (auto series = t->inDataArray())
            series->add(in, true, &step, &now, 1.0);
        if (auto series = t->outDataArray())
            series->add(out, true, &step, &now, 1.0);
    }
    return t;
}

struct Row {
    TrayStatusItem item{{}};
    QSystemTrayIcon icon;
    std::shared_ptr<MonitoredTarget> bandwidth = target(QStringLiteral("local"));
    std::shared_ptr<MonitoredTarget> latency = target(QStringLiteral("connectionquality"));
    Row()
    {
        StatusItemSuperview *row = item.statusItemSuperView();
        row->addStatusItemForMonitoredTarget(bandwidth);
        row->addStatusItemForMonitoredTarget(latency);
        row->addUsageMonitor()->setUsageText(QStringLiteral("123.4 GB"));
        row->layoutStatusItemViews();
    }
    void poll(int i)
    {
        StatusItemLink *b = bandwidth->statusItemView();
        b->setOutRateText(QStringLiteral("%1.%2 Mb/s").arg(i % 100).arg(i % 10));
        b->setInRateText(QStringLiteral("%1.%2 Mb/s").arg((i * 7) % 100).arg(i % 10));
        latency->statusItemView()->setPingText(QStringLiteral("%1.%2 ms").arg(i % 50).arg(i % 10));
    }
};

void BM_TrayRedraw(benchmark::State &state)
{
    Row row;
    int i = 0;
    for (auto _ : state) {
        row.poll(++i);
        row.item.redraw();
        row.icon.setIcon(row.item.icon());
    }
    state.counters["side"] = row.item.image().width();
}
BENCHMARK(BM_TrayRedraw)->Unit(benchmark::kMicrosecond);

// Reading the views' figures as bars (once a redraw).
void BM_TrayReadBars(benchmark::State &state)
{
    Row row;
    int i = 0;
    for (auto _ : state) {
        row.poll(++i);
        benchmark::DoNotOptimize(row.item.statusItemSuperView()->activityBarGroups());
    }
}
BENCHMARK(BM_TrayReadBars)->Unit(benchmark::kMicrosecond);

// Painting the square pictures alone, at every side the icon carries.
void BM_TrayPaintPictures(benchmark::State &state)
{
    Row row;
    const TrayActivityIcon::Look look = row.item.appearance()->look();
    const QList<TrayActivityIcon::Group> groups = row.item.statusItemSuperView()->activityBarGroups();
    for (auto _ : state)
        for (int side : TrayStatusItem::iconSides())
            benchmark::DoNotOptimize(TrayActivityIcon::paint(groups, side, look));
}
BENCHMARK(BM_TrayPaintPictures)->Unit(benchmark::kMicrosecond);

// The row of views rendered as one wide picture.
void BM_TrayRowRender(benchmark::State &state)
{
    Row row;
    int i = 0;
    for (auto _ : state) {
        row.poll(++i);
        benchmark::DoNotOptimize(row.item.statusItemSuperView()->renderImage());
    }
}
BENCHMARK(BM_TrayRowRender)->Unit(benchmark::kMicrosecond);

// The anchor: the three figures drawn as plain text into a clear picture of the row's size.
void BM_AnchorDrawTexts(benchmark::State &state)
{
    Row row;
    const QSize size = row.item.statusItemSuperView()->renderImage().size();
    QFont font;
    font.setPixelSize(9);
    int i = 0;
    for (auto _ : state) {
        ++i;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(QPointF(3, 9), QStringLiteral("%1.%2 Mb/s").arg(i % 100).arg(i % 10));
        painter.drawText(QPointF(3, 19), QStringLiteral("%1.%2 Mb/s").arg((i * 7) % 100).arg(i % 10));
        painter.drawText(QPointF(120, 15), QStringLiteral("%1.%2 ms").arg(i % 50).arg(i % 10));
        painter.end();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_AnchorDrawTexts)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    return GuiBench::run(argc, argv);
}
