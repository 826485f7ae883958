/*
 * Turns a colour into hex text or archived data, and reads the data back. archive() writes a
 * binary property list; unarchive() first looks in a table shared by the whole process and calls
 * parseArchive() on a miss. A mutex guards each access to the table.
 */
#include "KTColor.h"

#include "PropertyList.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

QString KTColor::hexString() const
{
    if (!hasRgbForm)
        return QStringLiteral("FFFFFF");
    // Components outside 0..1 (extended-range colours) are held to the
    // nearest end so the text always has two digits per component.
    auto component = [](double v) {
        // NaN passes through std::clamp unchanged, and lround() of it has no defined result.
        if (std::isnan(v))
            return 0;
        // 0.5 gives 127.5, which rounds to 128 and prints as 80.
        return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return QString::asprintf("#%02X%02X%02X", component(red), component(green), component(blue));
}

QByteArray KTColor::archive() const
{
    // parseArchive() looks the four components up by these names, so renaming one makes stored
    // archives unreadable; colorSpace is not checked on reading.
    const QVariantMap dict{{QStringLiteral("colorSpace"), QStringLiteral("calibratedRGB")},
                           {QStringLiteral("red"), red},
                           {QStringLiteral("green"), green},
                           {QStringLiteral("blue"), blue},
                           {QStringLiteral("alpha"), alpha}};
    return PropertyList::toData(dict, PropertyList::Format::Binary);
}

std::optional<KTColor> KTColor::unarchive(const QByteArray &data, QString *error)
{
    // Views unarchive their target's colours at every refresh: colours read
    // once are answered from memory (the archive is the key, so a changed
    // setting is parsed afresh).
    static QMutex knownMutex;
    static QHash<QByteArray, KTColor> known;
    {
        QMutexLocker locker(&knownMutex);
        const auto it = known.constFind(data);
        if (it != known.constEnd()) {
            if (error)
                error->clear();
            return it.value();
        }
    }
    // Parsed with the mutex released, so a parse holds up no other thread. Two threads may parse
    // the same data; the second insert then stores an equal colour.
    const std::optional<KTColor> color = parseArchive(data, error);
    // Failures are not kept, so bad data is parsed again and reports its error each time.
    if (color) {
        QMutexLocker locker(&knownMutex);
        // Bounds the table: once it holds 256 entries, the next insert empties it first.
        if (known.size() >= 256)
            known.clear();
        known.insert(data, *color);
    }
    return color;
}

std::optional<KTColor> KTColor::parseArchive(const QByteArray &data, QString *error)
{
    QString parseError;
    const QVariant root = PropertyList::fromData(data, &parseError);
    const QVariantMap dict = root.toMap();
    const QStringList components{QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue"),
                                 QStringLiteral("alpha")};
    if (root.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = parseError.isEmpty() ? QStringLiteral("the archive is not a dictionary") : parseError;
        return std::nullopt;
    }
    for (const QString &c : components) {
        const QVariant v = dict.value(c);
        if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::LongLong) {
            if (error)
                *error = QStringLiteral("the archive has no %1 component").arg(c);
            return std::nullopt;
        }
    }
    return KTColor::rgb(dict.value(QStringLiteral("red")).toDouble(), dict.value(QStringLiteral("green")).toDouble(),
                        dict.value(QStringLiteral("blue")).toDouble(), dict.value(QStringLiteral("alpha")).toDouble());
}
