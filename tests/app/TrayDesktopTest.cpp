// The tray item as the desktop sees it: the real binary on a desktop session
// with xfce4-panel as tray host, monitoring a local target on a veth pair
// between network namespaces the test makes, with known traffic across it.
// The target's record is written by hand with only a few keys, and the main
// window is never opened before the tray has been checked. The test looks at
// the panel as a person does (screenshots of the item, the tool tip read with
// OCR), reads the item over D-Bus as the panel does, and activates it.

#include "AppProcess.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"
#include "KTTotals.h"
#include "KnownTraffic.h"
#include "RateText.h"
#include "StatusNotifierItemReader.h"
#include "VethNamespaces.h"
#include "ViewPalette.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
const QString AppNs = QStringLiteral("cv18a%1").arg(::getpid());
const QString PeerNs = QStringLiteral("cv18b%1").arg(::getpid());
const QString AppLink = QStringLiteral("c18a%1").arg(::getpid());
const QString PeerLink = QStringLiteral("c18b%1").arg(::getpid());
const QString AppAddress = QStringLiteral("10.118.0.1");
const QString PeerAddress = QStringLiteral("10.118.0.2");
const quint16 RemotePort = 18118;
const int PollMs = 1000;

// (upload, download) rate texts of the tool tip's "Veth" line.
std::optional<std::pair<QString, QString>> rates(const QString &toolTip)
{
    const QRegularExpression line(QStringLiteral("^Veth: ↑ (.+)  ↓ (.+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(toolTip);
    if (!match.hasMatch())
        return std::nullopt;
    return std::make_pair(match.captured(1), match.captured(2));
}

double downloadRate(const QString &toolTip)
{
    const auto figures = rates(toolTip);
    return figures ? RateText::bytesPerSecond(figures->second) : -1;
}

QString usageText(const QString &toolTip)
{
    const QRegularExpression line(QStringLiteral("^Usage: (.+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(toolTip);
    return match.hasMatch() ? match.captured(1) : QString();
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

// The item as the panel shows it: the bounding box of what differs from the
// panel's background at its left end (the systray's first item).
struct PanelItem {
    QImage crop;
    QRect box;
};

PanelItem panelItem(const DesktopSession &desktop)
{
    const QImage screen = desktop.screenshot().convertToFormat(QImage::Format_RGB32);
    if (screen.isNull())
        return {};
    const QRgb ground = screen.pixel(screen.width() / 2, 13);
    QRect box;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 200; ++x) {
            const QRgb p = screen.pixel(x, y);
            if (std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) + std::abs(qBlue(p) - qBlue(ground)) > 24)
                box |= QRect(x, y, 1, 1);
        }
    return {box.isValid() ? screen.copy(box) : QImage(), box};
}

void saveCrop(const PanelItem &item, const QString &name)
{
    const QString base = DesktopSession::artefactsDir() + QStringLiteral("/") + name;
    item.crop.save(base + QStringLiteral(".png"));
    // Four times as large, pixel for pixel, for a person to look at.
    item.crop.scaled(item.crop.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation).save(base + QStringLiteral("-x4.png"));
}

// The height of the tallest column of pixels in the download colour.
int downloadBarHeight(const QImage &crop)
{
    const QColor down = ViewPalette::toQColor(Configuration::defaultDownColor());
    int tallest = 0;
    for (int x = 0; x < crop.width(); ++x) {
        int height = 0;
        for (int y = 0; y < crop.height(); ++y) {
            const QColor p = crop.pixelColor(x, y);
            if (std::abs(p.red() - down.red()) + std::abs(p.green() - down.green()) + std::abs(p.blue() - down.blue()) < 60)
                ++height;
        }
        tallest = std::max(tallest, height);
    }
    return tallest;
}

// A screenshot crop of the item whose download bar satisfies the condition.
bool waitForBar(const DesktopSession &desktop, const std::function<bool(int)> &condition, int timeoutMs, PanelItem *item,
                int *height)
{
    return waitUntil([&] {
        *item = panelItem(desktop);
        *height = downloadBarHeight(item->crop);
        return condition(*height);
    }, timeoutMs);
}

// Text of a screenshot region as tesseract reads it (light text on the dark
// tool tip, so inverted and enlarged first).
QString ocr(const QImage &region, const QString &name)
{
    const QString path = DesktopSession::artefactsDir() + QStringLiteral("/") + name + QStringLiteral(".png");
    QImage prepared = region.convertToFormat(QImage::Format_Grayscale8);
    prepared.invertPixels();
    prepared = prepared.scaled(prepared.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!prepared.save(path))
        return {};
    QProcess tesseract;
    tesseract.start(QStringLiteral("tesseract"), {path, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("6")});
    if (!tesseract.waitForFinished(30000))
        return {};
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

// The number and unit of a rate text ("1.02 MB/s" -> 1.02, "MB/s"), and how
// much one unit of its last digit is.
struct Figure {
    double value = 0;
    QString unit;
    double lastDigit = 1;
};

std::optional<Figure> figure(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("(\\d+(?:\\.(\\d+))?)\\s*([KMGT]?B/s)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return Figure{match.captured(1).toDouble(), match.captured(3), std::pow(10.0, -match.captured(2).size())};
}
} // namespace

TEST(TrayDesktopTest, AHandWrittenTargetsFiguresReachTheTrayAndAPersonCanReadThem)
{
    QString missing;
    if (!DesktopSession::toolsAvailable(true, &missing))
        GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make the network namespaces and the veth the target monitors";
    if (Command::run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("command -v tesseract && command -v curl")}).code != 0)
        GTEST_SKIP() << "needs tesseract (tesseract-ocr) and curl";
    VethTest::VethNamespaces namespaces({AppNs, AppLink, AppAddress}, {PeerNs, PeerLink, PeerAddress});
    QString failure;
    ASSERT_TRUE(namespaces.make(&failure)) << failure.toStdString();

    DesktopSession::Options options;
    options.trayHost = true;
    DesktopSession desktop(options);
    ASSERT_TRUE(desktop.start(&failure)) << failure.toStdString();

    // A record as a person or an older version writes it: no "ViewMode", no
    // tray keys, nothing but what names the interface and shows it in the tray.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QVariantMap record{{Keys::TargetType, QStringLiteral("local")},      {Keys::TargetUuid, uuid},
                             {Keys::TargetEnabled, true},                      {Keys::TargetDescription, QStringLiteral("Veth")},
                             {Keys::LocalInterfaceAuto, false},                {Keys::LocalInterfaceName, AppLink},
                             {Keys::ShowInMenubar, true},                      {Keys::HideIfUnreachable, false}};
    Configuration::writeConfigurationTargetsToSharedUserDefaults({ConfigurationTarget::create(record)});
    Configuration::set(Keys::RefreshInterval, qint64(PollMs));
    Configuration::set(Keys::HasSetPreferences, true);
    Configuration::set(Keys::MainWindowIsPinned, false);
    // The usage monitor on this target, shown in the tray only.
    Configuration::set(Keys::UsageMonitorEnabled, true);
    Configuration::set(Keys::UsageMonitorShowInMainView, false);
    Configuration::set(Keys::UsageMonitorShowInMenuBar, true);
    Configuration::set(Keys::InternetGatewayTargetUuid, uuid);
    Configuration::set(Keys::UsageMonitorUploadsCounted, true);
    Configuration::set(Keys::RemoteEnabled, true);
    Configuration::set(Keys::RemotePort, qint64(RemotePort));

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
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: tray item built with 2 views"), 10000))
        << "the usage view and the target's view\n" << app.logTail().toStdString();

    // Idle: real figures, not the placeholder's "-.-".
    QString toolTip;
    ASSERT_TRUE(waitUntil([&] {
        toolTip = reader.toolTip();
        return rates(toolTip) && rates(toolTip)->second != QStringLiteral("-.-") && downloadRate(toolTip) < 2048;
    }, 10000)) << toolTip.toStdString() << "\n" << app.logTail().toStdString();
    PanelItem idle;
    int idleBar = -1;
    ASSERT_TRUE(waitForBar(desktop, [](int h) { return h <= 1; }, 5000, &idle, &idleBar)) << idleBar;
    saveCrop(idle, QStringLiteral("tray-item-idle"));
    desktop.screenshot(QStringLiteral("tray-panel-idle"));
    EXPECT_LE(idle.box.width(), 26) << "the panel draws the item in a square of its icon size";
    EXPECT_LE(idle.box.height(), 26);
    EXPECT_GE(idle.box.width(), 16) << "the idle item is still there to see: its frame";
    const QList<QImage> pixmaps = reader.iconPixmaps();
    ASSERT_FALSE(pixmaps.isEmpty());
    for (const QImage &pixmap : pixmaps)
        EXPECT_EQ(pixmap.width(), pixmap.height()) << "square pictures only";

    // About 1 MB/s of known traffic into the target's interface: within two
    // polls the tool tip and the picture show it.
    KnownTraffic traffic;
    const int fast = 1000;
    QElapsedTimer clock;
    clock.start();
    int sender = traffic.start(PeerNs, {AppAddress}, fast);
    ASSERT_TRUE(waitUntil([&] { return downloadRate(toolTip = reader.toolTip()) > fast * KnownTraffic::WireBytes * 0.3; },
                          2 * PollMs + 3000))
        << "two polls (and the tray's redraw) after the traffic started: " << toolTip.toStdString();
    EXPECT_LE(clock.elapsed(), 2 * PollMs + 3000);
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(downloadRate(toolTip = reader.toolTip()) / (fast * KnownTraffic::WireBytes) - 1) < 0.1;
    }, 10000)) << "the known rate: " << toolTip.toStdString();
    PanelItem busy;
    int busyBar = -1;
    ASSERT_TRUE(waitForBar(desktop, [](int h) { return h >= 12; }, 5000, &busy, &busyBar))
        << "a full download bar, measured " << busyBar;
    saveCrop(busy, QStringLiteral("tray-item-1MBps"));
    desktop.screenshot(QStringLiteral("tray-panel-1MBps"));

    // The tool tip as a person sees it on hovering the item, read with OCR:
    // the rates it shows are those of the item's tool tip.
    ASSERT_TRUE(desktop.mouseMove(busy.box.center().x(), busy.box.center().y() + 1));
    QThread::msleep(300);
    ASSERT_TRUE(desktop.mouseMove(busy.box.center().x(), busy.box.center().y()));
    QString read;
    QString before, after;
    const bool readable = waitUntil([&] {
        before = reader.toolTip();
        const QImage screen = desktop.screenshot(QStringLiteral("tray-tool-tip"));
        read = ocr(screen.copy(0, 27, 420, 110), QStringLiteral("tray-tool-tip-ocr"));
        after = reader.toolTip();
        return read.contains(QStringLiteral("Veth")) && read.contains(QStringLiteral("Usage"));
    }, 15000);
    ASSERT_TRUE(readable) << "OCR read: " << read.toStdString();
    const QRegularExpression vethLine(QStringLiteral("Veth[^\\n]*"));
    const QString seenLine = vethLine.match(read).captured(0);
    const QStringList seen = seenLine.split(QRegularExpression(QStringLiteral("(?<=/s)")), Qt::SkipEmptyParts);
    ASSERT_GE(seen.size(), 2) << seenLine.toStdString();
    const auto seenDown = figure(seen.at(1));
    const auto seenUp = figure(seen.at(0));
    ASSERT_TRUE(seenDown && seenUp) << seenLine.toStdString();
    bool agrees = false;
    for (const QString &tip : {before, after}) {
        const auto known = rates(tip);
        if (!known)
            continue;
        const auto down = figure(known->second), up = figure(known->first);
        agrees = agrees || (down && up && down->unit == seenDown->unit && up->unit == seenUp->unit
                            && std::abs(down->value - seenDown->value) <= down->lastDigit + 1e-9
                            && std::abs(up->value - seenUp->value) <= up->lastDigit + 1e-9);
    }
    EXPECT_TRUE(agrees) << "seen: " << seenLine.toStdString() << "\nitem: " << before.toStdString() << " / "
                        << after.toStdString();
    ASSERT_TRUE(desktop.mouseMove(640, 400));

    // A tenth of that: a lower bar, but still one.
    traffic.stop(sender);
    const int slow = 100;
    sender = traffic.start(PeerNs, {AppAddress}, slow);
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(downloadRate(toolTip = reader.toolTip()) / (slow * KnownTraffic::WireBytes) - 1) < 0.1;
    }, 10000)) << toolTip.toStdString();
    PanelItem low;
    int lowBar = -1;
    ASSERT_TRUE(waitForBar(desktop, [&](int h) { return h > 1 && h < busyBar; }, 5000, &low, &lowBar))
        << "lower than " << busyBar << ", measured " << lowBar;
    saveCrop(low, QStringLiteral("tray-item-100KBps"));

    // Quiet again: the bar goes.
    traffic.stop();
    ASSERT_TRUE(waitUntil([&] { return downloadRate(toolTip = reader.toolTip()) < 2048; }, 10000)) << toolTip.toStdString();
    PanelItem quiet;
    int quietBar = -1;
    ASSERT_TRUE(waitForBar(desktop, [](int h) { return h <= 1; }, 5000, &quiet, &quietBar)) << quietBar;
    saveCrop(quiet, QStringLiteral("tray-item-quiet"));

    // The tray's usage view shows what the usage document shows, though the
    // window's usage strip is hidden.
    QJsonObject usage;
    QString shown, expected;
    EXPECT_TRUE(waitUntil([&] {
        usage = VethTest::remoteDocument(AppNs, RemotePort, QStringLiteral("/api/v1/usageMonitorData"));
        shown = usageText(reader.toolTip());
        expected = KTTotals::totalAsFormattedString(usage.value(QStringLiteral("currentAnytimeUsageDownloadBytes")).toDouble()
                                                    + usage.value(QStringLiteral("currentAnytimeUsageUploadBytes")).toDouble());
        return usage.value(QStringLiteral("usageMonitorEnabled")).toBool() && shown == expected;
    }, 15000)) << "tray: " << shown.toStdString() << ", document: " << expected.toStdString() << "\n"
               << app.logTail().toStdString();
    EXPECT_NE(shown, QStringLiteral("-.- GB"));
    EXPECT_GE(usage.value(QStringLiteral("currentAnytimeUsageDownloadBytes")).toDouble(), 1e6) << "the known traffic counted";
    // Alerts are titled "Corvane" too (the SSDP alert of a namespace without a
    // default route): the main window is the one as wide as the tiles.
    for (const QString &id : desktop.windowsNamed(QStringLiteral("^Corvane$")))
        EXPECT_LT(desktop.windowGeometry(id).width(), 500) << "the main window was never opened";

    // A click, as the panel sends it: the main window hangs under the pointer.
    ASSERT_TRUE(desktop.mouseMove(1200, 13));
    // Alerts are titled "Corvane" too: the main window is the one the click adds.
    const QStringList windowsBefore = desktop.windowsNamed(QStringLiteral("^Corvane$"));
    ASSERT_TRUE(reader.activate(1200, 13));
    const QString window = desktop.waitForNewWindow(QStringLiteral("^Corvane$"), windowsBefore, 10000);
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

    // A real click on the item in the panel.
    const QPoint centre = quiet.box.isValid() ? quiet.box.center() : QPoint(12, 13);
    const QStringList beforeClick = desktop.windowsNamed(QStringLiteral("^Corvane$"));
    ASSERT_TRUE(desktop.click(centre.x(), centre.y()));
    const QString clicked = desktop.waitForNewWindow(QStringLiteral("^Corvane$"), beforeClick, 10000);
    ASSERT_FALSE(clicked.isEmpty()) << "a click on the panel's item opens the window\n" << app.logTail().toStdString();
    desktop.screenshot(QStringLiteral("tray-attached-window-clicked"));
    ASSERT_TRUE(desktop.click(centre.x(), centre.y()));
    EXPECT_TRUE(desktop.waitForWindowGone(clicked, 10000)) << app.logTail().toStdString();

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
