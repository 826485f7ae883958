// The real program monitoring a veth of a namespace the test made as the
// usage-monitor target with a small quota: known traffic moves the usage
// monitor (as the remote usage document reports it) by exactly the bytes the
// kernel counted, a usage trigger notifies once (a notification service of
// the test's on its private session bus) and not again after a restart, and
// a trigger whose script cannot start shows its alert.

#include "AppProcess.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "TargetKeys.h"
#include "VethNamespaces.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace VethTest;

namespace {
const QString AppNs = QStringLiteral("cv17p%1a").arg(::getpid());
const QString PeerNs = QStringLiteral("cv17p%1p").arg(::getpid());
const QString AppLink = QStringLiteral("c17a");
const QString PeerAddress = QStringLiteral("10.117.0.2");
const quint16 RemotePort = 18117;

// The desktop's notification service, as far as Notify goes.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &, const QStringList &,
                const QVariantMap &, int)
    {
        summaries << summary;
        return uint(summaries.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

qint64 kernelBytes()
{
    qint64 sum = 0;
    for (const char *counter : {"rx_bytes", "tx_bytes"})
        sum += run(inNs(AppNs, {"cat", QStringLiteral("/sys/class/net/%1/statistics/%2").arg(AppLink, counter)}))
                   .output.trimmed()
                   .toLongLong();
    return sum;
}

QJsonObject usageDocument()
{
    return remoteDocument(AppNs, RemotePort, QStringLiteral("/api/v1/usageMonitorData"));
}

double usedBytes(const QJsonObject &document)
{
    return document.value(QStringLiteral("currentAnytimeUsageDownloadBytes")).toDouble() +
           document.value(QStringLiteral("currentAnytimeUsageUploadBytes")).toDouble();
}


// The figures once they stop moving: two reads a few refreshes apart agree,
// and the kernel counted nothing on the link in between (a stray packet
// just before the kernel's read would be one the program has not polled yet).
struct Settled {
    QJsonObject usage;
    qint64 kernel = 0;
};
Settled settledUsage(AppProcess &app)
{
    Settled last{usageDocument(), kernelBytes()};
    for (int i = 0; i < 15; ++i) {
        app.waitFor([] { return false; }, 3500);
        const Settled now{usageDocument(), kernelBytes()};
        if (usedBytes(now.usage) == usedBytes(last.usage) && now.kernel == last.kernel && !now.usage.isEmpty())
            return now;
        last = now;
    }
    return last;
}
} // namespace

TEST(UsageMonitorProcessTest, KnownTrafficMovesTheUsageMonitorAndTriggersFireOncePerPeriod)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the test makes network namespaces and a veth pair for the program";
    if (run({"sh", "-c", "command -v curl && command -v ping"}).code != 0)
        GTEST_SKIP() << "needs curl and ping";
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus for a notification service";
    FakeNotifications notifications;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    VethNamespaces network({AppNs, AppLink, QStringLiteral("10.117.0.1")}, {PeerNs, QStringLiteral("c17p"), PeerAddress});
    QString failure;
    ASSERT_TRUE(network.make(&failure)) << failure.toStdString();
    // A link that never carried anything counts as inactive: a little traffic first.
    ASSERT_EQ(run(inNs(AppNs, {"ping", "-q", "-c", "3", "-i", "0.1", PeerAddress})).code, 0);

    const ConfigurationTargetRef local = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local"));
    local->setValue(Keys::TargetDescription, QStringLiteral("Veth"));
    local->setValue(Keys::LocalInterfaceAuto, false);
    local->setValue(Keys::LocalInterfaceName, AppLink);
    Configuration::writeConfigurationTargetsToSharedUserDefaults({local});
    const QString uuid = local->stringValue(Keys::TargetUuid);
    auto trigger = [](qint64 megabytes, qint64 action, const QString &script) {
        return QVariantMap{{Keys::UsageTriggerUuid, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {Keys::UsageTriggerThresholdValue, double(megabytes)},
                           {Keys::UsageTriggerThresholdUnit, qint64(1)}, // MB
                           {Keys::UsageTriggerPeriod, qint64(0)},
                           {Keys::UsageTriggerAction, action},
                           {Keys::UsageTriggerHasFired, false},
                           {Keys::UsageTriggerScriptFilename, script}};
    };
    Configuration::set(Keys::UsageTriggers,
                       QVariantList{trigger(1, 0, QString()), trigger(2, 2, QStringLiteral("/nonexistent/corvane-trigger.sh"))});
    Configuration::set(Keys::UsageMonitorEnabled, true);
    Configuration::set(Keys::UsageMonitorShowInMainView, true);
    Configuration::set(Keys::InternetGatewayTargetUuid, uuid);
    Configuration::set(Keys::UsageMonitorQuotaType, qint64(0));
    Configuration::set(Keys::UsageMonitorAnytimeQuota, QStringLiteral("0.05"));
    Configuration::set(Keys::UsageMonitorUploadsCounted, true);
    Configuration::set(Keys::RefreshInterval, qint64(500));
    Configuration::set(Keys::HasSetPreferences, true);
    Configuration::set(Keys::RemoteEnabled, true);
    Configuration::set(Keys::RemotePort, qint64(RemotePort));

    const QString scratch = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath());
    AppProcess::Options options;
    options.binary = QStringLiteral(CORVANE_APP_BINARY);
    options.home = scratch; // the folders run-isolated.sh made: the settings written above
    options.netns = AppNs;
    options.environment = QProcessEnvironment::systemEnvironment();
    options.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program describes its window and the dialogs on screen after every poll.
    const QString reportPath = scratch + QStringLiteral("/window-report.json");
    QFile::remove(reportPath);
    options.environment.insert(QStringLiteral("CORVANE_WINDOW_REPORT"), reportPath);
    options.hasEnvironment = true;
    auto app = std::make_unique<AppProcess>(options);
    ASSERT_TRUE(app->start());
    ASSERT_TRUE(app->waitForLine(QStringLiteral("Corvane: monitoring started"), 20000)) << app->logTail().toStdString();
    ASSERT_TRUE(app->waitFor([] { return usageDocument().value(QStringLiteral("usageMonitorEnabled")).toBool(); }, 20000))
        << QJsonDocument(usageDocument()).toJson().toStdString() << app->logTail().toStdString();
    EXPECT_EQ(usageDocument().value(QStringLiteral("usageMonitorTargetDescription")).toString(), QStringLiteral("Veth"));

    const Settled settledBefore = settledUsage(*app);
    const QJsonObject &before = settledBefore.usage;
    const qint64 kernelBefore = settledBefore.kernel;
    // About 2.9 MB each way.
    const Result ping = run(inNs(AppNs, {"ping", "-q", "-c", "2000", "-i", "0.002", "-s", "1400", PeerAddress}), 60000);
    ASSERT_EQ(ping.code, 0) << ping.output.toStdString();
    const Settled settledAfter = settledUsage(*app);
    const QJsonObject &after = settledAfter.usage;
    const qint64 kernelAfter = settledAfter.kernel;
    EXPECT_GT(kernelAfter - kernelBefore, 5000000);
    EXPECT_DOUBLE_EQ(usedBytes(after) - usedBytes(before), double(kernelAfter - kernelBefore))
        << "the usage monitor moved by exactly the bytes the kernel counted\n"
        << QJsonDocument(after).toJson().toStdString();
    EXPECT_GT(after.value(QStringLiteral("daysRemaining")).toDouble(), 0.0);
    EXPECT_NEAR(after.value(QStringLiteral("maximumAnytimeQuotaBytes")).toDouble(), 0.05 * 1024 * 1024 * 1024, 16.0);

    // The triggers are checked every 30 s: the notification once, the script's alert.
    ASSERT_TRUE(app->waitFor([&] { return !notifications.summaries.isEmpty(); }, 45000)) << app->logTail().toStdString();
    EXPECT_EQ(notifications.summaries, QStringList{QStringLiteral("Veth Usage >1MB")});
    // The script's failure is an alert on screen.
    QJsonObject alert;
    const bool alertShown = app->waitFor(
        [&] {
            QFile report(reportPath);
            if (!report.open(QIODevice::ReadOnly))
                return false;
            const QJsonArray dialogs = QJsonDocument::fromJson(report.readAll()).object().value(QStringLiteral("dialogs")).toArray();
            for (const QJsonValue &dialog : dialogs)
                if (dialog.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("UsageTriggerAlert"))
                    alert = dialog.toObject();
            return !alert.isEmpty();
        },
        10000);
    ASSERT_TRUE(alertShown) << app->logTail().toStdString();
    EXPECT_EQ(alert.value(QStringLiteral("text")).toString(), QStringLiteral("Usage Trigger Script error."));
    EXPECT_TRUE(alert.value(QStringLiteral("informativeText")).toString().startsWith(
        QStringLiteral("Your usage trigger script returned an error.")))
        << QJsonDocument(alert).toJson().toStdString();

    // Quit and start again within the same period: the fired trigger stays quiet.
    EXPECT_GE(app->terminate(), 0) << app->logTail().toStdString();
    app = std::make_unique<AppProcess>(options);
    ASSERT_TRUE(app->start());
    ASSERT_TRUE(app->waitForLine(QStringLiteral("Corvane: monitoring started"), 20000)) << app->logTail().toStdString();
    app->waitFor([] { return false; }, 35000);
    EXPECT_EQ(notifications.summaries.size(), 1) << notifications.summaries.join(QLatin1Char('|')).toStdString();
    const QJsonObject restarted = usageDocument();
    EXPECT_GE(usedBytes(restarted), usedBytes(after)) << "the usage carries on after the restart";
    EXPECT_GE(app->terminate(), 0);
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

#include "UsageMonitorProcessTest.moc"
