#pragma once

#include <QString>
#include <optional>

// The figures the usage monitor shows, as of its last refresh: its target, the
// time left in the usage period and the byte figures of both quota types
// (those of the type not in force keep their last values). The remote-access
// service reports the same figures.
struct UsageMonitorFigures {
    // The description of the usage monitor's target; none while it has no target.
    std::optional<QString> targetDescription;
    float daysRemaining = -1; // days to the next usage reset with their fraction; -1 without automatic reset
    float hoursRemaining = 0; // 24 x the fractional part of those days
    double maximumAnytimeQuotaBytes = 0;
    double maximumPeakQuotaBytes = 0;
    double maximumOffPeakQuotaBytes = 0;
    double currentAnytimeUsageDownloadBytes = 0;
    double currentAnytimeUsageUploadBytes = 0;
    double currentPeakUsageDownloadBytes = 0;
    double currentPeakUsageUploadBytes = 0;
    double currentOffPeakUsageDownloadBytes = 0;
    double currentOffPeakUsageUploadBytes = 0;
};
