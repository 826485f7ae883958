#include "KeyValueStore.h"
#include "LogCapture.h"
#include "SnmpConfigurator.h"
#include "SnmpdDropIn.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

class ConfiguratorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("snmpd.conf.d")));
        writeFile(dir.filePath(QStringLiteral("snmpd.conf")),
                  "includeDir " + dir.filePath(QStringLiteral("snmpd.conf.d")).toUtf8() + "\n");
        writeFile(dir.filePath(QStringLiteral("systemctl")), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(dir.filePath(QStringLiteral("systemctl")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void writeDropIn(const QByteArray &bytes) { writeFile(dropIn(), bytes); }
    QString dropIn() const { return dir.filePath(QStringLiteral("snmpd.conf.d/corvane.conf")); }

    SnmpConfigurator::Environment environment()
    {
        SnmpConfigurator::Environment env;
        env.configurationPath = dir.filePath(QStringLiteral("snmpd.conf"));
        env.dropInDirectory = dir.filePath(QStringLiteral("snmpd.conf.d"));
        env.activeInterface = [this] { return network; };
        env.processRunning = [this](const QString &name) { return name == QLatin1String("snmpd") && running; };
        env.helperCommand = {QStringLiteral(CORVANE_AGENT_HELPER_BINARY), QStringLiteral("--config"), env.configurationPath,
                             QStringLiteral("--dropin-dir"), env.dropInDirectory, QStringLiteral("--systemctl"),
                             dir.filePath(QStringLiteral("systemctl"))};
        env.agentAnswers = [this](const QString &community) {
            answeredWith = community;
            return agentAnswers;
        };
        env.now = [this] { return clock; };
        env.deviceName = QStringLiteral("Desk");
        env.sharedDefaults = &shared;
        env.keyValueStore = &store;
        return env;
    }

    QTemporaryDir dir;
    NetworkInformation::ActiveInterfaceInfo network{QStringLiteral("192.168.1.7"), QStringLiteral("255.255.255.0"), 24,
                                                    QStringLiteral("192.168.1.0")};
    bool running = true;
    bool agentAnswers = true;
    QString answeredWith;
    QDateTime clock = QDateTime(QDate(2026, 12, 19), QTime(12, 0), Qt::UTC);
    UserDefaults shared{dir.filePath(QStringLiteral("group.plist"))};
    KeyValueStore store{dir.filePath(QStringLiteral("kvs.plist"))};
};

TEST_F(ConfiguratorFixture, StockDropInIsNotConfigured)
{
    writeDropIn(SnmpdDropIn::stockText().toUtf8());
    SnmpConfigurator c(environment());
    EXPECT_EQ(c.community(), QStringLiteral("COMMUNITY"));
    EXPECT_EQ(c.publicNetwork(), QStringLiteral("NETWORK/24"));
    EXPECT_EQ(c.publicCommunity(), QStringLiteral("COMMUNITY"));
    EXPECT_FALSE(c.isNonLocalAccessEnabled());
    EXPECT_FALSE(c.snmpdConfigured());
    EXPECT_EQ(c.status(), SnmpConfigurator::Status::startedNotConfigured);
    EXPECT_EQ(c.configurationStateText(), QStringLiteral("Not configured"));
    running = false;
    EXPECT_EQ(c.status(), SnmpConfigurator::Status::notStarted);
    EXPECT_EQ(c.processStateText(), QStringLiteral("Not Running"));
}

TEST_F(ConfiguratorFixture, AnOpenNetworkFollowsThisMachinesSubnet)
{
    writeDropIn(SnmpdDropIn::forCommunity(QStringLiteral("abc"), QStringLiteral("10.0.0.0/24")).toUtf8());
    SnmpConfigurator c(environment());
    EXPECT_EQ(c.community(), QStringLiteral("abc"));
    EXPECT_EQ(c.publicCommunity(), QStringLiteral("abc"));
    EXPECT_TRUE(c.isNonLocalAccessEnabled());
    EXPECT_EQ(c.publicNetwork(), QStringLiteral("192.168.1.0/24"));
    EXPECT_TRUE(c.snmpdConfigured());
    EXPECT_EQ(c.status(), SnmpConfigurator::Status::configuredNetwork);

    // Without force nothing is read again; with force the new file counts.
    writeDropIn(SnmpdDropIn::forCommunity(QStringLiteral("def"), std::nullopt).toUtf8());
    EXPECT_TRUE(c.readConfiguredSnmpdProperties(false));
    EXPECT_EQ(c.community(), QStringLiteral("abc"));
    EXPECT_TRUE(c.readConfiguredSnmpdProperties(true));
    EXPECT_EQ(c.community(), QStringLiteral("def"));
    EXPECT_FALSE(c.isNonLocalAccessEnabled());
    EXPECT_EQ(c.status(), SnmpConfigurator::Status::configuredLocalhostOnly);
    EXPECT_EQ(c.configurationStateText(), QStringLiteral("Configured"));
}

TEST_F(ConfiguratorFixture, AnUnreadDropInIsNotConfiguredAndDefaultsToLocalOnly)
{
    LogCapture log;
    SnmpConfigurator c(environment());
    EXPECT_FALSE(c.hasReadConfiguredSnmpdProperties());
    EXPECT_FALSE(c.snmpdConfigured());
    EXPECT_FALSE(c.isNonLocalAccessEnabled());
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("An error occured opening '") + dropIn() + QStringLiteral("': ")));
    // The next read without force tries again.
    writeDropIn(SnmpdDropIn::forCommunity(QStringLiteral("abc"), std::nullopt).toUtf8());
    EXPECT_TRUE(c.readConfiguredSnmpdProperties(false));
    EXPECT_TRUE(c.snmpdConfigured());
}

TEST_F(ConfiguratorFixture, NoPrimaryInterfaceKeepsThePlaceholderNetwork)
{
    network = {QString(), QString(), 0, QString()};
    writeDropIn(SnmpdDropIn::forCommunity(QStringLiteral("abc"), QStringLiteral("10.0.0.0/24")).toUtf8());
    SnmpConfigurator c(environment());
    EXPECT_FALSE(c.networkAddrAndSubnetBits().has_value());
    c.setNonLocalAccessEnabled(true);
    EXPECT_EQ(c.publicNetwork(), QStringLiteral("NETWORK/24"));
    EXPECT_FALSE(c.createNewSnmpdConfiguration().contains(QStringLiteral("/0")));
    EXPECT_TRUE(c.createNewSnmpdConfiguration().contains(QStringLiteral("com2sec mynetwork NETWORK/24       COMMUNITY")));
}

TEST_F(ConfiguratorFixture, StartInstallsAndSharesOnlyWhenTheAgentAnswers)
{
    SnmpConfigurator c(environment());
    c.setCommunity(QStringLiteral("n3w.Community"));
    QString error;
    agentAnswers = false;
    EXPECT_FALSE(c.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error));
    EXPECT_EQ(error, QStringLiteral("The agent does not answer with the new community."));
    EXPECT_FALSE(c.readCommunityFromSharedDefaults().has_value()) << "never shared after a failed check";

    agentAnswers = true;
    LogCapture log;
    ASSERT_TRUE(c.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error)) << error.toStdString();
    EXPECT_EQ(answeredWith, QStringLiteral("n3w.Community"));
    EXPECT_EQ(c.readCommunityFromSharedDefaults(), QStringLiteral("n3w.Community"));
    EXPECT_TRUE(c.readConfiguredSnmpdProperties(true));
    EXPECT_TRUE(c.snmpdConfigured());
    EXPECT_FALSE(c.isNonLocalAccessEnabled()) << "local only by default";
    // The device record is stored, its community never logged.
    const QVariantMap record = store.dictionary(QStringLiteral("EnabledDevices")).value(QStringLiteral("Desk")).toMap();
    EXPECT_EQ(record.value(QStringLiteral("snmpCommunity")).toString(), QStringLiteral("n3w.Community"));
    EXPECT_EQ(record.value(QStringLiteral("ipAddress")).toString(), QStringLiteral("192.168.1.7"));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("n3w.Community"))) << line.toStdString();
}

// This thread's file access as another user: setfsuid changes only the
// calling thread's file-system identity and takes root's file capabilities
// with it. A program this thread starts runs as root again.
class FileAccessAs
{
public:
    FileAccessAs(uid_t uid, gid_t gid)
    {
        ::setfsgid(gid);
        ::setfsuid(uid);
    }
    ~FileAccessAs()
    {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    static uid_t current() { return uid_t(::setfsuid(uid_t(-1))); }
};

// The helper leaves the drop-in to root and the agent. The user's programs
// then go by the community and network shared when the agent answered.
TEST_F(ConfiguratorFixture, AUserWhoMayNotReadTheDropInGoesByTheSharedCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing the drop-in as root and reading it as a user needs root";
    const struct passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The user's own files (the shared suite) live in a folder of the user's.
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);

    struct Case {
        const char *name;
        QString community;
        bool network;
        SnmpConfigurator::Status status;
    };
    const std::vector<Case> cases = {
        {"local only", QStringLiteral("n3w.Community"), false, SnmpConfigurator::Status::configuredLocalhostOnly},
        {"network open", QStringLiteral("0ther~one"), true, SnmpConfigurator::Status::configuredNetwork},
    };
    for (const Case &c : cases) {
        FileAccessAs user(nobody->pw_uid, nobody->pw_gid);
        ASSERT_EQ(FileAccessAs::current(), nobody->pw_uid);
        {
            SnmpConfigurator c1(environment());
            c1.setCommunity(c.community);
            c1.setNonLocalAccessEnabled(c.network);
            QString error;
            ASSERT_TRUE(c1.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error)) << c.name << ": "
                                                                                          << error.toStdString();
            QFile direct(dropIn());
            EXPECT_FALSE(direct.open(QIODevice::ReadOnly)) << c.name << ": the user reads the community from the file";
            EXPECT_TRUE(c1.readConfiguredSnmpdProperties(true)) << c.name;
            EXPECT_TRUE(c1.snmpdConfigured()) << c.name;
            EXPECT_EQ(c1.status(), c.status) << c.name;
        }
        // The next run of the program sees the same.
        LogCapture log;
        SnmpConfigurator next(environment());
        EXPECT_TRUE(next.hasReadConfiguredSnmpdProperties()) << c.name;
        EXPECT_EQ(next.community(), c.community) << c.name;
        EXPECT_EQ(next.isNonLocalAccessEnabled(), c.network) << c.name;
        EXPECT_EQ(next.status(), c.status) << c.name;
        EXPECT_EQ(next.createNewSnmpdConfiguration(),
                  SnmpdDropIn::forCommunity(c.community, c.network ? std::optional(QStringLiteral("192.168.1.0/24"))
                                                                   : std::nullopt))
            << c.name << ": installing again keeps what the user chose";
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(c.community)) << line.toStdString();
    }

    // Without a shared copy there is nothing to go by: not configured.
    FileAccessAs user(nobody->pw_uid, nobody->pw_gid);
    shared.setValue(QStringLiteral("SharedLocalSnmpCommunity"), QVariant());
    LogCapture log;
    SnmpConfigurator unknown(environment());
    EXPECT_FALSE(unknown.hasReadConfiguredSnmpdProperties());
    EXPECT_FALSE(unknown.snmpdConfigured());
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("An error occured opening '") + dropIn()
                                      + QStringLiteral("': Permission denied")));
}

TEST_F(ConfiguratorFixture, BadValuesNeverReachTheHelper)
{
    SnmpConfigurator c(environment());
    QString error;
    for (const QString &bad : {QStringLiteral("with space"), QStringLiteral("q\"uote"), QStringLiteral("COMMUNITY")}) {
        c.setCommunity(bad);
        EXPECT_FALSE(c.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error)) << bad.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("The community may hold only"))) << error.toStdString();
    }
    c.setCommunity(QStringLiteral("good"));
    c.setPublicNetwork(QStringLiteral("0.0.0.0/0"));
    EXPECT_FALSE(c.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error));
    EXPECT_EQ(error, QStringLiteral("The network is not a CIDR network."));
    EXPECT_FALSE(QFile::exists(dropIn()));
    EXPECT_FALSE(c.readCommunityFromSharedDefaults().has_value());
}

TEST_F(ConfiguratorFixture, EnablerRunIsReportedOncePerStore)
{
    SnmpConfigurator c(environment());
    EXPECT_FALSE(c.hasCorvaneEnablerRun()) << "no run time";
    EXPECT_TRUE(shared.value(QStringLiteral("CorvaneEnablerLastCheckTime")).toDateTime().isValid());
    c.setCommunity(QStringLiteral("abc"));
    clock = clock.addSecs(10);
    c.storeConfigurationInSharedDefaults();
    clock = clock.addSecs(10);
    EXPECT_TRUE(c.hasCorvaneEnablerRun());
    EXPECT_FALSE(c.hasCorvaneEnablerRun());
    // A check at the very time of the run does not count as earlier.
    c.storeConfigurationInSharedDefaults();
    EXPECT_FALSE(c.hasCorvaneEnablerRun());
    // Empty shared text is still a community.
    shared.setValue(QStringLiteral("SharedLocalSnmpCommunity"), QString(""));
    EXPECT_EQ(c.readCommunityFromSharedDefaults(), QString(""));
}

TEST_F(ConfiguratorFixture, DeviceRecordsMergeByName)
{
    const QVariantMap other{{QStringLiteral("deviceName"), QStringLiteral("Other")},
                            {QStringLiteral("snmpCommunity"), QStringLiteral("o")}};
    store.setValue(QStringLiteral("EnabledDevices"), QVariantMap{{QStringLiteral("Other"), other},
                                                                 {QStringLiteral("Third"), other}});
    store.setValue(QStringLiteral("NewDevices"), QStringLiteral("not a dictionary"));
    SnmpConfigurator c(environment());
    c.setCommunity(QStringLiteral("abc"));
    c.storeConfigurationIniCloud();
    clock = clock.addSecs(60);
    c.storeConfigurationIniCloud();
    const QVariantMap enabled = store.dictionary(QStringLiteral("EnabledDevices"));
    EXPECT_EQ(enabled.size(), 3);
    EXPECT_EQ(enabled.value(QStringLiteral("Other")).toMap(), other);
    EXPECT_EQ(enabled.value(QStringLiteral("Desk")).toMap().value(QStringLiteral("lastUpdated")).toDateTime(), clock);
    EXPECT_EQ(store.dictionary(QStringLiteral("NewDevices")).keys(), QStringList{QStringLiteral("Desk")});
}

} // namespace
