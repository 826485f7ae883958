/*
 * Exercises Keychain against a Secret Service on the session bus, and against a missing or
 * refusing one. The KeychainService tests use the live service and are skipped unless the
 * environment is that of the isolated session. The two failure situations need another session
 * bus, so a parent test prepares the environment and starts a DISABLED_ test in a child process
 * through ChildTest::run(). Keychain::instance() and the keyring outlive a single test, which is
 * why accounts get random names and are deleted at the end.
 */
#include "ChildTest.h"
#include "DispatchQueue.h"
#include "FakeSecretService.h"
#include "Keychain.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "SecretServiceClient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
// The random part keeps items left over from an aborted run, or made by another test, from being
// taken for this one's.
QString uniqueAccount(const QString &prefix)
{
    return prefix + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Every file below the folder whose bytes contain the text.
QStringList filesContaining(const QString &folder, const QByteArray &text)
{
    // A file that can't be opened is passed over without a word, so an empty result speaks only
    // for the files that could be read.
    QStringList hits;
    // Hidden files are included because settings and caches often have names starting with a dot.
    // Links to folders are not followed, so the search stays below the given folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            hits << path;
    }
    return hits;
}

// The folders a clear-text fallback could write to (the keyring's own
// encrypted files live under XDG_DATA_HOME and are not searched).
QStringList clearTextFolders()
{
    // Variables that are unset or empty are left out; an empty path would otherwise send the
    // search to the current folder.
    QStringList folders;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            folders << value;
    }
    return folders;
}

// How many items of the service the Secret Service holds.
int itemCount(const QString &service)
{
    // Asks the service over D-Bus instead of going through Keychain, so the count doesn't depend
    // on the code under test. QMap<QString, QString> must have been registered with
    // qDBusRegisterMetaType() before the call, or the argument can't be sent.
    QDBusMessage search = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                         QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    search.setArguments({QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), service}})});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
    // -1 marks a failed call, so that it isn't mistaken for a service without items; callers check
    // for it before they compare counts.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    // SearchItems answers with two lists, the unlocked items and the locked ones. Both count, as a
    // locked item is stored all the same.
    return int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).size()
               + qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size());
}

// Only the throw-away session of run-isolated.sh, never the user's own keyring.
bool haveSecretService()
{
    // A session bus alone isn't enough, since a normal desktop has one too. The second variable
    // tells the test session apart.
    return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()
           && !qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty();
}
} // namespace

// Skips each of its tests when there is no test keyring: GTEST_SKIP in SetUp keeps the test body
// from running. The keychain member is a reference to the one instance of the process, so what it
// remembers carries over from test to test.
class KeychainService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSecretService() || !qEnvironmentVariable("CORVANE_NO_KEYRING").isEmpty())
            GTEST_SKIP() << "no session bus with a Secret Service (run the tests through run-isolated.sh)";
    }
    Keychain &keychain = Keychain::instance();
};

// Follows one account through its whole life. The error text is checked along with the value,
// because an empty result alone doesn't say whether the item is missing or the service failed.
TEST_F(KeychainService, WritesReadsReplacesAndDeletesItems)
{
    const QString account = uniqueAccount("roundtrip");
    QString error;
    auto missing = keychain.readSecret(account, &error);
    EXPECT_FALSE(missing.has_value());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString(); // "no such item" is not a failure

    ASSERT_TRUE(keychain.writeSecret(account, QStringLiteral("first pass phrase"), &error)) << error.toStdString();
    EXPECT_EQ(keychain.readSecret(account, &error), QStringLiteral("first pass phrase"));
    EXPECT_TRUE(error.isEmpty());

    ASSERT_TRUE(keychain.writeSecret(account, QStringLiteral("second \u00e9 pass phrase"), &error));
    EXPECT_EQ(keychain.readSecret(account), QStringLiteral("second \u00e9 pass phrase"));

    ASSERT_TRUE(keychain.writeSecret(account, QString(), &error)); // an empty secret is a secret too
    // The comparison is with an optional: one without a value is not equal to an empty string, so
    // an item reported as missing would fail here.
    EXPECT_EQ(keychain.readSecret(account), QString());

    EXPECT_TRUE(keychain.deleteSecret(account, &error)) << error.toStdString();
    EXPECT_FALSE(keychain.readSecret(account, &error).has_value());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(keychain.deleteSecret(account, &error)) << "deleting a missing item succeeds";
}

// Both Keychain objects talk to the same Secret Service. Account a exists only under the first
// one's service name, and the other must answer "no such item" without an error.
TEST_F(KeychainService, ItemsOfOneServiceAreKeyedByAccountAndSeparateFromOtherServices)
{
    const QString a = uniqueAccount("a");
    const QString b = uniqueAccount("b");
    Keychain other(QStringLiteral("Corvane-other-service"));
    ASSERT_TRUE(keychain.writeSecret(a, QStringLiteral("alpha")));
    ASSERT_TRUE(keychain.writeSecret(b, QStringLiteral("beta")));
    EXPECT_EQ(keychain.readSecret(a), QStringLiteral("alpha"));
    EXPECT_EQ(keychain.readSecret(b), QStringLiteral("beta"));
    QString error;
    EXPECT_FALSE(other.readSecret(a, &error).has_value());
    EXPECT_TRUE(error.isEmpty());
    keychain.deleteSecret(a);
    keychain.deleteSecret(b);
}

// Covers the ways an account can come to have, or not have, a value, and compares readSecrets()
// with readSecret() for each.
TEST_F(KeychainService, ABatchedReadAnswersWhatReadsOneByOneAnswer)
{
    Keychain other(QStringLiteral("Corvane-other-service"));
    const QString replaced = uniqueAccount("replaced");
    const QString deleted = uniqueAccount("deleted");
    const QString never = uniqueAccount("never");
    const QString elsewhere = uniqueAccount("elsewhere");
    struct Case {
        QString account;
        std::optional<QString> expected;
    };
    // The second row is made of characters that an encoding such as JSON has to escape: quotes,
    // braces, a backslash and non-ASCII letters.
    const std::vector<Case> cases{
        {uniqueAccount("plain"), QStringLiteral("alpha")},
        {uniqueAccount("text"), QStringLiteral("\u00e9 \"quoted\" {json} \\ \u2603")},
        {uniqueAccount("empty"), QString()},
        {replaced, QStringLiteral("second")},
        {deleted, std::nullopt},
        {never, std::nullopt},
        {elsewhere, std::nullopt}, // only another service has it
    };
    // Written before the loop, which then writes "second" to the same account; an answer of
    // "first" would mean the replacement was lost.
    ASSERT_TRUE(keychain.writeSecret(replaced, QStringLiteral("first")));
    for (const Case &c : cases) {
        if (c.expected) {
            ASSERT_TRUE(keychain.writeSecret(c.account, *c.expected));
        }
    }
    // The same account name as the first row, with another value under another service. The batch
    // must still answer "alpha".
    ASSERT_TRUE(other.writeSecret(cases.front().account, QStringLiteral("other service's")));
    ASSERT_TRUE(other.writeSecret(elsewhere, QStringLiteral("other service's")));
    ASSERT_TRUE(keychain.writeSecret(deleted, QStringLiteral("gone")));
    ASSERT_TRUE(keychain.deleteSecret(deleted));

    QStringList accounts;
    for (const Case &c : cases)
        accounts << c.account;
    const QHash<QString, std::optional<QString>> answers = keychain.readSecrets(accounts);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        // Checked before the value, because value() gives an empty optional for an account that
        // isn't in the hash, just as it does for one answered as absent.
        ASSERT_TRUE(answers.contains(c.account)) << "an unlocked keychain answers every account";
        EXPECT_EQ(answers.value(c.account), c.expected);
        EXPECT_EQ(keychain.readSecret(c.account), c.expected);
    }
    // The values came over an encrypted session: the service's key
    // exchange and this side's cipher agree, or no value above would match.
    EXPECT_TRUE(SecretServiceClient::readAll(keychain.service(), 20000).encrypted);
    for (const Case &c : cases)
        keychain.deleteSecret(c.account);
    other.deleteSecret(cases.front().account);
    other.deleteSecret(elsewhere);
}

// Follows a group of secrets through writing, changing, deleting and a second writer. Item counts
// show how they are stored, and expectReads() shows that callers can't tell the difference.
TEST_F(KeychainService, SecretsWrittenTogetherShareAnItemAndReadChangeAndDeleteLikeTheirOwn)
{
    // itemCount() sends a map of this type, which Qt can put into a D-Bus message only once it is
    // registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QString service = keychain.service();
    const int before = itemCount(service);
    ASSERT_GE(before, 0);
    const QString owned = uniqueAccount("owned");
    // This account has an item of its own before the group is written, which is the case that must
    // be replaced in place and not be added to the group.
    ASSERT_TRUE(keychain.writeSecret(owned, QStringLiteral("older")));
    QHash<QString, QString> secrets{{uniqueAccount("a"), QStringLiteral("alpha")},
                                    {uniqueAccount("b"), QStringLiteral("beta")},
                                    {uniqueAccount("c"), QStringLiteral("\u00e9 {\"json\": [1]} \\")},
                                    {uniqueAccount("d"), QString()},
                                    {owned, QStringLiteral("newer")}};
    const QStringList accounts = secrets.keys();
    // The order of keys() is arbitrary, so the owned account may be at any index. With it at 0,
    // changed is index 1 and deleted is index 2; with it at 4, they are 0 and 2. Either way both
    // are grouped accounts, they differ, and two more grouped ones remain.
    const QString changed = accounts.at(0) == owned ? accounts.at(1) : accounts.at(0);
    const QString deleted = accounts.at(2) == owned ? accounts.at(3) : accounts.at(2);

    const QSet<QString> stored = keychain.writeSecretsTogether(secrets);
    EXPECT_EQ(stored, QSet<QString>(accounts.begin(), accounts.end()));
    // One more item than before came from the earlier write of the owned account, and one from the
    // group. Five separate items would give before + 5.
    EXPECT_EQ(itemCount(service), before + 2) << "one item for the four new secrets, the owned one replaced in place";

    // Compares the expected state with single reads and then with one batch. Memory is dropped
    // before each round, so the batch can't lean on what the single reads have just learned.
    auto expectReads = [&](const QHash<QString, std::optional<QString>> &expected, const char *when) {
        SCOPED_TRACE(when);
        keychain.forgetMemoryForTesting(); // a restart: nothing known of the items
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(keychain.readSecret(it.key()), it.value()) << it.key().toStdString();
        keychain.forgetMemoryForTesting();
        const QHash<QString, std::optional<QString>> batch = keychain.readSecrets(expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Needed for the deleted accounts: value() would also give an empty optional for an
            // account the batch left out.
            EXPECT_TRUE(batch.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(batch.value(it.key()), it.value()) << it.key().toStdString();
        }
    };
    QHash<QString, std::optional<QString>> expected;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        expected.insert(it.key(), it.value());
    expectReads(expected, "after the write");

    // A change and a delete of a grouped secret hold after a restart: the
    // group's older copy neither hides the new value nor brings back the
    // deleted one.
    keychain.forgetMemoryForTesting();
    // Nothing is remembered at this point, so the write has to cope with an account whose only
    // stored copy is inside the group.
    ASSERT_TRUE(keychain.writeSecret(changed, QStringLiteral("changed")));
    ASSERT_TRUE(keychain.deleteSecret(deleted));
    expected.insert(changed, QStringLiteral("changed"));
    expected.insert(deleted, std::nullopt);
    expectReads(expected, "after a change and a delete");

    // Two processes with one group: each change starts from what the item
    // holds now, so one's delete is not undone by the other's older view.
    QStringList stillGrouped;
    // Five accounts less the owned, the changed and the deleted one leave two whose values still
    // come from the group.
    for (const QString &account : accounts)
        if (account != owned && account != changed && account != deleted)
            stillGrouped << account;
    ASSERT_EQ(stillGrouped.size(), 2);
    // A second object for the same service stands in for the other process, as it has its own view
    // of the items.
    Keychain second(service);
    // The value is not needed; the read makes this object look at the group before the other one
    // changes it.
    keychain.readSecret(stillGrouped.at(0)); // this one's view of the group, taken now
    ASSERT_TRUE(second.deleteSecret(stillGrouped.at(0)));
    // If this write put back the whole group as it was seen above, the account just deleted by the
    // other object would return with it.
    ASSERT_TRUE(keychain.writeSecret(stillGrouped.at(1), QStringLiteral("changed here")));
    expected.insert(stillGrouped.at(0), std::nullopt);
    expected.insert(stillGrouped.at(1), QStringLiteral("changed here"));
    expectReads(expected, "after changes from two processes");

    for (const QString &account : accounts)
        EXPECT_TRUE(keychain.deleteSecret(account));
    // The accounts stay in the map with no value, so the last check asks for each of them and
    // expects it to be absent.
    for (auto &value : expected)
        value = std::nullopt;
    expectReads(expected, "after deleting all");
    EXPECT_EQ(itemCount(service), before) << "the emptied group item is gone";
}

// Uses the one instance from a dispatch queue, from the main thread, and then from eight threads
// at once, each with its own account so that they meet only inside Keychain and the service.
TEST_F(KeychainService, WorksFromQueueThreadsAndManyThreadsAtOnce)
{
    const QString account = uniqueAccount("queue");
    DispatchQueue queue(QStringLiteral("com.ostrel.Corvane.KTUpdateQueue-TEST"));
    bool written = false;
    std::optional<QString> read;
    // sync() returns after the block has run, so the two variables it captures by reference are
    // set when they are checked.
    queue.sync([&] {
        written = Keychain::instance().writeSecret(account, QStringLiteral("from a queue"));
        read = Keychain::instance().readSecret(account);
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(read, QStringLiteral("from a queue"));
    EXPECT_EQ(keychain.readSecret(account), QStringLiteral("from a queue")); // and from the main thread

    std::vector<std::thread> threads;
    // int and not bool: std::vector<bool> packs its elements into shared bytes, and threads
    // writing neighbouring ones would race.
    std::vector<int> good(8, 0);
    for (int i = 0; i < 8; ++i) {
        // i is copied because the loop goes on changing it while the thread runs. The rest is
        // captured by reference and lives until after the joins.
        threads.emplace_back([&, i] {
            const QString mine = account + QString::number(i);
            const QString secret = QStringLiteral("secret-%1").arg(i);
            // The result is set only if write, read and delete all succeed, so a 0 below means
            // that one of the three failed in that thread.
            if (Keychain::instance().writeSecret(mine, secret) && Keychain::instance().readSecret(mine) == secret
                && Keychain::instance().deleteSecret(mine))
                good[i] = 1;
        });
    }
    // Joining first makes the threads' results visible here; reading them earlier would race with
    // the writes.
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(good[i], 1) << "thread " << i;
    keychain.deleteSecret(account);
}

TEST_F(KeychainService, NothingReachesTheDiskInClearText)
{
    // A new random text each time, so a hit must come from this run and not from a file an earlier
    // one left.
    const QByteArray secret = "clear-text-canary-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QString account = uniqueAccount("canary");
    ASSERT_TRUE(keychain.writeSecret(account, QString::fromLatin1(secret)));
    // Shows that the secret was really stored and can be read; otherwise finding nothing on disk
    // would prove little.
    EXPECT_EQ(keychain.readSecret(account), QString::fromLatin1(secret));
    for (const QString &folder : clearTextFolders())
        EXPECT_TRUE(filesContaining(folder, secret).isEmpty()) << folder.toStdString();
    keychain.deleteSecret(account);
}

// Runs in a child process whose session bus does not exist (see below).
TEST(DISABLED_KeychainWithoutServiceChild, FailsCleanlyAndServesTheSecretFromMemory)
{
    // In place before the first keychain call, so that messages about the failures are caught from
    // the start.
    LogCapture log;
    Keychain &keychain = Keychain::instance();
    keychain.setTimeoutForTesting(10000);
    const QString secret = QStringLiteral("memory-only-canary-4f1e");
    QString error;
    // The counterpart of the round trip with a working service, where a missing item leaves the
    // error empty.
    EXPECT_FALSE(keychain.readSecret(QStringLiteral("never.written"), &error).has_value());
    EXPECT_FALSE(error.isEmpty()) << "a service failure is not \"no such item\"";

    // The write reports failure, yet the next read answers from memory without an error: callers
    // learn that nothing was stored and can still use the secret in this process.
    EXPECT_FALSE(keychain.writeSecret(QStringLiteral("acct.one"), secret, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(keychain.readSecret(QStringLiteral("acct.one"), &error), secret);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("acct.one")));
    EXPECT_FALSE(log.containsSubstring(secret)) << "the secret must never be logged";

    // Deleting fails as well, since the service can't be reached, but the copy in memory has to go
    // regardless.
    EXPECT_FALSE(keychain.deleteSecret(QStringLiteral("acct.one"), &error));
    EXPECT_FALSE(keychain.readSecret(QStringLiteral("acct.one")).has_value()) << "deleted for this run";

    // A secret kept elsewhere until the service takes it is not answered from memory.
    EXPECT_FALSE(keychain.writeSecret(QStringLiteral("acct.two"), secret, &error, Keychain::WhenRefused::LeaveMemory));
    EXPECT_FALSE(error.isEmpty());
    // Unlike acct.one, this account has no copy in memory to fall back on, so the read goes to the
    // service and reports its failure.
    EXPECT_FALSE(keychain.readSecret(QStringLiteral("acct.two"), &error).has_value());
    EXPECT_FALSE(error.isEmpty()) << "the service's failure, not a secret from memory";

    // By now the secret has been refused twice, once with each way of handling a refusal, and
    // neither may have left it in a file.
    for (const QString &folder : clearTextFolders())
        EXPECT_TRUE(filesContaining(folder, secret.toUtf8()).isEmpty()) << folder.toStdString();
}

// Starts the test above in its own process, since the environment and the shared Keychain instance
// belong to the whole process. The DISABLED_ prefix keeps an ordinary run from picking that test
// up.
TEST(KeychainWithoutService, WritesFailCleanlyWithoutAClearTextFallback)
{
    const QString scratch = qEnvironmentVariable("CORVANE_TEST_TMP");
    if (scratch.isEmpty())
        GTEST_SKIP() << "run the tests through tests/support/run-isolated.sh (it makes a throw-away home)";
    ChildTest::run(QStringLiteral("DISABLED_KeychainWithoutServiceChild.*"), ChildTest::withoutSecretService(), 60000);
}

// Runs in a child process whose session bus is a private one with a fake
// Secret Service on it (see below).
TEST(DISABLED_KeychainSessionChild, PlainOnlyWhenTheServiceOffersNoKeyExchange)
{
    // The parent passes the D-Bus error name with which the fake service is to refuse the key
    // exchange; the expectations below depend on which one it is.
    const QString refusal = qEnvironmentVariable("CORVANE_TEST_EXCHANGE_ERROR");
    const bool unsupported = refusal == QLatin1String("org.freedesktop.DBus.Error.NotSupported");
    // The fake service gets a thread with its own event loop, so it can answer while readAll()
    // keeps this thread waiting.
    QThread serving;
    serving.start();
    // A connection with its own name, separate from the shared sessionBus() one, so the fake is a
    // bus participant of its own.
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                        QStringLiteral("fake-secret-service"));
    ASSERT_TRUE(bus.isConnected());
    FakeSecretService service(bus, refusal);
    // Moved before it is registered, so calls coming in from the bus are handled on the serving
    // thread from the first one on.
    service.moveToThread(&serving);
    ASSERT_TRUE(service.registerOnBus());

    const SecretServiceClient::Batch batch = SecretServiceClient::readAll(QStringLiteral("corvane.test"), 10000);
    const QString exchange = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");
    if (unsupported) {
        EXPECT_TRUE(batch.error.isEmpty()) << batch.error.toStdString();
        EXPECT_FALSE(batch.encrypted);
        // The order counts: the encrypted exchange is asked for first, and "plain" only after the
        // service has said it doesn't support it.
        EXPECT_EQ(service.algorithmsAsked(), QStringList({exchange, QStringLiteral("plain")}));
    } else {
        EXPECT_TRUE(batch.error.contains(refusal)) << batch.error.toStdString();
        EXPECT_FALSE(batch.complete);
        EXPECT_EQ(service.algorithmsAsked(), QStringList({exchange})) << "a failed exchange never becomes a plain session";
    }
    // The thread must have ended before the locals are destroyed: the fake service goes first and
    // must not be handling a call then, and a QThread may not be destroyed while it runs.
    serving.quit();
    serving.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-secret-service"));
}

// Runs the child once per error. NotSupported says the service doesn't know the exchange, so a
// plain session is acceptable; Failed could have any cause and must stay an error.
TEST(KeychainSession, PlainOnlyWhenTheServiceOffersNoKeyExchange)
{
    for (const char *refusal : {"org.freedesktop.DBus.Error.NotSupported", "org.freedesktop.DBus.Error.Failed"}) {
        SCOPED_TRACE(refusal);
        // A new bus for each round, so the second fake service finds nothing left of the first. It
        // is declared outside the child call and stays up for its whole length.
        PrivateBus bus;
        QString error;
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        QProcessEnvironment extra;
        // Points the child's session bus at the private one, so both the fake service and the
        // client under test connect there.
        extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        extra.insert(QStringLiteral("CORVANE_TEST_EXCHANGE_ERROR"), QString::fromLatin1(refusal));
        ChildTest::run(QStringLiteral("DISABLED_KeychainSessionChild.*"), extra, 60000);
    }
}
