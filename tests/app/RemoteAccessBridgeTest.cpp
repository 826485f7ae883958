// Remote access inside the application: the controller publishes a snapshot
// after each tick only while the server runs, and a start publishes at once.
#include "AppController.h"
#include "AppServices.h"
#include "AttributedTextField.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "KTCollectionSummaryView.h"
#include "KTCollectionViewController.h"
#include "KTCollectionViewItem.h"
#include "KTDataLog.h"
#include "KTMetadataStore.h"
#include "KTUsageMonitorViewController.h"
#include "KTUsageTotals.h"
#include "LogCapture.h"
#include "MainWindowServices.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "MonotonicClock.h"
#include "PreferenceChoices.h"
#include "RemoteAccessBridge.h"
#include "RemoteSnapshotStore.h"
#include "ScriptedCounterTarget.h"
#include "StatusItemBandwidthView.h"
#include "StatusItemSuperview.h"
#include "UsageAccountingServices.h"
#include "UsageClock.h"
#include "UsageServices.h"
#include "VQWebServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {
// Serves both as the stored target's uuid and as the last path segment of the API requests, so the
// setting and the queries name the same target.
const QString RouterUuid = QStringLiteral("5E5E5E5E-1111-4222-8333-444444444444");

// Port 0 lets the system choose an unused port. The probe stops listening when it goes out of
// scope, so the number is merely likely to be free afterwards; start() copes when another process
// takes it first.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Fetches through a separate curl process, and the calling thread blocks in the wait, so the
// server has to answer without this thread's event loop. A refused connection, a timeout or a body
// that is no JSON object comes back as an empty object, which callers see as missing fields.
QJsonObject getJson(quint16 port, const QString &path)
{
    QProcess curl;
    // The proxy exception keeps a proxy set in the environment from taking the loopback request.
    // Curl's own limit of 5 seconds lies below the 10 seconds waited for the process, so a slow
    // answer ends curl by itself.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                        QStringLiteral("--max-time"), QStringLiteral("5"),
                                        QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    curl.waitForFinished(10000);
    return QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
}

// The fields of one CSV line (quoted fields with doubled inner quotes).
QStringList parseCsvLine(const QByteArray &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(line);
    // Walks the line once with a flag for being inside quotes. The line "a ""b"", c",7 gives two
    // fields: a "b", c and then 7, because the comma inside the quotes is kept as text.
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one; skipping the second keeps
            // it from closing the field. The length check comes first so that at(i + 1) stays
            // inside the text.
            if (ch == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += ch;
                ++i;
            } else if (ch == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == QLatin1Char('"')) {
            quoted = true;
        } else if (ch == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else {
            field += ch;
        }
    }
    // No comma follows the last field, so it is added after the loop. An empty line therefore
    // gives one empty field, not an empty list.
    fields << field;
    return fields;
}

// The unit of a rate text ("976.6 Kb/s" gives "Kb/s").
QString unitOf(const QString &text) { return text.section(QLatin1Char(' '), -1); }
} // namespace

// Runs a real AppController whose web server is a RemoteAccessBridge, over one scripted target.
// SetUp() stores makers and settings but builds nothing, so a test can still change them before it
// calls start(). Tests then add samples to the target, call pollTickDidFinish() themselves and
// read the result over HTTP or from the bridge's snapshots.
class RemoteAccessBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppServices::setUpnpControllerProvider([]() -> UPnPController * { return nullptr; });
        // The concrete type matters: start() gets the server back from the controller and casts it
        // to RemoteAccessBridge to reach started() and snapshots().
        AppServices::setRemoteServerMaker([] { return std::make_unique<RemoteAccessBridge>(); });
        MonitoredTargetFactory::registerKind(QStringLiteral("local"),
                                             [] { return std::make_unique<ScriptedCounterTarget>(); });
        // The server reads the port from the setting and getJson() gets it from this member, so
        // the two have to change together.
        port = freePort();
        Configuration::set(Keys::RemotePort, qint64(port));
        // getJson() sends no credentials, so the server must answer without them.
        Configuration::set(Keys::RemoteAuthenticationEnabled, false);
        // The tests expect exact rates, such as 22000000 - 15000000 = 7000000 in one second, so
        // earlier samples must not be averaged in.
        Configuration::set(Keys::SmoothingIntervals, qint64(0));
        // Ticks far apart: the test publishes through the controller itself.
        Configuration::set(Keys::RefreshInterval, qint64(600000));
        // The type has to match the kind registered above, and the uuid is what the tests look the
        // target up by.
        Configuration::set(Keys::ConfigurationTargets,
                           QVariantList{QVariantMap{{Keys::TargetType, QStringLiteral("local")},
                                                    {Keys::TargetDescription, QStringLiteral("Router")},
                                                    {Keys::TargetUuid, RouterUuid},
                                                    {Keys::TargetEnabled, true},
                                                    {Keys::ViewMode, qint64(0)}}});
        Configuration::set(Keys::HasSetPreferences, true);
    }
    void TearDown() override
    {
        // The controller goes first, while the kind and the services it was built with are still
        // registered. The spin gives events it left behind a turn before the makers are reset.
        controller.reset();
        TestSupport::spin(50);
        MonitoredTargetFactory::unregisterKind(QStringLiteral("local"));
        AppServices::resetToDefaults();
        MainWindowServices::resetToDefaults();
        MonitoredTargetServices::resetToDefaults();
        UsageServices::resetToDefaults();
        // Settings outlive the fixture, so an empty value clears these keys before another test in
        // the same process reads them.
        for (const QString &key :
             {Keys::ConfigurationTargets, Keys::HasSetPreferences, Keys::RemoteEnabled, Keys::RemotePort,
              Keys::RefreshInterval, Keys::SmoothingIntervals, Keys::UsageMonitorEnabled,
              Keys::UsageMonitorShowInMainView, Keys::UsageMonitorQuotaType, Keys::UsageMonitorAutoReset,
              Keys::UsageMonitorAnytimeQuota, Keys::UsageMonitorUploadsCounted, Keys::InternetGatewayTargetUuid,
              Keys::GraphUnits})
            Configuration::set(key, QVariant());
    }
    // Launches the controller and fills the controller and bridge members. With remote access off
    // the first attempt is enough, as there is no port to lose; otherwise an attempt counts only
    // once the bridge reports that it started. Settings and makers have to be in place before this
    // call.
    void start(bool remoteEnabled, std::optional<bool> withTray = std::nullopt)
    {
        Configuration::set(Keys::RemoteEnabled, remoteEnabled);
        // The free port is probed before the server binds it: a test running
        // beside this one may take it in between, and then another is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            controller = std::make_unique<AppController>();
            // Set before the launch calls, so that the choice holds while the controller starts
            // up. An empty optional leaves the decision to the desktop.
            controller->setHasTrayForTesting(withTray);
            controller->applicationWillFinishLaunching();
            controller->applicationDidFinishLaunching();
            bridge = dynamic_cast<RemoteAccessBridge *>(controller->webServer());
            ASSERT_NE(bridge, nullptr);
            if (!remoteEnabled || bridge->started())
                return;
            // The bridge belongs to the controller, so the raw pointer is dropped before its owner
            // is destroyed.
            bridge = nullptr;
            controller.reset();
            TestSupport::spin(50);
            // The new port goes into the member and the setting, so the next attempt binds the
            // port that getJson() will ask.
            port = freePort();
            Configuration::set(Keys::RemotePort, qint64(port));
        }
    }
    // Asks the server anew at each call, so it returns what has been published and not what the
    // target's arrays hold at that moment. A failed request looks like an empty array.
    QJsonArray graphRows() const
    {
        return getJson(port, QStringLiteral("/api/v1/latestGraphData/") + RouterUuid)
            .value(QStringLiteral("graphData"))
            .toArray();
    }

    LogCapture log;
    // Holds the metadata file of the usage test and is deleted together with the fixture.
    QTemporaryDir metadataDir;
    quint16 port = 0;
    std::unique_ptr<AppController> controller;
    // Not owned: it points at the controller's web server and is valid as long as that controller
    // lives.
    RemoteAccessBridge *bridge = nullptr;
};

TEST_F(RemoteAccessBridgeTest, AStartPublishesAtOnceAndEachTickAfterIsShownByTheNextRequest)
{
    start(true);
    ASSERT_TRUE(bridge->started());
    // No tick has been waited for: the start published the targets itself.
    const QJsonArray targets =
        getJson(port, QStringLiteral("/api/v1/configuration")).value(QStringLiteral("monitoredTargets")).toArray();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.at(0).toObject().value(QStringLiteral("uuid")).toString(), RouterUuid);

    const std::shared_ptr<MonitoredTarget> router = controller->monitoredTargetForUuid(RouterUuid);
    ASSERT_TRUE(router);
    // Later checks compare with this count instead of zero, so they hold whatever the start has
    // already put into the graph.
    const qsizetype before = graphRows().size();
    // Samples arrive as the poll adds them; the tick publishes; the next request shows them.
    const quint64 delta = 1000000000ull;
    quint64 now = MonotonicClock::nowNanoseconds();
    // These are running counters, not rates. One second apart they give 5000000 and 7000000 bytes
    // a second in, and 1000000 and 3000000 out.
    const qint64 in[] = {10000000, 15000000, 22000000};
    const qint64 out[] = {1000000, 2000000, 5000000};
    // The time moves on after both series have their sample, so in and out share the same instants
    // and stay in step.
    for (int i = 0; i < 3; ++i, now += delta) {
        router->inDataArray()->add(in[i], true, &delta, &now, 1.0);
        router->outDataArray()->add(out[i], true, &delta, &now, 1.0);
    }
    EXPECT_EQ(graphRows().size(), before) << "documents change only at a tick";
    // Stands in for the end of a poll; the timer's own interval of 600000 ms is far too long to
    // interfere.
    controller->pollTickDidFinish();
    const QJsonArray after = graphRows();
    ASSERT_GT(after.size(), before);
    // Row 0 is the newest sample: 22000000 - 15000000 = 7000000 in and 5000000 - 2000000 = 3000000
    // out, over one second.
    EXPECT_EQ(after.at(0).toObject().value(QStringLiteral("inBandwidth")).toDouble(), 7000000.0);
    EXPECT_EQ(after.at(0).toObject().value(QStringLiteral("outBandwidth")).toDouble(), 3000000.0);
}

TEST_F(RemoteAccessBridgeTest, NothingIsPublishedWhileRemoteAccessIsOff)
{
    start(false);
    ASSERT_FALSE(bridge->started());
    // The comparisons below are between pointers: the same pointer after a tick means that no new
    // snapshot was published. Holding this reference keeps the object alive, so a later snapshot
    // can't reuse its address and pass as the same one.
    const std::shared_ptr<const RemoteSnapshot> initial = bridge->snapshots()->current();
    controller->pollTickDidFinish();
    controller->pollTickDidFinish();
    EXPECT_EQ(bridge->snapshots()->current(), initial);
    EXPECT_TRUE(initial->targets.empty());

    // Turning it on publishes once, at the start.
    bridge->start();
    ASSERT_TRUE(bridge->started());
    EXPECT_NE(bridge->snapshots()->current(), initial);
    EXPECT_EQ(bridge->snapshots()->current()->targets.size(), 1u);
    // The snapshot is checked in memory above and here as the server hands it out, so both ends of
    // the path are covered.
    EXPECT_EQ(getJson(port, QStringLiteral("/api/v1/configuration")).value(QStringLiteral("monitoredTargets")).toArray().size(), 1);

    // A stop leaves the last snapshot in place, and the tick after it must not replace it.
    bridge->stop();
    const std::shared_ptr<const RemoteSnapshot> last = bridge->snapshots()->current();
    controller->pollTickDidFinish();
    EXPECT_EQ(bridge->snapshots()->current(), last);
}

// The usage document says what the usage monitor shows, filled by the
// controller from the monitor itself: its figures while the window's strip or
// the tray shows the usage, only "usageMonitorEnabled" false while neither does.
TEST_F(RemoteAccessBridgeTest, TheUsageDocumentReportsWhatTheUsageMonitorShows)
{
    // The usage accounting and the usage monitor strip of the running program,
    // over the program's metadata store in a directory of the test's.
    ASSERT_TRUE(metadataDir.isValid());
    const QString metadataPath = metadataDir.filePath(QStringLiteral("Metadata.plist"));
    // The path is captured by value because the maker runs later, once the controller asks for its
    // metadata store.
    AppServices::setMetadataMaker([metadataPath] { return std::make_unique<KTMetadataStore>(metadataPath, KTMetadataStore::Clock(), 0); });
    registerUsageAccountingServices();
    MainWindowServices::setUsageMonitorMaker(
        [](int quotaType) { return std::make_unique<KTUsageMonitorViewController>(quotaType); });
    Configuration::set(Keys::UsageMonitorEnabled, true);
    // Quota type 0 is the one the document names "anytime".
    Configuration::set(Keys::UsageMonitorQuotaType, qint64(0));
    // The quota is stored as text in gibibytes: "10.0" has to appear in the document as 10 *
    // 1073741824 = 10737418240 bytes.
    Configuration::set(Keys::UsageMonitorAnytimeQuota, QStringLiteral("10.0"));
    Configuration::set(Keys::UsageMonitorUploadsCounted, true);
    Configuration::set(Keys::InternetGatewayTargetUuid, RouterUuid);
    start(true);
    ASSERT_TRUE(bridge->started());
    const std::shared_ptr<MonitoredTarget> router = controller->monitoredTargetForUuid(RouterUuid);
    ASSERT_TRUE(router);
    // The test writes its figures straight into the target's totals, so it needs neither samples
    // nor elapsed time to reach a given usage.
    const std::shared_ptr<KTUsageTotals> totals = KTUsageTotals::from(router->totals());
    ASSERT_TRUE(totals);
    constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

    // The columns shown and published differ in the tray-only case, where no strip is in the
    // window but the figures are still served. An unreachable or hidden target suppresses both,
    // although both display settings are on. The last case repeats the first one's settings to
    // show that the figures come back.
    const struct {
        const char *name;
        bool showInMainView;
        bool showInTray;
        bool autoReset;
        bool unreachable;
        bool hidden;
        bool shown;     // the strip is in the window
        bool published; // the document carries the figures
    } cases[] = {
        {"shown, automatic reset", true, true, true, false, false, true, true},
        {"shown, no automatic reset", true, true, false, false, false, true, true},
        {"shown in the tray only", false, true, true, false, false, false, true},
        {"shown nowhere", false, false, true, false, false, false, false},
        {"target unreachable", true, true, true, true, false, false, false},
        {"target hidden", true, true, true, false, true, false, false},
        {"shown again", true, true, true, false, false, true, true},
    };
    double downloadGiB = 1.0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Configuration::set(Keys::UsageMonitorShowInMainView, c.showInMainView);
        Configuration::set(Keys::UsageMonitorShowInMenuBar, c.showInTray);
        Configuration::set(Keys::UsageMonitorAutoReset, c.autoReset);
        // The scripted target looks this value up whenever it is asked, so the change takes effect
        // without building a new target.
        router->configuration()->setValue(QStringLiteral("ScriptedUnreachable"), c.unreachable);
        router->configuration()->setValue(Keys::HideAlways, c.hidden);
        // Each case gets a figure of its own, from 2 GiB in the first to 8 GiB in the last, so a
        // document left from an earlier case can't pass.
        downloadGiB += 1.0;
        totals->setAnytimeInBytes(downloadGiB * GiB);
        totals->setAnytimeOutBytes(0.5 * GiB);
        // A layout rebuilds the strip from the settings and the target's state.
        KTCollectionViewController *main = controller->mainViewController();
        main->layoutViews();
        ASSERT_EQ(main->usageMonitorViewHeight() > 0, c.shown) << "the strip itself";
        // The server answers from the last snapshot, so the tick has to come after the changes and
        // before the request.
        controller->pollTickDidFinish();

        const QJsonObject document = getJson(port, QStringLiteral("/api/v1/usageMonitorData"));
        if (!c.published) {
            // The whole object is compared, so no figure may remain beside the flag.
            EXPECT_EQ(document, QJsonObject({{QStringLiteral("usageMonitorEnabled"), false}}));
            continue;
        }
        EXPECT_EQ(document.value(QStringLiteral("usageMonitorEnabled")), QJsonValue(true));
        EXPECT_EQ(document.value(QStringLiteral("usageMonitorTargetDescription")).toString(), QStringLiteral("Router"));
        EXPECT_EQ(document.value(QStringLiteral("quotaType")).toString(), QStringLiteral("anytime"));
        EXPECT_EQ(document.value(QStringLiteral("currentAnytimeUsageDownloadBytes")).toDouble(), downloadGiB * GiB);
        EXPECT_EQ(document.value(QStringLiteral("currentAnytimeUsageUploadBytes")).toDouble(), 0.5 * GiB);
        EXPECT_EQ(document.value(QStringLiteral("maximumAnytimeQuotaBytes")).toDouble(), 10.0 * GiB);
        EXPECT_FALSE(document.contains(QStringLiteral("currentPeakUsageDownloadBytes")));
        const double days = document.value(QStringLiteral("daysRemaining")).toDouble();
        const double hours = document.value(QStringLiteral("hoursRemaining")).toDouble();
        if (c.autoReset) {
            EXPECT_GT(days, 0.0);
            EXPECT_LE(days, 31.0);
            // The days carry a fraction and the hours repeat that fraction: 12.25 days left means
            // 0.25 * 24 = 6 hours.
            EXPECT_NEAR(hours, 24.0 * (days - std::floor(days)), 0.01);
        } else {
            EXPECT_EQ(days, -1.0) << "no automatic reset";
            EXPECT_GE(hours, 0.0) << "the hours part of the time left stays";
            EXPECT_LE(hours, 24.0);
        }
    }
}

// The rate unit the user chose in the preferences is the one every place
// shows: the tiles, the tray, the JSON API, the data log's header and values
// and the history export's header.
TEST_F(RemoteAccessBridgeTest, EveryPlaceShowsTheUnitThePreferenceNames)
{
    // Replaces the list from SetUp() before start() reads it. This target is also shown in the
    // tray and has logging on, because the test reads its unit in those places too.
    Configuration::set(Keys::ConfigurationTargets,
                       QVariantList{QVariantMap{{Keys::TargetType, QStringLiteral("local")},
                                                {Keys::TargetDescription, QStringLiteral("Router")},
                                                {Keys::TargetUuid, RouterUuid},
                                                {Keys::TargetEnabled, true},
                                                {Keys::ShowInMenubar, true},
                                                {Keys::LoggingEnabled, true},
                                                {Keys::LoggingWriteFrequency, QVariantMap{{Keys::ChoiceValue, 1}}},
                                                {Keys::LoggingRotateFrequency, QVariantMap{{Keys::ChoiceValue, 0}}},
                                                {Keys::ViewMode, qint64(1)}}});
    MainWindowServices::setTileMaker([](const std::shared_ptr<MonitoredTarget> &target, bool detailed) {
        return std::make_unique<KTCollectionViewItem>(target, detailed);
    });
    // The tray is forced on, so the test doesn't depend on the desktop having one.
    start(true, true);
    const std::shared_ptr<MonitoredTarget> router = controller->monitoredTargetForUuid(RouterUuid);
    ASSERT_TRUE(router);

    // 1.25 MB a second, in and out, as the poll would add it.
    const quint64 delta = 1000000000ull;
    quint64 now = MonotonicClock::nowNanoseconds();
    // Three counters give two steps of 1250000 bytes, the same rate both ways, so any of the rates
    // can be checked against one expected unit.
    for (qint64 counter : {0ll, 1250000ll, 2500000ll}) {
        router->inDataArray()->add(counter, true, &delta, &now, 1.0);
        router->outDataArray()->add(counter, true, &delta, &now, 1.0);
        now += delta;
    }

    StatusItemBandwidthView *tray = nullptr;
    // The tray's row may not be filled yet when start() returns, so the search is repeated for up
    // to 5 seconds. The cast passes over row members of other types.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            if (StatusItemSuperview *superview = controller->statusItemSuperView())
                for (StatusItemMemberView *view : superview->statusItemViews())
                    if (auto *bandwidth = qobject_cast<StatusItemBandwidthView *>(view))
                        tray = bandwidth;
            return tray != nullptr;
        },
        5000))
        << "the tray's view of the router";

    // The main window's tiles, laid out as when the window first shows.
    KTCollectionViewController *main = controller->mainViewController();
    ASSERT_TRUE(main);
    main->view();
    main->viewWillAppear();
    KTCollectionSummaryView *tile = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            // A pending rearrangement is carried out here instead of being waited for, since the
            // tile may come from it.
            if (main->isRearrangePending())
                main->rearrangeCollectionViews();
            const auto tiles = main->view()->findChildren<KTCollectionSummaryView *>();
            tile = tiles.isEmpty() ? nullptr : tiles.first();
            return tile != nullptr;
        },
        5000))
        << "the router's tile";

    const QVariantList choices = PreferenceChoices::graphUnitsChoices();
    ASSERT_EQ(choices.size(), 4) << "the preference offers every unit choice the formatter knows";

    // The rate is over a megabyte a second, and eight times that in bits, so the plain byte and
    // bit choices scale up to the same unit as the fixed megabyte and megabit ones. The column
    // title only tells bytes from bits.
    const struct {
        qint64 units;
        const char *label; // the preference's words for the choice
        const char *unit;  // the unit every rate text shows
        const char *column; // the data log's and export's rate column
    } cases[] = {
        {0, "Bytes per second", "MB/s", "In Bytes/Sec"},
        {1, "Bits per second", "Mb/s", "In Bits/Sec"},
        {2, "Megabytes per second", "MB/s", "In Bytes/Sec"},
        {3, "Megabits per second", "Mb/s", "In Bits/Sec"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The stored number is looked up among the choices and not used as an index, so their
        // order in the list doesn't matter.
        const int index = PreferenceChoices::indexForStored(choices, c.units);
        ASSERT_GE(index, 0);
        EXPECT_TRUE(PreferenceChoices::choiceAt(choices, index)
                        .value(Keys::ChoiceLabel)
                        .toString()
                        .startsWith(QLatin1String(c.label)));
        Configuration::set(Keys::GraphUnits, c.units);
        // The redraw renews the router's texts in the new unit, the tick publishes them for the
        // JSON API, and processing events lets queued updates run before the texts are read.
        router->redraw(true, false, false);
        controller->pollTickDidFinish();
        QApplication::processEvents();

        // The tile.
        // The tiles may have been laid out anew meanwhile: the router's current one.
        const auto tiles = main->view()->findChildren<KTCollectionSummaryView *>();
        ASSERT_FALSE(tiles.isEmpty());
        tile = tiles.first();
        EXPECT_EQ(unitOf(tile->tfDownRate()->text()), QLatin1String(c.unit)) << tile->tfDownRate()->text().toStdString();
        // The tray.
        EXPECT_EQ(unitOf(tray->inRateText()), QLatin1String(c.unit)) << tray->inRateText().toStdString();
        // The JSON API.
        const QString json = getJson(port, QStringLiteral("/api/v1/latestDetails/") + RouterUuid)
                                 .value(QStringLiteral("inBytesFormatted"))
                                 .toString();
        EXPECT_EQ(unitOf(json), QLatin1String(c.unit)) << json.toStdString();
        // The data log: a new file's header and a row's rates in that unit.
        const QString folder = TestSupport::tempPath(QStringLiteral("units-%1").arg(c.units));
        // A folder for each unit means a new file in each pass. A file continued from the pass
        // before would start with the previous unit's header.
        QDir().mkpath(folder);
        router->configuration()->setValue(Keys::LoggingPath, folder);
        QDateTime clock(QDate(2024, 5, 15), QTime(12, 0), Qt::LocalTime);
        // The source refers to this pass's local clock, so nothing may leave the loop body before
        // the source is replaced further down.
        UsageClock::setSourceForTesting([&clock] { return clock; });
        // Clears the last write time, so the measured interval doesn't depend on an earlier pass,
        // whose clock ended at 12:10.
        router->configuration()->setValue(Keys::LoggingLastWriteTimestamp, QVariant());
        const auto dataLog = KTDataLog::make(*router);
        // 750 MB over ten minutes: 1.25 MB a second.
        dataLog->addBytes(750000000, 750000000);
        // Moving the clock by hand makes the interval exactly 600 seconds: 750000000 / 600 =
        // 1250000 bytes a second.
        clock = clock.addSecs(600);
        dataLog->writeLog();
        KTDataLog::waitForFileWrites(); // the rows reach the file on the data log's own queue
        const QString path = dataLog->logFilePath();
        UsageClock::setSourceForTesting({});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QList<QByteArray> lines = file.readAll().split('\n');
        ASSERT_GE(lines.size(), 2);
        const QStringList header = parseCsvLine(lines.at(0));
        const QStringList row = parseCsvLine(lines.at(1));
        // Checked before columns 6 and 7, the two rates, are read by index.
        ASSERT_EQ(header.size(), 9);
        ASSERT_EQ(row.size(), 9) << lines.at(1).toStdString();
        EXPECT_EQ(header.at(6), QLatin1String(c.column));
        EXPECT_EQ(unitOf(row.at(6)), QLatin1String(c.unit)) << row.at(6).toStdString();
        EXPECT_EQ(unitOf(row.at(7)), QLatin1String(c.unit)) << row.at(7).toStdString();
        // The history export shares the data log's rate columns and formatter.
        EXPECT_EQ(KTDataLog::rateColumnTitles().at(0), QLatin1String(c.column));
    }
    Configuration::set(Keys::GraphUnits, QVariant());
}
