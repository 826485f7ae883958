#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Named images and their tinted copies. Names are looked up among the
// program's symbols (":/symbols/<name>.svg" or ".png") and then as a file path.
class ImageAdditions
{
public:
    ImageAdditions() = delete;

    // The named image at its own size (SVG symbols at their view box, in
    // logical pixels) rendered at the device pixel ratio; a null image for an unknown name.
    static QImage imageNamed(const QString &name, const QSize &size = QSize(), double devicePixelRatio = 1.0);
    // A copy of the named image at the size (its own size for (0, 0)) in which
    // every visible pixel takes the colour and keeps its opacity.
    static QImage templateImage(const QString &name, const QColor &color, const QSize &size,
                                double devicePixelRatio = 1.0);
    // A copy of the image tinted with the colour in the same way.
    static QImage tint(const QImage &image, const QColor &color);
};
