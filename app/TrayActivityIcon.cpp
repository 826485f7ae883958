#include "TrayActivityIcon.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

double TrayActivityIcon::rateLevel(double bytesPerSecond, double top)
{
    if (!(bytesPerSecond > 0))
        return 0;
    const double kilo = 1024.0;
    const double ceiling = std::max(top, 10.0 * kilo);
    return std::clamp(std::log1p(bytesPerSecond / kilo) / std::log1p(ceiling / kilo), 0.0, 1.0);
}

namespace {
// The empty picture of one side and foreground: a faint rounded frame, so
// that the item is there to click when idle. Its antialiased outline costs
// far more than the bars, so each one is drawn once and copied.
QImage framePicture(int side, const QColor &foreground)
{
    static QMutex lock;
    static QHash<QPair<int, QRgb>, QImage> drawn;
    const QMutexLocker locker(&lock);
    const QPair<int, QRgb> key(side, foreground.rgba());
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (side >= 8) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const double unit = side / 22.0;
        QColor frame = foreground;
        frame.setAlphaF(0.45);
        painter.setPen(QPen(frame, std::max(1.0, unit)));
        painter.setBrush(Qt::NoBrush);
        const double inset = std::max(1.0, unit) / 2;
        painter.drawRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), 3 * unit, 3 * unit);
    }
    // A few sides in a few looks; a theme that keeps changing starts over.
    if (drawn.size() >= 32)
        drawn.clear();
    drawn.insert(key, image);
    return image;
}
} // namespace

QImage TrayActivityIcon::paint(const QList<Group> &groups, int side, const Look &look)
{
    QImage image = framePicture(side, look.foreground);
    int bars = 0;
    for (const Group &group : groups)
        bars += int(group.size());
    if (side < 8 || bars == 0)
        return image;
    image.detach(); // the cached frame stays as it was drawn
    QPainter painter(&image);
    const double unit = side / 22.0; // one pixel of the panel's usual 22-pixel icon

    // Bars fill the inside: whole pixels wide, one pixel between the bars of
    // a group, two between groups, centred.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    const int margin = std::max(2, int(std::lround(3 * unit)));
    const int inner = side - 2 * margin;
    const int barGap = std::max(1, int(std::lround(unit)));
    const int groupGap = 2 * barGap;
    const int gaps = (bars - int(groups.size())) * barGap + int(groups.size() - 1) * groupGap;
    const int width = std::max(1, (inner - gaps) / bars);
    const int used = bars * width + gaps;
    int x = margin + std::max(0, (inner - used) / 2);
    const int bottom = side - margin;
    QColor track = look.foreground;
    track.setAlphaF(0.18);
    for (const Group &group : groups) {
        for (const Bar &bar : group) {
            painter.fillRect(QRect(x, margin, width, inner), track);
            const double level = std::clamp(bar.level, 0.0, 1.0);
            // Anything above nothing shows at least one pixel.
            const int height = level > 0 ? std::max(1, int(std::lround(level * inner))) : 0;
            QColor fill = look.monochrome || !bar.color.isValid() ? look.foreground : bar.color;
            if (bar.dimmed)
                fill.setAlphaF(0.4);
            if (height > 0)
                painter.fillRect(QRect(x, bottom - height, width, height), fill);
            x += width + barGap;
        }
        x += groupGap - barGap;
    }
    return image;
}
