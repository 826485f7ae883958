// Every window of the real binary, opened as a user opens it on a 1024x600
// desktop (Xvfb, xfce4-panel as tray host, xfwm4), in the light and in the
// dark look: the first-time setup, the main window from the tray, About,
// Preferences, the Configuration Assistant, a target's history, the tray
// menu and the enabler. Each is pictured as
// build/test-artefacts/gallery-<look>-<window>.png, and each picture must
// show the look: its commonest colour light or dark as the look is.

#include "AppProcess.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
const QSize Screen(1024, 600);
// Where the panel's first tray item is.
const QPoint TrayItem(12, 13);
const int WindowTimeoutMs = 20000;
const int MenuTimeoutMs = 5000;

struct Look
{
    const char *name;
    qint64 interfaceMode; // "InterfaceMode": 1 light, 2 dark
};
void PrintTo(const Look &look, std::ostream *out) { *out << look.name; }

// The commonest colour of a picture is its background: light or dark.
bool looksDark(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            ++counts[image.pixel(x, y)];
    QRgb commonest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(commonest))
            commonest = it.key();
    return QColor(commonest).lightness() < 128;
}
} // namespace

class WindowGallery : public ::testing::TestWithParam<Look>
{
protected:
    void SetUp() override
    {
        QString missing;
        if (!DesktopSession::toolsAvailable(true, &missing, true))
            GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session with a tray host and a window manager";
        if (AppProcess::privateNetworkPrefix().isEmpty())
            GTEST_SKIP() << "needs unshare for a network namespace of the program's own";
        work_ = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/window-gallery-")
                + QString::fromLatin1(GetParam().name);
        QDir(work_).removeRecursively();
        QDir().mkpath(work_);
        DesktopSession::Options options;
        options.screen = Screen;
        options.trayHost = true;
        options.windowManager = true;
        desktop_ = std::make_unique<DesktopSession>(options);
        QString failure;
        ASSERT_TRUE(desktop_->start(&failure)) << failure.toStdString();
    }
    void TearDown() override
    {
        if (app_)
            app_->terminate();
        app_.reset();
        if (desktop_)
            desktop_->stop();
    }

    // The settings the program starts with, in its own home.
    void writeSettings(bool setUp)
    {
        const QString uuid = QStringLiteral("6A1E0C55-0000-4000-8000-00000000000%1").arg(setUp ? 1 : 2);
        const QVariantMap record{{Keys::TargetType, QStringLiteral("local")},
                                 {Keys::TargetUuid, uuid},
                                 {Keys::TargetEnabled, true},
                                 {Keys::TargetDescription, QStringLiteral("Loopback")},
                                 {Keys::LocalInterfaceAuto, false},
                                 {Keys::LocalInterfaceName, QStringLiteral("lo")},
                                 {Keys::ShowInMenubar, true},
                                 {Keys::ViewMode, qint64(1)}};
        Configuration::writeConfigurationTargetsToSharedUserDefaults(
            setUp ? ConfigurationTargetList{ConfigurationTarget::create(record)} : ConfigurationTargetList{});
        Configuration::set(Keys::HasSetPreferences, setUp);
        Configuration::set(Keys::InterfaceMode, GetParam().interfaceMode);
        Configuration::set(Keys::SuppressUpnpInitFailureAlert, true); // no router to find here
        Configuration::set(Keys::MainWindowIsPinned, false);
        Configuration::set(Keys::ShowMonitors, true);
        Configuration::set(Keys::DashboardEnabled, true);
        Configuration::set(Keys::DashboardPeriodicNetworkQualityEnabled, false);
        Configuration::set(Keys::InternetGatewayTargetUuid, uuid);
        Configuration::set(Keys::UsageMonitorEnabled, true);
        Configuration::set(Keys::UsageMonitorShowInMainView, true);
        Configuration::set(Keys::RefreshInterval, qint64(1000));
    }

    void startProgram(const QString &binary, const QString &home)
    {
        AppProcess::Options launch;
        launch.binary = binary;
        launch.home = work_ + QLatin1Char('/') + home;
        QProcessEnvironment environment = desktop_->environment();
        environment.insert(QStringLiteral("CORVANE_WINDOW_REPORT"), work_ + QStringLiteral("/window-report.json"));
        launch.environment = environment;
        launch.hasEnvironment = true;
        app_ = std::make_unique<AppProcess>(launch);
        const QString own = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Corvane/com.ostrel.Corvane.plist");
        QFile::remove(app_->settingsPath());
        QDir().mkpath(QFileInfo(app_->settingsPath()).path());
        ASSERT_TRUE(QFile::copy(own, app_->settingsPath())) << own.toStdString();
        QFile::remove(work_ + QStringLiteral("/window-report.json"));
        ASSERT_TRUE(app_->start());
    }

    QJsonObject part(const QString &name) const
    {
        QFile file(work_ + QStringLiteral("/window-report.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("parts")).toObject().value(name).toObject();
    }
    QJsonObject firstTile() const
    {
        QFile file(work_ + QStringLiteral("/window-report.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("tiles")).toArray().at(0).toObject();
    }
    static QRect rectOf(const QJsonObject &r)
    {
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                     r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
    }
    // Whether the screen shows something else than it did (a menu opened).
    bool screenChanged(const QImage &before)
    {
        return app_->waitFor([&] { return desktop_->screenshot() != before; }, MenuTimeoutMs);
    }

    // The window a step opened (a title not shown before it), pictured; the
    // picture must be in the look.
    QString picture(const QString &titlePattern, const QStringList &before, const QString &name)
    {
        const QString id = desktop_->waitForNewWindow(titlePattern, before, WindowTimeoutMs);
        EXPECT_FALSE(id.isEmpty()) << name.toStdString() << " did not open\n" << app_->logTail(30).toStdString();
        if (id.isEmpty())
            return id;
        // Pictured once drawn: a window that has not painted yet shows what was under it.
        const QString file = QStringLiteral("gallery-%1-%2").arg(QLatin1String(GetParam().name), name);
        const bool dark = GetParam().interfaceMode == 2;
        QImage shot;
        const bool inTheLook = app_->waitFor(
            [&] {
                shot = desktop_->screenshot(file, id);
                return !shot.isNull() && looksDark(shot) == dark;
            },
            WindowTimeoutMs);
        EXPECT_TRUE(inTheLook) << name.toStdString() << " is not in the " << GetParam().name << " look within "
                               << WindowTimeoutMs << " ms";
        return id;
    }
    void close(const QString &id)
    {
        desktop_->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        desktop_->key(QStringLiteral("Escape"));
        if (!desktop_->waitForWindowGone(id, 3000)) {
            desktop_->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
            desktop_->key(QStringLiteral("alt+F4"));
            desktop_->waitForWindowGone(id, 5000);
        }
    }
    // The main window from the tray (the bubble closes when another window takes the focus).
    QString mainWindow()
    {
        const QStringList open = desktop_->windowsNamed(QStringLiteral("^Corvane$"));
        if (!open.isEmpty())
            return open.first();
        desktop_->click(TrayItem.x(), TrayItem.y());
        return desktop_->waitForWindow(QStringLiteral("^Corvane$"), WindowTimeoutMs);
    }
    // Clicks a part of the main window the window report names.
    bool clickPart(const QString &name)
    {
        const QString id = mainWindow();
        if (id.isEmpty() || !app_->waitFor([&] { return !part(name).isEmpty(); }, WindowTimeoutMs))
            return false;
        return desktop_->clickInWindow(id, rectOf(part(name)).center());
    }
    QStringList allWindows() const { return desktop_->windowsNamed(QStringLiteral(".")); }

    QString work_;
    std::unique_ptr<DesktopSession> desktop_;
    std::unique_ptr<AppProcess> app_;
};

TEST_P(WindowGallery, EveryWindowOpensInTheLookAndIsPictured)
{
    // A new home: the first-time setup.
    writeSettings(false);
    startProgram(QStringLiteral(CORVANE_APP_BINARY), QStringLiteral("new"));
    picture(QStringLiteral("^Corvane Setup$"), {}, QStringLiteral("setup"));
    app_->terminate();

    // A home that is set up: the main window from the tray, then what its footer opens.
    writeSettings(true);
    startProgram(QStringLiteral(CORVANE_APP_BINARY), QStringLiteral("set-up"));
    ASSERT_FALSE(desktop_->statusNotifierItems(1, WindowTimeoutMs).isEmpty()) << "no tray item";
    {
        const QStringList before = allWindows();
        desktop_->click(TrayItem.x(), TrayItem.y());
        picture(QStringLiteral("^Corvane$"), before, QStringLiteral("main"));
    }

    struct Opened
    {
        const char *part;
        const char *title;
        const char *name;
    };
    for (const Opened &o : {Opened{"corvaneIcon", "^About", "about"},
                            Opened{"preferencesButton", "^Corvane Preferences$", "preferences"},
                            Opened{"addTargetButton", "^Configuration Assistant$", "assistant"}}) {
        SCOPED_TRACE(o.name);
        const QStringList before = allWindows();
        ASSERT_TRUE(clickPart(QString::fromLatin1(o.part))) << o.part << " not clicked";
        // On a busy desktop the click can reach the window before it takes
        // input: without a window after a while, the part is clicked again.
        if (desktop_->waitForNewWindow(QString::fromLatin1(o.title), before, WindowTimeoutMs / 2).isEmpty())
            ASSERT_TRUE(clickPart(QString::fromLatin1(o.part))) << o.part << " not clicked again";
        close(picture(QString::fromLatin1(o.title), before, QString::fromLatin1(o.name)));
    }

    // A target's history, from its tile's menu (History… is its eighth entry).
    {
        const QString id = mainWindow();
        ASSERT_TRUE(app_->waitFor([&] { return !firstTile().isEmpty(); }, WindowTimeoutMs)) << "no tile";
        const QStringList before = allWindows();
        const QImage screen = desktop_->screenshot();
        desktop_->clickInWindow(id, rectOf(firstTile().value(QStringLiteral("settings")).toObject()).center());
        ASSERT_TRUE(screenChanged(screen)) << "the tile's menu did not open within " << MenuTimeoutMs << " ms";
        for (int i = 0; i < 8; ++i)
            desktop_->key(QStringLiteral("Down"));
        desktop_->key(QStringLiteral("Return"));
        close(picture(QStringLiteral("^History"), before, QStringLiteral("history")));
    }

    // The tray item's menu, as the panel shows it.
    {
        const QImage screen = desktop_->screenshot();
        desktop_->click(TrayItem.x(), TrayItem.y(), 3);
        EXPECT_TRUE(screenChanged(screen)) << "the tray menu did not open within " << MenuTimeoutMs << " ms";
        desktop_->screenshot(QStringLiteral("gallery-%1-tray-menu").arg(QLatin1String(GetParam().name)));
        desktop_->key(QStringLiteral("Escape"));
    }
    app_->terminate();

    // The enabler, a program of its own, in the same look.
    startProgram(QStringLiteral(CORVANE_ENABLER_BINARY), QStringLiteral("set-up"));
    picture(QStringLiteral("^Corvane Enabler$"), {}, QStringLiteral("enabler"));
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowGallery, ::testing::Values(Look{"light", 1}, Look{"dark", 2}),
                         [](const ::testing::TestParamInfo<Look> &info) { return std::string(info.param.name); });
