#include "KTUsageTriggers.h"

KTUsageTriggers::~KTUsageTriggers() = default;
