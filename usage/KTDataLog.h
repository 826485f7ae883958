#pragma once

#include "KTLogger.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <memory>

class MonitoredTarget;

// A target's CSV data log: one row at the configured interval ("LoggingWriteFrequency")
// and one at every state change, in a file per target (and per rotation
// period) in the folder "LoggingPath". Bandwidth rows carry the bytes since
// the previous row and the average rates; connection-quality rows the mean
// response time and the packet loss since the previous row.
//
// Fields with a comma, a double quote, a blank or a line break are quoted,
// inner quotes doubled. A row that cannot be written is kept and written
// first at the next attempt (or by a retry a little later), so a full disk or
// a folder that is briefly missing loses nothing.
//
// Rows are composed on the main queue; the files are opened and written on
// one serial queue shared by every data log, never on the main thread. Only
// a regular file is written: a FIFO, socket or device at the path is refused
// (opened without waiting, then checked), and the row kept.
// isLogWriteDue() is asked from the history store's background queue.
class KTDataLog : public KTLogger, public std::enable_shared_from_this<KTDataLog>
{
public:
    explicit KTDataLog(std::weak_ptr<MonitoredTarget> target);
    ~KTDataLog() override;

    static std::shared_ptr<KTDataLog> make(MonitoredTarget &target);

    // ---- Figures between rows (fed by the history stores) ----
    // Positive byte deltas of the polls.
    void addBytes(qint64 inBytes, qint64 outBytes) override;
    // One latency sample in microseconds; -1 for a lost answer.
    void addLatencySample(qint64 microseconds) override;

    qint64 inBytes() const { return inBytes_; }
    qint64 outBytes() const { return outBytes_; }
    void setInBytes(qint64 value) { inBytes_ = value; }
    void setOutBytes(qint64 value) { outBytes_ = value; }
    qint64 averageResponseTime() const { return averageResponseTime_; }
    void setAverageResponseTime(qint64 value) { averageResponseTime_ = value; }
    qint64 averageResponseCount() const { return averageResponseCount_; }
    void setAverageResponseCount(qint64 value) { averageResponseCount_ = value; }
    qint64 lostPackets() const { return lostPackets_; }
    void setLostPackets(qint64 value) { lostPackets_ = value; }
    qint64 totalSentPackets() const { return totalSentPackets_; }
    void setTotalSentPackets(qint64 value) { totalSentPackets_ = value; }
    float packetLossPercentage() const { return packetLossPercentage_; }
    void setPacketLossPercentage(float value) { packetLossPercentage_ = value; }
    qint32 lastBandwidthState() const { return lastBandwidthState_; }
    // Seconds since 1970 of the last periodic row.
    double lastWriteTime() const { return lastWriteTime_; }

    // ---- Rows ----
    bool isLogWriteDue() const override;
    void writeLog() override;
    void writeBandwidthStateChange(qint64 code) override;
    void writeConnectionQualityStateChange(qint64 code) override;
    void writeBandwidthLogEntry(qint64 state);
    void writeConnectionQualityLogEntry(qint64 state);

    // The current file, or an empty text when "LoggingPath" is not set.
    QString logFilePath() const;
    // Rows composed but not yet in their file.
    int pendingRowCount() const;
    // Waits until the rows handed to the file queue so far are written (or
    // failed and kept for a retry). For the end of the program and for tests.
    static void waitForFileWrites();

    // ---- Format ----
    static QString normaliseString(const QString &text);
    static QByteArray csvLine(const QStringList &fields);
    static QStringList bandwidthCsvHeader();
    // The titles of the two rate columns in the unit family of "GraphUnits":
    // "In Bytes/Sec" and "Out Bytes/Sec", or "In Bits/Sec" and "Out Bits/Sec".
    static QStringList rateColumnTitles();
    static QStringList connectionQualityCsvHeader();
    // " 2023-12-18" and the like for a rotation value; empty for none.
    static QString rotationSuffix(qint64 rotation, const QDateTime &now);
    // Seconds between periodic rows for a "LoggingWriteFrequency" value.
    static qint64 writeIntervalSeconds(qint64 frequency);

    // The delay before failed rows are written again.
    static void setRetryDelayMs(int milliseconds);
    static constexpr int MaximumPendingRows = 10000;

private:
    struct PendingRow {
        QString path;
        QByteArray header;
        QByteArray row;
        quint64 sequence = 0;
    };
    // Hands the pending rows to the file queue.
    void requestFlush();
    void enqueue(const QString &path, const QStringList &header, const QStringList &row);
    void flushPending();
    bool appendToFile(const PendingRow &row);
    void scheduleRetry();
    QString messageFor(qint64 state, bool bandwidth) const;

    std::weak_ptr<MonitoredTarget> target_;
    qint64 inBytes_ = 0;
    qint64 outBytes_ = 0;
    qint64 averageResponseTime_ = 0;
    qint64 averageResponseCount_ = 1;
    qint64 lostPackets_ = 0;
    qint64 totalSentPackets_ = 0;
    float packetLossPercentage_ = 0;
    qint32 lastBandwidthState_ = 0;
    std::atomic<double> lastWriteTime_{0};
    double countingSince_ = 0; // seconds since 1970 when this log began counting
    // Rows are composed on the main queue and written on the file queue.
    mutable std::mutex pendingMutex_;
    QList<PendingRow> pending_;
    quint64 nextSequence_ = 0;
    std::atomic<bool> retryScheduled_{false};
};
