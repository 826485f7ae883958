#pragma once

// What the totals hand to a bandwidth history store after an absence: the
// bytes transferred while the program was not polling, measured from the
// counters or estimated from the packet counters. A history store that keeps
// such usage implements this next to KTHistory; it ignores the call when
// either amount is negative. Called on the target's update queue.
class MissingUsageSink
{
public:
    virtual ~MissingUsageSink();
    virtual void addMissingUsage(double inBytes, double outBytes, bool estimated) = 0;
};
