#include "FTSFoundDevicesTableCellView.h"
#include "FirstTimeSetupIntroductionViewController.h"
#include "FirstTimeSetupFinishViewController.h"
#include "FirstTimeSetupWindowController.h"
#include "HyperlinkTextField.h"
#include "NotificationCenter.h"
#include "SetupFixture.h"
#include "TargetKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace {

// Short waits: a tick every 20 ms, the second refresh after 60 ms, "Search complete" after 300 ms.
FirstTimeSetupSearchTiming fast() { return {20, 60, 300}; }

bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms)
        QTest::qWait(10);
    return condition();
}

void saveArtefact(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_ARTEFACT_DIR", QStringLiteral(CORVANE_ARTEFACT_DEFAULT));
    QDir().mkpath(dir);
    w->grab().save(dir + QStringLiteral("/FirstTimeSetup-%1.png").arg(name));
}

class SetupWindowTest : public ConfigurationFixture
{
protected:
    void SetUp() override
    {
        ConfigurationFixture::SetUp();
        if (IsSkipped())
            return;
        Configuration::set(Keys::ConfigurationTargets, QVariantList());
        source = std::make_shared<FakeRouterSource>();
        FirstTimeSetupWindowController::Host host;
        host.monitoredTargetExists = [](const QString &) { return false; };
        host.enableLaunchAtLogin = [this] { ++launches; };
        window = std::make_unique<FirstTimeSetupWindowController>(host, source, fast());
    }
    FirstTimeSetupSearchForRoutersViewController *search() const { return window->searchingForRoutersViewController(); }
    QString countText() const { return search()->reportingDevicesCountTextfield()->text(); }
    FTSFoundDevicesTableCellView *row(int r) const
    {
        QListWidget *t = search()->foundDevicesTableView();
        return qobject_cast<FTSFoundDevicesTableCellView *>(t->itemWidget(t->item(r)));
    }

    std::shared_ptr<FakeRouterSource> source;
    std::unique_ptr<FirstTimeSetupWindowController> window;
    int launches = 0;
};

} // namespace

TEST_F(SetupWindowTest, PageFlowAndButtons)
{
    window->showWindow();
    EXPECT_EQ(window->selectedIndex(), 0);
    EXPECT_EQ(window->nextFinishButton()->text(), QStringLiteral("Next"));
    EXPECT_FALSE(window->previousButton()->isEnabled());
    window->pagePrevious();
    EXPECT_EQ(window->selectedIndex(), 0);

    const QStringList ids{"intro", "searchingForRouters", "bandwidthOptions", "internetDashboardOptions", "finish"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(window->identifierForObject(window->pages().at(i)), ids.at(i));
        EXPECT_EQ(window->viewControllerForIdentifier(ids.at(i))->objectName(), ids.at(i));
    }
    EXPECT_EQ(window->identifierForObject(9), QStringLiteral("intro"));
    EXPECT_EQ(window->viewControllerForIdentifier(QStringLiteral("nowhere")), static_cast<QWidget *>(window->introViewController()));

    QTest::mouseClick(window->nextFinishButton(), Qt::LeftButton);
    EXPECT_EQ(window->selectedIndex(), 1);
    EXPECT_TRUE(window->previousButton()->isEnabled());
    EXPECT_TRUE(search()->isUpdating());
    window->pageNext();
    window->pageNext(); // the dashboard options stop the search
    EXPECT_FALSE(search()->isUpdating());
    window->pagePrevious();
    window->pagePrevious();
    EXPECT_FALSE(search()->isUpdating()) << "coming back does not restart the search";
    for (int i = 0; i < 3; ++i)
        window->pageNext();
    EXPECT_EQ(window->selectedIndex(), 4);
    EXPECT_EQ(window->nextFinishButton()->text(), QStringLiteral("Finish"));
    window->pageNext();
    EXPECT_EQ(window->selectedIndex(), 4);
    window->pagePrevious();
    EXPECT_EQ(window->nextFinishButton()->text(), QStringLiteral("Next"));

    // Cancel writes nothing; a choice changed before it stays changed at the next opening.
    window->finishViewController()->findChild<QCheckBox *>(QStringLiteral("launchAtStartup"))->setChecked(false);
    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(Configuration::getConfigurationTargets(0).isEmpty());
    window->resetPageIndex();
    window->showWindow();
    EXPECT_EQ(window->selectedIndex(), 0);
    EXPECT_FALSE(window->previousButton()->isEnabled());
    EXPECT_FALSE(window->choices().launchAtStartup);
    EXPECT_FALSE(window->finishViewController()->findChild<QCheckBox *>(QStringLiteral("launchAtStartup"))->isChecked());
    EXPECT_EQ(window->finishViewController()->hyperlinkPrivacyPolicy()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(window->finishViewController()->cursor().shape(), Qt::ArrowCursor);
}

// No gateway answers: the count stays at none, the header ends with "Search complete"
// and Finish still sets up this computer's interface and the dashboard.
TEST_F(SetupWindowTest, NoGateway)
{
    window->showWindow();
    window->pageNext();
    EXPECT_EQ(countText(), QStringLiteral("0 routers found."));
    ASSERT_TRUE(waitFor([&] { return search()->upnpRefreshTimedOut(); }));
    EXPECT_EQ(search()->searchingHeaderTextfield()->text(), QStringLiteral("Search complete"));
    EXPECT_GE(source->searchCount(), 3);
    EXPECT_EQ(countText(), QStringLiteral("0 routers found."));
    EXPECT_FALSE(search()->haveInternetDevice());
    EXPECT_FALSE(window->choices().addRouterMonitor);
    saveArtefact(window.get(), QStringLiteral("search-no-gateway"));

    QList<QVariantMap> posted;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("FirstTimeSetupDidFinish"), &observer,
                                                    [&posted](const Notification &n) { posted << n.userInfo; });
    for (int i = 0; i < 3; ++i)
        window->pageNext();
    QTest::mouseClick(window->nextFinishButton(), Qt::LeftButton);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first(), (QVariantMap{{"success", true}, {"launchSnmpEnabler", false},
                                           {"launchConfigurationAssistant", false}}));
    const ConfigurationTargetList stored = Configuration::getConfigurationTargets(0);
    ASSERT_EQ(stored.size(), 6);
    EXPECT_EQ(stored.first()->stringValue(Keys::TargetType), QStringLiteral("local"));
    EXPECT_TRUE(Configuration::getString(Keys::InternetGatewayTargetUuid).isEmpty());
    EXPECT_EQ(launches, 1);
    EXPECT_FALSE(window->isVisible());
}

// Gateways found over several ticks: the count line, the rows' looks, the
// automatic selection of the first reporting router, and Finish's router target.
TEST_F(SetupWindowTest, GatewaysFoundAndChosen)
{
    auto a = fakeGateway(QStringLiteral("uuid:A"), QStringLiteral("Router A"));
    auto b = fakeGateway(QStringLiteral("uuid:B"), QStringLiteral("Router B"), true, true);
    auto half = fakeGateway(QStringLiteral("uuid:H"), QStringLiteral("Half Router"), true, false);
    window->showWindow();
    window->pageNext();
    source->setDevices({a});
    ASSERT_TRUE(waitFor([&] { return countText() == QLatin1String("1 router found, 0 reporting bandwidth."); }));
    EXPECT_TRUE(search()->haveInternetDevice());
    EXPECT_FALSE(window->choices().addRouterMonitor);
    // Twice the same UDN: one row.
    source->setDevices({a, b, fakeGateway(QStringLiteral("uuid:B"), QStringLiteral("Router B again"), true, true)});
    ASSERT_TRUE(waitFor([&] { return countText() == QLatin1String("2 routers found, 1 reporting bandwidth."); }));
    EXPECT_TRUE(window->choices().addRouterMonitor);
    EXPECT_EQ(search()->selectedInternetDevice(), b);
    EXPECT_EQ(search()->selectedInternetDeviceDescription(), std::optional<QString>(QStringLiteral("Router B")));

    ASSERT_TRUE(waitFor([&] { return search()->haveRefreshedUpnpDevices(); }));
    source->setDevices({a, b, half});
    ASSERT_TRUE(waitFor([&] { return countText() == QLatin1String("3 routers found, 1 reporting bandwidth."); }));
    ASSERT_TRUE(row(2));
    EXPECT_EQ(row(2)->textReportingBandwidth()->text(), QStringLiteral("Not Reporting Bandwidth"));
    EXPECT_EQ(row(2)->reportingImageName(), QStringLiteral("icon_alert_24"));
    EXPECT_DOUBLE_EQ(row(2)->contentOpacity(), 0.6);
    EXPECT_FALSE(search()->shouldSelectRow(2));
    EXPECT_TRUE(row(2)->progressIndicator()->isHidden());
    EXPECT_EQ(row(1)->textReportingBandwidth()->text(), QStringLiteral("Reporting Bandwidth"));
    EXPECT_EQ(row(1)->reportingImageName(), QStringLiteral("icon_tick_32"));
    EXPECT_DOUBLE_EQ(row(1)->contentOpacity(), 1.0);
    EXPECT_TRUE(search()->foundDevicesTableView()->isEnabled());

    // A clicks its way to reporting later: the selection stays on B.
    startReporting(a);
    ASSERT_TRUE(waitFor([&] { return countText() == QLatin1String("3 routers found, 2 reporting bandwidth."); }));
    EXPECT_EQ(search()->selectedInternetDevice(), b);
    EXPECT_EQ(row(0)->reportingImageName(), QStringLiteral("icon_tick_32"));
    // A click on the dimmed row selects nothing.
    QListWidget *table = search()->foundDevicesTableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(2)).center());
    EXPECT_EQ(search()->selectedInternetDevice(), b);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0)).center());
    EXPECT_EQ(search()->selectedInternetDevice(), a);
    saveArtefact(window.get(), QStringLiteral("search-routers"));

    for (int i = 0; i < 3; ++i) {
        window->pageNext();
        saveArtefact(window.get(), window->identifierForObject(window->pages().at(window->selectedIndex())));
    }
    const QString before = countText();
    source->setDevices({a, b, half, fakeGateway(QStringLiteral("uuid:late"), QStringLiteral("Late"), true, true)});
    QTest::qWait(100);
    EXPECT_EQ(countText(), before) << "the search stopped at the dashboard options";
    window->finish();
    const ConfigurationTargetList stored = Configuration::getConfigurationTargets(0);
    ASSERT_EQ(stored.size(), 7);
    EXPECT_EQ(stored.first()->stringValue(Keys::TargetType), QStringLiteral("upnp"));
    EXPECT_EQ(stored.first()->stringValue(Keys::UpnpDeviceUuid), QStringLiteral("uuid:A"));
    EXPECT_EQ(stored.first()->stringValue(Keys::TargetDescription), QStringLiteral("Router A"));
    EXPECT_EQ(Configuration::getString(Keys::InternetGatewayTargetUuid), stored.first()->stringValue(Keys::TargetUuid));
}

// Before the first refresh is done every row waits with a spinner and cannot be chosen by the user.
TEST_F(SetupWindowTest, RowsWaitForTheFirstRefresh)
{
    window.reset(); // the records' reporting mark belongs to one search
    auto own = std::make_shared<FakeRouterSource>();
    own->setDevices({fakeGateway(QStringLiteral("uuid:B"), QStringLiteral("Router B"), true, true)});
    FirstTimeSetupWindowController::Host host;
    FirstTimeSetupSearchTiming slow{20, 60000, 60000};
    FirstTimeSetupWindowController w(host, own, slow);
    w.showWindow();
    w.pageNext();
    auto *page = w.searchingForRoutersViewController();
    ASSERT_TRUE(waitFor([&] { return page->foundDevicesArray().size() == 1; }));
    QListWidget *t = page->foundDevicesTableView();
    auto *cell = qobject_cast<FTSFoundDevicesTableCellView *>(t->itemWidget(t->item(0)));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->progressIndicator()->isHidden());
    EXPECT_TRUE(cell->textReportingBandwidth()->isHidden());
    EXPECT_FALSE(t->isEnabled());
    EXPECT_FALSE(page->shouldSelectRow(0));
    // The page's own selection comes before the refresh.
    EXPECT_TRUE(page->selectedInternetDevice());
    EXPECT_TRUE(w.choices().addRouterMonitor);
    saveArtefact(&w, QStringLiteral("search-waiting"));
}

// A router takes its time to answer: the priming passes and the ticks still
// reach it one call at a time, and the ticks keep coming.
TEST_F(SetupWindowTest, SearchCallsNeverOverlap)
{
    window.reset();
    auto slowRouter = std::make_shared<FakeRouterSource>();
    slowRouter->callMs = 15;
    slowRouter->setDevices({fakeGateway(QStringLiteral("uuid:B"), QStringLiteral("Router B"), true, true)});
    FirstTimeSetupWindowController::Host host;
    FirstTimeSetupWindowController w(host, slowRouter, FirstTimeSetupSearchTiming{20, 30, 300});
    w.showWindow();
    w.pageNext();
    auto *page = w.searchingForRoutersViewController();
    ASSERT_TRUE(waitFor([&] { return page->haveRefreshedUpnpDevices() && slowRouter->searchCount() >= 4; }));
    EXPECT_FALSE(slowRouter->overlapped);
}

// Cancel ends the search at once: a tick already on its way sends nothing,
// no later tick runs. The router page's "Search Again" and the next opening
// of the window search again, keeping the routers found.
TEST_F(SetupWindowTest, CancelStopsTheSearchAndTheRouterPageSearchesAgain)
{
    source->callMs = 5; // a tick may still be on the queue when Cancel comes
    source->setDevices({fakeGateway(QStringLiteral("uuid:B"), QStringLiteral("Router B"), true, true)});
    window->showWindow();
    window->pageNext();
    QPushButton *again = search()->searchAgainButton();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isEnabled()) << "nothing to search again while the search runs";
    ASSERT_TRUE(waitFor([&] { return source->searchCount() >= 3; }));
    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(search()->isUpdating());
    // A search already on the wire at Cancel may still be counted; none after it.
    const int atCancel = source->searchCount() + 1;
    EXPECT_FALSE(waitFor([&] { return source->searchCount() > atCancel; }, 10 * fast().tickMs))
        << "searches after Cancel: " << source->searchCount() - atCancel;

    // Reopened: the search runs again, the router found before is still listed once.
    window->resetPageIndex();
    window->showWindow();
    EXPECT_TRUE(search()->isUpdating());
    ASSERT_TRUE(waitFor([&] { return source->searchCount() > atCancel; }));
    EXPECT_EQ(search()->foundDevicesArray().size(), 1);

    // Past the dashboard options the search stops; back on the router page the button starts it again.
    window->pageNext();
    window->pageNext();
    window->pageNext();
    EXPECT_FALSE(search()->isUpdating());
    window->pagePrevious();
    window->pagePrevious();
    ASSERT_TRUE(again->isEnabled());
    saveArtefact(window.get(), QStringLiteral("search-stopped"));
    const int stopped = source->searchCount();
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_TRUE(search()->isUpdating());
    EXPECT_FALSE(search()->upnpRefreshTimedOut());
    EXPECT_FALSE(again->isEnabled());
    ASSERT_TRUE(waitFor([&] { return source->searchCount() >= stopped + 2; }));
    // After the header's wait the button is offered again while the ticks go on.
    ASSERT_TRUE(waitFor([&] { return search()->upnpRefreshTimedOut(); }));
    EXPECT_EQ(search()->searchingHeaderTextfield()->text(), QStringLiteral("Search complete"));
    EXPECT_TRUE(again->isEnabled());
    EXPECT_TRUE(search()->isUpdating());
    // The title bar's close ends the search as Cancel does.
    window->close();
    EXPECT_FALSE(search()->isUpdating());
}

// A gateway without a friendly name is listed as "Unnamed router", chosen
// automatically when it reports, and Finish makes it the router target,
// the Internet gateway and the usage monitor's target.
TEST_F(SetupWindowTest, AnUnnamedRouterBecomesTheTarget)
{
    source->setDevices({fakeGateway(QStringLiteral("uuid:nameless"), QString(), true, true)});
    window->showWindow();
    window->pageNext();
    ASSERT_TRUE(waitFor([&] { return search()->haveRefreshedUpnpDevices() && search()->selectedInternetDevice(); }));
    ASSERT_TRUE(row(0));
    EXPECT_EQ(row(0)->textDeviceName()->text(), QStringLiteral("Unnamed router"));
    EXPECT_FALSE(search()->selectedInternetDeviceDescription().has_value());
    EXPECT_TRUE(window->choices().addRouterMonitor);
    for (int i = 0; i < 3; ++i)
        window->pageNext();
    window->finish();
    const ConfigurationTargetList stored = Configuration::getConfigurationTargets(0);
    ASSERT_FALSE(stored.isEmpty());
    const ConfigurationTargetRef router = stored.first();
    EXPECT_EQ(router->stringValue(Keys::TargetType), QStringLiteral("upnp"));
    EXPECT_EQ(router->stringValue(Keys::UpnpDeviceUuid), QStringLiteral("uuid:nameless"));
    EXPECT_EQ(router->stringValue(Keys::TargetDescription), QStringLiteral("Internet Router"));
    EXPECT_EQ(Configuration::getString(Keys::InternetGatewayTargetUuid), router->stringValue(Keys::TargetUuid));
    EXPECT_EQ(Configuration::getString(Keys::UsageMonitorConfigurationTargetUuid), router->stringValue(Keys::TargetUuid));
    EXPECT_TRUE(Configuration::getBool(Keys::UsageMonitorEnabled));
}
