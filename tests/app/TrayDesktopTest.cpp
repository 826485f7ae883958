// The tray item as the desktop sees it: the real binary on a desktop session
// with xfce4-panel as tray host, monitoring a local target on a veth pair
// between network namespaces the test makes. The test reads the item's
// picture and tool tip over D-Bus, as the panel does, and activates it.

#include "AppProcess.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"
#include "ScriptedCounterTarget.h"
#include "StatusNotifierItemReader.h"
#include "StatusItemSuperview.h"
#include "TrayStatusItem.h"
#include "VethNamespaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
const QString AppNs = QStringLiteral("cv18a%1").arg(::getpid());
const QString PeerNs = QStringLiteral("cv18b%1").arg(::getpid());
const QString AppLink = QStringLiteral("c18a%1").arg(::getpid());
const QString PeerLink = QStringLiteral("c18b%1").arg(::getpid());
const QString AppAddress = QStringLiteral("10.118.0.1");
const QString PeerAddress = QStringLiteral("10.118.0.2");

// The 64-pixel square picture the item offers, with the tool tip it had then.
struct Snapshot {
    QString toolTip;
    QImage icon;
};

Snapshot consistentSnapshot(const StatusNotifierItemReader &reader)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString before = reader.toolTip();
        QImage square;
        for (const QImage &image : reader.iconPixmaps())
            if (image.size() == QSize(64, 64))
                square = image;
        if (!square.isNull() && reader.toolTip() == before)
            return {before, square};
        QThread::msleep(50);
    }
    return {};
}

// (upload, download) rate texts of the tool tip's "Veth" line.
std::optional<std::pair<QString, QString>> rates(const QString &toolTip)
{
    const QRegularExpression line(QStringLiteral("^Veth: ↑ (.+)  ↓ (.+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(toolTip);
    if (!match.hasMatch())
        return std::nullopt;
    return std::make_pair(match.captured(1), match.captured(2));
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// The same view drawn here, offscreen, with the given figures.
QImage offscreenRender(const std::pair<QString, QString> &figures)
{
    auto target = MonitoredTarget::adopt(std::make_unique<ScriptedCounterTarget>());
    target->setConfiguration(ConfigurationTarget::create({{Keys::TargetType, QStringLiteral("local")},
                                                          {Keys::TargetDescription, QStringLiteral("Veth")},
                                                          {Keys::MenuBarMiniGraphEnabled, 0},
                                                          {Keys::MenuBarTotalsEnabled, 0}}));
    StatusItemSuperview row;
    row.addStatusItemForMonitoredTarget(target);
    row.layoutStatusItemViews();
    target->statusItemView()->setOutRateText(figures.first);
    target->statusItemView()->setInRateText(figures.second);
    return TrayStatusItem::fittedImage(row.renderImage(), 64).convertToFormat(QImage::Format_ARGB32);
}

int differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qAlpha(p) - qAlpha(q)) > tolerance || std::abs(qRed(p) - qRed(q)) > tolerance
                || std::abs(qGreen(p) - qGreen(q)) > tolerance || std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++count;
        }
    return count;
}
} // namespace

TEST(TrayDesktopTest, TheTrayItemShowsTheLiveViewAndOpensAndHidesTheMainWindow)
{
    QString missing;
    if (!DesktopSession::toolsAvailable(true, &missing))
        GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make the network namespaces and the veth the target monitors";
    VethTest::VethNamespaces namespaces({AppNs, AppLink, AppAddress}, {PeerNs, PeerLink, PeerAddress});
    QString failure;
    ASSERT_TRUE(namespaces.make(&failure)) << failure.toStdString();

    DesktopSession::Options options;
    options.trayHost = true;
    DesktopSession desktop(options);
    ASSERT_TRUE(desktop.start(&failure)) << failure.toStdString();

    // The settings the program reads: one local target on the veth, in the tray.
    const ConfigurationTargetRef local = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local"));
    local->setValue(Keys::TargetDescription, QStringLiteral("Veth"));
    local->setValue(Keys::LocalInterfaceAuto, false);
    local->setValue(Keys::LocalInterfaceName, AppLink);
    local->setValue(Keys::ShowInMenubar, 1);
    local->setValue(Keys::MenuBarMiniGraphEnabled, 0);
    local->setValue(Keys::MenuBarTotalsEnabled, 0);
    Configuration::writeConfigurationTargetsToSharedUserDefaults({local});
    Configuration::set(Keys::RefreshInterval, qint64(500));
    Configuration::set(Keys::HasSetPreferences, true);
    Configuration::set(Keys::MainWindowIsPinned, false);

    AppProcess::Options launch;
    launch.binary = QStringLiteral(CORVANE_APP_BINARY);
    launch.home = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/tray-home");
    QDir(launch.home).removeRecursively();
    launch.environment = desktop.environment();
    launch.hasEnvironment = true;
    launch.netns = AppNs;
    AppProcess app(launch);
    const QString ownSettings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Corvane/com.ostrel.Corvane.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(app.settingsPath()).path()));
    ASSERT_TRUE(QFile::copy(ownSettings, app.settingsPath())) << ownSettings.toStdString();
    ASSERT_TRUE(app.start());

    const QStringList items = desktop.statusNotifierItems(1, 20000);
    ASSERT_EQ(items.size(), 1) << app.logTail().toStdString();
    const StatusNotifierItemReader reader(items.first());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: tray item built with 1 views"), 10000))
        << app.logTail().toStdString();

    // Idle: the link carries nothing yet.
    Snapshot idle;
    ASSERT_TRUE(waitUntil([&] {
        idle = consistentSnapshot(reader);
        return rates(idle.toolTip).has_value() && rates(idle.toolTip)->first != QStringLiteral("-.-");
    }, 10000)) << idle.toolTip.toStdString() << "\n" << app.logTail().toStdString();
    idle.icon.save(DesktopSession::artefactsDir() + QStringLiteral("/tray-icon-idle.png"));

    // Known traffic across the veth: the figures and the picture change.
    QProcess ping;
    ping.start(QStringLiteral("ip"), {"netns", "exec", AppNs, "ping", "-q", "-c", "400", "-i", "0.01", "-s", "1400",
                                      PeerAddress});
    ASSERT_TRUE(ping.waitForStarted());
    Snapshot busy;
    ASSERT_TRUE(waitUntil([&] {
        busy = consistentSnapshot(reader);
        const auto figures = rates(busy.toolTip);
        return figures && figures->first != rates(idle.toolTip)->first && figures->second != rates(idle.toolTip)->second;
    }, 10000)) << busy.toolTip.toStdString();
    busy.icon.save(DesktopSession::artefactsDir() + QStringLiteral("/tray-icon-traffic.png"));
    EXPECT_GT(differingPixels(idle.icon, busy.icon, 0), 0) << "the picture follows the figures";

    // The picture is the view drawn for the figures of its tool tip.
    const auto figures = *rates(busy.toolTip);
    const QImage expected = offscreenRender(figures);
    expected.save(DesktopSession::artefactsDir() + QStringLiteral("/tray-icon-offscreen.png"));
    EXPECT_LE(differingPixels(busy.icon, expected, 8), 0)
        << "tool tip: " << busy.toolTip.toStdString() << "; differing pixels: " << differingPixels(busy.icon, expected, 8);
    EXPECT_GT(differingPixels(busy.icon, offscreenRender({QStringLiteral("-.-"), QStringLiteral("-.-")}), 8), 0);
    EXPECT_TRUE(busy.toolTip.startsWith(QStringLiteral("Corvane\nVeth: ↑ "))) << busy.toolTip.toStdString();

    // A click, as the panel sends it: the main window hangs under the pointer.
    ASSERT_TRUE(desktop.mouseMove(1200, 13));
    // Alerts are titled "Corvane" too: the main window is the one the click adds.
    const QStringList before = desktop.windowsNamed(QStringLiteral("^Corvane$"));
    ASSERT_TRUE(reader.activate(1200, 13));
    const QString window = desktop.waitForNewWindow(QStringLiteral("^Corvane$"), before, 10000);
    ASSERT_FALSE(window.isEmpty()) << app.logTail().toStdString();
    const QRect geometry = desktop.windowGeometry(window);
    EXPECT_TRUE(geometry.isValid());
    EXPECT_LE(geometry.right(), 1280) << "kept on the screen near its right edge";
    EXPECT_GE(geometry.top(), 13) << "below the point";
    desktop.screenshot(QStringLiteral("tray-attached-window-open"));
    // Again: hidden.
    ASSERT_TRUE(reader.activate(1200, 13));
    EXPECT_TRUE(desktop.waitForWindowGone(window, 10000)) << app.logTail().toStdString();
    desktop.screenshot(QStringLiteral("tray-attached-window-hidden"));

    // A real click on the item in the panel (the panel's first item, at its left end).
    const QStringList beforeClick = desktop.windowsNamed(QStringLiteral("^Corvane$"));
    ASSERT_TRUE(desktop.click(12, 13));
    const QString clicked = desktop.waitForNewWindow(QStringLiteral("^Corvane$"), beforeClick, 10000);
    ASSERT_FALSE(clicked.isEmpty()) << "a click on the panel's item opens the window\n" << app.logTail().toStdString();
    desktop.screenshot(QStringLiteral("tray-attached-window-clicked"));
    ASSERT_TRUE(desktop.click(12, 13));
    EXPECT_TRUE(desktop.waitForWindowGone(clicked, 10000)) << app.logTail().toStdString();

    ping.kill();
    ping.waitForFinished(2000);
    EXPECT_GE(app.terminate(), 0) << app.logTail().toStdString();
}

// A desktop without a tray: the main window opens at once as an ordinary
// titled window, and the log says why.
TEST(TrayDesktopTest, WithoutATrayTheMainWindowOpensPinned)
{
    QString missing;
    if (!DesktopSession::toolsAvailable(false, &missing))
        GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
    if (AppProcess::privateNetworkPrefix().isEmpty())
        GTEST_SKIP() << "cannot make a network namespace here; the program is only started inside one";
    DesktopSession desktop;
    QString failure;
    ASSERT_TRUE(desktop.start(&failure)) << failure.toStdString();

    AppProcess::Options launch;
    launch.binary = QStringLiteral(CORVANE_APP_BINARY);
    launch.home = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/no-tray-home");
    QDir(launch.home).removeRecursively();
    launch.environment = desktop.environment();
    launch.hasEnvironment = true;
    AppProcess app(launch);
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.waitForLine(
        QStringLiteral("Corvane: the desktop has no system tray; the main window opens as a pinned window instead"),
        10000))
        << app.logTail().toStdString();
    const QString window = desktop.waitForWindow(QStringLiteral("^Corvane$"), 10000);
    ASSERT_FALSE(window.isEmpty()) << app.logTail().toStdString();
    EXPECT_TRUE(desktop.windowGeometry(window).isValid());
    desktop.screenshot(QStringLiteral("no-tray-pinned-window"));
    EXPECT_GE(app.terminate(), 0) << app.logTail().toStdString();
}
