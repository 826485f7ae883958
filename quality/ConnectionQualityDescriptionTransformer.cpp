/*
 * Builds the line of text that says what a connection quality target measures, such as a router, a
 * provider hop or an Internet address, or a path between two of them. transformedValue() finds the
 * target by its identifier and descriptionFor() combines its configuration with the addresses its
 * monitors currently hold. Missing or unknown settings give an empty text rather than a partial
 * one. The replaceable source of the local address is shared by all callers and guarded by
 * providerLock.
 */
#include "ConnectionQualityDescriptionTransformer.h"

#include "ConnectionQuality.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "QualityKeys.h"
#include "VQNetworkInfo.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex providerLock;
// The static is created on first use. Callers must hold providerLock while they use the returned
// reference.
ConnectionQualityDescriptionTransformer::AddressProvider &provider()
{
    static ConnectionQualityDescriptionTransformer::AddressProvider p;
    return p;
}

// Keeps a missing or non-numeric setting apart from a stored 0, which is a real choice for the
// mode and for both ends.
std::optional<qint64> integerValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}
} // namespace

void ConnectionQualityDescriptionTransformer::setLocalAddressProvider(AddressProvider addressProvider)
{
    QMutexLocker locker(&providerLock);
    provider() = std::move(addressProvider);
}

QString ConnectionQualityDescriptionTransformer::localAddress()
{
    // The provider is copied and then called outside the lock, so a slow one holds up nobody and
    // one that calls setLocalAddressProvider() does not deadlock.
    AddressProvider p;
    {
        QMutexLocker locker(&providerLock);
        p = provider();
    }
    if (p)
        return p();
    return VQNetworkInfo::getActiveNetworkInterfaceInfo().value(QStringLiteral("ipAddress")).toString();
}

QString ConnectionQualityDescriptionTransformer::transformedValue(const QVariant &targetUuid)
{
    if (targetUuid.typeId() != QMetaType::QString)
        return QString(QLatin1String(""));
    // The cast gives null for other kinds of target, just as for an unknown identifier.
    const auto target = std::dynamic_pointer_cast<ConnectionQualityMonitoredTarget>(
        MonitoredTarget::getMonitoredTargetForUuid(targetUuid.toString()));
    if (!target || !target->isConnectionQualityTarget())
        return QString(QLatin1String(""));
    return descriptionFor(*target);
}

QString ConnectionQualityDescriptionTransformer::descriptionFor(const ConnectionQualityMonitoredTarget &target)
{
    const QString empty(QLatin1String(""));
    const ConfigurationTargetRef config = target.configuration();
    if (!config)
        return empty;
    const auto mode = integerValue(config->value(QualityKeys::ConnectionQualityMonitorMode));
    const auto what = integerValue(config->value(QualityKeys::ConnectionQualityMonitorWhat));
    if (!mode || !what)
        return empty;
    const qint64 hop = integerValue(config->value(QualityKeys::ConnectionQualityNthHop)).value_or(2);
    const bool enabled = target.isEnabled();
    const auto addressOf = [enabled](const std::shared_ptr<ConnectionQuality> &monitor) {
        const std::optional<QString> address = monitor ? monitor->monitorAddress() : std::nullopt;
        if (address)
            return *address;
        // Without an address, an enabled target may still find one; a disabled one shows "n/a".
        return enabled ? QStringLiteral("resolving...") : QStringLiteral("n/a");
    };
    const QString first = addressOf(target.connectionQuality());

    if (*mode == 0) {
        switch (*what) {
        case 0:
            return QStringLiteral("This computer (%1) to Router (%2)").arg(localAddress(), first);
        case 1:
            return QStringLiteral("ISP Hop #%1 (%2)").arg(hop).arg(first);
        case 2:
            return QStringLiteral("Internet (%1)").arg(first);
        default:
            return empty;
        }
    }
    // Mode 1 describes a path between two ends. With hop 3 as the first end and the Internet as
    // the second, a disabled target without addresses reads "ISP Hop #3 (n/a) to Internet (n/a)".
    if (*mode != 1)
        return empty;
    QString text;
    switch (*what) {
    case 0:
        text = QStringLiteral("Router (%1)").arg(first);
        break;
    case 1:
        text = QStringLiteral("ISP Hop #%1 (%2)").arg(hop).arg(first);
        break;
    case 2:
        text = QStringLiteral("Internet (%1)").arg(first);
        break;
    default:
        return empty;
    }
    const auto what2 = integerValue(config->value(QualityKeys::ConnectionQualityMonitorWhat2));
    if (!what2)
        return empty;
    const QString second = addressOf(target.connectionQuality2());
    switch (*what2) {
    // A second end of 0 adds nothing, so the first end stands alone.
    case 0:
        return text;
    case 1: {
        const qint64 hop2 = integerValue(config->value(QualityKeys::ConnectionQualityNthHop2)).value_or(2);
        return text + QStringLiteral(" to ISP Hop #%1 (%2)").arg(hop2).arg(second);
    }
    case 2:
        return text + QStringLiteral(" to Internet (%1)").arg(second);
    default:
        return empty;
    }
}
