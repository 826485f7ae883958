#pragma once

#include <QPixmap>
#include <QString>

#include <optional>

class QLabel;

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
    // Puts the named image on the label at the label's pixel ratio and keeps
    // its name in the label's "imageName" property; no name clears both.
    static void show(QLabel *label, const std::optional<QString> &name, int size);
};
