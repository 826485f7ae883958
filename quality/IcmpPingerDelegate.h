#pragma once

#include "IcmpPingSummary.h"
#include "QualityError.h"

class IcmpPinger;

// Receiver of an echo stream's events, called on the thread every echo stream
// of the process shares (so each call returns quickly).
class IcmpPingerDelegate
{
public:
    virtual ~IcmpPingerDelegate() = default;
    virtual void pingDidReceiveReply(IcmpPinger *pinger, const IcmpPingSummary &summary) {}
    virtual void pingDidReceiveUnexpectedReply(IcmpPinger *pinger, const IcmpPingSummary &summary) {}
    // A receive failure; the stream has stopped.
    virtual void pingDidFailWithError(IcmpPinger *pinger, const QualityError &error) {}
    virtual void pingDidTimeout(IcmpPinger *pinger, const IcmpPingSummary &summary) {}
    virtual void pingDidSendPing(IcmpPinger *pinger, const IcmpPingSummary &summary) {}
    virtual void pingDidFailToSendPing(IcmpPinger *pinger, const IcmpPingSummary &summary, const QualityError &error) {}
};
