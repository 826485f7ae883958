/*
 * Draws a ring of spokes that turns while a timer runs. Each 100 ms tick advances step_ and asks
 * for a repaint, and paintEvent works out every spoke's opacity from step_, so stopping the timer
 * leaves the picture as it was.
 */
#include "TileSpinner.h"

#include "ViewPalette.h"

#include <QPainter>
#include <QtMath>

namespace {
constexpr int Spokes = 8;
}

TileSpinner::TileSpinner(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % Spokes;
        update();
    });
}

void TileSpinner::startAnimation()
{
    if (!timer_.isActive())
        timer_.start();
}

void TileSpinner::stopAnimation() { timer_.stop(); }

void TileSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0 - 1;
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = ViewPalette::secondaryLabelColor();
    for (int i = 0; i < Spokes; ++i) {
        // Adding Spokes keeps the operand of % from going negative. With step_ 3, spoke 1 gets age
        // 6 and alpha 0.34, while spoke 3 has age 0 and is opaque.
        const int age = (i - step_ + Spokes) % Spokes;
        color.setAlphaF(float(1.0 - 0.11 * age));
        QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double angle = 2 * M_PI * i / Spokes;
        painter.drawLine(QPointF(std::cos(angle) * radius * 0.45, std::sin(angle) * radius * 0.45),
                         QPointF(std::cos(angle) * radius, std::sin(angle) * radius));
    }
}
