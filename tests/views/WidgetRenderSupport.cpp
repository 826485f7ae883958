/*
 * Renders widgets to images, reads and saves them, and builds graph series for tests.
 * secondlySeries only works out timestamps and leaves the rest to series, which turns trimming off
 * so that the data stays exactly as given.
 */
#include "WidgetRenderSupport.h"

#include "GraphDataArray.h"

#include <QDir>
#include <QWidget>
#include <cstdlib>

QImage WidgetRenderSupport::render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone drops the default DrawWindowBackground flag, so unpainted pixels
    // stay transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor WidgetRenderSupport::modelPixel(const QImage &image, int x, int y)
{
    // In an image 20 high, y = 17 reads row 2.
    return image.pixelColor(x, image.height() - 1 - y);
}

QString WidgetRenderSupport::saveArtefact(const QImage &image, const QString &name)
{
    QString dir = qEnvironmentVariable("CORVANE_ARTEFACT_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(CORVANE_ARTEFACT_DEFAULT);
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

std::shared_ptr<GraphDataArray> WidgetRenderSupport::series(const std::vector<double> &values,
                                                           const std::vector<double> &timestamps, quint64 dataType)
{
    auto result = std::make_shared<GraphDataArray>(qint64(dataType));
    result->setAutoTrim(false);
    result->setMaxCount(100000);
    result->setData(values);
    result->setSmoothedData(values);
    result->setTimestamps(timestamps);
    return result;
}

std::shared_ptr<GraphDataArray> WidgetRenderSupport::secondlySeries(const std::vector<double> &values, double newest,
                                                                   quint64 dataType)
{
    std::vector<double> timestamps(values.size());
    // Three values ending at N get N - 2e9, N - 1e9 and N. An empty list skips the loop, so size()
    // - 1 is never evaluated.
    for (size_t i = 0; i < values.size(); ++i)
        timestamps[i] = newest - double(values.size() - 1 - i) * 1e9;
    return series(values, timestamps, dataType);
}

bool WidgetRenderSupport::near(const QColor &a, const QColor &b, int tolerance)
{
    // Alpha counts too, so equal colours of different opacity do not match.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}
