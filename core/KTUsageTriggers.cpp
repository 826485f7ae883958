/*
 * Holds no triggers, so a check leaves the target alone.
 */
#include "KTUsageTriggers.h"

KTUsageTriggers::~KTUsageTriggers() = default;

void KTUsageTriggers::checkAllTriggers(MonitoredTarget &) {}
