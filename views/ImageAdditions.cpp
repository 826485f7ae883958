/*
 * Finds an image by name, draws it at the wanted size and pixel ratio, and can recolour it by its
 * opacity. Results from the program's resources go into a cache guarded by a mutex, which
 * imageNamed() asks before it looks for a path. templateImage() tints a copy, so cached images
 * keep their own colours.
 */
#include "ImageAdditions.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace {
// Tries the SVG symbol, then the PNG symbol, then the name as a file path, so a symbol wins over a
// file of the same name. An empty result means not found.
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

namespace {
// Shipped images are drawn once per size: views ask for them at every
// refresh. Files on disk are read each time (they may change).
struct ShippedImageCache {
    using Key = std::tuple<QString, int, int, double>;
    std::mutex mutex;
    std::map<Key, QImage> images;
    static constexpr size_t Capacity = 512;

    std::optional<QImage> find(const Key &key)
    {
        std::lock_guard<std::mutex> locker(mutex);
        const auto it = images.find(key);
        if (it == images.end())
            return std::nullopt;
        return it->second;
    }
    void insert(const Key &key, const QImage &image)
    {
        std::lock_guard<std::mutex> locker(mutex);
        // A full cache is emptied whole: the insert that finds 512 entries leaves just the new
        // one.
        if (images.size() >= Capacity)
            images.clear();
        images.emplace(key, image);
    }
};

ShippedImageCache &shippedImages()
{
    static ShippedImageCache cache;
    return cache;
}

QImage drawImage(const QString &path, const QSize &size, double devicePixelRatio);
} // namespace

QImage ImageAdditions::imageNamed(const QString &name, const QSize &size, double devicePixelRatio)
{
    const ShippedImageCache::Key key{name, size.width(), size.height(), devicePixelRatio};
    if (const std::optional<QImage> cached = shippedImages().find(key))
        return *cached;
    const QString path = pathFor(name);
    if (path.isEmpty())
        return QImage();
    QImage image = drawImage(path, size, devicePixelRatio);
    // Failed loads are not remembered, so they are tried again at the next request. The leading
    // colon marks a resource path, whose content cannot change on disk.
    if (!image.isNull() && path.startsWith(QLatin1Char(':')))
        shippedImages().insert(key, image);
    return image;
}

namespace {
QImage drawImage(const QString &path, const QSize &size, double devicePixelRatio)
{
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return QImage();
        // A size counts as empty when either side is zero or less, so both (0, 0) and a default
        // QSize select the SVG's own size.
        const QSize logical = size.isEmpty() ? renderer.defaultSize() : size;
        // A 16 by 16 symbol at ratio 2 gets 32 by 32 pixels. The ratio is set only after painting,
        // so the painter works in raw pixels.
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
    // The image is stretched to exactly this size, even if its proportions differ.
    if (!size.isEmpty())
        image = image.scaled((QSizeF(size) * devicePixelRatio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
} // namespace

QImage ImageAdditions::templateImage(const QString &name, const QColor &color, const QSize &size,
                                     double devicePixelRatio)
{
    // Turns every empty size into the same one, so (0, 0) and no size share a cache entry.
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
    // This mode keeps the alpha already in the image: clear pixels stay clear, and an opaque
    // colour replaces the rest at their old opacity.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRect(QPoint(0, 0), copy.size()), color);
    painter.end();
    copy.setDevicePixelRatio(image.devicePixelRatio());
    return copy;
}
