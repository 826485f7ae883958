/*
 * Holds the wanted and the last read configuration of the local SNMP agent, describes its state in
 * texts and icons, and applies changes through the privileged helper. The constructor finds the
 * current network and then reads the drop-in, falling back to the shared copy when the file is
 * closed to the user. controlSnmpd() checks the values, runs the helper and, after an install,
 * probes the agent before sharing the community and network with the user's other programs. That
 * sharing feeds the fallback read, so it must follow a confirmed install. The system is reached
 * through callbacks and paths in an Environment, which a caller may replace.
 */
#include "SnmpConfigurator.h"

#include "AgentHelper.h"
#include "AgentProbe.h"
#include "HelperProgramLocator.h"
#include "KeyValueStore.h"
#include "Keychain.h"
#include "SnmpdDropIn.h"
#include "SystemLog.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

// The placeholders stand for closed network access. The code below compares against them instead
// of keeping a flag, so they must be the same values that SnmpdDropIn writes.
const QString placeholderCommunity = QLatin1String(SnmpdDropIn::PlaceholderCommunity);
const QString placeholderNetwork = QLatin1String(SnmpdDropIn::PlaceholderNetwork);

} // namespace

// Settings replace a value only when they are not empty, so a blank setting leaves the default
// that Environment already has.
SnmpConfigurator::Environment SnmpConfigurator::systemEnvironment()
{
    Environment env;
    UserDefaults &defaults = UserDefaults::standard();
    const QString configuration = defaults.value(QLatin1String(SnmpConfigurationFilePathKey)).toString();
    if (!configuration.isEmpty())
        env.configurationPath = configuration;
    const QString dropIn = defaults.value(QLatin1String(SnmpDropInDirectoryKey)).toString();
    if (!dropIn.isEmpty())
        env.dropInDirectory = dropIn;
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    // The installed helper (the one the polkit action names), else this
    // build tree's.
    const QString helperProgram = HelperProgramLocator::locateOrInstalled(HelperProgramLocator::Program::agentHelper);
    // The first element is the program and the rest are its leading arguments; controlSnmpd()
    // appends the command word after them. The fixed pkexec path gives a later launch something to
    // report when the search finds nothing.
    env.helperCommand = {pkexec.isEmpty() ? QStringLiteral("/usr/bin/pkexec") : pkexec, helperProgram};
    // This setting replaces the entire command, pkexec included, and not just the helper's path.
    const QStringList helper = defaults.value(QLatin1String(SnmpAgentHelperCommandKey)).toStringList();
    if (!helper.isEmpty() && !helper.first().isEmpty())
        env.helperCommand = helper;
    // Device records go to the user's key-value store, where the assistant's
    // device list and the new-device offers read them.
    env.userKeyValueStore = true;
    env.agentAnswers = [](const QString &address, const QString &community) {
        return AgentProbe::answers(address, community);
    };
    return env;
}

SnmpConfigurator::SnmpConfigurator() : SnmpConfigurator(systemEnvironment()) {}

// The network must be worked out before the drop-in is read, because the read calls
// setNonLocalAccessEnabled(), which uses it. A missing interface callback gives an empty result
// and therefore no network.
SnmpConfigurator::SnmpConfigurator(Environment environment)
    : env_(std::move(environment)), processInformation_(std::make_unique<ProcessInformation>())
{
    const NetworkInformation::ActiveInterfaceInfo info = env_.activeInterface ? env_.activeInterface()
                                                                               : NetworkInformation::ActiveInterfaceInfo{};
    // Without a primary interface there is no network to offer: never "/0".
    if (info.netAddress && !info.netAddress->isEmpty() && info.subnetBits > 0) {
        const QString network = *info.netAddress + QLatin1Char('/') + QString::number(info.subnetBits);
        if (SnmpdDropIn::isValidNetwork(network))
            networkAddrAndSubnetBits_ = network;
    }
    if (info.ipAddress)
        ipAddress_ = *info.ipAddress;
    readConfiguredSnmpdProperties(false);
    // After a failed first read this sets publicNetwork_ to the placeholder, so the object starts
    // in a defined, closed state.
    if (!hasRead_)
        setNonLocalAccessEnabled(false); // local only unless the drop-in opened the network
}

SnmpConfigurator::~SnmpConfigurator() = default;

QString SnmpConfigurator::dropInPath() const
{
    return QDir(env_.dropInDirectory).filePath(QLatin1String(SnmpdDropIn::FileName));
}

// Loads the drop-in into the community and network members. Without force, one earlier success is
// enough and the file is not opened again. A failed read leaves the members as they were.
bool SnmpConfigurator::readConfiguredSnmpdProperties(bool force)
{
    if (hasRead_ && !force)
        return true;
    const QString path = dropInPath();
    // Logs the reason and clears lastReadOk_, but leaves hasRead_ alone: hasRead_ says that some
    // read succeeded, lastReadOk_ how the latest attempt went. snmpdConfigured() goes by the
    // latter.
    auto failed = [&](const QString &reason) {
        SystemLog::log(QStringLiteral("An error occured opening '") + path + QStringLiteral("': ") + reason);
        lastReadOk_ = false;
        return false;
    };
    QString text;
    // Opened by descriptor so that errno can tell a permission refusal from a missing file. The
    // close-on-exec flag keeps the helper process from inheriting it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // Saved at once, since the calls that follow may change errno before it is examined.
    const int openError = errno;
    if (fd < 0 && openError == EACCES) {
        // The helper leaves the drop-in readable only by root and the
        // agent: the user's programs go by the copy kept when the agent
        // last answered with the installed community.
        const std::optional<QString> installed = installedDropIn();
        if (!installed)
            return failed(QString::fromLocal8Bit(std::strerror(openError)));
        SystemLog::log(QStringLiteral("'") + path
                       + QStringLiteral("' is readable only by the agent; going by the configuration shared when it "
                                        "was installed"));
        // The rebuilt text goes through the same parser as a file, so both sources fill the
        // members by the same rules.
        text = *installed;
    } else if (fd < 0) {
        return failed(QString::fromLocal8Bit(std::strerror(openError)));
    } else {
        // The QFile takes over the descriptor and closes it when it goes out of scope.
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return failed(file.errorString());
        QStringDecoder decoder(QStringConverter::Utf8);
        text = decoder.decode(file.readAll());
        if (decoder.hasError())
            return failed(QStringLiteral("not UTF-8 text"));
    }
    const SnmpdDropIn::CommunityLines lines = SnmpdDropIn::read(text);
    // A missing community line leaves the earlier value in place, so a community already held is
    // not lost.
    if (lines.community)
        community_ = lines.community;
    // The network and its community come from the same line and are replaced together, so that
    // they stay a pair.
    if (lines.publicNetwork) {
        publicNetwork_ = lines.publicNetwork;
        publicCommunity_ = lines.publicCommunity;
    }
    // Network access stays on only when the drop-in opened a real network;
    // it then follows this machine's current network.
    const bool networkOpen = publicNetwork_ && *publicNetwork_ != placeholderNetwork && publicCommunity_
        && *publicCommunity_ != placeholderCommunity;
    setNonLocalAccessEnabled(networkOpen);
    hasRead_ = true;
    lastReadOk_ = true;
    return true;
}

bool SnmpConfigurator::snmpdConfigured() const
{
    // Both lines must have been found, even for local use, and the latest read must have
    // succeeded.
    if (!lastReadOk_ || !community_ || !SnmpdDropIn::isValidCommunity(*community_) || !publicCommunity_)
        return false;
    if (*publicCommunity_ == placeholderCommunity)
        return true; // local only: the network line is the placeholder
    return SnmpdDropIn::isValidCommunity(*publicCommunity_);
}

bool SnmpConfigurator::snmpdStarted() const
{
    // Without a callback the agent counts as not running.
    return env_.processRunning && env_.processRunning(QStringLiteral("snmpd"));
}

bool SnmpConfigurator::isNonLocalAccessEnabled() const
{
    // The stored network is itself the switch: anything other than the placeholder means open.
    return publicNetwork_ && *publicNetwork_ != placeholderNetwork;
}

void SnmpConfigurator::setNonLocalAccessEnabled(bool enabled)
{
    // Enabling without a known network stores the placeholder, so isNonLocalAccessEnabled() still
    // answers false afterwards. A caller must ask it instead of assuming that the request took
    // effect. After this call publicNetwork_ always has a value.
    publicNetwork_ = enabled && networkAddrAndSubnetBits_ ? *networkAddrAndSubnetBits_ : placeholderNetwork;
}

// The order sets the priority: a stopped agent is reported as not started even when its
// configuration is complete. The process is looked up anew on each call.
SnmpConfigurator::Status SnmpConfigurator::status() const
{
    if (!snmpdStarted())
        return Status::notStarted;
    if (!snmpdConfigured())
        return Status::startedNotConfigured;
    return isNonLocalAccessEnabled() ? Status::configuredNetwork : Status::configuredLocalhostOnly;
}

QString SnmpConfigurator::configurationStateText() const
{
    return snmpdConfigured() ? QStringLiteral("Configured") : QStringLiteral("Not configured");
}

QString SnmpConfigurator::processStateText() const
{
    return snmpdStarted() ? QStringLiteral("Running") : QStringLiteral("Not Running");
}

QString SnmpConfigurator::configurationStateImage() const
{
    return snmpdConfigured() ? QStringLiteral("icon_ok") : QStringLiteral("icon_exclamation");
}

QString SnmpConfigurator::processStateImage() const
{
    return snmpdStarted() ? QStringLiteral("icon_ok") : QStringLiteral("icon_exclamation");
}

// With no callback the agent counts as installed, the opposite default to snmpdStarted().
bool SnmpConfigurator::snmpdInstalled() const { return !env_.agentInstalled || env_.agentInstalled(); }

QString SnmpConfigurator::agentStateText() const
{
    // Tested before status(), which cannot tell a missing agent from a stopped one and would lead
    // to the text saying that it is installed.
    if (!snmpdInstalled())
        return QStringLiteral("The SNMP agent (snmpd) is not installed.");
    switch (status()) {
    case Status::notStarted:
        return QStringLiteral("The SNMP agent is installed but not running.");
    case Status::startedNotConfigured:
        return QStringLiteral("The SNMP agent is running without Corvane's community.");
    case Status::configuredLocalhostOnly:
        return QStringLiteral("The SNMP agent is running with Corvane's community, for this computer only.");
    case Status::configuredNetwork:
        return QStringLiteral("The SNMP agent is running with Corvane's community, for this computer and the "
                              "network %1.")
            .arg(publicNetwork_.value_or(QString()));
    }
    return {};
}

// Makes its tests in the same order as agentStateText(), so picture and text agree. Both
// configured states share one image, and the text alone tells them apart.
QString SnmpConfigurator::agentStateImage() const
{
    if (!snmpdInstalled())
        return QStringLiteral("icon_grey_bullet");
    switch (status()) {
    case Status::notStarted:
        return QStringLiteral("icon_red_bullet");
    case Status::startedNotConfigured:
        return QStringLiteral("icon_yellow_bullet");
    case Status::configuredLocalhostOnly:
    case Status::configuredNetwork:
        return QStringLiteral("icon_green_bullet");
    }
    return {};
}

// Builds the text that the helper receives. It is made from community_, the wanted community;
// publicCommunity_, which was read from the drop-in, plays no part.
QString SnmpConfigurator::createNewSnmpdConfiguration() const
{
    // Corvane owns the whole drop-in, so the stock text is the base; the
    // rewrite only ever changes the two community lines of it.
    return SnmpdDropIn::rewrite(SnmpdDropIn::stockText(), community_, publicNetwork_, isNonLocalAccessEnabled(),
                                ipAddress_);
}

QString SnmpConfigurator::agentAddress() const
{
    // With network access open and an address known, the agent is asked on that address, otherwise
    // on loopback. The probe and its error message both use this, so they name the same place.
    return isNonLocalAccessEnabled() && ipAddress_ ? *ipAddress_ : QStringLiteral("127.0.0.1");
}

// Runs one command through the helper and returns true only when it has fully succeeded. It blocks
// while the helper runs, which includes any authentication prompt. The error string is written on
// failure and left untouched on success.
bool SnmpConfigurator::controlSnmpd(ServiceCommand command, QString *error)
{
    QString message;
    // Logs the text, hands it to the caller and returns false, so a failing step can leave with a
    // single return.
    auto fail = [&](const QString &text) {
        SystemLog::log(QStringLiteral("Configuring the local agent failed: ") + text.trimmed());
        if (error)
            *error = text.trimmed();
        return false;
    };
    if (env_.helperCommand.isEmpty())
        return fail(QStringLiteral("No helper to configure the agent."));

    QStringList arguments = env_.helperCommand.mid(1);
    QByteArray input;
    switch (command) {
    case ServiceCommand::start: {
        // The values are checked here, before the helper starts, so the user is not asked to
        // authenticate for an install that would be refused. The helper makes its own checks
        // again.
        if (!community_ || !SnmpdDropIn::isValidCommunity(*community_))
            return fail(QStringLiteral("The community may hold only A-Z, a-z, 0-9, '.', '_', '~' and '-' (1 to 64 characters)."));
        if (isNonLocalAccessEnabled() && !SnmpdDropIn::isValidNetwork(*publicNetwork_))
            return fail(QStringLiteral("The network is not a CIDR network."));
        if (isNonLocalAccessEnabled() && (!ipAddress_ || !SnmpdDropIn::isValidListenAddress(*ipAddress_, *publicNetwork_)))
            return fail(QStringLiteral("This computer has no address in the network %1 for other devices to reach it on.")
                            .arg(*publicNetwork_));
        // The words differ between the two sides: start here sends "install" with a configuration,
        // while startOnly sends the helper's plain "start" with empty input.
        arguments << QStringLiteral("install");
        input = createNewSnmpdConfiguration().toUtf8();
        break;
    }
    case ServiceCommand::startOnly:
        arguments << QStringLiteral("start");
        break;
    case ServiceCommand::stop:
        arguments << QStringLiteral("stop");
        break;
    }
    // Logs the command line only. The configuration holds the community and travels on standard
    // input, out of both the log and the process arguments.
    SystemLog::log(QStringLiteral("launching ") + env_.helperCommand.join(QLatin1Char(' ')) + QLatin1Char(' ')
                   + arguments.last());
    const ProcessInformation::TaskResult result =
        processInformation_->executeTask(env_.helperCommand.first(), arguments, input);
    if (!result.started)
        return fail(QStringLiteral("Cannot run the helper: ") + result.errorOutput);
    // pkexec's own answers: not authorized (127) or the prompt dismissed (126).
    const bool throughPkexec = QFileInfo(env_.helperCommand.first()).fileName() == QLatin1String("pkexec");
    // Codes 126 and 127 have this meaning only when pkexec was the program run; from another
    // command they fall to the general case below. pkexec also returns 127 for its own errors, so
    // its message is added when there is one.
    if (throughPkexec && result.exitCode == 127)
        return fail(QStringLiteral("You are not allowed to configure this computer's SNMP agent; nothing was changed.")
                    + (result.errorOutput.trimmed().isEmpty() ? QString()
                                                              : QStringLiteral(" (pkexec: ") + result.errorOutput.trimmed()
                                                                    + QLatin1Char(')')));
    if (throughPkexec && result.exitCode == 126)
        return fail(QStringLiteral("The authentication was cancelled; this computer's SNMP agent was not changed."));
    // The helper's text is preferred to the bare number, because it says what was refused or
    // rolled back. A rollback, code 5, is a failure here too, although the agent runs again.
    if (result.exitCode != 0)
        return fail(result.errorOutput.isEmpty()
                        ? QStringLiteral("The helper failed with status %1.").arg(result.exitCode)
                        : result.errorOutput);
    // The other commands install no new community, so there is nothing to probe or to share.
    if (command != ServiceCommand::start)
        return true;
    // Other devices reach the agent on this machine's own address: that is
    // where it must answer.
    if (!env_.agentAnswers || !env_.agentAnswers(agentAddress(), *community_))
        return fail(QStringLiteral("The agent does not answer on %1 with the new community.").arg(agentAddress()));
    // Reached only after the agent has answered, so what is shared matches an installed drop-in.
    // installedDropIn() depends on this when it rebuilds the text.
    storeConfigurationInSharedDefaults();
    if (storeInKeyValueStore_)
        storeConfigurationIniCloud();
    return true;
}

UserDefaults &SnmpConfigurator::suite(const Environment &environment)
{
    // The result is a reference, so an environment that supplies its own suite must keep it alive
    // as long as it is used here.
    return environment.sharedDefaults ? *environment.sharedDefaults
                                      : UserDefaults::suite(QLatin1String(SharedAppGroupIdentifier));
}

// Shares the installed community and network. The order counts: secret, removal of the clear copy,
// network, then the run time that announces them. Without a community nothing is written, not even
// the time.
void SnmpConfigurator::storeConfigurationInSharedDefaults()
{
    if (!community_)
        return;
    // The community grants read access to this machine's agent: it is shared
    // through the keychain, which the user's other Corvane programs read;
    // the suite keeps the rest. A keychain that fails keeps it in memory for
    // this run (logged), never in the file.
    Keychain::instance().writeSecret(QLatin1String(SharedLocalSnmpCommunity), *community_);
    UserDefaults &shared = suite(env_);
    // A clear copy left by an earlier version is stale now; it goes before
    // the run time tells the other programs to look.
    shared.remove(QLatin1String(SharedLocalSnmpCommunity));
    // Local use stores an invalid value instead of the placeholder. installedDropIn() accepts
    // nothing but a string with a valid network as open, so it then rebuilds a local
    // configuration.
    shared.setValue(QLatin1String(SharedLocalSnmpNetwork),
                    isNonLocalAccessEnabled() ? QVariant(*publicNetwork_) : QVariant());
    // This time is what hasCorvaneEnablerRun() compares with its last check, so it is written
    // after the values it announces.
    shared.setValue(QLatin1String(CorvaneEnablerLastRunTime), env_.now());
    shared.synchronize();
}

bool SnmpConfigurator::hasCorvaneEnablerRun() { return hasCorvaneEnablerRun(env_); }

// Tells whether the enabler has finished an install since the previous call. Asking changes the
// answer: with a run at 10:00 and a check at 9:00 the result is true, the check time becomes now,
// and the next call gives false until another run.
bool SnmpConfigurator::hasCorvaneEnablerRun(const Environment &environment)
{
    UserDefaults &shared = suite(environment);
    // The run time may have been written by another program, so the settings are reloaded before
    // they are compared.
    shared.reload();
    const QDateTime lastRun = shared.value(QLatin1String(CorvaneEnablerLastRunTime)).toDateTime();
    const QDateTime lastCheck = shared.value(QLatin1String(CorvaneEnablerLastCheckTime)).toDateTime();
    // No recorded run gives false, and a run with no earlier check gives true. Equal times count
    // as already seen.
    const bool ran = lastRun.isValid() && (!lastCheck.isValid() || lastCheck < lastRun);
    // Written on every call, whether or not a run was found.
    shared.setValue(QLatin1String(CorvaneEnablerLastCheckTime), environment.now());
    return ran;
}

std::optional<QString> SnmpConfigurator::readCommunityFromSharedDefaults() { return readCommunityFromSharedDefaults(env_); }

std::optional<QString> SnmpConfigurator::readCommunityFromSharedDefaults(const Environment &environment)
{
    const QString account = QLatin1String(SharedLocalSnmpCommunity);
    UserDefaults &shared = suite(environment);
    shared.reload();
    Keychain &keychain = Keychain::instance();
    const QVariant clear = shared.storedValue(account);
    // The type test tells a stored string from an absent value. When the keychain refuses it, the
    // clear copy stays, and the next call finds it and tries again.
    if (clear.typeId() == QMetaType::QString) {
        // Shared in the clear by an earlier version, and newer than any
        // keychain item (a store removes the clear copy). It moves to the
        // keychain and leaves the file only once the keychain holds it.
        const QString community = clear.toString();
        if (keychain.writeSecret(account, community, nullptr, Keychain::WhenRefused::LeaveMemory))
            shared.remove(account);
        else
            SystemLog::log(QStringLiteral("The shared SNMP community stays in the shared settings until the "
                                          "keychain can take it"));
        // The community is returned whether or not the move succeeded, so a failing keychain does
        // not hide it from the caller.
        return community;
    }
    // Asked anew each time: the enabler is another program, and this one
    // must see the community it shared last.
    QString error;
    const std::optional<QString> community = keychain.readSecret(account, &error);
    // Logging goes by the error text and not by an empty result.
    if (!error.isEmpty())
        SystemLog::log(QStringLiteral("The keychain could not read the shared SNMP community: ") + error);
    return community;
}

// Rebuilds the drop-in's text from the shared community and network, for a user who may not read
// the file itself.
std::optional<QString> SnmpConfigurator::installedDropIn()
{
    const std::optional<QString> community = readCommunityFromSharedDefaults();
    // Shared values come from outside this object, so they are checked before they go into
    // configuration text. Without a valid community there is nothing to rebuild, and the caller
    // reports the original open error.
    if (!community || !SnmpdDropIn::isValidCommunity(*community))
        return std::nullopt;
    const QVariant network = suite(env_).value(QLatin1String(SharedLocalSnmpNetwork));
    if (network.typeId() == QMetaType::QString && SnmpdDropIn::isValidNetwork(network.toString()))
        return SnmpdDropIn::forCommunity(*community, network.toString());
    // A missing or invalid network falls back to local use and does not reject the community.
    return SnmpdDropIn::forCommunity(*community, std::nullopt);
}

QString SnmpConfigurator::describeRecord(const QVariantMap &record)
{
    QStringList parts;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        // The community is replaced before the text is joined, so it does not reach the log. Dates
        // are written in ISO form.
        QString value = it.key() == QLatin1String("snmpCommunity") ? QStringLiteral("<redacted>")
            : it.value().typeId() == QMetaType::QDateTime          ? it.value().toDateTime().toString(Qt::ISODate)
                                                                   : it.value().toString();
        parts << it.key() + QStringLiteral(" = ") + value;
    }
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

void SnmpConfigurator::storeConfigurationIniCloud()
{
    // The user's own store, opened here on the thread that stores (the
    // control operation's), when the environment names no other.
    std::unique_ptr<KeyValueStore> userStore;
    // The environment's own store comes first; the user's store is opened only when none is given
    // and the flag allows it. userStore owns that one until the function returns.
    KeyValueStore *keyValueStore = env_.keyValueStore;
    if (!keyValueStore && env_.userKeyValueStore) {
        userStore = std::make_unique<KeyValueStore>();
        keyValueStore = userStore.get();
    }
    if (!community_ || !keyValueStore)
        return;
    // The name is the key under which the record is filed, so without one nothing can be stored.
    const QString deviceName = env_.deviceName.isEmpty() ? QHostInfo::localHostName() : env_.deviceName;
    if (deviceName.isEmpty())
        return;
    // The interface is asked again, because ipAddress_ dates from construction and the machine may
    // have changed networks since.
    const NetworkInformation::ActiveInterfaceInfo info = env_.activeInterface ? env_.activeInterface()
                                                                               : NetworkInformation::ActiveInterfaceInfo{};
    if (!info.ipAddress)
        return;
    const QVariantMap record{{QStringLiteral("ipAddress"), *info.ipAddress},
                             {QStringLiteral("snmpCommunity"), *community_},
                             {QStringLiteral("lastUpdated"), env_.now()},
                             {QStringLiteral("deviceName"), deviceName}};
    SystemLog::log(QStringLiteral("Storing info in the key-value store for '") + deviceName + QStringLiteral("': ")
                   + describeRecord(record));
    KeyValueStore &store = *keyValueStore;
    // Synchronised before the maps are read and changed below. A failure is logged and the record
    // is stored all the same.
    if (!store.synchronize())
        SystemLog::log(QStringLiteral("Error synchronising the key-value store."));
    // The same record goes under both keys. Each map is read, changed and written back whole, so
    // the entries of other devices survive.
    for (const char *key : {EnabledDevices, NewDevices}) {
        const QVariant current = store.value(QLatin1String(key));
        // A value that is missing or not a map is treated as an empty one and replaced by a map
        // with this device alone.
        QVariantMap devices = current.typeId() == QMetaType::QVariantMap ? current.toMap() : QVariantMap();
        // Inserting under an existing name replaces that device's earlier record, so storing again
        // adds no duplicate.
        devices.insert(deviceName, record);
        store.setValue(QLatin1String(key), devices);
    }
}
