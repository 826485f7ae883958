#include "Configuration.h"

#include "ConfigurationKeys.h"
#include "UserDefaults.h"

#include <mutex>

// First slice: registered defaults and typed access. Records, secrets,
// colours and the SNMP client configuration follow.
namespace {
std::once_flag initOnce;

QVariantMap choice(const QString &label, const QVariant &value)
{
    return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

void initialise()
{
    QVariantMap d;
    d.insert(Keys::RefreshInterval, qint64(1000));
    d.insert(Keys::BandwidthMeterGuages, true);
    d.insert(Keys::GraphScale, qint64(0));
    d.insert(Keys::GraphLayout, qint64(1));
    d.insert(Keys::GraphLayoutGridWidth, qint64(1));
    d.insert(Keys::GraphSmoothScrolling, true);
    d.insert(Keys::SmoothingIntervals, qint64(3));
    d.insert(Keys::EnableVibrancy, qint64(3));
    d.insert(Keys::SnmpMaxOidsPerQuery, qint64(8));
    d.insert(Keys::SnmpDefaultTimeout, 2.0);
    d.insert(Keys::ShowMonitors, false);
    d.insert(Keys::MainWindowIsPinned, false);
    d.insert(Keys::InterfaceMode, qint64(0));
    d.insert(Keys::DashboardPeriodicNetworkQualityFrequency, qint64(1440));
    d.insert(Keys::DashboardInternet1Name, QStringLiteral("Google"));
    d.insert(Keys::DashboardInternet2Name, QStringLiteral("CloudFlare"));
    d.insert(Keys::DashboardInternet3Name, QStringLiteral("NetFlix"));
    d.insert(Keys::DashboardShimmerEffect, true);
    d.insert(Keys::ShowIconInDock, true);
    d.insert(Keys::UsageMonitorAnniversaryDay, choice(QStringLiteral("1st"), qint64(1)));
    d.insert(Keys::UsageMonitorRestartInaccuracyWarn, true);
    d.insert(Keys::UsageMonitorAutoReset, true);
    d.insert(Keys::UsageMonitorUploadsCounted, true);
    d.insert(Keys::UsageMonitorAnytimeQuota, QStringLiteral("1024.0"));
    d.insert(Keys::UsageMonitorShowInMainView, true);
    d.insert(Keys::UsageMonitorShowInMenuBar, true);
    d.insert(Keys::UsageMonitorMenuBarHighlightExcessiveUsage, true);
    d.insert(Keys::SendAnonymousTelemetry, false);
    d.insert(Keys::RemoteEnabled, false);
    d.insert(Keys::RemotePort, qint64(8000));
    UserDefaults::standard().registerDefaults(d);
}

void ensureInitialised() { std::call_once(initOnce, initialise); }
} // namespace

bool Configuration::getBool(const QString &key)
{
    ensureInitialised();
    return UserDefaults::standard().value(key).toBool();
}

qint64 Configuration::getInteger(const QString &key)
{
    ensureInitialised();
    return UserDefaults::standard().value(key).toLongLong();
}

double Configuration::getDouble(const QString &key)
{
    ensureInitialised();
    return UserDefaults::standard().value(key).toDouble();
}

float Configuration::getFloat(const QString &key) { return float(getDouble(key)); }

QString Configuration::getString(const QString &key)
{
    ensureInitialised();
    const QVariant v = UserDefaults::standard().value(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return QString();
    }
}

QVariant Configuration::getObject(const QString &key)
{
    ensureInitialised();
    return UserDefaults::standard().value(key);
}

void Configuration::set(const QString &key, const QVariant &value)
{
    ensureInitialised();
    UserDefaults::standard().setValue(key, value);
}

void Configuration::resetForTesting() {}
