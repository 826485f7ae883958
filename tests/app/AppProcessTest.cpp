/*
 * Runs the application binaries as child processes and judges them from outside, by their stderr
 * lines, exit status and the property lists they leave on disk. The fixture builds an empty home
 * in a temporary directory, a test may store settings there, and then a Launch starts the program
 * inside a network namespace with its home and XDG directories pointing into that home. Log text
 * gathers in the Launch as it is read, so waits, counts and order checks look at the whole run so
 * far. A test normally waits for a line, ends the program with SIGTERM and then reads the rest of
 * the log and the files. Settings must be written before the launch that is to find them. The test
 * without a display starts the binary directly, with neither fixture nor namespace.
 */
#include "PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>

namespace {
// How to put a child into a network namespace of its own: as root plain
// "unshare -n", otherwise through a user namespace when the kernel allows it.
QStringList namespacePrefix()
{
    // The probing runs once per test process, on the first call; later calls reuse the answer.
    // That matters because the fixture and each launch ask for it, and a probe may block for up to
    // 5 s.
    static const QStringList prefix = [] {
        // Plain -n comes first because it needs no user namespace. -rn also maps the current user
        // to root in a new user namespace, which gives an unprivileged user the rights that -n
        // needs.
        for (const QStringList &candidate : {QStringList{QStringLiteral("-n")}, QStringList{QStringLiteral("-rn")}}) {
            QProcess probe;
            // Running "unshare -n true" makes the namespace and ends at once, so exit code 0 means
            // that the namespace could be made. A missing unshare program fails the wait and
            // counts as a refusal.
            probe.start(QStringLiteral("unshare"), candidate + QStringList{QStringLiteral("true")});
            if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return candidate;
        }
        // An empty list means that neither way works; SetUp takes it as the sign to skip the test.
        return QStringList();
    }();
    return prefix;
}

// One launch of a Corvane binary in a home of the test's, logging to stderr.
class Launch
{
public:
    // Starts the program at once and waits up to 5 s for the process to exist. A failed start is
    // not reported here: the caller sees it when its first wait for a log line returns false. The
    // four directories under home must already be there.
    Launch(const QString &binary, const QString &home)
    {
        // Starting from the test's own environment keeps PATH and the session bus address, and
        // also passes on variables that a test sets with qputenv just before the launch.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        // The finished command reads: unshare -n sh -c '<script>' sh <binary> --log-to-stderr. The
        // second "sh" fills $0 of the script, so "$@" begins with the binary.
        QStringList args = namespacePrefix();
        // A new network namespace has its loopback interface down, so the script brings it up
        // first; if that fails, the program still starts. exec then replaces the shell, leaving no
        // shell between the test and the program to receive the signals.
        args << QStringLiteral("sh") << QStringLiteral("-c")
             << QStringLiteral("ip link set lo up 2>/dev/null; exec \"$@\"") << QStringLiteral("sh") << binary
             << QStringLiteral("--log-to-stderr");
        process.start(QStringLiteral("unshare"), args);
        process.waitForStarted(5000);
    }
    // A failed ASSERT leaves a test early, before its terminate(). Killing and reaping here keeps
    // that program from outliving the test and using a home that is about to be deleted.
    ~Launch()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Moves whatever has arrived on stderr into output and returns all lines since the start, not
    // just the new ones. A line that has arrived in part shows as a shortened last entry, so an
    // exact match on it succeeds on a later call.
    QStringList lines()
    {
        output += QString::fromUtf8(process.readAllStandardError());
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits until the condition on the lines so far holds, or the program ended.
    bool waitFor(const std::function<bool(const QStringList &)> &holds, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // The condition is tested before any waiting, so a line logged earlier satisfies the
            // call at once.
            if (holds(lines()))
                return true;
            // The program may have written its last lines between the read above and its end, so
            // the condition gets one more look before the wait gives up early.
            if (process.state() == QProcess::NotRunning)
                return holds(lines());
            // No event loop runs during a test, so this blocking call is what brings in pipe data
            // and notices the end of the process. The slice of 100 ms bounds how long the
            // condition and the timeout go unchecked.
            process.waitForReadyRead(100);
        }
        return false;
    }
    // Matches a whole line, not a part of one. Since old lines count too, waiting for a line to
    // appear a second time needs waitFor with a count, as the key-value store test does.
    bool waitForLine(const QString &line, int timeoutMs = 15000)
    {
        return waitFor([&line](const QStringList &lines) { return lines.contains(line); }, timeoutMs);
    }
    int count(const QString &line) { return int(lines().count(line)); }
    // SIGTERM (a logout) quits the program in order; returns the time it took to end.
    qint64 terminate()
    {
        // The clock starts before the process id is looked up, so the result includes the pgrep
        // run. A program that ignores the signal makes this return after about 10 s with the
        // process still running, which the caller can tell from process.state().
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(childPid()), SIGTERM);
        process.waitForFinished(10000);
        // Collects what the program wrote while quitting, so that output is complete for the
        // checks that follow.
        lines();
        return clock.elapsed();
    }
    // The shell execs the binary, so the unshare child is the program itself.
    qint64 childPid()
    {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(process.processId())});
        pgrep.waitForFinished(3000);
        const QString out = QString::fromLatin1(pgrep.readAllStandardOutput()).trimmed();
        // No answer from pgrep means that the started process has no children, and its own id is
        // used. Of several children, the first line counts.
        return out.isEmpty() ? process.processId() : out.section(QLatin1Char('\n'), 0, 0).toLongLong();
    }

    // Public so that tests can read the exit status and wait on the process directly.
    QProcess process;
    // Grows only through lines(). A failure message that prints it therefore shows the log up to
    // the last read.
    QString output;
};

// GoogleTest makes a new fixture object for each test, so no test sees another's settings or
// metadata. Two launches within one test share the home, which the restart and second-launch tests
// rely on.
class AppProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no Launch is ever built with an
        // empty prefix.
        if (namespacePrefix().isEmpty())
            GTEST_SKIP() << "cannot make a network namespace here (needs root or unprivileged user namespaces); "
                            "the application is only started inside one";
        ASSERT_TRUE(home.isValid());
        for (const char *dir : {"home", "config", "data", "runtime"})
            QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(dir));
        // The XDG convention asks for a runtime directory that its owner alone can use, while
        // mkpath leaves the permissions to the umask.
        QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The same file that the program derives from XDG_CONFIG_HOME as set by Launch; the two must
    // stay in step.
    QString settingsPath() const { return home.path() + QStringLiteral("/config/Corvane/com.ostrel.Corvane.plist"); }
    // Call it before the Launch that should start with these settings. The ASSERT inside ends this
    // helper, not the calling test.
    void writeSettings(const QVariantMap &settings)
    {
        QDir().mkpath(home.path() + QStringLiteral("/config/Corvane"));
        ASSERT_TRUE(PropertyList::writeFileAtomically(settingsPath(), settings));
    }

    // Each expected line appears, in this order (other lines may come between).
    static void expectInOrder(const QStringList &lines, const QStringList &expected)
    {
        // The search for a line starts just after the previous match. With the log A, X, B and
        // expected A, B: A is found at 0, the search goes on from 1, and B is found at 2. Listing
        // a line twice therefore demands two occurrences.
        qsizetype from = 0;
        for (const QString &line : expected) {
            const qsizetype at = lines.indexOf(line, from);
            ASSERT_GE(at, 0) << "missing or out of order: " << line.toStdString() << "\nlog:\n"
                             << lines.join(QLatin1Char('\n')).toStdString();
            from = at + 1;
        }
    }

    QTemporaryDir home;
};
} // namespace

TEST_F(AppProcessTest, FreshHomeStartsInOrderStoresAnInstanceIdAndOpensTheFirstTimeSetup)
{
    Launch app(QStringLiteral(CORVANE_APP_BINARY), home.path());
    // The setup line is waited for separately and left out of the ordered list below, so its place
    // among the start-up lines is not fixed by this test.
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Usage event: Starting First Time Setup"))) << app.output.toStdString();
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started")));
    expectInOrder(app.lines(), {
                                   QStringLiteral("Corvane: Initializing..."),
                                   QStringLiteral("Starting Corvane"),
                                   QStringLiteral("Usage event: App starting"),
                                   QStringLiteral("Corvane: metadata store created"),
                                   QStringLiteral("Corvane: read 0 target configurations"),
                                   QStringLiteral("Corvane: built 0 monitored targets"),
                                   QStringLiteral("Corvane: state 1 (started) logged to every target"),
                                   QStringLiteral("Corvane: metadata of removed targets dropped"),
                                   QStringLiteral("Corvane: main window loaded, timers started"),
                                   QStringLiteral("Corvane: main window prepared"),
                                   QStringLiteral("Corvane: notification handlers registered"),
                                   QStringLiteral("Corvane: tray item scheduled"),
                                   QStringLiteral("Corvane: new InstanceId stored"),
                                   QStringLiteral("Corvane: local SNMP agent checked"),
                                   QStringLiteral("Corvane: remote access not started"),
                                   QStringLiteral("Corvane: network path monitor started"),
                                   QStringLiteral("Corvane: monitoring started"),
                               });
    // Read from the file while the program is still running, which shows that the identity is
    // stored during start-up and not just at quit.
    const QString instanceId = PropertyList::readFile(settingsPath()).toMap().value(QStringLiteral("InstanceId")).toString();
    // 32 hexadecimal digits and 4 hyphens make 36 characters, so braces around the id would fail.
    // fromString gives a null id for malformed text, which the last check of the three catches.
    EXPECT_EQ(instanceId.size(), 36);
    EXPECT_EQ(instanceId, instanceId.toUpper());
    EXPECT_FALSE(QUuid::fromString(instanceId).isNull());

    const qint64 took = app.terminate();
    // A program that did not handle SIGTERM would be ended by it and report CrashExit. NormalExit
    // with code 0 shows that it left through its own shutdown.
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_LT(took, 3000);
    expectInOrder(app.lines(), {QStringLiteral("Usage event: App Quit"),
                                QStringLiteral("Corvane: state 2 (stopped) logged to 0 targets"),
                                QStringLiteral("Corvane: metadata written"), QStringLiteral("Corvane: terminated")});

    // A second start keeps the installation's identity.
    Launch again(QStringLiteral(CORVANE_APP_BINARY), home.path());
    ASSERT_TRUE(again.waitForLine(QStringLiteral("Corvane: monitoring started")));
    // Checked together with the comparison of the stored value below: no new id is announced, and
    // the file still holds the first one.
    EXPECT_EQ(again.count(QStringLiteral("Corvane: new InstanceId stored")), 0);
    again.terminate();
    EXPECT_EQ(PropertyList::readFile(settingsPath()).toMap().value(QStringLiteral("InstanceId")).toString(), instanceId);
}

TEST_F(AppProcessTest, NoFirstTimeSetupOnceThePreferencesWereSet)
{
    writeSettings({{QStringLiteral("HasSetPreferences"), true}});
    Launch app(QStringLiteral(CORVANE_APP_BINARY), home.path());
    // Either status is accepted. When the line carries status 1, the first wait runs its full 15
    // s, and the second then finds the line at once in the text already collected.
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: UPnP controller ready (SSDP status 0)"))
                || app.waitForLine(QStringLiteral("Corvane: UPnP controller ready (SSDP status 1)")));
    app.terminate();
    // Counted after the program has ended, so a setup that opened late would be caught too.
    EXPECT_EQ(app.count(QStringLiteral("Usage event: Starting First Time Setup")), 0);
}

// Another program of this user writes the key-value store: the running
// program reads it again and checks the devices it offers.
TEST_F(AppProcessTest, AnotherProgramsChangeToTheKeyValueStoreReachesTheRunningProgram)
{
    // Both limits are upper bounds for a busy machine; the waits return as soon as the line is
    // there.
    constexpr int StartTimeoutMs = 60000;
    constexpr int ChangeHeardTimeoutMs = 15000;
    writeSettings({{QStringLiteral("HasSetPreferences"), true}});
    Launch app(QStringLiteral(CORVANE_APP_BINARY), home.path());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started"), StartTimeoutMs)) << app.lines().join('\n').toStdString();
    const QString changed = QStringLiteral("Key-Value Store Did Change");
    // The store is also read once at start. That line must be in the log before the file is
    // written, or it could be mistaken for the reaction to the change.
    ASSERT_TRUE(app.waitForLine(changed)) << "read once at the start";

    const QString store = home.path() + QStringLiteral("/data/Corvane/KeyValueStore.plist");
    QDir().mkpath(QFileInfo(store).absolutePath());
    const QVariantMap offer{{QStringLiteral("deviceName"), QStringLiteral("another-computer")},
                            {QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1")}};
    // The store maps NewDevices to a dictionary of offers keyed by device name, and the offer
    // repeats the name inside.
    ASSERT_TRUE(PropertyList::writeFileAtomically(
        store, QVariantMap{{QStringLiteral("NewDevices"), QVariantMap{{QStringLiteral("another-computer"), offer}}}}));
    EXPECT_TRUE(app.waitFor(
        [&](const QStringList &lines) {
            // One occurrence belongs to the start, so the change needs a second; more are allowed
            // because one write may be noticed more than once. The device line is matched by its
            // beginning alone.
            return lines.count(changed) >= 2
                   && std::any_of(lines.cbegin(), lines.cend(),
                                  [](const QString &line) { return line.startsWith(QLatin1String("checking new device:")); });
        },
        ChangeHeardTimeoutMs))
        << "the change was not heard within " << ChangeHeardTimeoutMs << " ms:\n" << app.lines().join('\n').toStdString();
    app.terminate();
}

TEST_F(AppProcessTest, SecondLaunchHandsOverToTheRunningInstance)
{
    Launch first(QStringLiteral(CORVANE_APP_BINARY), home.path());
    ASSERT_TRUE(first.waitForLine(QStringLiteral("Corvane: monitoring started")));

    Launch second(QStringLiteral(CORVANE_APP_BINARY), home.path());
    // The second process has to end by itself; nothing signals it.
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.lines().contains(QStringLiteral("Corvane: already running; asked it to open its main window")));
    // The hand-over comes before any initialization, so the second process must not have logged
    // the first start-up line.
    EXPECT_FALSE(second.lines().contains(QStringLiteral("Corvane: Initializing...")));
    EXPECT_TRUE(first.waitForLine(QStringLiteral("Corvane: another launch asked for the main window")));
    EXPECT_EQ(first.process.state(), QProcess::Running);
    first.terminate();
}

TEST_F(AppProcessTest, StoredTargetsArePolledEveryIntervalFailedOnesProbedAndStoppedOnQuit)
{
    // Builds a "local" record for the scripted binary. ScriptedFails decides whether the target is
    // one that gets polled or one that is in error and gets probed.
    auto target = [](const QString &name, bool fails) {
        return QVariantMap{{QStringLiteral("TargetType"), QStringLiteral("local")},
                           {QStringLiteral("TargetDescription"), name},
                           {QStringLiteral("TargetUuid"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {QStringLiteral("TargetEnabled"), true},
                           {QStringLiteral("LoggingEnabled"), true},
                           {QStringLiteral("ViewMode"), qint64(1)},
                           {QStringLiteral("ScriptedFails"), fails}};
    };
    // The third record is of a kind that this binary cannot monitor. Hence the numbers below: 2
    // targets are built, but the clean-up speaks of 3, as the Router record still counts as
    // stored.
    const QVariantList targets{target(QStringLiteral("Healthy"), false), target(QStringLiteral("Broken"), true),
                               QVariantMap{{QStringLiteral("TargetType"), QStringLiteral("snmp")},
                                           {QStringLiteral("TargetDescription"), QStringLiteral("Router")}}};
    writeSettings({{QStringLiteral("HasSetPreferences"), true},
                   {QStringLiteral("RefreshInterval"), qint64(200)},
                   {QStringLiteral("ConfigurationTargets"), targets}});

    Launch app(QStringLiteral(CORVANE_SCRIPTED_APP_BINARY), home.path());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started"))) << app.output.toStdString();
    QElapsedTimer clock;
    clock.start();
    // Polls may already have happened by the time the start line is read. Subtracting them ties
    // the count to the period that the clock measures.
    const int pollsAtStart = app.count(QStringLiteral("Scripted: poll Healthy"));
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Scripted: probe Broken"), 2000)) << "probed 250 ms after the start";
    // Long enough for two probes of the failing target: the first about 250 ms after the start and
    // the next 3 s later, at roughly 3,250 ms.
    while (clock.elapsed() < 3600)
        app.process.waitForReadyRead(100);
    const QStringList lines = app.lines();
    const int polls = app.count(QStringLiteral("Scripted: poll Healthy")) - pollsAtStart;
    // Uses the time really elapsed, so a slow machine raises the expectation as well. At 3,600 ms
    // it is 18 polls, and the bounds are int(12.6) = 12 and int(23.4) + 1 = 24.
    const double expected = clock.elapsed() / 200.0;
    EXPECT_GE(polls, int(expected * 0.7)) << "one poll every 200 ms";
    EXPECT_LE(polls, int(expected * 1.3) + 1);
    EXPECT_EQ(app.count(QStringLiteral("Scripted: poll Broken")), 0) << "a target in error is only probed";
    EXPECT_GE(app.count(QStringLiteral("Scripted: probe Broken")), 2) << "and probed again every 3 s";
    EXPECT_EQ(app.count(QStringLiteral("Scripted: probe Healthy")), 0);
    EXPECT_TRUE(lines.contains(QStringLiteral("Corvane: target 'Router' of type 'snmp' is not monitored: this build has "
                                              "no such kind")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Corvane: built 2 monitored targets")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Scripted: state 1 Healthy")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Scripted: metadata cleaned up for 3 targets")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Usage event: Starting First Time Setup")));

    const qint64 took = app.terminate();
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_LT(took, 3000);
    expectInOrder(app.lines(), {QStringLiteral("Usage event: App Quit"), QStringLiteral("Scripted: state 2 Healthy"),
                                QStringLiteral("Corvane: state 2 (stopped) logged to 2 targets"),
                                QStringLiteral("Scripted: metadata written"), QStringLiteral("Corvane: terminated")});
    // Checked apart from the ordered list, so the order in which the two targets are told of the
    // stop stays open.
    EXPECT_TRUE(app.lines().contains(QStringLiteral("Scripted: state 2 Broken")));
}

// An older settings file with the secrets of many SNMPv3 targets in the
// clear: monitoring starts with them in memory, and only then do they move to
// the keychain, after which the file holds none of them.
TEST_F(AppProcessTest, ClearSecretsOfManyTargetsMoveToTheKeychainAfterMonitoringStarted)
{
    // Both variables are required because the program under test writes 300 secrets through the
    // Secret Service on the session bus it inherits.
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty() || qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty())
        GTEST_SKIP() << "no throw-away Secret Service (run the tests through run-isolated.sh)";
    constexpr int Count = 100;
    // A fresh tag per run makes the secrets unique, so finding one in the settings file cannot be
    // a chance match.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariantList targets;
    QStringList secrets;
    for (int i = 0; i < Count; ++i) {
        QVariantMap record{{QStringLiteral("TargetType"), QStringLiteral("snmp")},
                           {QStringLiteral("TargetDescription"), QStringLiteral("Router %1").arg(i)},
                           {QStringLiteral("TargetUuid"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {QStringLiteral("SnmpVersion"), qint64(3)}};
        for (const char *key : {"SnmpCommunity", "SnmpV3AuthKey", "SnmpV3PrivKey"}) {
            // Gives texts such as "SnmpV3AuthKey-7-<tag>". The key and the index make all 300
            // differ, and a failure names the one left behind.
            const QString secret = QStringLiteral("%1-%2-%3").arg(QLatin1String(key)).arg(i).arg(tag);
            record.insert(QLatin1String(key), secret);
            secrets << secret;
        }
        targets << record;
    }
    writeSettings({{QStringLiteral("HasSetPreferences"), true}, {QStringLiteral("ConfigurationTargets"), targets}});

    Launch app(QStringLiteral(CORVANE_SCRIPTED_APP_BINARY), home.path());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started"), 30000)) << app.output.toStdString();
    // One arg() call replaces both %1 places, giving "300 of 300" for 3 secrets in each of 100
    // records. A partly failed move would log another first number and never match.
    const QString moved = QStringLiteral("Configuration: %1 of %1 secret(s) moved from the settings file to the keychain")
                              .arg(3 * Count);
    // The limit is generous because all 300 secrets have to be stored before this line appears.
    ASSERT_TRUE(app.waitForLine(moved, 180000)) << app.output.toStdString();
    expectInOrder(app.lines(), {QStringLiteral("Corvane: read %1 target configurations").arg(Count),
                                QStringLiteral("Corvane: monitoring started"),
                                QStringLiteral("Configuration: moving %1 secret(s) from the settings file to the keychain")
                                    .arg(3 * Count),
                                moved});
    // The raw bytes are searched instead of the parsed values, so a secret would be found under
    // whatever key it was left.
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    for (const QString &secret : secrets)
        ASSERT_FALSE(stored.contains(secret.toUtf8())) << secret.toStdString() << " is still in the settings file";
    // Guards against passing for the wrong reason: a file that had lost its targets would hold no
    // secrets either.
    EXPECT_EQ(PropertyList::readFile(settingsPath()).toMap().value(QStringLiteral("ConfigurationTargets")).toList().size(),
              Count);
    app.terminate();
}

// Needs no fixture, as the program is expected to give up before it starts any work.
TEST(AppProcessStartTest, WithoutADisplayTheProgramSaysHowToRunHeadlessAndExitsOne)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go as well: with "offscreen" inherited from the test run, the program
    // would start without a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CORVANE_APP_BINARY), QStringList{});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly one line is allowed, so additional messages from the platform plugin loader on
    // stderr would fail the test.
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("there is no display"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("QT_QPA_PLATFORM=offscreen"))) << lines.first().toStdString();
}

TEST_F(AppProcessTest, ADamagedSettingsFileCostsNoStoredUsage)
{
    // A target's totals in the metadata store, then a settings file the
    // program cannot use whole: a damaged file is kept aside and the program
    // starts from defaults; a target list of the wrong kind reads no
    // targets. Either way nothing stored is removed.
    const QString uuid = QStringLiteral("6F1B2C3D-0000-4000-8000-00000000A001");
    const QString metadataPath = home.path() + QStringLiteral("/data/Corvane/Metadata.plist");
    const QVariantMap record{{QStringLiteral("TargetType"), QStringLiteral("local")},
                             {QStringLiteral("TargetUuid"), uuid},
                             {QStringLiteral("TargetEnabled"), true}};
    const QVariantMap settings{{QStringLiteral("HasSetPreferences"), true},
                               {QStringLiteral("ConfigurationTargets"), QVariantList{record}}};
    // The first three kinds damage the bytes of the file, so that it cannot be read at all. The
    // last three leave a valid property list whose target list, or one record in it, has the wrong
    // type.
    enum class Damage { CutInHalf, NestedDeep, NulInString, ListIsADictionary, ListIsAText, RecordIsAText };
    const struct {
        Damage damage;
        const char *name;
        QString expectedLine; // part of a line the program logs
        QString skipReason;   // part of its "clean-up skipped" line
    } cases[] = {
        {Damage::CutInHalf, "cut in half", QStringLiteral("could not be read (not a property list); kept as"),
         QStringLiteral("the settings file could not be read")},
        {Damage::NestedDeep, "nested 50,000 deep", QStringLiteral("(not a readable property list: nested deeper than"),
         QStringLiteral("the settings file could not be read")},
        {Damage::NulInString, "a NUL byte in a string", QStringLiteral("(not a readable property list: the text holds a NUL byte)"),
         QStringLiteral("the settings file could not be read")},
        {Damage::ListIsADictionary, "target list is a dictionary",
         QStringLiteral("the stored target list is QVariantMap, not a list; no targets read"),
         QStringLiteral("the stored target list could not be read whole")},
        {Damage::ListIsAText, "target list is a text",
         QStringLiteral("the stored target list is QString, not a list; no targets read"),
         QStringLiteral("the stored target list could not be read whole")},
        {Damage::RecordIsAText, "a second record is a text", QStringLiteral("stored target record 1 is QString, not a dictionary"),
         QStringLiteral("the stored target list could not be read whole")},
    };
    // The stored totals and the settings are written anew for each kind of damage, so the cases do
    // not depend on each other's outcome.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // This also removes the copy that the previous case kept aside; otherwise the count of
        // kept files at the end would add up over the cases.
        QDir(home.path() + QStringLiteral("/config/Corvane")).removeRecursively();
        QDir().mkpath(home.path() + QStringLiteral("/data/Corvane"));
        const QVariantMap entry{{QStringLiteral("MD_TotalInBytes"), qint64(123456789)},
                                {QStringLiteral("MD_TotalOutBytes"), qint64(987654)}};
        ASSERT_TRUE(PropertyList::writeFileAtomically(metadataPath, QVariantMap{{uuid, entry}}));
        QVariantMap written = settings;
        // Wrong types are put in before the file is written, through the normal writer. In the
        // last case record 0 stays valid and record 1 is a text, which is why the expected line
        // names record 1.
        if (c.damage == Damage::ListIsADictionary)
            written.insert(QStringLiteral("ConfigurationTargets"), record);
        else if (c.damage == Damage::ListIsAText)
            written.insert(QStringLiteral("ConfigurationTargets"), QStringLiteral("not a list"));
        else if (c.damage == Damage::RecordIsAText)
            written.insert(QStringLiteral("ConfigurationTargets"), QVariantList{record, QStringLiteral("not a record")});
        writeSettings(written);
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The edits work on the text that the writer produced. Cutting loses the closing tags. The
        // deep nesting is properly closed, so depth is its sole defect. The NUL is added as a char
        // because a string literal holding it would end there. If a pattern were not found, the
        // file would stay intact and the expected log line would be missing.
        if (c.damage == Damage::CutInHalf)
            bytes.truncate(bytes.size() / 2);
        else if (c.damage == Damage::NestedDeep)
            bytes.replace("</dict>\n</plist>", "<key>deep</key>" + QByteArray("<array>").repeated(50000) +
                                                     QByteArray("</array>").repeated(50000) + "</dict>\n</plist>");
        else if (c.damage == Damage::NulInString)
            bytes.replace("<string>local</string>", QByteArray("<string>lo") + '\0' + QByteArray("cal</string>"));
        // Emptying the file also brings the position, which readAll left at the end, back to 0, so
        // the damaged bytes are written from the start.
        file.resize(0);
        file.write(bytes);
        file.close();

        {
            Launch app(QStringLiteral(CORVANE_APP_BINARY), home.path());
            ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started"))) << app.output.toStdString();
            app.terminate();
            EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << app.output.toStdString();
            const QStringList lines = app.lines();
            // filter matches parts of lines, so the variable rest of the message does not matter.
            // Exactly one match also rules out repeated reports.
            EXPECT_EQ(lines.filter(c.expectedLine).size(), 1) << app.output.toStdString();
            EXPECT_TRUE(lines.filter(QStringLiteral("Removing metadata entry")).isEmpty()) << app.output.toStdString();
            EXPECT_EQ(lines.filter(QStringLiteral("Metadata clean-up skipped: ") + c.skipReason).size(), 1)
                << app.output.toStdString();
        }
        // Read after the program has quit, so whatever it writes to the metadata store on its way
        // out is included.
        const QVariantMap stored = PropertyList::readFile(metadataPath).toMap();
        ASSERT_TRUE(stored.contains(uuid)) << "the target's totals are still there";
        EXPECT_EQ(stored.value(uuid).toMap().value(QStringLiteral("MD_TotalInBytes")).toLongLong(), 123456789);
        EXPECT_EQ(stored.value(uuid).toMap().value(QStringLiteral("MD_TotalOutBytes")).toLongLong(), 987654);
        const QStringList kept =
            QDir(home.path() + QStringLiteral("/config/Corvane")).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
        // Just an unreadable file is set aside under a ".corrupt-" name. A readable one with a
        // wrong list stays in place, and no copy is expected.
        const bool damagedFile = c.damage == Damage::CutInHalf || c.damage == Damage::NestedDeep || c.damage == Damage::NulInString;
        EXPECT_EQ(kept.size(), damagedFile ? 1 : 0) << kept.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(AppProcessTest, ThreeThousandTargetsStartAndATerminationSignalDuringStartUpEndsItInOrder)
{
    // Each target's first metadata write once cost a write of the whole file
    // (3,000 targets took half a minute to start).
    constexpr int Targets = 3000;
    // Every call makes new ids, so the second half of the test starts with targets that have no
    // metadata from the first.
    auto settingsWith = [](bool enabled) {
        QVariantList records;
        for (int i = 0; i < Targets; ++i)
            records << QVariantMap{{QStringLiteral("TargetType"), QStringLiteral("local")},
                                   {QStringLiteral("TargetDescription"), QStringLiteral("Target %1").arg(i)},
                                   {QStringLiteral("TargetUuid"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                   {QStringLiteral("TargetEnabled"), enabled},
                                   {QStringLiteral("ViewMode"), qint64(1)}};
        return QVariantMap{{QStringLiteral("HasSetPreferences"), true},
                           {QStringLiteral("RefreshInterval"), qint64(10000)},
                           {QStringLiteral("ConfigurationTargets"), records}};
    };

    // Stored but switched off (no tiles, no polls): what start-up itself costs.
    writeSettings(settingsWith(false));
    {
        // Started before the Launch, so the figure includes creating the namespace and the
        // process.
        QElapsedTimer clock;
        clock.start();
        Launch app(QStringLiteral(CORVANE_SCRIPTED_APP_BINARY), home.path());
        ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started"), 120000))
            << "not started within 2 minutes:\n" << app.output.right(4000).toStdString();
        const qint64 took = clock.elapsed();
        std::cout << "[ figure ] " << Targets << " stored targets started in " << took << " ms" << std::endl;
        // Puts the figure into the test report as well. No tight limit is set on it; the 2 minute
        // wait above is the only bound.
        RecordProperty("startMilliseconds", int(took));
        EXPECT_TRUE(app.lines().contains(QStringLiteral("Corvane: built %1 monitored targets").arg(Targets)));
        app.terminate();
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0);
        EXPECT_TRUE(app.lines().contains(QStringLiteral("Corvane: terminated"))) << app.output.right(4000).toStdString();
    }

    // Switched on, and a termination signal while the targets are being built:
    // each takes 3 ms to build here, so the signal comes in the middle however
    // late this process reads the line it waits for.
    writeSettings(settingsWith(true));
    // Must be set before the Launch, which copies the environment in its constructor. With 3,000
    // targets at 3 ms each, building takes at least 9 s, which leaves ample time for the signal to
    // land.
    qputenv("CORVANE_SCRIPTED_CONSTRUCT_MICROSECONDS", "3000");
    {
        Launch app(QStringLiteral(CORVANE_SCRIPTED_APP_BINARY), home.path());
        // The child already has its copy. Clearing the variable here, before the first ASSERT that
        // could leave the test, keeps later launches from being slowed down.
        qunsetenv("CORVANE_SCRIPTED_CONSTRUCT_MICROSECONDS");
        ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: read %1 target configurations").arg(Targets), 120000))
            << app.output.right(4000).toStdString();
        const qint64 took = app.terminate();
        // Checked first because exit status and code mean nothing while the process still runs.
        ASSERT_EQ(app.process.state(), QProcess::NotRunning) << "still running 10 s after the signal";
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0);
        EXPECT_LT(took, 10000);
        const QStringList lines = app.lines();
        // Even a start that was interrupted has to write the metadata before it reports its end.
        expectInOrder(lines, {QStringLiteral("Corvane: metadata written"), QStringLiteral("Corvane: terminated")});
        EXPECT_TRUE(lines.filter(QStringLiteral("metadata cleaned up")).isEmpty())
            << "nothing is cleaned up after a start-up cut short";
    }
}
