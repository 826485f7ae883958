#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One measured quantity of one target: a download rate, an upload rate or a
// latency. Turns raw readings into samples (rates from cumulative counters,
// scaled absolute values, -1 error samples), keeps their monotonic
// timestamps, a moving average and maxima, and stays within a count limit or
// a time window. One writer at a time (the target's poll); any thread may
// read: every operation takes the series' lock for itself, and values leave
// it as copies. A reader that needs several consistent reads (a drawing
// pass) takes a snapshot() and reads that.
class GraphDataArray
{
public:
    enum DataType : quint64 { Bandwidth = 0, Latency = 1 };
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    explicit GraphDataArray(qint64 dataType = Bandwidth);               // initForDatatype:
    GraphDataArray(quint64 maxCount, qint64 dataType);                   // initWithMaxCount:dataType:

    // Writing.
    void add(qint64 value, bool cumulative, const quint64 *timeDelta, const quint64 *absoluteTime,
             double scalingFactor);
    // A rate sample from what a counter grew by (CounterTrack) over the
    // elapsed time between its two readings. Nothing to count (a first
    // reading, a discontinuity) adds no sample; neither does the first
    // reading after reset() or an error sample, which only primes.
    void addCounted(std::optional<quint64> delta, quint64 elapsedNs, quint64 absoluteTime, double scalingFactor);
    void fillErrorValues(const quint64 *absoluteTime, double scaleFactor);
    void clear();
    void reset();
    void setMaxCount(quint64 count);
    void setMaxTimespan(double minutes);
    void setAutoTrim(bool autoTrim);
    void trimToSize();

    // A copy of the whole series, taken under its lock, for a reader that
    // reads it several times (it has no graph view and is nobody's writer).
    GraphDataArray snapshot() const;
    // The same of only the newest n samples (fewer when the series holds
    // fewer), for a reader of the series' end; its maxima are the series'.
    GraphDataArray snapshotOfNewest(quint64 n) const;
    // The snapshot of a series that may be missing (of its newest samples only when asked).
    static constexpr quint64 AllSamples = std::numeric_limits<quint64>::max();
    static std::optional<GraphDataArray> snapshotOf(const std::shared_ptr<GraphDataArray> &series,
                                                    quint64 newest = AllSamples);
    GraphDataArray(GraphDataArray &&other) noexcept;

    // Reading.
    qint64 yMax() const;
    qint64 maxForSize(quint64 n) const;
    qint64 maxForRange(qint64 location, qint64 length) const;
    qint64 maxForTimeRange(double seconds) const;
    double getMostRecentSmoothedValue(quint64 n, double additionalValue) const;
    bool isEmpty() const;
    // The number of samples.
    quint64 count() const;
    float timeRange() const;
    QVariant numberAtIndex(quint64 index) const;     // invalid for an empty series
    QVariant timestampAtIndex(quint64 index) const;  // invalid for an empty series
    QVariant latestAsNumber() const;
    std::vector<double> latestDataInRange(qint64 location, qint64 length) const;
    std::vector<double> latestUnsmoothedDataInRange(qint64 location, qint64 length) const;
    std::vector<double> latestTimestampsInRange(qint64 location, qint64 length) const;
    qint64 earliestDatapointForTimespan(quint64 seconds) const;
    QString indexAsFormattedString(qint64 index) const; // NotFound gives an empty text
    QString latestAsFormattedString() const;
    double latestSuffixRateFontSize() const { return 9; }
    QString description() const;

    // The number formatter of rates (format 8: steps of 1024, 10: steps of
    // 1000) and latencies (format 1), reading "GraphUnits" on every call.
    static QString numberAsFormattedString(qint64 value, quint64 format);

    // Accessors; the vectors are copies.
    quint64 maxCount() const;
    double maxTimespan() const;
    double maxTimespanInNsec() const;
    qint64 smoothingIntervals() const;
    qint64 previousValue() const;
    double rawYMax() const;
    double smoothedMax() const;
    bool autoTrim() const;
    quint64 dataType() const;
    void setDataType(quint64 type);
    std::vector<double> data() const;
    std::vector<double> smoothedData() const;
    std::vector<double> timestamps() const;
    void setData(std::vector<double> values);
    void setSmoothedData(std::vector<double> values);
    void setTimestamps(std::vector<double> values);
    // The real-time graph drawing this series (held weakly; the series never calls it).
    QObject *associatedGraphView() const;
    void setAssociatedGraphView(QObject *view);

private:
    struct CopyTag {};
    // A copy of other's newest samples (at most newest of each).
    GraphDataArray(CopyTag, const GraphDataArray &other, quint64 newest);
    // Everything but the samples, from other (whose lock the caller holds).
    void takeSettingsLocked(const GraphDataArray &other);

    static qint64 truncated(double value);
    // The *Locked members expect lock_ held.
    const std::vector<double> &valuesForReading() const;
    static double trimDataArray(std::vector<double> &array, quint64 size, double max);
    void trimToSizeLocked();
    qint64 yMaxLocked() const;
    qint64 maxForSizeLocked(quint64 n) const;
    QVariant numberAtIndexLocked(quint64 index) const;
    QString indexAsFormattedStringLocked(qint64 index) const;
    std::pair<double, quint64> windowSum(quint64 n) const;
    double smoothedWith(double rate);
    void appendRate(double rate, double when);

    std::atomic<quint64> maxCount_{382};
    std::atomic<double> maxTimespan_{-1};
    qint64 smoothingIntervals_ = 0; // set once, at construction
    double yMax_ = 0;               // under lock_
    double smoothedMax_ = 0;        // under lock_
    std::atomic<qint64> previousValue_{0};
    std::atomic<bool> countedPrimed_{false};
    mutable QMutex lock_;
    std::atomic<bool> autoTrim_{true};
    std::vector<double> data_;         // under lock_
    std::vector<double> smoothedData_; // under lock_
    std::vector<double> timestamps_;   // under lock_
    std::atomic<quint64> dataType_{Bandwidth};
    QPointer<QObject> associatedGraphView_;
};
