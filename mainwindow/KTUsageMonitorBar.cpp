/*
 * Draws one usage gauge: a time bar and, on top of it, upload and download bars, with a label
 * above and one below. computeGeometry turns the stored percentages and labels into rectangles,
 * colours and corner radii, and must run before the drawing methods that work from them. Geometry
 * has y upwards, and painting mirrors the painter to match; text and mouse tests go through
 * toWidget instead. Text typed into the edit field is handed to the parent controller.
 */
#include "KTUsageMonitorBar.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTTotals.h"
#include "KTUsageMonitorViewController.h"
#include "MonitoredTarget.h"
#include "ViewPalette.h"

#include <QApplication>
#include <QDoubleValidator>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

namespace {
constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

QColor grey(double white) { return QColor::fromRgbF(float(white), float(white), float(white)); }

// A rectangle's outline with its own radius on the left and on the right
// (y upwards); without a rounded left side the left edge is left open.
QPainterPath roundedRect(bool roundedLeft, double leftRadius, double rightRadius, const QRectF &r)
{
    QPainterPath path;
    // Each radius is limited to half the shorter side, so that arcs cannot overlap: a bar 4 wide
    // asked for radius 3 gets 2. A negative size gives 0, and a zero radius leaves a square
    // corner.
    const double l = std::max(0.0, std::min(leftRadius, std::min(r.width(), r.height()) / 2));
    const double rr = std::max(0.0, std::min(rightRadius, std::min(r.width(), r.height()) / 2));
    path.moveTo(roundedLeft ? r.center().x() : r.left(), r.top());
    path.lineTo(r.right() - rr, r.top());
    if (rr > 0)
        path.arcTo(QRectF(r.right() - 2 * rr, r.top(), 2 * rr, 2 * rr), 90, -90);
    path.lineTo(r.right(), r.bottom() - rr);
    if (rr > 0)
        path.arcTo(QRectF(r.right() - 2 * rr, r.bottom() - 2 * rr, 2 * rr, 2 * rr), 0, -90);
    if (roundedLeft) {
        path.lineTo(r.left() + l, r.bottom());
        if (l > 0)
            path.arcTo(QRectF(r.left(), r.bottom() - 2 * l, 2 * l, 2 * l), 270, -90);
        path.lineTo(r.left(), r.top() + l);
        if (l > 0)
            path.arcTo(QRectF(r.left(), r.top(), 2 * l, 2 * l), 180, -90);
        path.closeSubpath();
    } else {
        path.lineTo(r.left(), r.bottom());
    }
    return path;
}

QColor targetColor(const KTUsageMonitorViewController *parent, const QString &key, const QColor &fallback)
{
    if (!parent || !parent->monitoredTarget() || !parent->monitoredTarget()->configuration())
        return fallback;
    const std::optional<KTColor> color = Configuration::getColor(parent->monitoredTarget()->configuration()->value(key));
    return color ? ViewPalette::toQColor(*color) : fallback;
}
} // namespace

KTUsageMonitorBar::KTUsageMonitorBar(QWidget *parent) : QWidget(parent)
{
    // The rows sit at fixed heights from the bottom: usage label from 1, gauge from 13 to 29, time
    // label from 30. A taller widget leaves its spare room at the top.
    setMinimumHeight(BarHeight);
    setMouseTracking(true);
}

QFont KTUsageMonitorBar::labelFont() const
{
    QFont font = QApplication::font();
    font.setPointSizeF(8.5);
    return font;
}

void KTUsageMonitorBar::computeGeometry()
{
    const double W = width();
    const QRectF g = guageRect();
    const QFontMetricsF metrics(labelFont());

    // -1 means that there is no time gauge. Otherwise the label is centred in the time still left
    // and kept inside the right edge. With width 200, 25 percent and a label 60 wide, the bar ends
    // at 50.5 and the label starts at 95.25; at 90 percent it would start at 160.25 and is moved
    // to 140.
    if (timeGuagePercentage_ != -1) {
        timeGuageRect_ = QRectF(g.x(), g.y(), W * timeGuagePercentage_ / 100.0, g.height());
        const double endX = timeGuageRect_.x() + timeGuageRect_.width();
        const double labelWidth = metrics.horizontalAdvance(timeGuageLabel_);
        double x = endX + (W - endX) / 2 - labelWidth / 2;
        if (x + labelWidth > W)
            x = W - labelWidth;
        timeLabelRect_ = QRectF(x, 30.0, labelWidth, metrics.height());
        timeGuageCalculated_ = true;
    }

    const bool uploadsCounted = Configuration::getBool(Keys::UsageMonitorUploadsCounted);
    // Uploads that do not count take no width, so the download bar then starts at the left. With
    // width 200, 10 percent up and 30 percent down, upload runs from 1.5 to 21.5 and download on
    // to 81.5.
    uploadGuageRect_ = QRectF(g.x() + 1, g.y() + 1, uploadsCounted ? W * uploadGuagePercentage_ / 100.0 : 0.0,
                              g.height() - 2);
    downloadGuageRect_ = QRectF(uploadGuageRect_.x() + uploadGuageRect_.width(), g.y() + 1,
                                W * downloadGuagePercentage_ / 100.0, g.height() - 2);
    const double labelWidth = metrics.horizontalAdvance(usageGuageLabel_);
    double x = uploadGuageRect_.x() + (uploadGuageRect_.width() + downloadGuageRect_.width()) / 2 - labelWidth / 2;
    if (x + labelWidth > g.x() + g.width())
        x = W - labelWidth;
    // Tested last, so a label wider than the bar keeps its beginning in view.
    if (x < 0)
        x = 0;
    usageLabelRect_ = QRectF(x, 1.0, labelWidth, metrics.height());

    drawnUploadColor_ = hasError_ ? grey(0.6) : targetColor(parentViewController_, Keys::UploadColor, QColor(0x22, 0xc5, 0x5e));
    drawnDownloadColor_ =
        hasError_ ? grey(0.5) : targetColor(parentViewController_, Keys::DownloadColor, QColor(0x3b, 0x82, 0xf6));
    const double timeEnd = timeGuageRect_.x() + timeGuageRect_.width();
    // Usage that reaches past the elapsed time turns both bars to warning colours, which also
    // replace the error greys. For example, a download bar ending at 81.5 passes a time bar ending
    // at 50.5.
    if (timeGuageCalculated_ && (uploadGuageRect_.right() > timeEnd || downloadGuageRect_.right() > timeEnd)) {
        drawnUploadColor_ = QColor::fromRgbF(1.0f, 0.334f, 0.0f);
        drawnDownloadColor_ = QColor::fromRgbF(1.0f, 0.134f, 0.0f);
    }
    // The download bar rounds its left corners only while the upload bar is too narrow to do so:
    // no upload gives 3, an upload 1 wide gives 2, and 3 or wider gives square corners that join
    // it.
    const double downloadLeft = uploadGuageRect_.width() < 3.0 ? 3.0 - uploadGuageRect_.width() : 0.0;
    drawnRadii_ = {downloadLeft, 3.0, 2.5, 0.0};
}

void KTUsageMonitorBar::paintEvent(QPaintEvent *)
{
    // The setters only store their values and neither recompute nor repaint, so the geometry is
    // brought up to date at each painting.
    computeGeometry();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Bar coordinates: origin at the lower left, y upwards.
    p.translate(0, height());
    p.scale(1, -1);
    drawBackground(p);
    drawTimeGuage(p);
    drawUsageGuage(p);
}

void KTUsageMonitorBar::drawBackground(QPainter &p)
{
    QPixmap cell(4, 4);
    cell.fill(Qt::transparent);
    {
        QPainter c(&cell);
        const QColor light = QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.4f);
        const QColor white = QColor::fromRgbF(1, 1, 1, 0.4f);
        c.fillRect(QRectF(0, 0, 2, 2), light);
        c.fillRect(QRectF(2, 2, 2, 2), light);
        c.fillRect(QRectF(0, 2, 2, 2), white);
        c.fillRect(QRectF(2, 0, 2, 2), white);
    }
    p.save();
    p.setClipPath(roundedRect(true, 3.0, 2.0, guageRect()));
    p.fillRect(guageRect(), QBrush(cell));
    p.restore();
}

void KTUsageMonitorBar::drawTimeGuage(QPainter &p)
{
    if (timeGuagePercentage_ == -1)
        return;
    const bool dark = Configuration::isDarkMode();
    const QRectF g = guageRect();
    const double W = width();
    const double endX = timeGuageRect_.x() + timeGuageRect_.width();
    // One less than the remaining width, so that the right edge lands inside the widget: at width
    // 200 and 25 percent, 50.5 + 149 = 199.5.
    const QRectF rest(endX, g.y(), W - timeGuageRect_.width() - 1, g.height());
    if (timeGuageRect_.width() > 0) {
        const QPainterPath outline = roundedRect(true, 3.0, 3.0, timeGuageRect_);
        QLinearGradient gradient(timeGuageRect_.center().x(), timeGuageRect_.bottom(), timeGuageRect_.center().x(),
                                 timeGuageRect_.top());
        gradient.setColorAt(0.0, dark ? QColor::fromRgbF(0.37f, 0.37f, 0.37f) : QColor::fromRgbF(1.0f, 0.998f, 0.998f));
        gradient.setColorAt(0.52, dark ? QColor::fromRgbF(0.337f, 0.332f, 0.332f)
                                       : QColor::fromRgbF(0.963f, 0.958f, 0.958f));
        gradient.setColorAt(1.0, dark ? QColor::fromRgbF(0.303f, 0.303f, 0.303f)
                                      : QColor::fromRgbF(0.927f, 0.917f, 0.917f));
        p.fillPath(outline, gradient);
        p.setPen(QPen(grey(0.7), 1));
        p.drawPath(outline);
    }
    QPen dashed(grey(0.85), 1, Qt::CustomDashLine, Qt::SquareCap);
    dashed.setDashPattern({2, 2});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedRect(false, 0, 1.0, rest));

    // The label, upright.
    const double x = timeLabelRect_.x();
    const double labelWidth = timeLabelRect_.width();
    p.save();
    p.resetTransform();
    p.setFont(labelFont());
    p.setPen(ViewPalette::toQColor(Configuration::secondaryLabelColor()));
    p.drawText(toWidget(timeLabelRect_), Qt::AlignCenter, timeGuageLabel_);
    p.restore();
    p.setPen(QPen(grey(0.667), 0.5));
    // Thin lines run from the label to both ends of the remaining time, each with a tick at its
    // end, and are left out where the label leaves no room.
    if (x + labelWidth + 5 < W) {
        p.drawLine(QPointF(x + labelWidth + 5, 35), QPointF(W, 35));
        p.drawLine(QPointF(W, 37), QPointF(W, 33));
    }
    if (endX + 5 < x - 5) {
        p.drawLine(QPointF(endX, 35), QPointF(x - 5, 35));
        p.drawLine(QPointF(endX, 37), QPointF(endX, 33));
    }
}

void KTUsageMonitorBar::renderGlossBar(QPainter &p, const QRectF &r, const QColor &color, double leftRadius,
                                       double rightRadius)
{
    // Qt reports a hue of -1 for greys such as the error colours. Any hue does then, because their
    // saturation is 0.
    const float h = color.hsvHueF() < 0 ? 0 : color.hsvHueF();
    const float s = color.hsvSaturationF();
    const float b = color.valueF();
    // Brightness is scaled but capped at 1, so 0.9 with factor 0.8 gives 0.72. The opacity of 0.6
    // lets the time bar show through.
    auto shade = [&](float factor) { return QColor::fromHsvF(h, 0.75f * s, std::min(1.0f, factor * b), 0.6f); };
    const QRectF outer = r.adjusted(-0.5, -0.5, 0.5, 0.5);
    const QPainterPath outline = roundedRect(true, leftRadius, rightRadius, outer);
    auto glossAndGradient = [&](const QColor &c, const QColor &d, const QRectF &rect) {
        p.save();
        p.setClipPath(outline);
        // Intersecting matters: a plain setClipRect would replace the rounded outline and square
        // the corners.
        p.setClipRect(rect, Qt::IntersectClip);
        QLinearGradient base(rect.center().x(), rect.top(), rect.center().x(), rect.bottom());
        base.setColorAt(0, c);
        base.setColorAt(1, d);
        p.fillRect(rect, base);
        const QRectF half(rect.x(), rect.y(), rect.width(), rect.height() / 2);
        QLinearGradient gloss(half.center().x(), half.top(), half.center().x(), half.bottom());
        gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.35f));
        gloss.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.1f));
        p.fillRect(half, gloss);
        p.restore();
    };
    glossAndGradient(shade(1.0f), shade(0.8f), outer);
    glossAndGradient(shade(0.9f), shade(0.7f), r);
}

void KTUsageMonitorBar::drawUsageGuage(QPainter &p)
{
    const double W = width();
    // Empty bars are skipped because the half-pixel margin would still draw a sliver one wide.
    // Upload comes second, so it covers the joint where the margins overlap.
    if (downloadGuageRect_.width() > 0)
        renderGlossBar(p, downloadGuageRect_, drawnDownloadColor_, drawnRadii_.value(0), drawnRadii_.value(1));
    if (uploadGuageRect_.width() > 0)
        renderGlossBar(p, uploadGuageRect_, drawnUploadColor_, drawnRadii_.value(2), drawnRadii_.value(3));
    p.save();
    p.resetTransform();
    p.setFont(labelFont());
    p.setPen(ViewPalette::toQColor(Configuration::secondaryLabelColor()));
    p.drawText(toWidget(usageLabelRect_), Qt::AlignCenter, usageGuageLabel_);
    p.restore();
    const double x = usageLabelRect_.x();
    const double labelWidth = usageLabelRect_.width();
    p.setPen(QPen(grey(0.667), 0.5));
    if (0 < x - 5) {
        p.drawLine(QPointF(0, 5.5), QPointF(x - 5, 5.5));
        p.drawLine(QPointF(0, 7.5), QPointF(0, 3.5));
    }
    const double end = uploadGuageRect_.x() + uploadGuageRect_.width() + downloadGuageRect_.width();
    // The line to the end of the bars is drawn only if it is longer than 5. With the label from
    // 21.5 to 61.5 and the bars ending at 81.5, it runs from 66.5 to 81.5.
    if (x + labelWidth + 10 < end) {
        p.drawLine(QPointF(x + labelWidth + 5, 5.5), QPointF(end, 5.5));
        p.drawLine(QPointF(end, 7.5), QPointF(end, 3.5));
    }
    Q_UNUSED(W);
}

QString KTUsageMonitorBar::toolTipText() const
{
    const KTUsageMonitorViewController *parent = parentViewController_;
    double up = 0, down = 0;
    QString summary;
    if (parent) {
        // Quota type 0 uses the anytime figures; with any other the bar's place decides: the
        // parent's top bar shows peak usage, another bar off-peak. Without a parent the amounts
        // stay 0 and the summary empty.
        if (parent->quotaType() == 0) {
            up = parent->currentAnytimeUsageUploadBytes();
            down = parent->currentAnytimeUsageDownloadBytes();
            summary = parent->anytimeRemainingSummary();
        } else if (parent->topUsageMonitorBar() == this) {
            up = parent->currentPeakUsageUploadBytes();
            down = parent->currentPeakUsageDownloadBytes();
            summary = parent->peakRemainingSummary();
        } else {
            up = parent->currentOffPeakUsageUploadBytes();
            down = parent->currentOffPeakUsageDownloadBytes();
            summary = parent->offPeakRemainingSummary();
        }
    }
    QString text = hasError_ ? QStringLiteral("(Unable to update - check target)\n") : QString();
    // One arg() call with all four texts fills the places in a single pass, so a percent sign in a
    // label or summary is not taken for a place marker.
    text += QStringLiteral("Uploaded: %1\nDownloaded: %2\n%3\n%4")
                .arg(KTTotals::totalAsFormattedString(up), KTTotals::totalAsFormattedString(down), timeGuageLabel_,
                     summary);
    return text;
}

bool KTUsageMonitorBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), toolTipText(), this);
        return true;
    }
    return QWidget::event(event);
}

void KTUsageMonitorBar::mousePressEvent(QMouseEvent *event)
{
    // A press on the bar drops an open field without applying its text.
    finishUsageEditing();
    QWidget::mousePressEvent(event);
}

void KTUsageMonitorBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    computeGeometry();
    if (toWidget(usageLabelRect_).contains(event->position()))
        beginUsageEditing();
    QWidget::mouseDoubleClickEvent(event);
}

void KTUsageMonitorBar::beginUsageEditing()
{
    finishUsageEditing();
    computeGeometry();
    tfEditUsage_ = new QLineEdit(this);
    QFont font = QApplication::font();
    font.setPointSizeF(9);
    tfEditUsage_->setFont(font);
    tfEditUsage_->setFrame(false);
    tfEditUsage_->setAttribute(Qt::WA_MacShowFocusRect, false);
    const QRectF field(usageLabelRect_.x(), usageLabelRect_.y() - 2, std::max(40.0, usageLabelRect_.width()),
                       usageLabelRect_.height() + 1);
    tfEditUsage_->setGeometry(toWidget(field).toAlignedRect());
    // The field edits the sum of both directions: 3 GiB down and 0.5 GiB up show as 3.5.
    tfEditUsage_->setText(QString::asprintf("%0.1f", (downloadGuageValue_ + uploadGuageValue_) / GiB));
    connect(tfEditUsage_, &QLineEdit::editingFinished, this, [this] { applyCorrection(); });
    tfEditUsage_->show();
    tfEditUsage_->selectAll();
    tfEditUsage_->setFocus();
}

void KTUsageMonitorBar::applyCorrection()
{
    if (!tfEditUsage_)
        return;
    const QString typed = tfEditUsage_->text();
    QLineEdit *field = tfEditUsage_;
    tfEditUsage_ = nullptr; // editingFinished may come again while the field goes
    // Deferred because this runs inside a signal of the field itself; deleting it at once would
    // destroy the sender during its own call.
    field->deleteLater();
    if (parentViewController_)
        parentViewController_->setNewUsageText(typed, this);
}

void KTUsageMonitorBar::finishUsageEditing()
{
    if (!tfEditUsage_)
        return;
    QLineEdit *field = tfEditUsage_;
    // Cleared before hide(): hiding a focused field can emit editingFinished, and applyCorrection
    // would then take the dropped text as a correction.
    tfEditUsage_ = nullptr;
    field->hide();
    field->deleteLater();
}
