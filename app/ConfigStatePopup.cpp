/*
 * Builds a frameless, translucent window from two labels, places it by an anchor point and
 * animates its opacity. The constructor settles the text and the width, so showAt() only has to
 * find the height before it can place the frame. The window itself has no background, so
 * paintEvent() draws the rounded one. A press is only reported through clicked(): nothing here
 * hides the popup until its owner calls fadeOutAndClose(), which ends in close() and with it the
 * object's deletion.
 */
#include "ConfigStatePopup.h"

#include "Configuration.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int Distance = 15;

QColor qColor(const KTColor &color) { return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha)); }
} // namespace

ConfigStatePopup::ConfigStatePopup(bool success, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), success_(success)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the object, so it must live on the heap, and a plain pointer to it is stale
    // once the fade-out has ended.
    setAttribute(Qt::WA_DeleteOnClose);
    // The popup appears without taking the keyboard focus from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Corvane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    title_ = new QLabel(success ? QStringLiteral("Corvane is configured") : QStringLiteral("Corvane is not configured yet"),
                        this);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    detail_ = new QLabel(success ? QStringLiteral("Click the Corvane icon in the tray to see your network.")
                                 : QStringLiteral("Open Preferences from the Corvane icon in the tray to add a target."),
                         this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addWidget(detail_);
    // With the width fixed, the wrapped detail text has a definite height, which adjustSize() in
    // showAt() picks up.
    setFixedWidth(300);
}

QString ConfigStatePopup::message() const { return title_->text() + QLatin1Char('\n') + detail_->text(); }

void ConfigStatePopup::showAt(QPoint anchor)
{
    adjustSize();
    // Centred under the anchor: for an anchor at x 500 and a width of 300 the left edge is 350,
    // and the top lies 15 below the anchor.
    QRect frame(QPoint(anchor.x() - width() / 2, anchor.y() + Distance), size());
    if (QScreen *screen = QGuiApplication::screenAt(anchor) ? QGuiApplication::screenAt(anchor)
                                                            : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // No room below, as with a tray at the bottom of the screen: the popup goes above the
        // anchor instead.
        if (frame.bottom() > area.bottom())
            frame.moveBottom(anchor.y() - Distance);
        // On an area from 0 to 1919 an anchor at x 1900 asks for left 1750 and gets 1619. The qMax
        // keeps the upper bound from falling under the lower one, which qBound requires; a popup
        // wider than the area starts at its left edge.
        frame.moveLeft(qBound(area.left(), frame.left(), qMax(area.left(), area.right() - frame.width())));
        frame.moveTop(qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() - frame.height())));
    }
    move(frame.topLeft());
    // Transparent before show(), so the popup does not flash at full strength ahead of the fade.
    setWindowOpacity(0.0);
    show();
    raise();
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(500);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ConfigStatePopup::fadeOutAndClose()
{
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(300);
    fade->setEasingCurve(QEasingCurve::InQuad);
    // Starts from the present opacity: a call during the fade-in, say at 0.4, fades from there
    // instead of jumping to 1.
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ConfigStatePopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel border on the pixels, which keeps it sharp and
    // inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, qColor(Configuration::windowBackgroundColor()));
    painter.setPen(QPen(qColor(Configuration::windowBorderColor()), 1));
    painter.drawPath(path);
}

void ConfigStatePopup::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit clicked();
}
