#pragma once

#include <QString>
#include <QVariant>

// The named converters of the preferences window and their rules. Texts
// come back as QString, numbers and flags as integers, images as the name
// of the image (PreferenceImages draws them). An input of the wrong kind
// never fails: it takes the last case of its rule, or counts as an unknown
// target for the converters that take a "TargetUuid".
class PreferenceTransformers
{
public:
    PreferenceTransformers() = delete;

    // Registers every name once per process (later calls do nothing).
    static void registerAll();

    // Columns of the usage-trigger table.
    enum UsageTriggerField { TriggerThreshold = 0, TriggerPeriod = 1, TriggerAction = 2, TriggerQuotaType = 3,
                             TriggerIcon = 4 };
    // Columns of the connection-quality alert table.
    enum AlertField { AlertIcon = 1, AlertDescription = 2, AlertDisplayActionIcon = 3, AlertEmailActionIcon = 4,
                      AlertWebhookActionIcon = 5 };

    // Constant mappings.
    static QString snmpVersionToText(const QVariant &version);
    static QString snmpVersionToImage(const QVariant &version);
    static int snmpVersionToTabIndex(const QVariant &version);
    static int nthHopDisabled(const QVariant &value);
    static int specificHostnameDisabled(const QVariant &value);
    static int manualLatencyEnabled(const QVariant &value);
    static int configurationTargetTypeToTabIndex(const QVariant &type);

    // Formatting.
    static QVariant numberToFormattedString(const QVariant &bytes);
    static QVariant configurationTargetToString(const QVariant &record);

    // Live targets, looked up by "TargetUuid" at every call.
    static QString statusImageForUuid(const QVariant &uuid);
    static QString errorMessageForUuid(const QVariant &uuid);
    static QString counter64TextForUuid(const QVariant &uuid);
    static QString isInternetGatewayTextForUuid(const QVariant &uuid);
    // The empty text for an unknown target, else 1 when the target is not the
    // Internet gateway and 0 when it is.
    static QVariant isInternetGatewayBoolForUuid(const QVariant &uuid);
    static QString localInterfaceNameForUuid(const QVariant &uuid);
    static QString connectionQualityDescriptionForUuid(const QVariant &uuid);

    // List records.
    static QVariant usageTriggerColumn(int field, const QVariant &trigger);
    static QVariant alertColumn(int field, const QVariant &alert);

private:
    static void registerOnce();
};
