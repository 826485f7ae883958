#pragma once

#include "Vantor.h"
#include "VantorAdapterDelegate.h"

#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>

class QThread;

// Runs one ping attempt at a time: one pinger per attempt, one request, a
// time-out armed once the pinger has started, and three simple callbacks.
// Pingers for host names are served by the main thread, so the callbacks and
// the time-out arrive there. Every attempt that the caller does not stop
// itself ends with exactly one of didReceivePong / didFailPingWithError.
class VantorAdapter : public VantorDelegate, public std::enable_shared_from_this<VantorAdapter>
{
public:
    static constexpr double DefaultTimeout = 3.0;

    static std::shared_ptr<VantorAdapter> create();
    ~VantorAdapter() override;

    void setDelegate(std::weak_ptr<VantorAdapterDelegate> delegate) { delegate_ = std::move(delegate); }
    // For tests: the socket kind the pingers open.
    void setSocketMode(IcmpSocket::Mode mode) { socketMode_ = mode; }

    void startPing(const QString &hostName, double timeout = DefaultTimeout);
    void stopPinging();
    bool isPinging();
    double timeoutDuration();
    // The time-out timer's action for the attempt it was armed for.
    void timeout(quint64 attempt);

    // VantorDelegate
    void vantorDidStartWithAddress(Vantor *pinger, const QByteArray &address) override;
    void vantorDidFailWithError(Vantor *pinger, const QualityError &error) override;
    void vantorDidSendPacket(Vantor *pinger, const QByteArray &packet) override;
    void vantorDidFailToSendPacket(Vantor *pinger, const QByteArray &packet, const QualityError &error) override;
    void vantorDidReceivePingResponsePacket(Vantor *pinger, const QByteArray &packet, quint64 elapsedNano) override;
    void vantorDidReceiveUnexpectedPacket(Vantor *pinger, const QByteArray &packet) override;

    static QualityError timeoutError();

private:
    VantorAdapter() = default;
    bool isCurrent(Vantor *pinger);
    void stopLocked(std::shared_ptr<Vantor> &released);
    static void release(std::shared_ptr<Vantor> pinger);
    std::shared_ptr<VantorAdapterDelegate> delegate() const { return delegate_.lock(); }

    std::weak_ptr<VantorAdapterDelegate> delegate_;
    std::shared_ptr<Vantor> pinger_;
    quint64 attempt_ = 0;        // numbers the attempts
    quint64 armedTimer_ = 0;     // the attempt whose time-out is armed, 0 for none
    double timeoutDuration_ = DefaultTimeout;
    QMutex lock_;
    IcmpSocket::Mode socketMode_ = IcmpSocket::Mode::Automatic;
    // A failure reported from inside start() while startPing holds the lock.
    std::atomic<QThread *> startingThread_{nullptr};
    bool startFailed_ = false;
    QualityError startFailure_;
};
