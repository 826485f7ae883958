#pragma once

class MonitoredTarget;

// The usage triggers of the usage-monitor target (notification, e-mail or
// script when a usage threshold is passed), read from the global setting
// "UsageTriggers". The usage library provides the real set; this base holds none.
class KTUsageTriggers
{
public:
    virtual ~KTUsageTriggers();

    // Fires every trigger whose threshold the target's usage has passed and
    // that has not fired yet. Called every 30 s on the main thread.
    virtual void checkAllTriggers(MonitoredTarget &target);
};
