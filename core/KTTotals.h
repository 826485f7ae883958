#pragma once

#include "ConfigurationTarget.h"
#include "CounterDeltas.h"

#include <QString>
#include <atomic>

// Byte totals and plan usage of one bandwidth target. The usage library
// provides the real accounting; this base keeps only the missing-usage flag
// and answers the usage-monitor question from the settings.
class KTTotals
{
public:
    explicit KTTotals(ConfigurationTargetRef configurationTarget = {});
    virtual ~KTTotals();

    // YES when "UsageMonitorEnabled" is 1 and "InternetGatewayTargetUuid"
    // names this configuration's "TargetUuid".
    virtual bool isUsageMonitorTarget() const;
    // What one poll counted (a failed read counts nothing) and the scale
    // factor. Runs on the caller's queue (the target's update queue).
    // True when the totals handed this reading's bytes to the history store
    // themselves (as usage measured after an absence): the poll then gives
    // the store nothing more for it, so no byte is counted twice.
    virtual bool updateTotals(const CounterDeltas &deltas, double scalingFactor);

    // Reset the totals (or the plan usage) when their automatic reset is due.
    // The poll tick calls the first for every enabled target, the
    // device-information tick the second for the usage-monitor target.
    virtual void checkForTotalsAutoReset();
    virtual void checkForUsageAutoReset();

    bool checkForMissingUsage() const;
    virtual void setCheckForMissingUsage(bool check);

    // "0.0 KB" below 128 bytes, else "%1.1f" KB/MB/GB/TB in steps of 1024;
    // the empty text from 2^50 bytes on.
    static QString totalAsFormattedString(double bytes);

protected:
    ConfigurationTargetRef configurationTarget() const { return configurationTarget_; }

private:
    ConfigurationTargetRef configurationTarget_;
    std::atomic<bool> checkForMissingUsage_{false};
};
