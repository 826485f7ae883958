#include "DashboardNetworkQualityTester.h"

#include "CommandExecutor.h"
#include "Configuration.h"
#include "HelperProgramLocator.h"
#include "ConfigurationKeys.h"
#include "QualityKeys.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

namespace {

double systemWallClock() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
} // namespace

DashboardNetworkQualityTester::DashboardNetworkQualityTester() : wallClock_(systemWallClock) {}

void DashboardNetworkQualityTester::setWallClock(WallClock clock)
{
    wallClock_ = clock ? std::move(clock) : WallClock(systemWallClock);
}

QString DashboardNetworkQualityTester::defaultToolPath()
{
    // Beside the programs, in this build tree, installed; the installed path
    // (for the error text) when there is none.
    return HelperProgramLocator::locateOrInstalled(HelperProgramLocator::Program::networkQualityTool);
}

QString DashboardNetworkQualityTester::toolPath()
{
    const QString configured = Configuration::getString(QualityKeys::NetworkQualityToolPath).trimmed();
    return configured.isEmpty() ? defaultToolPath() : configured;
}

DashboardNetworkQualityTester::ToolOutput DashboardNetworkQualityTester::runNetworkQualityTool() const
{
    // The tool is run directly with fixed arguments, never through a shell,
    // so a configured path cannot change what runs beyond naming the program.
    ToolOutput output;
    CommandExecutor executor;
    const QString path = toolPath();
    executor.executeCommand(path, ToolArguments, timeLimitMs_);
    const std::optional<int> exitCode = executor.exitCode();
    const QString errorText = executor.errorString().trimmed();
    if (executor.timedOut()) {
        output.launched = true;
        output.error = NetworkQualityTesterError::networkQualityCommandError(
            QStringLiteral("%1 did not finish within %2 s and was stopped").arg(path).arg(timeLimitMs_ / 1000.0));
        return output;
    }
    if (!exitCode) {
        // Not started at all (no such program), or ended by a signal.
        output.launched = QFileInfo(path).isFile() && QFileInfo(path).isExecutable();
        output.error = NetworkQualityTesterError::networkQualityCommandError(
            errorText.isEmpty() ? QStringLiteral("%1 could not be run").arg(path) : errorText);
        return output;
    }
    output.launched = true;
    if (*exitCode != 0) {
        output.error = NetworkQualityTesterError::networkQualityCommandError(
            errorText.isEmpty() ? QStringLiteral("%1 exited with status %2").arg(path).arg(*exitCode) : errorText);
        return output;
    }
    const QString text = executor.resultString();
    if (!text.isNull())
        output.text = text;
    return output;
}

void DashboardNetworkQualityTester::run(const CompletionHandler &completionHandler)
{
    const double now = wallClock_();
    const double lastRunTime = Configuration::getDouble(Keys::DashboardPeriodicNetworkQualityLastRunTime);
    const bool due = now > lastRunTime + double(frequencyMinutes() * 60);

    std::optional<QString> text;
    std::optional<NetworkQualityTesterError> error;
    bool measured = false;
    if (due) {
        Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, wallClock_());
        failedRunPending_ = false;
        const ToolOutput output = runNetworkQualityTool();
        measured = true;
        text = output.text;
        error = output.error;
        if (error && !output.launched) {
            // Could not start: the next call is due at once.
            Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, QVariant());
        } else if (error) {
            failedRunPending_ = true;
        }
    } else {
        if (failedRunPending_) {
            // The call after a failed run measures again.
            failedRunPending_ = false;
            Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, QVariant());
        }
        const QVariant stored = Configuration::getObject(Keys::DashboardPeriodicNetworkQualityResult);
        if (stored.typeId() == QMetaType::QString)
            text = stored.toString();
    }

    bool success = false;
    if (text) {
        QString reason;
        const std::optional<NetworkQualityResult> decoded = NetworkQualityResult::decode(text->toUtf8(), &reason);
        if (decoded) {
            networkQualityResult_ = decoded;
            Configuration::set(Keys::DashboardPeriodicNetworkQualityResult, *text);
            success = true;
            error.reset();
        } else {
            SystemLog::print(QStringLiteral("JSON decode error: ") + reason);
            error = NetworkQualityTesterError::decodingError(reason);
            if (measured) {
                // A bad measurement keeps the last good output.
                failedRunPending_ = true;
            } else {
                Configuration::set(Keys::DashboardPeriodicNetworkQualityResult, QVariant());
            }
        }
    } else if (!measured) {
        // Nothing usable stored: the next call is due.
        Configuration::set(Keys::DashboardPeriodicNetworkQualityResult, QVariant());
        Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, QVariant());
    } else if (!error) {
        // The tool's output was not text.
        failedRunPending_ = true;
    }

    if (completionHandler)
        completionHandler(success, error);
}

bool DashboardNetworkQualityTester::isConfigured()
{
    return !Configuration::getString(QualityKeys::NetworkQualityConfigurationUrl).trimmed().isEmpty();
}

QString DashboardNetworkQualityTester::notConfiguredHint()
{
    return QStringLiteral("The network quality test is not set up: set \"%1\" to the configuration address of a "
                          "responsiveness server.")
        .arg(QualityKeys::NetworkQualityConfigurationUrl);
}

qint64 DashboardNetworkQualityTester::frequencyMinutes()
{
    // A speed test loads the line for a while: never more often than hourly.
    return std::max<qint64>(MinimumFrequencyMinutes,
                            Configuration::getInteger(Keys::DashboardPeriodicNetworkQualityFrequency));
}
