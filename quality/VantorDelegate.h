#pragma once

#include "QualityError.h"

#include <QByteArray>

class Vantor;

// Receiver of a pinger's events. Every method has an empty default; events
// arrive on the thread whose event loop serves the pinger.
class VantorDelegate
{
public:
    virtual ~VantorDelegate() = default;

    virtual void vantorDidStartWithAddress(Vantor *pinger, const QByteArray &address) {}
    // The pinger has already stopped when this is called; the delegate may release it.
    virtual void vantorDidFailWithError(Vantor *pinger, const QualityError &error) {}
    virtual void vantorDidSendPacket(Vantor *pinger, const QByteArray &packet) {}
    virtual void vantorDidFailToSendPacket(Vantor *pinger, const QByteArray &packet, const QualityError &error) {}
    virtual void vantorDidReceivePingResponsePacket(Vantor *pinger, const QByteArray &packet, quint64 elapsedNano) {}
    virtual void vantorDidReceiveUnexpectedPacket(Vantor *pinger, const QByteArray &packet) {}
};
