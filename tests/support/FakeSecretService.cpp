/*
 * Answers the first calls a Secret Service client makes, so a test can see how it falls back from
 * an encrypted session to a plain one. Registration of the types in the constructor has to precede
 * registerOnBus(), and algorithms_ is guarded by lock_ for reads from another thread.
 */
#include "FakeSecretService.h"

#include <QDBusMetaType>
#include <QMutexLocker>

FakeSecretService::FakeSecretService(QDBusConnection bus, const QString &exchangeErrorName)
    : bus_(std::move(bus)), exchangeErrorName_(exchangeErrorName)
{
    // Slots are matched by their types' names: every one must be known by
    // name before the first call comes in.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    qRegisterMetaType<QDBusObjectPath>();
    qRegisterMetaType<QDBusVariant>();
}

bool FakeSecretService::registerOnBus()
{
    return bus_.registerObject(QStringLiteral("/org/freedesktop/secrets"), this, QDBusConnection::ExportAllSlots)
           && bus_.registerService(QStringLiteral("org.freedesktop.secrets"));
}

QStringList FakeSecretService::algorithmsAsked() const
{
    QMutexLocker locker(&lock_);
    return algorithms_;
}

QDBusVariant FakeSecretService::OpenSession(const QString &algorithm, const QDBusVariant &, QDBusObjectPath &session)
{
    {
        // Recorded before the decision, so refused algorithms are listed too.
        QMutexLocker locker(&lock_);
        algorithms_ << algorithm;
    }
    if (algorithm != QLatin1String("plain")) {
        // The error is the reply; Qt then does not send the empty value returned below.
        sendErrorReply(exchangeErrorName_, QStringLiteral("no key exchange here"));
        return {};
    }
    session = QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/session/plain1"));
    // A plain session has no key exchange data to give back.
    return QDBusVariant(QString());
}

QList<QDBusObjectPath> FakeSecretService::SearchItems(const QMap<QString, QString> &, QList<QDBusObjectPath> &locked)
{
    locked.clear();
    return {};
}
