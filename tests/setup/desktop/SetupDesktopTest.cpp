// The real program's first start from a fresh home, under Xvfb, driven with
// real clicks and keys, in networks the test makes (setup-lab.sh): behind a
// router running miniupnpd, the setup opens by itself, finds the router and
// tells whether it reports bandwidth; Finish stores the targets and settings
// of the user's choices and the program then polls the router. Without any
// gateway the search ends empty and the setup still finishes with this
// computer's own interface.

#include "AppProcess.h"
#include "Command.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"
#include "FirstTimeSetupSearchTiming.h"
#include "KnownTraffic.h"
#include "LLManager.h"
#include "PropertyList.h"
#include "QualityKeys.h"
#include "RateText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
const QString Root = QStringLiteral(CORVANE_SOURCE_ROOT);
const QString Binary = QStringLiteral(CORVANE_APP_BINARY);
const QString GatewayName = QStringLiteral("Corvane Setup Gateway");
const QString GatewayUdn = QStringLiteral("uuid:4d696e69-5550-6e50-5365-747570000024");
constexpr double WireBytes = KnownTraffic::WireBytes;
// The search's waits as the test sets them: a header time-out well below the default 15 s.
constexpr int TickMs = 1000;
constexpr int RefreshWaitMs = 2000;
constexpr int TimeoutMs = 8000;

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the user picks on the pages; each choice that differs from the
// page's initial state is one real key press on its check box.
struct Choices {
    const char *name;
    bool usage = true;
    bool dashboard = true;
    bool periodic = true;
    bool launch = true;
};

class SetupDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: it makes network namespaces and starts miniupnpd";
        QString missing;
        if (!DesktopSession::toolsAvailable(false, &missing))
            GTEST_SKIP() << "missing desktop tools: " << missing.toStdString();
        if (!Command::run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("command -v python3 && command -v miniupnpd")}).ok())
            GTEST_SKIP() << "needs python3 and miniupnpd";
        prefix = QStringLiteral("cv24p%1").arg(getpid());
        work = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/") + prefix;
        QString error;
        ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
    }

    void TearDown() override
    {
        traffic.stop();
        if (app)
            app->terminate();
        app.reset();
        desktop.stop();
        if (labUp)
            Command::run({QStringLiteral("sh"), labScript(), QStringLiteral("down"), prefix});
    }

    static QString labScript() { return Root + QStringLiteral("/tests/setup/desktop/setup-lab.sh"); }
    QString ns(const QString &name) const { return prefix + QStringLiteral("-") + name; }

    void makeLab(const QString &kind)
    {
        const Command::Result lab = Command::run({QStringLiteral("sh"), labScript(), QStringLiteral("up"), prefix, work, kind});
        ASSERT_TRUE(lab.ok()) << lab.output.toStdString();
        labUp = true;
    }

    std::string labLog(const QString &name) const
    {
        QFile file(work + QStringLiteral("/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(no " + name.toStdString() + ")";
    }

    // Datagrams of 1000 bytes at a fixed rate from a namespace to an address; the sender's id.
    int startTraffic(const QString &fromNs, const QString &address, int packetsPerSecond)
    {
        return traffic.start(ns(fromNs), {address}, packetsPerSecond);
    }

    // A fresh home: no targets and no setup done; only the search's waits,
    // the hop discovery's probe address (a stand-in in the provider's
    // namespace) and the poll interval are set.
    void startApp(const QString &name, bool freshHome = true)
    {
        home = work + QStringLiteral("/home-") + name;
        report = work + QStringLiteral("/window-") + name + QStringLiteral(".json");
        QFile::remove(report);
        AppProcess::Options options;
        options.binary = Binary;
        options.home = home;
        options.environment = desktop.environment();
        options.environment.insert(QStringLiteral("CORVANE_WINDOW_REPORT"), report);
        options.hasEnvironment = true;
        options.netns = ns(QStringLiteral("app"));
        options.arguments = {QStringLiteral("--log-to-stderr")};
        app = std::make_unique<AppProcess>(options);
        if (freshHome) {
            QDir(home).removeRecursively();
            QVariantMap settings{
                {FirstTimeSetupSearchTiming::TickIntervalKey, qint64(TickMs)},
                {FirstTimeSetupSearchTiming::RefreshWaitKey, qint64(RefreshWaitMs)},
                {FirstTimeSetupSearchTiming::TimeoutKey, qint64(TimeoutMs)},
                {QualityKeys::ConnectionQualityTracerouteAddress, QStringLiteral("10.124.3.2")},
                {Keys::RefreshInterval, qint64(1000)},
                // The dashboard logs what it shows after every refresh.
                {QStringLiteral("DashboardLogFigures"), true},
            };
            ASSERT_TRUE(QDir().mkpath(QFileInfo(app->settingsPath()).absolutePath()));
            ASSERT_TRUE(PropertyList::writeFileAtomically(app->settingsPath(), settings));
        }
        ASSERT_TRUE(app->start()) << app->logTail().toStdString();
    }

    // The setup window, which the program opens by itself.
    QString waitForSetup()
    {
        const QString window = desktop.waitForWindow(QStringLiteral("^Corvane Setup$"), 30000);
        if (!window.isEmpty()) {
            pause(500);
            focus(window);
        }
        return window;
    }

    void focus(const QString &window)
    {
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    QStringList lines() { return app->lines(); }

    // Waits for a line holding the text, written after line `from`; its index or -1.
    int waitForLog(const QString &text, int from, int timeoutMs = 15000)
    {
        int found = -1;
        app->waitFor(
            [&] {
                const QStringList all = lines();
                for (int i = from; i < all.size(); ++i)
                    if (all.at(i).contains(text)) {
                        found = i;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }

    // The setup's own lines ("First-time setup: …") with that prefix cut off.
    QStringList setupLines(const QString &kind)
    {
        QStringList out;
        const QString marker = QStringLiteral("First-time setup: ") + kind;
        for (const QString &line : lines()) {
            const int at = line.indexOf(marker);
            if (at >= 0)
                out << line.mid(at + marker.size()).trimmed();
        }
        return out;
    }

    // A real click on one of the setup's buttons, found by its place in the
    // window: Cancel at the bottom left, Previous and Next/Finish at the bottom right.
    void clickButton(const QString &window, const QString &which)
    {
        const QRect g = desktop.windowGeometry(window);
        ASSERT_TRUE(g.isValid());
        const int y = g.height() - 24;
        QPoint at;
        if (which == QLatin1String("next"))
            at = QPoint(g.width() - 55, y);
        else if (which == QLatin1String("previous"))
            at = QPoint(g.width() - 150, y);
        else
            at = QPoint(55, y);
        ASSERT_TRUE(desktop.clickInWindow(window, at));
    }

    // Next with a real click; true once the page's line was logged.
    bool next(const QString &window, const QString &page)
    {
        const int from = int(lines().size());
        clickButton(window, QStringLiteral("next"));
        return waitForLog(QStringLiteral("First-time setup: page ") + page, from, 5000) >= 0;
    }

    void key(const QString &keys)
    {
        desktop.key(keys);
        pause(400);
    }

    void shot(const QString &name, const QString &window) { desktop.screenshot(QStringLiteral("setup-") + name, window); }

    QVariantMap storedSettings() const { return PropertyList::readFile(app->settingsPath()).toMap(); }
    QVariantList storedTargets() const { return storedSettings().value(Keys::ConfigurationTargets).toList(); }

    static QStringList typesOf(const QVariantList &targets)
    {
        QStringList types;
        for (const QVariant &t : targets)
            types << t.toMap().value(Keys::TargetType).toString();
        return types;
    }

    QJsonArray tiles() const
    {
        QFile file(report);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("tiles")).toArray();
    }

    QJsonObject tile(const QString &uuid) const
    {
        for (const QJsonValue &t : tiles())
            if (t.toObject().value(QStringLiteral("uuid")).toString() == uuid)
                return t.toObject();
        return {};
    }

    // The tile's rates averaged over `samples` reports a second apart, once
    // the average lies in the range; false when it did not within the time.
    bool ratesSettleIn(const QString &uuid, const QString &field, double minimum, double maximum, double *average,
                       int samples = 5, int timeoutMs = 40000)
    {
        QList<double> rates;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const double rate = RateText::bytesPerSecond(tile(uuid).value(field).toString());
            if (rate >= 0)
                rates << rate;
            if (rates.size() > samples)
                rates.removeFirst();
            if (rates.size() == samples) {
                double sum = 0;
                for (double r : rates)
                    sum += r;
                *average = sum / samples;
                if (*average >= minimum && *average <= maximum)
                    return true;
            }
            app->waitFor([] { return false; }, 1000);
        }
        return false;
    }

    // The dashboard's newest router speeds (bytes per second in and out) from
    // its figures lines; -1 while it shows none.
    std::pair<double, double> dashboardRouterRates()
    {
        static const QRegularExpression router(QStringLiteral("Dashboard figures: .*router=(\\d+)/(\\d+)B/s"));
        const QStringList all = lines();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (!it->contains(QLatin1String("Dashboard figures: ")))
                continue;
            const QRegularExpressionMatch m = router.match(*it);
            return m.hasMatch() ? std::pair{m.captured(1).toDouble(), m.captured(2).toDouble()} : std::pair{-1.0, -1.0};
        }
        return {-1, -1};
    }

    // Goes through the pages with real input, makes the choices and finishes.
    void choosePagesAndFinish(const QString &window, const Choices &c, const QString &shotSuffix)
    {
        ASSERT_TRUE(next(window, QStringLiteral("bandwidthOptions"))) << app->logTail().toStdString();
        if (!c.usage)
            key(QStringLiteral("alt+t"));
        shot(QStringLiteral("bandwidthOptions") + shotSuffix, window);
        ASSERT_TRUE(next(window, QStringLiteral("internetDashboardOptions")));
        if (!c.dashboard)
            key(QStringLiteral("alt+e"));
        else if (!c.periodic)
            key(QStringLiteral("alt+q"));
        shot(QStringLiteral("internetDashboardOptions") + shotSuffix, window);
        ASSERT_TRUE(next(window, QStringLiteral("finish")));
        if (!c.launch)
            key(QStringLiteral("alt+s"));
        shot(QStringLiteral("finish") + shotSuffix, window);
        const int from = int(lines().size());
        clickButton(window, QStringLiteral("next")); // Finish
        ASSERT_GE(waitForLog(QStringLiteral("First-time setup: finished"), from, 10000), 0) << app->logTail().toStdString();
        ASSERT_TRUE(desktop.waitForWindowGone(window, 10000));
    }

    // The dashboard's part of the stored list and settings, starting at `first`.
    void expectDashboard(const QVariantMap &s, const QVariantList &targets, int first)
    {
        const auto uuidAt = [&](int i) { return targets.value(i).toMap().value(Keys::TargetUuid).toString(); };
        EXPECT_TRUE(s.value(Keys::DashboardEnabled).toBool());
        EXPECT_EQ(s.value(Keys::DashboardLocalInterfaceCTUuid).toString(), uuidAt(first));
        EXPECT_EQ(s.value(Keys::DashboardLocalNetworkCTUuid).toString(), uuidAt(first + 1));
        EXPECT_EQ(s.value(Keys::DashboardISPCTUuid).toString(), uuidAt(first + 2));
        const QStringList names{QStringLiteral("Google"), QStringLiteral("CloudFlare"), QStringLiteral("NetFlix")};
        const QStringList nameKeys{Keys::DashboardInternet1Name, Keys::DashboardInternet2Name, Keys::DashboardInternet3Name};
        const QStringList uuidKeys{Keys::DashboardInternet1CTUuid, Keys::DashboardInternet2CTUuid,
                                   Keys::DashboardInternet3CTUuid};
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(s.value(nameKeys.at(e)).toString(), names.at(e));
            EXPECT_EQ(s.value(uuidKeys.at(e)).toString(), uuidAt(first + 3 + e));
            EXPECT_EQ(targets.value(first + 3 + e).toMap().value(Keys::TargetDescription).toString(),
                      QStringLiteral("ISP to ") + names.at(e));
        }
        const QVariantMap provider = targets.value(first + 2).toMap();
        EXPECT_EQ(provider.value(Keys::TargetDescription).toString(), QStringLiteral("Router to ISP"));
        EXPECT_EQ(provider.value(Keys::ViewMode).toLongLong(), 1);
        EXPECT_TRUE(provider.value(Keys::ShowInMenubar).toBool());
        EXPECT_EQ(targets.value(first + 1).toMap().value(Keys::TargetDescription).toString(), QStringLiteral("Mac to Router"));
        EXPECT_TRUE(targets.value(first).toMap().value(Keys::TargetDescription).toString().startsWith(QStringLiteral("This Mac ('")));
    }

    bool launchAtLoginEntryExists() const
    {
        return QFile::exists(home + QStringLiteral("/config/autostart/") + LLManager::HelperIdentifier +
                             QStringLiteral(".desktop"));
    }

    DesktopSession desktop;
    std::unique_ptr<AppProcess> app;
    KnownTraffic traffic;
    QString prefix;
    QString work;
    QString home;
    QString report;
    bool labUp = false;
};

} // namespace

// Behind a UPnP router with known WAN traffic, for a table of choices: the
// setup opens by itself, the search lists the router with its counts and
// reporting state, Finish stores what was chosen, and the program then
// shows the router's rates following the traffic. A restart adds nothing.
TEST_F(SetupDesktopTest, BehindAUpnpRouter)
{
    makeLab(QStringLiteral("gateway"));
    // Known WAN traffic both ways: 200 datagrams a second from the provider to the
    // router's WAN side (its download), 100 a second from this computer out through it.
    int download = startTraffic(QStringLiteral("isp"), QStringLiteral("10.124.2.1"), 200);
    startTraffic(QStringLiteral("app"), QStringLiteral("10.124.2.2"), 100);

    const std::vector<Choices> cases{
        {"defaults"},
        {"nothing but the router", false, false, false, false},
        {"dashboard without the periodic test", true, true, false, true},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        const Choices &c = cases.at(n);
        SCOPED_TRACE(c.name);
        const bool first = n == 0;
        const QString suffix = first ? QString() : QStringLiteral("-case%1").arg(n);
        startApp(QStringLiteral("case%1").arg(n));
        if (HasFatalFailure())
            return;
        const QString window = waitForSetup();
        ASSERT_FALSE(window.isEmpty()) << app->logTail().toStdString() << desktop.logTail().toStdString();
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        ASSERT_GE(waitForLog(QStringLiteral("First-time setup: page intro"), 0), 0);
        if (first)
            shot(QStringLiteral("intro"), window);

        // ---- The router search ----
        ASSERT_TRUE(next(window, QStringLiteral("searchingForRouters"))) << app->logTail().toStdString();
        EXPECT_GE(waitForLog(QStringLiteral("First-time setup: count \"1 router found, 1 reporting bandwidth.\""), 0, 30000), 0)
            << app->logTail().toStdString() << labLog(QStringLiteral("miniupnpd.log"));
        EXPECT_GE(waitForLog(QStringLiteral("First-time setup: selected router ") + GatewayName, 0, 5000), 0);
        EXPECT_GE(waitForLog(QStringLiteral("First-time setup: router row 0: ") + GatewayName +
                                 QStringLiteral(", Reporting Bandwidth"),
                             0, 15000),
                  0);
        if (first)
            shot(QStringLiteral("searchingForRouters"), window);
        EXPECT_GE(waitForLog(QStringLiteral("First-time setup: header \"Search complete\""), 0, TimeoutMs + 8000), 0);
        EXPECT_GE(sinceOpen.elapsed(), TimeoutMs - 1500) << "the header changes at the search's time-out, not before";
        // The count line only ever grew towards one reporting router.
        const QStringList counts = setupLines(QStringLiteral("count "));
        ASSERT_FALSE(counts.isEmpty());
        // (The program's UPnP controller may have found the router before the page's first tick.)
        const QStringList growing{QStringLiteral("\"0 routers found.\""),
                                  QStringLiteral("\"1 router found, 0 reporting bandwidth.\""),
                                  QStringLiteral("\"1 router found, 1 reporting bandwidth.\"")};
        EXPECT_EQ(counts.last(), growing.last()) << counts.join(QLatin1Char('|')).toStdString();
        for (int i = 0; i < counts.size(); ++i)
            EXPECT_TRUE(growing.contains(counts.at(i)) && (i == 0 || growing.indexOf(counts.at(i)) > growing.indexOf(counts.at(i - 1))))
                << counts.join(QLatin1Char('|')).toStdString();
        // One row only, however many searches the gateway answered: waiting, then reporting.
        const QStringList rows = setupLines(QStringLiteral("router row "));
        EXPECT_EQ(rows.value(0), QStringLiteral("0: ") + GatewayName + QStringLiteral(", waiting"));
        for (const QString &row : rows)
            EXPECT_TRUE(row.startsWith(QStringLiteral("0: "))) << row.toStdString();
        if (first)
            shot(QStringLiteral("searchingForRouters-complete"), window);

        // ---- The choices and Finish ----
        choosePagesAndFinish(window, c, suffix);
        if (HasFatalFailure())
            return;
        const QVariantMap s = storedSettings();
        const QVariantList targets = storedTargets();
        QStringList expectedTypes{QStringLiteral("upnp")};
        if (c.dashboard)
            expectedTypes << QStringLiteral("local") << QStringLiteral("connectionquality")
                          << QStringLiteral("connectionquality") << QStringLiteral("connectionquality")
                          << QStringLiteral("connectionquality") << QStringLiteral("connectionquality");
        ASSERT_EQ(typesOf(targets), expectedTypes);
        const QVariantMap router = targets.first().toMap();
        const QString routerUuid = router.value(Keys::TargetUuid).toString();
        EXPECT_EQ(router.value(Keys::UpnpDeviceUuid).toString(), GatewayUdn);
        EXPECT_EQ(router.value(Keys::TargetDescription).toString(), GatewayName);
        EXPECT_TRUE(router.value(Keys::ShowInMenubar).toBool());
        EXPECT_TRUE(router.value(Keys::UpnpDeviceXmlLocation).toString().startsWith(QStringLiteral("http://10.124.1.1:")));
        EXPECT_EQ(s.value(Keys::InternetGatewayTargetUuid).toString(), routerUuid);
        EXPECT_EQ(s.value(Keys::UsageMonitorEnabled).toBool(), c.usage);
        EXPECT_EQ(s.value(Keys::UsageMonitorConfigurationTargetUuid).toString(), c.usage ? routerUuid : QString());
        if (c.dashboard)
            expectDashboard(s, targets, 1);
        else
            EXPECT_FALSE(s.value(Keys::DashboardEnabled).toBool());
        EXPECT_EQ(s.value(Keys::DashboardPeriodicNetworkQualityEnabled).toBool(), c.dashboard && c.periodic);
        EXPECT_EQ(launchAtLoginEntryExists(), c.launch);
        EXPECT_TRUE(s.value(Keys::HasSetPreferences).toBool());

        // ---- The program polls the router: its rates follow the WAN traffic ----
        double down = 0, up = 0;
        EXPECT_TRUE(ratesSettleIn(routerUuid, QStringLiteral("downRate"), 200 * WireBytes * 0.75, 200 * WireBytes * 1.3, &down))
            << down << "\n" << QJsonDocument(tile(routerUuid)).toJson().toStdString() << app->logTail().toStdString();
        EXPECT_TRUE(ratesSettleIn(routerUuid, QStringLiteral("upRate"), 100 * WireBytes * 0.75, 100 * WireBytes * 1.3, &up))
            << up;
        if (c.dashboard) {
            // The dashboard shows the router's speeds too, from the targets the setup made.
            std::pair<double, double> shown;
            EXPECT_TRUE(app->waitFor(
                [&] {
                    shown = dashboardRouterRates();
                    return shown.first > 200 * WireBytes * 0.6 && shown.first < 200 * WireBytes * 1.5 &&
                           shown.second > 100 * WireBytes * 0.6 && shown.second < 100 * WireBytes * 1.5;
                },
                20000))
                << shown.first << "/" << shown.second;
        }
        if (first) {
            shot(QStringLiteral("main-window-after"), {});

            // A quarter of the download: the shown rate follows within a few polls.
            traffic.stop(download);
            download = startTraffic(QStringLiteral("isp"), QStringLiteral("10.124.2.1"), 50);
            EXPECT_TRUE(ratesSettleIn(routerUuid, QStringLiteral("downRate"), 50 * WireBytes * 0.6, 50 * WireBytes * 1.5, &down,
                                      3, 20000))
                << down;
            traffic.stop(download);
            download = startTraffic(QStringLiteral("isp"), QStringLiteral("10.124.2.1"), 200);

            // ---- A restart, even one that lost the completed-setup mark, duplicates nothing ----
            const QVariantList before = storedTargets();
            EXPECT_GE(app->terminate(), 0);
            QVariantMap lost = PropertyList::readFile(app->settingsPath()).toMap();
            lost.remove(Keys::HasSetPreferences);
            ASSERT_TRUE(PropertyList::writeFileAtomically(app->settingsPath(), lost));
            startApp(QStringLiteral("case0"), false);
            ASSERT_TRUE(app->waitForLine(QStringLiteral("Corvane: monitoring started"), 30000)) << app->logTail().toStdString();
            EXPECT_TRUE(app->waitFor([&] { return !tile(routerUuid).isEmpty(); }, 20000));
            EXPECT_TRUE(desktop.windowsNamed(QStringLiteral("^Corvane Setup$")).isEmpty());
            EXPECT_TRUE(setupLines(QStringLiteral("page ")).isEmpty()) << "the setup did not open again";
            EXPECT_EQ(storedTargets(), before);

        }
        EXPECT_GE(app->terminate(), 0);
        app.reset();
    }
}

// In a network without any gateway the search ends with nothing found and
// the setup still finishes with this computer's own interface, whose rates
// the program then shows.
TEST_F(SetupDesktopTest, WithoutAnyGateway)
{
    makeLab(QStringLiteral("nogateway"));
    startTraffic(QStringLiteral("app"), QStringLiteral("10.124.1.1"), 100);
    startApp(QStringLiteral("nogateway"));
    if (HasFatalFailure())
        return;
    const QString window = waitForSetup();
    ASSERT_FALSE(window.isEmpty()) << app->logTail().toStdString();
    ASSERT_TRUE(next(window, QStringLiteral("searchingForRouters"))) << app->logTail().toStdString();
    ASSERT_GE(waitForLog(QStringLiteral("First-time setup: header \"Search complete\""), 0, TimeoutMs + 8000), 0);
    // A few more ticks: still nothing.
    app->waitFor([] { return false; }, 3 * TickMs);
    EXPECT_EQ(setupLines(QStringLiteral("count ")), QStringList{QStringLiteral("\"0 routers found.\"")});
    EXPECT_TRUE(setupLines(QStringLiteral("router row ")).isEmpty());
    EXPECT_TRUE(setupLines(QStringLiteral("selected router ")).isEmpty());
    shot(QStringLiteral("searchingForRouters-no-gateway"), window);

    choosePagesAndFinish(window, Choices{"defaults"}, QStringLiteral("-no-gateway"));
    if (HasFatalFailure())
        return;
    const QVariantMap s = storedSettings();
    const QVariantList targets = storedTargets();
    ASSERT_EQ(typesOf(targets), (QStringList{QStringLiteral("local"), QStringLiteral("connectionquality"),
                                             QStringLiteral("connectionquality"), QStringLiteral("connectionquality"),
                                             QStringLiteral("connectionquality"), QStringLiteral("connectionquality")}));
    expectDashboard(s, targets, 0);
    // No router and no stored gateway: the gateway and the usage monitor's settings are not written.
    EXPECT_FALSE(s.contains(Keys::InternetGatewayTargetUuid));
    EXPECT_FALSE(s.contains(Keys::UsageMonitorEnabled));
    EXPECT_FALSE(s.contains(Keys::UsageMonitorConfigurationTargetUuid));
    EXPECT_TRUE(s.value(Keys::DashboardPeriodicNetworkQualityEnabled).toBool());
    EXPECT_TRUE(launchAtLoginEntryExists());

    // This computer's interface is polled: its upload follows the traffic sent to the router's address.
    const QString local = targets.first().toMap().value(Keys::TargetUuid).toString();
    double up = 0;
    EXPECT_TRUE(ratesSettleIn(local, QStringLiteral("upRate"), 100 * WireBytes * 0.75, 100 * WireBytes * 1.3, &up))
        << up << "\n" << QJsonDocument(tile(local)).toJson().toStdString() << app->logTail().toStdString();
    shot(QStringLiteral("main-window-no-gateway"), {});
}

// Cancel ends the router search: the program's SSDP searches, counted by a
// rule on its namespace's interface, come every tick while the router page
// searches and stop with Cancel, while the program keeps running.
TEST_F(SetupDesktopTest, CancelEndsTheRouterSearch)
{
    makeLab(QStringLiteral("gateway"));
    const QString appNs = ns(QStringLiteral("app"));
    const auto nft = [&](const QString &rule) {
        return Command::run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), appNs,
                             QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("nft ") + rule});
    };
    const Command::Result made = nft(QStringLiteral(
        "'add table inet cvssdp; add chain inet cvssdp out { type filter hook output priority 0; }; "
        "add rule inet cvssdp out oifname \"eth0\" udp dport 1900 counter'"));
    ASSERT_TRUE(made.ok()) << made.output.toStdString();
    // SSDP searches the program sent out of its interface so far.
    const auto searches = [&]() -> int {
        static const QRegularExpression packets(QStringLiteral("packets (\\d+)"));
        const QRegularExpressionMatch m = packets.match(nft(QStringLiteral("list chain inet cvssdp out")).output);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };

    startApp(QStringLiteral("cancel"));
    if (HasFatalFailure())
        return;
    const QString window = waitForSetup();
    ASSERT_FALSE(window.isEmpty()) << app->logTail().toStdString();
    ASSERT_TRUE(next(window, QStringLiteral("searchingForRouters"))) << app->logTail().toStdString();
    ASSERT_GE(waitForLog(QStringLiteral("First-time setup: count \"1 router found"), 0, 20000), 0) << app->logTail().toStdString();
    const int searching = searches();
    ASSERT_TRUE(app->waitFor([&] { return searches() >= searching + 3; }, 8 * TickMs))
        << "the router page searches every tick: " << searches() - searching;
    shot(QStringLiteral("searchingForRouters-before-cancel"), window);

    const int from = int(lines().size());
    clickButton(window, QStringLiteral("cancel"));
    ASSERT_TRUE(desktop.waitForWindowGone(window, 10000));
    EXPECT_GE(waitForLog(QStringLiteral("First-time setup: search stopped"), from, 5000), 0);
    // One search may already have been on its way when Cancel came; none after it, over eight ticks.
    const int atCancel = searches() + 1;
    EXPECT_FALSE(app->waitFor([&] { return searches() > atCancel; }, 8 * TickMs))
        << "SSDP searches after Cancel: " << searches() - atCancel;
    EXPECT_TRUE(app->isRunning()) << app->logTail().toStdString();
    EXPECT_TRUE(storedTargets().isEmpty());
    shot(QStringLiteral("after-cancel"), {});
}
