/*
 * Keeps one process-wide table from type name to constructor function and uses it to turn target
 * configurations into wired targets. Kinds must be registered before targets are built, since a
 * configuration whose type has no entry is skipped. A build copies the constructor out under the
 * table's mutex, runs it unlocked, then sets the controller and, last, the configuration.
 */
#include "MonitoredTargetFactory.h"

#include "TargetKeys.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

namespace {
struct Registry {
    QMutex mutex;
    QMap<QString, MonitoredTargetFactory::KindConstructor> constructors;
};

Registry &registry()
{
    // Created on first use, so a registration made during static initialisation still finds a
    // constructed table.
    static Registry instance;
    return instance;
}

bool isKindName(const QString &type)
{
    return type == TargetKeys::TypeUpnp || type == TargetKeys::TypeSnmp || type == TargetKeys::TypeLocal
           || type == TargetKeys::TypeConnectionQuality;
}

MonitoredTargetFactory::KindConstructor constructorFor(const QString &type)
{
    // Returns a copy, empty for an unregistered type. The caller runs it after the lock is gone,
    // so a constructor may itself use the registry without deadlocking on the non-recursive mutex.
    QMutexLocker locker(&registry().mutex);
    return registry().constructors.value(type);
}
} // namespace

bool MonitoredTargetFactory::registerKind(const QString &targetType, KindConstructor constructor)
{
    if (!isKindName(targetType) || !constructor)
        return false;
    QMutexLocker locker(&registry().mutex);
    registry().constructors.insert(targetType, std::move(constructor));
    return true;
}

void MonitoredTargetFactory::unregisterKind(const QString &targetType)
{
    QMutexLocker locker(&registry().mutex);
    registry().constructors.remove(targetType);
}

bool MonitoredTargetFactory::isRegistered(const QString &targetType)
{
    QMutexLocker locker(&registry().mutex);
    return registry().constructors.contains(targetType);
}

std::shared_ptr<MonitoredTarget> MonitoredTargetFactory::initialiseMonitoredTarget(
    const ConfigurationTargetRef &configuration, AppControllerInterface *appController,
    const MonitoredTarget::TargetList &builtSoFar)
{
    if (!configuration)
        return nullptr;
    // Happens before the type is checked, so a configuration that yields no target still gets its
    // id.
    if (!configuration->contains(TargetKeys::TargetUuid))
        configuration->setValue(TargetKeys::TargetUuid, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());

    const QVariant typeValue = configuration->value(TargetKeys::TargetType);
    // A value of another type is not converted; it counts as an empty name and is rejected below.
    const QString type = typeValue.typeId() == QMetaType::QString ? typeValue.toString() : QString();
    if (!isKindName(type))
        return nullptr;
    const KindConstructor construct = constructorFor(type);
    if (!construct)
        return nullptr;
    std::shared_ptr<MonitoredTarget> target = MonitoredTarget::adopt(construct());
    if (!target)
        return nullptr;
    target->setAppController(appController);
    if (type == TargetKeys::TypeConnectionQuality)
        target->setMonitoredTargets(builtSoFar);
    // Comes last, so the controller and the list of earlier targets are already set when the
    // configuration is applied.
    target->setConfiguration(configuration);
    return target;
}

MonitoredTarget::TargetList MonitoredTargetFactory::initialiseMonitoredTargets(
    const ConfigurationTargetList &configurations, AppControllerInterface *appController,
    const std::function<bool()> &stop)
{
    MonitoredTarget::TargetList targets;
    for (const ConfigurationTargetRef &configuration : configurations) {
        if (stop && stop())
            break;
        // A skipped configuration leaves no gap: with an unknown kind in the middle of three, the
        // third configuration's target lands at index 1.
        if (std::shared_ptr<MonitoredTarget> target = initialiseMonitoredTarget(configuration, appController, targets))
            targets.append(std::move(target));
    }
    return targets;
}

void MonitoredTargetFactory::refreshMonitoredTargetsConfiguration(const MonitoredTarget::TargetList &targets,
                                                                  const ConfigurationTargetList &configurations)
{
    // Pairs by position alone; with five targets and three configurations, the last two targets
    // are left untouched.
    const qsizetype count = std::min(targets.size(), configurations.size());
    for (qsizetype i = 0; i < count; ++i) {
        if (!targets.at(i))
            continue;
        targets.at(i)->destroy();
        targets.at(i)->setConfiguration(configurations.at(i));
    }
}
