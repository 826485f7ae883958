/*
 * Caches the desktop portal's light or dark preference and answers SystemAppearance from it.
 * start() installs isDark() as the provider, subscribes to changes and then asks for the current
 * value; the reply and the signals both go through setColorScheme. isDark() does not wait for the
 * bus: it uses the cached number, or the fallback while that is neither 1 nor 2.
 */
#include "AppearanceMonitor.h"

#include "SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString AppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString ColorSchemeKey = QStringLiteral("color-scheme");

// Read answers a variant that may hold another variant.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

AppearanceMonitor::AppearanceMonitor(QObject *parent) : QObject(parent) {}

// The provider's lambda captures this object, so it must be withdrawn before the object is gone.
AppearanceMonitor::~AppearanceMonitor() { SystemAppearance::setDarkModeProvider({}); }

void AppearanceMonitor::start()
{
    SystemAppearance::setDarkModeProvider([this] { return isDark(); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the read, so a change made while the read is under way is still heard. The
    // SLOT text must match the declaration of settingChanged.
    bus.connect(PortalService, PortalPath, SettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(PortalService, PortalPath, SettingsInterface, QStringLiteral("Read"));
    read << AppearanceNamespace << ColorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        w->deleteLater();
        if (!reply.isError()) {
            // The reply emits only on a real change: going from -1 to 1 does, a value that a
            // signal has already set does not.
            const int before = colorScheme_;
            setColorScheme(reply.value().variant());
            if (before != colorScheme_)
                emit appearanceChanged();
        }
    });
}

bool AppearanceMonitor::isDark() const
{
    if (colorScheme_ == 1)
        return true;
    if (colorScheme_ == 2)
        return false;
    return fallback_ ? fallback_() : false;
}

void AppearanceMonitor::setColorScheme(const QVariant &value)
{
    bool ok = false;
    const int scheme = unwrap(value).toInt(&ok);
    // A value that is no number counts as unknown, which sends isDark() to the fallback.
    colorScheme_ = ok ? scheme : -1;
}

void AppearanceMonitor::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    if (nameSpace != AppearanceNamespace || key != ColorSchemeKey)
        return;
    setColorScheme(value.variant());
    emit appearanceChanged();
}
