/*
 * Writes usage events as lines to the system log, whether or not start() was called before.
 */
#include "UsageAnalyticsClient.h"

#include "SystemLog.h"

void UsageAnalyticsClient::start(const QString &applicationKey, const QStringList &services)
{
    // The atomic exchange lets just one caller through, even when several threads start at once.
    if (started_.exchange(true))
        return;
    SystemLog::log(QStringLiteral("Usage analytics: local sink started (%1; application key %2); nothing is sent")
                       .arg(services.join(QStringLiteral(", ")),
                            applicationKey.isEmpty() ? QStringLiteral("not set") : QStringLiteral("set")));
}

void UsageAnalyticsClient::sendEvent(const QString &name)
{
    SystemLog::log(QStringLiteral("Usage event: %1").arg(name));
}
