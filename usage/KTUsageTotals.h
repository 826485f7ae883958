#pragma once

#include "KTTotals.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QVariantList>
#include <memory>
#include <optional>
#include <utility>

class KTMetadataController;
class MonitoredTarget;

// The byte totals of one bandwidth target and, for the usage-monitor target,
// its plan usage (anytime, peak, off-peak) with the automatic resets, the
// estimate of usage missed while the program was away and the manual
// corrections. Every value lives in the metadata store under the target's
// "TargetUuid", so a rebuilt object continues where the previous one stopped.
//
// updateTotals() runs on the target's update queue; resets, corrections and
// the reset checks on the main queue. One lock per object serialises them,
// so an update never writes back a value read before a reset.
class KTUsageTotals : public KTTotals
{
public:
    // metadata may be null (an object that only offers the reset-day
    // choices): it then stores nothing.
    KTUsageTotals(KTMetadataController *metadata, ConfigurationTargetRef configurationTarget,
                  std::weak_ptr<MonitoredTarget> monitoredTarget);
    ~KTUsageTotals() override;

    // The target's totals as this class, or null.
    static std::shared_ptr<KTUsageTotals> from(const std::shared_ptr<KTTotals> &totals);

    // ---- The poll ----
    bool updateTotals(const CounterDeltas &deltas, double scalingFactor) override;
    // delta × scale + current for a delta above 0; else none.
    static std::optional<qint64> calculateNewTotal(std::optional<quint64> delta, qint64 currentTotal,
                                                   double scalingFactor);
    static double calculateRunningAverage(double average, double value, qint64 count);

    // ---- Resets ----
    void resetTotals();
    void resetTotalsLastResetDate();
    void resetUsage();
    void resetUsageLastResetDate();
    // The checks of the main window's ticks.
    void checkForTotalsAutoReset();
    void checkForUsageAutoReset();

    // ---- Manual corrections (bytes) ----
    void setOverrideAnytimeUsageValue(double bytes);
    void setOverridePeakUsageValue(double bytes);
    void setOverrideOffPeakUsageValue(double bytes);
    void setAnytimeInBytes(double bytes);
    void setAnytimeOutBytes(double bytes);
    void setPeakInBytes(double bytes);
    void setPeakOutBytes(double bytes);
    void setOffPeakInBytes(double bytes);
    void setOffPeakOutBytes(double bytes);

    // ---- Periods ----
    // 0 anytime, 1 peak, 2 off-peak.
    quint64 currentUsagePeriod() const;
    // The start of the current plan period (now when there is no next reset).
    QDateTime previousResetDate() const;
    float usageElapsedTimeAsPercentage() const;
    // Days left (with their fraction) and the hours beyond the whole days.
    std::pair<float, float> usageTimeRemaining() const;

    // ---- Stored values (0 when absent) ----
    qint64 totalInBytes() const;
    qint64 totalOutBytes() const;
    qint64 absoluteInBytes() const;
    qint64 absoluteOutBytes() const;
    qint64 absoluteInPkts() const;
    qint64 absoluteOutPkts() const;
    double averageInPktSize() const;
    double averageOutPktSize() const;
    qint64 averagePktSizeSampleCount() const;
    double usageAnytimeInBytes() const;
    double usageAnytimeOutBytes() const;
    double usagePeakInBytes() const;
    double usagePeakOutBytes() const;
    double usageOffPeakInBytes() const;
    double usageOffPeakOutBytes() const;

    QDateTime totalsLastResetDate() const;
    QDateTime totalsNextResetDate() const;
    QDateTime usageLastResetDate() const;
    QDateTime usageNextResetDate() const;
    qint64 totalsResetDay() const;
    qint64 totalsResetHour() const;
    qint64 usageResetDay() const;
    qint64 usageResetHour() const;

    static QVariantList autoResetDaysChoices();
    static QString timestampAsFormattedString(double referenceSeconds);
    static QString dateAsFormattedString(const QDateTime &date);

private:
    QVariant stored(const QString &key) const;
    qint64 storedInteger(const QString &key) const;
    double storedDouble(const QString &key) const;
    void store(const QString &key, const QVariant &value, bool immediate);
    void beginBatch();
    void endBatch();
    qint64 configuredTotalsResetDay() const;
    qint64 configuredTotalsResetHour() const;
    QString targetDescription() const;
    void setOverride(double wanted, const QString &inKey, const QString &outKey);
    // What one counter adds: the poll's delta, or for the first reading of
    // a run its growth since the reading kept from before; restarted when
    // it fell or jumped instead.
    struct Counted {
        std::optional<quint64> delta;
        bool restarted = false;
    };
    Counted countedSince(std::optional<quint64> delta, bool firstReading, quint64 raw, const QString &storedKey) const;
    // True when it handed the history store the bytes.
    bool missingUsageStep(const Counted &in, const Counted &out, const Counted &inPkts, const Counted &outPkts,
                          double avgIn, double avgOut, bool usageMonitor, quint64 &absoluteIn, quint64 &absoluteOut,
                          std::optional<quint64> &usageIn, std::optional<quint64> &usageOut);

    KTMetadataController *metadata_;
    std::weak_ptr<MonitoredTarget> monitoredTarget_;
    mutable QRecursiveMutex mutex_;
    // What this object read from or wrote to the store, by key (under mutex_).
    mutable QHash<QString, QVariant> values_;
    mutable quint64 seenRevision_ = 0; // the store's revision of the entry that values_ reflects
    // While a poll's figures are worked out (updateTotals), the values it
    // stores wait here and go to the store in one change at its end, and
    // values_ is taken as current without asking the store each time (under mutex_).
    bool batching_ = false;
    QHash<QString, QVariant> pending_;
    // "TotalsAutoReset" of the record at revision autoResetRevision_ (under
    // mutex_): the tick asks every second, the record rarely changes.
    bool autoReset_ = false;
    quint64 autoResetRevision_ = 0;

    QDateTime totalsLastResetDate_;
    QDateTime totalsNextResetDate_;
    QDateTime usageLastResetDate_;
    QDateTime usageNextResetDate_;
    qint64 totalsResetDay_ = 0;
    qint64 totalsResetHour_ = 0;
    qint64 usageResetDay_ = 0;
    qint64 usageResetHour_ = 0;
};
