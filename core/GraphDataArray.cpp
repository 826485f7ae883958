/*
 * Turns readings into rates or latencies and keeps them in three vectors, raw values, moving
 * average and timestamps, with the newest at the back. Readings enter through add or addCounted,
 * which scale them and pass good samples to appendRate; that one averages, stores, trims and
 * raises the maxima. Errors are stored as -1 by add itself, and fillErrorValues uses this to fill
 * a gap. Readers of the vectors take the lock, which is not recursive, and go on to Locked
 * helpers, so a helper must not call a method that locks.
 */
#include "GraphDataArray.h"

#include "BandwidthFormatter.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

// The smoothing count is read here and kept, so a later change of the setting does not switch this
// series between raw and averaged values.
GraphDataArray::GraphDataArray(qint64 dataType)
{
    dataType_ = quint64(dataType);
    smoothingIntervals_ = Configuration::getInteger(Keys::SmoothingIntervals);
    setMaxCount(382);
    setMaxTimespan(-1);
}

// Passing the largest quint64 keeps the 382 set by the delegated constructor, because setMaxCount
// ignores that value.
GraphDataArray::GraphDataArray(quint64 maxCount, qint64 dataType) : GraphDataArray(dataType)
{
    setMaxCount(maxCount);
    setMaxTimespan(-1);
}

// Only other's lock is needed, since the object being filled is still under construction and no
// other thread can see it.
void GraphDataArray::takeSettingsLocked(const GraphDataArray &other)
{
    maxCount_ = other.maxCount_.load();
    maxTimespan_ = other.maxTimespan_.load();
    smoothingIntervals_ = other.smoothingIntervals_;
    yMax_ = other.yMax_;
    smoothedMax_ = other.smoothedMax_;
    previousValue_ = other.previousValue_.load();
    countedPrimed_ = other.countedPrimed_.load();
    autoTrim_ = other.autoTrim_.load();
    dataType_ = other.dataType_.load();
}

GraphDataArray::GraphDataArray(CopyTag, const GraphDataArray &other, quint64 newest)
{
    // Clamping to the vector's size lets AllSamples copy everything and lets a shorter vector give
    // what it has: asking for 5 of 3 values copies 3.
    const auto tail = [newest](const std::vector<double> &values) {
        return std::vector<double>(values.end() - qint64(std::min<quint64>(newest, values.size())), values.end());
    };
    // One lock spans the settings and all three vectors, so the copy cannot fall in the middle of
    // an append.
    QMutexLocker locker(&other.lock_);
    takeSettingsLocked(other);
    data_ = tail(other.data_);
    smoothedData_ = tail(other.smoothedData_);
    timestamps_ = tail(other.timestamps_);
}

// The vectors change owner without being copied. The mutex cannot move, so the new series has its
// own, and the graph view is not carried over.
GraphDataArray::GraphDataArray(GraphDataArray &&other) noexcept
{
    QMutexLocker locker(&other.lock_);
    takeSettingsLocked(other);
    data_ = std::move(other.data_);
    smoothedData_ = std::move(other.smoothedData_);
    timestamps_ = std::move(other.timestamps_);
}

GraphDataArray GraphDataArray::snapshot() const { return GraphDataArray(CopyTag{}, *this, AllSamples); }

GraphDataArray GraphDataArray::snapshotOfNewest(quint64 n) const { return GraphDataArray(CopyTag{}, *this, n); }

std::optional<GraphDataArray> GraphDataArray::snapshotOf(const std::shared_ptr<GraphDataArray> &series,
                                                         quint64 newest)
{
    if (!series)
        return std::nullopt;
    return series->snapshotOfNewest(newest);
}

// Clamps before the cast, because converting a double outside the qint64 range is undefined in
// C++. The bounds sit just inside the true limit of about 9.22e18. NaN gives 0, 3.9 gives 3 and
// -3.9 gives -3.
qint64 GraphDataArray::truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value); // toward zero
}

// The result refers to the member itself, so it may be used only while the caller holds lock_.
const std::vector<double> &GraphDataArray::valuesForReading() const
{
    return smoothingIntervals_ != 0 ? smoothedData_ : data_;
}

// A value of -1 marks a failed reading. For a cumulative counter, a previous value of 0 or -1
// means there is nothing to compare with, so the reading only primes. Otherwise the growth is
// divided by the seconds elapsed: from 1000 to 3000 over 2e9 ns at scale 1 gives a rate of 1000.
void GraphDataArray::add(qint64 value, bool cumulative, const quint64 *timeDelta, const quint64 *absoluteTime,
                         double scalingFactor)
{
    const double when = absoluteTime ? double(*absoluteTime) : 0.0;
    double rate = 0;
    const qint64 previous = previousValue_.load();

    // A cumulative counter needs a previous reading before it yields a rate.
    // Absolute readings (latencies) are samples in their own right.
    if (cumulative && (previous == 0 || previous == -1) && value != -1) {
        previousValue_ = value;
        return;
    }

    // Both priming states are dropped along with storing the error, so neither add nor addCounted
    // forms a rate across the gap. The maxima are left alone.
    if (value == -1) {
        QMutexLocker locker(&lock_);
        data_.push_back(-1.0);
        smoothedData_.push_back(-1.0);
        timestamps_.push_back(when);
        previousValue_ = -1;
        countedPrimed_ = false;
    } else {
        if (cumulative) {
            const quint64 delta = timeDelta ? *timeDelta : 0;
            if (delta == 0) {
                // No elapsed time: no rate can be formed; start again from this reading.
                previousValue_ = value;
                return;
            }
            rate = double(value - previous) / (double(delta) / 1e9) * scalingFactor;
        } else {
            rate = double(value) * scalingFactor;
        }
        // A counter that fell stores nothing but becomes the new starting point, and negative
        // samples stay reserved for errors. After 5000 then 200, a reading of 700 counts a growth
        // of 500.
        if (rate < 0) {
            previousValue_ = value;
            return;
        }
        previousValue_ = value;
    }
    // The trim waits until here because trimToSize takes the lock again, which would deadlock
    // inside the locked block above.
    if (value == -1) {
        if (autoTrim_)
            trimToSize();
        return;
    }
    appendRate(rate, when);
}

// Returns the sum and the number of samples behind it, so callers can add a value before dividing.
// Samples 10, -1 and 20 with n = 3 give 30 and 2.
std::pair<double, quint64> GraphDataArray::windowSum(quint64 n) const
{
    // The newest n samples, or all when there are fewer. Error samples are
    // gaps, not readings: they carry no bytes and are left out.
    QMutexLocker locker(&lock_);
    double sum = 0;
    quint64 members = 0;
    const quint64 count = data_.size();
    // The min keeps the unsigned subtraction from wrapping: with 2 samples and n = 5 the loop
    // starts at 0.
    for (quint64 i = count - std::min(n, count); i < count; ++i) {
        if (data_[i] < 0)
            continue;
        sum += data_[i];
        ++members;
    }
    return {sum, members};
}

// Averages raw samples, not smoothed ones. An n of 0 stands for the smoothing count, and a
// positive additionalValue joins as one more member: 10 and 20 with 30 added give 20. With no
// members the result is 0 instead of a division by zero.
double GraphDataArray::getMostRecentSmoothedValue(quint64 n, double additionalValue) const
{
    if (n == 0)
        n = quint64(std::max<qint64>(smoothingIntervals_, 0));
    auto [sum, members] = windowSum(n);
    if (additionalValue > 0) {
        sum += additionalValue;
        ++members;
    }
    return members ? sum / double(members) : 0.0;
}

// The new rate comes on top of the stored window, so a smoothing count of 2 averages up to three
// values: 10, 20 and a new 60 give 30. windowSum takes the lock, so the caller must not hold it.
double GraphDataArray::smoothedWith(double rate)
{
    // The moving average over the samples that exist, the new one and every
    // 0 among them included, so that the smoothed series carries the same
    // bytes as the raw one.
    const auto [sum, members] = windowSum(quint64(std::max<qint64>(smoothingIntervals_, 0)));
    return (sum + rate) / double(members + 1);
}

// Relies on the single writer: the lock is released between computing the average and storing the
// sample, and another append in between would make the average stale.
void GraphDataArray::appendRate(double rate, double when)
{
    // This must come before the push, or the new rate would be counted twice in its own average.
    const double smoothed = smoothingIntervals_ > 0 ? smoothedWith(rate) : 0.0;
    QMutexLocker locker(&lock_);
    data_.push_back(rate);
    timestamps_.push_back(when);
    if (smoothingIntervals_ > 0)
        smoothedData_.push_back(smoothed);
    if (autoTrim_)
        trimToSizeLocked();
    // Maxima only rise here; they come down when a trim recomputes them or clear sets them to
    // zero.
    if (rate > yMax_)
        yMax_ = rate;
    if (smoothingIntervals_ > 0 && smoothed > smoothedMax_)
        smoothedMax_ = smoothed;
}

// The exchange is evaluated first, so even a reading without a delta primes the series. Once
// primed, a delta of 3000 over 2e9 ns at scale 1 gives 1500.
void GraphDataArray::addCounted(std::optional<quint64> delta, quint64 elapsedNs, quint64 absoluteTime,
                                double scalingFactor)
{
    // A series that was reset or saw an error only primes on its next reading.
    if (!countedPrimed_.exchange(true) || !delta || elapsedNs == 0)
        return;
    const double rate = double(*delta) / (double(elapsedNs) / 1e9) * scalingFactor;
    // An infinite or NaN rate would stay in the moving average for as long as its sample is in the
    // window, so it is dropped before storing.
    if (!std::isfinite(rate) || rate < 0)
        return;
    appendRate(rate, double(absoluteTime));
}

// Adds one error sample per refresh step after the last timestamp, stopping before absoluteTime
// itself. With the last sample at 10 s, a step of 1 s and absoluteTime at 13 s, errors land at 11
// s and 12 s.
void GraphDataArray::fillErrorValues(const quint64 *absoluteTime, double scaleFactor)
{
    if (!absoluteTime)
        return;
    const float refresh = float(Configuration::getInteger(Keys::RefreshInterval));
    const qint64 step = qint64(refresh * 1000000.0f);
    qint64 last = 0;
    {
        QMutexLocker locker(&lock_);
        if (timestamps_.empty()) {
            // add takes the lock itself, so it has to be released first. An empty series has no
            // time to step from and gets a single error at absoluteTime.
            locker.unlock();
            add(-1, false, nullptr, absoluteTime, scaleFactor);
            return;
        }
        last = qint64(timestamps_.back());
    }
    if (step <= 0)
        return; // a broken poll interval must not spin forever
    qint64 next = last + step;
    while (quint64(next) < *absoluteTime) {
        const quint64 delta = quint64(next - last);
        const quint64 at = quint64(next);
        add(-1, false, &delta, &at, scaleFactor);
        last = next;
        next += step;
    }
}

// Samples, maxima and both priming states go together, so the next counter reading only primes.
// The limits, data type and smoothing count stay.
void GraphDataArray::clear()
{
    QMutexLocker locker(&lock_);
    data_.clear();
    smoothedData_.clear();
    timestamps_.clear();
    previousValue_ = 0;
    countedPrimed_ = false;
    yMax_ = 0;
    smoothedMax_ = 0;
}

// Keeps the samples and maxima and forgets only the previous reading, so the history stays but no
// rate is formed across the break. Both fields are atomic, so no lock is taken.
void GraphDataArray::reset()
{
    previousValue_ = 0;
    countedPrimed_ = false;
}

// The largest quint64 means no change. With no time window set, a smaller count drops the oldest
// samples at once.
void GraphDataArray::setMaxCount(quint64 count)
{
    if (count == std::numeric_limits<quint64>::max())
        return;
    maxCount_ = count;
    trimToSize();
}

// A value of -1 switches the time window off and leaves the count as the limit.
void GraphDataArray::setMaxTimespan(double minutes)
{
    maxTimespan_ = minutes;
    trimToSize();
}

// Switching this on trims nothing by itself; the next stored sample does. While it is off, the
// vectors grow until trimToSize or one of the limit setters runs.
void GraphDataArray::setAutoTrim(bool autoTrim) { autoTrim_ = autoTrim; }

// Cuts from the front, where the oldest values are: 5 values cut to 3 lose the first two. A max of
// -1 marks a caller that wants only the cut, as for timestamps.
double GraphDataArray::trimDataArray(std::vector<double> &array, quint64 size, double max)
{
    if (array.size() > size)
        array.erase(array.begin(), array.begin() + qint64(array.size() - size));
    if (max == -1)
        return 0;
    if (!array.empty() && !(array.front() < max)) {
        double recomputed = 30.0;
        for (size_t i = 1; i < array.size(); ++i)
            recomputed = std::max(recomputed, array[i]);
        return recomputed;
    }
    return max;
}

void GraphDataArray::trimToSize()
{
    QMutexLocker locker(&lock_);
    trimToSizeLocked();
}

void GraphDataArray::trimToSizeLocked()
{
    // Read once, so the three vectors are tested against the same limit even if setMaxCount stores
    // another one meanwhile.
    const quint64 limitBefore = maxCount_;
    quint64 keep = limitBefore;
    const double span = maxTimespan_;
    if (span != -1) {
        // Minutes become nanoseconds, the unit of the timestamps: 2 minutes are 1.2e11.
        const double windowNs = span * 1e9 * 60;
        const double range = timestamps_.empty() ? 0.0 : timestamps_.back() - timestamps_.front();
        if (!(range > windowNs))
            return;
        qint64 k = qint64(timestamps_.size()) - 1;
        while (k > 0 && timestamps_[size_t(k)] - timestamps_.front() > windowNs)
            --k;
        k += qint64(float(Configuration::getInteger(Keys::SmoothingIntervals)));
        keep = quint64(std::max<qint64>(k, 0));
    }
    if (data_.size() > limitBefore)
        yMax_ = trimDataArray(data_, keep, yMax_);
    if (smoothedData_.size() > limitBefore)
        smoothedMax_ = trimDataArray(smoothedData_, keep, smoothedMax_);
    if (timestamps_.size() > limitBefore)
        trimDataArray(timestamps_, keep, -1);
    maxCount_ = keep;
}

qint64 GraphDataArray::yMaxLocked() const { return truncated(smoothingIntervals_ >= 1 ? smoothedMax_ : yMax_); }

qint64 GraphDataArray::yMax() const
{
    QMutexLocker locker(&lock_);
    return yMaxLocked();
}

// Looks at the newest n values with 30 as the lowest possible answer: 12, 50 and 20 give 30 for n
// = 1 and 50 for n = 2.
qint64 GraphDataArray::maxForSizeLocked(quint64 n) const
{
    const quint64 count = data_.size();
    // Read as signed, so asking for more than is stored goes negative and is then set to 0: 5
    // samples and n = 8 give -3.
    qint64 first = qint32(quint32(count) - quint32(n));
    if (first < 0)
        first = 0;
    const quint64 end = std::min<quint64>(count, quint64(first) + n);
    const std::vector<double> &values = valuesForReading();
    qint64 result = 30;
    if (values.empty())
        return result;
    // The index is clamped because the vector being read can be shorter than data_, whose size set
    // the bounds.
    for (quint64 i = quint64(first); i < end; ++i)
        result = std::max(result, truncated(values[std::min<quint64>(i, values.size() - 1)]));
    return result;
}

qint64 GraphDataArray::maxForSize(quint64 n) const
{
    QMutexLocker locker(&lock_);
    return maxForSizeLocked(n);
}

// Walks back from location to location - length, both included, but not below index 1: location 5
// with length 3 reads 5, 4, 3 and 2. Indices past the end read the last value.
qint64 GraphDataArray::maxForRange(qint64 location, qint64 length) const
{
    QMutexLocker locker(&lock_);
    const qint64 from = std::max<qint64>(location, 0);
    const qint64 low = std::max<qint64>(1, location - length);
    const std::vector<double> &values = valuesForReading();
    qint64 result = 30;
    if (values.empty())
        return result;
    for (qint64 i = from; i >= low; --i)
        result = std::max(result, truncated(values[std::min<quint64>(quint64(i), values.size() - 1)]));
    return result;
}

// Turns the time span into a number of newest samples. Timestamps of 0, 10, 20 and 30 s with a
// span of 15 give a cutoff of 15 s, so the last two samples are searched. A span that covers the
// whole series uses the kept maximum.
qint64 GraphDataArray::maxForTimeRange(double seconds) const
{
    QMutexLocker locker(&lock_);
    if (timestamps_.empty())
        return 0;
    const quint64 count = timestamps_.size();
    const double cutoff = timestamps_.back() - seconds * 1e9;
    if (cutoff > timestamps_.front()) {
        for (quint64 i = 0; i + 1 < count; ++i) {
            if (timestamps_[i] >= cutoff)
                return maxForSizeLocked(count - i);
        }
    }
    return yMaxLocked();
}

bool GraphDataArray::isEmpty() const
{
    QMutexLocker locker(&lock_);
    return data_.empty();
}

quint64 GraphDataArray::count() const
{
    QMutexLocker locker(&lock_);
    return data_.size();
}

// The result is in nanoseconds, like the timestamps; a single sample gives 0.
float GraphDataArray::timeRange() const
{
    QMutexLocker locker(&lock_);
    if (timestamps_.empty())
        return 0;
    return float(timestamps_.back() - timestamps_.front());
}

QVariant GraphDataArray::numberAtIndex(quint64 index) const
{
    QMutexLocker locker(&lock_);
    return numberAtIndexLocked(index);
}

// An index past the end gives the last value: index 9 of 4 values reads index 3. An invalid result
// therefore means an empty series, not the end of one.
QVariant GraphDataArray::numberAtIndexLocked(quint64 index) const
{
    const std::vector<double> &values = valuesForReading();
    if (values.empty())
        return QVariant();
    return QVariant(values[std::min<quint64>(index, values.size() - 1)]);
}

QVariant GraphDataArray::timestampAtIndex(quint64 index) const
{
    QMutexLocker locker(&lock_);
    if (timestamps_.empty())
        return QVariant();
    return QVariant(timestamps_[std::min<quint64>(index, timestamps_.size() - 1)]);
}

QVariant GraphDataArray::latestAsNumber() const
{
    QMutexLocker locker(&lock_);
    const std::vector<double> &values = valuesForReading();
    // Must come before size() - 1, which would wrap on an empty vector.
    if (values.empty())
        return QVariant();
    return numberAtIndexLocked(values.size() - 1);
}

namespace {
// Bounded by the request, the series and the vector's own size, since end() - n must not pass the
// beginning. A series of 5 asked for 10 gives 4 values, and a series of one gives none.
std::vector<double> newest(const std::vector<double> &values, quint64 seriesCount, qint64 length)
{
    // The oldest sample of the series is never part of the answer.
    qint64 n = std::min<qint64>(length, qint64(seriesCount) - 1);
    n = std::min<qint64>(n, qint64(values.size()));
    if (n <= 0)
        return {};
    return std::vector<double>(values.end() - n, values.end());
}
} // namespace

// The range ends at the newest sample whatever location is given. All three range readers pass the
// raw count as the series length, so vectors of equal size give results that match index by index.
std::vector<double> GraphDataArray::latestDataInRange(qint64, qint64 length) const
{
    QMutexLocker locker(&lock_);
    return newest(smoothingIntervals_ > 0 ? smoothedData_ : data_, data_.size(), length);
}

std::vector<double> GraphDataArray::latestUnsmoothedDataInRange(qint64, qint64 length) const
{
    QMutexLocker locker(&lock_);
    return newest(data_, data_.size(), length);
}

std::vector<double> GraphDataArray::latestTimestampsInRange(qint64, qint64 length) const
{
    QMutexLocker locker(&lock_);
    return newest(timestamps_, data_.size(), length);
}

// Searches back for the newest timestamp at or before the cutoff and returns the index after it.
// With 0, 10, 20 and 30 s, a span of 15 stops at index 1 and returns 2. A span of 0 returns the
// count, one past the last index, and a series shorter than the span gives NotFound.
qint64 GraphDataArray::earliestDatapointForTimespan(quint64 seconds) const
{
    QMutexLocker locker(&lock_);
    if (timestamps_.empty())
        return NotFound;
    const double cutoff = timestamps_.back() - double(seconds) * 1e9;
    for (qint64 i = qint64(timestamps_.size()) - 1; i >= 0; --i)
        if (timestamps_[size_t(i)] <= cutoff)
            return i + 1;
    return NotFound;
}

QString GraphDataArray::indexAsFormattedString(qint64 index) const
{
    QMutexLocker locker(&lock_);
    return indexAsFormattedStringLocked(index);
}

QString GraphDataArray::indexAsFormattedStringLocked(qint64 index) const
{
    // Tested first because NotFound is the largest qint64 and would otherwise be clamped to the
    // last sample. Other negative indices are formatted as 0.
    if (index == NotFound)
        return QString();
    const quint64 format = dataType_ == Bandwidth ? 8 : 1;
    const QVariant v = index < 0 ? QVariant() : numberAtIndexLocked(quint64(index));
    return numberAsFormattedString(v.isValid() ? truncated(v.toDouble()) : 0, format);
}

// An empty series passes index -1 and so reads as a formatted 0, not as an empty text.
QString GraphDataArray::latestAsFormattedString() const
{
    QMutexLocker locker(&lock_);
    return indexAsFormattedStringLocked(qint64(data_.size()) - 1);
}

QString GraphDataArray::description() const
{
    QMutexLocker locker(&lock_);
    QString text = QStringLiteral("Data :\n");
    for (size_t i = 0; i < data_.size(); ++i) {
        // The vectors can be set separately, so a value may have no timestamp and is then shown
        // with 0. Seventeen digits are enough to tell two different doubles apart.
        const double ts = i < timestamps_.size() ? timestamps_[i] : 0.0;
        text += QStringLiteral(" %1: %2\n").arg(QString::number(ts, 'g', 17), QString::number(data_[i], 'g', 17));
    }
    return text;
}

QString GraphDataArray::numberAsFormattedString(qint64 value, quint64 format)
{
    return BandwidthFormatter::formatInteger(value, format);
}

quint64 GraphDataArray::maxCount() const { return maxCount_; }
double GraphDataArray::maxTimespan() const { return maxTimespan_; }
// With no window set, the -1 is scaled too and gives -6e10, so callers have to treat a negative
// result as no window.
double GraphDataArray::maxTimespanInNsec() const { return maxTimespan_ * 60 * 1e9; }
qint64 GraphDataArray::smoothingIntervals() const { return smoothingIntervals_; }
qint64 GraphDataArray::previousValue() const { return previousValue_; }
double GraphDataArray::rawYMax() const
{
    QMutexLocker locker(&lock_);
    return yMax_;
}
double GraphDataArray::smoothedMax() const
{
    QMutexLocker locker(&lock_);
    return smoothedMax_;
}
bool GraphDataArray::autoTrim() const { return autoTrim_; }
quint64 GraphDataArray::dataType() const { return dataType_; }
void GraphDataArray::setDataType(quint64 type) { dataType_ = type; }
std::vector<double> GraphDataArray::data() const
{
    QMutexLocker locker(&lock_);
    return data_;
}
std::vector<double> GraphDataArray::smoothedData() const
{
    QMutexLocker locker(&lock_);
    return smoothedData_;
}
std::vector<double> GraphDataArray::timestamps() const
{
    QMutexLocker locker(&lock_);
    return timestamps_;
}
// Replaces the raw values alone; the maxima and the other vectors stay as they are. Each setter
// locks for itself, so a reader can come in between two of them.
void GraphDataArray::setData(std::vector<double> values)
{
    QMutexLocker locker(&lock_);
    data_ = std::move(values);
}
void GraphDataArray::setSmoothedData(std::vector<double> values)
{
    QMutexLocker locker(&lock_);
    smoothedData_ = std::move(values);
}
void GraphDataArray::setTimestamps(std::vector<double> values)
{
    QMutexLocker locker(&lock_);
    timestamps_ = std::move(values);
}
// Null when no view was set or once the view has been destroyed, as QPointer clears itself.
QObject *GraphDataArray::associatedGraphView() const { return associatedGraphView_.data(); }
void GraphDataArray::setAssociatedGraphView(QObject *view) { associatedGraphView_ = view; }
