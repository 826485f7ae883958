#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The images the preferences name (status bullets, target kinds, trigger
// and alert icons), drawn in code at the asked size. An unknown name gives
// a null pixmap (the cell stays empty).
class PreferenceImages
{
public:
    PreferenceImages() = delete;

    static bool isKnown(const QString &name);
    static QPixmap pixmap(const QString &name, int size = 16);
    static QIcon icon(const QString &name);
};
