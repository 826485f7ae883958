/*
 * Loads the web front end in a real headless Chromium and checks what a person would see. A
 * snapshot with two visible targets, one hidden target and usage figures is published, then the
 * server is started with the front end's directory. The browser runs twice on the same page: once
 * to print the finished DOM, which is searched for texts and chart lines, and once to take a
 * screenshot. Without Chromium installed the test is skipped.
 */
#include "RemoteServerFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <unistd.h>

namespace {
const QString RouterUuid = QStringLiteral("1A1B1C1D-2222-4333-8444-55555555555E");
const QString PingUuid = QStringLiteral("0F0F0F0F-1E1E-4D2D-8C3C-4B4B4B4B4B4B");
const QString HiddenUuid = QStringLiteral("99999999-8888-4777-8666-555555555555");

// Headless Chromium with a throw-away profile; talks only to the given loopback address.
struct BrowserRun {
    // Stays at -1 when the browser does not finish in time.
    int exitCode = -1;
    QByteArray output;
    QString error;
};

// Runs the browser to its end and blocks meanwhile. An empty error means it finished with exit
// code 0; callers check that before they use output.
BrowserRun runChromium(const QString &executable, const QStringList &extra, const QString &url)
{
    QStringList arguments{QStringLiteral("--headless"),
                          QStringLiteral("--disable-gpu"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"),
                          QStringLiteral("--user-data-dir=") + TestSupport::tempPath(QStringLiteral("chromium-profile"))};
    // Chromium refuses to start as root with its sandbox on, which is the usual case in a
    // container.
    if (::geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    arguments << extra << url;
    QProcess browser;
    // The DOM dump comes from standard output, so the browser's own messages on standard error
    // must not mix with it.
    browser.setProcessChannelMode(QProcess::SeparateChannels);
    browser.start(executable, arguments);
    BrowserRun run;
    // Gives the browser 90 seconds. A browser that cannot be started ends up here too. After
    // kill() the second wait lets the process end before the QProcess is destroyed.
    if (!browser.waitForFinished(90000)) {
        browser.kill();
        browser.waitForFinished();
        run.error = QStringLiteral("chromium did not finish");
        return run;
    }
    run.exitCode = browser.exitCode();
    run.output = browser.readAllStandardOutput();
    // Only the last 2000 characters are kept, as the cause of a failure tends to be at the end.
    if (run.exitCode != 0)
        run.error = QString::fromLocal8Bit(browser.readAllStandardError()).right(2000);
    return run;
}
} // namespace

// Adds the search for Chromium and a set of made-up targets to the server fixture.
class WebFrontEnd : public RemoteServerFixture
{
protected:
    void SetUp() override
    {
        RemoteServerFixture::SetUp();
        chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        // A skip raised in SetUp() keeps the test body from running, so the tests can rely on
        // chromium being set.
        if (chromium.isEmpty())
            GTEST_SKIP() << "chromium is not installed (apt-get install chromium); the page is not checked in a browser";
    }

    // Publishes figures whose texts on the page are known beforehand. Call it before
    // startServer(), so that the page finds the data at its first request.
    void publishFakeTargets()
    {
        std::vector<double> down, up, latency;
        // 70 samples are more than the 60 the page draws, so the cut to the latest ones is covered
        // as well.
        for (int i = 0; i < 70; ++i) {
            down.push_back(150000 + 90000 * std::sin(i / 6.0));
            up.push_back(30000 + 20000 * std::cos(i / 5.0));
            latency.push_back(18000 + 9000 * std::sin(i / 4.0));
        }
        // The curves only give the chart a shape. The last sample of each is replaced by a fixed
        // value, because that is the figure the page shows as the latest.
        down.back() = 157286; // 153.6 KB/s
        up.back() = 40960;    // 40.0 KB/s
        latency.back() = 23400;
        RemoteSnapshot snapshot;
        RemoteTargetSnapshot router = bandwidthTarget(RouterUuid, QStringLiteral("Living-room router"));
        router.inDataArray = series(down);
        router.outDataArray = series(up);
        router.downloadColor = KTColor::rgb(0.1, 0.6, 0.3);
        router.uploadColor = KTColor::rgb(0.2, 0.4, 0.9);
        snapshot.targets.push_back(router);
        // The angle brackets are there to show that a description is escaped and does not become
        // an element.
        RemoteTargetSnapshot ping = latencyTarget(PingUuid, QStringLiteral("Internet <latency>"));
        ping.connectionQualityDataArray = series(latency, GraphDataArray::Latency);
        ping.latestLatencyColor = KTColor::rgb(0.9, 0.6, 0.1);
        ping.normalCongestionColor = KTColor::rgb(0.2, 0.7, 0.2);
        ping.status = 5;
        ping.errorMessage = QStringLiteral("No response");
        snapshot.targets.push_back(ping);
        // Goes through the same publish as the others; only its visible flag may keep it off the
        // page.
        RemoteTargetSnapshot hidden = bandwidthTarget(HiddenUuid, QStringLiteral("Hidden box"));
        hidden.visible = false;
        snapshot.targets.push_back(hidden);
        UsageMonitorFigures usage;
        usage.targetDescription = QStringLiteral("Living-room router");
        // 0.75 of a day is 18 hours, so this agrees with hoursRemaining and the page reads "12
        // days, 18 hours".
        usage.daysRemaining = 12.75f;
        usage.hoursRemaining = 18;
        // Units are powers of 1024: this gives "5.5 GB", while the 768 MB below stay under one GB
        // and are shown in MB.
        usage.currentAnytimeUsageDownloadBytes = 5.5 * 1024 * 1024 * 1024;
        usage.currentAnytimeUsageUploadBytes = 768.0 * 1024 * 1024;
        usage.maximumAnytimeQuotaBytes = 100.0 * 1024 * 1024 * 1024;
        snapshot.usageMonitor = usage;
        store->publish(std::move(snapshot));
        Configuration::set(Keys::UsageMonitorEnabled, true);
        Configuration::set(Keys::UsageMonitorQuotaType, qint64(0));
    }

    QString chromium;
};

TEST_F(WebFrontEnd, PageShowsTheVisibleTargetsTheirFiguresAndTheUsage)
{
    publishFakeTargets();
    startServer(QStringLiteral(CORVANE_WEB_FRONT_END_DIR));
    const QString page = url(QStringLiteral("/"));

    // The virtual time budget lets the page's scripts and timers run through 8 seconds of page
    // time before the DOM is printed, so requests made by the scripts have had their turn.
    const BrowserRun dom = runChromium(chromium, {QStringLiteral("--virtual-time-budget=8000"), QStringLiteral("--dump-dom")}, page);
    ASSERT_TRUE(dom.error.isEmpty()) << dom.error.toStdString();
    const QString html = QString::fromUtf8(dom.output);
    // Checked first, with the whole page in the message: if this mark is missing, the failures
    // below come from loading and not from single figures.
    EXPECT_TRUE(html.contains(QStringLiteral("data-loaded=\"true\""))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Living-room router")));
    // Descriptions are text, never markup.
    EXPECT_TRUE(html.contains(QStringLiteral("Internet &lt;latency&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("Hidden box")));
    // The server's own formatter gives the expected text. The page has to show the same wording as
    // the rest of the program, with 8 for bandwidth and 1 for latency.
    EXPECT_TRUE(html.contains(GraphDataArray::numberAsFormattedString(157286, 8))) << html.toStdString();
    EXPECT_TRUE(html.contains(GraphDataArray::numberAsFormattedString(40960, 8)));
    EXPECT_TRUE(html.contains(GraphDataArray::numberAsFormattedString(23400, 1)));
    EXPECT_TRUE(html.contains(QStringLiteral("No response")));
    EXPECT_TRUE(html.contains(QStringLiteral("5.5 GB")));
    EXPECT_TRUE(html.contains(QStringLiteral("768.0 MB")));
    EXPECT_TRUE(html.contains(QStringLiteral("100.0 GB")));
    EXPECT_TRUE(html.contains(QStringLiteral("12 days, 18 hours")));
    // Two bandwidth lines and one latency line of 60 samples each.
    EXPECT_EQ(html.count(QStringLiteral("<polyline")), 3);
    // Three lines but two marks: the two bandwidth lines belong to one target and share a chart.
    EXPECT_EQ(html.count(QStringLiteral("data-samples=\"60\"")), 2);

    const QString artefacts = QStringLiteral(CORVANE_TEST_ARTEFACT_DIR);
    QDir().mkpath(artefacts);
    const QString screenshot = artefacts + QStringLiteral("/remote-web-front-end.png");
    // A picture left by an earlier run would otherwise satisfy the size check below.
    QFile::remove(screenshot);
    const BrowserRun shot = runChromium(chromium,
                                        {QStringLiteral("--virtual-time-budget=8000"), QStringLiteral("--hide-scrollbars"),
                                         QStringLiteral("--window-size=1100,700"), QStringLiteral("--screenshot=") + screenshot},
                                        page);
    ASSERT_TRUE(shot.error.isEmpty()) << shot.error.toStdString();
    // Only shows that a picture of plausible size was written; its content is left for a person to
    // look at.
    EXPECT_GT(QFileInfo(screenshot).size(), 5000);
}
