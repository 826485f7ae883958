/*
 * Exercises the Configuration store end to end: registered defaults, typed reads, the settings
 * file, the keychain, colours, dark mode and the SNMP client file. Tests put values in through
 * Configuration::set or straight into the settings file, then read them back through the typed
 * getters and compare with what is on disk, in the keychain or in the log.
 * Configuration::resetForTesting stands in for a restart, so the next read has to load everything
 * again. One test starts a real child process instead, which runs a disabled test that is the
 * other half of the check. The dark-mode flag and the desktop provider are shared by the whole
 * process, so tests that change them put them back.
 */
#include "ConfigurationFixture.h"
#include "DefaultInternetEndpoints.h"
#include "LogCapture.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>
#include <functional>
#include <thread>
#include <vector>

using SettingsStore = ConfigurationFixture;

namespace {
// One row of the defaults table. The reader is part of the row because one default may be read as
// several types: EnableVibrancy answers true as a bool and 3 as an integer.
struct DefaultCase {
    const char *key;
    std::function<QVariant(const QString &)> read;
    QVariant expected;
};

// These adapters wrap each typed getter in a QVariant, so that getters with different return types
// fit the single function signature in DefaultCase.
QVariant asInteger(const QString &k) { return Configuration::getInteger(k); }
QVariant asBool(const QString &k) { return Configuration::getBool(k); }
QVariant asDouble(const QString &k) { return Configuration::getDouble(k); }
// Widened to double because the expected values are double literals; 2.0 and 1024.0 are exact in a
// float, so the comparison loses nothing.
QVariant asFloat(const QString &k) { return double(Configuration::getFloat(k)); }
QVariant asString(const QString &k) { return Configuration::getString(k); }
QVariant asObject(const QString &k) { return Configuration::getObject(k); }
} // namespace

TEST_F(SettingsStore, AnEmptyStoreAnswersEveryRegisteredDefault)
{
    // An object default is a label and value pair, the same shape the dropdown settings use, so
    // the whole map is compared and not just the number.
    const QVariantMap firstOfTheMonth{{"label", "1st"}, {"value", qint64(1)}};
    const std::vector<DefaultCase> cases{
        {"RefreshInterval", asInteger, qint64(1000)},
        {"BandwidthMeterGuages", asBool, true},
        {"GraphScale", asInteger, qint64(0)},
        {"GraphLayout", asInteger, qint64(1)},
        {"GraphLayoutGridWidth", asInteger, qint64(1)},
        {"GraphSmoothScrolling", asBool, true},
        {"SmoothIntervals", asInteger, qint64(3)},
        {"EnableVibrancy", asBool, true},
        {"EnableVibrancy", asInteger, qint64(3)},
        {"SnmpMaxOidsPerQuery", asInteger, qint64(8)},
        {"SnmpDefaultTimeout", asFloat, 2.0},
        {"SnmpDefaultTimeout", asDouble, 2.0},
        {"ShowMonitors", asBool, false},
        {"MainWindowIsPinned", asBool, false},
        {"InterfaceMode", asInteger, qint64(0)},
        {"DashboardPeriodicNetworkQualityFrequency", asInteger, qint64(1440)},
        {"DashboardInternet1Name", asString, "Google"},
        {"DashboardInternet2Name", asString, "CloudFlare"},
        {"DashboardInternet3Name", asString, "NetFlix"},
        {"DashboardShimmerEffect", asBool, true},
        {"ShowIconInDock", asBool, true},
        {"UsageMonitorAnniversaryDay", asObject, firstOfTheMonth},
        {"UsageMonitorRestartInaccuracyWarn", asBool, true},
        {"UsageMonitorAutoReset", asBool, true},
        {"UsageMonitorUploadsCounted", asBool, true},
        {"UsageMonitorAnytimeQuota", asString, "1024.0"},
        {"UsageMonitorAnytimeQuota", asDouble, 1024.0},
        {"UsageMonitorAnytimeQuota", asFloat, 1024.0},
        {"UsageMonitorShowInMainView", asBool, true},
        {"UsageMonitorShowInMenuBar", asBool, true},
        {"UsageMonitorMenuBarHighlightExcessiveUsage", asBool, true},
        {"SendAnonymousTelemetry", asBool, false},
        {"RemoteEnabled", asBool, false},
        {"RemotePort", asInteger, qint64(8000)},
        // Keys without a registered default read as the neutral value.
        {"GraphUnits", asInteger, qint64(0)},
        {"HasSetPreferences", asBool, false},
        {"UsageMonitorPeakQuota", asDouble, 0.0},
        {"InstanceId", asString, QString()},
        {"UsageTriggers", asObject, QVariant()},
    };
    for (const DefaultCase &c : cases)
        EXPECT_EQ(c.read(QString::fromLatin1(c.key)), c.expected) << c.key;

    // The colour defaults are held as archived bytes, so they are decoded before being compared
    // with the colour they should represent.
    EXPECT_EQ(KTColor::unarchive(Configuration::getObject(Keys::StatusItemUpColor).toByteArray()),
              Configuration::defaultUpColor());
    EXPECT_EQ(KTColor::unarchive(Configuration::getObject(Keys::StatusItemDownColor).toByteArray()),
              Configuration::defaultDownColor());
    // This has to come after all the reads above, since it shows that answering a default does not
    // create the settings file.
    EXPECT_FALSE(QFileInfo::exists(settingsPath())) << "registered defaults are never written";
}

TEST_F(SettingsStore, TheDashboardNamesComeFromTheEndpointTableInItsOrder)
{
    const QStringList names = DefaultInternetEndpoints::names();
    // An ASSERT, because the at(0) and at(2) calls below need three names in the list.
    ASSERT_EQ(names, (QStringList{"Google", "CloudFlare", "NetFlix"}));
    for (const QString &name : names)
        EXPECT_FALSE(DefaultInternetEndpoints::hostNameFor(name).isEmpty()) << name.toStdString();
    // An unknown name gives an empty host name, not the host of some other entry.
    EXPECT_TRUE(DefaultInternetEndpoints::hostNameFor("Nobody").isEmpty());
    EXPECT_EQ(Configuration::getString(Keys::DashboardInternet1Name), names.at(0));
    EXPECT_EQ(Configuration::getString(Keys::DashboardInternet3Name), names.at(2));
}

TEST_F(SettingsStore, TypedReadsConvertStoredValues)
{
    // One stored value and what each getter should make of it. There is no float column: the
    // expected float is narrowed from asDouble.
    struct Case {
        QVariant stored;
        QString asString;
        qint64 asInteger;
        double asDouble;
        bool asBool;
    };
    // Integer reads cut off the fraction, so 2.5 gives 2 and 0.1 gives 0. The bool read does not
    // go through the integer: 0.1 is still true. Text is parsed as a number even with a decimal
    // point, so "1024.0" gives the integer 1024. Maps and lists have no scalar reading and answer
    // an empty string or zero.
    const std::vector<Case> cases{
        {qint64(8000), "8000", 8000, 8000.0, true},
        {2.5, "2.5", 2, 2.5, true},
        {0.1, "0.1", 0, 0.1, true},
        {qint64(-3), "-3", -3, -3.0, true},
        {QStringLiteral("12"), "12", 12, 12.0, true},
        {QStringLiteral("1024.0"), "1024.0", 1024, 1024.0, true},
        {true, "1", 1, 1.0, true},
        {false, "0", 0, 0.0, false},
        {QVariantMap{{"label", "x"}}, QString(), 0, 0.0, false},
        {QVariantList{qint64(1)}, QString(), 0, 0.0, false},
    };
    for (const Case &c : cases) {
        Configuration::set("TestValue", c.stored);
        const std::string what = c.stored.toString().toStdString() + " (" + c.stored.typeName() + ")";
        EXPECT_EQ(Configuration::getString("TestValue"), c.asString) << what;
        EXPECT_EQ(Configuration::getInteger("TestValue"), c.asInteger) << what;
        EXPECT_DOUBLE_EQ(Configuration::getDouble("TestValue"), c.asDouble) << what;
        EXPECT_FLOAT_EQ(Configuration::getFloat("TestValue"), float(c.asDouble)) << what;
        EXPECT_EQ(Configuration::getObject("TestValue"), c.stored) << what;
        // Maps and lists skip the bool read, so the false in their rows only fills the column and
        // is not compared.
        if (c.stored.typeId() != QMetaType::QVariantMap && c.stored.typeId() != QMetaType::QVariantList) {
            EXPECT_EQ(Configuration::getBool("TestValue"), c.asBool) << what;
        }
    }
}

// Checks the file directly after set, with no flush or reset in between, so a delayed write would
// fail here.
TEST_F(SettingsStore, SetIsOnDiskWhenItReturnsAndAnAbsentValueRemovesTheKey)
{
    Configuration::set(Keys::RefreshInterval, qint64(2500));
    EXPECT_EQ(settingsOnDisk().value("RefreshInterval").toLongLong(), 2500);
    EXPECT_EQ(Configuration::getInteger(Keys::RefreshInterval), 2500);

    // An invalid QVariant means "remove". Afterwards the read falls back to the registered 1000,
    // not to the neutral 0 of an unregistered key.
    Configuration::set(Keys::RefreshInterval, QVariant());
    EXPECT_FALSE(settingsOnDisk().contains("RefreshInterval"));
    EXPECT_EQ(Configuration::getInteger(Keys::RefreshInterval), 1000) << "the registered default is back";

    Configuration::set(Keys::RemoteEnabled, true);
    Configuration::resetForTesting(); // a restart reads the file again
    EXPECT_TRUE(Configuration::getBool(Keys::RemoteEnabled));
}

TEST_F(SettingsStore, ACorruptSettingsFileIsKeptAsideAndTheStoreStartsFromDefaults)
{
    {
        // The inner block closes the file, and so flushes it, before the store reads it.
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The property list breaks off inside the number. The fragment 25 must not come through as
        // a value, so the read below expects the default of 1000.
        f.write("<?xml version=\"1.0\"?><plist><dict><key>RefreshInterval</key><integer>25");
    }
    // Capturing starts before the reset so that a message logged while the file is loaded is not
    // missed.
    LogCapture log;
    Configuration::resetForTesting();
    EXPECT_EQ(Configuration::getInteger(Keys::RefreshInterval), 1000);
    EXPECT_TRUE(Configuration::getConfigurationTargets().isEmpty());
    EXPECT_TRUE(log.containsSubstring("could not be read"));
    const QFileInfo info(settingsPath());
    // The end of the name is matched with a wildcard, so the test does not depend on how the
    // suffix is formed. Exactly one match is required before first() is used.
    const QStringList aside = info.dir().entryList({info.fileName() + ".corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(info.dir().filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("<integer>25")) << "the unreadable file is kept as it was";
    kept.close();
    // The kept copy is removed by hand; left behind, it would upset a later count of exactly one
    // in the same folder.
    QFile::remove(kept.fileName());

    // After the bad file has been set aside, the store must still be able to write a new one.
    Configuration::set(Keys::RefreshInterval, qint64(3000));
    EXPECT_EQ(settingsOnDisk().value("RefreshInterval").toLongLong(), 3000);
}

TEST_F(SettingsStore, AStoredRefreshIntervalOutsideTheOfferedRangeIsClampedStoredAndLogged)
{
    // The accepted range is 250 to 10000 ms with both ends included. Numbers outside it go to the
    // nearer end, so -5 becomes 250 and 1e300 becomes 10000, while values that are no number at
    // all (NaN, "fast", a list) take the default 1000. Text is parsed first: "-7" is clamped to
    // 250 and "5000" is accepted without a log line. The shifted values catch narrowing, since 1
    // << 31 squeezed into 32 bits would turn negative and end up at 250.
    const struct {
        QVariant stored;
        qint64 expected;
        bool logged;
    } cases[] = {
        {qint64(0), 250, true},
        {qint64(-5), 250, true},
        {qint64(1), 250, true},
        {qint64(1) << 31, 10000, true},
        {qint64(1) << 62, 10000, true},
        {1e300, 10000, true},
        {std::nan(""), 1000, true},
        {QStringLiteral("fast"), 1000, true},
        {QStringLiteral("-7"), 250, true},
        {QVariantList{qint64(1000)}, 1000, true},
        {qint64(250), 250, false},
        {qint64(2750), 2750, false},
        {QStringLiteral("5000"), 5000, false},
        {qint64(10000), 10000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString() + " (" + c.stored.typeName() + ")");
        // The value goes in through the file and not through set, as it would if it had been there
        // before the program started.
        writeSettingsFile({{QStringLiteral("RefreshInterval"), c.stored}});
        // A new capture for each row, so a line logged for an earlier value cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_EQ(Configuration::getInteger(Keys::RefreshInterval), c.expected);
        EXPECT_EQ(log.containsSubstring("\"RefreshInterval\""), c.logged);
        if (c.logged) {
            EXPECT_TRUE(log.containsSubstring(QStringLiteral("set to %1 ms").arg(c.expected)));
            EXPECT_EQ(settingsOnDisk().value("RefreshInterval").toLongLong(), c.expected) << "the clamp is stored";
        }
        // The second start reads the corrected value. For a stored -5 the file now holds 250,
        // which is in range, so the answer is the same and nothing is logged.
        log.clear();
        Configuration::resetForTesting();
        EXPECT_EQ(Configuration::getInteger(Keys::RefreshInterval), c.expected);
        EXPECT_FALSE(log.containsSubstring("\"RefreshInterval\"")) << "logged once, not at every start";
    }
}

// A value set in one process is there in the next.
TEST(DISABLED_SettingsStoreRestartChild, ReadsWhatTheParentWrote)
{
    // The DISABLED_ prefix keeps this out of ordinary runs;
    // SettingsAndSecretsSurviveARestartOfTheProcess starts it in a child process. The literals
    // 2750 and "Quad9" must match what that test stores. The two secrets are random for each run,
    // so they arrive in environment variables.
    EXPECT_EQ(Configuration::getInteger(Keys::RefreshInterval), 2750);
    EXPECT_EQ(Configuration::getString(Keys::DashboardInternet1Name), QStringLiteral("Quad9"));
    EXPECT_EQ(Configuration::getString(Keys::RemoteAuthenticationPassword),
              qEnvironmentVariable("CORVANE_TEST_EXPECTED_PASSWORD"));
    const ConfigurationTargetList targets = Configuration::getConfigurationTargets();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first()->stringValue(Keys::SnmpCommunity), qEnvironmentVariable("CORVANE_TEST_EXPECTED_COMMUNITY"));
}

// The parent half of the restart check. It stores two plain settings, one account secret and one
// target with a secret field, then lets the child read them all back with nothing carried over in
// memory.
TEST_F(SettingsStore, SettingsAndSecretsSurviveARestartOfTheProcess)
{
    if (!haveSecretService())
        GTEST_SKIP() << "no Secret Service on the session bus (run the tests through run-isolated.sh)";
    // A fresh random secret each time means that a hit in the later disk search can only come from
    // this run.
    const QString password = "restart-password-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString community = "restart-community-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Configuration::set(Keys::RefreshInterval, qint64(2750));
    Configuration::set(Keys::DashboardInternet1Name, QStringLiteral("Quad9"));
    Configuration::set(Keys::RemoteAuthenticationPassword, password);
    ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults("snmp");
    target->setValue(Keys::SnmpCommunity, community);
    // The list holds just this target, which is why the child expects exactly one.
    Configuration::writeConfigurationTargetsToSharedUserDefaults({target});

    // The expected secrets travel in the child's environment. Handing them over in a file would
    // itself put them on disk, where the search below looks.
    QProcessEnvironment extra;
    extra.insert("CORVANE_TEST_EXPECTED_PASSWORD", password);
    extra.insert("CORVANE_TEST_EXPECTED_COMMUNITY", community);
    runChild("DISABLED_SettingsStoreRestartChild.*", extra);
    // The search comes after the child has finished, so it also covers anything the child wrote.
    expectNowhereOnDisk(password);
    expectNowhereOnDisk(community);
}

// The remote-access account, user name and password alike.
const QString RemoteAccountKeys[] = {Keys::RemoteAuthenticationPassword, Keys::RemoteAuthenticationUsername};

// Each key is checked from every side: absent from the settings file, answered by both getters,
// and present when the keychain is asked directly.
TEST_F(SettingsStore, TheRemoteAccessAccountLivesInTheKeychainOnly)
{
    if (!haveSecretService())
        GTEST_SKIP() << "no Secret Service on the session bus (run the tests through run-isolated.sh)";
    for (const QString &key : RemoteAccountKeys) {
        SCOPED_TRACE(key.toStdString());
        const QString secret = "remote-" + key + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        Configuration::set(key, secret);
        EXPECT_FALSE(settingsOnDisk().contains(key));
        EXPECT_EQ(Configuration::getString(key), secret);
        EXPECT_EQ(Configuration::getObject(key).toString(), secret);
        EXPECT_EQ(Keychain::instance().readSecret(key), secret);
        expectNowhereOnDisk(secret);

        // Dropping the loaded state means the next answer has to come from the keychain, as the
        // file was just shown not to hold the key.
        Configuration::resetForTesting();
        EXPECT_EQ(Configuration::getString(key), secret);

        Configuration::set(key, QVariant());
        EXPECT_TRUE(Configuration::getString(key).isEmpty());
        // An empty result can mean "no entry" or "the lookup failed". The empty error text shows
        // it is the first: removing the value really deleted the entry.
        QString error;
        EXPECT_FALSE(Keychain::instance().readSecret(key, &error).has_value());
        EXPECT_TRUE(error.isEmpty());
    }
}

// Covers moving an account out of the settings file. The first half starts with the value only in
// the file; the second puts a different clear value there while the keychain still holds the
// secret from the first half, so the two halves must stay in this order.
TEST_F(SettingsStore, AnOldClearAccountIsAnsweredOnceAndThenLivesOnlyInTheKeychain)
{
    if (!haveSecretService())
        GTEST_SKIP() << "no Secret Service on the session bus (run the tests through run-isolated.sh)";
    for (const QString &key : RemoteAccountKeys) {
        SCOPED_TRACE(key.toStdString());
        const QString secret = "old-clear-" + key + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeSettingsFile({{key, secret}, {"RemotePort", qint64(8123)}});
        // This read is expected to bring about the move: it answers the clear value, and right
        // afterwards the file no longer has the key.
        EXPECT_EQ(Configuration::getString(key), secret);
        EXPECT_FALSE(settingsOnDisk().contains(key));
        EXPECT_EQ(settingsOnDisk().value("RemotePort").toLongLong(), 8123) << "the rest of the file is kept";
        EXPECT_EQ(Keychain::instance().readSecret(key), secret);
        Configuration::resetForTesting();
        EXPECT_EQ(Configuration::getString(key), secret);
        expectNowhereOnDisk(secret);

        // A clear copy left in the file while the keychain holds the secret
        // (an older version wrote it back): the keychain's is answered and the
        // clear one leaves the file.
        const QString leftOver = "left-over-" + key + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The left-over differs from the stored secret, so the answer shows which source won.
        // RemotePort is there to show that taking one key out leaves its neighbour alone.
        writeSettingsFile({{key, leftOver}, {"RemotePort", qint64(8123)}});
        Configuration::resetForTesting();
        EXPECT_EQ(Configuration::getString(key), secret);
        EXPECT_FALSE(settingsOnDisk().contains(key));
        EXPECT_EQ(settingsOnDisk().value("RemotePort").toLongLong(), 8123);
        expectNowhereOnDisk(leftOver);
    }
}

// Three outcomes are told apart: no value gives the system text colour, a proper archive gives its
// colour, and anything else gives no colour and one log line.
TEST_F(SettingsStore, ColourDataDecodesOrLogsTheDecoderError)
{
    EXPECT_EQ(Configuration::getColor(QVariant()), Configuration::systemTextColor());
    EXPECT_EQ(Configuration::getColor(QVariant()), KTColor::grey(0.0));
    AppControllerLink::setUiIsDarkMode(true);
    EXPECT_EQ(Configuration::getColor(QVariant()), KTColor::grey(1.0)) << "the text colour follows the theme";
    AppControllerLink::setUiIsDarkMode(false);

    const KTColor teal = KTColor::rgb(0.1, 0.5, 0.5, 0.75);
    EXPECT_EQ(Configuration::getColor(teal.archive()), teal);

    QByteArray noise(64, '\0');
    // A fixed seed makes the same 64 bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char &c : noise)
        c = char(generator.bounded(256));
    // The empty byte array is a value that is present but undecodable, unlike the invalid QVariant
    // above, so it must not fall back to the text colour. The last entry is a property list that
    // is not a colour archive.
    const QVariant undecodable[] = {noise, QByteArray(), QVariant(QStringLiteral("not data")),
                                    PropertyList::toData(QVariantMap{{"red", 1.0}})};
    for (const QVariant &data : undecodable) {
        LogCapture log;
        EXPECT_FALSE(Configuration::getColor(data).has_value());
        // The expected message is taken from the decoder itself, so its wording can change without
        // breaking this test. Comparing the whole list also proves that nothing else was logged.
        QString decoderError;
        if (data.typeId() == QMetaType::QByteArray)
            KTColor::unarchive(data.toByteArray(), &decoderError);
        else
            decoderError = "the value is QString, not data";
        EXPECT_EQ(log.systemLogLines(), QStringList{"Error unarchiving color data: " + decoderError});
    }
}

TEST_F(SettingsStore, DefaultAndThemeColours)
{
    EXPECT_EQ(Configuration::defaultUpColor(), KTColor::rgb(0.0, 0.329, 0.671));
    EXPECT_EQ(Configuration::defaultDownColor(), KTColor::rgb(0.0, 0.518, 0.0));
    EXPECT_EQ(Configuration::defaultNormalCongestionColor(), KTColor::rgb(0.016, 0.506, 0.024));
    EXPECT_EQ(Configuration::defaultSlightCongestionColor(), KTColor::rgb(0.613, 0.39, 0.0));
    EXPECT_EQ(Configuration::defaultHeavyCongestionColor(), KTColor::rgb(0.613, 0.1, 0.0));
    EXPECT_EQ(Configuration::defaultPacketLossColor(), Configuration::controlAccentColor());

    // An empty light or dark entry means the exact shade is not pinned down; such a colour only
    // has to differ between the two themes.
    struct Themed {
        const char *name;
        KTColor (*colour)();
        std::optional<KTColor> light;
        std::optional<KTColor> dark;
    };
    // The labelColor() call in the controlTextColor row runs while the table is built, so the flag
    // must be light at this point. The dark side cannot be put in the same row and is compared
    // after the loop.
    const std::vector<Themed> cases{
        {"iconForegroundColor", &Configuration::iconForegroundColor, KTColor::grey(0.05), KTColor::grey(1.0)},
        {"iconForegroundDimmedColor", &Configuration::iconForegroundDimmedColor, KTColor::grey(0.4),
         KTColor::grey(0.75)},
        {"controlTextColor", &Configuration::controlTextColor, Configuration::labelColor(), std::nullopt},
        {"labelColor", &Configuration::labelColor, std::nullopt, std::nullopt},
        {"secondaryLabelColor", &Configuration::secondaryLabelColor, std::nullopt, std::nullopt},
        {"quaternaryLabelColor", &Configuration::quaternaryLabelColor, std::nullopt, std::nullopt},
        {"windowBackgroundColor", &Configuration::windowBackgroundColor, std::nullopt, std::nullopt},
        {"windowBorderColor", &Configuration::windowBorderColor, std::nullopt, std::nullopt},
        {"detailOverlayBackgroundColor", &Configuration::detailOverlayBackgroundColor, std::nullopt, std::nullopt},
        {"linkTextColor", &Configuration::linkTextColor, std::nullopt, std::nullopt},
        {"systemTextColor", &Configuration::systemTextColor, KTColor::grey(0.0), KTColor::grey(1.0)},
    };
    for (const Themed &c : cases) {
        // The colour function is called again after each change of the flag, because it answers
        // for the theme in force at the time of the call.
        AppControllerLink::setUiIsDarkMode(false);
        const KTColor light = c.colour();
        AppControllerLink::setUiIsDarkMode(true);
        const KTColor dark = c.colour();
        if (c.light) {
            EXPECT_EQ(light, *c.light) << c.name;
        }
        if (c.dark) {
            EXPECT_EQ(dark, *c.dark) << c.name;
        }
        EXPECT_NE(light, dark) << c.name << " follows the theme";
    }
    AppControllerLink::setUiIsDarkMode(true);
    EXPECT_EQ(Configuration::controlTextColor(), Configuration::labelColor());
    AppControllerLink::setUiIsDarkMode(false);
}

TEST_F(SettingsStore, QueryDarkModeFollowsInterfaceModeAndOnlyModeZeroAsksTheDesktop)
{
    struct Case {
        qint64 mode;
        bool desktopDark;
        bool expected;
    };
    // Mode 0 repeats what the desktop says and mode 2 is dark whatever it says. Everything else is
    // light: 1, 3 and -1 stay light even on a dark desktop, so an unknown mode does not fall back
    // to asking the desktop.
    const std::vector<Case> cases{
        {0, false, false}, {0, true, true},  {1, false, false}, {1, true, false}, {2, false, true},
        {2, true, true},   {3, true, false}, {-1, true, false}, {99, false, false},
    };
    for (const Case &c : cases) {
        Configuration::set(Keys::InterfaceMode, c.mode);
        SystemAppearance::setDarkModeProvider([dark = c.desktopDark] { return dark; });
        EXPECT_EQ(Configuration::queryDarkMode(), c.expected) << "mode " << c.mode << " desktop dark " << c.desktopDark;
    }
    // An empty function takes the provider away, which also stops the last row's answer from
    // reaching later tests. Mode 0 is then set because it is the mode that depends on the
    // provider.
    SystemAppearance::setDarkModeProvider({});
    Configuration::set(Keys::InterfaceMode, qint64(0));
    EXPECT_FALSE(Configuration::queryDarkMode()) << "without a provider the desktop counts as light";
}

TEST_F(SettingsStore, IsDarkModeIsTheApplicationControllersCachedFlag)
{
    Configuration::set(Keys::InterfaceMode, qint64(2)); // queryDarkMode would say YES
    // The stored mode and the flag disagree on purpose: mode 2 would mean dark, so a false answer
    // can only come from the flag.
    AppControllerLink::setUiIsDarkMode(false);
    EXPECT_FALSE(Configuration::isDarkMode());
    AppControllerLink::setUiIsDarkMode(true);
    EXPECT_TRUE(Configuration::isDarkMode());
    AppControllerLink::setUiIsDarkMode(false);
}

TEST_F(SettingsStore, DropdownValuesOfATargetRecord)
{
    struct Case {
        const char *what;
        QVariantMap record;
        double expected;
    };
    // The number is the "value" entry of the map stored under the key, converted to double, so the
    // text "15" gives 15. Each way of not finding it gives 0.0; a bare 60 counts as not found
    // because it is not a map.
    const std::vector<Case> cases{
        {"a choice", {{"GraphHistoryLength", QVariantMap{{"label", "1 hour"}, {"value", qint64(60)}}}}, 60.0},
        {"a fractional value", {{"GraphHistoryLength", QVariantMap{{"label", "x"}, {"value", 0.5}}}}, 0.5},
        {"a number in text", {{"GraphHistoryLength", QVariantMap{{"label", "x"}, {"value", "15"}}}}, 15.0},
        {"no such key", {{"Other", qint64(1)}}, 0.0},
        {"no \"value\"", {{"GraphHistoryLength", QVariantMap{{"label", "1 hour"}}}}, 0.0},
        {"not a dictionary", {{"GraphHistoryLength", qint64(60)}}, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(Configuration::getDropdownObjectDoubleValue("GraphHistoryLength",
                                                                     ConfigurationTarget::create(c.record)),
                         c.expected)
            << c.what;
    // A null target is allowed and answers 0.0 like a missing key.
    EXPECT_DOUBLE_EQ(Configuration::getDropdownObjectDoubleValue("GraphHistoryLength", nullptr), 0.0);
}

// Adds to the fixture the text snmp.conf should hold and the text it does hold, so tests can
// compare the file as a whole.
class SnmpClientConfiguration : public ConfigurationFixture
{
protected:
    static QString expectedText()
    {
        // Two lines with no newline at the end. The configured MIB folder comes before the system
        // one, separated by a colon; the persistent folder lies under XDG_DATA_HOME.
        return "mibdirs " + Configuration::snmpMibDirectory() + ":/usr/share/snmp/mibs\npersistentDir "
               + qEnvironmentVariable("XDG_DATA_HOME") + "/Corvane/snmp-persistent";
    }
    static QByteArray fileContents()
    {
        QFile f(UserDefaults::configDirectory() + "/snmp/snmp.conf");
        // The marker keeps a file that cannot be opened apart from an empty one in a failure
        // message.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(SnmpClientConfiguration, StartingTwiceLeavesExactlyTheTwoLineFileAndNeverTouchesDotSnmp)
{
    const QString folder = UserDefaults::configDirectory() + "/snmp";
    // Starting without the folder proves that both it and the file are made by the read below.
    QDir(folder).removeRecursively();
    Configuration::getInteger(Keys::RefreshInterval); // the first use of the run writes it
    EXPECT_EQ(Configuration::snmpConfigurationDirectory(), folder);
    EXPECT_EQ(Configuration::snmpConfigurationFilePath(), folder + "/snmp.conf");
    EXPECT_EQ(QString::fromLocal8Bit(fileContents()), expectedText());
    EXPECT_EQ(Configuration::snmpMibDirectory(), qEnvironmentVariable("CORVANE_SOURCE_ROOT") + "/resources/mibs");
    EXPECT_EQ(Configuration::snmpPersistentDirectory(),
              qEnvironmentVariable("XDG_DATA_HOME") + "/Corvane/snmp-persistent");

    {
        // Foreign contents with an extra third line: if the file were merged or patched instead of
        // replaced, "mibs +ALL" would survive and the comparison would fail.
        QFile f(folder + "/snmp.conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("mibdirs /elsewhere\npersistentDir /tmp\nmibs +ALL\n");
    }
    Configuration::resetForTesting();
    // A different key and type from the first read, to show that the file does not depend on which
    // setting is asked for first.
    Configuration::getBool(Keys::RemoteEnabled);
    EXPECT_EQ(QString::fromLocal8Bit(fileContents()), expectedText()) << "rewritten whole at every start";
    // Hidden files are listed too, so a left-over temporary with a leading dot would also be
    // noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"snmp.conf"}) << "no temporary left";
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/.snmp"));
}

TEST_F(SnmpClientConfiguration, TheMibFolderIsASetting)
{
    Configuration::set(Keys::SnmpMibDirectory, QStringLiteral("/opt/corvane/mibs"));
    // The client file is written on the first use after a start, so the new folder is checked
    // there only after a reset.
    Configuration::resetForTesting();
    EXPECT_EQ(Configuration::snmpMibDirectory(), "/opt/corvane/mibs");
    EXPECT_TRUE(fileContents().startsWith("mibdirs /opt/corvane/mibs:/usr/share/snmp/mibs\npersistentDir "));
}

TEST_F(SnmpClientConfiguration, AFolderThatCannotBeMadeIsLogged)
{
    const QString folder = UserDefaults::configDirectory() + "/snmp";
    QDir(folder).removeRecursively();
    {
        QFile blocker(folder); // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Configuration::resetForTesting();
    // The capture is in place before the read, which is the first use and so the moment the folder
    // is attempted.
    LogCapture log;
    EXPECT_EQ(Configuration::getInteger(Keys::RefreshInterval), 1000) << "the store works on";
    EXPECT_TRUE(log.contains("Error: Create folder failed " + folder)) << log.lines().join('\n').toStdString();
    // The blocking file must go, or later tests could not create the folder either.
    QFile::remove(folder);
}

TEST_F(SettingsStore, TheFirstUseFromManyThreadsInitialisesOnce)
{
    // With the file gone, finding it again at the end shows that one of the threads' first reads
    // wrote it.
    QFile::remove(Configuration::snmpConfigurationFilePath());
    Configuration::resetForTesting();
    std::vector<std::thread> threads;
    // The slots start at -1, which is neither expected answer, so a thread that never stored its
    // result would show up. Each thread writes only its own element, so no lock is needed.
    std::vector<qint64> seen(8, -1);
    // The index is captured by value because the loop goes on changing it while the threads run.
    // Odd threads read one key and even threads another, so first uses of different settings
    // overlap.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] {
            seen[i] = i % 2 ? Configuration::getInteger(Keys::RefreshInterval)
                            : Configuration::getInteger(Keys::SmoothingIntervals);
        });
    // All threads must be joined before their results are read.
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(seen[i], i % 2 ? 1000 : 3) << "thread " << i;
    // The file must be there and begin properly after the contested start.
    QFile f(Configuration::snmpConfigurationFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("mibdirs "));
}
