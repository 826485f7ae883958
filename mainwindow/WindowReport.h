#pragma once

#include <QJsonObject>
#include <QString>

class KTCollectionViewController;

// A plain description of what the main window shows, tile by tile: texts,
// status group, lamp, colours and where each tile and its graph sit in the
// window, and the dialogs on screen (alerts with their texts). Support and
// the desktop tests read it; the program writes it
// (atomically) after every poll tick when the environment variable
// CORVANE_WINDOW_REPORT names a file.
class WindowReport
{
public:
    WindowReport() = delete;

    static QJsonObject describe(const KTCollectionViewController &controller);
    // The file asked for, or empty.
    static QString requestedPath();
    static bool write(const KTCollectionViewController &controller, const QString &path);
};
