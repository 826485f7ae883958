#pragma once

// The usage triggers of the usage-monitor target (notification, e-mail or
// script when a usage threshold is passed), read from the global setting
// "UsageTriggers". The usage library provides the real set; this base holds none.
class KTUsageTriggers
{
public:
    virtual ~KTUsageTriggers();
};
