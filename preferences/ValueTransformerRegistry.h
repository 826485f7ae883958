#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <functional>

// The process-wide table of named one-way value converters that the
// preferences' controls use to show derived values (a text, an image name,
// a tab index, a flag) of a setting, a target type, a target's "TargetUuid"
// or a list record. Registering a name again replaces the earlier function.
// Thread-safe; the converters themselves are called on the main thread.
class ValueTransformerRegistry
{
public:
    using Transformer = std::function<QVariant(const QVariant &value)>;

    ValueTransformerRegistry() = delete;

    static void registerTransformer(const QString &name, Transformer transformer);
    static bool isRegistered(const QString &name);
    // The converter under name, or an empty function.
    static Transformer transformer(const QString &name);
    // The converted value; an invalid QVariant when the name is unknown.
    static QVariant transform(const QString &name, const QVariant &value);
    static QStringList registeredNames();
    static void clearForTesting();
};
