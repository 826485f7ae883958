/*
 * Reads a tray item over the session bus as a tray host would: its icon, its tool tip and its
 * reaction to a click. property() makes a blocking call and returns the raw argument, which the
 * readers then take apart field by field in the order of the D-Bus signature.
 */
#include "StatusNotifierItemReader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {
const QString ItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
}

// Splits at the first slash only: ":1.42/Menu/Item" gives the service ":1.42" and the path
// "/Menu/Item".
StatusNotifierItemReader::StatusNotifierItemReader(const QString &item)
    : service_(item.section(QLatin1Char('/'), 0, 0)), path_(QLatin1Char('/') + item.section(QLatin1Char('/'), 1))
{
}

QList<QImage> StatusNotifierItemReader::readPixmaps(const QDBusArgument &argument)
{
    QList<QImage> images;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        // The structure is already closed here, so skipping a bad entry leaves the argument at the
        // next one.
        if (width <= 0 || height <= 0 || bytes.size() < width * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        // Each pixel is four bytes with alpha first, whatever the byte order of the machine, so
        // they are read singly.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, p += 4)
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        images.append(image);
    }
    argument.endArray();
    return images;
}

QDBusArgument StatusNotifierItemReader::property(const QString &name) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << ItemInterface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    // An error, a timeout after 5 s or an empty reply gives a default argument, whose UnknownType
    // the callers test for.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
}

QList<QImage> StatusNotifierItemReader::iconPixmaps() const
{
    const QDBusArgument argument = property(QStringLiteral("IconPixmap"));
    return argument.currentType() == QDBusArgument::UnknownType ? QList<QImage>() : readPixmaps(argument);
}

QImage StatusNotifierItemReader::icon(int side) const
{
    // Stays null when no pixmap has exactly this size; the last match wins.
    QImage square;
    for (const QImage &image : iconPixmaps())
        if (image.size() == QSize(side, side))
            square = image;
    return square;
}

QString StatusNotifierItemReader::toolTip() const
{
    const QDBusArgument argument = property(QStringLiteral("ToolTip"));
    if (argument.currentType() == QDBusArgument::UnknownType)
        return {};
    QString iconName, title, text;
    argument.beginStructure();
    argument >> iconName;
    // The pixmaps are not wanted, but must be read to reach the title behind them.
    readPixmaps(argument);
    argument >> title >> text;
    argument.endStructure();
    return text.isEmpty() ? title : title + QLatin1Char('\n') + text;
}

bool StatusNotifierItemReader::activate(int x, int y) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, ItemInterface, QStringLiteral("Activate"));
    call << x << y;
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}
