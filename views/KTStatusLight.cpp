#include "KTStatusLight.h"

#include "ColorAdditions.h"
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

namespace {
const KTColor okGreen = KTColor::rgb(0, 0.35, 0.05);

qint64 monotonicMilliseconds()
{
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
    animationTimer_.setInterval(16);
    connect(&animationTimer_, &QTimer::timeout, this, [this] {
        const qint64 now = clock_();
        update();
        const auto running = [now](const Pulse &p) { return p.start >= 0 && now < p.start + 2 * p.halfDuration; };
        if (!running(downloadPulse_) && !running(uploadPulse_))
            animationTimer_.stop();
    });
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
    status_ = status;
    halvesShown_ = status == Activity;
    update();
}

void KTStatusLight::setConnectionQualityActiveColor(const std::optional<KTColor> &color)
{
    connectionQualityActiveColor_ = color;
}

double KTStatusLight::pulseHalfDurationMs() const
{
    return double(Configuration::getFloat(Keys::RefreshInterval)) / 1000.0 / 2.0 * 1000.0;
}

void KTStatusLight::startPulse(Pulse &pulse, float fraction, float &stored)
{
    const float a = pulseOpacity(fraction);
    // A newer pulse replaces a running one.
    pulse.start = clock_();
    pulse.target = a;
    pulse.halfDuration = pulseHalfDurationMs();
    stored = a;
    if (!animationTimer_.isActive())
        animationTimer_.start();
    update();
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
    if (t < p.halfDuration)
        return 1.0 - (1.0 - p.target) * (t / p.halfDuration);
    return p.target + (1.0 - p.target) * ((t - p.halfDuration) / p.halfDuration);
}

QRectF KTStatusLight::discRect() const { return QRectF(1, 1, width() - 2, height() - 2); }

std::optional<QColor> KTStatusLight::targetColor(const QString &key) const
{
    const std::shared_ptr<MonitoredTargetLink> target = monitoredTarget();
    const ConfigurationTargetRef configuration = target ? target->configuration() : nullptr;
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

void KTStatusLight::drawActiveState(QPainter &painter, int side)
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
    painter.setClipRect(side == DownloadSide ? QRectF(0, 0, w / 2, h) : QRectF(w / 2, 0, w / 2, h));
    painter.setOpacity(halfOpacityAt(Side(side), clock_()));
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

void KTStatusLight::drawLamp(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    drawStateDisc(painter);
    if (halvesShown_) {
        // Bottom to top: upload half, download half.
        drawActiveState(painter, UploadSide);
        drawActiveState(painter, DownloadSide);
    }
    drawCircleStroke(painter);
}

void KTStatusLight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.translate(0, height());
    painter.scale(1, -1);
    drawLamp(painter);
}

void KTStatusLight::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit toggleDetailedSummaryModeRequested();
    if (parentItem_ && parentItem_->metaObject()->indexOfMethod("toggleDetailedSummaryMode()") >= 0)
        QMetaObject::invokeMethod(parentItem_, "toggleDetailedSummaryMode", Qt::DirectConnection);
}
