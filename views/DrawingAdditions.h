#pragma once

#include "KTColor.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <optional>

class QWidget;

// Colour, image, path and view operations of the drawing code. (The
// brightness adjustment lives in ColorAdditions.)
class DrawingAdditions
{
public:
    DrawingAdditions() = delete;

    // Hue turned to (amount − hue), brightness moved by half the amount
    // towards the middle; saturation and alpha kept. The amount is held to 0..1.
    static KTColor contrastingColor(const KTColor &color, double amount);
    // The icon's shape in the flat colour, filled each time it is drawn; a
    // null icon is answered unchanged.
    static QIcon tint(const QIcon &icon, const QColor &color);
    // A copy of the image with the colour painted over it (source-in); the
    // copy unchanged when no colour is given.
    static QImage imageTintedWithColor(const QImage &image, const std::optional<QColor> &color);
    // The path rebuilt element by element; open subpaths stay open.
    static QPainterPath cgPath(const QPainterPath &path);
    // Writes an image of the view in the format ("png", "jpg", ...). False
    // when it cannot be encoded or written; an existing file is replaced whole.
    static bool saveAsImage(QWidget *view, const QString &path, const QByteArray &fileType);
    // One line per view, each starting with a line break and level + 1 tabs:
    // "<Class: 0xaddress> "title" (n subviews)", then the subviews one level deeper.
    static QString hierarchicalDescriptionOfView(QWidget *view, quint64 level);
};
