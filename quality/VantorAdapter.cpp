/*
 * Runs one ping attempt by making a fresh pinger for a host name, arming a time-out once that
 * pinger reports its address, and then sending a single echo request. Pinger events arrive here
 * through the delegate interface and are passed on while their sender is still pinger_. lock_
 * guards pinger_, attempt_ and armedTimer_; callbacks to the adapter's own delegate and
 * Vantor::stop() run after it is released. An event that ends the attempt notifies the delegate
 * first and stops the pinger afterwards.
 */
#include "VantorAdapter.h"

#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <cmath>

std::shared_ptr<VantorAdapter> VantorAdapter::create()
{
    // make_shared cannot reach the private constructor. Shared ownership is required, since
    // weak_from_this() supplies both the pinger's delegate and the time-out's target.
    return std::shared_ptr<VantorAdapter>(new VantorAdapter);
}

VantorAdapter::~VantorAdapter()
{
    std::shared_ptr<Vantor> released;
    {
        QMutexLocker locker(&lock_);
        stopLocked(released);
    }
    release(std::move(released));
}

QualityError VantorAdapter::timeoutError()
{
    // translate() hands back its source text when no translation is installed, so an unchanged
    // result selects the English defaults below. A translation is used for both the description
    // and the reason.
    const QString key = QStringLiteral("ping timed out");
    const QString translated = QCoreApplication::translate("PlainPing", key.toUtf8().constData());
    const bool hasTranslation = translated != key;
    const QString description =
        hasTranslation ? translated : QStringLiteral("Hostname or address not reachable, or network is powered off");
    const QString reason = hasTranslation ? translated : QStringLiteral("Please check the hostname or the address");
    return QualityError(QualityError::PlainPingDomain, -100, description, {{QualityError::FailureReasonKey, reason}});
}

void VantorAdapter::startPing(const QString &hostName, double timeout)
{
    std::shared_ptr<Vantor> previous;
    bool failedAtStart = false;
    QualityError failure;
    {
        QMutexLocker locker(&lock_);
        timeoutDuration_ = timeout;
        // A new attempt cancels the previous attempt, its time-out included.
        stopLocked(previous);
        pinger_ = Vantor::vantorWithHostName(hostName);
        // The first attempt gets number 1, which leaves 0 free to mean that no time-out is armed.
        ++attempt_;
        pinger_->setDelegate(weak_from_this());
        pinger_->setSocketMode(socketMode_);
        startFailed_ = false;
        // start() runs with lock_ held, and lock_ is not recursive. A failure reported from inside
        // start() would block for ever in isCurrent(), so the recorded thread lets
        // vantorDidFailWithError recognise the case and store the error instead.
        startingThread_ = QThread::currentThread();
        pinger_->start();
        startingThread_ = nullptr;
        failedAtStart = startFailed_;
        failure = startFailure_;
        startFailed_ = false;
    }
    release(std::move(previous));
    if (failedAtStart) {
        if (auto d = delegate())
            d->didFailPingWithError(failure);
        stopPinging();
    }
}

// The caller must hold lock_ and pass the moved-out pinger to release() after unlocking. Clearing
// armedTimer_ does not remove the queued time-out; it makes timeout() ignore it.
void VantorAdapter::stopLocked(std::shared_ptr<Vantor> &released)
{
    armedTimer_ = 0;
    released = std::move(pinger_);
    pinger_.reset();
}

// The queued call holds its own reference, so the pinger lives until it has been stopped even if
// the adapter is gone.
void VantorAdapter::release(std::shared_ptr<Vantor> pinger)
{
    if (!pinger)
        return;
    // A pinger is served by the main thread; it is stopped there.
    if (DispatchQueue::isMainThread() || !QCoreApplication::instance())
        pinger->stop();
    else
        DispatchQueue::mainAsync([pinger] { pinger->stop(); });
}

void VantorAdapter::stopPinging()
{
    std::shared_ptr<Vantor> released;
    {
        QMutexLocker locker(&lock_);
        stopLocked(released);
    }
    release(std::move(released));
}

bool VantorAdapter::isPinging()
{
    QMutexLocker locker(&lock_);
    return pinger_ != nullptr;
}

double VantorAdapter::timeoutDuration()
{
    QMutexLocker locker(&lock_);
    return timeoutDuration_;
}

bool VantorAdapter::isCurrent(Vantor *pinger)
{
    QMutexLocker locker(&lock_);
    return pinger_.get() == pinger;
}

void VantorAdapter::timeout(quint64 attempt)
{
    {
        QMutexLocker locker(&lock_);
        // If attempt 1's timer fires while attempt 2 is armed, 2 differs from 1 and the late timer
        // does nothing.
        if (armedTimer_ == 0 || armedTimer_ != attempt)
            return; // invalidated
        armedTimer_ = 0;
    }
    if (auto d = delegate())
        d->didFailPingWithError(timeoutError());
    stopPinging();
}

void VantorAdapter::vantorDidStartWithAddress(Vantor *pinger, const QByteArray &)
{
    quint64 attempt;
    qint64 milliseconds;
    {
        QMutexLocker locker(&lock_);
        if (pinger_.get() != pinger)
            return;
        attempt = attempt_;
        armedTimer_ = attempt;
        milliseconds = qint64(std::llround(timeoutDuration_ * 1000.0));
    }
    std::weak_ptr<VantorAdapter> weakSelf = weak_from_this();
    // The weak pointer keeps a pending time-out from prolonging the adapter's life. The default of
    // 3.0 seconds becomes 3000 ms.
    DispatchQueue::mainAsyncAfter(milliseconds, [weakSelf, attempt] {
        if (auto self = weakSelf.lock())
            self->timeout(attempt);
    });
    pinger->sendPingWithData();
}

void VantorAdapter::vantorDidFailWithError(Vantor *pinger, const QualityError &error)
{
    if (startingThread_ == QThread::currentThread()) {
        // Reported from inside start(): startPing delivers it once it has let go of the lock.
        startFailed_ = true;
        startFailure_ = error;
        return;
    }
    if (!isCurrent(pinger))
        return;
    if (auto d = delegate())
        d->didFailPingWithError(error);
    stopPinging();
}

void VantorAdapter::vantorDidSendPacket(Vantor *pinger, const QByteArray &)
{
    if (!isCurrent(pinger))
        return;
    if (auto d = delegate())
        d->didSendPing();
}

void VantorAdapter::vantorDidFailToSendPacket(Vantor *pinger, const QByteArray &, const QualityError &error)
{
    if (!isCurrent(pinger))
        return;
    if (auto d = delegate())
        d->didFailPingWithError(error);
    stopPinging();
}

void VantorAdapter::vantorDidReceivePingResponsePacket(Vantor *pinger, const QByteArray &, quint64 elapsedNano)
{
    if (!isCurrent(pinger))
        return;
    if (auto d = delegate())
        d->didReceivePong(elapsedNano);
    stopPinging();
}

void VantorAdapter::vantorDidReceiveUnexpectedPacket(Vantor *, const QByteArray &)
{
    // Someone else's reply or an ICMP error message: the attempt keeps
    // waiting for its own reply until the time-out.
}
