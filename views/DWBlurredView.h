#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

// A panel filled with a tint colour and clipped to a rectangle whose two
// bottom corners are rounded (radius 7). The blur and saturation values are
// kept for the layouts that set them; no filter is applied.
class DWBlurredView : public QWidget
{
    Q_OBJECT
public:
    explicit DWBlurredView(QWidget *parent = nullptr);

    QColor tintColor() const { return tintColor_; }
    // Nothing keeps the fill that is shown.
    void setTintColor(const std::optional<QColor> &color);
    float blurRadius() const { return blurRadius_; }
    void setBlurRadius(float value);
    float saturationFactor() const { return saturationFactor_; }
    void setSaturationFactor(float value);
    void setBlurRadiusNumber(const QVariant &number);
    void setSaturationFactorNumber(const QVariant &number);
    QPainterPath maskPath() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setUp();
    void resetFilters();

    QColor tintColor_;
    QColor shownFill_;
    float blurRadius_ = 20.0f;
    float saturationFactor_ = 2.0f;
};
