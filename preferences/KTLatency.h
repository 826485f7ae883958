#pragma once

#include <QVariantList>

// The choice lists of the latency pop-ups. Only the latency scale is filled;
// each entry is a {"label", "value"} dictionary and a non-zero value is ten
// thousand times the milliseconds of its label (the real-time graph divides
// it by 8 for the top of its scale).
class KTLatency
{
public:
    KTLatency();

    QVariantList latencyScalingChoices() const { return latencyScalingChoices_; }
    QVariantList linkLatencyChoices() const { return {}; }
    QVariantList linkLatencies() const { return {}; }
    QVariantList nthHopChoices() const { return {}; }

private:
    QVariantList latencyScalingChoices_;
};
