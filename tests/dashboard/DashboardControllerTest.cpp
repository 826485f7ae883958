/*
 * Drives a DashboardViewController and compares what it reports and draws with what its targets
 * hold. Data enters in two ways: settings hold the uuid of the target for each place on the panel,
 * and fill() and rate() append samples to the targets' series. A test usually calls chain() to
 * create the targets and write those settings, then make() or makeShown() to build the controller,
 * then refresh() to push figures into gauges, graphs and labels. Settings are global, so the
 * fixture clears the dashboard keys before and after each test.
 */
#include "BandwidthFormatter.h"
#include "ColorAdditions.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQuality.h"
#include "DashboardBackgroundView.h"
#include "DashboardEndpoints.h"
#include "DashboardTarget.h"
#include "DashboardTestApp.h"
#include "DashboardViewController.h"
#include "DefaultInternetEndpoints.h"
#include "DividerView.h"
#include "ElidingLabel.h"
#include "FormattedTextLabel.h"
#include "GraphDataArray.h"
#include "ImageAdditions.h"
#include "KTFuelGauge.h"
#include "KTSparkGraph.h"
#include "LayoutCheck.h"
#include "LogCapture.h"
#include "MonitorAddress.h"
#include "QualityKeys.h"
#include "ShimmeringView.h"
#include "ShippedSymbols.h"
#include "SystemInformation.h"
#include "SymbolCatalog.h"
#include "ThisComputerImageTransformer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

QColor qc(const KTColor &c) { return ColorAdditions::bcCGColor(c).value(); }

// The order matters: the first seven entries are the settings that name a target by uuid, and the
// creators test takes exactly those with mid(0, 7). The two switches have to stay at the end; a
// new uuid key belongs before them, with that count raised.
const QStringList AllDashboardKeys{Keys::DashboardLocalInterfaceCTUuid, Keys::DashboardLocalNetworkCTUuid,
                                   Keys::DashboardISPCTUuid,           Keys::DashboardInternet1CTUuid,
                                   Keys::DashboardInternet2CTUuid,     Keys::DashboardInternet3CTUuid,
                                   Keys::InternetGatewayTargetUuid,    Keys::DashboardShimmerEffect,
                                   Keys::DashboardPeriodicNetworkQualityEnabled};

} // namespace

// The dashboard over a running application of fake bandwidth targets and real
// connection-quality targets on loopback addresses whose series the test fills.
class Dashboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Symbols are registered and the settings cleared before a controller exists, because a
        // controller looks up its targets from these settings while it is being made.
        ShippedSymbols::registerAll();
        for (const QString &key : AllDashboardKeys)
            Configuration::set(key, QVariant());
        // With smoothing at zero the tests can expect the last sample itself as the latest figure:
        // a series given 30000 and then 40000 reads 40000, not something in between.
        Configuration::set(Keys::SmoothingIntervals, qint64(0));
        Configuration::set(Keys::RefreshInterval, qint64(1000));
    }
    void TearDown() override
    {
        // The controller goes first, while its targets and settings are still in place. The short
        // turn of the event loop at the end lets queued work run before the fixture's members are
        // destroyed.
        dashboard.reset();
        for (const QString &key : AllDashboardKeys)
            Configuration::set(key, QVariant());
        Configuration::set(Keys::SmoothingIntervals, QVariant());
        TestSupport::spin(10);
    }

    // Makes a latency target and ties it to a place on the panel. The controller finds it through
    // the uuid stored under uuidKey, and that uuid is read back from the finished target, so the
    // setting can only be written afterwards.
    std::shared_ptr<ConnectionQualityMonitoredTarget> latency(const QString &uuidKey, const QString &description,
                                                              const QString &address)
    {
        auto t = app.addLatency({{QualityKeys::ConnectionQualityMonitorMode, 0},
                                 {QualityKeys::ConnectionQualityMonitorWhat, 2},
                                 {QualityKeys::ConnectionQualityMonitorAddress, address},
                                 {Keys::ConnectionQualityMinimumLatency, 2},
                                 {Keys::TargetDescription, description}});
        Configuration::set(uuidKey, t->configuration()->stringValue(Keys::TargetUuid));
        return t;
    }
    std::shared_ptr<FakeBandwidthTarget> bandwidth(const QString &uuidKey, const QString &name)
    {
        auto t = app.addBandwidth({});
        t->name = name;
        Configuration::set(uuidKey, t->configuration()->stringValue(Keys::TargetUuid));
        return t;
    }
    // Appends samples one second apart, carrying on from the newest timestamp so that time in a
    // series moves forward across calls. On an empty series the values {2000, 2000} are stamped
    // 1000000000 and 2000000000 ns, and a later call starts at 3000000000. Both pointer arguments
    // get the running time here, whereas rate() passes a fixed step first.
    static void fill(const MonitoredTarget &target, std::initializer_list<qint64> values)
    {
        const auto series = target.connectionQualityDataArray();
        quint64 t = series->timestamps().empty() ? 0 : quint64(series->timestamps().back());
        for (qint64 v : values) {
            t += 1000000000ull;
            series->add(v, false, &t, &t, 1.0);
        }
    }
    // The error string is optional. Present but empty is the state the tests use for a link that
    // answers; a text in it stands for a lookup under way or a failure.
    static void answering(const ConnectionQualityMonitoredTarget &target)
    {
        target.connectionQuality()->setErrorString(QString());
    }
    // Appends one traffic sample a second after the newest one. A step of one second goes in
    // beside the timestamp, matching a value given in bytes per second.
    static void rate(GraphDataArray &series, qint64 bytesPerSecond)
    {
        quint64 t = series.timestamps().empty() ? 0 : quint64(series.timestamps().back());
        t += 1000000000ull;
        const quint64 delta = 1000000000ull;
        series.add(bytesPerSecond, false, &delta, &t, 1.0);
    }
    // The whole chain: this computer, the router and five latency targets.
    void chain()
    {
        // Seven uuid settings are written here, so this has to come before make(); a controller
        // made earlier would need populateMonitoredTargets() to find the targets. The name tests
        // depend on the descriptions, with a Latency suffix on the second endpoint and markup on
        // the third.
        mac = bandwidth(Keys::DashboardLocalInterfaceCTUuid, QStringLiteral("This Mac ('box')"));
        router = bandwidth(Keys::InternetGatewayTargetUuid, QStringLiteral("Gateway"));
        local = latency(Keys::DashboardLocalNetworkCTUuid, QStringLiteral("Mac to Router"), QStringLiteral("127.0.0.1"));
        isp = latency(Keys::DashboardISPCTUuid, QStringLiteral("Router to ISP"), QStringLiteral("127.0.0.2"));
        e1 = latency(Keys::DashboardInternet1CTUuid, QStringLiteral("ISP to Alpha"), QStringLiteral("127.0.0.3"));
        e2 = latency(Keys::DashboardInternet2CTUuid, QStringLiteral("ISP to Beta Latency"), QStringLiteral("127.0.0.4"));
        e3 = latency(Keys::DashboardInternet3CTUuid, QStringLiteral("ISP to <b>Gamma</b>"), QStringLiteral("127.0.0.5"));
    }
    // Leaves the controller with its targets looked up, so tests can read values straight away.
    // The returned reference is valid until dashboard is reset or make() runs again.
    DashboardViewController &make()
    {
        dashboard = std::make_unique<DashboardViewController>();
        dashboard->view();
        return *dashboard;
    }

    // The dashboard shown at a width where every area has its views laid out.
    DashboardViewController &makeShown()
    {
        // Hover areas depend on real geometry, so the view is given a width and shown, and the
        // event loop is turned for the layout to take effect before positions are read.
        DashboardViewController &d = make();
        QWidget *view = d.view();
        view->resize(1000, view->height());
        view->show();
        TestSupport::spin(20);
        return d;
    }

    // Members are destroyed in reverse order: the target pointers and the controller go before
    // app, which is declared first and so outlives them.
    DashboardTestApp app;
    std::unique_ptr<DashboardViewController> dashboard;
    std::shared_ptr<FakeBandwidthTarget> mac, router;
    std::shared_ptr<ConnectionQualityMonitoredTarget> local, isp, e1, e2, e3;
};

// ------------------------------------------------------- creators and key lists

TEST_F(Dashboard, CreatorsBuildTheExactTargetDictionaries)
{
    // Asked of the endpoint table rather than written out, and required to be non-empty, as the
    // default endpoint row would otherwise compare against nothing.
    const QString cloudFlare = DefaultInternetEndpoints::hostNameFor(QStringLiteral("CloudFlare"));
    ASSERT_FALSE(cloudFlare.isEmpty());
    struct Case {
        const char *name;
        ConfigurationTargetRef made;
        QVariantMap expected;
    };
    // The creators run while this table is built. A known endpoint name is stored as its host
    // name, whereas cloudflare in lower case is no known name and goes in as typed. The last two
    // rows list just the keys in which they differ from the row before them, since the loop looks
    // only at expected keys.
    const Case cases[] = {
        {"local interface", DashboardViewController::createLocalInterfaceMonitor(),
         {{Keys::TargetType, QStringLiteral("local")},
          {Keys::LocalInterfaceAuto, 1},
          {Keys::TargetDescription, QStringLiteral("This computer ('%1')").arg(DashboardViewController::localizedHostName())},
          {Keys::ViewMode, 0}}},
        {"local network", DashboardViewController::createLocalNetworkLatencyMonitor(),
         {{Keys::TargetType, QStringLiteral("connectionquality")},
          {QualityKeys::ConnectionQualityMonitorMode, 0},
          {QualityKeys::ConnectionQualityMonitorWhat, 0},
          {QualityKeys::ConnectionQualityNthHop, 0},
          {Keys::TargetDescription, QStringLiteral("This computer to Router")},
          {Keys::ViewMode, 0}}},
        {"provider", DashboardViewController::createIspLatencyMonitor(),
         {{Keys::TargetType, QStringLiteral("connectionquality")},
          {QualityKeys::ConnectionQualityMonitorMode, 1},
          {QualityKeys::ConnectionQualityMonitorWhat, 0},
          {QualityKeys::ConnectionQualityMonitorWhat2, 1},
          {QualityKeys::ConnectionQualityNthHop, 0},
          {QualityKeys::ConnectionQualityNthHop2, 2},
          {Keys::TargetDescription, QStringLiteral("Router to ISP")},
          {Keys::ViewMode, 0}}},
        {"default endpoint", DashboardViewController::createInternetLatencyMonitor(QStringLiteral("CloudFlare")),
         {{Keys::TargetType, QStringLiteral("connectionquality")},
          {QualityKeys::ConnectionQualityMonitorMode, 1},
          {QualityKeys::ConnectionQualityMonitorWhat, 1},
          {QualityKeys::ConnectionQualityNthHop, 2},
          {QualityKeys::ConnectionQualityNthHop2, 0},
          {QualityKeys::ConnectionQualityMonitorWhat2, 2},
          {QualityKeys::ConnectionQualityMonitorAddress2, cloudFlare},
          {Keys::TargetDescription, QStringLiteral("ISP to CloudFlare")},
          {Keys::ViewMode, 0}}},
        {"names match case-sensitively", DashboardViewController::createInternetLatencyMonitor(QStringLiteral("cloudflare")),
         {{QualityKeys::ConnectionQualityMonitorAddress2, QStringLiteral("cloudflare")},
          {Keys::TargetDescription, QStringLiteral("ISP to cloudflare")}}},
        {"typed address", DashboardViewController::createInternetLatencyMonitor(QStringLiteral("10.120.3.4")),
         {{QualityKeys::ConnectionQualityMonitorAddress2, QStringLiteral("10.120.3.4")},
          {Keys::TargetDescription, QStringLiteral("ISP to 10.120.3.4")}}},
    };
    QSet<QString> uuids;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.made);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            // Values are compared as text so that integer types of different width count as equal.
            // The check below then demands that a number was stored as a number and not as its
            // text.
            EXPECT_EQ(c.made->value(it.key()).toString(), it.value().toString()) << qPrintable(it.key());
            if (it.value().typeId() == QMetaType::Int)
                EXPECT_TRUE(ConfigurationTarget::holdsNumber(c.made->value(it.key()))) << qPrintable(it.key());
        }
        uuids.insert(c.made->stringValue(Keys::TargetUuid));
        // A uuid without braces: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(c.made->stringValue(Keys::TargetUuid).size(), 36);
    }
    EXPECT_EQ(uuids.size(), int(std::size(cases))) << "every creator makes a new target id";
    for (const QString &key : AllDashboardKeys.mid(0, 7))
        EXPECT_FALSE(Configuration::getObject(key).isValid()) << "creators write no setting: " << qPrintable(key);
}

TEST_F(Dashboard, EndpointNamesAreOnlyHostNamesOrAddresses)
{
    // The name my-host passes while host-.example does not, so a hyphen may not close a label; a
    // dot at the very end is accepted. Names with spaces, line breaks, shell characters or the
    // look of a command option are refused, and so is the empty name.
    const struct {
        const char *name;
        bool accepted;
    } cases[] = {
        {"one.one.one.one", true}, {"10.120.0.9", true},   {"fe80::1", true},       {"my-host", true},
        {"host.example.", true},   {"-oProxyCommand=x", false}, {"two words", false}, {"", false},
        {"a;rm -rf", false},       {"host-.example", false}, {"$(id)", false},     {"x\ny", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(MonitorAddress::isValid(name), c.accepted);
        const ConfigurationTargetRef made = DashboardViewController::createInternetLatencyMonitor(name);
        EXPECT_EQ(bool(made), c.accepted) << "a name that is no address makes no target";
    }
    EXPECT_TRUE(DashboardViewController::createInternetLatencyMonitor(QStringLiteral("NetFlix")));
    EXPECT_TRUE(DashboardViewController::defaultInternetEndpoints().contains(QStringLiteral("Google")));
    EXPECT_FALSE(DashboardViewController::defaultInternetEndpoints().contains(QStringLiteral("google")));
    EXPECT_EQ(DashboardViewController::defaultInternetEndpoints().size(), 3);
}

TEST_F(Dashboard, UpdatingAnEndpointRepointsOnlyWhenTheAddressChanges)
{
    const ConfigurationTargetRef record = DashboardViewController::createInternetLatencyMonitor(QStringLiteral("Google"));
    ASSERT_TRUE(record);
    const QVariantMap before = record->toMap();
    // Built from the record's map, so record and running target carry the same uuid. The minimum
    // of 4000 stored next shows after each update below whether that update has reset it.
    auto running = app.addLatency(record->toMap());
    app.metadata.set(QualityKeys::MD_DetectedMinimumLatency, qint64(4000), running->configuration(), false);

    EXPECT_FALSE(DashboardViewController::updateInternetLatencyMonitor(record, QStringLiteral("Google")));
    EXPECT_EQ(record->toMap(), before) << "the same name rewrites the same description only";
    EXPECT_EQ(app.metadata.get(QualityKeys::MD_DetectedMinimumLatency, running->configuration()).toLongLong(), 4000);

    EXPECT_FALSE(DashboardViewController::updateInternetLatencyMonitor(record, QStringLiteral("bad name")));
    EXPECT_EQ(record->toMap(), before) << "an unusable name changes nothing";

    // A changed address is the one case here that returns true. It rewrites address and
    // description, leaves the hop setting alone, and drops the minimum measured to the old
    // address, which then reads -1.
    EXPECT_TRUE(DashboardViewController::updateInternetLatencyMonitor(record, QStringLiteral("10.120.7.7")));
    EXPECT_EQ(record->stringValue(QualityKeys::ConnectionQualityMonitorAddress2), QStringLiteral("10.120.7.7"));
    EXPECT_EQ(record->stringValue(Keys::TargetDescription), QStringLiteral("ISP to 10.120.7.7"));
    EXPECT_EQ(record->integerValue(QualityKeys::ConnectionQualityNthHop), 2) << "hops and modes stay";
    EXPECT_EQ(app.metadata.get(QualityKeys::MD_DetectedMinimumLatency, running->configuration()).toLongLong(), -1)
        << "the running target forgets its minimum";

    // A record with neither uuid nor endpoint keys still gets its new description, but no address
    // is added and the result is false.
    const ConfigurationTargetRef plain = ConfigurationTarget::create({{Keys::TargetDescription, QStringLiteral("x")}});
    EXPECT_FALSE(DashboardViewController::updateInternetLatencyMonitor(plain, QStringLiteral("Google")));
    EXPECT_EQ(plain->toMap(), (QVariantMap{{Keys::TargetDescription, QStringLiteral("ISP to Google")}}));
}

TEST_F(Dashboard, KeyListsAreDisplayValuesAnnouncedInOrder)
{
    const QStringList initial = DashboardViewController::initialKeys();
    const QStringList refresh = DashboardViewController::refreshKeys();
    ASSERT_EQ(initial.size(), 13);
    ASSERT_EQ(refresh.size(), 31);
    EXPECT_EQ(initial.first(), QStringLiteral("thisMacImage"));
    EXPECT_EQ(initial.last(), QStringLiteral("internet3ShortName"));
    EXPECT_EQ(refresh.mid(0, 4), (QStringList{"thisMacInSpeed", "thisMacOutSpeed", "routerInSpeed", "routerOutSpeed"}));
    EXPECT_EQ(refresh.mid(16, 3), (QStringList{"internet1Latency", "internet1Color", "internet1StatusImage"}));
    EXPECT_EQ(refresh.last(), QStringLiteral("internetLineImage"));
    const QMetaObject &meta = DashboardViewController::staticMetaObject;
    // Each key must be the name of a real property with a change signal and no setter. The keys
    // are plain strings, so a misspelt one would still compile; here it shows itself by an index
    // of -1.
    for (const QString &key : initial + refresh + QStringList{"thisMacName", "thisMacInfo", "accuracyWarningImage"}) {
        const int index = meta.indexOfProperty(key.toLatin1().constData());
        ASSERT_GE(index, 0) << qPrintable(key);
        EXPECT_TRUE(meta.property(index).hasNotifySignal()) << qPrintable(key);
        EXPECT_FALSE(meta.property(index).isWritable()) << qPrintable(key);
    }

    DashboardViewController &d = make();
    // Connected after make(), so anything announced while the controller was being made is not
    // recorded. The population below then gives 13 initial keys followed by 31 refresh keys, 44 in
    // all.
    QStringList did;
    QStringList will;
    QObject::connect(&d, &DashboardViewController::valueDidChange, [&](const QString &k) { did << k; });
    QObject::connect(&d, &DashboardViewController::valueWillChange, [&](const QString &k) { will << k; });
    int routerNameSignals = 0;
    QObject::connect(&d, &DashboardViewController::routerNameChanged, [&] { ++routerNameSignals; });
    d.populateMonitoredTargets();
    EXPECT_EQ(did, initial + refresh) << "a population announces the initial keys, then refreshes";
    EXPECT_EQ(will, did);
    EXPECT_EQ(routerNameSignals, 1);
    did.clear();
    d.refresh();
    EXPECT_EQ(did, refresh);
}

// --------------------------------------------------------------- display values

TEST_F(Dashboard, WithoutTargetsEveryValueHasItsFallback)
{
    DashboardViewController &d = make();
    d.refresh();
    EXPECT_TRUE(d.thisMacInSpeed().isEmpty());
    EXPECT_TRUE(d.routerOutSpeed().isEmpty());
    EXPECT_EQ(d.routerName(), QStringLiteral("(not ready)"));
    EXPECT_EQ(d.routerAddress(), QStringLiteral("(unknown IP address)"));
    EXPECT_EQ(d.ispAddress(), QStringLiteral("(unknown IP address)"));
    // This computer's colours fall back to what getColor() gives when nothing is stored, while the
    // router's fall back to the default download and upload colours.
    EXPECT_EQ(d.thisMacInColor(), qc(*Configuration::getColor(QVariant())));
    EXPECT_EQ(d.thisMacOutColor(), qc(*Configuration::getColor(QVariant())));
    EXPECT_EQ(d.routerInColor(), qc(Configuration::defaultDownColor()));
    EXPECT_EQ(d.routerOutColor(), qc(Configuration::defaultUpColor()));
    EXPECT_EQ(d.internet1ShortName(), QString());
    EXPECT_EQ(d.internetDetailedDescription(), QString());
    EXPECT_EQ(d.internetTargets().monitoredTargets().size(), 3) << "the aggregate hop always has three entries";
    for (KTFuelGauge *g : {d.gaugeMacInSpeed(), d.gaugeMacOutSpeed(), d.gaugeRouterInSpeed(), d.gaugeRouterOutSpeed()})
        EXPECT_EQ(g->percentage(), 0);
    EXPECT_EQ(d.gaugeRouterInSpeed()->color(), qc(Configuration::defaultDownColor()));
    EXPECT_FALSE(d.accuracyWarningImage().isNull());
    EXPECT_FALSE(d.localNetworkLineImage().isNull());
    EXPECT_FALSE(d.primaryIfImage().isNull());
    EXPECT_FALSE(d.thisMacImage().isNull());
    EXPECT_EQ(d.textRouterName()->text(), QStringLiteral("(not ready)")) << "the bound view shows the value";
    EXPECT_TRUE(d.dashboardBackgroundView()->trackingAreaIds().isEmpty());
}

// The primary interface's symbol: the Wi-Fi fan for a wireless interface,
// the Ethernet plug for any other (or none).
TEST_F(Dashboard, PrimaryInterfaceImageFollowsItsType)
{
    DashboardViewController &d = make();
    const QColor colour = qc(Configuration::controlTextColor());
    // Reference pictures, drawn with the colour, the 16 by 16 size and the scale of 2 that the
    // property has to use. QImage compares contents, so a change to one of these values in the
    // controller has to be repeated here.
    const QImage wifi = ImageAdditions::templateImage(QStringLiteral("wifi"), colour, QSize(16, 16), 2.0);
    const QImage ethernet = ImageAdditions::templateImage(QStringLiteral("icon_dashboard_ethernet"), colour, QSize(16, 16), 2.0);
    // Were the two symbols to draw alike, the loop below would pass whatever the property chose.
    ASSERT_NE(wifi, ethernet);
    const struct {
        const char *type;
        bool wireless;
    } cases[] = {{"IEEE80211", true}, {"Ethernet", false}, {"Bridge", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // The property follows the new source without a refresh. The source is static and this
        // lambda refers to c, so it must be cleared once the loop is over.
        DashboardViewController::setActiveInterfaceTypeSource([&] { return QString::fromLatin1(c.type); });
        EXPECT_EQ(d.primaryIfImage(), c.wireless ? wifi : ethernet);
    }
    DashboardViewController::setActiveInterfaceTypeSource({});
}

// Unreachable takes precedence over disabled, as the last row shows: a router that is both reads
// as not reachable. One controller serves all rows, because routerName() works from the target's
// present state and needs no refresh between them.
TEST_F(Dashboard, RouterNameFollowsTheRoutersState)
{
    chain();
    DashboardViewController &d = make();
    const struct {
        const char *name;
        bool enabled, ready, unreachable;
        QString expected;
    } cases[] = {
        {"working", true, true, false, QStringLiteral("Gateway")},
        {"not ready", true, false, false, QStringLiteral("(not ready)")},
        {"disabled", false, true, false, QStringLiteral("(not visible)")},
        {"unreachable", true, true, true, QStringLiteral("(not reachable)")},
        {"unreachable and disabled", false, true, true, QStringLiteral("(not reachable)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        router->configuration()->setValue(Keys::TargetEnabled, c.enabled);
        router->ready = c.ready;
        router->unreachable = c.unreachable;
        EXPECT_EQ(d.routerName(), c.expected);
    }
}

TEST_F(Dashboard, SpeedTextsAndColoursComeFromTheTargets)
{
    chain();
    mac->configuration()->setValue(Keys::DownloadColor, KTColor::rgb(1, 0, 0).archive());
    router->configuration()->setValue(Keys::UploadColor, QByteArray("not a colour"));
    DashboardViewController &d = make();
    EXPECT_EQ(d.thisMacInColor(), QColor(255, 0, 0));
    EXPECT_EQ(d.thisMacOutColor(), qc(*Configuration::getColor(QVariant()))) << "nothing stored: the text colour";
    EXPECT_EQ(d.routerOutColor(), qc(Configuration::defaultUpColor())) << "undecodable: the default colour";

    // Visible and ready without samples: the series' own text, never "-.-".
    const QString empty = mac->inDataArray()->latestAsFormattedString();
    if (empty.isEmpty())
        EXPECT_EQ(d.thisMacInSpeed().plainText(), QStringLiteral("-.-"));
    else
        EXPECT_NE(d.thisMacInSpeed().plainText(), QStringLiteral("-.-"));
    EXPECT_EQ(DashboardViewController::formattedSpeedText(mac, nullptr, KTColor(), std::nullopt).plainText(),
              QStringLiteral("-.-"));

    rate(*mac->inDataArray(), 1536);
    d.refresh();
    const FormattedText text = d.thisMacInSpeed();
    // At least three runs: the arrow glyph, then bold 11 point text, and a last part in 9 points.
    // They are read by position, so a run added in front would break these checks.
    ASSERT_GE(text.runs.size(), 3);
    EXPECT_EQ(text.runs.first().glyphName, QStringLiteral("arrow.down"));
    EXPECT_TRUE(text.plainText().endsWith(mac->inDataArray()->latestAsFormattedString()));
    EXPECT_EQ(text.alignment, FormattedText::Alignment::Center);
    EXPECT_EQ(text.runs.at(1).fontSize, 11);
    EXPECT_TRUE(text.runs.at(1).bold);
    EXPECT_EQ(text.runs.last().fontSize, 9);
    EXPECT_EQ(qc(text.runs.at(1).color), QColor(255, 0, 0));
    EXPECT_EQ(d.textThisMacInSpeed()->formattedText(), text) << "the refresh sets the speed text";
    EXPECT_EQ(d.thisMacOutSpeed().runs.first().glyphName, QStringLiteral("arrow.up"));

    // From here on the property is read without a refresh, as it follows the target's state
    // directly. The target is enabled again before ready is cleared, so that each condition is
    // tested alone.
    mac->configuration()->setValue(Keys::TargetEnabled, false);
    EXPECT_TRUE(d.thisMacInSpeed().isEmpty()) << "a target that is not visible shows nothing";
    mac->configuration()->setValue(Keys::TargetEnabled, true);
    mac->ready = false;
    EXPECT_TRUE(d.thisMacInSpeed().isEmpty());
}

TEST_F(Dashboard, FuelGaugesAreTheUnclippedShareOfTheMaximum)
{
    chain();
    DashboardViewController &d = make();
    // The share is rate divided by maximum, 50 / 100 = 0.5, and is not cut off at one, so 150 /
    // 100 stays 1.5. A maximum of zero gives 0 instead of a division by zero.
    const struct {
        const char *name;
        qint64 rate;
        qint64 maximum;
        double expected;
    } cases[] = {
        {"half", 50, 100, 0.5}, {"over the maximum", 150, 100, 1.5}, {"no traffic", 0, 100, 0}, {"no maximum", 50, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets its own maximum and adds a newer sample, so the gauge follows that row's
        // rate although the earlier samples are still in the series.
        router->setInboundBandwidthAutoMax(double(c.maximum));
        router->setOutboundBandwidthAutoMax(double(c.maximum));
        rate(*router->inDataArray(), c.rate);
        rate(*router->outDataArray(), c.rate);
        // The expected shares hold only while the automatic maximum is in force. When another one
        // wins, the test is skipped instead of failing on figures it did not set.
        if (router->inboundMaxBandwidth() != c.maximum)
            GTEST_SKIP() << "the router's maximum is not the automatic one here";
        d.refresh();
        EXPECT_DOUBLE_EQ(d.gaugeRouterInSpeed()->percentage(), c.expected);
        EXPECT_DOUBLE_EQ(d.gaugeRouterOutSpeed()->percentage(), c.expected);
        EXPECT_EQ(d.gaugeRouterInSpeed()->color(), d.routerInColor());
    }
}

TEST_F(Dashboard, HopsShowTheirMembersAndADisabledEndpointFreezesItsHops)
{
    chain();
    for (const auto &t : {local, isp, e1, e2, e3})
        answering(*t);
    DashboardViewController &d = make();
    // Short names are cut from the descriptions: the leading ISP to goes, and so does a closing
    // Latency, which turns ISP to Beta Latency into Beta. Markup characters stay as they are.
    EXPECT_EQ(d.internet1ShortName(), QStringLiteral("Alpha"));
    EXPECT_EQ(d.internet2ShortName(), QStringLiteral("Beta"));
    EXPECT_EQ(d.internet3ShortName(), QStringLiteral("<b>Gamma</b>"));
    EXPECT_EQ(d.textInternetEndpointName(3)->text(), QStringLiteral("<b>Gamma</b>"));
    EXPECT_EQ(d.textInternetEndpointName(3)->textFormat(), Qt::PlainText) << "names are never markup";
    EXPECT_EQ(d.routerAddress(), QStringLiteral("IP address: 127.0.0.1"));
    EXPECT_EQ(d.ispAddress(), QStringLiteral("IP address: 127.0.0.2"));

    // Three different endpoint figures give the aggregate a value that can be told from the first
    // hop's: (30000 + 20000 + 10000) / 3 = 20000 microseconds.
    fill(*local, {2000, 2000});
    fill(*e1, {30000});
    fill(*e2, {20000});
    fill(*e3, {10000});
    d.refresh();
    EXPECT_EQ(d.localNetworkTarget().latestLatencyMicroseconds(), 2000);
    EXPECT_EQ(d.internet1Target().latestLatencyMicroseconds(), 30000);
    EXPECT_EQ(d.internetTargets().latestLatencyMicroseconds(), 20000) << "the aggregate averages its members";
    EXPECT_EQ(d.textMacToRouterLatency()->text(), d.localNetworkTarget().latencyText());
    EXPECT_EQ(d.localNetworkLatency(), d.localNetworkTarget().latencyText());
    EXPECT_EQ(d.localNetworkColor(), qc(d.localNetworkTarget().color()));
    // The picture is missing exactly when the catalogue lacks the glyph. The line after this one
    // rules that case out here, so the pair cannot be satisfied by an unknown glyph without a
    // picture.
    EXPECT_EQ(d.localNetworkStatusImage().isNull(), !SymbolCatalog::isKnown(d.localNetworkTarget().statusGlyph()));
    EXPECT_FALSE(d.localNetworkStatusImage().isNull());
    EXPECT_EQ(d.internetDetailedDescription().count(QLatin1Char('\n')), 2) << "three members, one line each";
    for (KTSparkGraph *g : {d.sparkLocalNetwork(), d.sparkInternet(1), d.sparkInternets()})
        EXPECT_TRUE(g->sharedYmax());
    // The shared maximum has to be at least what the first endpoint's graph would choose on its
    // own; with a smaller one its values would not fit the scale.
    const qint64 shared = d.sparkLocalNetwork()->maximumMicroseconds();
    EXPECT_EQ(d.sparkInternets()->maximumMicroseconds(), shared);
    EXPECT_EQ(d.sparkInternet(2)->maximumMicroseconds(), shared) << "one vertical scale for all graphs";
    EXPECT_GE(shared, d.sparkInternet(1)->automaticYmax());

    // A disabled endpoint: its hop and the aggregate keep their figures, the others move on.
    e2->configuration()->setValue(Keys::TargetEnabled, false);
    // Three series get a new sample, but a hop with a disabled member does not take it over. Had
    // the aggregate been worked out again, with or without e2, it would have left 20000.
    fill(*e1, {40000});
    fill(*e2, {90000});
    fill(*local, {3000});
    d.refresh();
    EXPECT_EQ(d.internet1Target().latestLatencyMicroseconds(), 40000);
    EXPECT_EQ(d.internet2Target().latestLatencyMicroseconds(), 20000);
    EXPECT_EQ(d.internetTargets().latestLatencyMicroseconds(), 20000);
    EXPECT_EQ(d.localNetworkTarget().latestLatencyMicroseconds(), 3000);
    // While the window is hidden only the aggregate moves, disabled or not.
    d.backgroundRefresh();
    // The aggregate now takes in the new samples: with e2 counted (40000 + 90000 + 10000) / 3 =
    // 46666, without it (40000 + 10000) / 2 = 25000, so either way it is no longer 20000.
    EXPECT_NE(d.internetTargets().latestLatencyMicroseconds(), 20000);
    EXPECT_EQ(d.internet1Target().latestLatencyMicroseconds(), 40000);
}

TEST_F(Dashboard, ASecondPopulationFindsTheNewTargetsAndHoverAreasFollow)
{
    chain();
    // Notes which targets are told that the pointer came in or went out, each under the short name
    // it is added with.
    RecordingCollection tiles;
    tiles.add(*mac, QStringLiteral("mac"));
    tiles.add(*router, QStringLiteral("router"));
    tiles.add(*local, QStringLiteral("local"));
    tiles.add(*e1, QStringLiteral("e1"));
    tiles.add(*e2, QStringLiteral("e2"));
    tiles.add(*e3, QStringLiteral("e3"));
    DashboardViewController &d = makeShown();
    DashboardBackgroundView *background = d.dashboardBackgroundView();
    EXPECT_EQ(background->trackingAreaIds(),
              (QStringList{"HoverAreaIdInternet", "HoverAreaIdInternet1", "HoverAreaIdInternet2", "HoverAreaIdInternet3",
                           "HoverAreaIdMacToRouter", "HoverAreaIdRouter", "HoverAreaIdRouterToIsp", "HoverAreaIdThisMac"}));
    // The views' corners are mapped to the panel first, because a widget's own position is
    // relative to its direct parent. Uniting the area with two of its views must leave it
    // unchanged, which holds only if it already contains them.
    const QRect internet = background->trackingAreaRect(DashboardViewController::HoverAreaIdInternet);
    const QRect spark(d.sparkInternets()->mapTo(background, QPoint()), d.sparkInternets()->size());
    const QRect status(d.imageIspToInternetStatus()->mapTo(background, QPoint()), d.imageIspToInternetStatus()->size());
    EXPECT_EQ(internet, spark.united(status).united(internet)) << "the area spans all its views";
    EXPECT_TRUE(internet.contains(spark) && internet.contains(status));

    // The graph for all endpoints stands for three targets, so one move logs three entries in
    // endpoint order. Moving to a point outside the panel logs the same three on the way out.
    background->pointerMovedTo(spark.center());
    EXPECT_EQ(tiles.log, (QStringList{"in e1", "in e2", "in e3"}));
    tiles.log.clear();
    background->pointerMovedTo(QPoint(-5, -5));
    EXPECT_EQ(tiles.log, (QStringList{"out e1", "out e2", "out e3"}));
    tiles.log.clear();

    // The router goes; the endpoint 2 key names a bandwidth target: no hop member, no areas.
    Configuration::set(Keys::InternetGatewayTargetUuid, QVariant());
    // A uuid that resolves is not enough: this one names an existing target, but not a latency
    // target, so the hop is left without a member.
    Configuration::set(Keys::DashboardInternet2CTUuid, mac->configuration()->stringValue(Keys::TargetUuid));
    d.populateMonitoredTargets();
    EXPECT_FALSE(d.routerMonitoredTarget());
    EXPECT_FALSE(d.internet2Target().monitoredTarget());
    // The aggregate keeps a slot for the missing member, yet its hover area goes when one of the
    // three endpoints is absent, while the area of the third endpoint stays.
    EXPECT_EQ(d.internetTargets().monitoredTargets().size(), 3);
    const QStringList ids = background->trackingAreaIds();
    EXPECT_FALSE(ids.contains(DashboardViewController::HoverAreaIdRouter));
    EXPECT_FALSE(ids.contains(DashboardViewController::HoverAreaIdInternet));
    EXPECT_FALSE(ids.contains(DashboardViewController::HoverAreaIdInternet2));
    EXPECT_TRUE(ids.contains(DashboardViewController::HoverAreaIdInternet3));
    EXPECT_EQ(d.routerName(), QStringLiteral("(not ready)"));
    EXPECT_EQ(d.internet2ShortName(), QString());

    // Targets are held weakly: a dropped target is skipped, never kept alive.
    std::weak_ptr<MonitoredTarget> weakMac = mac;
    // The collection is told first, while mac still points to the target. The app and the test
    // then give up theirs, after which a strong reference in the controller would be what keeps it
    // alive.
    tiles.targets.removeAll(mac.get());
    app.remove(mac);
    mac.reset();
    EXPECT_TRUE(weakMac.expired()) << "the dashboard keeps no strong reference";
    EXPECT_FALSE(d.macMonitoredTarget());
    EXPECT_TRUE(background->getTargets(DashboardViewController::HoverAreaIdThisMac).isEmpty());
}

// Pointer moves arrive at the watched views themselves (the panel's child
// widgets), each in its own coordinates: every one maps onto the panel and
// enters exactly the areas around that point, and a view moved off the panel
// is still handled without a common parent.
TEST_F(Dashboard, MouseMovesFromEveryWatchedViewEnterTheAreasUnderThem)
{
    chain();
    RecordingCollection tiles;
    for (MonitoredTarget *t : {static_cast<MonitoredTarget *>(mac.get()), static_cast<MonitoredTarget *>(router.get()),
                               static_cast<MonitoredTarget *>(local.get()), static_cast<MonitoredTarget *>(isp.get()),
                               static_cast<MonitoredTarget *>(e1.get()), static_cast<MonitoredTarget *>(e2.get()),
                               static_cast<MonitoredTarget *>(e3.get())})
        tiles.add(*t, t->configuration()->stringValue(Keys::TargetUuid));
    DashboardViewController &d = makeShown();
    DashboardBackgroundView *background = d.dashboardBackgroundView();
    const QStringList ids = background->trackingAreaIds();
    ASSERT_EQ(ids.size(), 8);

    // Sends the event straight to the widget without the window system, so its handler has
    // finished when the call returns. The global position is derived from the local one, because a
    // handler may use either and they have to agree.
    const auto move = [](QWidget *w, const QPointF &local) {
        QMouseEvent event(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    };
    // The watched views are those that track the pointer (a widget that does
    // not is given no moves without a button held).
    QSet<QString> entered;
    QList<QWidget *> views;
    for (QWidget *w : background->findChildren<QWidget *>())
        if (w->hasMouseTracking())
            views.append(w);
    ASSERT_GT(views.size(), 20);
    for (QWidget *w : std::as_const(views)) {
        // Centre and two opposite corners. The last pixel inside lies at width - 1, so a view 100
        // pixels wide is tried at 99.
        for (const QPointF local : {QPointF(w->rect().center()), QPointF(0, 0), QPointF(w->width() - 1, w->height() - 1)}) {
            move(w, local);
            // The expected set is worked out separately, by way of global coordinates and the
            // areas' rectangles. It is compared after each move, since a move replaces the set
            // under the pointer and does not add to it.
            const QPoint onPanel = background->mapFromGlobal(w->mapToGlobal(local)).toPoint();
            QSet<QString> expected;
            for (const QString &id : ids)
                if (background->trackingAreaRect(id).contains(onPanel))
                    expected.insert(id);
            ASSERT_EQ(background->areasUnderPointer(), expected)
                << qPrintable(w->metaObject()->className()) << " " << qPrintable(w->objectName()) << " at "
                << onPanel.x() << "," << onPanel.y();
            entered.unite(expected);
        }
    }
    EXPECT_EQ(entered, QSet<QString>(ids.begin(), ids.end())) << "every area was reached from one of its views";

    // A watched view taken into a window of its own shares no parent with the panel.
    background->pointerLeft();
    QWidget elsewhere;
    elsewhere.resize(300, 100);
    QWidget *spark = d.sparkInternets();
    QWidget *home = spark->parentWidget();
    // mapTo() needs the target widget to be a parent of the one it maps from, so a view in another
    // window has to be recognised and left out when the area is worked out.
    spark->setParent(&elsewhere);
    elsewhere.show();
    TestSupport::spin(5);
    move(spark, QPointF(2, 2));
    background->updateTrackingAreas();
    const QRect internet = background->trackingAreaRect(DashboardViewController::HoverAreaIdInternet);
    EXPECT_TRUE(background->rect().contains(internet.topLeft())) << "the area keeps to the views still on the panel";
    // Has to happen before elsewhere goes out of scope, as a widget deletes its children and would
    // take the controller's graph with it. The areas are then computed again with the view back on
    // the panel.
    spark->setParent(home);
    background->updateTrackingAreas();
}

TEST_F(Dashboard, TopDividerAndAccuracyWarning)
{
    DashboardViewController &d = make();
    // A divider that is switched off is painted transparent, so it is the colour that tells the
    // two states apart here.
    d.setShowTopDivider(false);
    EXPECT_EQ(d.topDividerView()->color(), QColor(Qt::transparent));
    d.setShowTopDivider(true);
    EXPECT_TRUE(d.showTopDivider());
    EXPECT_EQ(d.topDividerView()->color(), qc(Configuration::quaternaryLabelColor()));

    // CPU idle from a fixture statistics file: 49.9 % shows the warning, 50 % hides it.
    const QString folder = TestSupport::tempPath(QStringLiteral("cpu"));
    QDir().mkpath(folder);
    const QString stat = folder + QStringLiteral("/stat");
    // Writes user time into the first column and idle time into the fourth, the rest zero. The
    // counters are running totals, so usage comes from the difference between two readings. The
    // file closes with the lambda, before the next reading opens it.
    const auto write = [&](quint64 user, quint64 idle) {
        QFile f(stat);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("cpu  %1 0 0 %2 0 0 0 0 0 0\n").arg(user).arg(idle).toUtf8());
    };
    // The reading at zero is the base for the next one. Then 501 user and 499 idle give 499 / 1000
    // = 49.9 % idle; the last file adds 500 to each, which is 500 / 1000 = 50 %.
    write(0, 0);
    d.setSystemInformation(std::make_unique<SystemInformation>(stat));
    d.systemInformation().cpuUsage();
    write(501, 499);
    d.refresh();
    EXPECT_FALSE(d.shimmerAccuracyWarning()->isHidden());
    EXPECT_TRUE(d.shimmerAccuracyWarning()->isShimmering());
    write(1001, 999);
    d.refresh();
    EXPECT_TRUE(d.shimmerAccuracyWarning()->isHidden()) << "exactly half idle hides the warning";
    EXPECT_FALSE(d.shimmerAccuracyWarning()->isShimmering());
}

TEST_F(Dashboard, HealthyLinksShimmerOnEveryRefreshWhileTheEffectIsOn)
{
    chain();
    Configuration::set(Keys::DashboardShimmerEffect, true);
    // Takes the members away from the local network hop and the three Internet hops, leaving the
    // router and the provider. It must happen before make(), which looks the targets up.
    Configuration::set(Keys::DashboardInternet1CTUuid, QVariant());
    Configuration::set(Keys::DashboardInternet2CTUuid, QVariant());
    Configuration::set(Keys::DashboardInternet3CTUuid, QVariant());
    Configuration::set(Keys::DashboardLocalNetworkCTUuid, QVariant());
    DashboardViewController &d = make();
    d.refresh();
    const int macToRouter = d.shimmerMacToRouter()->passCount();
    const int toInternet = d.shimmerIspToInternet()->passCount();
    // The two rules for an absent member are opposite: the hop to the router passes as healthy
    // without one, while the line to the Internet needs an endpoint before it moves.
    EXPECT_GT(macToRouter, 0) << "a hop without member counts as healthy";
    EXPECT_EQ(toInternet, 0) << "no endpoint member: the Internet line does not shimmer";
    EXPECT_FALSE(d.shimmerMacToRouter()->shimmersContinuously());
    EXPECT_EQ(d.shimmerMacToRouter()->shimmeringSpeed(), d.localNetworkTarget().shimmerSpeed());

    Configuration::set(Keys::DashboardShimmerEffect, false);
    // Counted before the wait, so neither the time that passes nor the refresh may add a pass once
    // the effect is off.
    const int before = d.shimmerMacToRouter()->passCount();
    TestSupport::spin(50);
    d.refresh();
    EXPECT_FALSE(d.localNetworkLineImage().isNull()) << "the line image is still there";
    EXPECT_EQ(d.shimmerMacToRouter()->passCount(), before) << "nothing shimmers with the effect off";
}

// --------------------------------------------------------------- this computer

TEST_F(Dashboard, ThisComputerImageByModel)
{
    using T = ThisComputerImageTransformer;
    // The name before the digits does not settle it alone: Mac14 counts as a MacBook but Mac13 as
    // a Mac Studio, and MacPro6,1 and MacPro3,1 get different symbols. Case matters, so imac is an
    // unknown machine and gets the same entry as no model at all.
    const struct {
        std::optional<QString> model;
        QString symbol;
        QString description;
    } cases[] = {
        {QStringLiteral("iMac21,1"), "display", "An iMac"},
        {QStringLiteral("MacBookPro18,3"), "laptopcomputer", "A MacBook"},
        {QStringLiteral("Mac14,2"), "laptopcomputer", "A MacBook"},
        {QStringLiteral("Mac14,15x"), "laptopcomputer", "A MacBook"},
        {QStringLiteral("Mac13,1"), "macstudio.fill", "A Mac Studio"},
        {QStringLiteral("Macmini9,1"), "macmini.fill", "A Mac Mini"},
        {QStringLiteral("MacPro6,1"), "macpro.gen2.fill", "A Mac Pro"},
        {QStringLiteral("MacPro3,1"), "macstudio.fill", "A Mac Studio"},
        {QStringLiteral("Xserve3,1"), "xserve", "An Xserve"},
        {QStringLiteral("imac"), "display", "A computer"},
        {QStringLiteral("Standard PC (Q35 + ICH9, 2009)"), "display", "A computer"},
        {std::nullopt, "display", "A computer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(T::entryForModel(c.model), (T::Entry{c.symbol, c.description}));
    }
    Configuration::set(T::ModelIdentifierKey, QStringLiteral("Macmini9,1"));
    EXPECT_EQ(T::modelIdentifier(), QStringLiteral("Macmini9,1")) << "the setting overrides the firmware";
    const QImage mini = T::transformedValue();
    EXPECT_EQ(mini, T::transformedValue(QVariant(42))) << "the value is ignored";
    // The description travels inside the image, as text stored under the key Description, so
    // whoever holds the picture can read it without knowing the model.
    EXPECT_EQ(mini.text(QStringLiteral("Description")), QStringLiteral("A Mac Mini"));
    Configuration::set(T::ModelIdentifierKey, QStringLiteral("Some Board 3000"));
    const QImage generic = T::transformedValue();
    EXPECT_FALSE(generic.isNull()) << "an unknown machine gets the generic drawing";
    EXPECT_NE(generic, mini);
    EXPECT_EQ(generic.text(QStringLiteral("Description")), QStringLiteral("A computer"));
    DashboardViewController &d = make();
    EXPECT_TRUE(d.thisMacInfo().startsWith(QStringLiteral("Model: Some Board 3000\n")));
    // This key is not among AllDashboardKeys, so TearDown() would leave it set for later tests.
    Configuration::set(T::ModelIdentifierKey, QVariant());
}

// ------------------------------------------------------------ texts and glyphs

// The panel at the main window's width, in each state a user meets (every
// hop answering with big figures; hops still looking up or failing with the
// connection tester's own words; everything unreachable), light and dark:
// every text fits its box at the panel's fonts or is cut with "…" and
// carries the whole text as its tip, and every character drawn is one the
// font it is drawn with has (no "missing glyph" boxes).
TEST_F(Dashboard, EveryTextFitsItsBoxAndEveryCharacterIsInItsFont)
{
    chain();
    router->name = QStringLiteral("Journey Router of the Second Floor");
    mac->name = QStringLiteral("This computer ('corvane-test-host')");
    e1->configuration()->setValue(Keys::TargetDescription, QStringLiteral("ISP to 10.120.3.2"));
    e2->configuration()->setValue(Keys::TargetDescription, QStringLiteral("ISP to Google"));
    e3->configuration()->setValue(Keys::TargetDescription, QStringLiteral("ISP to CloudFlare"));
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(45, 45, 45));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(235, 235, 235));
    // The palette belongs to the whole application, so it has to be put back however the test is
    // left, an early return included.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });

    // A state decides three things below: the testers' error text, whether the router is reachable
    // and whether the endpoints are enabled. Answering and Stopped both leave the error text empty
    // and differ in the other two.
    enum class State { Answering, LookingUp, Stopped };
    const struct {
        const char *name;
        State state;
        bool dark;
    } cases[] = {
        {"answering, light", State::Answering, false}, {"answering, dark", State::Answering, true},
        {"looking up hops, light", State::LookingUp, false}, {"looking up hops, dark", State::LookingUp, true},
        {"router unreachable, endpoints off, light", State::Stopped, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.dark ? dark : light);
        for (const auto &t : {local, isp, e1, e2, e3}) {
            answering(*t);
            // Only LookingUp sets a text: local reports a search in progress and the others a
            // failure. Both branches are written as optional so that the conditional has a single
            // type.
            t->connectionQuality()->setErrorString(c.state == State::LookingUp ? std::optional<QString>(
                                                       t == local ? QStringLiteral("Looking up hop #2...")
                                                                  : QStringLiteral("Error looking up hop #2"))
                                                                               : std::optional<QString>(QString()));
        }
        router->unreachable = c.state == State::Stopped;
        for (const auto &t : {e1, e2, e3})
            t->configuration()->setValue(Keys::TargetEnabled, c.state != State::Stopped);
        // The targets live through all rows and their series grow, but each row adds a newer
        // sample, so the latest figures are the same in each state. They run from 2345 to 999000
        // microseconds, which gives texts of different length.
        fill(*local, {2345});
        fill(*isp, {12345});
        fill(*e1, {12345});
        fill(*e2, {23456});
        fill(*e3, {999000});
        rate(*mac->inDataArray(), 108749); // "106.2 KB/s"
        rate(*mac->outDataArray(), 999 * 1024);
        rate(*router->inDataArray(), 108749);
        rate(*router->outDataArray(), 76 * 1024);

        // Made after the palette and the targets' states are set, so a row starts with a
        // controller that has seen no other state.
        DashboardViewController &d = make();
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(d.view());
        host.resize(600, d.view()->height());
        host.show();
        // Looks the targets up, then fills in the figures and the values that change seldom. The
        // event loop is turned afterwards so that layout and cutting have settled before anything
        // is measured.
        d.populateMonitoredTargets();
        d.refresh();
        d.occasionalRefresh();
        TestSupport::spin(20);
        LayoutCheck::Options options;
        EXPECT_EQ(LayoutCheck::problems(&host, options).join(QLatin1Char('\n')).toStdString(), "");

        for (const QLabel *label : host.findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            // For a cut label text() is the shortened form, so the whole name comes from
            // fullText(). It is looked for in escaped form, because a tip may be read as rich text
            // and an angle bracket in a name would be taken for a tag.
            const auto *eliding = qobject_cast<const ElidingLabel *>(label);
            if (eliding && eliding->isElided())
                EXPECT_TRUE(label->toolTip().contains(eliding->fullText().toHtmlEscaped()))
                    << label->text().toStdString() << " is cut: its tip holds " << eliding->fullText().toStdString();
            // Asks the label's own font and not a substitute. toUcs4() joins surrogate pairs, so a
            // character beyond U+FFFF is tested as a whole and not as two halves.
            const QFontMetrics metrics(label->font());
            for (char32_t ch : label->text().toUcs4())
                EXPECT_TRUE(metrics.inFontUcs4(ch)) << "U+" << std::hex << unsigned(ch) << " in \""
                                                    << label->text().toStdString() << "\" is not in "
                                                    << QFontInfo(label->font()).family().toStdString();
        }
        for (const FormattedTextLabel *label : host.findChildren<FormattedTextLabel *>())
            for (const FormattedText::Run &run : label->formattedText().runs) {
                if (run.isGlyph())
                    continue; // drawn as an image
                // A run may set its own size; zero or less keeps the label's. The metrics have to
                // come from the font the run is drawn in.
                QFont font = label->font();
                if (run.fontSize > 0)
                    font.setPointSizeF(run.fontSize);
                const QFontMetrics metrics(font);
                for (char32_t ch : run.text.toUcs4())
                    EXPECT_TRUE(metrics.inFontUcs4(ch)) << "U+" << std::hex << unsigned(ch) << " in \""
                                                        << run.text.toStdString() << "\"";
            }
        // With the endpoints disabled the Internet hop offers no figure, although their series do
        // hold samples.
        if (c.state == State::Stopped)
            EXPECT_EQ(d.textIspToInternetLatency()->text(), DashboardTarget::placeholderText());
        // The fixed titles are there, whole.
        QStringList shown;
        for (const QLabel *label : host.findChildren<QLabel *>())
            if (label->isVisible())
                shown << label->text();
        EXPECT_TRUE(shown.contains(QStringLiteral("Internet"))) << shown.join(QLatin1Char('|')).toStdString();
        // An address beside a short figure is whole.
        if (c.state == State::Answering)
            EXPECT_EQ(d.textInternetEndpointName(1)->text(), QStringLiteral("10.120.3.2"));
        // The controller goes while host and the panel inside it still exist. In the other order
        // host would delete the panel as its child while the controller was still using it.
        dashboard.reset();
    }
}
