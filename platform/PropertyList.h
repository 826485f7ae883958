#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property-list reading and writing (libplist), in XML or binary form.
// QVariant mapping: bool, qint64 (integers), double, QString, QDateTime,
// QByteArray (data), QVariantList (array), QVariantMap (dictionary).
class PropertyList
{
public:
    enum class Format { Xml, Binary };
    // Arrays and dictionaries nested deeper than this make the data unreadable.
    static constexpr int MaximumDepth = 256;

    // nullopt-like: an invalid QVariant and *error set when the bytes are not a
    // property list, nest deeper than MaximumDepth or hold a string with a NUL.
    static QVariant fromData(const QByteArray &data, QString *error = nullptr);
    static QByteArray toData(const QVariant &value, Format format = Format::Xml, QString *error = nullptr);

    static QVariant readFile(const QString &path, QString *error = nullptr);
    // Temporary file in the same folder, fsync, rename over the target.
    static bool writeFileAtomically(const QString &path, const QVariant &value, Format format = Format::Xml,
                                    QString *error = nullptr);

    // Moves an unreadable file aside ("<name>.corrupt-<UTC time>") and returns the new path.
    static QString moveAside(const QString &path);
};
