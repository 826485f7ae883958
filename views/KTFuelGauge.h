#pragma once

#include <QColor>
#include <QGradientStops>
#include <QWidget>

// A small horizontal bar that shows a fraction (1.0 = full) filled from the
// left with a gradient from the gauge's colour towards its background
// colour: faint at the left end, strongest at the right end of a full bar.
// It draws no track. All gauges follow the "BandwidthMeterGuages" setting.
class KTFuelGauge : public QWidget
{
    Q_OBJECT
public:
    explicit KTFuelGauge(QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor &color);
    double percentage() const { return percentage_; }
    void setPercentage(double percentage);
    double cornerRadius() const { return cornerRadius_; }
    // Shows at the next redisplay.
    void setCornerRadius(double radius) { cornerRadius_ = radius; }

    // color × (1 − f) + background × f per component, f = 0.6, 0.7, 0.8
    // (then alpha 0.8), 0.9 (then alpha 0.3), at the locations 0, 0.4, 0.6, 0.8.
    static QGradientStops fillGradient(const QColor &color, const QColor &background);

    // Paints the gauge in model coordinates (y upward).
    void drawGauge(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
    QColor backgroundColor_;
    double percentage_ = 0;
    double cornerRadius_ = 3.0;
};
