/*
 * Runs the local agent configurator against a temporary drop-in directory and defaults file, with
 * the network and process lookups replaced by fixed answers. It first asks everything on an empty
 * environment, then writes what an install would leave (drop-in, keychain secret, run time) and
 * asks again. The same configurator object serves both halves, so its answers must follow the
 * changed state. The keychain is the one store shared beyond the temporary directory, so the
 * secret is deleted before and after.
 */
#include "Keychain.h"
#include "LocalAgentConfigurator.h"
#include "LogCapture.h"
#include "SnmpConfigurator.h"
#include "SnmpdDropIn.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The start-up check reads the real configurator through the seam.
TEST(LocalAgentConfigurator, AnswersTheStartUpCheckFromTheDropInAndTheSharedSuite)
{
    // The shared community lives in the keychain: only the throw-away one of run-isolated.sh.
    if (qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty() || !qEnvironmentVariable("CORVANE_NO_KEYRING").isEmpty())
        GTEST_SKIP() << "needs the throw-away session and Secret Service of tests/support/run-isolated.sh";
    const QString account = QLatin1String(SnmpConfigurator::SharedLocalSnmpCommunity);
    // A secret left by an earlier run would make the "not yet configured" half fail.
    ASSERT_TRUE(Keychain::instance().deleteSecret(account));
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("conf.d")));
    UserDefaults shared(dir.filePath(QStringLiteral("group.plist")));
    SnmpConfigurator::Environment env;
    env.dropInDirectory = dir.filePath(QStringLiteral("conf.d"));
    env.activeInterface = [] { return NetworkInformation::ActiveInterfaceInfo{}; };
    env.processRunning = [](const QString &) { return true; };
    // Only a pointer is handed over, so the defaults object is declared before the configurator
    // and outlives it.
    env.sharedDefaults = &shared;
    LogCapture log;
    LocalAgentConfigurator configurator(env);

    EXPECT_FALSE(configurator.hasCorvaneEnablerRun());
    EXPECT_TRUE(configurator.readCommunityFromSharedDefaults().isEmpty());
    EXPECT_FALSE(configurator.snmpdConfigured());
    // Until the drop-in is asked for, start-up does not look for it.
    EXPECT_FALSE(log.containsSubstring(QStringLiteral("corvane.conf")));
    EXPECT_FALSE(configurator.readConfiguredSnmpdProperties(false));
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("corvane.conf")));
    EXPECT_FALSE(configurator.snmpdConfigured());

    // What the enabler leaves behind after a successful install.
    QFile f(dir.filePath(QStringLiteral("conf.d/corvane.conf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SnmpdDropIn::forCommunity(QStringLiteral("shared1"), std::nullopt).toUtf8());
    f.close();
    ASSERT_TRUE(Keychain::instance().writeSecret(account, QStringLiteral("shared1")));
    // Property-list dates keep whole seconds.
    const QDateTime lastCheck = shared.value(QStringLiteral("CorvaneEnablerLastCheckTime")).toDateTime();
    // The test never writes this key itself: a valid date shows that the calls above stored one.
    ASSERT_TRUE(lastCheck.isValid());
    // Two whole seconds put the run clearly after the check, even with fractions dropped.
    shared.setValue(QStringLiteral("CorvaneEnablerLastRunTime"), lastCheck.addSecs(2));

    EXPECT_TRUE(configurator.hasCorvaneEnablerRun());
    EXPECT_TRUE(configurator.readConfiguredSnmpdProperties(false));
    EXPECT_TRUE(configurator.snmpdConfigured());
    EXPECT_EQ(configurator.readCommunityFromSharedDefaults(), QStringLiteral("shared1"));
    ASSERT_TRUE(Keychain::instance().deleteSecret(account));
}
