#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>

// An icon drawn as the shape of another icon filled with one flat colour.
// The fill happens each time a pixmap is asked for, at the size and device
// pixel ratio asked for, so a scalable source stays sharp at any resolution.
class TintedIconEngine : public QIconEngine
{
public:
    TintedIconEngine(const QIcon &source, const QColor &color);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override { return QStringLiteral("TintedIconEngine"); }

private:
    QIcon source_;
    QColor color_;
};
