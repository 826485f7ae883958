#pragma once

#include <QPixmap>
#include <QString>

// The assistant's named images (status bullets, device badges, check
// lights and interface kinds), drawn at the requested size. A name this
// installation ships as a symbol is taken from there; the rest are drawn here.
class AssistantImages
{
public:
    AssistantImages() = delete;

    // A null pixmap for an unknown name.
    static QPixmap pixmap(const QString &name, int size, double devicePixelRatio = 1.0);
    static bool isKnown(const QString &name);
};
