#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

// The rounded panel that carries a graph's hover detail text. Each corner
// has its own radius; the fill and the opacity are its own.
class KTGraphDetailOverlayView : public QWidget
{
    Q_OBJECT
public:
    explicit KTGraphDetailOverlayView(QWidget *parent = nullptr);

    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor &color);
    float layerOpacity() const { return layerOpacity_; }
    void setLayerOpacity(float opacity);
    void setCornerRadius(float topLeft, float topRight, float bottomLeft, float bottomRight);
    // The outline of the last drawing.
    QPainterPath path() const { return path_; }
    QPainterPath outline() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor fillColor_;
    float layerOpacity_ = 1.0f;
    float radii_[4] = {0, 0, 0, 0};
    QPainterPath path_;
};
