#include "Keychain.h"
#include "LogCapture.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QUuid>
#include <iostream>
#include <gtest/gtest.h>

// Runs in its own test process: it locks the session's login keyring, which
// cannot be unlocked again without a prompt.
namespace {
bool lockDefaultCollection(QString *why)
{
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    if (!service.isValid()) {
        *why = service.lastError().message();
        return false;
    }
    QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!alias.isValid() || alias.value().path() == QLatin1String("/")) {
        *why = QStringLiteral("no default collection");
        return false;
    }
    const QDBusMessage reply = service.call(QStringLiteral("Lock"),
                                            QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        *why = reply.errorMessage();
        return false;
    }
    return true;
}
} // namespace

TEST(KeychainLockedCollection, WritesFailCleanlyAndTheSecretStaysInMemoryForTheRun)
{
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty() || qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty()
        || !qEnvironmentVariable("CORVANE_NO_KEYRING").isEmpty())
        GTEST_SKIP() << "no session bus with a Secret Service (run the tests through run-isolated.sh)";
    Keychain &keychain = Keychain::instance();
    const QString before = QStringLiteral("locked.before.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(keychain.writeSecret(before, QStringLiteral("written while unlocked")));

    QString why;
    ASSERT_TRUE(lockDefaultCollection(&why)) << why.toStdString();

    LogCapture log;
    const QString account = QStringLiteral("locked.after.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret = QStringLiteral("locked-canary-91c2");
    QString error;
    EXPECT_FALSE(keychain.writeSecret(account, secret, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
    EXPECT_EQ(keychain.readSecret(account, &error), secret) << "served from memory for this run";
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(log.containsSubstring(account));
    EXPECT_FALSE(log.containsSubstring(secret)) << "the secret must never be logged";

    // The Secret Service answers an item of a locked collection as absent
    // (its unlock prompt cannot be shown); the item itself stays stored.
    EXPECT_FALSE(keychain.readSecret(before).has_value());
    // A batched read does not claim the locked item is absent (a list
    // written from that answer would delete it), and answers the refused
    // write from memory.
    const QHash<QString, std::optional<QString>> answers = keychain.readSecrets({before, account});
    EXPECT_FALSE(answers.contains(before));
    EXPECT_EQ(answers.value(account), secret);
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("batched read")));
    EXPECT_FALSE(log.containsSubstring(secret));
}
