/*
 * Measures one echo round trip by wiring a VantorAdapter to a stored completion. ping() stores the
 * completion before it starts the adapter, because an answer or failure may arrive before
 * startPing() returns. The delegate methods then hand the completion either a latency or an error,
 * with the other argument empty.
 */
#include "PlainPing.h"

std::shared_ptr<PlainPing> PlainPing::create()
{
    std::shared_ptr<PlainPing> plainPing(new PlainPing);
    plainPing->pingAdapter_ = VantorAdapter::create();
    plainPing->pingAdapter_->setDelegate(plainPing);
    return plainPing;
}

void PlainPing::ping(const QString &hostName, double timeoutSeconds, CompletionBlock completionBlock)
{
    QMutexLocker locker(&lock_);
    {
        QMutexLocker blockLocker(&blockMutex_);
        completionBlock_ = std::move(completionBlock);
    }
    // A failure reported at once arrives through didFailPingWithError while
    // lock_ is still held; it only needs blockMutex_.
    pingAdapter_->startPing(hostName, timeoutSeconds);
}

void PlainPing::stopPing() { pingAdapter_->stopPinging(); }

bool PlainPing::isPinging() { return pingAdapter_->isPinging(); }

void PlainPing::didSendPing() {}

void PlainPing::didReceivePong(quint64 elapsedNano)
{
    // Nanoseconds become seconds, then milliseconds: 20,000,000 ns gives 0.02 s and reports 20.0.
    const double seconds = double(elapsedNano) / 1000000000.0;
    CompletionBlock block;
    {
        QMutexLocker locker(&blockMutex_);
        block = completionBlock_;
    }
    if (block)
        block(seconds * 1000.0, std::nullopt);
}

void PlainPing::didFailPingWithError(const QualityError &error)
{
    // Copied under blockMutex_ but called after its release, so the mutex isn't held while the
    // completion runs.
    CompletionBlock block;
    {
        QMutexLocker locker(&blockMutex_);
        block = completionBlock_;
    }
    if (block)
        block(std::nullopt, error);
}
