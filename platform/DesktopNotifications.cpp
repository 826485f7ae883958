/*
 * Sends a notification over the session bus without waiting for the answer, and reports the
 * outcome through an optional completion. Without a bus the completion runs before notify()
 * returns; otherwise it runs later from the event loop, after a reply, an error or the timeout.
 */
#include "DesktopNotifications.h"

#include "SystemLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
} // namespace

QString DesktopNotifications::applicationName() { return QStringLiteral("Corvane"); }

void DesktopNotifications::notify(const QString &title, const QString &body, Completion done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        SystemLog::log(QStringLiteral("Unable to show the notification \"%1\": no session bus").arg(title));
        if (done)
            done(false);
        return;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
        {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
    };
    // The casts fix the D-Bus types that Notify expects: a plain 0 would go out as a signed
    // integer where an unsigned one is due. Id 0 replaces no earlier notification, and -1 leaves
    // the display time to the server.
    call << applicationName() << uint(0) << QString() << title << body << QStringList() << hints << int(-1);

    // The watcher has no parent, so its own handler must delete it. After 10000 ms without an
    // answer the call ends in an error, so the handler runs in that case too.
    QDBusPendingCallWatcher *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [title, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         const QDBusPendingReply<uint> reply = *finished;
                         const bool delivered = !reply.isError();
                         if (!delivered)
                             SystemLog::log(QStringLiteral("Unable to show the notification \"%1\": %2 (%3)")
                                                .arg(title, reply.error().message(), reply.error().name()));
                         if (done)
                             done(delivered);
                         finished->deleteLater();
                     });
}
