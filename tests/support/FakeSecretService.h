#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>

// The opening of a Secret Service: OpenSession answers the key exchange
// with an error of the test's choice and accepts a "plain" session;
// SearchItems finds nothing. It records the algorithms it was asked for.
class FakeSecretService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")
public:
    FakeSecretService(QDBusConnection bus, const QString &exchangeErrorName);

    bool registerOnBus();
    QStringList algorithmsAsked() const;

public slots:
    QDBusVariant OpenSession(const QString &algorithm, const QDBusVariant &input, QDBusObjectPath &session);
    QList<QDBusObjectPath> SearchItems(const QMap<QString, QString> &attributes, QList<QDBusObjectPath> &locked);

private:
    QDBusConnection bus_;
    const QString exchangeErrorName_;
    mutable QMutex lock_;
    QStringList algorithms_;
};
