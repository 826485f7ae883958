#pragma once

#include "KTUsageTriggers.h"
#include "MonitoredTarget.h"

#include <atomic>

// Usage triggers that count their evaluations.
class CountingTriggers : public KTUsageTriggers
{
public:
    std::atomic<int> checks{0};
    void checkAllTriggers(MonitoredTarget &) override { ++checks; }
};
