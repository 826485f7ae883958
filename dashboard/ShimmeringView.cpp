/*
 * Sweeps a translucent white band over a content widget by animating a value from 0 to 1 and
 * mapping it to a position. The animation's handler moves the band and repaints a child overlay,
 * which reads the position back from its owner. When a pass ends by itself, the finished handler
 * either schedules the next one after the pause or ends the shimmer. Stopping a pass early does
 * not emit finished, so those paths reset the state themselves.
 */
#include "ShimmeringView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

// Paints the band above the content; lets the pointer through.
class ShimmeringView::Overlay : public QWidget
{
public:
    explicit Overlay(ShimmeringView *owner) : QWidget(owner), owner_(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The running state decides this, not the position, because -1 is also a place a moving
        // band can pass through.
        if (!owner_->passRunning())
            return;
        const double centre = owner_->bandPosition();
        const double half = std::max(8.0, height() * 1.5);
        QLinearGradient gradient(centre - half, 0, centre + half, 0);
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        gradient.setColorAt(0.5, QColor(255, 255, 255, 170));
        gradient.setColorAt(1, QColor(255, 255, 255, 0));
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(QRectF(centre - half, 0, 2 * half, height()), gradient);
    }

private:
    ShimmeringView *owner_;
};

ShimmeringView::ShimmeringView(QWidget *parent) : QWidget(parent), overlay_(new Overlay(this))
{
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double half = std::max(8.0, height() * 1.5);
        // The band starts and ends fully outside the view. Width 200 and height 20 give a half
        // width of 30, so the centre runs from -30 to 230. The half width must match the one in
        // Overlay::paintEvent() and startPass().
        band_ = -half + value.toDouble() * (width() + 2 * half);
        overlay_->update();
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        band_ = -1;
        overlay_->update();
        if (continuous_ && shimmering_)
            QTimer::singleShot(int(pause_ * 1000), this, [this] {
                // Checked again because during the pause the shimmer may have been turned off or
                // another pass started.
                if (continuous_ && shimmering_ && !passRunning())
                    startPass();
            });
        else if (!continuous_)
            shimmering_ = false;
    });
}

void ShimmeringView::setContentView(QWidget *content)
{
    content_ = content;
    if (!content)
        return;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    // A newly parented child is stacked on top, so the overlay has to be raised above it.
    overlay_->raise();
}

void ShimmeringView::setShimmering(bool shimmering)
{
    if (!shimmering) {
        shimmering_ = false;
        animation_.stop();
        band_ = -1;
        overlay_->update();
        return;
    }
    shimmering_ = true;
    // A pass already under way is not restarted.
    if (!passRunning())
        startPass();
}

void ShimmeringView::startPass()
{
    ++passes_;
    // A view nobody sees takes no frames: its pass is over at once, and a
    // continuous shimmer resumes when the view is shown.
    if (!isVisible()) {
        if (!continuous_)
            shimmering_ = false;
        return;
    }
    const double half = std::max(8.0, height() * 1.5);
    const double distance = width() + 2 * half;
    // Travel of 260 at speed 230 takes 1130 ms. The inner limit prevents division by zero, the
    // outer one a zero duration.
    animation_.setDuration(std::max(1, int(1000.0 * distance / std::max(1.0, speed_))));
    animation_.start();
}

void ShimmeringView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The pointer becomes null by itself when the content is destroyed elsewhere.
    if (content_)
        content_->setGeometry(rect());
    overlay_->setGeometry(rect());
    overlay_->raise();
}

void ShimmeringView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (continuous_ && shimmering_ && !passRunning())
        startPass();
}

void ShimmeringView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!passRunning())
        return;
    animation_.stop();
    band_ = -1;
    // A continuous shimmer stays on so that showEvent() can resume it, while a single pass counts
    // as spent.
    if (!continuous_)
        shimmering_ = false;
}
