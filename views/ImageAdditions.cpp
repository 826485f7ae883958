#include "ImageAdditions.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {
QString pathFor(const QString &name)
{
    for (const QString &candidate : {QStringLiteral(":/symbols/%1.svg").arg(name), QStringLiteral(":/symbols/%1.png").arg(name)})
        if (QFile::exists(candidate))
            return candidate;
    if (!name.isEmpty() && QFile::exists(name))
        return name;
    return QString();
}
} // namespace

QImage ImageAdditions::imageNamed(const QString &name, const QSize &size, double devicePixelRatio)
{
    const QString path = pathFor(name);
    if (path.isEmpty())
        return QImage();
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return QImage();
        const QSize logical = size.isEmpty() ? renderer.defaultSize() : size;
        QImage image((QSizeF(logical) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        image.setDevicePixelRatio(devicePixelRatio);
        return image;
    }
    QImage image(path);
    if (image.isNull())
        return image;
    if (!size.isEmpty())
        image = image.scaled((QSizeF(size) * devicePixelRatio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage ImageAdditions::templateImage(const QString &name, const QColor &color, const QSize &size,
                                     double devicePixelRatio)
{
    const QImage image = imageNamed(name, size.isEmpty() ? QSize() : size, devicePixelRatio);
    if (image.isNull())
        return image;
    return tint(image, color);
}

QImage ImageAdditions::tint(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return image;
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRect(QPoint(0, 0), copy.size()), color);
    painter.end();
    copy.setDevicePixelRatio(image.devicePixelRatio());
    return copy;
}
