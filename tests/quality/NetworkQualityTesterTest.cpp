/*
 * Drives the network-quality tester against scripts with known output, then once with the real
 * tool and a loopback server. The fixture resets the shared configuration, writes the script and
 * supplies a clock that tests move by hand, so due times are checked without waiting. Each run()
 * goes through the tester to the script, and the checks compare the reported outcome, the stored
 * output, the stored run time and the number of launches. Those four together tell a fresh
 * measurement from an answer out of storage.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DashboardNetworkQualityTester.h"
#include "LogCapture.h"
#include "LoopbackQualityServer.h"
#include "QualityKeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// The tests replace parts of this text and compare the stored copy with all of it, so spacing and
// line breaks count.
const QByteArray ValidOutput = R"({"dl_flows": 12, "dl_responsiveness": 1234.5, "dl_throughput": 98765432.5,
 "lud_foreign_dl_h2_req_resp": [20, 21], "lud_foreign_dl_tcp_handshake_443": [10],
 "lud_foreign_ul_h2_req_resp": [22], "lud_foreign_ul_tcp_handshake_443": [11],
 "lud_self_dl_h2_req_resp": [30.5, 31.25], "lud_self_ul_h2_req_resp": [40.5],
 "ul_flows": 8, "ul_responsiveness": 999, "ul_throughput": 12345678, "interface_name": "eth0"})";

// Works on a copy. A from that does not occur leaves the text unchanged, so it must match
// ValidOutput byte for byte.
QByteArray withReplaced(const QByteArray &from, const QByteArray &to)
{
    QByteArray text = ValidOutput;
    return text.replace(from, to);
}

// What the handler was given; called tells a reported failure from a handler that never ran.
struct Outcome {
    bool called = false;
    bool success = false;
    std::optional<NetworkQualityTesterError> error;
};
} // namespace

// Each test writes a stand-in tool (a script that prints a fixed output and
// notes each launch) and points "NetworkQualityToolPath" at it.
class NetworkQuality : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Configuration is shared by the whole process, so results, run times and tool settings
        // from an earlier test must be cleared.
        for (const QString &key : {Keys::DashboardPeriodicNetworkQualityResult, Keys::DashboardPeriodicNetworkQualityLastRunTime,
                                   QualityKeys::NetworkQualityToolPath, QualityKeys::NetworkQualityConfigurationUrl,
                                   QualityKeys::NetworkQualityLoadSeconds, QualityKeys::NetworkQualityParallelFlows})
            Configuration::set(key, QVariant());
        Configuration::set(Keys::DashboardPeriodicNetworkQualityFrequency, qint64(60));
        folder = TestSupport::tempPath(QStringLiteral("networkquality"));
        QDir().mkpath(folder);
        launches = folder + QStringLiteral("/launches");
        // The lambda reads now at each call, so adding to now moves the tester's clock at once.
        tester.setWallClock([this] { return now; });
    }

    // Writes the script that stands for the tool. errorText is placed between single quotes in the
    // shell code, so it must not contain one.
    void tool(const QByteArray &output, int exitStatus = 0, const QByteArray &errorText = {})
    {
        // The path is the same for every call, so a test can change the output between runs of one
        // tester.
        const QString path = folder + QStringLiteral("/fake-networkquality");
        QFile::remove(folder + QStringLiteral("/output"));
        QFile out(folder + QStringLiteral("/output"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(output);
        out.close();
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Wrong arguments exit with 9 before the launch is noted. The output is read from a file
        // with cat, so it needs no shell quoting and arrives byte for byte.
        script.write("#!/bin/sh\n[ \"$1 $2\" = \"-c -s\" ] || exit 9\necho run >> '" + launches.toUtf8() + "'\ncat '"
                     + folder.toUtf8() + "/output'\n");
        if (!errorText.isEmpty())
            script.write("echo '" + errorText + "' >&2\n");
        script.write("exit " + QByteArray::number(exitStatus) + "\n");
        script.close();
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Configuration::set(QualityKeys::NetworkQualityToolPath, path);
    }
    int launchCount() const
    {
        // The script adds one line per launch, so counting newlines counts runs; no file yet means
        // 0.
        QFile f(launches);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    Outcome run()
    {
        Outcome outcome;
        // The handler captures the local outcome by reference, so it has to run before
        // tester.run() returns; the check after the call holds the tester to that.
        tester.run([&](bool success, const std::optional<NetworkQualityTesterError> &error) {
            EXPECT_FALSE(outcome.called) << "the handler runs once";
            outcome.called = true;
            outcome.success = success;
            outcome.error = error;
        });
        EXPECT_TRUE(outcome.called);
        return outcome;
    }
    static QVariant stored() { return Configuration::getObject(Keys::DashboardPeriodicNetworkQualityResult); }
    static QVariant lastRun() { return Configuration::getObject(Keys::DashboardPeriodicNetworkQualityLastRunTime); }

    DashboardNetworkQualityTester tester;
    // In seconds: a step of 3601 is one second more than the shortest period of 60 minutes.
    double now = 1.7e9;
    QString folder;
    QString launches;
};

TEST_F(NetworkQuality, DecodesTheToolsOutputAndKeepsIt)
{
    tool(ValidOutput);
    // No run time is stored yet, so the first call measures without moving the clock.
    const Outcome first = run();
    EXPECT_TRUE(first.success);
    EXPECT_FALSE(first.error);
    ASSERT_TRUE(tester.networkQualityResult());
    const NetworkQualityResult r = *tester.networkQualityResult();
    EXPECT_EQ(r.dl_flows, 12);
    EXPECT_EQ(r.ul_flows, 8);
    EXPECT_DOUBLE_EQ(r.dl_throughput, 98765432.5);
    EXPECT_DOUBLE_EQ(r.ul_throughput, 12345678);
    EXPECT_DOUBLE_EQ(r.dl_responsiveness, 1234.5);
    EXPECT_EQ(r.lud_foreign_dl_h2_req_resp, (QList<qint64>{20, 21}));
    // These values are exact in binary floating point, so comparing them with == is sound.
    EXPECT_EQ(r.lud_self_dl_h2_req_resp, (QList<float>{30.5f, 31.25f}));
    // The raw text is kept rather than a re-encoded form, which is what lets a new tester decode
    // it again.
    EXPECT_EQ(stored().toString().toUtf8(), ValidOutput);
    EXPECT_EQ(lastRun().toDouble(), now);
    EXPECT_EQ(launchCount(), 1);

    // Not due: answered from the stored output without measuring; exactly at the end of the period too.
    now += 60 * 60;
    EXPECT_TRUE(run().success);
    EXPECT_EQ(launchCount(), 1);
    // After a restart (a new tester) the stored output still answers.
    DashboardNetworkQualityTester restarted;
    // It shares only the configuration with the first tester, so its result can only come from the
    // stored output.
    restarted.setWallClock([this] { return now; });
    bool success = false;
    restarted.run([&](bool ok, const std::optional<NetworkQualityTesterError> &) { success = ok; });
    EXPECT_TRUE(success);
    ASSERT_TRUE(restarted.networkQualityResult());
    EXPECT_DOUBLE_EQ(restarted.networkQualityResult()->dl_throughput, 98765432.5);
    EXPECT_EQ(launchCount(), 1);
    // Due one second later.
    now += 1;
    // 3601 seconds have now passed; at 3600 the stored output still answered, so a run is due only
    // after more than the full period.
    EXPECT_TRUE(run().success);
    EXPECT_EQ(launchCount(), 2);

    // Frequencies below an hour count as an hour: 0 never measures on every call.
    for (const qint64 frequency : {qint64(0), qint64(-5), qint64(59)}) {
        Configuration::set(Keys::DashboardPeriodicNetworkQualityFrequency, frequency);
        EXPECT_EQ(DashboardNetworkQualityTester::frequencyMinutes(), 60) << frequency;
    }
    // The frequency is still 59 here, so this call would measure again if the lower limit were not
    // applied.
    now += 1;
    EXPECT_TRUE(run().success);
    EXPECT_EQ(launchCount(), 2) << "one second after a run is not due";
    // Together with the second above, 3602 seconds since the last run.
    now += 3601;
    EXPECT_TRUE(run().success);
    EXPECT_EQ(launchCount(), 3);
    Configuration::set(Keys::DashboardPeriodicNetworkQualityFrequency, qint64(90));
    EXPECT_EQ(DashboardNetworkQualityTester::frequencyMinutes(), 90);
}

TEST_F(NetworkQuality, BadOutputsFailWithoutLosingTheLastGoodResult)
{
    tool(ValidOutput);
    ASSERT_TRUE(run().success);
    // Every failing case below must leave exactly this value in place.
    const QVariant good = stored();

    struct Case {
        const char *name;
        QByteArray output;
        int exitStatus;
        QByteArray errorText;
        NetworkQualityTesterError::Kind kind;
        QString message; // part of the error's description
    };
    // All but the last case exit with 0 and fail in decoding. The last prints valid output but
    // exits with 3, which shows that the exit status decides before the output is looked at.
    const Case cases[] = {
        {"missing key", withReplaced("\"ul_flows\": 8,", ""), 0, {}, NetworkQualityTesterError::Kind::DecodingError,
         QStringLiteral("\"ul_flows\"")},
        {"null", withReplaced("\"ul_flows\": 8", "\"ul_flows\": null"), 0, {}, NetworkQualityTesterError::Kind::DecodingError,
         QStringLiteral("null")},
        {"fraction for an integer", withReplaced("\"dl_flows\": 12", "\"dl_flows\": 4.5"), 0, {},
         NetworkQualityTesterError::Kind::DecodingError, QStringLiteral("\"dl_flows\"")},
        {"text for a number", withReplaced("\"dl_throughput\": 98765432.5", "\"dl_throughput\": \"fast\""), 0, {},
         NetworkQualityTesterError::Kind::DecodingError, QStringLiteral("\"dl_throughput\"")},
        {"garbage", "Downlink capacity: 12 Mbps\n", 0, {}, NetworkQualityTesterError::Kind::DecodingError,
         QStringLiteral("not valid JSON")},
        {"empty", "", 0, {}, NetworkQualityTesterError::Kind::DecodingError, QStringLiteral("not valid JSON")},
        {"non-zero exit", ValidOutput, 3, "measurement server refused the test", NetworkQualityTesterError::Kind::NetworkQualityCommandError,
         QStringLiteral("measurement server refused the test")},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so a line logged by an earlier case cannot satisfy the
        // check.
        LogCapture log;
        tool(c.output, c.exitStatus, c.errorText);
        // Past the 60-minute period, so the bad output is really fetched and not hidden by the
        // stored one.
        now += 3601;
        // Counts are compared with this value because launches add up: one for the good run and
        // two for each case.
        const int before = launchCount();
        const Outcome failed = run();
        EXPECT_EQ(launchCount(), before + 1) << c.name;
        EXPECT_FALSE(failed.success) << c.name;
        ASSERT_TRUE(failed.error) << c.name;
        EXPECT_EQ(failed.error->kind(), c.kind) << c.name;
        // Only a part is compared, enough to show that the description names the offending key or
        // reason.
        EXPECT_TRUE(failed.error->description().contains(c.message)) << c.name << ": " << failed.error->description().toStdString();
        if (c.kind == NetworkQualityTesterError::Kind::DecodingError)
            EXPECT_TRUE(log.standardOutputLines().contains(QStringLiteral("JSON decode error: ") + failed.error->description())) << c.name;
        EXPECT_EQ(stored(), good) << c.name << ": the good output stays";
        ASSERT_TRUE(tester.networkQualityResult()) << c.name;
        // 12 is the value from the good run, so the result in memory survives the failure as well
        // as the stored text.
        EXPECT_EQ(tester.networkQualityResult()->dl_flows, 12) << c.name;

        // The next call is not due but clears the run time (answering from the
        // good output); the call after it measures again.
        now += 30;
        EXPECT_TRUE(run().success) << c.name;
        EXPECT_FALSE(lastRun().isValid()) << c.name;
        EXPECT_EQ(launchCount(), before + 1) << c.name;
        now += 30;
        // The outcome is not checked, as the script still gives the bad output; only the extra
        // launch matters.
        run();
        EXPECT_EQ(launchCount(), before + 2) << c.name;
    }
}

TEST_F(NetworkQuality, ExtraAndOptionalKeys)
{
    QByteArray noSelf = ValidOutput;
    // The comma after the second list goes too, so what remains is valid JSON.
    noSelf.replace("\"lud_self_dl_h2_req_resp\": [30.5, 31.25], \"lud_self_ul_h2_req_resp\": [40.5],", "");
    tool(noSelf);
    ASSERT_TRUE(run().success);
    EXPECT_TRUE(tester.networkQualityResult()->lud_self_dl_h2_req_resp.isEmpty());
    EXPECT_TRUE(tester.networkQualityResult()->lud_self_ul_h2_req_resp.isEmpty());
    // For this key null reads as an empty list, while null for "ul_flows" is a decoding error in
    // the test above.
    tool(withReplaced("\"lud_self_ul_h2_req_resp\": [40.5]", "\"lud_self_ul_h2_req_resp\": null"));
    // Without this step the earlier output would answer, and its list is empty too, so the new
    // text would go untested.
    now += 3601;
    ASSERT_TRUE(run().success);
    EXPECT_TRUE(tester.networkQualityResult()->lud_self_ul_h2_req_resp.isEmpty());
}

TEST_F(NetworkQuality, ToolThatCannotStartOrHangs)
{
    // No such program: failure with the reason, and the next call is due at once.
    Configuration::set(QualityKeys::NetworkQualityToolPath, folder + QStringLiteral("/missing-tool"));
    const Outcome missing = run();
    EXPECT_FALSE(missing.success);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->kind(), NetworkQualityTesterError::Kind::NetworkQualityCommandError);
    EXPECT_FALSE(missing.error->description().isEmpty());
    // No run time is kept when the tool cannot start, which is why the hung tool below is launched
    // without moving the clock.
    EXPECT_FALSE(lastRun().isValid());

    // A tool that never ends is stopped after the time limit.
    const QString hung = folder + QStringLiteral("/hung-tool");
    QFile script(hung);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Prints the start of an object before it sleeps, so the tester has partial output in hand
    // when the limit strikes.
    script.write("#!/bin/sh\necho '{'\nsleep 60\n");
    script.close();
    QFile::setPermissions(hung, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Configuration::set(QualityKeys::NetworkQualityToolPath, hung);
    tester.setTimeLimitMs(500);
    QElapsedTimer timer;
    timer.start();
    const Outcome stopped = run();
    // Far above the 500 ms limit to allow for a slow machine, yet far below the script's 60
    // seconds, so passing means the tool was stopped and did not finish.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(stopped.success);
    ASSERT_TRUE(stopped.error);
    EXPECT_EQ(stopped.error->kind(), NetworkQualityTesterError::Kind::NetworkQualityCommandError);
    EXPECT_TRUE(stopped.error->description().contains(QStringLiteral("was stopped")));

    // Not due and nothing stored: failure without an error, and the next call is due.
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, now);
    // A new tester has no result in memory, and the failed runs above stored none, so there is
    // nothing to answer from.
    DashboardNetworkQualityTester fresh;
    fresh.setWallClock([this] { return now; });
    bool called = false;
    fresh.run([&](bool ok, const std::optional<NetworkQualityTesterError> &error) {
        called = true;
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error);
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(lastRun().isValid());
    // A stored result that is not text counts as none.
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, now);
    // The run time was set again just above because the previous call cleared it; otherwise this
    // call would be due and would launch the tool.
    Configuration::set(Keys::DashboardPeriodicNetworkQualityResult, qint64(5));
    fresh.run([&](bool ok, const std::optional<NetworkQualityTesterError> &error) { EXPECT_FALSE(ok || error); });
    // The unusable value is removed, not merely ignored.
    EXPECT_FALSE(stored().isValid());
}

TEST_F(NetworkQuality, OwnToolMeasuresAgainstALoopbackServer)
{
    // The path of the real tool is set when the test is built.
    Configuration::set(QualityKeys::NetworkQualityToolPath, QStringLiteral(CORVANE_NETWORKQUALITY_TOOL));

    // Without a server the tool refuses, and says why.
    const Outcome unconfigured = run();
    EXPECT_FALSE(unconfigured.success);
    ASSERT_TRUE(unconfigured.error);
    EXPECT_EQ(unconfigured.error->kind(), NetworkQualityTesterError::Kind::NetworkQualityCommandError);
    EXPECT_TRUE(unconfigured.error->description().contains(QStringLiteral("no server to measure against")))
        << unconfigured.error->description().toStdString();

    LoopbackQualityServer server;
    // Port 0 means the server could not listen, and the address built from it would be of no use.
    ASSERT_NE(server.port(), 0);
    Configuration::set(QualityKeys::NetworkQualityConfigurationUrl, server.configurationUrl());
    // One second of load keeps the test short; three flows is the number the later checks expect
    // in both directions.
    Configuration::set(QualityKeys::NetworkQualityLoadSeconds, qint64(1));
    Configuration::set(QualityKeys::NetworkQualityParallelFlows, qint64(3));
    // The clock has not moved since the refused run, so the run time is cleared to make the next
    // call due.
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, QVariant());
    const Outcome measured = run();
    ASSERT_TRUE(measured.success) << (measured.error ? measured.error->description().toStdString() : std::string());
    // Reading the optional is sound here because the assertion above ends the test when the run
    // failed.
    const NetworkQualityResult r = *tester.networkQualityResult();
    EXPECT_EQ(r.dl_flows, 3);
    EXPECT_EQ(r.ul_flows, 3);
    // Throughput is in bits per second, hence the factor of 8.
    EXPECT_GT(r.dl_throughput, 8.0 * 1024 * 1024); // at least a megabyte per second on loopback
    EXPECT_GT(r.ul_throughput, 8.0 * 1024 * 1024);
    EXPECT_GT(r.dl_responsiveness, 0);
    EXPECT_GT(r.ul_responsiveness, 0);
    EXPECT_FALSE(r.lud_foreign_dl_tcp_handshake_443.isEmpty());
    EXPECT_FALSE(r.lud_foreign_dl_h2_req_resp.isEmpty());
    EXPECT_FALSE(r.lud_self_ul_h2_req_resp.isEmpty());
    // The peak shows that the three downloads were open at the same time; largeRequests alone
    // could not tell that from three in a row.
    EXPECT_GE(server.mostOpenLargeDownloads.load(), 3);
    EXPECT_GE(server.uploads.load(), 3);
    // The server counts bytes and the tool reports bits per second over a load of one second, so
    // the last check multiplies by 8. A reported 800 Mbit/s needs more than 50 MB received, as
    // half is allowed for start-up.
    EXPECT_GT(server.uploadedBytes.load(), 0);
    // Megabytes moved over the second are what the tool reports (within the flows' start-up).
    EXPECT_GT(double(server.uploadedBytes.load()) * 8.0, r.ul_throughput * 0.5);
}
