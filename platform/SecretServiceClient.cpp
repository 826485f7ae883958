#include "SecretServiceClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QList>
#include <QMap>
#include <QVariant>

namespace {
const QString ServiceName = QStringLiteral("org.freedesktop.secrets");
const QString ServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString ServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString ItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The Secret Service's (oayays): session, parameters, value, content type.
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
using SecretsByItem = QMap<QDBusObjectPath, SecretValue>;
using Attributes = QMap<QString, QString>;
} // namespace

Q_DECLARE_METATYPE(SecretValue)
Q_DECLARE_METATYPE(SecretsByItem)
Q_DECLARE_METATYPE(Attributes)

namespace {
QDBusArgument &operator<<(QDBusArgument &argument, const SecretValue &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretValue &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<SecretValue>();
        qDBusRegisterMetaType<SecretsByItem>();
        qDBusRegisterMetaType<Attributes>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusMessage serviceCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(ServiceName, ServicePath, ServiceInterface, method);
    message.setArguments(arguments);
    return message;
}

QString errorOf(const QDBusMessage &reply, const char *what)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("%1: %2").arg(QLatin1String(what), reply.errorName());
    return QStringLiteral("%1: unexpected answer").arg(QLatin1String(what));
}
} // namespace

SecretServiceClient::Batch SecretServiceClient::readAll(const QString &service, int timeoutMs)
{
    registerTypes();
    Batch batch;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        batch.error = QStringLiteral("no session bus");
        return batch;
    }

    // A "plain" session: the values travel over the user's own session bus.
    const QDBusMessage opened = bus.call(
        serviceCall(QStringLiteral("OpenSession"), {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))}),
        QDBus::Block, timeoutMs);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) {
        batch.error = errorOf(opened, "OpenSession");
        return batch;
    }
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();

    auto closeSession = [&] {
        bus.call(QDBusMessage::createMethodCall(ServiceName, session.path(), QStringLiteral("org.freedesktop.Secret.Session"),
                                                QStringLiteral("Close")),
                 QDBus::NoBlock);
    };

    const QDBusMessage found = bus.call(
        serviceCall(QStringLiteral("SearchItems"), {QVariant::fromValue(Attributes{{QStringLiteral("server"), service}})}),
        QDBus::Block, timeoutMs);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2) {
        batch.error = errorOf(found, "SearchItems");
        closeSession();
        return batch;
    }
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));

    // Every item's attributes, asked for at once (the answers come back in turn).
    QList<QDBusPendingCall> pending;
    pending.reserve(unlocked.size());
    for (const QDBusObjectPath &item : unlocked) {
        QDBusMessage get = QDBusMessage::createMethodCall(ServiceName, item.path(), PropertiesInterface, QStringLiteral("Get"));
        get.setArguments({ItemInterface, QStringLiteral("Attributes")});
        pending << bus.asyncCall(get, timeoutMs);
    }
    QHash<QString, Attributes> attributesOf;
    bool allAnswered = true;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        pending[i].waitForFinished();
        const QDBusMessage reply = pending.at(i).reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            allAnswered = false; // deleted meanwhile, or no answer
            continue;
        }
        const QVariant value = reply.arguments().at(0).value<QDBusVariant>().variant();
        attributesOf.insert(unlocked.at(i).path(), qdbus_cast<Attributes>(value));
    }

    QList<QDBusObjectPath> items;
    for (const QDBusObjectPath &item : unlocked)
        if (attributesOf.contains(item.path()))
            items << item;
    SecretsByItem secrets;
    if (!items.isEmpty()) {
        const QDBusMessage read = bus.call(serviceCall(QStringLiteral("GetSecrets"), {QVariant::fromValue(items),
                                                                                     QVariant::fromValue(session)}),
                                           QDBus::Block, timeoutMs);
        if (read.type() != QDBusMessage::ReplyMessage || read.arguments().isEmpty()) {
            batch.error = errorOf(read, "GetSecrets");
            closeSession();
            return batch;
        }
        secrets = qdbus_cast<SecretsByItem>(read.arguments().at(0));
    }
    closeSession();

    for (const QDBusObjectPath &item : items) {
        const Attributes &attributes = attributesOf[item.path()];
        const QString account = attributes.value(QStringLiteral("user"));
        if (account.isEmpty() || attributes.value(QStringLiteral("server")) != service)
            continue;
        const auto it = secrets.constFind(item);
        if (it == secrets.constEnd()) {
            allAnswered = false;
            batch.ambiguous.insert(account);
            continue;
        }
        const QByteArray bytes = attributes.value(QStringLiteral("type")) == QLatin1String("base64")
                                     ? QByteArray::fromBase64(it->value)
                                     : it->value;
        const QString secret = QString::fromUtf8(bytes);
        const auto known = batch.secrets.constFind(account);
        if (batch.ambiguous.contains(account))
            continue;
        if (known != batch.secrets.constEnd() && known.value() != secret) {
            batch.secrets.remove(account);
            batch.ambiguous.insert(account);
            continue;
        }
        batch.secrets.insert(account, secret);
    }
    batch.complete = locked.isEmpty() && allAnswered;
    if (!locked.isEmpty())
        batch.error = QStringLiteral("%1 item(s) locked").arg(locked.size());
    else if (!allAnswered)
        batch.error = QStringLiteral("some items did not answer");
    return batch;
}
