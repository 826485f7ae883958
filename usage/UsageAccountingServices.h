#pragma once

// Installs the usage accounting of the monitored targets: every bandwidth
// target gets a KTUsageTotals and the usage-monitor target a
// KTPlanUsageTriggers. The application calls it once at start, before the
// targets are built.
void registerUsageAccountingServices();
