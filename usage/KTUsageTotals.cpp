/*
 * Turns interface counter readings into lifetime totals, running average packet sizes and plan
 * usage, and works out when totals and usage are due for a reset. updateTotals is the centre: it
 * measures growth against the kept readings, may replace it with an estimate after an absence,
 * then keeps the new readings. Figures pass through stored() and store(), which share a cache
 * checked against the metadata store's revision; a poll gathers its writes into one batch. One
 * mutex guards the cache, the batch and the reset dates, and it must be recursive because locked
 * methods call each other. The constructor has to set a last reset date before a next one can be
 * derived.
 */
#include "KTUsageTotals.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTHistory.h"
#include "KTMetadataController.h"
#include "KTPlanUsageTriggers.h"
#include "MonitoredTarget.h"
#include "NotificationCenter.h"
#include "SystemLog.h"
#include "TargetKeys.h"
#include "UsageCalendar.h"
#include "UsageClock.h"
#include "UsageAccountingKeys.h"
#include "UsageKeys.h"

#include <QMutexLocker>
#include <QScopeGuard>
#include <cmath>

namespace {
// The returned pointer is either a literal or points into holder, so holder must outlive its use
// and must not be reused meanwhile. An empty but non-null text gives an empty string, not
// "(null)".
const char *utf8OrNull(const QString &text, QByteArray &holder)
{
    if (text.isNull())
        return "(null)";
    holder = text.toUtf8();
    return holder.constData();
}
} // namespace

// Loads the reset schedule. Without a metadata controller or a configuration target it stops
// early, and the store accessors then read nothing and write nothing.
KTUsageTotals::KTUsageTotals(KTMetadataController *metadata, ConfigurationTargetRef configuration,
                             std::weak_ptr<MonitoredTarget> monitoredTarget)
    : KTTotals(std::move(configuration)), metadata_(metadata), monitoredTarget_(std::move(monitoredTarget))
{
    // Arms the away-time step for the first good poll; updateTotals clears the flag when it
    // completes.
    setCheckForMissingUsage(true);
    if (!metadata_ || !configurationTarget())
        return;

    // storedDouble gives 0 for a missing key too, so a target seen for the first time starts its
    // period now. This must precede the reads below, which derive both dates from the stored
    // timestamp.
    if (storedDouble(UsageKeys::MD_TotalsLastResetTimestamp) == 0)
        resetTotalsLastResetDate();
    totalsResetDay_ = configuredTotalsResetDay();
    totalsResetHour_ = configuredTotalsResetHour();
    totalsLastResetDate_ = UsageClock::fromReferenceSeconds(storedDouble(UsageKeys::MD_TotalsLastResetTimestamp));
    totalsNextResetDate_ = UsageCalendar::getNextResetDate(totalsLastResetDate_, totalsResetDay_, totalsResetHour_);

    // Plan usage has its own period, apart from that of the totals, and it is set up just for the
    // usage-monitor target.
    if (isUsageMonitorTarget()) {
        if (storedDouble(UsageKeys::MD_UsageLastResetTimestamp) == 0)
            resetUsageLastResetDate();
        usageResetDay_ = Configuration::getObject(Keys::UsageMonitorAnniversaryDay)
                             .toMap()
                             .value(Keys::ChoiceValue)
                             .toLongLong();
        usageResetHour_ = Configuration::getInteger(Keys::UsageMonitorAnniversaryHour);
        usageLastResetDate_ = UsageClock::fromReferenceSeconds(storedDouble(UsageKeys::MD_UsageLastResetTimestamp));
        usageNextResetDate_ = UsageCalendar::getNextResetDate(usageLastResetDate_, usageResetDay_, usageResetHour_);
    }
}

KTUsageTotals::~KTUsageTotals() = default;

// Gives null when the totals are of another kind, or when the pointer passed in is null.
std::shared_ptr<KTUsageTotals> KTUsageTotals::from(const std::shared_ptr<KTTotals> &totals)
{
    return std::dynamic_pointer_cast<KTUsageTotals>(totals);
}

// ---------------------------------------------------------------- store access

QVariant KTUsageTotals::stored(const QString &key) const
{
    // An invalid QVariant stands for "no value"; storedInteger and storedDouble turn it into 0,
    // while countedSince depends on telling it apart from a stored 0.
    if (!metadata_ || !configurationTarget())
        return QVariant();
    // The figures live here once read; every change is written through to
    // the store (store()), so the store is read once per key, not per poll.
    QMutexLocker locker(&mutex_);
    // A batch read the revision at its start and writes at its end.
    if (!batching_) {
        const quint64 revision = metadata_->revision(configurationTarget());
        if (revision == 0)
            return metadata_->get(key, configurationTarget()); // the store cannot tell changes apart
        // store() and endBatch() take over the revision of their own writes, so a differing one
        // here means the cached values may be out of date.
        if (revision != seenRevision_) {
            values_.clear(); // someone else changed the entry
            seenRevision_ = revision;
        }
    }
    const auto known = values_.constFind(key);
    if (known != values_.constEnd())
        return *known;
    const QVariant value = metadata_->get(key, configurationTarget());
    // A missing key is cached as an invalid value as well, so it is not looked up again until the
    // cache is cleared or the key is stored.
    values_.insert(key, value);
    return value;
}

qint64 KTUsageTotals::storedInteger(const QString &key) const
{
    const QVariant value = stored(key);
    if (!value.isValid())
        return 0;
    // One key can hold either type: the poll stores integers, the overrides and setters store
    // doubles. A double is cut towards zero, so 1536.7 reads as 1536, and NaN or infinity gives 0
    // because converting it to an integer is undefined.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        return std::isfinite(d) ? qint64(d) : 0;
    }
    return value.toLongLong();
}

double KTUsageTotals::storedDouble(const QString &key) const
{
    const QVariant value = stored(key);
    return value.isValid() ? value.toDouble() : 0.0;
}

// Updates the cache first, so a later stored() sees the new value even while the write is still
// pending. Inside a batch, a write that is not immediate waits for endBatch(); an immediate one
// goes straight to the metadata store.
void KTUsageTotals::store(const QString &key, const QVariant &value, bool immediate)
{
    if (!metadata_ || !configurationTarget())
        return;
    QMutexLocker locker(&mutex_);
    values_.insert(key, value);
    if (batching_ && !immediate) {
        pending_.insert(key, value);
        return;
    }
    pending_.remove(key); // the batch's end must not write an older value back
    metadata_->set(key, value, configurationTarget(), immediate);
    // The write itself moves the revision on; without taking the new one over, the next stored()
    // would drop the whole cache.
    seenRevision_ = metadata_->revision(configurationTarget());
}

// Needs a metadata controller and a configuration target, which updateTotals checks beforehand,
// and must be paired with endBatch(). While the batch is open, stored() skips the revision check,
// so a poll works on one consistent set of values.
void KTUsageTotals::beginBatch()
{
    QMutexLocker locker(&mutex_);
    const quint64 revision = metadata_->revision(configurationTarget());
    // A store that keeps no revision is read every time, as outside a batch.
    if (revision == 0)
        return;
    if (revision != seenRevision_) {
        values_.clear(); // someone else changed the entry
        seenRevision_ = revision;
    }
    // Set only for a store with revisions; otherwise store() keeps writing directly and endBatch()
    // returns at once.
    batching_ = true;
}

void KTUsageTotals::endBatch()
{
    QMutexLocker locker(&mutex_);
    if (!batching_)
        return;
    batching_ = false;
    // With nothing to write, seenRevision_ is left alone, so a change made by someone else is
    // still noticed by the next stored().
    if (pending_.isEmpty())
        return;
    // Another writer's change during the batch: what was read is read again.
    const bool othersChanged = metadata_->revision(configurationTarget()) != seenRevision_;
    // The comparison above has to come before this write, because the write changes the revision
    // too. Once the new revision is taken over, stored() could no longer detect the other writer's
    // change, hence the explicit clearing below.
    seenRevision_ = metadata_->setValues(pending_, configurationTarget());
    pending_.clear();
    if (othersChanged)
        values_.clear();
}

// The day is kept as a choice map, of which only the value entry counts; a missing entry or target
// gives 0.
qint64 KTUsageTotals::configuredTotalsResetDay() const
{
    return configurationTarget()
        ? configurationTarget()->value(Keys::TotalsAutoResetDay).toMap().value(Keys::ChoiceValue).toLongLong()
        : 0;
}

qint64 KTUsageTotals::configuredTotalsResetHour() const
{
    // The target's own hour when it has one, else the global setting.
    const ConfigurationTargetRef config = configurationTarget();
    // Tests for presence rather than for a non-zero value, so a target's own hour of 0 still wins
    // over the global setting.
    if (config && config->contains(Keys::TotalsAutoResetHour))
        return config->integerValue(Keys::TotalsAutoResetHour);
    return Configuration::getInteger(Keys::TotalsAutoResetHour);
}

// The target is held weakly and may be gone; the null string returned then is logged as "(null)"
// by utf8OrNull.
QString KTUsageTotals::targetDescription() const
{
    const std::shared_ptr<MonitoredTarget> target = monitoredTarget_.lock();
    return target ? target->description() : QString();
}

// ---------------------------------------------------------------- the poll

std::optional<qint64> KTUsageTotals::calculateNewTotal(std::optional<quint64> delta, qint64 currentTotal,
                                                       double scalingFactor)
{
    // No result means "leave the stored figure alone", which spares a write when nothing was
    // counted. Otherwise a delta of 1000 with a scale of 1.5 on a total of 500 gives 2000.
    if (!delta || *delta == 0)
        return std::nullopt;
    const double total = double(*delta) * scalingFactor + double(currentTotal);
    // The limit lies just below the largest qint64, about 9.22e18, so the cast below cannot
    // overflow. A sum that reaches it is dropped and the old total stays.
    if (!std::isfinite(total) || total >= 9.2e18)
        return std::nullopt;
    return qint64(total);
}

// count is the number of samples already in the average: an average of 100 over 3 samples and a
// new value of 200 give (300 + 200) / 4 = 125. With a count of 0 the result is the value itself.
double KTUsageTotals::calculateRunningAverage(double average, double value, qint64 count)
{
    if (std::isnan(average))
        average = 0;
    return (average * double(count) + value) / double(count + 1);
}

// Finds the growth of one counter, or reports that its count was broken. A delta from the reader
// is used as it is. On a first reading the kept value decides: kept 1000 and raw 1500 give 500,
// while kept 1000 and raw 300 give no delta and the restarted mark. A result marked restarted
// never carries a delta.
KTUsageTotals::Counted KTUsageTotals::countedSince(std::optional<quint64> delta, bool firstReading, quint64 raw,
                                                   const QString &storedKey) const
{
    if (delta)
        return {delta, false};
    const QVariant previous = stored(storedKey);
    if (!firstReading || !previous.isValid())
        // Within a run no delta means a discontinuity; a first reading with
        // nothing kept only starts the count.
        return {std::nullopt, !firstReading && previous.isValid()};
    // The first reading of a run meets the one kept from the run before:
    // what the device counted meanwhile is usage, unless it restarted.
    const quint64 before = quint64(previous.toLongLong());
    if (raw >= before)
        return {raw - before, false};
    return {std::nullopt, true};
}

// Books one reading. The growth of the counters must be worked out before the new readings are
// stored, because store() changes the cache at once and the kept values would be lost.
bool KTUsageTotals::updateTotals(const CounterDeltas &deltas, double scale)
{
    if (!metadata_ || !configurationTarget())
        return false;
    // Returns before anything is touched: the kept readings stay as they are and the check for
    // missing usage remains armed for the next poll.
    if (deltas.failed) {
        SystemLog::logf("updateTotals: ignoring inBytes / outBytes because one is VALUE_ERROR (%lld / %lld)",
                        -1LL, -1LL);
        return false;
    }

    // Held for the whole poll, so a reset from another thread falls before or after it and never
    // between reading a total and writing it back.
    QMutexLocker locker(&mutex_);
    // One read of the store's revision and one write of the poll's values,
    // not one of each per figure: every target's poll of a tick runs at once
    // and they all share the store's lock.
    beginBatch();
    // Declared after the locker and therefore destroyed before it, so the batch is written while
    // the mutex is still held, whichever way the function is left.
    const auto flush = qScopeGuard([this] { endBatch(); });
    const bool first = deltas.firstReading;
    // A first reading of other counters than those the kept readings came
    // from (another interface) starts the count: a difference between two
    // counters is no usage.
    const QVariant keptSource = stored(UsageKeys::MD_AbsoluteSource);
    // An unnamed source, or no kept source yet, does not count as a change of counters; the kept
    // readings are then used as usual.
    const bool otherCounters =
        first && !deltas.source.isEmpty() && keptSource.isValid() && keptSource.toString() != deltas.source;
    if (otherCounters) {
        QByteArray holder;
        SystemLog::logf("(%s) Counting from the first reading of %s: the kept readings are of %s",
                        utf8OrNull(targetDescription(), holder), qUtf8Printable(deltas.source),
                        qUtf8Printable(keptSource.toString()));
    }
    // For other counters the empty result carries neither a delta nor a restart, so nothing is
    // booked from the kept readings and no restart is reported.
    const auto counted = [&](std::optional<quint64> delta, quint64 raw, const QString &key) {
        return otherCounters ? Counted{} : countedSince(delta, first, raw, key);
    };
    const Counted in = counted(deltas.inBytes, deltas.rawInBytes, UsageKeys::MD_AbsoluteInBytes);
    const Counted out = counted(deltas.outBytes, deltas.rawOutBytes, UsageKeys::MD_AbsoluteOutBytes);
    const Counted inPkts = counted(deltas.inPackets, deltas.rawInPackets, UsageKeys::MD_AbsoluteInPkts);
    const Counted outPkts = counted(deltas.outPackets, deltas.rawOutPackets, UsageKeys::MD_AbsoluteOutPkts);
    // Whether there are kept byte readings to measure from. It has to be evaluated here, since the
    // stores at the end create those keys.
    const bool hadBase = !otherCounters
        && (stored(UsageKeys::MD_AbsoluteInBytes).isValid() || stored(UsageKeys::MD_AbsoluteOutBytes).isValid());
    double avgIn = storedDouble(UsageKeys::MD_AverageInPktSize);
    double avgOut = storedDouble(UsageKeys::MD_AverageOutPktSize);
    qint64 count = storedInteger(UsageKeys::MD_AveragePktSizeSampleCount);

    // Totals, from what the counters grew by.
    if (const auto total = calculateNewTotal(in.delta, storedInteger(TargetKeys::MD_TotalInBytes), scale))
        store(TargetKeys::MD_TotalInBytes, qlonglong(*total), false);
    if (const auto total = calculateNewTotal(out.delta, storedInteger(TargetKeys::MD_TotalOutBytes), scale))
        store(TargetKeys::MD_TotalOutBytes, qlonglong(*total), false);

    // The running average packet sizes.
    const auto sample = [](const Counted &bytes, const Counted &packets) {
        // Whole-number division: 1000 bytes in 3 packets give 333. The sample is 0 when a delta is
        // missing or no packet was counted, which also avoids dividing by zero.
        return bytes.delta && packets.delta && *packets.delta > 0 ? double(*bytes.delta / *packets.delta) : 0.0;
    };
    // With nothing kept yet, the counters' whole lives make the first sample.
    const bool fromStart = first && !hadBase;
    const double sampleIn = fromStart ? sample(Counted{deltas.rawInBytes}, Counted{deltas.rawInPackets}) : sample(in, inPkts);
    const double sampleOut = fromStart ? sample(Counted{deltas.rawOutBytes}, Counted{deltas.rawOutPackets}) : sample(out, outPkts);
    // Caps the weight of the past, so a new sample always counts for at least 1/5001 and the
    // average can still follow a change in traffic.
    if (count > 5000)
        count = 5000;
    // A negative average in either direction discards both, as they share one sample count; this
    // poll's samples then become the new averages.
    if (avgIn < 0 || avgOut < 0) {
        avgIn = 0;
        avgOut = 0;
        count = 0;
    }
    avgIn = calculateRunningAverage(avgIn, sampleIn, count);
    avgOut = calculateRunningAverage(avgOut, sampleOut, count);
    count += 1;

    // These four start out as the measured values; missingUsageStep may overwrite them, each
    // direction on its own.
    quint64 absoluteIn = deltas.rawInBytes;
    quint64 absoluteOut = deltas.rawOutBytes;
    std::optional<quint64> usageIn = in.delta;
    std::optional<quint64> usageOut = out.delta;
    const bool usageMonitor = isUsageMonitorTarget();
    bool handedToHistory = false;
    // Runs on the first completed poll after the check was armed, and only with kept readings to
    // compare against. It gets the averages that already include this poll's samples.
    if (checkForMissingUsage() && configurationTarget()->boolValue(Keys::EstimateUsageOnRestart) && hadBase)
        handedToHistory = missingUsageStep(in, out, inPkts, outPkts, avgIn, avgOut, usageMonitor, absoluteIn, absoluteOut, usageIn,
                         usageOut);

    // Plan usage of the current period.
    if (usageMonitor) {
        QString inKey = TargetKeys::MD_UsageAnytimeInBytes;
        QString outKey = TargetKeys::MD_UsageAnytimeOutBytes;
        // Quota type 0 has a single pair of counters. With any other type the whole amount goes to
        // the period in force at this moment, also when it was gathered over a longer absence.
        if (Configuration::getInteger(Keys::UsageMonitorQuotaType) != 0) {
            const bool peak = UsageCalendar::currentUsagePeriod() == UsageCalendar::Peak;
            inKey = peak ? TargetKeys::MD_UsagePeakInBytes : TargetKeys::MD_UsageOffPeakInBytes;
            outKey = peak ? TargetKeys::MD_UsagePeakOutBytes : TargetKeys::MD_UsageOffPeakOutBytes;
        }
        // usageIn may be an estimate by now. It is built from unscaled byte averages, so the scale
        // is applied here exactly as for measured bytes.
        if (const auto usage = calculateNewTotal(usageIn, storedInteger(inKey), scale))
            store(inKey, qlonglong(*usage), false);
        if (const auto usage = calculateNewTotal(usageOut, storedInteger(outKey), scale))
            store(outKey, qlonglong(*usage), false);
    }

    // Unsigned 64-bit counters, kept bit for bit in signed storage.
    store(UsageKeys::MD_AbsoluteInBytes, qlonglong(absoluteIn), false);
    // The kept readings are replaced only now, since countedSince and missingUsageStep read the
    // old ones under these same keys.
    store(UsageKeys::MD_AbsoluteOutBytes, qlonglong(absoluteOut), false);
    // Packet readings are always kept raw, whereas the byte readings above may have been moved on
    // by an estimate.
    store(UsageKeys::MD_AbsoluteInPkts, qlonglong(deltas.rawInPackets), false);
    store(UsageKeys::MD_AbsoluteOutPkts, qlonglong(deltas.rawOutPackets), false);
    store(UsageKeys::MD_AverageInPktSize, avgIn, false);
    store(UsageKeys::MD_AverageOutPktSize, avgOut, false);
    store(UsageKeys::MD_AveragePktSizeSampleCount, qlonglong(count), false);
    // Written only on a change. A reading without a source name leaves the kept name in place for
    // the next comparison.
    if (!deltas.source.isEmpty() && keptSource.toString() != deltas.source)
        store(UsageKeys::MD_AbsoluteSource, deltas.source, false);
    setCheckForMissingUsage(false);
    // True means that missingUsageStep has already handed this poll's bytes to the history.
    return handedToHistory;
}

// Accounts for the time between the kept readings and the first poll. It compares the measured
// bytes with an estimate from the packet counts and replaces the reference arguments where the
// estimate is preferred. It needs the old kept readings, so it must run before updateTotals stores
// the new ones.
bool KTUsageTotals::missingUsageStep(const Counted &in, const Counted &out, const Counted &inPkts,
                                     const Counted &outPkts, double avgIn, double avgOut, bool usageMonitor,
                                     quint64 &absoluteIn, quint64 &absoluteOut, std::optional<quint64> &usageIn,
                                     std::optional<quint64> &usageOut)
{
    const auto measured = [this](const Counted &counted, quint64 raw, const QString &key) {
        if (counted.delta)
            return double(*counted.delta);
        // A restart: the fall from the kept reading, as the log shows it.
        const QVariant previous = stored(key);
        // The result can be negative: kept 5000 and raw 200 give -4800. It serves the log and the
        // comparison with the estimate, and is never added to the usage.
        return previous.isValid() ? double(raw) - double(quint64(previous.toLongLong())) : 0.0;
    };
    const double measuredIn = measured(in, absoluteIn, UsageKeys::MD_AbsoluteInBytes);
    const double measuredOut = measured(out, absoluteOut, UsageKeys::MD_AbsoluteOutBytes);
    const QString name = targetDescription();
    QByteArray nameHolder;
    const char *nameText = utf8OrNull(name, nameHolder);

    // Asks for a restart among the byte counters and also among the packet counters. No estimate
    // can follow in that case, because a restarted packet counter has no delta.
    if (usageMonitor && (in.restarted || out.restarted) && (inPkts.restarted || outPkts.restarted)
        && Configuration::getBool(Keys::UsageMonitorRestartInaccuracyWarn))
        NotificationCenter::defaultCenter().post(UsageAccountingKeys::RaiseUsageMonitorInaccuracyWarning);

    SystemLog::logf("Usage measured for %s while away (In/Out): %s / %s", nameText,
                    qUtf8Printable(totalAsFormattedString(measuredIn)),
                    qUtf8Printable(totalAsFormattedString(measuredOut)));

    double estimateIn = 0;
    double estimateOut = 0;
    bool estimatedIn = false;
    bool estimatedOut = false;
    // An estimate needs packet growth in both directions, usable averages and non-zero kept packet
    // readings; if one is missing, both directions stay as measured.
    if (avgIn != 0 && avgOut != 0 && inPkts.delta && outPkts.delta && *inPkts.delta > 0 && *outPkts.delta > 0
        && stored(UsageKeys::MD_AbsoluteInPkts).toLongLong() != 0 && stored(UsageKeys::MD_AbsoluteOutPkts).toLongLong() != 0) {
        // Packets seen times the average size: 10,000 packets at 800 bytes make 8,000,000 bytes.
        estimateIn = double(*inPkts.delta) * avgIn;
        estimateOut = double(*outPkts.delta) * avgOut;
        SystemLog::logf("Usage estimated for %s while away (In/Out): %s / %s", nameText,
                        qUtf8Printable(totalAsFormattedString(estimateIn)),
                        qUtf8Printable(totalAsFormattedString(estimateOut)));
        const quint64 previousIn = quint64(stored(UsageKeys::MD_AbsoluteInBytes).toLongLong());
        const quint64 previousOut = quint64(stored(UsageKeys::MD_AbsoluteOutBytes).toLongLong());
        // The estimate wins when the byte counter restarted or when it is more than twice the
        // measured amount. An estimate of 8,000,000 replaces a measured 3,000,000 (limit
        // 6,000,000) but not a measured 5,000,000 (limit 10,000,000).
        if (in.restarted || estimateIn > 2 * measuredIn) {
            SystemLog::logf("Usage: It looks like we missed some data while we were away; estimating downloaded data "
                            "for the period: %s",
                            qUtf8Printable(totalAsFormattedString(estimateIn)));
            // Moves the kept reading on by the estimate instead of taking the raw one: kept 5000
            // plus 2000 gives 7000. A later poll without an estimate stores the raw reading again.
            absoluteIn = previousIn + quint64(estimateIn);
            usageIn = quint64(estimateIn);
            estimatedIn = true;
        }
        // Decided apart from the download side, so one direction can be estimated while the other
        // stays measured.
        if (out.restarted || estimateOut > 2 * measuredOut) {
            SystemLog::logf("Usage: It looks like we missed some data while we were away; estimating uploaded data "
                            "for the period: %s",
                            qUtf8Printable(totalAsFormattedString(estimateOut)));
            absoluteOut = previousOut + quint64(estimateOut);
            usageOut = quint64(estimateOut);
            estimatedOut = true;
        }
    }

    const std::shared_ptr<MonitoredTarget> target = monitoredTarget_.lock();
    const std::shared_ptr<KTHistory> history = target ? target->history() : nullptr;
    // Without a history the result is false, but changes already made to the reference arguments
    // stand and updateTotals still books them.
    if (!history)
        return false;
    // The history gets what the plan usage counts: a direction that
    // restarted without an estimate measured a fall or a jump between two
    // counters, which is no usage.
    history->addMissingUsage(double(usageIn.value_or(0)), double(usageOut.value_or(0)), estimatedIn || estimatedOut);
    // Posted after the amount was added, so a window that refreshes on it can find the new data.
    NotificationCenter::defaultCenter().post(UsageAccountingKeys::RefreshHistoryWindowsNotification);
    return true;
}

// ---------------------------------------------------------------- resets

void KTUsageTotals::resetTotals()
{
    // Zeroes the totals and starts a new period from the present moment. Day and hour are read
    // again, so a changed schedule takes effect here, and the last reset date must be renewed
    // before the next one is derived from it.
    QMutexLocker locker(&mutex_);
    store(TargetKeys::MD_TotalInBytes, qlonglong(0), true);
    store(TargetKeys::MD_TotalOutBytes, qlonglong(0), true);
    resetTotalsLastResetDate();
    totalsResetDay_ = configuredTotalsResetDay();
    totalsResetHour_ = configuredTotalsResetHour();
    totalsNextResetDate_ = UsageCalendar::getNextResetDate(totalsLastResetDate_, totalsResetDay_, totalsResetHour_);
}

// Keeps the field and the stored timestamp in step; the immediate write bypasses any open batch.
// The next reset date is left for the caller to recompute.
void KTUsageTotals::resetTotalsLastResetDate()
{
    QMutexLocker locker(&mutex_);
    totalsLastResetDate_ = UsageClock::now();
    store(UsageKeys::MD_TotalsLastResetTimestamp, UsageClock::referenceSeconds(totalsLastResetDate_), true);
}

// Clears the plan usage of every period, whichever quota type is set, then lets the usage triggers
// fire again.
void KTUsageTotals::resetUsage()
{
    {
        QMutexLocker locker(&mutex_);
        for (const QString &key :
             {TargetKeys::MD_UsageAnytimeInBytes, TargetKeys::MD_UsageAnytimeOutBytes, TargetKeys::MD_UsagePeakInBytes,
              TargetKeys::MD_UsagePeakOutBytes, TargetKeys::MD_UsageOffPeakInBytes, TargetKeys::MD_UsageOffPeakOutBytes})
            store(key, qlonglong(0), true);
        resetUsageLastResetDate();
        usageNextResetDate_ = UsageCalendar::getNextResetDate(usageLastResetDate_, usageResetDay_, usageResetHour_);
    }
    // Done after the block above so that this method no longer holds the mutex while calling into
    // the triggers, which have a mutex of their own. The usage is already zero by then, so a
    // trigger whose mark is cleared is not compared with the old figures.
    const std::shared_ptr<MonitoredTarget> target = monitoredTarget_.lock();
    // A target without triggers, or with triggers of another kind, is skipped.
    if (const auto triggers = target ? std::dynamic_pointer_cast<KTPlanUsageTriggers>(target->usageTriggers()) : nullptr)
        triggers->reset();
}

void KTUsageTotals::resetUsageLastResetDate()
{
    QMutexLocker locker(&mutex_);
    usageLastResetDate_ = UsageClock::now();
    store(UsageKeys::MD_UsageLastResetTimestamp, UsageClock::referenceSeconds(usageLastResetDate_), true);
}

void KTUsageTotals::checkForTotalsAutoReset()
{
    const ConfigurationTargetRef config = configurationTarget();
    if (!metadata_ || !config)
        return;
    bool due = false;
    {
        QMutexLocker locker(&mutex_);
        const quint64 revision = config->revision();
        // The setting is looked up again only when the configuration's revision has moved, which
        // keeps frequent checks cheap.
        if (revision != autoResetRevision_) {
            autoReset_ = config->integerValue(Keys::TotalsAutoReset) == 1;
            autoResetRevision_ = revision;
        }
        if (!autoReset_)
            return;
        due = totalsNextResetDate_.isValid() && totalsNextResetDate_ <= UsageClock::now();
    }
    // Acts outside the block, with the lock released. resetTotals derives the next date from the
    // current time, not from the date that has passed.
    if (due) {
        SystemLog::log(QStringLiteral("totalsNextResetDate has passed - resetting."));
        resetTotals();
    }
}

void KTUsageTotals::checkForUsageAutoReset()
{
    if (!metadata_ || !Configuration::getBool(Keys::UsageMonitorAutoReset))
        return;
    bool due = false;
    {
        QMutexLocker locker(&mutex_);
        // An unset next date is invalid and never due, as on a target whose usage schedule the
        // constructor did not load.
        due = usageNextResetDate_.isValid() && usageNextResetDate_ <= UsageCalendar::dateWithHour();
    }
    if (due) {
        SystemLog::log(QStringLiteral("usageNextResetDate has passed - resetting."));
        resetUsage();
    }
}

// ---------------------------------------------------------------- corrections

void KTUsageTotals::setOverride(double wanted, const QString &inKey, const QString &outKey)
{
    // Sets the download figure so that the counted usage matches the wanted one; the upload figure
    // is never changed. With uploads counted, wanted 10 GB and 3 GB uploaded store 7 GB. Wanted 2
    // GB with 3 GB uploaded stores 0, so the sum stays at 3 GB.
    QMutexLocker locker(&mutex_);
    double download = wanted;
    if (Configuration::getBool(Keys::UsageMonitorUploadsCounted))
        download = std::max(0.0, wanted - storedDouble(outKey));
    store(inKey, download, true);
}

void KTUsageTotals::setOverrideAnytimeUsageValue(double bytes)
{
    setOverride(bytes, TargetKeys::MD_UsageAnytimeInBytes, TargetKeys::MD_UsageAnytimeOutBytes);
}
void KTUsageTotals::setOverridePeakUsageValue(double bytes)
{
    setOverride(bytes, TargetKeys::MD_UsagePeakInBytes, TargetKeys::MD_UsagePeakOutBytes);
}
void KTUsageTotals::setOverrideOffPeakUsageValue(double bytes)
{
    setOverride(bytes, TargetKeys::MD_UsageOffPeakInBytes, TargetKeys::MD_UsageOffPeakOutBytes);
}

// Unlike setOverride, these setters store the figure as given, without deducting uploads. The
// value is kept as a double and written at once.
#define CORVANE_USAGE_SETTER(method, key)                                                                              \
    void KTUsageTotals::method(double bytes)                                                                           \
    {                                                                                                                  \
        QMutexLocker locker(&mutex_);                                                                                  \
        store(key, bytes, true);                                                                                       \
    }
CORVANE_USAGE_SETTER(setAnytimeInBytes, TargetKeys::MD_UsageAnytimeInBytes)
CORVANE_USAGE_SETTER(setAnytimeOutBytes, TargetKeys::MD_UsageAnytimeOutBytes)
CORVANE_USAGE_SETTER(setPeakInBytes, TargetKeys::MD_UsagePeakInBytes)
CORVANE_USAGE_SETTER(setPeakOutBytes, TargetKeys::MD_UsagePeakOutBytes)
CORVANE_USAGE_SETTER(setOffPeakInBytes, TargetKeys::MD_UsageOffPeakInBytes)
CORVANE_USAGE_SETTER(setOffPeakOutBytes, TargetKeys::MD_UsageOffPeakOutBytes)
#undef CORVANE_USAGE_SETTER

// ---------------------------------------------------------------- periods

quint64 KTUsageTotals::currentUsagePeriod() const { return UsageCalendar::currentUsagePeriod(); }

// Steps back one period from the next reset instead of using the last reset date, so a reset by
// hand in mid-period does not shorten the period. A monthly reset due on 15 March gives 15
// February. With no next date the answer is the current time.
QDateTime KTUsageTotals::previousResetDate() const
{
    QMutexLocker locker(&mutex_);
    if (!usageNextResetDate_.isValid())
        return UsageClock::now();
    return usageResetDay_ == UsageCalendar::EveryDay ? UsageCalendar::dateMinusOneDay(usageNextResetDate_)
                                                     : UsageCalendar::dateMinusOneMonth(usageNextResetDate_);
}

// Twelve days into a 30-day period give 40. The result passes 100 when the next reset date has
// gone by without a reset, and is 0 when there is no such date.
float KTUsageTotals::usageElapsedTimeAsPercentage() const
{
    const QDateTime start = previousResetDate();
    const QDateTime next = usageNextResetDate();
    if (!next.isValid())
        return 0;
    const double length = double(start.msecsTo(next)) / 1000.0;
    const double elapsed = double(start.msecsTo(UsageClock::now())) / 1000.0;
    // A period of zero length would otherwise divide by zero.
    if (length == 0 || elapsed == 0)
        return 0;
    return float(elapsed / length * 100.0);
}

// The first figure is the whole remainder in days, fraction included; the second is just that
// fraction in hours. Two and a half days give {2.5, 12}. Both turn negative once the date has
// passed, and both are 0 without a date.
std::pair<float, float> KTUsageTotals::usageTimeRemaining() const
{
    const QDateTime next = usageNextResetDate();
    const double remaining = next.isValid() ? double(UsageClock::now().msecsTo(next)) / 1000.0 : 0.0;
    const double days = remaining / 86400.0;
    double whole = 0;
    const double fraction = std::modf(days, &whole);
    return {float(days), float(24.0 * fraction)};
}

// ---------------------------------------------------------------- values

qint64 KTUsageTotals::totalInBytes() const { return storedInteger(TargetKeys::MD_TotalInBytes); }
qint64 KTUsageTotals::totalOutBytes() const { return storedInteger(TargetKeys::MD_TotalOutBytes); }
// The counter's unsigned bits seen as signed: a reading of 2^63 or more shows as negative here and
// must be cast back to quint64 before it is compared.
qint64 KTUsageTotals::absoluteInBytes() const { return storedInteger(UsageKeys::MD_AbsoluteInBytes); }
qint64 KTUsageTotals::absoluteOutBytes() const { return storedInteger(UsageKeys::MD_AbsoluteOutBytes); }
qint64 KTUsageTotals::absoluteInPkts() const { return storedInteger(UsageKeys::MD_AbsoluteInPkts); }
qint64 KTUsageTotals::absoluteOutPkts() const { return storedInteger(UsageKeys::MD_AbsoluteOutPkts); }
double KTUsageTotals::averageInPktSize() const { return storedDouble(UsageKeys::MD_AverageInPktSize); }
double KTUsageTotals::averageOutPktSize() const { return storedDouble(UsageKeys::MD_AverageOutPktSize); }
qint64 KTUsageTotals::averagePktSizeSampleCount() const { return storedInteger(UsageKeys::MD_AveragePktSizeSampleCount); }
// Read as double, so a fraction set through an override or setter survives; storedInteger would
// cut it off.
double KTUsageTotals::usageAnytimeInBytes() const { return storedDouble(TargetKeys::MD_UsageAnytimeInBytes); }
double KTUsageTotals::usageAnytimeOutBytes() const { return storedDouble(TargetKeys::MD_UsageAnytimeOutBytes); }
double KTUsageTotals::usagePeakInBytes() const { return storedDouble(TargetKeys::MD_UsagePeakInBytes); }
double KTUsageTotals::usagePeakOutBytes() const { return storedDouble(TargetKeys::MD_UsagePeakOutBytes); }
double KTUsageTotals::usageOffPeakInBytes() const { return storedDouble(TargetKeys::MD_UsageOffPeakInBytes); }
double KTUsageTotals::usageOffPeakOutBytes() const { return storedDouble(TargetKeys::MD_UsageOffPeakOutBytes); }

// Returns a copy made under the lock, so a caller never sees a date while a reset is replacing it.
// Two separate calls can still fall on either side of a reset.
#define CORVANE_LOCKED_GETTER(type, method, field)                                                                     \
    type KTUsageTotals::method() const                                                                                 \
    {                                                                                                                  \
        QMutexLocker locker(&mutex_);                                                                                  \
        return field;                                                                                                  \
    }
CORVANE_LOCKED_GETTER(QDateTime, totalsLastResetDate, totalsLastResetDate_)
CORVANE_LOCKED_GETTER(QDateTime, totalsNextResetDate, totalsNextResetDate_)
CORVANE_LOCKED_GETTER(QDateTime, usageLastResetDate, usageLastResetDate_)
CORVANE_LOCKED_GETTER(QDateTime, usageNextResetDate, usageNextResetDate_)
CORVANE_LOCKED_GETTER(qint64, totalsResetDay, totalsResetDay_)
CORVANE_LOCKED_GETTER(qint64, totalsResetHour, totalsResetHour_)
CORVANE_LOCKED_GETTER(qint64, usageResetDay, usageResetDay_)
CORVANE_LOCKED_GETTER(qint64, usageResetHour, usageResetHour_)
#undef CORVANE_LOCKED_GETTER

QVariantList KTUsageTotals::autoResetDaysChoices() { return UsageCalendar::autoResetDaysChoices(); }
QString KTUsageTotals::timestampAsFormattedString(double seconds) { return UsageCalendar::timestampAsFormattedString(seconds); }
QString KTUsageTotals::dateAsFormattedString(const QDateTime &date) { return UsageCalendar::dateAsFormattedString(date); }
