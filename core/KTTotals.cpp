/*
 * Answers the usage-monitor question from the settings and turns byte amounts into short texts;
 * the accounting methods here do nothing.
 */
#include "KTTotals.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "TargetKeys.h"

KTTotals::KTTotals(ConfigurationTargetRef configurationTarget) : configurationTarget_(std::move(configurationTarget)) {}

KTTotals::~KTTotals() = default;

bool KTTotals::isUsageMonitorTarget() const
{
    // Without a configuration there is no uuid to compare, so the answer is no.
    if (!configurationTarget_)
        return false;
    if (Configuration::getInteger(Keys::UsageMonitorEnabled) != 1)
        return false;
    const QString uuid = configurationTarget_->stringValue(TargetKeys::TargetUuid);
    // An empty uuid must not match an empty gateway setting.
    return !uuid.isEmpty() && Configuration::getString(Keys::InternetGatewayTargetUuid) == uuid;
}

bool KTTotals::updateTotals(const CounterDeltas &, double) { return false; }

void KTTotals::checkForTotalsAutoReset() {}

void KTTotals::checkForUsageAutoReset() {}

bool KTTotals::checkForMissingUsage() const { return checkForMissingUsage_; }

void KTTotals::setCheckForMissingUsage(bool check) { checkForMissingUsage_ = check; }

QString KTTotals::totalAsFormattedString(double bytes)
{
    if (bytes < 128)
        return QStringLiteral("0.0 KB");
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    // limit and amount move on together: 1536 bytes gives "1.5 KB" at once, while 5242880 fails
    // the first test and gives "5.0 MB" on the second.
    double limit = 1048576.0; // 2^20: below it the amount is shown in KB
    double amount = bytes / 1024.0;
    for (const char *unit : units) {
        if (bytes < limit)
            return QString::asprintf("%1.1f %s", amount, unit);
        limit *= 1024.0;
        amount /= 1024.0;
    }
    return QString();
}
