/*
 * Works out byte totals and rates from the difference between successive counter readings.
 * addReading() does all the arithmetic and feeds the two graph series; the accessors copy one
 * field each under the same mutex, so values from two calls may belong to different passes. Zero
 * means "nothing yet" for the stored counters and the stored time alike.
 */
#include "UpnpThroughput.h"

#include "GraphDataArray.h"

UpnpThroughput::UpnpThroughput()
    : inSeries_(std::make_unique<GraphDataArray>(100, GraphDataArray::Bandwidth)),
      outSeries_(std::make_unique<GraphDataArray>(100, GraphDataArray::Bandwidth))
{
}

UpnpThroughput::~UpnpThroughput() = default;

void UpnpThroughput::addReading(double in, double out, quint64 now)
{
    QMutexLocker locker(&mutex_);
    const quint64 previous = quint64(previousAbsoluteTime_);
    const quint64 elapsed = now - previous;
    // The division drops fractions: a gap of 5.9 s counts as 5 and is averaged, one of 6 s starts
    // over. The zero test keeps the first reading, whose elapsed time counts from 0, from being
    // taken for a gap.
    if (previousAbsoluteTime_ != 0 && elapsed / 1000000000ULL > 5) {
        // Too long since the last reading: start over instead of averaging the gap.
        previousInBytes_ = 0;
        previousOutBytes_ = 0;
        // With the time stored and the counters at 0, the next reading only primes, and rates
        // resume with the one after it.
        previousAbsoluteTime_ = double(now);
        return;
    }
    const double seconds = double(elapsed) / 1000000000.0;
    // References to the members let one loop body update both directions.
    struct Side {
        double reading;
        double &previous;
        double &total;
        double &rate;
        bool &reported;
        GraphDataArray &series;
    };
    Side sides[] = {{in, previousInBytes_, totalBytesIn_, inBytesSec_, hasReportedIn_, *inSeries_},
                    {out, previousOutBytes_, totalBytesOut_, outBytesSec_, hasReportedOut_, *outSeries_}};
    for (Side &side : sides) {
        // From 1000 to 3000 bytes in 2 s adds 2000 to the total and sets the rate to 1000 bytes
        // per second.
        if (side.previous != 0) {
            const double difference = side.reading - side.previous;
            const double rate = seconds > 0 ? difference / seconds : 0;
            if (difference >= 0)
                side.total += difference;
            // A fall or an unchanged counter leaves the last positive rate standing.
            if (rate > 0) {
                side.rate = rate;
                side.reported = true;
            }
            // One mini-graph sample per pass; a fall (a restart) adds none.
            side.series.addCounted(difference >= 0 ? std::optional<quint64>(quint64(difference)) : std::nullopt,
                                   elapsed, now, 1.0);
        } else {
            side.series.addCounted(std::nullopt, 0, now, 1.0); // primes
        }
        // A reading of 0 keeps the old baseline: 1000, 0, 1500 still adds 500 to the total.
        if (side.reading != 0)
            side.previous = side.reading;
    }
    previousAbsoluteTime_ = double(now);
}

double UpnpThroughput::previousInBytes() const { QMutexLocker l(&mutex_); return previousInBytes_; }
double UpnpThroughput::previousOutBytes() const { QMutexLocker l(&mutex_); return previousOutBytes_; }
double UpnpThroughput::previousAbsoluteTime() const { QMutexLocker l(&mutex_); return previousAbsoluteTime_; }
double UpnpThroughput::totalBytesIn() const { QMutexLocker l(&mutex_); return totalBytesIn_; }
double UpnpThroughput::totalBytesOut() const { QMutexLocker l(&mutex_); return totalBytesOut_; }
double UpnpThroughput::inBytesSec() const { QMutexLocker l(&mutex_); return inBytesSec_; }
double UpnpThroughput::outBytesSec() const { QMutexLocker l(&mutex_); return outBytesSec_; }
bool UpnpThroughput::hasReportedInBytesReceived() const { QMutexLocker l(&mutex_); return hasReportedIn_; }
bool UpnpThroughput::hasReportedOutBytesReceived() const { QMutexLocker l(&mutex_); return hasReportedOut_; }
bool UpnpThroughput::isReportingData() const { QMutexLocker l(&mutex_); return isReportingData_; }
void UpnpThroughput::setIsReportingData(bool reporting) { QMutexLocker l(&mutex_); isReportingData_ = reporting; }

QObject *UpnpThroughput::miniGraph() const
{
    QMutexLocker l(&mutex_);
    return miniGraph_.data();
}

void UpnpThroughput::setMiniGraph(QObject *graph)
{
    QMutexLocker l(&mutex_);
    miniGraph_ = graph;
}
