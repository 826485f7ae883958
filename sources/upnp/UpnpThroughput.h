#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <memory>

class GraphDataArray;

// The live preview of one gateway for the assistants: rates, byte totals since
// the record was made, and two sample series (inbound and outbound, 100
// samples) that a small graph view draws. Fields are read from the main thread
// while a throughput pass writes them; each is read and written whole.
class UpnpThroughput
{
public:
    UpnpThroughput();
    ~UpnpThroughput();

    // One pass's reading: the received and sent byte counters (0 when the
    // gateway gave none) taken at monotonic time nowNanoseconds.
    void addReading(double inBytes, double outBytes, quint64 nowNanoseconds);

    double previousInBytes() const;
    double previousOutBytes() const;
    double previousAbsoluteTime() const;
    double totalBytesIn() const;
    double totalBytesOut() const;
    double inBytesSec() const;
    double outBytesSec() const;
    bool hasReportedInBytesReceived() const;
    bool hasReportedOutBytesReceived() const;
    bool isReportingData() const;
    void setIsReportingData(bool reporting);

    // The two series of the preview graph.
    GraphDataArray &inDataArray() const { return *inSeries_; }
    GraphDataArray &outDataArray() const { return *outSeries_; }
    // The view drawing the series, set by the view layer (held weakly).
    QObject *miniGraph() const;
    void setMiniGraph(QObject *graph);

private:
    mutable QMutex mutex_;
    double previousInBytes_ = 0;
    double previousOutBytes_ = 0;
    double previousAbsoluteTime_ = 0;
    double totalBytesIn_ = 0;
    double totalBytesOut_ = 0;
    double inBytesSec_ = 0;
    double outBytesSec_ = 0;
    bool hasReportedIn_ = false;
    bool hasReportedOut_ = false;
    bool isReportingData_ = false;
    std::unique_ptr<GraphDataArray> inSeries_;
    std::unique_ptr<GraphDataArray> outSeries_;
    QPointer<QObject> miniGraph_;
};
