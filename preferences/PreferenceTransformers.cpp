/*
 * Turns stored settings, records and target uuids into what the preferences views show: text,
 * image names, tab indexes and 0/1 flags. Functions that take a uuid look up the live target
 * through targetFor() and fall back to a fixed result when there is none, while the others work
 * from the value passed in, in places joined with global settings. registerAll() publishes the
 * functions by name in ValueTransformerRegistry and has to run before a view looks up one of those
 * names. The image names returned here are keys of the table in PreferenceImages, so a new one
 * needs an entry there too.
 */
#include "PreferenceTransformers.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQuality.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "KTTotals.h"
#include "LocalInterface.h"
#include "MonitoredTarget.h"
#include "NetworkInfo.h"
#include "SnmpIfMeter.h"
#include "SnmpMonitoredTarget.h"
#include "SystemLog.h"
#include "VQNetworkInfo.h"
#include "ValueTransformerRegistry.h"

#include <QStringList>
#include <cmath>
#include <mutex>

namespace {
bool isNumber(const QVariant &v) { return ConfigurationTarget::holdsNumber(v); }

bool numberEquals(const QVariant &v, double constant) { return isNumber(v) && v.toDouble() == constant; }

// A whole number stored as a number, or nullopt.
std::optional<qint64> wholeNumber(const QVariant &v)
{
    if (!isNumber(v))
        return std::nullopt;
    const double d = v.toDouble();
    // Accepts 5 or 5.0 and rejects 5.5. The finite test is needed because infinity equals its own
    // floor and would otherwise reach the integer cast, where the result is undefined.
    if (!std::isfinite(d) || std::floor(d) != d)
        return std::nullopt;
    return qint64(d);
}

// The key read as an integer; absent (or not a number) reads 0.
qint64 integerOf(const QVariantMap &record, const QString &key)
{
    const QVariant v = record.value(key);
    // Text is parsed too: " 2 " reads as 2, "2.7" is cut to 2, and text that does not parse reads
    // as 0. Callers use the result as a list index or a mode, so a missing key selects the choice
    // stored as 0.
    if (v.typeId() == QMetaType::QString)
        return qint64(v.toString().trimmed().toDouble());
    return isNumber(v) ? qint64(v.toDouble()) : 0;
}

std::shared_ptr<MonitoredTarget> targetFor(const QVariant &uuid)
{
    // Anything but non-empty text gives null without a lookup. Callers test for null and hold the
    // returned shared_ptr in a local, which keeps the target alive while they read it.
    if (uuid.typeId() != QMetaType::QString || uuid.toString().isEmpty())
        return nullptr;
    return MonitoredTarget::getMonitoredTargetForUuid(uuid.toString());
}

// The entry at index, or the empty text when the index is outside the list.
QString entryAt(const QStringList &list, qint64 index)
{
    // The range is checked on the 64-bit value before it is narrowed to int, so a huge stored
    // number cannot wrap round to a valid index.
    return index >= 0 && index < list.size() ? list.at(int(index)) : QString();
}

bool flagOn(const QVariantMap &record, const QString &key)
{
    const QVariant v = record.value(key);
    // The type is tested first because toBool() alone would read text such as "yes" as true.
    return (v.typeId() == QMetaType::Bool || isNumber(v)) && v.toBool();
}
} // namespace

// The stored number is a code, not the version itself: 0 is Version 1, 1 is Version 2c and 2 is
// Version 3. Any other value, including an absent one, also reads as Version 1.
QString PreferenceTransformers::snmpVersionToText(const QVariant &version)
{
    if (numberEquals(version, 1))
        return QStringLiteral("SNMP Version 2c");
    if (numberEquals(version, 2))
        return QStringLiteral("SNMP Version 3");
    return QStringLiteral("SNMP Version 1");
}

QString PreferenceTransformers::snmpVersionToImage(const QVariant &) { return QStringLiteral("icon_badge_snmp_large"); }

// Uses the same code as snmpVersionToText(): 2, which is Version 3, selects tab 1, and everything
// else selects tab 0.
int PreferenceTransformers::snmpVersionToTabIndex(const QVariant &version) { return numberEquals(version, 2) ? 1 : 0; }

// Gives 1 only when the value is exactly 2; an absent value gives 0. The next two functions follow
// the same pattern with 3 and 7.
int PreferenceTransformers::nthHopDisabled(const QVariant &value) { return numberEquals(value, 2) ? 1 : 0; }

int PreferenceTransformers::specificHostnameDisabled(const QVariant &value) { return numberEquals(value, 3) ? 1 : 0; }

int PreferenceTransformers::manualLatencyEnabled(const QVariant &value) { return numberEquals(value, 7) ? 1 : 0; }

// The comparison is exact and case-sensitive, so "SNMP" falls through to tab 0 just as an unknown
// type does. The three interface-based types share tab 1.
int PreferenceTransformers::configurationTargetTypeToTabIndex(const QVariant &type)
{
    if (type.typeId() != QMetaType::QString)
        return 0;
    const QString text = type.toString();
    if (text == QLatin1String("snmp") || text == QLatin1String("upnp") || text == QLatin1String("local"))
        return 1;
    if (text == QLatin1String("connectionquality"))
        return 2;
    return 0;
}

QVariant PreferenceTransformers::numberToFormattedString(const QVariant &bytes)
{
    // A missing value returns an invalid QVariant instead of going on to the "Unknown value" text
    // and its log entry.
    if (!bytes.isValid() || bytes.isNull())
        return QVariant();
    bool ok = isNumber(bytes);
    double value = ok ? bytes.toDouble() : 0;
    // Text is tried only when the value is not already a number. "1024" is formatted like the
    // number 1024, while "abc" leaves ok false and ends in the log entry below.
    if (!ok && bytes.typeId() == QMetaType::QString)
        value = bytes.toString().trimmed().toDouble(&ok);
    if (!ok) {
        SystemLog::log(QStringLiteral("Value (%1) does not respond to -floatValue.")
                           .arg(QString::fromLatin1(bytes.typeName() ? bytes.typeName() : "unknown")));
        return QStringLiteral("Unknown value");
    }
    return KTTotals::totalAsFormattedString(value);
}

QVariant PreferenceTransformers::configurationTargetToString(const QVariant &record)
{
    // Lists are converted element by element through recursion, so a list of two records gives a
    // list of two texts in the same order, and a nested list keeps its shape.
    if (record.typeId() == QMetaType::QVariantList || record.typeId() == QMetaType::QStringList) {
        QVariantList out;
        for (const QVariant &element : record.toList())
            out << configurationTargetToString(element);
        return out;
    }
    if (record.typeId() == QMetaType::QVariantMap)
        return Configuration::configurationTargetAsString(ConfigurationTarget::create(record.toMap()));
    // Any other type is described as no target, so the wording for that case comes from
    // Configuration.
    return Configuration::configurationTargetAsString(nullptr);
}

QString PreferenceTransformers::statusImageForUuid(const QVariant &uuid)
{
    const std::shared_ptr<MonitoredTarget> target = targetFor(uuid);
    if (!target)
        return QStringLiteral("icon_yellow_bullet");
    // Codes 3 and 4, and any code not listed, share the yellow bullet with a uuid that has no
    // running target.
    switch (target->status()) {
    case 0:
    case 1:
    case 2:
        return QStringLiteral("icon_green_bullet");
    case 5:
        return QStringLiteral("icon_red_bullet");
    case 6:
    case 7:
        return QStringLiteral("icon_grey_bullet");
    default:
        return QStringLiteral("icon_yellow_bullet");
    }
}

QString PreferenceTransformers::errorMessageForUuid(const QVariant &uuid)
{
    const std::shared_ptr<MonitoredTarget> target = targetFor(uuid);
    const QString message = target ? target->errorMessage() : QString();
    // A target that does not exist yet and one with an empty message look the same here, so the
    // result is never empty.
    return message.isEmpty() ? QStringLiteral("Starting ...") : message;
}

QString PreferenceTransformers::counter64TextForUuid(const QVariant &uuid)
{
    const std::shared_ptr<MonitoredTarget> target = targetFor(uuid);
    // dynamic_cast of a null pointer gives null, so an unknown uuid, a target of another kind and
    // an SNMP target without a meter all end in "-". "No" is kept for a meter that exists but
    // lacks the large counters.
    auto *snmp = dynamic_cast<SnmpMonitoredTarget *>(target.get());
    const std::shared_ptr<SnmpIfMeter> meter = snmp ? snmp->snmpIfMeter() : nullptr;
    if (!meter)
        return QStringLiteral("-");
    return meter->supportsHighCapacityCounters() ? QStringLiteral("Yes") : QStringLiteral("No");
}

namespace {
// Whether the target is the one "InternetGatewayTargetUuid" names (both absent count as equal).
bool isGateway(const MonitoredTarget &target)
{
    const ConfigurationTargetRef configuration = target.configuration();
    const QString own = configuration ? configuration->stringValue(Keys::TargetUuid) : QString();
    return Configuration::getString(Keys::InternetGatewayTargetUuid) == own;
}
} // namespace

QString PreferenceTransformers::isInternetGatewayTextForUuid(const QVariant &uuid)
{
    const std::shared_ptr<MonitoredTarget> target = targetFor(uuid);
    if (!target)
        return QString();
    return isGateway(*target) ? QStringLiteral("Yes") : QStringLiteral("No");
}

// Gives 0 for the gateway itself and 1 for any other known target. A uuid without a target gives
// an empty text instead of a number, which is why the return type is QVariant.
QVariant PreferenceTransformers::isInternetGatewayBoolForUuid(const QVariant &uuid)
{
    const std::shared_ptr<MonitoredTarget> target = targetFor(uuid);
    if (!target)
        return QString();
    return isGateway(*target) ? 0 : 1;
}

QString PreferenceTransformers::localInterfaceNameForUuid(const QVariant &uuid)
{
    const std::shared_ptr<MonitoredTarget> target = targetFor(uuid);
    const ConfigurationTargetRef configuration = target ? target->configuration() : nullptr;
    if (!configuration)
        return QStringLiteral("(unknown interface)");
    // The automatic setting is tested before the stored name, so a name still in the record is
    // ignored while it is on. The active interface is queried on each call, so the text can differ
    // from one call to the next.
    if (configuration->contains(Keys::LocalInterfaceAuto) && configuration->boolValue(Keys::LocalInterfaceAuto))
        return QStringLiteral("Auto: %1 (%2)")
            .arg(NetworkInfo::getActiveNetworkInterfaceFriendlyName(), NetworkInfo::getActiveNetworkInterfaceBsdName());
    if (configuration->contains(Keys::LocalInterfaceName))
        return LocalInterface::getFriendlyNameForInterface(configuration->stringValue(Keys::LocalInterfaceName));
    return QStringLiteral("(unknown interface)");
}

QString PreferenceTransformers::connectionQualityDescriptionForUuid(const QVariant &uuid)
{
    const std::shared_ptr<MonitoredTarget> target = targetFor(uuid);
    auto *quality = dynamic_cast<ConnectionQualityMonitoredTarget *>(target.get());
    // Both checks are needed: the cast gives access to the two monitors, and the target must also
    // report itself as a connection-quality one. Otherwise the description is empty.
    if (!quality || !target->isConnectionQualityTarget())
        return QString();
    const ConfigurationTargetRef configuration = target->configuration();
    const QVariantMap record = configuration ? configuration->toMap() : QVariantMap();
    // Missing keys read as 0 here, so a record with neither a mode nor a first endpoint is
    // described as this computer to the router.
    const qint64 mode = integerOf(record, Keys::ConnectionQualityMonitorMode);
    const qint64 h1 = integerOf(record, Keys::ConnectionQualityNthHop);
    const qint64 h2 = integerOf(record, Keys::ConnectionQualityNthHop2);
    const qint64 w1 = integerOf(record, Keys::ConnectionQualityMonitorWhat);
    const qint64 w2 = integerOf(record, Keys::ConnectionQualityMonitorWhat2);
    // Without an address, an enabled target shows "resolving..." and a disabled one "n/a". This
    // covers a missing monitor as well as an absent or empty address.
    const auto addressOf = [&](const std::shared_ptr<ConnectionQuality> &monitor) {
        const std::optional<QString> address = monitor ? monitor->monitorAddress() : std::nullopt;
        if (address && !address->isEmpty())
            return *address;
        return target->isEnabled() ? QStringLiteral("resolving...") : QStringLiteral("n/a");
    };
    const QString a1 = addressOf(quality->connectionQuality());
    const QString a2 = addressOf(quality->connectionQuality2());
    // Describes an endpoint of kind 1 (an ISP hop) or kind 2 (the Internet). The hop number
    // appears only for kind 1, and other kinds give an empty text, so kind 0 is handled by the
    // callers.
    const auto farEnd = [&](qint64 what, qint64 hop, const QString &address) {
        if (what == 1)
            return QStringLiteral("ISP Hop #%1 (%2)").arg(hop).arg(address);
        if (what == 2)
            return QStringLiteral("Internet (%1)").arg(address);
        return QString();
    };
    // Mode 0 has a single endpoint, so the second address, hop and kind are not used. Only the
    // router case names this computer, with the address its active interface has at the time of
    // the call.
    if (mode == 0) {
        if (w1 == 0) {
            const QString ip = VQNetworkInfo::getActiveNetworkInterfaceInfo().value(QStringLiteral("ipAddress")).toString();
            return QStringLiteral("This computer (%1) to Router (%2)").arg(ip, a1);
        }
        return farEnd(w1, h1, a1);
    }
    if (mode == 1) {
        QString text = w1 == 0 ? QStringLiteral("Router (%1)").arg(a1) : farEnd(w1, h1, a1);
        // The second kind is tested before joining, so a missing one does not leave a dangling "
        // to ". With w1 = 0, w2 = 1 and h2 = 3 the text is "Router (a1) to ISP Hop #3 (a2)", with
        // the two addresses in place of a1 and a2.
        if (w2 == 1 || w2 == 2)
            text += QStringLiteral(" to ") + farEnd(w2, h2, a2);
        return text;
    }
    return QString();
}

QVariant PreferenceTransformers::usageTriggerColumn(int field, const QVariant &value)
{
    // The positions in these three lists are the codes stored in the trigger records: unit 2 is
    // "%", period 1 is "Off-Peak". Reordering a list would change what existing records show. The
    // last two action texts end in a space because the recipient or file name is appended to them.
    static const QStringList thresholdUnits{QStringLiteral("GB"), QStringLiteral("MB"), QStringLiteral("%")};
    static const QStringList thresholdPeriods{QStringLiteral("Peak"), QStringLiteral("Off-Peak")};
    static const QStringList actionNames{QStringLiteral("Display a notification"), QStringLiteral("Send an email to "),
                                         QStringLiteral("Run a script ")};
    // A value that cannot be converted to a map becomes an empty one and is still shown with the
    // defaults: ">GB", "Peak" and the notification action.
    const QVariantMap trigger = value.toMap();
    switch (field) {
    case TriggerThreshold: {
        const QVariant threshold = trigger.value(Keys::UsageTriggerThresholdValue);
        // A threshold of 80 with unit 2 gives ">80%". Both texts go in through one arg() call,
        // which replaces in a single pass, so a percent sign in them is not taken for a
        // placeholder.
        return QStringLiteral(">%1%2")
            .arg(threshold.isValid() ? threshold.toString() : QString(),
                 entryAt(thresholdUnits, integerOf(trigger, Keys::UsageTriggerThresholdUnit)));
    }
    case TriggerPeriod:
        return entryAt(thresholdPeriods, integerOf(trigger, Keys::UsageTriggerPeriod));
    case TriggerAction: {
        const qint64 action = integerOf(trigger, Keys::UsageTriggerAction);
        QString text = entryAt(actionNames, action);
        if (action == 1)
            text += trigger.value(Keys::UsageTriggerEmailTo).toString();
        else if (action == 2)
            text += trigger.value(Keys::UsageTriggerScriptFilename).toString();
        return text;
    }
    // Reads the global setting and ignores the record, so every row shows the same value.
    case TriggerQuotaType:
        return Configuration::getInteger(Keys::UsageMonitorQuotaType) == 0 ? 0 : 1;
    case TriggerIcon: {
        const qint64 action = integerOf(trigger, Keys::UsageTriggerAction);
        if (action == 1)
            return QStringLiteral("icon_email");
        if (action == 2)
            return QStringLiteral("icon_script");
        // An action code outside the known ones also gets this icon, while its text column stays
        // empty.
        return QStringLiteral("icon_notification");
    }
    default:
        return QVariant();
    }
}

QVariant PreferenceTransformers::alertColumn(int field, const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return QVariant();
    const QVariantMap alert = value.toMap();
    const std::optional<qint64> condition = wholeNumber(alert.value(Keys::ConnectionQualityAlertCondition));
    // A record whose condition is missing, fractional or outside 1 to 6 leaves every column blank,
    // including the action icons. The switches below rely on this range.
    if (!condition || *condition < 1 || *condition > 6)
        return QVariant();
    const qint64 c = *condition;
    switch (field) {
    case AlertIcon:
        if (c == 1)
            return QStringLiteral("icon_connectioninterupted_24");
        if (c == 2)
            return QStringLiteral("icon_connectionrestored_24");
        if (c == 4)
            return QStringLiteral("icon_heavycongestion_24");
        // Conditions 3, 5 and 6 share this icon.
        return QStringLiteral("icon_slightcongestion_24");
    case AlertDescription: {
        // Adds the duration only when it is stored as a whole number: 5 gives "Slight congestion
        // for 5 minute(s)", while a missing or fractional value gives the short text. A stored 0
        // counts as present.
        const auto minutes = [&](const QString &key, const QString &prefix, const QString &shortText) {
            const std::optional<qint64> t = wholeNumber(alert.value(key));
            return t ? prefix + QString::number(*t) + QStringLiteral(" minute(s)") : shortText;
        };
        switch (c) {
        case 1:
            return minutes(Keys::ConnectionQualityAlertConditionUnreachableTime,
                           QStringLiteral("Target is unreachable for "), QStringLiteral("Target is unreachable"));
        case 2:
            return QStringLiteral("Target becomes reachable again");
        case 3:
            return minutes(Keys::ConnectionQualityAlertConditionSlightCongestTime,
                           QStringLiteral("Slight congestion for "), QStringLiteral("Slight congestion"));
        case 4:
            return minutes(Keys::ConnectionQualityAlertConditionHeavyCongestTime,
                           QStringLiteral("Heavy congestion for "), QStringLiteral("Heavy congestion"));
        // The sentence needs both numbers, so if either is missing the short text is used. A
        // latency of 150 and a time of 3 give "Exceeds 150 ms latency for 3 minute(s)".
        case 5: {
            const std::optional<qint64> t = wholeNumber(alert.value(Keys::ConnectionQualityAlertConditionExceedLatencyTime));
            if (!t)
                return QStringLiteral("Exceed latency");
            const std::optional<qint64> l = wholeNumber(alert.value(Keys::ConnectionQualityAlertConditionExceedLatency));
            if (!l)
                return QStringLiteral("Exceed latency");
            return QStringLiteral("Exceeds %1 ms latency for %2 minute(s)").arg(*l).arg(*t);
        }
        // Only condition 6 arrives here, because the range check above has removed everything
        // else.
        default:
            return minutes(Keys::ConnectionQualityAlertConditionNormalCongestTime,
                           QStringLiteral("Normal congestion for "), QStringLiteral("Normal congestion"));
        }
    }
    // The three action icons depend on their own flags and not on the condition. An action that is
    // off gives an invalid QVariant, so its cell has no image name.
    case AlertDisplayActionIcon:
        return flagOn(alert, Keys::ConnectionQualityAlertActionDisplayNotification) ? QVariant(QStringLiteral("icon_computerscreen_16")) : QVariant();
    case AlertEmailActionIcon:
        return flagOn(alert, Keys::ConnectionQualityAlertActionSendEmail) ? QVariant(QStringLiteral("icon_emailatsymbol_16")) : QVariant();
    case AlertWebhookActionIcon:
        return flagOn(alert, Keys::ConnectionQualityAlertActionCallWebhook) ? QVariant(QStringLiteral("icon_url_16")) : QVariant();
    default:
        return QVariant();
    }
}

void PreferenceTransformers::registerAll()
{
    static std::once_flag once;
    // Repeated calls do nothing, and a call made from another thread during the first one waits
    // until registration has finished. Calling registerOnce() directly would bypass this.
    std::call_once(once, &PreferenceTransformers::registerOnce);
}

// Each name is the key under which a function is found, so it has to keep its exact spelling, and
// renaming one breaks whoever asks for the old name.
void PreferenceTransformers::registerOnce()
{
    using R = ValueTransformerRegistry;
    // These wrap functions returning QString or int so that they return QVariant like the rest;
    // functions that already do are registered directly. The inner lambda copies the pointer
    // because it is called long after the parameter f is gone.
    const auto text = [](QString (*f)(const QVariant &)) { return [f](const QVariant &v) { return QVariant(f(v)); }; };
    const auto number = [](int (*f)(const QVariant &)) { return [f](const QVariant &v) { return QVariant(f(v)); }; };
    R::registerTransformer(QStringLiteral("NumberToFormattedStringValueTransformer"), &numberToFormattedString);
    R::registerTransformer(QStringLiteral("ConfigurationTargetToStringTransformer"), &configurationTargetToString);
    R::registerTransformer(QStringLiteral("ConfigurationTargetTypeToTabIndexTransformer"),
                           number(&configurationTargetTypeToTabIndex));
    R::registerTransformer(QStringLiteral("SnmpVersionToTextTransformer"), text(&snmpVersionToText));
    R::registerTransformer(QStringLiteral("SnmpVersionToImageTransformer"), text(&snmpVersionToImage));
    R::registerTransformer(QStringLiteral("NthNopDisabledValueTransformer"), number(&nthHopDisabled));
    R::registerTransformer(QStringLiteral("ConnectionQualityDescriptionTransformer"),
                           text(&connectionQualityDescriptionForUuid));
    R::registerTransformer(QStringLiteral("SpecificHostnameDisabledValueTransformer"), number(&specificHostnameDisabled));
    R::registerTransformer(QStringLiteral("ConfigTargetUuidStatusToImageTransformer"), text(&statusImageForUuid));
    R::registerTransformer(QStringLiteral("ConfigTarget64BitCounterToTextTransformer"), text(&counter64TextForUuid));
    R::registerTransformer(QStringLiteral("ConfigTargetLocalInterfaceNameTransformer"), text(&localInterfaceNameForUuid));
    R::registerTransformer(QStringLiteral("ConfigTargetUuidErrorMessageTransformer"), text(&errorMessageForUuid));
    R::registerTransformer(QStringLiteral("ConfigTargetIsInternetGatewayTextTransformer"),
                           text(&isInternetGatewayTextForUuid));
    R::registerTransformer(QStringLiteral("ConfigTargetIsInternetGatewayBoolTransformer"), &isInternetGatewayBoolForUuid);
    // The dashboard registers its own picture of this computer when it is built.
    if (!R::isRegistered(QStringLiteral("ThisComputerImageTransformer")))
        R::registerTransformer(QStringLiteral("ThisComputerImageTransformer"),
                               [](const QVariant &) { return QVariant(QStringLiteral("icon_computerscreen_16")); });
    // One function serves all the columns of a table: each registration stores its own copy of the
    // field number, which usageTriggerColumn() then switches on. The alert columns below work the
    // same way.
    const auto trigger = [](int field) { return [field](const QVariant &v) { return usageTriggerColumn(field, v); }; };
    R::registerTransformer(QStringLiteral("UsageTriggersTableThresholdTransformer"), trigger(TriggerThreshold));
    R::registerTransformer(QStringLiteral("UsageTriggersTableActionTransformer"), trigger(TriggerAction));
    R::registerTransformer(QStringLiteral("UsageTriggersTablePeriodTransformer"), trigger(TriggerPeriod));
    R::registerTransformer(QStringLiteral("UsageTriggersTableQuotaTypeTransformer"), trigger(TriggerQuotaType));
    R::registerTransformer(QStringLiteral("UsageTriggersTableIconTransformer"), trigger(TriggerIcon));
    const auto alert = [](int field) { return [field](const QVariant &v) { return alertColumn(field, v); }; };
    R::registerTransformer(QStringLiteral("ConnectionQualityAlertsTableIconTransformer"), alert(AlertIcon));
    R::registerTransformer(QStringLiteral("ConnectionQualityAlertsTableDescriptionTransformer"), alert(AlertDescription));
    R::registerTransformer(QStringLiteral("ConnectionQualityAlertsTableDisplayActionIconTransformer"),
                           alert(AlertDisplayActionIcon));
    R::registerTransformer(QStringLiteral("ConnectionQualityAlertsTableEmailActionIconTransformer"),
                           alert(AlertEmailActionIcon));
    R::registerTransformer(QStringLiteral("ConnectionQualityAlertsTableWebhookActionIconTransformer"),
                           alert(AlertWebhookActionIcon));
    // Reached by their class names only: the assistant registers its own tab-index instance too.
    R::registerTransformer(QStringLiteral("ConnectionQualityManualLatencyEnabledTransformer"),
                           number(&manualLatencyEnabled));
    // The test leaves an instance that was registered earlier in place, so this one is only added
    // when the name is still free.
    if (!R::isRegistered(QStringLiteral("SnmpVersionToTabIndexTransformer")))
        R::registerTransformer(QStringLiteral("SnmpVersionToTabIndexTransformer"), number(&snmpVersionToTabIndex));
}
