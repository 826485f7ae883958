#include "AppProcess.h"
#include "Command.h"
#include "DesktopSession.h"
#include "LogCapture.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

// The real program on a desktop session of the test's own, driven through
// its preferences window with real keyboard and mouse input: the poll
// interval, a target's colour, remote access with digest authentication and
// the target list's operations take effect in the running program, which
// serves what it runs over its JSON API (read inside the program's own
// network namespace).
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(", ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {
void pause(int ms) { QThread::msleep(ms); }

// Keyboard input to the window: the pointer over it and the input focus on it
// (there is no window manager to do either).
void focus(const DesktopSession &desktop, const QString &window)
{
    const QRect geometry = desktop.windowGeometry(window);
    desktop.mouseMove(geometry.left() + 20, geometry.top() + 5);
    // Windows overlap (there is no window manager to place them): on top first.
    desktop.xdotool({"windowraise", window});
    desktop.xdotool({"windowactivate", "--sync", window});
    desktop.xdotool({"windowfocus", "--sync", window});
    pause(400);
}

const QString User = QStringLiteral("viewer");
const quint16 Port = 18222;

class PreferencesDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString missing;
        if (!DesktopSession::toolsAvailable(false, &missing))
            GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for the program's network namespace";
        ns = QStringLiteral("cv22p%1").arg(QCoreApplication::applicationPid());
        ASSERT_EQ(Command::run({"ip", "netns", "add", ns}).code, 0);
        ASSERT_EQ(Command::run({"ip", "-n", ns, "link", "set", "lo", "up"}).code, 0);
        password = QStringLiteral("pw-%1-secret").arg(QCoreApplication::applicationPid());
    }
    void TearDown() override
    {
        if (pinger.state() != QProcess::NotRunning) {
            pinger.kill();
            pinger.waitForFinished();
        }
        if (!ns.isEmpty())
            Command::run({"ip", "netns", "delete", ns});
    }

    // An HTTP GET inside the program's namespace: the status and the body.
    QPair<int, QByteArray> get(const QString &path, bool credentials = true)
    {
        QStringList command{"ip", "netns", "exec", ns, "curl", "-s", "-m", "5", "-w", "\n%{http_code}"};
        if (credentials)
            command << "--digest" << "-u" << User + QLatin1Char(':') + password;
        command << QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(path);
        const Command::Result r = Command::run(command);
        const qsizetype cut = r.output.lastIndexOf(QLatin1Char('\n'));
        return {r.output.mid(cut + 1).trimmed().toInt(), r.output.left(cut).toUtf8()};
    }
    QJsonObject json(const QString &path)
    {
        const auto answer = get(path);
        EXPECT_EQ(answer.first, 200) << path.toStdString() << " " << answer.second.toStdString();
        return QJsonDocument::fromJson(answer.second).object();
    }
    QStringList servedNames()
    {
        QStringList names;
        for (const QJsonValue &t : json(QStringLiteral("/api/v1/configuration")).value("monitoredTargets").toArray())
            names << t.toObject().value("description").toString();
        return names;
    }
    // Samples of the target no older than maxAge seconds.
    int recentSamples(const QString &uuid, int maxAge)
    {
        int n = 0;
        for (const QJsonValue &row : json(QStringLiteral("/api/v1/latestGraphData/") + uuid).value("graphData").toArray())
            if (row.toObject().value("inTimestamp").toInt(99) <= maxAge)
                ++n;
        return n;
    }
    QVariantList storedTargets(AppProcess &app)
    {
        return PropertyList::readFile(app.settingsPath()).toMap().value("ConfigurationTargets").toList();
    }
    QStringList storedNames(AppProcess &app)
    {
        QStringList names;
        for (const QVariant &r : storedTargets(app))
            names << r.toMap().value("TargetDescription").toString();
        return names;
    }
    // The rectangle of the selected row of the target list, from its highlight.
    static QRect selectedRow(const QImage &window)
    {
        QRect box;
        for (int y = 0; y < window.height(); ++y)
            for (int x = 0; x < window.width() / 2; ++x) {
                const QColor c = window.pixelColor(x, y);
                if (qAbs(c.red() - 48) < 12 && qAbs(c.green() - 140) < 12 && qAbs(c.blue() - 198) < 12)
                    box = box.isNull() ? QRect(x, y, 1, 1) : box.united(QRect(x, y, 1, 1));
            }
        return box;
    }
    // Saturated pixels inside area whose hue lies within 20 degrees of hue
    // (the graph's fill is a gradient of its colour).
    static int pixelsOfHue(const QImage &image, int hue, QRect area)
    {
        area = area.intersected(image.rect());
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y).toHsv();
                const int distance = qAbs(c.hsvHue() - hue);
                if (c.hsvHue() >= 0 && c.hsvSaturation() > 100 && c.value() > 80 && qMin(distance, 360 - distance) <= 20)
                    ++n;
            }
        return n;
    }

    QString ns;
    QString password;
    QProcess pinger;
};

QVariantMap loopTarget(const QString &name, const QString &uuid)
{
    return {{"TargetUuid", uuid},           {"TargetType", "local"},       {"TargetDescription", name},
            {"TargetEnabled", true},        {"LocalInterfaceName", "lo"},  {"LocalInterfaceAuto", false},
            {"ViewMode", 1},                {"ShowInMenubar", false},      {"HideIfUnreachable", false},
            {"AutomaticScaling", true},     {"ScaleFactor", 1.0},          {"EstimateUsageOnRestart", false}};
}

TEST_F(PreferencesDesktop, ChangesMadeInThePreferencesWindowReachTheRunningProgram)
{
    DesktopSession desktop;
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << error.toStdString();

    const QString uuidA = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString uuidB = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString uuidC = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QVariantMap loopB = loopTarget("Loop B", uuidB);
    loopB.insert("HistoryWindowIsVisible", true);
    AppProcess::Options launch;
    launch.binary = QStringLiteral(CORVANE_APP_BINARY);
    launch.home = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/prefs-desktop");
    launch.environment = desktop.environment();
    launch.hasEnvironment = true;
    launch.netns = ns;
    AppProcess app(launch);
    QDir().mkpath(QFileInfo(app.settingsPath()).path());
    ASSERT_TRUE(PropertyList::writeFileAtomically(
        app.settingsPath(),
        QVariantMap{{"ConfigurationTargets", QVariantList{loopTarget("Loop A", uuidA), loopB,
                                                          loopTarget("Loop C", uuidC)}},
                    // Loop B's history window opens at start, away from the other windows.
                    {"NSWindow Frame " + uuidB, "860 420 420 300"},
                    {"ShowMonitors", true},
                    {"UsageMonitorFirstTimeWarn", true},
                    {"ConfigurationVersion", "4.0.0"},
                    {"HasSetPreferences", true},
                    {"SuppressUpnpInitFailureAlert", true},
                    {"RefreshInterval", 1000},
                    {"RemoteEnabled", false},
                    {"RemotePort", Port},
                    {"DashboardEnabled", false},
                    {"UsageMonitorEnabled", true}}));
    // Traffic on the loopback interface the targets measure.
    pinger.start("ip", {"netns", "exec", ns, "ping", "-q", "-i", "0.2", "-s", "1200", "127.0.0.1"});
    ASSERT_TRUE(app.start());

    const QString mainWindow = desktop.waitForWindow(QStringLiteral("^Corvane( 5)?$"), 20000);
    if (mainWindow.isEmpty())
        desktop.screenshot(QStringLiteral("preferences-desktop-no-main-window"));
    ASSERT_FALSE(mainWindow.isEmpty()) << "windows: " << desktop.windowsNamed(".*").join(' ').toStdString() << "\n"
                                       << app.logTail().toStdString();
    const QString historyB = desktop.waitForWindow(QStringLiteral("^History for Loop B$"), 10000);
    EXPECT_FALSE(historyB.isEmpty()) << "Loop B's history window did not open";
    pause(2500);
    if (!historyB.isEmpty())
        desktop.screenshot(QStringLiteral("preferences-history-window-loop-b"), historyB);
    desktop.screenshot(QStringLiteral("preferences-desktop-main-window-before"), mainWindow);

    // The footer's preferences button, from the keyboard (Ctrl+,).
    focus(desktop, mainWindow);
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+comma")));
    const QString prefs = desktop.waitForWindow(QStringLiteral("^Corvane Preferences$"), 10000);
    ASSERT_FALSE(prefs.isEmpty()) << "the preferences window did not open\n" << app.logTail().toStdString();
    focus(desktop, prefs);

    // A picture of every tab.
    const QStringList tabs{"Targets", "Dashboard", "Display", "Usage", "Remote", "General"};
    for (int i = 0; i < tabs.size(); ++i) {
        desktop.key(QStringLiteral("ctrl+%1").arg(i + 1));
        pause(500);
        EXPECT_FALSE(desktop.screenshot(QStringLiteral("preferences-tab-") + tabs.at(i), prefs).isNull());
    }

    // ---- Remote access with digest authentication ----
    desktop.key("ctrl+5");
    pause(300);
    desktop.key("alt+a"); // authentication on
    desktop.key("alt+u");
    desktop.key("ctrl+a");
    desktop.typeText(User);
    desktop.key("Tab");
    desktop.key("alt+p");
    desktop.typeText(password);
    desktop.key("Tab");
    desktop.key("alt+e"); // remote access on
    TestSupport::waitUntil([&] { return get(QStringLiteral("/api/v1/configuration"), false).first == 401; }, 15000);
    desktop.screenshot(QStringLiteral("preferences-remote-running"), prefs);
    EXPECT_EQ(get(QStringLiteral("/api/v1/configuration"), false).first, 401) << app.logTail().toStdString();
    ASSERT_EQ(get(QStringLiteral("/api/v1/configuration")).first, 200) << app.logTail().toStdString();
    EXPECT_EQ(servedNames(), (QStringList{"Loop A", "Loop B", "Loop C"}));
    {
        QFile settings(app.settingsPath());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QByteArray bytes = settings.readAll();
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << "the password belongs in the keyring";
        EXPECT_TRUE(PropertyList::readFile(app.settingsPath()).toMap().value("RemoteEnabled").toBool());
    }

    // ---- The poll interval ----
    pause(3000);
    const int slow = recentSamples(uuidA, 3);
    EXPECT_LE(slow, 5) << "samples in 3 s at 1000 ms";
    desktop.key("ctrl+3");
    pause(300);
    desktop.key("alt+r");
    desktop.key("Up");
    desktop.key("Up"); // 1 second -> 0.5 -> 0.25 seconds
    const auto refreshInterval = [&] {
        const auto answer = get(QStringLiteral("/api/v1/configuration"));
        return QJsonDocument::fromJson(answer.second).object().value("settings").toObject().value("refreshInterval").toInt();
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return refreshInterval() == 250; }, 10000))
        << "timed out waiting for the served refresh interval of 250 ms";
    // Three seconds of samples at the new interval.
    TestSupport::waitUntil([&] { return recentSamples(uuidA, 3) >= 9; }, 15000);
    const int fast = recentSamples(uuidA, 3);
    EXPECT_GE(fast, 9) << "samples in 3 s at 250 ms (before: " << slow << ")";
    EXPECT_EQ(PropertyList::readFile(app.settingsPath()).toMap().value("RefreshInterval").toInt(), 250);

    // ---- The usage monitor's target, chosen on the Usage tab ----
    EXPECT_FALSE(json(QStringLiteral("/api/v1/usageMonitorData")).value("usageMonitorEnabled").toBool())
        << "no gateway yet";
    desktop.key("ctrl+4");
    pause(300);
    desktop.key("alt+m");
    desktop.key("Down"); // nothing chosen -> the first bandwidth target, Loop A
    TestSupport::waitUntil(
        [&] {
            return PropertyList::readFile(app.settingsPath()).toMap().value("InternetGatewayTargetUuid").toString() == uuidA
                   && QJsonDocument::fromJson(get(QStringLiteral("/api/v1/usageMonitorData")).second)
                          .object()
                          .value("usageMonitorEnabled")
                          .toBool();
        },
        10000);
    desktop.screenshot(QStringLiteral("preferences-usage-monitor-target"), prefs);
    EXPECT_EQ(PropertyList::readFile(app.settingsPath()).toMap().value("InternetGatewayTargetUuid").toString(), uuidA);
    const QJsonObject usage = json(QStringLiteral("/api/v1/usageMonitorData"));
    EXPECT_TRUE(usage.value("usageMonitorEnabled").toBool()) << app.logTail().toStdString();
    EXPECT_EQ(usage.value("usageMonitorTargetDescription").toString(), QStringLiteral("Loop A"));

    // ---- A target's colour ----
    // The main window on top: the tiles of Loop A and Loop B, one above the other.
    const auto mainWindowPicture = [&](const QString &name) {
        desktop.xdotool({"windowraise", mainWindow});
        pause(500);
        return desktop.screenshot(name, mainWindow);
    };
    QImage mainBefore = mainWindowPicture(QStringLiteral("preferences-desktop-main-window-green"));
    // The newest samples, drawn at the graphs' right edge (no rate texts there).
    const QRect newest(mainBefore.width() - 70, 0, 70, mainBefore.height());
    const int green = 120, red = 0;
    // The graphs fill from the right as samples come in.
    TestSupport::waitUntil(
        [&] {
            mainBefore = mainWindowPicture(QStringLiteral("preferences-desktop-main-window-green"));
            return pixelsOfHue(mainBefore, green, newest) > 100;
        },
        15000);
    EXPECT_GT(pixelsOfHue(mainBefore, green, newest), 100) << "the three graphs in the default colour";
    EXPECT_EQ(pixelsOfHue(mainBefore, red, newest), 0);
    focus(desktop, prefs);
    desktop.key("ctrl+1");
    pause(300);
    desktop.key("alt+g");
    desktop.key("alt+d"); // the label's button: opens the colour dialog
    const QString colorDialog = desktop.waitForWindow(QStringLiteral("Select Colou?r"), 5000);
    ASSERT_FALSE(colorDialog.isEmpty());
    // The dialog's "HTML:" field (bottom right), clicked, its text replaced.
    const QRect dialog = desktop.windowGeometry(colorDialog);
    desktop.clickInWindow(colorDialog, QPoint(dialog.width() - 110, dialog.height() - 64));
    pause(300);
    desktop.key("ctrl+a");
    desktop.typeText("#ff0000");
    pause(300);
    desktop.screenshot(QStringLiteral("preferences-color-dialog"));
    desktop.key("Return"); // OK, the default button
    pause(500);
    desktop.screenshot(QStringLiteral("preferences-color-dialog-after-return"));
    EXPECT_TRUE(desktop.waitForWindowGone(colorDialog, 3000)) << "geometry " << dialog.width() << "x" << dialog.height();
    focus(desktop, prefs);
    const auto downColorOfA = [&] {
        return QJsonDocument::fromJson(get(QStringLiteral("/api/v1/latestDetails/") + uuidA).second).object().value("downColor").toString();
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return downColorOfA() == QStringLiteral("#FF0000"); }, 10000))
        << downColorOfA().toStdString() << "\n" << app.logTail().toStdString();
    QImage mainAfter;
    TestSupport::waitUntil(
        [&] {
            mainAfter = mainWindowPicture(QStringLiteral("preferences-desktop-main-window-red"));
            return pixelsOfHue(mainAfter, red, newest) > 100;
        },
        10000);
    EXPECT_GT(pixelsOfHue(mainAfter, red, newest), 100) << "Loop A's graph is drawn in the new colour";
    EXPECT_GT(pixelsOfHue(mainAfter, green, newest), 100) << "Loop B and Loop C keep theirs";
    focus(desktop, prefs);

    // ---- Disable, duplicate, delete ----
    desktop.key("alt+r"); // the Target page
    desktop.key("alt+e"); // Loop A off
    const auto statusOfA = [&] { return json(QStringLiteral("/api/v1/latestDetails/") + uuidA).value("status").toInt(-1); };
    const auto enabledOfA = [&] { return storedTargets(app).value(0).toMap().value("TargetEnabled").toBool(); };
    TestSupport::waitUntil([&] { return !enabledOfA() && statusOfA() == 7; }, 10000);
    ASSERT_EQ(storedTargets(app).size(), 3);
    EXPECT_FALSE(enabledOfA());
    EXPECT_EQ(statusOfA(), 7) << "the running Loop A is disabled";
    // Its newest sample ages past a second and no newer one comes.
    TestSupport::waitUntil([&] { return recentSamples(uuidA, 1) == 0; }, 10000);
    EXPECT_EQ(recentSamples(uuidA, 1), 0) << "a disabled target is not polled";
    desktop.key("alt+e"); // and on again
    TestSupport::waitUntil([&] { return enabledOfA() && statusOfA() != 7 && recentSamples(uuidA, 1) >= 2; }, 15000);
    EXPECT_TRUE(storedTargets(app).at(0).toMap().value("TargetEnabled").toBool());
    EXPECT_NE(statusOfA(), 7);
    EXPECT_GE(recentSamples(uuidA, 1), 2) << "polled again";

    // The list's buttons sit along the bottom edge: "+", "-", "Duplicate".
    const QRect prefsGeometry = desktop.windowGeometry(prefs);
    const int buttonRow = prefsGeometry.height() - 21;
    desktop.clickInWindow(prefs, QPoint(221, buttonRow)); // Duplicate (Loop A is selected)
    // The copy goes through the configuration assistant: its pages are
    // accepted as they come (the copied interface stays chosen) up to Finish.
    const QString assistant = desktop.waitForWindow(QStringLiteral("^Configuration Assistant$"), 5000);
    if (!assistant.isEmpty()) {
        for (int page = 0; page < 6 && !desktop.windowsNamed(QStringLiteral("^Configuration Assistant$")).isEmpty(); ++page) {
            desktop.screenshot(QStringLiteral("preferences-duplicate-assistant-%1").arg(page));
            // "Next", and on the last page "Finish", at the bottom right.
            const QRect box = desktop.windowGeometry(assistant);
            desktop.clickInWindow(assistant, QPoint(box.width() - 60, box.height() - 25));
            pause(1200);
        }
        EXPECT_TRUE(desktop.windowsNamed(QStringLiteral("^Configuration Assistant$")).isEmpty()) << "the assistant did not finish";
        focus(desktop, prefs);
    }
    const QStringList duplicated{"Loop A", "Loop B", "Loop C", "Copy of Loop A"};
    TestSupport::waitUntil([&] { return storedNames(app) == duplicated && servedNames() == duplicated; }, 10000);
    desktop.screenshot(QStringLiteral("preferences-duplicate"), prefs);
    EXPECT_EQ(storedNames(app), (QStringList{"Loop A", "Loop B", "Loop C", "Copy of Loop A"}));
    EXPECT_EQ(servedNames(), (QStringList{"Loop A", "Loop B", "Loop C", "Copy of Loop A"}));

    // Loop B: a click on its row, then "-" and "Yes" (the default button).
    const QRect selected = selectedRow(desktop.screenshot(QStringLiteral("preferences-list"), prefs));
    ASSERT_TRUE(selected.isValid() && selected.height() > 20) << "no selected row found";
    const int rowHeight = selected.height();
    const int row0Top = selected.top() - rowHeight * 3; // the copy, at row 3, is selected
    desktop.clickInWindow(prefs, QPoint(selected.center().x(), row0Top + rowHeight + rowHeight / 2));
    pause(300);
    desktop.clickInWindow(prefs, QPoint(134, buttonRow));
    pause(700);
    desktop.screenshot(QStringLiteral("preferences-delete-confirmation"));
    desktop.key("Return");
    const QStringList afterDelete{"Loop A", "Loop C", "Copy of Loop A"};
    TestSupport::waitUntil([&] { return storedNames(app) == afterDelete && servedNames() == afterDelete; }, 10000);
    EXPECT_EQ(storedNames(app), (QStringList{"Loop A", "Loop C", "Copy of Loop A"}));
    EXPECT_EQ(servedNames(), (QStringList{"Loop A", "Loop C", "Copy of Loop A"}));
    if (!historyB.isEmpty())
        EXPECT_TRUE(desktop.waitForWindowGone(historyB, 3000)) << "the deleted target's history window stays open";

    // ---- Reorder: "Copy of Loop A" (row 2) dragged above "Loop C" (row 1) ----
    const QRect geometry = desktop.windowGeometry(prefs);
    const QPoint from = geometry.topLeft() + QPoint(selected.center().x(), row0Top + 2 * rowHeight + rowHeight / 2);
    const QPoint to = geometry.topLeft() + QPoint(selected.center().x(), row0Top + rowHeight + 3);
    desktop.clickInWindow(prefs, from - geometry.topLeft());
    pause(500);
    desktop.screenshot(QStringLiteral("preferences-drag-source-selected"), prefs);
    // Pressed, held, moved past the drag distance, then along to the drop point and released.
    QStringList drag{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.3", "mousedown", "1",
                     "sleep", "0.4"};
    for (int i = 1; i <= 25; ++i)
        drag << "mousemove" << QString::number(from.x() + (i % 2)) << QString::number(from.y() + (to.y() - from.y()) * i / 25)
             << "sleep" << "0.06";
    ASSERT_TRUE(desktop.xdotool(drag, nullptr, 30000));
    desktop.screenshot(QStringLiteral("preferences-while-dragging"), prefs);
    ASSERT_TRUE(desktop.xdotool({"sleep", "0.3", "mouseup", "1"}));
    const QStringList reordered{"Loop A", "Copy of Loop A", "Loop C"};
    TestSupport::waitUntil([&] { return storedNames(app) == reordered && servedNames() == reordered; }, 10000);
    desktop.screenshot(QStringLiteral("preferences-after-drag"), prefs);
    EXPECT_EQ(storedNames(app), (QStringList{"Loop A", "Copy of Loop A", "Loop C"}));
    EXPECT_EQ(servedNames(), (QStringList{"Loop A", "Copy of Loop A", "Loop C"}));

    desktop.screenshot(QStringLiteral("preferences-desktop-final"));
    EXPECT_GE(app.terminate(), 0) << app.logTail().toStdString();
}
} // namespace
