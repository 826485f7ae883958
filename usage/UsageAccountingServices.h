#pragma once

// Installs the usage accounting of the monitored targets: every bandwidth
// target gets a KTUsageTotals, the usage-monitor target a
// KTPlanUsageTriggers, and every history store a KTDataLog as its data log.
// The application calls it once at start, together with
// registerUsageServices(), before the targets are built.
void registerUsageAccountingServices();
