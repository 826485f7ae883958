#pragma once

#include "RemoteTargetSnapshot.h"
#include "UsageMonitorFigures.h"

#include <QString>
#include <optional>
#include <vector>

// Everything the remote-access documents show, as of one poll tick: the
// monitored targets in display order and the usage monitor of the main
// window (none while the main window does not show one).
struct RemoteSnapshot {
    std::vector<RemoteTargetSnapshot> targets;
    std::optional<UsageMonitorFigures> usageMonitor;

    // The first target whose "TargetUuid" equals the text exactly (letter
    // case included); none for the empty text.
    const RemoteTargetSnapshot *targetForUuid(const QString &uuid) const;
};
