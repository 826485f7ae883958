/*
 * Drives the dashboard's speed test through a child process and reads the outcome from labels,
 * progress bar and stored configuration. A test writes its settings first and then creates the
 * controller, whose view() call starts the first run; later runs go through runAndWait(). Waiting
 * is done by spinning the event loop up to a time limit. The fake tool adds one line to a file per
 * launch, which lets a test tell a new measurement from a stored result shown again.
 */
#include "BandwidthFormatter.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DashboardViewController.h"
#include "FormattedTextLabel.h"
#include "LogCapture.h"
#include "MediumDate.h"
#include "LoopbackQualityServer.h"
#include "QualityKeys.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {
// The throughputs are in bits per second, so 16000000 up is expected as 2000000 bytes per second.
// The two directions differ, so swapped labels would be noticed.
const QByteArray Output = R"({"dl_flows": 12, "dl_responsiveness": 1234.5, "dl_throughput": 80000000,
 "lud_foreign_dl_h2_req_resp": [20], "lud_foreign_dl_tcp_handshake_443": [10],
 "lud_foreign_ul_h2_req_resp": [22], "lud_foreign_ul_tcp_handshake_443": [11],
 "ul_flows": 8, "ul_responsiveness": 999, "ul_throughput": 16000000})";

// SetUp and TearDown both clear these keys. A test that sets another key has to add it here, or
// its value stays for the tests after it.
const QStringList Keys_{Keys::DashboardPeriodicNetworkQualityEnabled, Keys::DashboardPeriodicNetworkQualityFrequency,
                        Keys::DashboardPeriodicNetworkQualityLastRunTime, Keys::DashboardPeriodicNetworkQualityResult,
                        Keys::GraphUnits, QualityKeys::NetworkQualityToolPath, QualityKeys::NetworkQualityConfigurationUrl,
                        QualityKeys::NetworkQualityLoadSeconds, QualityKeys::NetworkQualityParallelFlows};
} // namespace

// The provider's maximum speeds: the dashboard runs the tester on the pool
// and shows the tool's figures, here from a stand-in tool that prints a fixed
// output and counts its launches, and once from corvane-networkquality
// against a loopback server.
class DashboardNetworkQuality : public ::testing::Test
{
protected:
    // Clears the settings first, whatever ran before. The folder is emptied too, because the fake
    // tool appends to its launches file and old lines would add to the count.
    void SetUp() override
    {
        for (const QString &key : Keys_)
            Configuration::set(key, QVariant());
        // The stand-in tools measure nothing, but the test only runs with a server set.
        Configuration::set(QualityKeys::NetworkQualityConfigurationUrl, QStringLiteral("http://127.0.0.1:9/config"));
        folder = TestSupport::tempPath(QStringLiteral("dashboard-nq"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    // The controller goes first, so that it is gone before its settings are cleared.
    void TearDown() override
    {
        dashboard.reset();
        for (const QString &key : Keys_)
            Configuration::set(key, QVariant());
    }

    // Writes the fake tool and points the configuration at it. The output lies in a file of its
    // own that the script prints with cat, so its bytes need no shell quoting; the folder's path
    // stands in single quotes and must not contain one. A nonzero exitStatus makes the script fail
    // after it has printed. A second call replaces output and script but keeps the launches
    // counted so far.
    void tool(const QByteArray &output, int exitStatus = 0)
    {
        QFile out(folder + QStringLiteral("/output"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(output);
        out.close();
        const QString path = folder + QStringLiteral("/fake-networkquality");
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\necho run >> '" + folder.toUtf8() + "/launches'\ncat '" + folder.toUtf8()
                     + "/output'\nexit " + QByteArray::number(exitStatus) + "\n");
        // Closing writes out the whole script and lets go of it before it is run; Linux refuses to
        // execute a file that is open for writing.
        script.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Configuration::set(QualityKeys::NetworkQualityToolPath, path);
    }
    // Each launch adds one newline, so two runs give 2. A missing file means that the tool never
    // ran and gives 0.
    int launches() const
    {
        QFile f(folder + QStringLiteral("/launches"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    // Runs a test and waits for its result on this (the main) thread.
    bool runAndWait(int timeoutMs = 10000)
    {
        bool finished = false;
        // Connected before the run is started, so a finish signal sent from within that call is
        // not missed.
        const QMetaObject::Connection c = QObject::connect(dashboard.get(), &DashboardViewController::networkQualityTestFinished,
                                                           [&] { finished = true; });
        dashboard->runNetworkQualityTests();
        QElapsedTimer timer;
        timer.start();
        while (!finished && timer.elapsed() < timeoutMs)
            TestSupport::spin(10);
        // The lambda refers to a local variable, so the connection must not outlive this call: a
        // late signal would write to a variable that is gone.
        QObject::disconnect(c);
        // False means that the signal did not come within the time limit.
        return finished;
    }
    // Loading the view starts a run with the settings in force at that moment, so a test sets them
    // before calling this. The wait looks at the running flag because nothing here is connected to
    // the finish signal. After 10 seconds it returns even if the run is still going.
    DashboardViewController &make()
    {
        dashboard = std::make_unique<DashboardViewController>();
        dashboard->view();
        // The view's first check has run; let it finish.
        QElapsedTimer timer;
        timer.start();
        while (dashboard->isNetworkQualityTestRunning() && timer.elapsed() < 10000)
            TestSupport::spin(10);
        return *dashboard;
    }
    // The formatter is given bytes per second whatever the display unit, hence the division:
    // 80000000 bits go in as 10000000.
    static QString expected(double bits, BandwidthFormatter::BandwidthUnits units = BandwidthFormatter::BandwidthUnits::Bytes)
    {
        return BandwidthFormatter::numberAsFormattedString(bits / 8, BandwidthFormatter::NumberFormats::Rate1024, units);
    }

    std::unique_ptr<DashboardViewController> dashboard;
    QString folder;
};

// A last run time of 0 makes the test due, so view() has to launch the tool at once. The same
// controller is then run twice more without being due, to see the stored result formatted in other
// units.
TEST_F(DashboardNetworkQuality, ADueTestShowsProgressThenTheMaxima)
{
    tool(Output);
    Configuration::set(Keys::DashboardPeriodicNetworkQualityEnabled, true);
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, 0.0);
    dashboard = std::make_unique<DashboardViewController>();
    bool sawProgress = false;
    // Connected before view(), since the flag turns true during that call. The progress bar has to
    // exist by the time the signal is sent.
    QObject::connect(dashboard.get(), &DashboardViewController::isNetworkQualityTestRunningChanged, [&] {
        if (dashboard->isNetworkQualityTestRunning() && dashboard->progressIspCalculatingNetworkQuality())
            sawProgress = true;
    });
    dashboard->view(); // the view's load starts the first test
    DashboardViewController &d = *dashboard;
    // The event loop has not been spun since view(), so the texts of a run in progress can be read
    // here before the result replaces them.
    ASSERT_TRUE(d.isNetworkQualityTestRunning());
    EXPECT_FALSE(d.progressIspCalculatingNetworkQuality()->isHidden());
    EXPECT_EQ(d.textIspMaxDownload()->text(), QStringLiteral("Calculating ..."));
    EXPECT_EQ(d.textIspMaxUpload()->text(), QString());
    EXPECT_EQ(d.textIspNetworkQualityLabel()->text(), QStringLiteral("Internet Speed"));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    d.runNetworkQualityTests(); // a second call while running does nothing
    QElapsedTimer timer;
    timer.start();
    while (d.isNetworkQualityTestRunning() && timer.elapsed() < 10000)
        TestSupport::spin(10);
    ASSERT_FALSE(d.isNetworkQualityTestRunning());
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(launches(), 1);
    EXPECT_TRUE(d.progressIspCalculatingNetworkQuality()->isHidden());
    // 80 000 000 bits per second are 10 000 000 bytes per second.
    EXPECT_EQ(d.textIspMaxDownload()->text(), QChar(FormattedText::GlyphCharacter) + expected(80000000) + QStringLiteral(" Max"));
    EXPECT_EQ(d.textIspMaxUpload()->text(), QChar(FormattedText::GlyphCharacter) + expected(16000000) + QStringLiteral(" Max"));
    // The glyph is the first run of the formatted text and takes up one placeholder character in
    // the plain text, which is why the expected strings above begin with GlyphCharacter.
    EXPECT_EQ(d.textIspMaxUpload()->formattedText().runs.first().glyphName, QStringLiteral("arrow.up"));
    EXPECT_EQ(d.textIspMaxDownload()->formattedText().runs.first().glyphName, QStringLiteral("arrow.down"));
    // Compares the whole formatted text, so the colour counts as well as the glyph and the
    // characters.
    EXPECT_EQ(d.textIspMaxDownload()->formattedText(),
              DashboardViewController::networkQualitySpeedText(80000000, d.routerInColor(), QStringLiteral("arrow.down")));
    const double lastRun = Configuration::getDouble(Keys::DashboardPeriodicNetworkQualityLastRunTime);
    // The reading was taken in the middle of the run, so the stored time may be slightly earlier.
    // The second of slack lets a stored 99.7 pass against a reading of 100.
    EXPECT_GE(lastRun, double(before) - 1);
    // The time is stored as seconds in a double; a value of 1.5 becomes 1500 milliseconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(lastRun * 1000));
    // A medium date ("Jan 5, 2024") and a short time.
    EXPECT_EQ(d.textIspMaxUpload()->toolTip(), QStringLiteral("Last Run: ") + MediumDate::toString(when.date())
                                                   + QLatin1Char(' ') + QLocale().toString(when.time(), QLocale::ShortFormat));
    EXPECT_TRUE(d.textIspMaxUpload()->toolTip().contains(QLocale().toString(when.date(), QStringLiteral("MMM"))))
        << "the month by name, not by number";
    EXPECT_EQ(d.textIspNetworkQualityLabel()->toolTip(), d.textIspMaxUpload()->toolTip());

    // Not due (ran just now, frequency 0 counts as an hour): no progress, the stored result again.
    Configuration::set(Keys::DashboardPeriodicNetworkQualityFrequency, qint64(0));
    Configuration::set(Keys::GraphUnits, qint64(1));
    ASSERT_TRUE(runAndWait());
    // Still the one launch from before: the text was built again from the stored result, now in
    // bits because the unit choice is 1.
    EXPECT_EQ(launches(), 1);
    EXPECT_TRUE(d.progressIspCalculatingNetworkQuality()->isHidden());
    EXPECT_TRUE(d.textIspMaxDownload()->text().contains(expected(80000000, BandwidthFormatter::BandwidthUnits::Bits)))
        << d.textIspMaxDownload()->text().toStdString();
    // Unit choice 7 is no choice: bytes.
    Configuration::set(Keys::GraphUnits, qint64(7));
    ASSERT_TRUE(runAndWait());
    EXPECT_TRUE(d.textIspMaxDownload()->text().contains(expected(80000000)));
}

// Takes one controller from a failing tool to a good result and then to the test switched off. The
// last run time goes back to 0 before each run that must launch the tool, because a run that is
// not due shows the stored result instead.
TEST_F(DashboardNetworkQuality, FailuresAndTurningTheTestOff)
{
    // The exit status is 0, so the error has to come from output that cannot be read as JSON.
    tool("not json", 0);
    Configuration::set(Keys::DashboardPeriodicNetworkQualityEnabled, true);
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, 0.0);
    DashboardViewController &d = make();
    // The tool did run here, unlike the missing one below, and both end in the same error text.
    EXPECT_EQ(launches(), 1);
    EXPECT_EQ(d.textIspMaxUpload()->text(), QStringLiteral("Error"));
    EXPECT_EQ(d.textIspMaxDownload()->text(), QString());
    EXPECT_TRUE(d.progressIspCalculatingNetworkQuality()->isHidden());

    Configuration::set(QualityKeys::NetworkQualityToolPath, folder + QStringLiteral("/missing-tool"));
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, 0.0);
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(d.textIspMaxUpload()->text(), QStringLiteral("Error")) << "a tool that cannot start is an error";

    // Off: the texts are cleared, the stored result removed, the run time 0; the tips still show the old time.
    tool(Output);
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, 0.0);
    ASSERT_TRUE(runAndWait());
    // A result has to be stored at this point, or its removal further down would prove nothing.
    ASSERT_TRUE(Configuration::getObject(Keys::DashboardPeriodicNetworkQualityResult).isValid());
    const QString oldTip = d.textIspMaxDownload()->toolTip();
    Configuration::set(Keys::DashboardPeriodicNetworkQualityEnabled, false);
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(d.textIspNetworkQualityLabel()->text(), QString());
    EXPECT_EQ(d.textIspMaxUpload()->text(), QString());
    EXPECT_EQ(d.textIspMaxDownload()->text(), QString());
    EXPECT_TRUE(d.progressIspCalculatingNetworkQuality()->isHidden());
    EXPECT_FALSE(Configuration::getObject(Keys::DashboardPeriodicNetworkQualityResult).isValid());
    EXPECT_EQ(Configuration::getDouble(Keys::DashboardPeriodicNetworkQualityLastRunTime), 0.0);
    EXPECT_EQ(d.textIspMaxDownload()->toolTip(), oldTip);
    // The first run while switched off set the stored time to 0 but left the tip alone. This
    // second run finds the 0 and turns the tip into "never".
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(d.textIspMaxDownload()->toolTip(), QStringLiteral("Last Run: never"));
    EXPECT_FALSE(d.isNetworkQualityTestRunning());
}

// Goes the whole way with the real tool. A load of one second and two flows keep the run short.
TEST_F(DashboardNetworkQuality, OwnToolAgainstALoopbackServer)
{
    LoopbackQualityServer server;
    // Without a listening port the tool would have nothing to reach, so the test ends here.
    ASSERT_NE(server.port(), 0);
    Configuration::set(QualityKeys::NetworkQualityToolPath, QStringLiteral(CORVANE_NETWORKQUALITY_TOOL));
    Configuration::set(QualityKeys::NetworkQualityConfigurationUrl, server.configurationUrl());
    Configuration::set(QualityKeys::NetworkQualityLoadSeconds, qint64(1));
    Configuration::set(QualityKeys::NetworkQualityParallelFlows, qint64(2));
    Configuration::set(Keys::DashboardPeriodicNetworkQualityEnabled, true);
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, 0.0);
    // make() is not used because it stops waiting after 10 seconds; a real measurement gets up to
    // 60.
    dashboard = std::make_unique<DashboardViewController>();
    dashboard->view();
    QElapsedTimer timer;
    timer.start();
    while (dashboard->isNetworkQualityTestRunning() && timer.elapsed() < 60000)
        TestSupport::spin(20);
    ASSERT_FALSE(dashboard->isNetworkQualityTestRunning());
    const QString download = dashboard->textIspMaxDownload()->text();
    const QString upload = dashboard->textIspMaxUpload()->text();
    // Real figures differ between machines, so only the ending and the unit are checked.
    EXPECT_TRUE(download.endsWith(QStringLiteral(" Max"))) << download.toStdString();
    EXPECT_TRUE(upload.endsWith(QStringLiteral(" Max"))) << upload.toStdString();
    EXPECT_TRUE(download.contains(QStringLiteral("MB/s")) || download.contains(QStringLiteral("GB/s")))
        << "loopback moves at least megabytes per second: " << download.toStdString();
    // The server's own count shows that upload requests arrived, which the label alone could not.
    EXPECT_GT(server.uploads.load(), 0);
}

// Without a responsiveness server the tool is never started: the dashboard
// says the test is not set up, and what to set, instead of showing an error.
TEST_F(DashboardNetworkQuality, WithoutAServerTheTestIsNotSetUpAndNothingRuns)
{
    // A working tool is in place, so a launch count of 0 can only come from the missing server.
    tool(Output);
    // Two spaces instead of an empty value: blank text has to count as no server too.
    Configuration::set(QualityKeys::NetworkQualityConfigurationUrl, QStringLiteral("  "));
    Configuration::set(Keys::DashboardPeriodicNetworkQualityEnabled, true);
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, 0.0);
    DashboardViewController &d = make();
    // view() has already caused one run; a second one must not start the tool either.
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(launches(), 0);
    EXPECT_EQ(d.textIspNetworkQualityLabel()->text(), QStringLiteral("Internet Speed"));
    EXPECT_EQ(d.textIspMaxUpload()->text(), QStringLiteral("Not set up"));
    EXPECT_NE(d.textIspMaxUpload()->text(), QStringLiteral("Error"));
    EXPECT_TRUE(d.textIspMaxUpload()->toolTip().contains(QualityKeys::NetworkQualityConfigurationUrl));
    EXPECT_TRUE(d.progressIspCalculatingNetworkQuality()->isHidden());
}
