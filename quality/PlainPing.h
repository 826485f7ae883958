#pragma once

#include "VantorAdapter.h"

#include <QMutex>
#include <functional>
#include <memory>
#include <optional>

// One question: how long does one ICMP echo to a host take, or why did it
// fail. The completion runs once per attempt (not after stopPing()), on the
// main thread, with the latency in milliseconds or with an error. It must not
// call back into the same PlainPing.
class PlainPing : public VantorAdapterDelegate, public std::enable_shared_from_this<PlainPing>
{
public:
    using CompletionBlock = std::function<void(std::optional<double> latencyMs, std::optional<QualityError> error)>;

    static std::shared_ptr<PlainPing> create();

    void ping(const QString &hostName, double timeoutSeconds, CompletionBlock completionBlock);
    void stopPing();
    bool isPinging();
    VantorAdapter &pingAdapter() { return *pingAdapter_; }

    void didSendPing() override;
    void didReceivePong(quint64 elapsedNano) override;
    void didFailPingWithError(const QualityError &error) override;

private:
    PlainPing() = default;

    std::shared_ptr<VantorAdapter> pingAdapter_;
    CompletionBlock completionBlock_;
    QMutex lock_;       // serialises ping() calls
    QMutex blockMutex_; // guards completionBlock_
};
