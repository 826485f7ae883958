// The real program with two hundred SNMP targets on one agent under the
// usual desktop limit of 1024 open files (soft and hard, so the program
// cannot raise it): every target polls, the remote access keeps accepting
// connections, an outage of the agent costs no descriptors, and nothing runs
// out of them. The test, the agent and
// the program share a network namespace of their own (run-in-netns.sh).

#include "AppProcess.h"
#include "Command.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "SnmpTestAgent.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/resource.h>

namespace {
constexpr int Targets = 200;
constexpr rlim_t DesktopOpenFilesLimit = 1024;
constexpr quint16 RemotePort = 18093; // the namespace is new: nothing else listens there

QJsonObject remoteDocument(const QString &path)
{
    const Command::Result r = Command::run({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("--max-time"),
                                            QStringLiteral("5"),
                                            QStringLiteral("http://127.0.0.1:%1%2").arg(RemotePort).arg(path)});
    return r.code == 0 ? QJsonDocument::fromJson(r.output.toUtf8()).object() : QJsonObject();
}

QJsonArray graphRows(const QString &uuid)
{
    return remoteDocument(QStringLiteral("/api/v1/latestGraphData/") + uuid).value(QStringLiteral("graphData")).toArray();
}

bool isRate(const QJsonValue &row)
{
    return row.toObject().value(QStringLiteral("inBandwidth")).toDouble(-1) >= 0; // error marks are negative
}

// Rates published for the target.
int publishedRates(const QString &uuid)
{
    const QJsonArray rows = graphRows(uuid);
    return int(std::count_if(rows.begin(), rows.end(), isRate));
}

// How many of the target's newest samples (the rows start with the newest)
// are in a row rates, or error marks.
int newestInARow(const QString &uuid, bool rates)
{
    int n = 0;
    for (const QJsonValue &row : graphRows(uuid)) {
        if (isRate(row) != rates)
            break;
        ++n;
    }
    return n;
}

// Waits until the condition holds for every target, asking again only those
// it did not hold for yet; the targets left are in *waiting.
bool waitForEveryTarget(AppProcess &app, const QStringList &uuids, const std::function<bool(const QString &)> &holds,
                        int timeoutMs, QStringList *waiting, const std::function<void()> &meanwhile = {})
{
    *waiting = uuids;
    return app.waitFor([&] {
        if (meanwhile)
            meanwhile();
        for (qsizetype i = waiting->size() - 1; i >= 0; --i)
            if (holds(waiting->at(i)))
                waiting->removeAt(i);
        return waiting->isEmpty();
    }, timeoutMs);
}

// The program's open descriptors, and how many of them are history stores.
struct Descriptors {
    int open = 0;
    int historyStores = 0;
};
Descriptors descriptorsOf(qint64 pid)
{
    Descriptors d;
    const QDir folder(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &entry : folder.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        ++d.open;
        if (entry.symLinkTarget().endsWith(QLatin1String(".sqllite")))
            ++d.historyStores;
    }
    return d;
}
} // namespace

TEST(ManyTargetsProcessTest, TwoHundredSnmpTargetsRunUnderAThousandOpenFilesAndTheRemoteAccessKeepsAccepting)
{
    if (qEnvironmentVariable("CORVANE_TEST_NETNS") != QLatin1String("1"))
        GTEST_SKIP() << "needs root and a network namespace of its own (run through run-in-netns.sh)";
    constexpr int StartTimeoutMs = 120000;
    constexpr int EveryTargetPollsTimeoutMs = 120000;
    constexpr int EveryHistoryStoreOpenTimeoutMs = 150000; // the first history tick comes within a minute
    constexpr int QuitTimeoutMs = 30000;
    constexpr int ConnectionsAtOnce = 40;
    constexpr int OutageTimeoutMs = 180000;   // every target's failed poll and probe, a few at a time
    constexpr int RecoveryTimeoutMs = 120000; // the next probe, then two polls
    constexpr double TimeoutSeconds = 0.5;    // and three retries: 2 s before a request fails

    // Traffic on the namespace's loopback first: counters standing at 0 read
    // as an inactive interface.
    SnmpTestAgent agent;
    ASSERT_TRUE(agent.start()) << agent.output().toStdString();
    ASSERT_EQ(Command::run({QStringLiteral("ping"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("5"),
                            QStringLiteral("-i"), QStringLiteral("0.05"), QStringLiteral("127.0.0.1")})
                  .code,
              0);

    ConfigurationTargetList targets;
    QStringList uuids;
    for (int i = 0; i < Targets; ++i) {
        const ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("snmp"));
        target->setValue(Keys::TargetDescription, QStringLiteral("Agent %1").arg(i + 1));
        target->setValue(Keys::SnmpHostname, agent.host());
        target->setValue(Keys::SnmpCommunity, QStringLiteral("public"));
        target->setValue(Keys::SnmpVersion, qint64(1));
        target->setValue(Keys::InterfaceIndex, qint64(1));
        target->setValue(Keys::SnmpTimeout, TimeoutSeconds);
        targets.append(target);
        uuids << target->stringValue(Keys::TargetUuid);
    }
    Configuration::writeConfigurationTargetsToSharedUserDefaults(targets);
    Configuration::set(Keys::HasSetPreferences, true);
    Configuration::set(Keys::RemoteEnabled, true);
    Configuration::set(Keys::RemotePort, qint64(RemotePort));

    AppProcess::Options options;
    options.binary = QStringLiteral(CORVANE_APP_BINARY);
    options.home = qEnvironmentVariable("CORVANE_TEST_TMP"); // the test's own home, settings and keyring
    options.privateNetwork = false;                          // this namespace, with the agent
    AppProcess app(options);
    app.process().setChildProcessModifier([] {
        const struct rlimit limit {DesktopOpenFilesLimit, DesktopOpenFilesLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started"), StartTimeoutMs)) << app.logTail().toStdString();
    EXPECT_TRUE(app.lines().contains(QStringLiteral("Corvane: built %1 monitored targets").arg(Targets)));
    EXPECT_TRUE(app.waitForLine(QStringLiteral("Corvane: remote access started"), StartTimeoutMs));

    // Every target polls: each publishes rates.
    QStringList waiting;
    const bool allPoll = waitForEveryTarget(
        app, uuids, [](const QString &uuid) { return publishedRates(uuid) >= 2; }, EveryTargetPollsTimeoutMs, &waiting);
    EXPECT_TRUE(allPoll) << waiting.size() << " targets published no rates, such as "
                         << QJsonDocument(remoteDocument(QStringLiteral("/api/v1/latestDetails/") + waiting.value(0)))
                                .toJson()
                                .toStdString();

    // Every history store opens at the first history tick: from then on
    // the program holds all it needs.
    const qint64 pid = app.pid();
    EXPECT_TRUE(app.waitFor([&] { return descriptorsOf(pid).historyStores >= Targets; }, EveryHistoryStoreOpenTimeoutMs))
        << descriptorsOf(pid).historyStores << " history stores open";

    // The remote access takes many connections at once, and again.
    for (int round = 0; round < 3; ++round) {
        QStringList script;
        for (int i = 0; i < ConnectionsAtOnce; ++i)
            script << QStringLiteral("curl -s -o /dev/null -w '%{http_code}\\n' --max-time 10 "
                                     "http://127.0.0.1:%1/api/v1/metadata &")
                          .arg(RemotePort);
        script << QStringLiteral("wait");
        const Command::Result r = Command::run({QStringLiteral("sh"), QStringLiteral("-c"), script.join(QLatin1Char('\n'))}, 30000);
        EXPECT_EQ(r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).count(QStringLiteral("200")), ConnectionsAtOnce)
            << "round " << round << ":\n" << r.output.toStdString();
    }

    const Descriptors held = descriptorsOf(pid);
    EXPECT_LT(held.open, int(DesktopOpenFilesLimit) - 100) << "room left for connections and files";
    std::cout << "open descriptors with " << Targets << " SNMP targets: " << held.open << " (" << held.historyStores
              << " history stores)\n";

    // An outage: the agent stops answering. Every target falls into error
    // and probes it; error marks beyond the failed poll's one come from
    // probes. A probe that finds no agent gives its socket back as a good
    // one does, so the outage costs no descriptors.
    ASSERT_TRUE(agent.setPaused(true));
    int mostOpenInTheOutage = 0;
    const bool allProbed = waitForEveryTarget(
        app, uuids, [](const QString &uuid) { return newestInARow(uuid, false) >= 3; }, OutageTimeoutMs, &waiting,
        [&] { mostOpenInTheOutage = std::max(mostOpenInTheOutage, descriptorsOf(pid).open); });
    EXPECT_TRUE(allProbed) << waiting.size() << " targets showed no probe's error marks in the outage";
    mostOpenInTheOutage = std::max(mostOpenInTheOutage, descriptorsOf(pid).open);
    EXPECT_LT(mostOpenInTheOutage, int(DesktopOpenFilesLimit) - 100) << "room left in an outage";
    std::cout << "most open descriptors while the agent was silent: " << mostOpenInTheOutage << "\n";

    // Back: every target's probe finds the agent and its polls give rates again.
    ASSERT_TRUE(agent.setPaused(false));
    const bool allBack = waitForEveryTarget(
        app, uuids, [](const QString &uuid) { return newestInARow(uuid, true) >= 2; }, RecoveryTimeoutMs, &waiting);
    EXPECT_TRUE(allBack) << waiting.size() << " targets published no rates after the outage";

    const QStringList lines = app.lines();
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(QLatin1String("Too many open files"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Failed to write metadata file"))) << line.toStdString();
    }
    EXPECT_GE(app.terminate(QuitTimeoutMs), 0) << "ended by SIGTERM";
    EXPECT_TRUE(app.lines().contains(QStringLiteral("Corvane: metadata written"))) << app.logTail().toStdString();
}
