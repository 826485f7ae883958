#pragma once

#include "NetworkInformation.h"
#include "ProcessInformation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KeyValueStore;
class UserDefaults;

// Makes this machine's own SNMP agent (Debian's snmpd) monitorable: reads the
// two community lines of Corvane's drop-in under snmpd's include directory,
// tells whether the agent runs and whether the lines still hold the
// placeholders, rewrites the drop-in and hands it to the root helper, and
// shares the configured community with the user's other Corvane programs.
class SnmpConfigurator
{
public:
    enum class Status { notStarted, startedNotConfigured, configuredLocalhostOnly, configuredNetwork };
    enum class ServiceCommand { start, startOnly, stop };

    static constexpr const char *SharedAppGroupIdentifier = "N4KD7WQ2LX.group.com.ostrel.corvane";
    static constexpr const char *SharedLocalSnmpCommunity = "SharedLocalSnmpCommunity";
    // The network the installed drop-in opened (absent: local only).
    static constexpr const char *SharedLocalSnmpNetwork = "SharedLocalSnmpNetwork";
    static constexpr const char *CorvaneEnablerLastRunTime = "CorvaneEnablerLastRunTime";
    static constexpr const char *CorvaneEnablerLastCheckTime = "CorvaneEnablerLastCheckTime";
    static constexpr const char *EnabledDevices = "EnabledDevices";
    static constexpr const char *NewDevices = "NewDevices";
    // Settings naming the agent's files (Debian defaults).
    static constexpr const char *SnmpConfigurationFilePathKey = "SnmpConfigurationFilePath";
    static constexpr const char *SnmpDropInDirectoryKey = "SnmpDropInDirectory";
    // The helper's command line (a list: program and options), replacing
    // pkexec and the installed helper. The helper refuses its path options
    // when run through pkexec, so this never widens what root does.
    static constexpr const char *SnmpAgentHelperCommandKey = "SnmpAgentHelperCommand";

    // What the configurator talks to; the defaults are the real machine.
    struct Environment {
        QString configurationPath = QStringLiteral("/etc/snmp/snmpd.conf");
        QString dropInDirectory = QStringLiteral("/etc/snmp/snmpd.conf.d");
        std::function<NetworkInformation::ActiveInterfaceInfo()> activeInterface = [] {
            return NetworkInformation::getActiveNetworkInterfaceInfo();
        };
        std::function<bool(const QString &)> processRunning = [](const QString &name) {
            return ProcessInformation::isProcessRunning(name);
        };
        // Whether Debian's snmpd is installed at all.
        std::function<bool()> agentInstalled = [] { return QFileInfo(QStringLiteral("/usr/sbin/snmpd")).isExecutable(); };
        // The helper's command line without its command word (pkexec and the helper).
        QStringList helperCommand;
        // Whether the agent on the address answers a GET with the community.
        std::function<bool(const QString &address, const QString &community)> agentAnswers;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        QString deviceName;                 // this machine's name; empty: the host name
        UserDefaults *sharedDefaults = nullptr;  // nullptr: the application-group suite
        KeyValueStore *keyValueStore = nullptr;  // the device records' store
        // Without keyValueStore: the user's own store (KeyValueStore's
        // default path), or no device records when false.
        bool userKeyValueStore = false;
    };

    // The machine's own environment: settings of the standard domain, pkexec
    // and the installed helper.
    static Environment systemEnvironment();

    SnmpConfigurator();
    explicit SnmpConfigurator(Environment environment);
    ~SnmpConfigurator();

    QString dropInPath() const;

    // True when the fields are current (read now or earlier); false (logged)
    // when the drop-in cannot be read. A drop-in this user may not read (the
    // helper leaves it to root and the agent) is taken to be the one shared
    // after the last install the agent answered, when there is one.
    bool readConfiguredSnmpdProperties(bool force = false);
    bool hasReadConfiguredSnmpdProperties() const { return hasRead_; }

    const std::optional<QString> &networkAddrAndSubnetBits() const { return networkAddrAndSubnetBits_; }
    const std::optional<QString> &ipAddress() const { return ipAddress_; }
    const std::optional<QString> &community() const { return community_; }
    const std::optional<QString> &publicNetwork() const { return publicNetwork_; }
    const std::optional<QString> &publicCommunity() const { return publicCommunity_; }
    void setCommunity(const std::optional<QString> &community) { community_ = community; }
    void setPublicNetwork(const std::optional<QString> &network) { publicNetwork_ = network; }
    bool storeConfigurationInIcloud() const { return storeInKeyValueStore_; }
    void setStoreConfigurationInIcloud(bool store) { storeInKeyValueStore_ = store; }

    // Configured only when the drop-in was read, its localhost line holds a
    // valid community and its network line is either the placeholder (local
    // only) or a valid network with a valid community.
    bool snmpdConfigured() const;
    bool snmpdStarted() const;
    bool isNonLocalAccessEnabled() const;
    void setNonLocalAccessEnabled(bool enabled);
    Status status() const;
    QString configurationStateText() const;
    QString processStateText() const;
    // The images beside the two texts: "icon_ok" or "icon_exclamation".
    QString configurationStateImage() const;
    QString processStateImage() const;

    // The agent's state as the enabler and the preferences show it: not
    // installed, installed but stopped, running, running with Corvane's
    // community (this computer only, or the network too).
    bool snmpdInstalled() const;
    QString agentStateText() const;
    // A status bullet: grey (not installed), red (stopped), yellow (running
    // without Corvane's community), green (running with it).
    QString agentStateImage() const;

    // The drop-in this configurator would install: the current one (or the
    // stock text when there is none) with the two lines rewritten.
    QString createNewSnmpdConfiguration() const;
    // Where the installed agent must answer: this machine's address when
    // other devices may read it, else 127.0.0.1.
    QString agentAddress() const;

    // Runs the root helper. For start: succeeds only when the helper exited
    // 0 and the agent answers a GET with the new community; only then is the
    // community shared. error gets the helper's message. Blocks.
    bool controlSnmpd(ServiceCommand command, QString *error = nullptr);

    // A copy may read the shared suite and the keychain on a worker thread
    // (its sharedDefaults must outlive that read).
    const Environment &environment() const { return env_; }

    // The application-group suite and the device records. The community
    // itself is shared through the keychain (account
    // "SharedLocalSnmpCommunity"), the rest through the suite. Reading the
    // community asks the keychain (a synchronous D-Bus round trip) each time,
    // so it is for user actions and start-up, or for a worker thread; a
    // clear community an earlier version left in the suite moves to the
    // keychain on reading.
    void storeConfigurationInSharedDefaults();
    bool hasCorvaneEnablerRun();
    std::optional<QString> readCommunityFromSharedDefaults();
    void storeConfigurationIniCloud();
    // The same two reads of the suite, without a configurator (which reads
    // the drop-in and the network when it is made): only the environment's
    // suite and clock are used.
    static bool hasCorvaneEnablerRun(const Environment &environment);
    static std::optional<QString> readCommunityFromSharedDefaults(const Environment &environment);

    // A device record for logs, its community redacted.
    static QString describeRecord(const QVariantMap &record);

private:
    static UserDefaults &suite(const Environment &environment);
    // The drop-in the shared community and network stand for.
    std::optional<QString> installedDropIn();

    Environment env_;
    std::unique_ptr<ProcessInformation> processInformation_;
    bool hasRead_ = false;
    bool lastReadOk_ = false;
    std::optional<QString> networkAddrAndSubnetBits_;
    std::optional<QString> ipAddress_;
    std::optional<QString> community_;
    std::optional<QString> publicNetwork_;
    std::optional<QString> publicCommunity_;
    bool storeInKeyValueStore_ = true;
};
