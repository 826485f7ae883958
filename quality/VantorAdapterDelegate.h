#pragma once

#include "QualityError.h"

// Receiver of a one-shot ping attempt's results.
class VantorAdapterDelegate
{
public:
    virtual ~VantorAdapterDelegate() = default;
    virtual void didSendPing() {}
    virtual void didReceivePong(quint64 elapsedNano) {}
    virtual void didFailPingWithError(const QualityError &error) {}
};
