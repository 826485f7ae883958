// The real application started as a child inside a network namespace the
// test makes, monitoring a local target on a veth pair to a peer namespace
// and an SNMP target on an snmpd the test runs in the same namespace.

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "PropertyList.h"
#include "VethNamespaces.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTime>
#include <QUuid>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {
// The process ID in the names keeps two runs on one machine from meeting in the same namespaces.
const QString AppNs = QStringLiteral("cvapp%1").arg(::getpid());
const QString PeerNs = QStringLiteral("cvpeer%1").arg(::getpid());
const QString AppAddress = QStringLiteral("10.77.0.1");
const QString PeerAddress = QStringLiteral("10.77.0.2");
const quint16 SnmpPort = 16161;  // the namespace is new: nothing else listens there
const quint16 RemotePort = 18080;
// One value with three uses: the agent accepts it for reading, the SNMP target is configured with
// it, and the settings file is searched to show that it is not there.
const QString Community = QStringLiteral("e2e-community");

using VethTest::inNs;
using VethTest::Result;
using VethTest::run;

// For QProcess::start(program, arguments): the arguments after "ip".
QStringList ipArguments(const QString &ns, const QStringList &command) { return inNs(ns, command).mid(1); }

// Debian's snmpd inside the application's namespace on 127.0.0.1.
class Agent
{
public:
    explicit Agent(const QString &folder) : folder(folder) {}
    ~Agent() { stop(); }
    // Writes the agent's configuration, starts it in the application's namespace and returns true
    // only once it answers a request. It returns false when the file cannot be written, the
    // process does not start or ends, or no answer comes within 10 seconds. The test calls it a
    // second time to bring the agent back.
    bool start()
    {
        stop();
        QDir().mkpath(folder + QStringLiteral("/persistent"));
        QFile conf(folder + QStringLiteral("/snmpd.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // The first community can only read and is the one the application uses. The second can
        // write and serves the set request below.
        conf.write(QStringLiteral("rocommunity %1 127.0.0.1\nrwcommunity e2e-writer 127.0.0.1\n").arg(Community).toUtf8());
        conf.close();
        process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The agent's persistent state goes to the test's own folder, not to the system's.
        environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), folder + QStringLiteral("/persistent"));
        environment.insert(QStringLiteral("MIBS"), QString());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        // The output goes to a file, so nobody has to read a pipe while the agent runs. Appending
        // keeps the first run's messages when the agent is started again.
        process->setStandardOutputFile(folder + QStringLiteral("/snmpd.log"), QIODevice::Append);
        // With -f the agent stays in the foreground, so the child process is the agent itself and
        // stop() reaches it. With -C the system's configuration files are ignored and the file
        // given by -c is the only one read.
        process->start(QStringLiteral("ip"), ipArguments(AppNs, QStringList{QStringLiteral("snmpd"), QStringLiteral("-f"),
                                                          QStringLiteral("-Lo"), QStringLiteral("-C"),
                                                          QStringLiteral("-c"), conf.fileName(), QStringLiteral("-p"),
                                                          folder + QStringLiteral("/snmpd.pid"),
                                                          QStringLiteral("udp:127.0.0.1:%1").arg(SnmpPort)}));
        if (!process->waitForStarted(5000))
            return false;
        // Up once it answers; then every request reads the kernel's counters
        // afresh (no interface-table cache).
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            // Each try waits half a second without a retry, and the loop repeats it. Success means
            // two things at once: the agent is up, and the setting has been made.
            const Result set = run(inNs(AppNs, {"snmpset", "-v2c", "-c", "e2e-writer", "-t", "0.5", "-r", "0",
                                                QStringLiteral("127.0.0.1:%1").arg(SnmpPort),
                                                ".1.3.6.1.4.1.8072.1.5.3.1.2.1.3.6.1.2.1.2.2", "i", "0"}));
            if (set.code == 0)
                return true;
            if (process->state() != QProcess::Running)
                return false;
        }
        return false;
    }
    // Asks the agent to end, and kills it if it has not gone after 5 seconds. Without a running
    // agent it does nothing, so start() and the destructor can call it in any state.
    void stop()
    {
        if (!process)
            return;
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
        process.reset();
    }
    // GET PDUs the agent has received (snmpInGetRequests).
    qint64 getRequests()
    {
        // This request is itself a GET PDU. The difference between two readings therefore contains
        // one request of the test's own, which callers have to allow for.
        const Result r = run(inNs(AppNs, {"snmpget", "-v2c", "-c", Community, "-Oqv", "-t", "1",
                                          QStringLiteral("127.0.0.1:%1").arg(SnmpPort), ".1.3.6.1.2.1.11.15.0"}));
        bool ok = false;
        const qint64 value = r.output.trimmed().toLongLong(&ok);
        // -1 stands for a failed request or an answer that is not a number; a real counter is
        // never negative.
        return r.code == 0 && ok ? value : -1;
    }

private:
    QString folder;
    // Null while no agent has been started or after it was stopped.
    std::unique_ptr<QProcess> process;
};

// The application inside its namespace, logging to stderr.
class App
{
public:
    // A failed assertion leaves the test at once; this keeps the program from running on after it.
    ~App()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void start()
    {
        // The child inherits the test's environment, and with it the folders where the settings
        // were written. Only the platform plugin is changed, so that no display is needed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("ip"), ipArguments(AppNs, QStringList{QStringLiteral(CORVANE_APP_BINARY),
                                                         QStringLiteral("--log-to-stderr")}));
        // The result is not looked at here: if the start failed, the first wait for a log line
        // ends with false.
        process.waitForStarted(5000);
    }
    // Takes in what has arrived on stderr and returns the whole log since the start, not only the
    // new lines. Waiting for a line that was logged earlier therefore succeeds at once. Standard
    // output is read and thrown away.
    QStringList lines()
    {
        output += QString::fromUtf8(process.readAllStandardError());
        process.readAllStandardOutput();
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Polls the condition until it holds or the time is up. No event loop runs in this test, so
    // the wait for output at the end of each turn does two jobs: it is the pause of at most 200
    // ms, and it lets QProcess notice new output and the child's exit.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            lines();
            if (condition())
                return true;
            // Once the program has ended nothing more will change, so the condition gets one last
            // chance and the rest of the time is not waited out.
            if (process.state() == QProcess::NotRunning)
                return condition();
            process.waitForReadyRead(200);
        }
        return false;
    }
    bool waitForLine(const QString &line, int timeoutMs = 20000)
    {
        return waitFor([&] { return lines().contains(line); }, timeoutMs);
    }
    // Keeps the log drained while time passes.
    void pass(int ms)
    {
        // The condition never holds, so the full time passes unless the program ends earlier.
        waitFor([] { return false; }, ms);
    }
    // ip netns exec execs the binary: the child is the program itself.
    qint64 terminate()
    {
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(process.processId()), SIGTERM);
        // The returned time covers the signal and this wait. It is also returned if the program is
        // still running after 10 seconds, so callers check the exit status separately.
        process.waitForFinished(10000);
        // Collects what the program logged while it was stopping.
        lines();
        return clock.elapsed();
    }

    QProcess process;
    // The log so far; lines() is the only place that adds to it.
    QString output;
};

// Asks the running program's remote interface, from inside its own namespace.
QJsonObject getJson(const QString &path) { return VethTest::remoteDocument(AppNs, RemotePort, path); }

// The number of rows in a table, or -1 when the database cannot be opened or the query fails, so a
// check for at least one row also fails for an absent file. Opening read-only keeps the test from
// creating that file itself.
qint64 countRows(const QString &databasePath, const char *table)
{
    sqlite3 *db = nullptr;
    qint64 rows = -1;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // SQL has no parameters for table names, so the name is joined into the text; the callers
        // pass fixed names only.
        const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    // SQLite wants the handle closed even after a failed open, so this stands outside the
    // condition.
    sqlite3_close(db);
    return rows;
}

// A file that cannot be opened reads as empty text, which lets the conditions below poll for a
// file that is not there yet.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A setting picked from a list is stored as a map of its label and its value.
QVariantMap choiceOf(const QString &label, qint64 value)
{
    return {{Keys::ChoiceLabel, label}, {Keys::ChoiceValue, value}};
}
} // namespace

// One run goes through all stages, each building on the one before: settings, start, polling, loss
// and return of the agent, the minute tick, and the exit. The local target stays untouched during
// the agent's outage and serves as the comparison.
TEST(EndToEndProcessTest, PollsALocalAndAnSnmpTargetProbesTheFailedOneAndWritesTheirHistory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the test makes network namespaces and a veth pair for the application";
    if (run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("command -v snmpd && command -v curl")}).code != 0)
        GTEST_SKIP() << "needs Debian's snmpd and curl";

    // Declared before the agent and the application, and so destroyed after them: both processes
    // are ended first.
    VethTest::VethNamespaces namespaces({AppNs, QStringLiteral("cve0"), AppAddress}, {PeerNs, QStringLiteral("cve1"), PeerAddress});
    QString failure;
    ASSERT_TRUE(namespaces.make(&failure)) << failure.toStdString();
    const QString scratch = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/e2e");
    // Log files left by an earlier run would already contain the messages waited for below.
    QDir(scratch).removeRecursively();
    const QString logFolder = scratch + QStringLiteral("/datalogs");
    ASSERT_TRUE(QDir().mkpath(logFolder));
    Agent agent(scratch + QStringLiteral("/snmpd"));
    ASSERT_TRUE(agent.start()) << readAll(scratch + QStringLiteral("/snmpd/snmpd.log")).toStdString();

    // The stored settings, written through the settings store the child
    // reads (same config folder and keyring session): the community goes
    // to the Secret Service, not the file.
    auto logging = [&](const ConfigurationTargetRef &target, const QString &name) {
        // The name also names the target's log file: "Veth" writes Veth.csv and "Agent" writes
        // Agent.csv.
        target->setValue(Keys::TargetDescription, name);
        target->setValue(Keys::LoggingEnabled, true);
        target->setValue(Keys::LoggingPath, logFolder);
        target->setValue(Keys::LoggingWriteStateChangeEvents, true);
        target->setValue(Keys::LoggingWriteFrequency, choiceOf(QStringLiteral("1 minute"), 0));
        target->setValue(Keys::LoggingRotateFrequency, choiceOf(QStringLiteral("Never"), 0));
    };
    const ConfigurationTargetRef local = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local"));
    logging(local, QStringLiteral("Veth"));
    // With the automatic choice off, the interface named in the next line is the one monitored.
    local->setValue(Keys::LocalInterfaceAuto, false);
    local->setValue(Keys::LocalInterfaceName, QStringLiteral("cve0"));
    const ConfigurationTargetRef snmp = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("snmp"));
    logging(snmp, QStringLiteral("Agent"));
    snmp->setValue(Keys::SnmpHostname, QStringLiteral("127.0.0.1:%1").arg(SnmpPort));
    snmp->setValue(Keys::SnmpCommunity, Community);
    snmp->setValue(Keys::SnmpVersion, qint64(1));
    snmp->setValue(Keys::SnmpTimeout, 0.5);
    snmp->setValue(Keys::SnmpLookupInterfaceByName, true);
    // The agent runs in the application's namespace, so it reports the same interface that the
    // local target reads directly.
    snmp->setValue(Keys::InterfaceName, QStringLiteral("cve0"));
    // The identifiers address the targets in the remote interface and name their history files.
    const QString localUuid = local->stringValue(Keys::TargetUuid);
    const QString snmpUuid = snmp->stringValue(Keys::TargetUuid);
    Configuration::writeConfigurationTargetsToSharedUserDefaults({local, snmp});
    // The number of polls expected further down is reckoned from these 500 ms.
    Configuration::set(Keys::RefreshInterval, qint64(500));
    // Without this flag the program would begin its first-time setup; its absence from the log is
    // checked after the start.
    Configuration::set(Keys::HasSetPreferences, true);
    Configuration::set(Keys::RemoteEnabled, true);
    Configuration::set(Keys::RemotePort, qint64(RemotePort));
    const QString settingsFile = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Corvane/com.ostrel.Corvane.plist");
    // Shows that the file was really written. The next check, that the community is not in it,
    // would also pass on an empty file.
    ASSERT_FALSE(PropertyList::readFile(settingsFile).toMap().isEmpty()) << settingsFile.toStdString();
    EXPECT_FALSE(readAll(settingsFile).contains(Community)) << "the community is kept in the keyring";

    // A link that never carried anything is reported inactive: some
    // traffic first, both ways across the veth.
    auto pingPeer = [] {
        // Twenty packets of 1000 bytes, 50 ms apart, take about a second.
        return run(inNs(AppNs, {"ping", "-q", "-c", "20", "-i", "0.05", "-s", "1000", PeerAddress}));
    };
    const Result firstPing = pingPeer();
    ASSERT_EQ(firstPing.code, 0) << firstPing.output.toStdString();

    App app;
    app.start();
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started"))) << app.output.toStdString();
    const QStringList startLines = app.lines();
    EXPECT_TRUE(startLines.contains(QStringLiteral("Corvane: read 2 target configurations")));
    EXPECT_TRUE(startLines.contains(QStringLiteral("Corvane: built 2 monitored targets"))) << app.output.toStdString();
    EXPECT_TRUE(startLines.contains(QStringLiteral("Corvane: remote access started"))) << app.output.toStdString();
    EXPECT_FALSE(startLines.contains(QStringLiteral("Usage event: Starting First Time Setup")));

    // Both targets come up and are published after the poll ticks.
    auto status = [](const QString &uuid) {
        // -1 when the answer carries no status.
        const QJsonObject details = getJson(QStringLiteral("/api/v1/latestDetails/") + uuid);
        return details.contains(QStringLiteral("status")) ? details.value(QStringLiteral("status")).toInt() : -1;
    };
    auto samples = [](const QString &uuid) {
        return getJson(QStringLiteral("/api/v1/latestGraphData/") + uuid).value(QStringLiteral("graphData")).toArray();
    };
    // Two samples from each target, and not one, show that polling goes on after the first
    // reading. When the time runs out, the answers of the remote interface and the log are
    // printed.
    ASSERT_TRUE(app.waitFor([&] { return samples(localUuid).size() >= 2 && samples(snmpUuid).size() >= 2; }, 20000))
        << "no samples published\n"
        << QJsonDocument(getJson(QStringLiteral("/api/v1/latestGraphData/") + localUuid)).toJson().toStdString()
        << QJsonDocument(getJson(QStringLiteral("/api/v1/latestDetails/") + snmpUuid)).toJson().toStdString()
        << QJsonDocument(getJson(QStringLiteral("/api/v1/latestDetails/") + localUuid)).toJson().toStdString()
        << QJsonDocument(getJson(QStringLiteral("/api/v1/configuration"))).toJson().toStdString() << app.output.toStdString();
    // The status while the agent answers is remembered, and both the failure and the recovery are
    // recognised by comparison with it.
    const int upStatus = status(snmpUuid);
    const int localStatus = status(localUuid);
    EXPECT_EQ(localStatus, 2) << "the local target is working";

    // Bounded traffic across the veth shows up in the local target's rates.
    const Result ping = pingPeer();
    EXPECT_EQ(ping.code, 0) << ping.output.toStdString();

    // The SNMP target is polled once per interval: its GET PDUs at the agent.
    const qint64 requestsBefore = agent.getRequests();
    QElapsedTimer window;
    window.start();
    app.pass(4000);
    const qint64 requestsAfter = agent.getRequests();
    // The time really passed is used, because the wait and the second reading can take longer than
    // 4 seconds. At exactly 4000 ms there are 8 intervals.
    const double intervals = window.elapsed() / 500.0;
    ASSERT_GE(requestsBefore, 0);
    // One of the counted requests is the test's own second reading.
    const qint64 polls = requestsAfter - requestsBefore - 1;
    // With 8 intervals at least 5 requests are needed, which leaves room for a slow machine, and
    // at most 26 are allowed, which would catch polling several times too fast.
    EXPECT_GE(polls, qint64(intervals * 0.7)) << "one poll every 500 ms";
    EXPECT_LE(polls, qint64(intervals * 3) + 2) << "one poll (a few GET PDUs at most) every 500 ms";

    bool sawTraffic = false;
    // One row with traffic in either direction is enough, since the pings fall into only some of
    // the samples.
    for (const QJsonValue &row : samples(localUuid))
        sawTraffic = sawTraffic || row.toObject().value(QStringLiteral("inBandwidth")).toDouble() > 0
            || row.toObject().value(QStringLiteral("outBandwidth")).toDouble() > 0;
    EXPECT_TRUE(sawTraffic) << "the pings across the veth are in the local target's samples";

    // The agent goes away: the SNMP target goes to error and is probed.
    agent.stop();
    ASSERT_TRUE(app.waitFor([&] { return status(snmpUuid) != upStatus; }, 15000)) << "the SNMP target never failed";
    const QString errorText = getJson(QStringLiteral("/api/v1/latestDetails/") + snmpUuid)
                                  .value(QStringLiteral("errorMessage"))
                                  .toString();
    EXPECT_FALSE(errorText.isEmpty());
    EXPECT_EQ(status(localUuid), localStatus) << "the local target is unaffected";
    const QString snmpLog = logFolder + QStringLiteral("/Agent.csv");
    // The log row may be written later than the status changes, so it is waited for separately.
    EXPECT_TRUE(app.waitFor([&] { return readAll(snmpLog).contains(QStringLiteral("Target is down")); }, 5000))
        << readAll(snmpLog).toStdString();

    // Back again: a probe (every 3 s) finds it and polling resumes.
    ASSERT_TRUE(agent.start());
    // start() returns only once the agent answers, so its own starting time is not counted as
    // recovery.
    QElapsedTimer recovery;
    recovery.start();
    ASSERT_TRUE(app.waitFor([&] { return status(snmpUuid) == upStatus; }, 15000))
        << "the SNMP target did not recover\n" << app.output.toStdString();
    // Two probe periods are 6 seconds; the limit leaves 2 more for the answer and the change of
    // status.
    EXPECT_LT(recovery.elapsed(), 8000) << "a failed target is probed every 3 s";
    EXPECT_TRUE(app.waitFor([&] { return readAll(snmpLog).contains(QStringLiteral("Target is up")); }, 5000))
        << readAll(snmpLog).toStdString();
    const qint64 resumedAt = agent.getRequests();
    app.pass(2000);
    // Two seconds hold four intervals. One of the three requests asked for is this reading itself,
    // so two polls are enough.
    EXPECT_GE(agent.getRequests() - resumedAt, 3) << "polling resumed after the recovery";

    // The minute history tick (second 59 of each minute) tips both
    // history stores and, a second later, writes the periodic data log
    // rows: the rows without a state message (their last field is empty).
    auto periodicRows = [](const QString &path) {
        int rows = 0;
        // A row without a message ends in its last separator, and that comma is what is counted.
        for (const QString &line : readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            rows += line.endsWith(QLatin1Char(',')) ? 1 : 0;
        return rows;
    };
    const QString localLogPath = logFolder + QStringLiteral("/Veth.csv");
    // (A tick may have run already, earlier in the test: wait for the next one.)
    const int localRowsBefore = periodicRows(localLogPath);
    const int snmpRowsBefore = periodicRows(snmpLog);
    // A whole minute may pass before the next tick; the 10 seconds beyond it cover the rows that
    // follow and a slow machine.
    ASSERT_TRUE(app.waitFor([&] { return periodicRows(localLogPath) > localRowsBefore && periodicRows(snmpLog) > snmpRowsBefore; }, 70000))
        << "the minute history tick never ran\n" << readAll(snmpLog).toStdString() << app.output.toStdString();
    const int second = QTime::currentTime().second();
    // The accepted range runs across the change of the minute: a tick at second 59 has its rows at
    // second 0 of the next minute.
    EXPECT_TRUE(second <= 5 || second >= 58) << "the tick runs at second 59; its rows follow a second later: "
                                             << second;
    const QString historyFolder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Corvane/History/");
    const QString localHistory = historyFolder + localUuid + QStringLiteral(".sqllite");
    const QString snmpHistory = historyFolder + snmpUuid + QStringLiteral(".sqllite");
    // The file must exist and hold a row already while the program is running. The stored buckets
    // themselves are counted only after the exit.
    EXPECT_GE(countRows(localHistory, "FineGrainedMetadata"), 1);
    EXPECT_GE(countRows(snmpHistory, "FineGrainedMetadata"), 1);
    const QString localLog = readAll(localLogPath);
    EXPECT_TRUE(localLog.startsWith(QStringLiteral("Date/Time,Target,"))) << localLog.toStdString();
    EXPECT_TRUE(localLog.contains(QStringLiteral("Corvane started")));

    const qint64 took = app.terminate();
    // A normal exit means that the program handled the signal and ended by itself; a process
    // killed by SIGTERM would be reported as crashed.
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << app.output.toStdString();
    EXPECT_LT(took, 3000);
    // Read after the exit, so the messages of the shutdown are included.
    const QStringList endLines = app.lines();
    EXPECT_TRUE(endLines.contains(QStringLiteral("Corvane: state 2 (stopped) logged to 2 targets")));
    EXPECT_TRUE(endLines.contains(QStringLiteral("Corvane: metadata written")));
    EXPECT_TRUE(endLines.contains(QStringLiteral("Corvane: terminated")));
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Corvane/Metadata.plist")));
    // Both targets must have the stopping message in their own log, including the one that failed
    // and recovered.
    EXPECT_TRUE(readAll(logFolder + QStringLiteral("/Veth.csv")).contains(QStringLiteral("Corvane is stopping")));
    EXPECT_TRUE(readAll(snmpLog).contains(QStringLiteral("Corvane is stopping")));
    // Quitting stores the running buckets: each history has a fine row.
    EXPECT_GE(countRows(localHistory, "FineGrainedStore"), 1);
    EXPECT_GE(countRows(snmpHistory, "FineGrainedStore"), 1);
}
