#pragma once

#include "NetworkQualityResult.h"
#include "NetworkQualityTesterError.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Measures the Internet connection's capacity with the network-quality tool
// at most once per "DashboardPeriodicNetworkQualityFrequency" minutes and
// keeps the tool's JSON output in "DashboardPeriodicNetworkQualityResult", so
// the figures survive restarts; between runs it answers from that output.
//
// A failed run (the tool cannot start, fails, is stopped after its time limit
// or prints something that does not decode) never replaces or removes the
// last good output, in the settings or in networkQualityResult(). After such a
// run the next call clears the run time, so the call after it measures again.
//
// run() blocks for the whole measurement: call it off the main thread, one
// test at a time.
class DashboardNetworkQualityTester
{
public:
    using CompletionHandler = std::function<void(bool success, const std::optional<NetworkQualityTesterError> &error)>;
    using WallClock = std::function<double()>; // seconds since 1970

    static constexpr int ToolTimeLimitMs = 120000;
    static constexpr qint64 MinimumFrequencyMinutes = 60;
    static inline const QStringList ToolArguments = {QStringLiteral("-c"), QStringLiteral("-s")};

    DashboardNetworkQualityTester();

    // Runs the tool when due, decodes the output (fresh or stored) and calls
    // the handler once on this thread before returning.
    void run(const CompletionHandler &completionHandler);
    std::optional<NetworkQualityResult> networkQualityResult() const { return networkQualityResult_; }

    // The least minutes between two runs: "DashboardPeriodicNetworkQualityFrequency", at least an hour.
    static qint64 frequencyMinutes();
    // "NetworkQualityToolPath", else corvane-networkquality where the
    // helper-program locator finds it.
    static QString toolPath();
    static QString defaultToolPath();

    // For tests: the clock and the tool's time limit.
    void setWallClock(WallClock clock);
    void setTimeLimitMs(int milliseconds) { timeLimitMs_ = milliseconds; }

private:
    struct ToolOutput {
        std::optional<QString> text;
        std::optional<NetworkQualityTesterError> error;
        bool launched = false;
    };
    ToolOutput runNetworkQualityTool() const;

    std::optional<NetworkQualityResult> networkQualityResult_;
    WallClock wallClock_;
    int timeLimitMs_ = ToolTimeLimitMs;
    bool failedRunPending_ = false;
};
