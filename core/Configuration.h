#pragma once

#include "ConfigurationTarget.h"
#include "KTColor.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The settings store: class-level typed access to global settings with their
// registered defaults, colours, the theme, and the target-configuration
// records (list, new-record defaults, migrations, secrets). Safe from any thread.
class Configuration
{
public:
    Configuration() = delete;

    // Typed access. The first use of any operation initialises the store once.
    static bool getBool(const QString &key);
    static qint64 getInteger(const QString &key);
    static double getDouble(const QString &key);
    static float getFloat(const QString &key);
    static QString getString(const QString &key); // a stored number as its decimal text
    static QVariant getObject(const QString &key);
    // An invalid QVariant removes the key. On disk when the call returns.
    static void set(const QString &key, const QVariant &value);

    // Colours.
    static std::optional<KTColor> getColor(const QVariant &archivedColorData);
    static KTColor defaultUpColor();
    static KTColor defaultDownColor();
    static KTColor defaultNormalCongestionColor();
    static KTColor defaultSlightCongestionColor();
    static KTColor defaultHeavyCongestionColor();
    static KTColor defaultPacketLossColor();
    static KTColor controlTextColor();
    static KTColor disabledControlTextColor();
    static KTColor labelColor();
    static KTColor secondaryLabelColor();
    static KTColor quaternaryLabelColor();
    static KTColor windowBackgroundColor();
    static KTColor windowBorderColor();
    static KTColor iconForegroundColor();
    static KTColor iconForegroundDimmedColor();
    static KTColor detailOverlayBackgroundColor();
    static KTColor linkTextColor();
    static KTColor systemTextColor();
    static KTColor controlAccentColor();

    // Returns the number under "value" of the choice dictionary stored under the key; 0 when missing.
    static double getDropdownObjectDoubleValue(const QString &key, const ConfigurationTargetRef &target);
    static bool haveTargetWithShowInMenuEnabled();
    // What "InterfaceMode" says (0: what the desktop says, SystemAppearance).
    static bool queryDarkMode();
    // The application controller's cached flag (AppControllerLink).
    static bool isDarkMode();

    // The poll intervals the preferences offer, in milliseconds; a stored
    // "RefreshInterval" outside them is brought inside when the settings are read.
    static constexpr qint64 MinimumRefreshIntervalMs = 250;
    static constexpr qint64 MaximumRefreshIntervalMs = 10000;

    // Target-configuration records.
    static ConfigurationTargetRef newConfigurationTargetWithDefaults(const QString &type);
    static ConfigurationTargetList getConfigurationTargets(int flag = 0);
    // False when the last getConfigurationTargets met a stored list that is
    // not a list or a record that is not a dictionary: the targets it gave
    // are not all there are, so nothing may be dropped for want of a target.
    static bool lastTargetListWasReadWhole();
    // Takes the clear copies of secrets the keychain now holds (account →
    // secret, as SecretStore::migratePending reports them) out of the stored
    // target list; a stored value that differs is left alone. Returns how
    // many went.
    static int dropMovedClearSecrets(const QHash<QString, QString> &moved);
    static void writeConfigurationTargetsToSharedUserDefaults(const ConfigurationTargetList &targets);
    static ConfigurationTargetRef newConfigurationTargetFromICloud(const QVariantMap &offer);
    static ConfigurationTargetRef newConfigurationTargetFromSharedSnmpCommunity(const QString &community);
    static bool isICloudEqualToConfigurationTarget(const QVariantMap &offer, const ConfigurationTargetRef &target);
    static QVariantMap newUsageMonitorTrigger();
    static QVariantMap newCQAlert();
    static QString configurationTargetAsString(const ConfigurationTargetRef &target);

    // Corvane's own Net-SNMP client configuration (never ~/.snmp), rewritten
    // whole at every start: the folder <config>/Corvane/snmp (created when
    // missing) holds "snmp.conf", which names the MIB folders (Corvane's,
    // then the distribution's) and the persistent-state folder. The SNMP
    // layer points Net-SNMP at this folder (SNMPCONFPATH) and at the same
    // MIB and persistent folders before initialising it.
    static QString snmpConfigurationDirectory();
    static QString snmpConfigurationFilePath();
    // "SnmpMibDirectory": Corvane's own MIB modules (default: the installed
    // or source tree's resources/mibs).
    static QString snmpMibDirectory();
    // The distribution's Net-SNMP MIB folder, searched after Corvane's.
    static QString systemSnmpMibDirectory();
    // Net-SNMP's persistent state: $XDG_DATA_HOME/Corvane/snmp-persistent.
    static QString snmpPersistentDirectory();

    // For tests: forget the once-per-run initialisation, the settings held in
    // memory and what this run knows of the keychain, as a restart would.
    static void resetForTesting();
};
