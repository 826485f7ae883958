/*
 * Drives SnmpConfigurator against a temporary snmpd.conf, drop-in folder, settings suite and
 * key-value store, and checks what it reports, installs and shares. A fixture hands out an
 * environment whose callbacks read the fixture's own fields, so a test changes the interface, the
 * process state, the agent's answer or the time between calls without building a new configurator.
 * The community travels from setCommunity through the helper and the agent check into the
 * keychain, while the suite receives the run time. The keychain is state that outlives a test, so
 * the fixture deletes the shared item before each one. Cases that need a second program or a
 * failing keychain run in child processes, which take their input from environment variables.
 */
#include "ChildTest.h"
#include "EnablerTestFiles.h"
#include "KeyValueStore.h"
#include "Keychain.h"
#include "LogCapture.h"
#include "PropertyList.h"
#include "SnmpConfigurator.h"
#include "SnmpdDropIn.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// The keychain account under which the community is shared. Taking it from the class keeps the
// fixture's clean-up and the direct keychain checks on the same item the configurator uses.
const QString SharedAccount = QLatin1String(SnmpConfigurator::SharedLocalSnmpCommunity);

// Only the throw-away session of run-isolated.sh, never the user's own keyring.
bool haveSecretService()
{
    // The three conditions must hold together: a session bus, the variable of the isolated run,
    // and no request to do without a keyring. The fixture deletes the shared item in SetUp, so
    // accepting an ordinary session here would cost the user the stored community.
    return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()
           && !qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty() && qEnvironmentVariable("CORVANE_NO_KEYRING").isEmpty();
}

// The community as the user's other programs find it: in the Secret
// Service itself, not in what this run keeps in memory.
std::optional<QString> communityInTheService()
{
    // Without forgetting first, readSecret could answer from this process's memory and the check
    // would pass even if nothing had reached the service.
    Keychain::instance().forgetMemoryForTesting();
    return Keychain::instance().readSecret(SharedAccount);
}

// The shared community lives in the session's keychain: every test starts
// without one (the keychain outlives the test's folder).
class ConfiguratorFixture : public ::testing::Test
{
protected:
    // Builds the smallest installation the helper can work on: a main configuration, its drop-in
    // folder and a systemctl that succeeds. A skip or a failed assertion here keeps the test body
    // from running, so a test may rely on all of it being present.
    void SetUp() override
    {
        // This check has to come before any keychain call, because the lines after it delete the
        // shared item.
        if (!haveSecretService())
            GTEST_SKIP() << "no Secret Service on a throw-away session bus (run the tests through run-isolated.sh)";
        // Memory is dropped before the delete so that a community remembered from the previous
        // test cannot answer reads in this one.
        Keychain::instance().forgetMemoryForTesting();
        ASSERT_TRUE(Keychain::instance().deleteSecret(SharedAccount));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("snmpd.conf.d")));
        // The main file holds nothing but the includeDir line, so any community in this
        // installation comes from the drop-in.
        writeFile(dir.filePath(QStringLiteral("snmpd.conf")),
                  "includeDir " + dir.filePath(QStringLiteral("snmpd.conf.d")).toUtf8() + "\n");
        // Reports success for any command and starts nothing. Whether the agent seems to run or to
        // answer is decided by the fixture's fields instead.
        writeFile(dir.filePath(QStringLiteral("systemctl")), "#!/bin/sh\nexit 0\n");
        // Opening a file for writing does not make it executable, so the permission is set
        // separately; the helper could not start the script otherwise.
        QFile::setPermissions(dir.filePath(QStringLiteral("systemctl")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // An ASSERT returns from the function it stands in, so a failed open ends this helper and
    // marks the test as failed, but the caller carries on. The macro also requires the return type
    // to stay void.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void writeDropIn(const QByteArray &bytes) { writeFile(dropIn(), bytes); }
    QString dropIn() const { return dir.filePath(QStringLiteral("snmpd.conf.d/corvane.conf")); }

    // Each call gives a new environment, yet all of them point at the same fixture fields, suite
    // and store. Two configurators built from two calls therefore act like two runs of the program
    // on one machine. Neither may outlive the fixture, since the callbacks hold this and the
    // pointers refer to its members.
    SnmpConfigurator::Environment environment()
    {
        SnmpConfigurator::Environment env;
        env.configurationPath = dir.filePath(QStringLiteral("snmpd.conf"));
        env.dropInDirectory = dir.filePath(QStringLiteral("snmpd.conf.d"));
        env.activeInterface = [this] { return network; };
        // The field is read at call time, and it answers for the name snmpd alone; asking about
        // another process gives false.
        env.processRunning = [this](const QString &name) { return name == QLatin1String("snmpd") && running; };
        // The helper binary is real, but its configuration, drop-in folder and systemctl are
        // redirected into the temporary folder, so an install leaves the machine's own agent setup
        // alone.
        env.helperCommand = {QStringLiteral(CORVANE_AGENT_HELPER_BINARY), QStringLiteral("--config"), env.configurationPath,
                             QStringLiteral("--dropin-dir"), env.dropInDirectory, QStringLiteral("--systemctl"),
                             dir.filePath(QStringLiteral("systemctl")), QStringLiteral("--agent-port"), QStringLiteral("0")};
        // Takes the place of a query to the agent. It records the community it was asked with, so
        // a test can tell that the new one was checked, and returns whatever the test put in
        // agentAnswers.
        env.agentAnswers = [this](const QString &, const QString &community) {
            answeredWith = community;
            return agentAnswers;
        };
        env.now = [this] { return clock; };
        env.deviceName = QStringLiteral("Desk");
        env.sharedDefaults = &shared;
        env.keyValueStore = &store;
        return env;
    }

    // Must stay declared before shared and store: members are initialised in declaration order,
    // and both build their paths from this folder. In reverse order of destruction the folder also
    // goes after them.
    QTemporaryDir dir;
    NetworkInformation::ActiveInterfaceInfo network{QStringLiteral("192.168.1.7"), QStringLiteral("255.255.255.0"), 24,
                                                    QStringLiteral("192.168.1.0")};
    bool running = true;
    bool agentAnswers = true;
    QString answeredWith;
    // A fixed time that moves when a test moves it, so stored times can be compared exactly.
    QDateTime clock = QDateTime(QDate(2026, 12, 19), QTime(12, 0), Qt::UTC);
    UserDefaults shared{dir.filePath(QStringLiteral("group.plist"))};
    KeyValueStore store{dir.filePath(QStringLiteral("kvs.plist"))};
};

// The placeholders of the stock text are read back as values, but they must not count as a
// configuration. The same configurator then reports notStarted once running is cleared, which
// shows that the process state is asked for anew and not kept from construction.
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

// The agent's state as the enabler's pages show it, from not installed to
// running with Corvane's community; a drop-in of an earlier version (the
// names "local" and "mynetwork") still counts and is rewritten with ours.
TEST_F(ConfiguratorFixture, TheAgentsStateFromNotInstalledToRunningWithTheCommunity)
{
    // The local line carries a real community while the network line still has both placeholders,
    // so this file must count as configured for this computer only.
    const QByteArray earlier = "com2sec local     localhost       0ld\ncom2sec mynetwork NETWORK/24       COMMUNITY\n";
    struct Case {
        const char *name;
        bool installed;
        bool running;
        QByteArray dropIn; // empty: none
        const char *text;
        const char *image;
        const char *process;
        const char *configuration;
    };
    // The rows keep two questions apart: the process columns follow running, and the configuration
    // column follows the drop-in. A stopped agent with a valid drop-in is therefore "Not Running"
    // and "Configured" at once, with a red bullet.
    const Case cases[] = {
        {"not installed", false, false, {}, "The SNMP agent (snmpd) is not installed.", "icon_grey_bullet",
         "Not Running", "Not configured"},
        {"installed, stopped", true, false, SnmpdDropIn::forCommunity(QStringLiteral("abc"), std::nullopt).toUtf8(),
         "The SNMP agent is installed but not running.", "icon_red_bullet", "Not Running", "Configured"},
        {"running without a drop-in", true, true, {}, "The SNMP agent is running without Corvane's community.",
         "icon_yellow_bullet", "Running", "Not configured"},
        {"running with the placeholders", true, true, SnmpdDropIn::stockText().toUtf8(),
         "The SNMP agent is running without Corvane's community.", "icon_yellow_bullet", "Running", "Not configured"},
        {"running, this computer only", true, true, SnmpdDropIn::forCommunity(QStringLiteral("abc"), std::nullopt).toUtf8(),
         "The SNMP agent is running with Corvane's community, for this computer only.", "icon_green_bullet", "Running",
         "Configured"},
        {"running, an earlier version's names", true, true, earlier,
         "The SNMP agent is running with Corvane's community, for this computer only.", "icon_green_bullet", "Running",
         "Configured"},
        {"running, network too", true, true,
         SnmpdDropIn::forCommunity(QStringLiteral("abc"), QStringLiteral("192.168.1.0/24"), QStringLiteral("192.168.1.7"))
             .toUtf8(),
         "The SNMP agent is running with Corvane's community, for this computer and the network 192.168.1.0/24.",
         "icon_green_bullet", "Running", "Configured"},
    };
    for (const Case &c : cases) {
        // The folder is shared by all rows, so the previous row's drop-in has to go first;
        // otherwise a row without one would see its predecessor's community.
        QFile::remove(dropIn());
        if (!c.dropIn.isEmpty())
            writeDropIn(c.dropIn);
        running = c.running;
        SnmpConfigurator::Environment env = environment();
        // Replaces the one answer that environment() leaves at its default. The reference to the
        // row is valid because the configurator ends with the same loop pass.
        env.agentInstalled = [&c] { return c.installed; };
        SnmpConfigurator configurator(env);
        EXPECT_EQ(configurator.agentStateText(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(configurator.agentStateImage(), QLatin1String(c.image)) << c.name;
        EXPECT_EQ(configurator.processStateText(), QLatin1String(c.process)) << c.name;
        EXPECT_EQ(configurator.processStateImage(), c.running ? QLatin1String("icon_ok") : QLatin1String("icon_exclamation"))
            << c.name;
        EXPECT_EQ(configurator.configurationStateText(), QLatin1String(c.configuration)) << c.name;
        // Compared with snmpdConfigured() and not with a column, so this checks that icon and
        // state agree; the text above is what ties the state to the row.
        EXPECT_EQ(configurator.configurationStateImage(),
                  configurator.snmpdConfigured() ? QLatin1String("icon_ok") : QLatin1String("icon_exclamation"))
            << c.name;
    }
    // The earlier version's drop-in is installed again with Corvane's names.
    writeDropIn(earlier);
    // A new configurator has to read the earlier names itself. The community 0ld is kept, and the
    // placeholder network becomes nullopt, so no network is opened by the rewrite.
    SnmpConfigurator again(environment());
    EXPECT_EQ(again.createNewSnmpdConfiguration(), SnmpdDropIn::forCommunity(QStringLiteral("0ld"), std::nullopt));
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
    // Returns true because an earlier read succeeded, not because the file was read now: the
    // community is still abc although the file already says def.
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
    // Capturing starts before the configurator exists, so an error logged during its construction
    // is caught as well.
    LogCapture log;
    SnmpConfigurator c(environment());
    EXPECT_FALSE(c.hasReadConfiguredSnmpdProperties());
    EXPECT_FALSE(c.snmpdConfigured());
    EXPECT_FALSE(c.isNonLocalAccessEnabled());
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("An error occured opening '") + dropIn() + QStringLiteral("': ")));
    // The next read without force tries again.
    writeDropIn(SnmpdDropIn::forCommunity(QStringLiteral("abc"), std::nullopt).toUtf8());
    // A failed read is not remembered as done, so force is not needed once the file has appeared.
    EXPECT_TRUE(c.readConfiguredSnmpdProperties(false));
    EXPECT_TRUE(c.snmpdConfigured());
}

TEST_F(ConfiguratorFixture, NoPrimaryInterfaceKeepsThePlaceholderNetwork)
{
    // An interface without addresses and with prefix length 0 describes a machine that has no
    // primary connection.
    network = {QString(), QString(), 0, QString()};
    writeDropIn(SnmpdDropIn::forCommunity(QStringLiteral("abc"), QStringLiteral("10.0.0.0/24")).toUtf8());
    SnmpConfigurator c(environment());
    EXPECT_FALSE(c.networkAddrAndSubnetBits().has_value());
    c.setNonLocalAccessEnabled(true);
    EXPECT_EQ(c.publicNetwork(), QStringLiteral("NETWORK/24"));
    // Building the network from the empty interface would give a prefix of 0, which matches every
    // address. The placeholder must stay instead, and with it the community placeholder on the
    // network line, although access was asked for and abc is set.
    EXPECT_FALSE(c.createNewSnmpdConfiguration().contains(QStringLiteral("/0")));
    EXPECT_TRUE(c.createNewSnmpdConfiguration().contains(QStringLiteral("com2sec corvaneNetwork NETWORK/24       COMMUNITY")));
}

TEST_F(ConfiguratorFixture, StartInstallsAndSharesOnlyWhenTheAgentAnswers)
{
    SnmpConfigurator c(environment());
    c.setCommunity(QStringLiteral("n3w.Community"));
    QString error;
    // The helper and its systemctl succeed here, so the failure comes from the agent check alone.
    // Sharing has to wait for that check, or other programs would pick up a community the agent
    // does not accept.
    agentAnswers = false;
    EXPECT_FALSE(c.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error));
    EXPECT_EQ(error, QStringLiteral("The agent does not answer on 127.0.0.1 with the new community."));
    EXPECT_FALSE(c.readCommunityFromSharedDefaults().has_value()) << "never shared after a failed check";

    agentAnswers = true;
    LogCapture log;
    ASSERT_TRUE(c.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error)) << error.toStdString();
    EXPECT_EQ(answeredWith, QStringLiteral("n3w.Community"));
    EXPECT_EQ(c.readCommunityFromSharedDefaults(), QStringLiteral("n3w.Community"));
    // Shared through the keychain; the suite keeps the rest, never the community.
    EXPECT_EQ(communityInTheService(), QStringLiteral("n3w.Community"));
    // The static form needs no configurator, so it shows that the community can be found from the
    // environment's stores alone.
    EXPECT_EQ(SnmpConfigurator::readCommunityFromSharedDefaults(environment()), QStringLiteral("n3w.Community"));
    const QByteArray suiteFile = EnablerTestFiles::read(shared.filePath());
    // EnablerTestFiles::read returns empty bytes when the file cannot be opened, and the search
    // below would then pass without having looked at anything.
    EXPECT_FALSE(suiteFile.isEmpty());
    EXPECT_FALSE(suiteFile.contains("n3w.Community")) << suiteFile.toStdString();
    // The run time is the fixture's clock, read back from the file itself and not through the
    // UserDefaults object that wrote it.
    EXPECT_EQ(PropertyList::readFile(shared.filePath()).toMap().value(QStringLiteral("CorvaneEnablerLastRunTime")).toDateTime(),
              clock);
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
    // Neither call reports an error; each returns the previous id whether or not it changed
    // anything. Callers therefore compare current() with the user they wanted before relying on
    // the switch.
    FileAccessAs(uid_t uid, gid_t gid)
    {
        ::setfsgid(gid);
        ::setfsuid(uid);
    }
    // Goes back to root, not to the ids found at construction, so the class fits a process that
    // started as root. It also runs when an ASSERT leaves the test early, and it runs before the
    // fixture is destroyed, so the temporary folder is removed as root.
    ~FileAccessAs()
    {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    // The id -1 is invalid, so this call changes nothing and returns the identity in force; there
    // is no separate call for asking.
    static uid_t current() { return uid_t(::setfsuid(uid_t(-1))); }
};

// The helper leaves the drop-in to root and the agent. The user's programs
// then go by the community and network shared when the agent answered.
TEST_F(ConfiguratorFixture, AUserWhoMayNotReadTheDropInGoesByTheSharedCopy)
{
    // Without root, the thread could not take on another user's file access and the drop-in could
    // not be made unreadable to that user.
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
    // Both rows run in the same folder, so the second also shows that an opened network and a new
    // community replace what the first one shared.
    for (const Case &c : cases) {
        FileAccessAs user(nobody->pw_uid, nobody->pw_gid);
        // If the switch had silently failed, the thread would still read as root and the checks
        // below would say nothing about a user.
        ASSERT_EQ(FileAccessAs::current(), nobody->pw_uid);
        {
            SnmpConfigurator c1(environment());
            c1.setCommunity(c.community);
            c1.setNonLocalAccessEnabled(c.network);
            QString error;
            ASSERT_TRUE(c1.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error)) << c.name << ": "
                                                                                          << error.toStdString();
            // Establishes that the drop-in is closed to this user. The successful reads that
            // follow can then come from the shared copy alone.
            QFile direct(dropIn());
            EXPECT_FALSE(direct.open(QIODevice::ReadOnly)) << c.name << ": the user reads the community from the file";
            EXPECT_TRUE(c1.readConfiguredSnmpdProperties(true)) << c.name;
            EXPECT_TRUE(c1.snmpdConfigured()) << c.name;
            EXPECT_EQ(c1.status(), c.status) << c.name;
        }
        // The next run of the program sees the same.
        Keychain::instance().forgetMemoryForTesting();
        LogCapture log;
        // This configurator was never given a community or a network, so everything it reports has
        // to come from what the previous one shared.
        SnmpConfigurator next(environment());
        EXPECT_TRUE(next.hasReadConfiguredSnmpdProperties()) << c.name;
        EXPECT_EQ(next.community(), c.community) << c.name;
        EXPECT_EQ(next.isNonLocalAccessEnabled(), c.network) << c.name;
        EXPECT_EQ(next.status(), c.status) << c.name;
        // An install from a new run must write the same text again. If the shared copy lost the
        // network, the second row would fall back to this computer only.
        EXPECT_EQ(next.createNewSnmpdConfiguration(),
                  c.network ? SnmpdDropIn::forCommunity(c.community, QStringLiteral("192.168.1.0/24"),
                                                        QStringLiteral("192.168.1.7"))
                            : SnmpdDropIn::forCommunity(c.community, std::nullopt))
            << c.name << ": installing again keeps what the user chose";
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(c.community)) << line.toStdString();
    }

    // Without a shared copy there is nothing to go by: not configured.
    FileAccessAs user(nobody->pw_uid, nobody->pw_gid);
    // Takes away the community the loop shared while the unreadable drop-in stays in place, so
    // both sources are now closed to the user.
    ASSERT_TRUE(Keychain::instance().deleteSecret(SharedAccount));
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
    // The first two break the allowed characters. The third is well formed, but it is the stock
    // text's placeholder and would read back as not configured, so it is refused with the same
    // message.
    for (const QString &bad : {QStringLiteral("with space"), QStringLiteral("q\"uote"), QStringLiteral("COMMUNITY")}) {
        c.setCommunity(bad);
        EXPECT_FALSE(c.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error)) << bad.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("The community may hold only"))) << error.toStdString();
    }
    c.setCommunity(QStringLiteral("good"));
    // The community is valid now, so this refusal is due to the network, a range that would cover
    // every address.
    c.setPublicNetwork(QStringLiteral("0.0.0.0/0"));
    EXPECT_FALSE(c.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error));
    EXPECT_EQ(error, QStringLiteral("The network is not a CIDR network."));
    // No drop-in after four refused starts shows that the values were stopped before the helper
    // wrote anything; nothing was shared either.
    EXPECT_FALSE(QFile::exists(dropIn()));
    EXPECT_FALSE(c.readCommunityFromSharedDefaults().has_value());
}

// Asking is not free of effects: each call stores the time of the check, and a run counts when it
// is later than the previous check. Here the first check is at 12:00:00, the run at 12:00:10 and
// the next check at 12:00:20, which reports it. The check after that finds 12:00:20 stored, later
// than the run, and answers false.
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
    ASSERT_TRUE(Keychain::instance().writeSecret(SharedAccount, QString("")));
    // An optional holding empty text differs from nullopt, which stands for nothing shared.
    // Callers must test has_value() and not the length of the text.
    EXPECT_EQ(c.readCommunityFromSharedDefaults(), QString(""));
}

// The enabler is a program of its own: what it shares later is what the
// next read here answers, never what this program read before.
TEST(DISABLED_SharedCommunityOtherProgramChild, SharesTheCommunity)
{
    // Plays the other program. The DISABLED_ prefix keeps it out of an ordinary run, where its
    // variables would be missing; the parent test starts it by name. It opens the parent's suite
    // file through an object of its own, as a separate program would.
    UserDefaults shared(qEnvironmentVariable("CORVANE_TEST_SUITE"));
    SnmpConfigurator::Environment env;
    env.dropInDirectory = qEnvironmentVariable("CORVANE_TEST_DROPIN_DIR");
    env.activeInterface = [] { return NetworkInformation::ActiveInterfaceInfo{}; };
    env.sharedDefaults = &shared;
    SnmpConfigurator other(env);
    other.setCommunity(qEnvironmentVariable("CORVANE_TEST_COMMUNITY"));
    other.storeConfigurationInSharedDefaults();
    EXPECT_EQ(Keychain::instance().readSecret(SharedAccount), qEnvironmentVariable("CORVANE_TEST_COMMUNITY"));
}

TEST_F(ConfiguratorFixture, AReaderSeesWhatAnotherProgramSharedLast)
{
    // The same configurator reads before and after the child has shared a second community. The
    // keychain memory is deliberately not forgotten in between: a value kept from the first read
    // would show up as first.Community at the end.
    SnmpConfigurator c(environment());
    c.setCommunity(QStringLiteral("first.Community"));
    c.storeConfigurationInSharedDefaults();
    EXPECT_EQ(c.readCommunityFromSharedDefaults(), QStringLiteral("first.Community"));
    EXPECT_EQ(SnmpConfigurator::readCommunityFromSharedDefaults(environment()), QStringLiteral("first.Community"));

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("CORVANE_TEST_SUITE"), shared.filePath());
    extra.insert(QStringLiteral("CORVANE_TEST_DROPIN_DIR"), dir.filePath(QStringLiteral("snmpd.conf.d")));
    extra.insert(QStringLiteral("CORVANE_TEST_COMMUNITY"), QStringLiteral("second.Community"));
    ChildTest::run(QStringLiteral("DISABLED_SharedCommunityOtherProgramChild.*"), extra);
    EXPECT_EQ(c.readCommunityFromSharedDefaults(), QStringLiteral("second.Community"));
    EXPECT_EQ(SnmpConfigurator::readCommunityFromSharedDefaults(environment()), QStringLiteral("second.Community"));
    const QByteArray suiteFile = EnablerTestFiles::read(shared.filePath());
    EXPECT_FALSE(suiteFile.contains("first.Community") || suiteFile.contains("second.Community"))
        << suiteFile.toStdString();
}

// An earlier version kept the community in the clear in the suite.
QVariantMap oldSuite(const QString &community, const QDateTime &lastRun)
{
    // The check lies 60 seconds before the run, so the record describes a run that has not been
    // reported yet. Tests also use this map as the expected content of the file.
    return {{QStringLiteral("SharedLocalSnmpCommunity"), community},
            {QStringLiteral("SharedLocalSnmpNetwork"), QStringLiteral("192.168.1.0/24")},
            {QStringLiteral("CorvaneEnablerLastRunTime"), lastRun},
            {QStringLiteral("CorvaneEnablerLastCheckTime"), lastRun.addSecs(-60)}};
}

TEST_F(ConfiguratorFixture, AClearCommunityOfAnEarlierVersionMovesToTheKeychainOnFirstRead)
{
    // An empty optional means that the keychain item is deleted before the read, not that it holds
    // empty text. In the second row both places have a community and the clear one must win.
    const struct {
        const char *name;
        QString clear;
        std::optional<QString> inKeychain; // before the read
    } cases[] = {
        {"nothing in the keychain", QStringLiteral("0ld.Community-1"), std::nullopt},
        {"the clear copy is newer than the keychain item", QStringLiteral("0ld.Community-2"),
         QStringLiteral("0lder.Community")},
        {"empty text", QString(""), std::nullopt},
    };
    for (const auto &c : cases) {
        // The memory is cleared first, so what the previous row left there cannot stand in for the
        // state this row sets up.
        Keychain::instance().forgetMemoryForTesting();
        ASSERT_TRUE(c.inKeychain ? Keychain::instance().writeSecret(SharedAccount, *c.inKeychain)
                                 : Keychain::instance().deleteSecret(SharedAccount))
            << c.name;
        // Written straight to disk, past the fixture's UserDefaults object, as an earlier
        // version's file would be found.
        ASSERT_TRUE(PropertyList::writeFileAtomically(shared.filePath(), oldSuite(c.clear, clock))) << c.name;

        LogCapture log;
        // This read does the move: it returns the clear text, puts it in the keychain and removes
        // its key from the file, leaving the other entries alone.
        EXPECT_EQ(SnmpConfigurator::readCommunityFromSharedDefaults(environment()), c.clear) << c.name;
        EXPECT_EQ(communityInTheService(), c.clear) << c.name;
        const QVariantMap onDisk = PropertyList::readFile(shared.filePath()).toMap();
        EXPECT_FALSE(onDisk.contains(QStringLiteral("SharedLocalSnmpCommunity"))) << c.name;
        // Every byte array contains the empty one, so the search would fail for the row with empty
        // text; that row rests on the missing key checked above.
        if (!c.clear.isEmpty()) {
            EXPECT_FALSE(EnablerTestFiles::read(shared.filePath()).contains(c.clear.toUtf8())) << c.name;
        }
        QVariantMap rest = oldSuite(c.clear, clock);
        rest.remove(QStringLiteral("SharedLocalSnmpCommunity"));
        EXPECT_EQ(onDisk, rest) << c.name << ": the rest of the suite is kept";
        // Read again (and by a configurator going by the shared copy): from the keychain.
        SnmpConfigurator next(environment());
        EXPECT_EQ(next.readCommunityFromSharedDefaults(), c.clear) << c.name;
        // The empty community is let through for the same reason: each log line contains empty
        // text.
        for (const QString &line : log.lines())
            EXPECT_TRUE(c.clear.isEmpty() || !line.contains(c.clear)) << c.name << ": " << line.toStdString();
    }
}

// Runs with a session bus that does not exist: every keychain request fails.
TEST(DISABLED_SharedCommunityWithoutKeychainChild, TheClearCopyStaysUntilTheKeychainTakesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UserDefaults shared(dir.filePath(QStringLiteral("group.plist")));
    // The parent passes a fresh UUID, so a hit for either community in the file or the log cannot
    // be a chance match with other text.
    const QString tag = qEnvironmentVariable("CORVANE_TEST_TAG");
    const QString oldCommunity = QStringLiteral("0ld-") + tag;
    const QString newCommunity = QStringLiteral("n3w-") + tag;
    const QDateTime lastRun(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
    ASSERT_TRUE(PropertyList::writeFileAtomically(shared.filePath(), oldSuite(oldCommunity, lastRun)));
    SnmpConfigurator::Environment env;
    env.dropInDirectory = dir.path();
    env.activeInterface = [] { return NetworkInformation::ActiveInterfaceInfo{}; };
    env.sharedDefaults = &shared;
    env.now = [] { return QDateTime(QDate(2026, 12, 19), QTime(12, 0), Qt::UTC); };
    LogCapture log;

    // Answered from the file, which keeps it, read after read.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(SnmpConfigurator::readCommunityFromSharedDefaults(env), oldCommunity) << "read " << read;
        EXPECT_EQ(PropertyList::readFile(shared.filePath()).toMap(), oldSuite(oldCommunity, lastRun)) << "read " << read;
    }
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("stays in the shared settings until the keychain can take it")));

    // A new community never reaches the file; the stale clear one leaves it;
    // this run answers the new one from memory.
    SnmpConfigurator c(env);
    c.setCommunity(newCommunity);
    c.storeConfigurationInSharedDefaults();
    const QByteArray file = EnablerTestFiles::read(shared.filePath());
    EXPECT_FALSE(file.contains(newCommunity.toUtf8())) << file.toStdString();
    EXPECT_FALSE(file.contains(oldCommunity.toUtf8())) << file.toStdString();
    // Storing still records the run time; the failing keychain does not stop the rest of the suite
    // from being written.
    EXPECT_TRUE(PropertyList::readFile(shared.filePath()).toMap().contains(QStringLiteral("CorvaneEnablerLastRunTime")));
    EXPECT_EQ(c.readCommunityFromSharedDefaults(), newCommunity);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(oldCommunity) || line.contains(newCommunity)) << line.toStdString();
}

TEST(SharedCommunityWithoutKeychain, TheFileKeepsAnOldClearCommunityAndGetsNoNewOne)
{
    if (qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty())
        GTEST_SKIP() << "run the tests through tests/support/run-isolated.sh (it makes a throw-away home)";
    // The missing service has to be set up in a child's environment, as this process and its other
    // tests go on using the working session bus.
    QProcessEnvironment extra = ChildTest::withoutSecretService();
    extra.insert(QStringLiteral("CORVANE_TEST_TAG"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    ChildTest::run(QStringLiteral("DISABLED_SharedCommunityWithoutKeychainChild.*"), extra);
}

TEST_F(ConfiguratorFixture, DeviceRecordsMergeByName)
{
    const QVariantMap other{{QStringLiteral("deviceName"), QStringLiteral("Other")},
                            {QStringLiteral("snmpCommunity"), QStringLiteral("o")}};
    // Two foreign records are present before the first store, so the final size of 3 means both
    // were kept and Desk was added once.
    store.setValue(QStringLiteral("EnabledDevices"), QVariantMap{{QStringLiteral("Other"), other},
                                                                 {QStringLiteral("Third"), other}});
    // A value of the wrong type must not stop the store; it is replaced by a dictionary that holds
    // Desk.
    store.setValue(QStringLiteral("NewDevices"), QStringLiteral("not a dictionary"));
    SnmpConfigurator c(environment());
    c.setCommunity(QStringLiteral("abc"));
    c.storeConfigurationIniCloud();
    // The second store comes a minute later, at 12:01:00. The record must carry that time, which
    // shows that a known name is overwritten and not left as it was.
    clock = clock.addSecs(60);
    c.storeConfigurationIniCloud();
    const QVariantMap enabled = store.dictionary(QStringLiteral("EnabledDevices"));
    EXPECT_EQ(enabled.size(), 3);
    EXPECT_EQ(enabled.value(QStringLiteral("Other")).toMap(), other);
    EXPECT_EQ(enabled.value(QStringLiteral("Desk")).toMap().value(QStringLiteral("lastUpdated")).toDateTime(), clock);
    EXPECT_EQ(store.dictionary(QStringLiteral("NewDevices")).keys(), QStringList{QStringLiteral("Desk")});
}

} // namespace
