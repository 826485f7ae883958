#pragma once

#include <QString>

// One answer of the hop probe: the TTL probed, the answering address
// (dotted) or "*" when nothing answered, and the wall-clock seconds it took.
// An unreachable answer from a router before the probed hop names no hop:
// it is kept with its sender and marked as such.
class TRXHop
{
public:
    TRXHop() = default;
    TRXHop(QString hostAddress, int ttl, double elapsedTime)
        : ttl_(ttl), hostAddress_(std::move(hostAddress)), elapsedTime_(elapsedTime)
    {
    }

    int ttl() const { return ttl_; }
    QString hostAddress() const { return hostAddress_; }
    double elapsedTime() const { return elapsedTime_; }
    void setTtl(int ttl) { ttl_ = ttl; }
    void setHostAddress(const QString &address) { hostAddress_ = address; }
    void setElapsedTime(double seconds) { elapsedTime_ = seconds; }
    bool isUnreachable() const { return unreachable_; }
    void setUnreachable(bool unreachable) { unreachable_ = unreachable; }

    // Five lines: <TRXHop>, [ttl]:…, [hostAddress]:…, [elapsedTime]:%0.6f, </TRXHop>.
    QString description() const;

private:
    int ttl_ = 0;
    QString hostAddress_;
    double elapsedTime_ = 0;
    bool unreachable_ = false;
};
