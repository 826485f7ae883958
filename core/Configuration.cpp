/*
 * Gives the program typed access to its settings, the fixed and themed colours, and the list of
 * target records. Reads go through valueFor(), which runs one-time initialisation (registered
 * defaults, a check of the poll interval, the Net-SNMP client file) and then asks either the
 * keychain-backed secret store or the plain settings store. set() splits writes the same way, and
 * target lists pass through storeTargetList() so that their secrets are separated from the
 * records. Reading the target list also migrates old records and may write the list back, so a
 * read can change the store. Code that runs during initialisation must use store() directly,
 * because the mutex it holds is not recursive.
 */
#include "Configuration.h"

#include "AtomicFileWrite.h"
#include "AppControllerLink.h"
#include "ConfigurationKeys.h"
#include "DefaultInternetEndpoints.h"
#include "DispatchQueue.h"
#include "Keychain.h"
#include "SecretStore.h"
#include "SystemAppearance.h"
#include "SystemLog.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>
#include <atomic>
#include <cmath>
#include <mutex>

#ifndef CORVANE_INSTALLED_MIB_DIR
// A definition passed by the build takes precedence; this fallback keeps the file compiling
// without one.
#define CORVANE_INSTALLED_MIB_DIR ""
#endif
#ifndef CORVANE_BUILD_TREE_MIB_DIR
#define CORVANE_BUILD_TREE_MIB_DIR ""
#endif

namespace {
// Rewritten by getConfigurationTargets() on each read and reported by
// lastTargetListWasReadWhole(). It starts true, so before the first read no loss is reported.
std::atomic<bool> targetListReadWhole{true};

// Held through the whole first initialisation and by resetForTesting(), so the two cannot overlap.
std::mutex initMutex;
// Set with release order after the setup has finished. A thread that loads true with acquire order
// therefore also sees the registered defaults.
std::atomic<bool> initialised{false};

UserDefaults &store() { return UserDefaults::standard(); }

// Builds the dictionary form of a dropdown setting: the label beside the value it stands for, as
// in "15 minutes" with 15. getDropdownObjectDoubleValue() reads the value back and ignores the
// label.
QVariantMap choice(const QString &label, const QVariant &value)
{
    return QVariantMap{{Keys::ChoiceLabel, label}, {Keys::ChoiceValue, value}};
}

// Upper-case hexadecimal with hyphens and no braces, 36 characters. Identities are compared as
// text elsewhere, so the form has to stay the same for new and stored ones.
QString newUuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Follows the XDG convention: an unset or empty variable means ~/.local/share under the home
// folder. The folder is named here, not created.
QString dataDirectory()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Corvane");
}

// Picks the registered default for the MIB folder, first match first: the source root from the
// environment, the installed folder, the build tree. A folder the user has stored takes precedence
// over this result, since it is merely a default.
QString defaultMibDirectory()
{
    const QString sourceRoot = qEnvironmentVariable("CORVANE_SOURCE_ROOT");
    if (!sourceRoot.isEmpty())
        return sourceRoot + QStringLiteral("/resources/mibs");
    // This candidate is tested on disk, unlike the other two, so a program run before its
    // installation falls through to the build tree.
    const QString installed = QStringLiteral(CORVANE_INSTALLED_MIB_DIR);
    if (!installed.isEmpty() && QFileInfo::exists(installed))
        return installed;
    return QStringLiteral(CORVANE_BUILD_TREE_MIB_DIR); // running from the build tree
}

// Rewrites the Net-SNMP client configuration whole. A folder that cannot be
// made is logged; a failed write is not.
void writeSnmpClientConfiguration()
{
    // Creates the folder when it is missing, so the file below has somewhere to go.
    const QString folder = Configuration::snmpConfigurationDirectory();
    // Read from the store and not through snmpMibDirectory(): that getter calls
    // ensureInitialised(), which would wait for the mutex this thread already holds. The defaults
    // must be registered by now, or a user without a stored folder would get an empty entry in
    // mibdirs.
    const QString mibs = store().value(Keys::SnmpMibDirectory).toString();
    // Corvane's modules first, the distribution's after: whichever of this
    // file and the library's own setting is read last, IF-MIB names resolve.
    const QString text = QStringLiteral("mibdirs %1:%2\npersistentDir %3")
                             .arg(mibs, Configuration::systemSnmpMibDirectory(), Configuration::snmpPersistentDirectory());
    // QSaveFile collects the text in a temporary file and replaces the old one on commit, so a
    // reader does not meet a half-written configuration.
    QSaveFile file(folder + QStringLiteral("/snmp.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The text consists of paths, so it is encoded in the locale's 8-bit form and not explicitly
    // as UTF-8.
    const QByteArray bytes = text.toLocal8Bit();
    // write() returns the number of bytes taken, or -1 on error. Comparing it with the full size
    // makes a short write count as a failure too.
    AtomicFileWrite::finish(file, file.write(bytes) == bytes.size());
}

// A poll interval from the settings file outside what the preferences
// offer (none, negative, near zero, huge) would make the poll cycle spin or
// stop: it is brought to the nearest end of the range, stored and logged.
void clampStoredRefreshInterval()
{
    // Looks at the stored value, not the effective one: with nothing stored the registered default
    // applies and there is nothing to correct.
    const QVariant stored = store().storedValue(Keys::RefreshInterval);
    if (!stored.isValid())
        return;
    // A hand-edited file may hold the number as text. " 250 " is trimmed and parsed as 250, while
    // "fast" leaves isNumber false and ends up at 1000.
    bool isNumber = ConfigurationTarget::holdsNumber(stored);
    double value = stored.toDouble();
    if (stored.typeId() == QMetaType::QString)
        value = stored.toString().trimmed().toDouble(&isNumber);
    // The test for a finite number has to come first: comparisons with NaN are false, so NaN would
    // otherwise reach the last branch and stay stored. Infinity takes the default as well, not the
    // upper end. A value inside the range returns here without a log line or a write.
    qint64 clamped;
    if (!isNumber || !std::isfinite(value))
        clamped = 1000; // the registered default
    else if (value < double(Configuration::MinimumRefreshIntervalMs))
        clamped = Configuration::MinimumRefreshIntervalMs;
    else if (value > double(Configuration::MaximumRefreshIntervalMs))
        clamped = Configuration::MaximumRefreshIntervalMs;
    else
        return;
    // The stored text is cut to 40 characters, so a damaged value cannot flood the log.
    SystemLog::log(QStringLiteral("Configuration: \"RefreshInterval\" %1 is outside %2 to %3 ms; set to %4 ms")
                       .arg(stored.toString().left(40))
                       .arg(Configuration::MinimumRefreshIntervalMs)
                       .arg(Configuration::MaximumRefreshIntervalMs)
                       .arg(clamped));
    // Written straight to the store; set() would enter ensureInitialised() again and block on the
    // held mutex.
    store().setValue(Keys::RefreshInterval, clamped);
}

// Runs with initMutex held, so nothing called from here may reach valueFor(), set() or a typed
// getter. The defaults are registered before the client configuration is written, because that
// step reads the MIB folder from the store.
void initialiseLocked()
{
    // The three names are taken with value(), which gives an empty string for a missing position,
    // so a shorter list does not crash the start.
    const QStringList dashboardNames = DefaultInternetEndpoints::names();
    QVariantMap d;
    d.insert(Keys::RefreshInterval, qint64(1000));
    d.insert(Keys::PollWorkerThreads, qint64(DispatchQueue::defaultWorkerCount()));
    d.insert(Keys::DebugLogging, false);
    d.insert(Keys::BandwidthMeterGuages, true);
    d.insert(Keys::GraphScale, qint64(0));
    d.insert(Keys::GraphLayout, qint64(1));
    d.insert(Keys::GraphLayoutGridWidth, qint64(1));
    d.insert(Keys::GraphSmoothScrolling, true);
    d.insert(Keys::SmoothingIntervals, qint64(3));
    d.insert(Keys::EnableVibrancy, qint64(3));
    d.insert(Keys::SnmpMaxOidsPerQuery, qint64(8));
    d.insert(Keys::SnmpDefaultTimeout, 2.0);
    d.insert(Keys::ShowMonitors, false);
    d.insert(Keys::MainWindowIsPinned, false);
    d.insert(Keys::InterfaceMode, qint64(0));
    d.insert(Keys::DashboardPeriodicNetworkQualityFrequency, qint64(1440));
    d.insert(Keys::DashboardInternet1Name, dashboardNames.value(0));
    d.insert(Keys::DashboardInternet2Name, dashboardNames.value(1));
    d.insert(Keys::DashboardInternet3Name, dashboardNames.value(2));
    d.insert(Keys::DashboardShimmerEffect, true);
    // Colours are stored as archived bytes; getColor() turns such a value back into a colour.
    d.insert(Keys::StatusItemUpColor, Configuration::defaultUpColor().archive());
    d.insert(Keys::StatusItemDownColor, Configuration::defaultDownColor().archive());
    d.insert(Keys::ShowIconInDock, true);
    // Stored as a label and value pair, so a plain getInteger() on this key does not yield the
    // day. The value member has to be taken out first.
    d.insert(Keys::UsageMonitorAnniversaryDay, choice(QStringLiteral("1st"), qint64(1)));
    d.insert(Keys::UsageMonitorRestartInaccuracyWarn, true);
    d.insert(Keys::UsageMonitorAutoReset, true);
    d.insert(Keys::UsageMonitorUploadsCounted, true);
    // Kept as text, which getDouble() parses to 1024.
    d.insert(Keys::UsageMonitorAnytimeQuota, QStringLiteral("1024.0"));
    d.insert(Keys::UsageMonitorShowInMainView, true);
    d.insert(Keys::UsageMonitorShowInMenuBar, true);
    d.insert(Keys::UsageMonitorMenuBarHighlightExcessiveUsage, true);
    d.insert(Keys::SendAnonymousTelemetry, false);
    // Remote access serves figures to the network: off until the user turns it on.
    d.insert(Keys::RemoteEnabled, false);
    d.insert(Keys::RemotePort, qint64(8000));
    d.insert(Keys::SnmpMibDirectory, defaultMibDirectory());
    store().registerDefaults(d);
    clampStoredRefreshInterval();

    writeSnmpClientConfiguration();
}

// Double-checked start: once initialised, callers pay for one atomic load and take no lock.
// Calling it again from inside initialiseLocked() would deadlock.
void ensureInitialised()
{
    if (initialised.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> locker(initMutex);
    // Another thread may have finished the work while this one waited for the mutex. Relaxed order
    // is enough here, as the mutex already orders the two threads.
    if (initialised.load(std::memory_order_relaxed))
        return;
    initialiseLocked();
    // Set last: a flag raised earlier would let other threads read settings before their defaults
    // exist.
    initialised.store(true, std::memory_order_release);
}

// The secret setting from the keychain; an old clear value still in the
// settings file is answered and moved to the keychain (and out of the file
// only once the keychain holds it; a refused move leaves nothing in memory,
// so the file's copy stays the one answered). A clear copy left in the file
// beside the keychain's secret (an older version wrote it back) goes: the
// keychain's is the one in use.
QVariant secretSetting(const QString &key)
{
    // Tells a keychain that could not be read from one that holds no such secret; both come back
    // without a value.
    bool failed = false;
    const std::optional<QString> secret = SecretStore::read(key, &failed);
    const QVariant old = store().storedValue(key);
    if (secret) {
        if (old.isValid())
            store().remove(key);
        return *secret;
    }
    if (!old.isValid())
        return QVariant();
    const QString text = old.toString();
    // After a failed read the keychain may still hold a different secret, so the old text is not
    // written over it. The file's copy then stays and the move is tried again at the next read.
    if (!failed && SecretStore::write(key, text, Keychain::WhenRefused::LeaveMemory))
        store().remove(key);
    return text;
}

// The remote-access account: kept in the keychain, never in the settings file.
bool isSecretSetting(const QString &key)
{
    return key == Keys::RemoteAuthenticationPassword || key == Keys::RemoteAuthenticationUsername;
}

// The common entry of the typed getters. Secret settings are answered by the keychain path, other
// keys by the store, which falls back to the registered defaults.
QVariant valueFor(const QString &key)
{
    ensureInitialised();
    if (isSecretSetting(key))
        return secretSetting(key);
    return store().value(key);
}

bool isNumber(const QVariant &v) { return ConfigurationTarget::holdsNumber(v); }

// The list as it stands in the store, without migration or logging. A value of another type reads
// as an empty list, so callers need no type check of their own.
QVariantList storedTargetList()
{
    const QVariant list = store().value(Keys::ConfigurationTargets);
    return list.typeId() == QMetaType::QVariantList ? list.toList() : QVariantList();
}

// Stores the records (their secrets in the keychain) and writes the file.
void storeTargetList(const QVariantList &records)
{
    // The argument is evaluated before setValue() replaces the list, so recordsForStorage()
    // receives the previous records beside the new ones.
    store().setValue(Keys::ConfigurationTargets, SecretStore::recordsForStorage(records, storedTargetList()));
}

// Used in log messages to name a value's type without printing the value. A type without a name is
// reported as "nothing".
QString typeName(const QVariant &v)
{
    const char *name = v.typeName();
    return name ? QString::fromLatin1(name) : QStringLiteral("nothing");
}

// Light/dark pair of a theme colour.
KTColor themed(const KTColor &light, const KTColor &dark) { return Configuration::isDarkMode() ? dark : light; }
} // namespace

// Typed access.

bool Configuration::getBool(const QString &key)
{
    const QVariant v = valueFor(key);
    if (v.typeId() == QMetaType::QString) {
        // "YES", "true" and the like, or a number whose integer part is not zero.
        QStringView text = QStringView(v.toString()).trimmed();
        // Only the first character decides on a word: "yes", "True" and "y" are true, while "on"
        // and "no" fall through to the digit test and give false.
        if (text.isEmpty())
            return false;
        if (QStringLiteral("YyTt").contains(text.front()))
            return true;
        if (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))
            text = text.mid(1);
        // With one sign and the leading zeros gone, a digit from 1 to 9 in front means a non-zero
        // integer part. "-02" becomes "2" and is true; "0.5" becomes ".5" and is false; "000"
        // becomes empty and is false.
        while (!text.isEmpty() && text.front() == QLatin1Char('0'))
            text = text.mid(1);
        return !text.isEmpty() && text.front() >= QLatin1Char('1') && text.front() <= QLatin1Char('9');
    }
    // A real number is true whenever it differs from zero, so a stored 0.5 is true although the
    // text "0.5" is not.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return v.toDouble() != 0.0;
    return v.toBool();
}

// Fractions are cut towards zero, whether stored as a double or as text: 2.9 and "2.9" both give
// 2. Text that is not a number gives 0, as does an absent key without a default, so callers cannot
// tell these from a stored 0.
qint64 Configuration::getInteger(const QString &key)
{
    const QVariant v = valueFor(key);
    if (v.typeId() == QMetaType::Double)
        return qint64(v.toDouble());
    if (v.typeId() == QMetaType::QString)
        return qint64(v.toString().trimmed().toDouble());
    return v.toLongLong();
}

double Configuration::getDouble(const QString &key)
{
    // Text is parsed with a decimal point whatever the user's locale is: "1024.0" gives 1024, and
    // "1,5" fails to parse and gives 0.
    const QVariant v = valueFor(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return v.toDouble();
}

float Configuration::getFloat(const QString &key) { return float(getDouble(key)); }

// Numbers and switches are turned into text; lists, dictionaries, raw data and absent values give
// a null string.
QString Configuration::getString(const QString &key)
{
    const QVariant v = valueFor(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Handled apart from numbers because QVariant itself would render a switch as "true" or
    // "false".
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber(v))
        return v.toString();
    return QString();
}

// The value in its stored type, with no conversion, for dictionaries, lists and archived colours.
// Secret settings still come from the keychain.
QVariant Configuration::getObject(const QString &key) { return valueFor(key); }

// The write counterpart of valueFor(). An invalid or null value means "no value": a secret is then
// removed from the secret store, and for other keys an invalid QVariant is handed to the settings
// store.
void Configuration::set(const QString &key, const QVariant &value)
{
    ensureInitialised();
    const bool absent = !value.isValid() || value.isNull();
    if (isSecretSetting(key)) {
        // Never in the settings file: with a failing keychain the secret
        // lives in memory for this run.
        if (absent)
            SecretStore::remove(key);
        else
            SecretStore::write(key, value.toString());
        // Drops a clear copy left in the file as well. Without this, secretSetting() would find
        // the old text after a removal, answer it and move it back into the keychain.
        store().remove(key);
        return;
    }
    // Target records can carry secrets, so a list takes the path that separates them. Clearing the
    // key skips this and goes to the plain store below.
    if (key == Keys::ConfigurationTargets && !absent && value.typeId() == QMetaType::QVariantList) {
        storeTargetList(value.toList());
        return;
    }
    store().setValue(key, absent ? QVariant() : value);
}

// Colours.

std::optional<KTColor> Configuration::getColor(const QVariant &archivedColorData)
{
    // No stored colour means the theme's text colour. Data that cannot be unarchived is a
    // different case: it is logged and gives no colour, so the caller has to choose a substitute.
    if (!archivedColorData.isValid() || archivedColorData.isNull())
        return systemTextColor();
    QString error;
    std::optional<KTColor> color;
    if (archivedColorData.typeId() == QMetaType::QByteArray)
        color = KTColor::unarchive(archivedColorData.toByteArray(), &error);
    else
        error = QStringLiteral("the value is %1, not data").arg(typeName(archivedColorData));
    if (!color)
        SystemLog::log(QStringLiteral("Error unarchiving color data: %1").arg(error));
    return color;
}

// These defaults are archived into the registered settings or into new target records. Changing
// one does not recolour a record that already holds its own copy.
KTColor Configuration::defaultUpColor() { return KTColor::rgb(0.0, 0.329, 0.671); }
KTColor Configuration::defaultDownColor() { return KTColor::rgb(0.0, 0.518, 0.0); }
KTColor Configuration::defaultNormalCongestionColor() { return KTColor::rgb(0.016, 0.506, 0.024); }
KTColor Configuration::defaultSlightCongestionColor() { return KTColor::rgb(0.613, 0.39, 0.0); }
KTColor Configuration::defaultHeavyCongestionColor() { return KTColor::rgb(0.613, 0.1, 0.0); }
KTColor Configuration::defaultPacketLossColor() { return controlAccentColor(); }

// The desktop's accent colour (a blue as most desktop themes use).
KTColor Configuration::controlAccentColor() { return KTColor::rgb(0.0, 0.478, 1.0); }

// The themed colours below are worked out at each call from isDarkMode(). A caller that keeps one
// across a change of appearance keeps the old variant and has to ask again.
KTColor Configuration::controlTextColor() { return labelColor(); }
KTColor Configuration::disabledControlTextColor() { return themed(KTColor::grey(0.0, 0.25), KTColor::grey(1.0, 0.25)); }
KTColor Configuration::labelColor() { return themed(KTColor::grey(0.0, 0.85), KTColor::grey(1.0, 0.85)); }
KTColor Configuration::secondaryLabelColor() { return themed(KTColor::grey(0.0, 0.5), KTColor::grey(1.0, 0.55)); }
KTColor Configuration::quaternaryLabelColor() { return themed(KTColor::grey(0.0, 0.1), KTColor::grey(1.0, 0.1)); }
KTColor Configuration::windowBackgroundColor() { return themed(KTColor::grey(0.93), KTColor::grey(0.16)); }
KTColor Configuration::windowBorderColor() { return themed(KTColor::grey(0.75), KTColor::grey(0.3)); }
KTColor Configuration::iconForegroundColor() { return themed(KTColor::grey(0.05), KTColor::grey(1.0)); }
KTColor Configuration::iconForegroundDimmedColor() { return themed(KTColor::grey(0.4), KTColor::grey(0.75)); }
KTColor Configuration::detailOverlayBackgroundColor() { return themed(KTColor::grey(1.0), KTColor::grey(0.12)); }
KTColor Configuration::linkTextColor()
{
    return themed(KTColor::rgb(0.0, 0.4, 0.8), KTColor::rgb(0.3, 0.6, 1.0));
}
KTColor Configuration::systemTextColor() { return themed(KTColor::grey(0.0), KTColor::grey(1.0)); }

// Other operations.

double Configuration::getDropdownObjectDoubleValue(const QString &key, const ConfigurationTargetRef &target)
{
    // A missing target, a missing key and an entry that is not a dictionary all give 0. The
    // "Automatic" choice also has the value 0, so an unusable entry behaves like automatic. An
    // entry "15 minutes" with 15 gives 15.0.
    if (!target)
        return 0.0;
    const QVariant entry = target->value(key);
    if (entry.typeId() != QMetaType::QVariantMap)
        return 0.0;
    const QVariant v = entry.toMap().value(Keys::ChoiceValue);
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return v.toDouble();
}

// Goes through getConfigurationTargets(), so it sees the stored list, not unsaved changes in
// target objects, and may trigger the migration write.
bool Configuration::haveTargetWithShowInMenuEnabled()
{
    for (const ConfigurationTargetRef &target : getConfigurationTargets())
        if (target->integerValue(Keys::ShowInMenubar) == 1)
            return true;
    return false;
}

// Works out the mode from the setting: 0 follows the desktop, 2 is dark, and other values mean
// light. isDarkMode() does not call this; it asks the application controller link for the mode in
// use.
bool Configuration::queryDarkMode()
{
    const qint64 mode = getInteger(Keys::InterfaceMode);
    if (mode == 0)
        return SystemAppearance::isDark();
    return mode == 2;
}

bool Configuration::isDarkMode() { return AppControllerLink::uiIsDarkMode(); }

// Target-configuration records.

namespace {
// The values a new record of a kind starts with, but for its identity (the
// "TargetUuid") and "ShowInMenubar", whose default depends on the other records.
QVariantMap newRecordDefaults(const QString &type)
{
    // The value 0 marks automatic and is shared by the latency scale and both bandwidth dropdowns.
    const QVariantMap automatic = choice(QStringLiteral("Automatic"), qint64(0));
    QVariantMap r;
    r.insert(Keys::TargetType, type);
    r.insert(Keys::SnmpHostname, QString());
    r.insert(Keys::SnmpCommunity, QStringLiteral("public"));
    r.insert(Keys::SnmpVersion, qint64(1));
    // Reads a setting through the typed getter, so this function must not be called during
    // initialisation. The timeout is copied: a later change of the default does not reach records
    // that already store one.
    r.insert(Keys::SnmpTimeout, double(Configuration::getFloat(Keys::SnmpDefaultTimeout)));
    r.insert(Keys::SnmpV3SecurityLevel, qint64(0));
    r.insert(Keys::SnmpV3AuthProtocol, qint64(1));
    r.insert(Keys::SnmpV3PrivProtocol, qint64(1));
    r.insert(Keys::UpnpDeviceUuid, QString());
    r.insert(Keys::UpnpDeviceFriendlyName, QString());
    r.insert(Keys::UpnpDeviceXmlLocation, QString());
    r.insert(Keys::ConnectionQualityMonitorMode, qint64(0));
    r.insert(Keys::ConnectionQualityMonitorWhat, qint64(0));
    r.insert(Keys::ConnectionQualityMonitorWhat2, qint64(1));
    r.insert(Keys::ConnectionQualityNthHop, qint64(2));
    r.insert(Keys::ConnectionQualityNthHop2, qint64(2));
    r.insert(Keys::ConnectionQualityLatencyScale, automatic);
    r.insert(Keys::ConnectionQualityMinimumLatency, qint64(0));
    r.insert(Keys::ConnectionQualityNormalCongestionColor, Configuration::defaultNormalCongestionColor().archive());
    r.insert(Keys::ConnectionQualitySlightCongestionColor, Configuration::defaultSlightCongestionColor().archive());
    r.insert(Keys::ConnectionQualityHeavyCongestionColor, Configuration::defaultHeavyCongestionColor().archive());
    r.insert(Keys::ConnectionQualityPacketLossColor, Configuration::defaultPacketLossColor().archive());
    r.insert(Keys::ConnectionQualitySlightCongestionLatency, 75.0);
    r.insert(Keys::ConnectionQualityHeavyCongestionLatency, 125.0);
    // A switch despite its name; the colours themselves are the four archived entries above.
    r.insert(Keys::ConnectionQualityStatusBackgroundColor, true);
    r.insert(Keys::MinimumLatencyShowOnGraph, true);
    r.insert(Keys::MinimumLatencyShowLabel, true);
    r.insert(Keys::MinimumLatencyResetOnStartup, true);
    r.insert(Keys::ScalingFactor, 1.0);
    r.insert(Keys::AutomaticScaling, true);
    r.insert(Keys::InterfaceIndex, qint64(-1));
    r.insert(Keys::TargetEnabled, true);
    r.insert(Keys::MenuBarMiniGraphEnabled, true);
    r.insert(Keys::MenuBarMiniGraphWidth, qint64(2));
    r.insert(Keys::MenuBarTotalsEnabled, false);
    r.insert(Keys::SwapUpDown, false);
    r.insert(Keys::ViewMode, qint64(1));
    r.insert(Keys::HideIfUnreachable, true);
    r.insert(Keys::GraphSmoothScrolling, true);
    r.insert(Keys::DownloadColor, Configuration::defaultDownColor().archive());
    r.insert(Keys::UploadColor, Configuration::defaultUpColor().archive());
    r.insert(Keys::TintViewWithDownloadColor, false);
    r.insert(Keys::FlashStatusWithActivity, true);
    r.insert(Keys::InboundBandwidthDropdown, automatic);
    r.insert(Keys::OutboundBandwidthDropdown, automatic);
    // The value is a double here and an integer in the other automatic entries;
    // getDropdownObjectDoubleValue() reads either as 0.0.
    r.insert(Keys::GraphScale, choice(QStringLiteral("Automatic"), 0.0));
    r.insert(Keys::TotalsAutoResetDay, choice(QStringLiteral("1st"), qint64(1)));
    r.insert(Keys::TotalsAutoResetHour, qint64(0));
    r.insert(Keys::TotalsAutoReset, false);
    r.insert(Keys::OutboundBandwidthShowOnGraph, true);
    r.insert(Keys::InboundBandwidthShowOnGraph, true);
    r.insert(Keys::InboundBandwidthShowLabel, true);
    r.insert(Keys::OutboundBandwidthShowLabel, true);
    r.insert(Keys::GraphLockYScaleToView, true);
    // Must lie within 1 to 5, since getConfigurationTargets() replaces a zoom outside that range
    // with 3.
    r.insert(Keys::GraphZoom, qint64(3));
    r.insert(Keys::GraphShowAbsoluteTimes, false);
    r.insert(Keys::HistoryGraphPeriod, qint64(2));
    r.insert(Keys::GraphHistoryLength, choice(QStringLiteral("15 minutes"), qint64(15)));
    r.insert(Keys::LoggingRotateFrequency, choice(QStringLiteral("Daily"), qint64(2)));
    // The number is a choice value, not a count of minutes: "15 minutes" goes with 2 here, but
    // with 15 in the history length. The migration in getConfigurationTargets() inserts the same
    // two logging pairs, so they have to be changed together.
    r.insert(Keys::LoggingWriteFrequency, choice(QStringLiteral("15 minutes"), qint64(2)));
    return r;
}

// A stored record written by hand or by an older version may lack optional
// keys; every reader then sees the value a new record would have. Secrets are
// left to the keychain and a missing identity stays missing.
void completeWithNewRecordDefaults(QVariantMap &record)
{
    // The defaults depend on the record's kind, which is why the caller skips records without a
    // "TargetType".
    const QVariantMap defaults = newRecordDefaults(record.value(Keys::TargetType).toString());
    const QStringList &secrets = SecretStore::targetSecretKeys();
    // A key that is present keeps its value, whatever it holds; only missing ones are filled in.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        if (!record.contains(it.key()) && !secrets.contains(it.key()))
            record.insert(it.key(), it.value());
}
} // namespace

// Builds a target with a fresh identity. Nothing here adds it to the stored list: it lasts only if
// the caller includes it when saving the targets.
ConfigurationTargetRef Configuration::newConfigurationTargetWithDefaults(const QString &type)
{
    ensureInitialised();
    QVariantMap r = newRecordDefaults(type);
    r.insert(Keys::TargetUuid, newUuidText());
    // The new target is shown in the menu bar when no stored target is, so the first one appears
    // there and later ones do not push in.
    r.insert(Keys::ShowInMenubar, !haveTargetWithShowInMenuEnabled());
    return ConfigurationTarget::create(r);
}

// Reads the stored list in one pass: each dictionary is migrated, a copy is kept for storing, and
// the target is built from a version completed with defaults. The list is written back once, after
// the loop, and only when a migration step changed something.
ConfigurationTargetList Configuration::getConfigurationTargets(int flag)
{
    Q_UNUSED(flag);
    ensureInitialised();
    const QVariant storedValue = store().value(Keys::ConfigurationTargets);
    if (storedValue.isValid() && storedValue.typeId() != QMetaType::QVariantList) {
        SystemLog::log(QStringLiteral("Configuration: the stored target list is %1, not a list; no targets read")
                           .arg(typeName(storedValue)));
        // The early return leaves the unreadable value in the store. The flag lets a caller tell
        // this empty result from a list that really is empty.
        targetListReadWhole = false;
        return {};
    }
    // An absent value converts to an empty list, which counts as read whole.
    const QVariantList stored = storedValue.toList();
    // The secrets the records leave to the keychain, read in one batch.
    QStringList secretAccounts;
    for (const QVariant &entry : stored)
        if (entry.typeId() == QMetaType::QVariantMap)
            secretAccounts << SecretStore::accountsToRead(entry.toMap());
    SecretStore::preload(secretAccounts);

    ConfigurationTargetList result;
    QVariantList records;
    QStringList skipped;
    bool changed = false;
    QString version;
    for (int i = 0; i < stored.size(); ++i) {
        const QVariant &entry = stored.at(i);
        // A skipped entry is missing from records too, so it survives in the store only while no
        // other record needs migration.
        if (entry.typeId() != QMetaType::QVariantMap) {
            skipped << QStringLiteral("%1 (%2)").arg(i).arg(typeName(entry));
            SystemLog::log(QStringLiteral("Configuration: stored target record %1 is %2, not a dictionary; skipped")
                               .arg(i)
                               .arg(typeName(entry)));
            continue;
        }
        QVariantMap r = entry.toMap();
        // The missing key marks a record from before automatic scaling. Such a record usually
        // lacks the graph keys as well and then takes both steps in order, ending with version
        // 3.0.0.
        if (!r.contains(Keys::AutomaticScaling)) {
            r.insert(Keys::AutomaticScaling, true);
            r.insert(Keys::ScaleFactor, 1.0);
            version = QStringLiteral("2.1.0");
            changed = true;
        }
        // Old records get a history of 60 minutes, while new ones start with 15. This step
        // therefore has to run before completeWithNewRecordDefaults(), which would fill in 15 and
        // hide that the key was missing.
        if (!r.contains(Keys::GraphHistoryLength)) {
            r.insert(Keys::GraphHistoryLength, choice(QStringLiteral("1 hour"), qint64(60)));
            r.insert(Keys::LoggingRotateFrequency, choice(QStringLiteral("Daily"), qint64(2)));
            r.insert(Keys::LoggingWriteFrequency, choice(QStringLiteral("15 minutes"), qint64(2)));
            r.insert(Keys::GraphZoom, 2.0);
            version = QStringLiteral("3.0.0");
            changed = true;
        }
        // Accepts a number or text. Unreadable text converts to 0, falls below 1 and becomes 3,
        // just as 7 does; 2.0 from the step above stays.
        const QVariant zoomValue = r.value(Keys::GraphZoom);
        const float zoom = zoomValue.typeId() == QMetaType::QString ? zoomValue.toString().trimmed().toFloat()
                                                                     : zoomValue.toFloat();
        if (zoom < 1.0f || zoom > 5.0f)
            r.insert(Keys::GraphZoom, qint64(3)); // reaches the store only with another change
        if (!r.contains(Keys::TargetEnabled)) {
            r.insert(Keys::TargetEnabled, true);
            changed = true;
        }
        if (!r.contains(Keys::EstimateUsageOnRestart)) {
            r.insert(Keys::EstimateUsageOnRestart, true);
            changed = true;
        }
        if (!r.contains(Keys::ConnectionQualityPacketLossColor)) {
            r.insert(Keys::ConnectionQualityPacketLossColor, defaultPacketLossColor().archive());
            changed = true;
        }
        // A true answer counts as a change, so the whole list is stored again after the loop.
        if (SecretStore::completeStoredRecord(r))
            changed = true;
        // Taken before the defaults are filled in. The map is copied on write, so the inserts
        // below do not reach this copy.
        records << r;
        // The defaults are read, not written: the stored record changes only
        // when the program saves its targets again.
        if (r.contains(Keys::TargetType))
            completeWithNewRecordDefaults(r);
        result << ConfigurationTarget::create(r);
    }

    targetListReadWhole = skipped.isEmpty();
    if (changed) {
        if (!skipped.isEmpty())
            SystemLog::log(QStringLiteral("Configuration: the migrated target list no longer holds the unreadable "
                                          "stored record(s) %1")
                               .arg(skipped.join(QStringLiteral(", "))));
        // Stores the migrated records through the path that moves their secrets to the keychain.
        // The version is recorded afterwards, and only when one of the two versioned steps ran;
        // the single-key additions leave it alone.
        storeTargetList(records);
        if (!version.isEmpty())
            set(Keys::ConfigurationVersion, version);
    }
    return result;
}

// Answers for the latest read by any caller. haveTargetWithShowInMenuEnabled() and
// newConfigurationTargetWithDefaults() read the list too, so ask directly after the read in
// question.
bool Configuration::lastTargetListWasReadWhole() { return targetListReadWhole; }

// Removes clear secrets from the stored records once they are in the keychain. The argument maps
// keychain accounts to the texts that were moved, and the result counts removed fields, not
// records: one record losing two secrets gives 2.
int Configuration::dropMovedClearSecrets(const QHash<QString, QString> &moved)
{
    ensureInitialised();
    if (moved.isEmpty())
        return 0;
    QVariantList stored = storedTargetList();
    int dropped = 0;
    for (QVariant &entry : stored) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap record = entry.toMap();
        const QVariant uuid = record.value(Keys::TargetUuid);
        // The account name is built from the identity, so a record without a textual one cannot be
        // matched and stays as it is.
        if (uuid.typeId() != QMetaType::QString)
            continue;
        bool changed = false;
        for (const QString &key : SecretStore::targetSecretKeys()) {
            const auto it = moved.constFind(SecretStore::accountFor(uuid.toString(), key));
            // The stored text must equal the one that was moved. A field that has changed since
            // then is kept, because the keychain does not hold that newer text.
            if (it != moved.constEnd() && record.contains(key) && record.value(key).toString() == it.value()) {
                record.remove(key);
                changed = true;
                ++dropped;
            }
        }
        // The record is a copy of the list's entry, so it has to be put back for the removal to
        // take effect.
        if (changed)
            entry = record;
    }
    // Written as it is: the records hold no other secret to move, and a
    // field missing here must not delete the keychain's item.
    if (dropped > 0)
        store().setValue(Keys::ConfigurationTargets, stored);
    return dropped;
}

// Replaces the whole stored list: a target missing from the argument is gone from the settings
// afterwards. Null references are skipped.
void Configuration::writeConfigurationTargetsToSharedUserDefaults(const ConfigurationTargetList &targets)
{
    ensureInitialised();
    QVariantList records;
    for (const ConfigurationTargetRef &target : targets)
        if (target)
            records << target->toMap();
    storeTargetList(records);
}

// Turns an offered device into an unsaved SNMP target. If the offer carries this machine's own
// host name, the target uses localhost in place of the offered address and says so in its
// description.
ConfigurationTargetRef Configuration::newConfigurationTargetFromICloud(const QVariantMap &offer)
{
    ConfigurationTargetRef target = newConfigurationTargetWithDefaults(QStringLiteral("snmp"));
    const QString deviceName = offer.value(Keys::DeviceOfferDeviceName).toString();
    if (deviceName == QSysInfo::machineHostName()) {
        target->setValue(Keys::TargetDescription, QStringLiteral("%1 (this computer)").arg(deviceName));
        target->setValue(Keys::SnmpHostname, QStringLiteral("localhost"));
    } else {
        target->setValue(Keys::TargetDescription, deviceName);
        target->setValue(Keys::SnmpHostname, offer.value(Keys::DeviceOfferIpAddress).toString());
    }
    target->setValue(Keys::SnmpCommunity, offer.value(Keys::DeviceOfferSnmpCommunity).toString());
    target->setValue(Keys::SnmpVersion, qint64(1));
    return target;
}

// Builds an unsaved target for this computer from a community alone; the remaining fields keep the
// defaults of a new record.
ConfigurationTargetRef Configuration::newConfigurationTargetFromSharedSnmpCommunity(const QString &community)
{
    ConfigurationTargetRef target = newConfigurationTargetWithDefaults(QStringLiteral("snmp"));
    target->setValue(Keys::TargetDescription, QSysInfo::machineHostName());
    target->setValue(Keys::SnmpHostname, QStringLiteral("localhost"));
    target->setValue(Keys::SnmpCommunity, community);
    return target;
}

bool Configuration::isICloudEqualToConfigurationTarget(const QVariantMap &offer, const ConfigurationTargetRef &target)
{
    if (!target || target->stringValue(Keys::TargetType) != QLatin1String("snmp"))
        return false;
    // Keeps "absent" apart from an empty text, so two missing values do not count as equal.
    auto text = [](const QVariant &v) -> std::optional<QString> {
        if (!v.isValid() || v.isNull())
            return std::nullopt;
        return v.toString();
    };
    const auto hostname = text(target->value(Keys::SnmpHostname));
    const auto description = text(target->value(Keys::TargetDescription));
    const auto ipAddress = text(offer.value(Keys::DeviceOfferIpAddress));
    const auto deviceName = text(offer.value(Keys::DeviceOfferDeviceName));
    const bool hostMatches = (hostname && ipAddress && *hostname == *ipAddress)
                             || (description && deviceName && *description == *deviceName)
                             || (hostname && ipAddress && *hostname == QLatin1String("localhost")
                                 && *ipAddress == QLatin1String("127.0.0.1"));
    if (!hostMatches)
        return false;
    const auto ours = text(target->value(Keys::SnmpCommunity));
    const auto offered = text(offer.value(Keys::DeviceOfferSnmpCommunity));
    return ours && offered && *ours == *offered;
}

// A new trigger holds just its identity, so readers must cope with the other keys being absent.
QVariantMap Configuration::newUsageMonitorTrigger()
{
    return QVariantMap{{Keys::UsageTriggerUuid, newUuidText()}};
}

// Builds a new alert with its own identity and starting values for each kind of condition, so
// switching the condition later finds a value in place. Nothing is stored here.
QVariantMap Configuration::newCQAlert()
{
    QVariantMap a;
    a.insert(Keys::ConnectionQualityAlertUuid, newUuidText());
    a.insert(Keys::ConnectionQualityAlertCondition, qint64(1));
    a.insert(Keys::ConnectionQualityAlertActionDisplayNotification, true);
    a.insert(Keys::ConnectionQualityAlertConditionUnreachableTime, qint64(1));
    a.insert(Keys::ConnectionQualityAlertConditionSlightCongestTime, qint64(1));
    a.insert(Keys::ConnectionQualityAlertConditionHeavyCongestTime, qint64(1));
    a.insert(Keys::ConnectionQualityAlertConditionNormalCongestTime, qint64(1));
    a.insert(Keys::ConnectionQualityAlertConditionExceedLatency, qint64(100));
    a.insert(Keys::ConnectionQualityAlertConditionExceedLatencyTime, qint64(1));
    return a;
}

QString Configuration::configurationTargetAsString(const ConfigurationTargetRef &target)
{
    const QString unknown = QStringLiteral("unknown");
    if (!target)
        return unknown;
    // A description that is present is returned even when it is empty; the fallbacks by kind apply
    // only when the key is missing.
    if (target->contains(Keys::TargetDescription))
        return target->stringValue(Keys::TargetDescription);
    const QString type = target->stringValue(Keys::TargetType);
    if (type == QLatin1String("upnp"))
        return target->contains(Keys::UpnpDeviceFriendlyName) ? target->stringValue(Keys::UpnpDeviceFriendlyName)
                                                              : unknown;
    if (type == QLatin1String("snmp")) {
        const QString host = target->stringValue(Keys::SnmpHostname);
        // Unlike the description, an empty host name counts as unknown.
        return host.isEmpty() ? unknown : host;
    }
    return unknown;
}

// Net-SNMP client configuration.

QString Configuration::snmpConfigurationDirectory()
{
    const QString folder = UserDefaults::configDirectory() + QStringLiteral("/snmp");
    // Created on demand. The path is returned even if that fails, so callers notice when they open
    // a file in it. This runs during initialisation and must not read settings through the
    // getters.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        SystemLog::log(QStringLiteral("Error: Create folder failed %1").arg(folder));
    return folder;
}

// The file name has to match the one writeSnmpClientConfiguration() writes.
QString Configuration::snmpConfigurationFilePath() { return snmpConfigurationDirectory() + QStringLiteral("/snmp.conf"); }

// Uses the typed getter and so initialises the settings first, which makes it unsuitable for the
// initialisation code itself.
QString Configuration::snmpMibDirectory() { return getString(Keys::SnmpMibDirectory); }

QString Configuration::systemSnmpMibDirectory() { return QStringLiteral("/usr/share/snmp/mibs"); }

// Only names the folder that the client configuration passes to Net-SNMP as persistentDir; it is
// not created here.
QString Configuration::snmpPersistentDirectory() { return dataDirectory() + QStringLiteral("/snmp-persistent"); }

void Configuration::resetForTesting()
{
    // Taken so that the reset cannot run in the middle of an initialisation.
    std::lock_guard<std::mutex> locker(initMutex);
    // The next access registers the defaults again, rechecks the poll interval and rewrites the
    // client configuration, which lets a test change the environment or the settings file in
    // between.
    initialised.store(false, std::memory_order_release);
    UserDefaults::standard().reload();
    SecretStore::resetForTesting();
    Keychain::instance().forgetMemoryForTesting();
}
