/*
 * Fills the latency scale list once, at construction, in the order in which the pop-up shows it.
 */
#include "KTLatency.h"

#include "PreferenceChoices.h"

// A stored scale is found again by its number, so changing a value here leaves records that hold
// the old one with nothing selected. By the factor of ten thousand, 250 ms is 2500000; 0 stands
// apart as the automatic scale.
KTLatency::KTLatency()
    : latencyScalingChoices_(PreferenceChoices::list({{0, QStringLiteral("Automatic")},
                                                      {100000, QStringLiteral("Up to 10ms")},
                                                      {250000, QStringLiteral("Up to 25ms")},
                                                      {500000, QStringLiteral("Up to 50ms")},
                                                      {1000000, QStringLiteral("Up to 100ms")},
                                                      {2500000, QStringLiteral("Up to 250ms")},
                                                      {5000000, QStringLiteral("Up to 500ms")},
                                                      {7500000, QStringLiteral("Up to 750ms")},
                                                      {10000000, QStringLiteral("Up to 1s")},
                                                      {30000000, QStringLiteral("Up to 3s")},
                                                      {50000000, QStringLiteral("Up to 5s")}}))
{
}
