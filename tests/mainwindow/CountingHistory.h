#pragma once

#include "KTHistory.h"

#include <atomic>
#include <functional>

// A history store that counts closed buckets (and can act during one).
class CountingHistory : public KTHistory
{
public:
    std::atomic<int> tips{0};
    std::function<void()> onTip;
    void performTip() override
    {
        ++tips;
        if (onTip)
            onTip();
    }
};
