/*
 * Draws a round status lamp and, in the Activity state, two halves whose opacity dips and recovers
 * with each download or upload pulse. Setters that change the state or start a pulse call
 * followClock(), which subscribes to the shared animation clock while a pulse can be seen. On each
 * tick frame() compares the rounded opacities with the last ones, asks for a repaint if they
 * differ and unsubscribes when the pulses are over. paintEvent() lays cached pixmaps over each
 * other, so a pulse step changes just the painter's opacity and not the pixmaps.
 */
#include "KTStatusLight.h"

#include "ColorAdditions.h"
#include "KTAnimationClock.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "MonitoredTargetLink.h"
#include "ViewPalette.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
const KTColor okGreen = KTColor::rgb(0, 0.35, 0.05);

// A half's opacity is shown in steps of 1/32: finer steps are not visible
// on a lamp this small and would only cost frames.
constexpr double OpacitySteps = 32.0;

qint64 monotonicMilliseconds()
{
    // One timer serves all lamps that keep the default clock, so their pulse times can be
    // compared. It starts at the first call.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
} // namespace

KTStatusLight::KTStatusLight(QWidget *parent) : QWidget(parent), clock_(monotonicMilliseconds)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

KTColor KTStatusLight::baseColorForStatus(quint64 status, const std::optional<KTColor> &cqColor)
{
    switch (status) {
    case ConnectionQualityActive:
        return cqColor ? *cqColor : okGreen;
    case Ok:
        return okGreen;
    case Warning:
        return KTColor::rgb(1.0, 0.6, 0);
    case Error:
        return KTColor::rgb(1.0, 0.15, 0);
    default:
        return KTColor::grey(0.6); // activity, inactive and unknown states
    }
}

double KTStatusLight::brightnessForStatus(quint64 status) { return status == ConnectionQualityActive ? 0.5 : 1.3; }

float KTStatusLight::pulseOpacity(float fraction) { return std::max(1.0f - std::min(fraction, 1.0f), 0.2f); }

void KTStatusLight::setStatus(quint64 status)
{
    if (status == status_)
        return; // the same state draws the same lamp
    status_ = status;
    // Set before followClock(), which reads it to decide on the subscription. Pulses started in
    // another state are still recorded and show if Activity begins before they end.
    halvesShown_ = status == Activity;
    update();
    followClock();
}

void KTStatusLight::setConnectionQualityActiveColor(const std::optional<KTColor> &color)
{
    if (color == connectionQualityActiveColor_)
        return;
    connectionQualityActiveColor_ = color;
    if (status_ == ConnectionQualityActive)
        update();
}

void KTStatusLight::setBackdropPainter(BackdropPainter painter)
{
    backdrop_ = std::move(painter);
    setAttribute(Qt::WA_TranslucentBackground, !backdrop_);
    // An opaque widget promises Qt to paint all its pixels, so the backdrop painter has to fill
    // the whole rectangle; gaps could keep old content.
    setAttribute(Qt::WA_OpaquePaintEvent, bool(backdrop_));
    update();
}

double KTStatusLight::pulseHalfDurationMs() const
{
    // Half the refresh interval each way, so a pulse fills one interval: 1000 gives 500 ms down
    // and 500 ms back.
    return double(Configuration::getFloat(Keys::RefreshInterval)) / 1000.0 / 2.0 * 1000.0;
}

void KTStatusLight::startPulse(Pulse &pulse, float fraction, float &stored)
{
    const float a = pulseOpacity(fraction);
    // A newer pulse replaces a running one. It starts on the clock's frame
    // grid: the lamps one poll pulses dip and return together.
    pulse.start = KTAnimationClock::frameAtOrBefore(clock_());
    pulse.target = a;
    pulse.halfDuration = pulseHalfDurationMs();
    // What is stored is the opacity, not the fraction passed in: 0.3 is kept as 0.7.
    stored = a;
    followClock();
}

bool KTStatusLight::pulseShows(const Pulse &pulse, qint64 now) const
{
    // A negative start means no pulse, and a target of 1 changes nothing, so neither needs frames.
    // A pulse started at 1000 with a half of 500 shows until just before 2000.
    return pulse.start >= 0 && pulse.target < 1.0 && pulse.halfDuration > 0 && now < pulse.start + 2 * pulse.halfDuration;
}

bool KTStatusLight::isAnimating() const { return KTAnimationClock::shared().isSubscribed(this); }

double KTStatusLight::shownHalfOpacity(Side side) const
{
    if (!halvesShown_)
        return 1.0;
    // An opacity of 0.7 becomes 22/32 = 0.6875. Neighbouring frames often round to the same step,
    // and frame() then skips the repaint.
    return std::round(halfOpacityAt(side, clock_()) * OpacitySteps) / OpacitySteps;
}

void KTStatusLight::followClock()
{
    const qint64 now = clock_();
    const bool running = halvesShown_ && isVisible() && (pulseShows(downloadPulse_, now) || pulseShows(uploadPulse_, now));
    if (running)
        KTAnimationClock::shared().subscribe(this, [this] { frame(); });
    else
        KTAnimationClock::shared().unsubscribe(this);
    // Run once at once, so a change is noticed even when no subscription is held.
    frame();
}

void KTStatusLight::frame()
{
    const double down = shownHalfOpacity(DownloadSide), up = shownHalfOpacity(UploadSide);
    if (down != paintedOpacity_[DownloadSide] || up != paintedOpacity_[UploadSide]) {
        // Recorded as asked for: a hidden lamp is not painted, and must not be asked again.
        paintedOpacity_[DownloadSide] = down;
        paintedOpacity_[UploadSide] = up;
        update();
    }
    const qint64 now = clock_();
    // Checked after the comparison, so the frame that finds a pulse finished still asks for the
    // repaint at full opacity before the ticks stop.
    if (!isVisible() || !halvesShown_ || (!pulseShows(downloadPulse_, now) && !pulseShows(uploadPulse_, now)))
        KTAnimationClock::shared().unsubscribe(this);
}

void KTStatusLight::setDownloadPercentage(float fraction) { startPulse(downloadPulse_, fraction, downloadPercentage_); }
void KTStatusLight::setUploadPercentage(float fraction) { startPulse(uploadPulse_, fraction, uploadPercentage_); }

void KTStatusLight::setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

double KTStatusLight::halfOpacityAt(Side side, qint64 ms) const
{
    const Pulse &p = side == DownloadSide ? downloadPulse_ : uploadPulse_;
    if (p.start < 0 || p.halfDuration <= 0)
        return 1.0;
    const double t = double(ms - p.start);
    if (t < 0 || t >= 2 * p.halfDuration)
        return 1.0;
    // Falls linearly to the target, then rises linearly back. With start 1000, half 500 and target
    // 0.2 the opacity is 0.6 at 1250, 0.2 at 1500, 0.6 at 1750 and 1 from 2000 on.
    if (t < p.halfDuration)
        return 1.0 - (1.0 - p.target) * (t / p.halfDuration);
    return p.target + (1.0 - p.target) * ((t - p.halfDuration) / p.halfDuration);
}

// The margin of 1 leaves room for the outer half of the 0.75 wide stroke; a 16 by 16 lamp has a
// disc of 14 by 14.
QRectF KTStatusLight::discRect() const { return QRectF(1, 1, width() - 2, height() - 2); }

std::optional<QColor> KTStatusLight::targetColor(const QString &key) const
{
    const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget();
    const ConfigurationTargetRef configuration = target ? target->configuration() : nullptr;
    // No target, no configuration, no such key or unreadable data all end in no value, and
    // drawActiveState() then leaves that half out.
    if (!configuration || !configuration->contains(key))
        return std::nullopt;
    const std::optional<KTColor> color = KTColor::unarchive(configuration->value(key).toByteArray());
    if (!color)
        return std::nullopt;
    return ViewPalette::toQColor(*color);
}

void KTStatusLight::drawStateDisc(QPainter &painter)
{
    const KTColor base = baseColorForStatus(status_, connectionQualityActiveColor_);
    const KTColor top = ColorAdditions::colorByAdjustingBrightness(base, brightnessForStatus(status_));
    KTColor bottom = base;
    bottom.alpha = 1.0;
    const QRectF disc = discRect();
    // -90°: the first stop at the top, the last at the bottom (y grows upward).
    QLinearGradient gradient(QPointF(0, disc.bottom()), QPointF(0, disc.top()));
    gradient.setColorAt(0.0, ViewPalette::toQColor(top));
    gradient.setColorAt(1.0, ViewPalette::toQColor(bottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(disc);
}

void KTStatusLight::drawActiveState(QPainter &painter, int side, double opacity)
{
    if (side != DownloadSide && side != UploadSide)
        return;
    const std::optional<QColor> color = targetColor(side == DownloadSide ? Keys::DownloadColor : Keys::UploadColor);
    if (!color)
        return;
    const KTColor base = ViewPalette::fromQColor(*color);
    const QRectF disc = discRect();
    QLinearGradient gradient(QPointF(0, disc.bottom()), QPointF(0, disc.top()));
    gradient.setColorAt(0.0, ViewPalette::toQColor(ColorAdditions::colorByAdjustingBrightness(base, 1.3)));
    gradient.setColorAt(1.0, ViewPalette::toQColor(ColorAdditions::colorByAdjustingBrightness(base, 0.3)));
    painter.save();
    const double w = width(), h = height();
    // Both halves draw the full disc and the clip cuts it at the middle: at width 16 download
    // keeps 0 to 8 and upload 8 to 16.
    painter.setClipRect(side == DownloadSide ? QRectF(0, 0, w / 2, h) : QRectF(w / 2, 0, w / 2, h));
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(disc);
    painter.restore();
}

void KTStatusLight::drawCircleStroke(QPainter &painter)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 0.75));
    painter.drawEllipse(discRect());
}

void KTStatusLight::prepareSprites()
{
    const std::optional<QColor> down = targetColor(Keys::DownloadColor);
    const std::optional<QColor> up = targetColor(Keys::UploadColor);
    const double dpr = devicePixelRatioF();
    const auto name = [](const std::optional<QColor> &c) { return c ? c->name(QColor::HexArgb) : QStringLiteral("-"); };
    // The key must name everything the draw functions read, or a stale pixmap would stay on
    // screen. Pulse opacity is left out because it is applied to the finished pixmaps; with it,
    // each step would render them again.
    const QString key = QStringLiteral("%1x%2@%3 %4 %5 %6 %7 %8")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(status_)
                            .arg(connectionQualityActiveColor_ ? name(ViewPalette::toQColor(*connectionQualityActiveColor_))
                                                               : QStringLiteral("-"))
                            .arg(halvesShown_ ? 1 : 0)
                            .arg(name(down), name(up));
    if (key == sprites_.key)
        return;
    sprites_.key = key;
    const auto render = [this, dpr](const std::function<void(QPainter &)> &draw) {
        // Sized in device pixels and rounded up: width 15 at ratio 1.5 needs 23. At least 1 is
        // used because a painter cannot open an empty pixmap.
        QPixmap pixmap(QSize(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr)))));
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, height());
        painter.scale(1, -1);
        draw(painter);
        return pixmap;
    };
    sprites_.disc = render([this](QPainter &p) { drawStateDisc(p); });
    // Rendered at full opacity, since paintEvent() fades them. Outside Activity the null pixmaps
    // drop the old halves.
    for (const Side side : {DownloadSide, UploadSide})
        sprites_.halves[side] = halvesShown_ ? render([this, side](QPainter &p) { drawActiveState(p, side, 1.0); }) : QPixmap();
    sprites_.stroke = render([this](QPainter &p) { drawCircleStroke(p); });
}

void KTStatusLight::paintEvent(QPaintEvent *)
{
    ++paintCount_;
    prepareSprites();
    QPainter painter(this);
    if (backdrop_) {
        // Keeps transforms, clips or pens set by the callback from reaching the lamp drawn after
        // it.
        painter.save();
        backdrop_(painter);
        painter.restore();
    }
    painter.drawPixmap(0, 0, sprites_.disc);
    if (halvesShown_) {
        // Bottom to top: upload half, download half.
        for (const Side side : {UploadSide, DownloadSide}) {
            // Recording the step painted here keeps frame() from asking again for what is already
            // shown.
            paintedOpacity_[side] = shownHalfOpacity(side);
            if (sprites_.halves[side].isNull())
                continue;
            painter.setOpacity(paintedOpacity_[side]);
            painter.drawPixmap(0, 0, sprites_.halves[side]);
        }
        painter.setOpacity(1.0);
    }
    painter.drawPixmap(0, 0, sprites_.stroke);
}

void KTStatusLight::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A hidden lamp holds no subscription, so a pulse still running when it appears is picked up
    // here.
    followClock();
}

void KTStatusLight::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit toggleDetailedSummaryModeRequested();
    // The parent is called by name and needs no common type; the lookup skips parents without such
    // a method. The direct connection finishes the call before this handler returns.
    if (parentItem_ && parentItem_->metaObject()->indexOfMethod("toggleDetailedSummaryMode()") >= 0)
        QMetaObject::invokeMethod(parentItem_, "toggleDetailedSummaryMode", Qt::DirectConnection);
}
