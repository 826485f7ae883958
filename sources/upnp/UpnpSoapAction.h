#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <optional>

// The SOAP action object of one service: calls the service's actions with
// named output arguments. Calls block and may come from any thread; one call
// runs at a time, and every call, including the wait for a running one,
// returns within the time-out (1.0 s unless changed). On a pool worker both
// waits count as blocking, so other queues are not held up behind them.
//
// Result of a call: 0 when the device answered with success and every output
// argument asked for could be read; the negated HTTP status when it answered
// with an error status; a positive Failure code otherwise. Every non-zero
// result also leaves an error report; a successful call clears it.
class UpnpSoapAction
{
public:
    enum Failure : int {
        UnreadableAnswer = 1, // a success status whose body could not be read
        NoAnswer = 2,         // nothing (complete) within the time-out
        NotConnected = 3,     // connection refused or reset, or no usable control URL
        AnswerTooLarge = 4,
    };

    UpnpSoapAction(const QString &serviceType, const QUrl &controlUrl);

    QString serviceType() const { return serviceType_; }
    QUrl controlUrl() const;
    // A gateway that moved to a new address keeps its action objects.
    void setControlUrl(const QUrl &url);
    int timeoutMs() const { return timeoutMs_.load(); }
    void setTimeoutMs(int milliseconds) { timeoutMs_.store(milliseconds); }

    // Calls one action. Each output argument found in the answer is written
    // to outputs (as text); the others are left as they were.
    int call(const QString &actionName, const QList<QPair<QString, QString>> &inputs,
             const QStringList &outputNames, QMap<QString, QString> *outputs);

    // The report of the last call that failed; none after a success.
    std::optional<QString> errorReport() const;
    bool hasErrorReport() const { return errorReport().has_value(); }
    // The result of the most recent call (0 before any call).
    int lastResult() const { return lastResult_.load(); }

    // The standard actions the program uses. Each writes its output arguments
    // into the given texts when the answer holds them.
    int getTotalBytesReceived(QString &newTotalBytesReceived);
    int getTotalBytesSent(QString &newTotalBytesSent);
    int getTotalPacketsReceived(QString &newTotalPacketsReceived);
    int getTotalPacketsSent(QString &newTotalPacketsSent);
    int getCommonLinkProperties(QString &newWanAccessType, QString &newLayer1UpstreamMaxBitRate,
                                QString &newLayer1DownstreamMaxBitRate, QString &newPhysicalLinkStatus);
    int getExternalIpAddress(QString &newExternalIpAddress);
    int getStatusInfo(QString &newConnectionStatus, QString &newLastConnectionError, QString &newUptime);

    // The request body of an action (for tests and diagnostics).
    static QByteArray requestBody(const QString &serviceType, const QString &actionName,
                                  const QList<QPair<QString, QString>> &inputs);

private:
    int singleOutput(const QString &action, const QString &argument, QString &value);
    int finish(int result, const std::optional<QString> &report);

    const QString serviceType_;
    mutable QMutex stateMutex_;
    QUrl controlUrl_;
    std::optional<QString> errorReport_;
    QMutex callMutex_;
    std::atomic<int> timeoutMs_;
    std::atomic<int> lastResult_{0};
};
