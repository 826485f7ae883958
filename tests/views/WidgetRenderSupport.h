#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

class GraphDataArray;
class QWidget;

// Offscreen renders of widgets and the series the tests feed them.
class WidgetRenderSupport
{
public:
    WidgetRenderSupport() = delete;

    // The widget painted into a transparent image of its size (no window background).
    static QImage render(QWidget &widget);
    // The pixel at (x, y) with y counted upward from the bottom row.
    static QColor modelPixel(const QImage &image, int x, int y);
    // Saves the image under the artefact folder (CORVANE_ARTEFACT_DIR or
    // build/test-artefacts); answers the file path.
    static QString saveArtefact(const QImage &image, const QString &name);
    // A series holding exactly these values (raw and smoothed) and timestamps (ns).
    static std::shared_ptr<GraphDataArray> series(const std::vector<double> &values,
                                                  const std::vector<double> &timestamps, quint64 dataType = 0);
    // Values one second apart ending at `newest` ns.
    static std::shared_ptr<GraphDataArray> secondlySeries(const std::vector<double> &values, double newest,
                                                          quint64 dataType = 0);
    static bool near(const QColor &a, const QColor &b, int tolerance = 3);
};
