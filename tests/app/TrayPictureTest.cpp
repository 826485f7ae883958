// The tray item's square picture: one bar per figure, grouped by view, drawn
// in the panel's colours (the desktop portal's colour scheme, else the
// desktop's palette), monochrome on request, and fed by the views' targets.

#include "AppearanceMonitor.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "LogCapture.h"
#include "ScriptedCounterTarget.h"
#include "StatusItemLink.h"
#include "StatusItemSuperview.h"
#include "StatusItemUsageView.h"
#include "TrayActivityIcon.h"
#include "TrayAppearance.h"
#include "TrayStatusItem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <functional>
#include <gtest/gtest.h>

namespace {
// One bar as read back from the pixels; left and width are in pixels of the whole picture, margin
// included.
struct MeasuredBar {
    int left = 0;
    int width = 0;
    int height = 0;      // opaque pixels from the bottom of the track
    QColor fill;         // the colour of its lowest pixel (invalid when empty)
};

// The bars as a person sees them: runs of columns with a visible track along
// the inside's bottom row, their filled heights and colours.
QList<MeasuredBar> measureBars(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int side = image.width();
    // The inside starts 3 pixels in at side 22, which leaves a track of 22 - 6 = 16. At side 64
    // the margin is 8.7, rounded to 9, which leaves 46.
    const int margin = std::max(2, int(std::lround(3 * side / 22.0)));
    const int bottom = side - margin - 1;
    QList<MeasuredBar> bars;
    bool inBar = false;
    // A column without a track ends the current bar, so two bars count separately only if at least
    // one fully transparent column lies between them.
    for (int x = margin; x < side - margin; ++x) {
        const bool track = qAlpha(image.pixel(x, bottom)) > 0;
        if (track && !inBar)
            bars.append({x, 0, 0, {}});
        if (track) {
            MeasuredBar &bar = bars.last();
            ++bar.width;
            int height = 0;
            // Counting goes up from the bottom row and stops at the first pixel with an alpha of
            // 90 or less. This tells the fill from the fainter track behind it, and a detached
            // pixel higher up is not counted.
            for (int y = bottom; y >= margin && qAlpha(image.pixel(x, y)) > 90; --y)
                ++height;
            // Each column overwrites the height, so the bar reports that of its rightmost column.
            bar.height = height;
            if (height > 0)
                bar.fill = QColor::fromRgba(image.pixel(x, bottom));
        }
        inBar = track;
    }
    return bars;
}

// The settings are taken by value because the type and the description are added to them; both
// replace an entry the caller passed under the same key.
std::shared_ptr<MonitoredTarget> target(const QString &type, QVariantMap settings = {})
{
    settings.insert(Keys::TargetType, type);
    settings.insert(Keys::TargetDescription, QStringLiteral("Router"));
    auto t = MonitoredTarget::adopt(std::make_unique<ScriptedCounterTarget>());
    t->setConfiguration(ConfigurationTarget::create(settings));
    return t;
}

// A second of traffic: counters that grew by these bytes per second, ten polls.
void feed(MonitoredTarget &t, qint64 inPerSecond, qint64 outPerSecond)
{
    // The clock and both counters are static, so they carry on from one call to the next and never
    // step back. After feeding 0 and then 2 MiB a second, the inbound counter stands 20 MiB
    // higher, and the next call grows from there.
    static quint64 now = 1'000'000'000;
    const quint64 step = 1'000'000'000;
    static qint64 in = 0, out = 0;
    for (int i = 0; i < 10; ++i) {
        in += inPerSecond;
        out += outPerSecond;
        now += step;
        // Both directions get the same time stamp, and each poll lies one step after the last, so
        // the growth per poll is the rate per second.
        t.inDataArray()->add(in, true, &step, &now, 1.0);
        t.outDataArray()->add(out, true, &step, &now, 1.0);
    }
}

// The settings portal of a desktop, as far as the colour scheme goes.
class FakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // 1 is the portal's dark scheme and 2 its light one. The type stays uint because that is how
    // the value travels over D-Bus.
    uint scheme = 1;
public slots:
    // The slot's name is the D-Bus method name, so it keeps its capital letter. The answer is a
    // variant inside a variant, as the portal's Read gives it.
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        // Another setting gets an empty string in the same double wrapping, not a D-Bus error.
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
signals:
    // The signal carries its value in a single variant, unlike the answer of Read.
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
};
} // namespace

TEST(TrayPictureTest, EachFigureIsABarAsTallAsItsLevelGroupedByView)
{
    // The second field is the monochrome flag; black is the colour for bars that bring none of
    // their own, as in all the rows below.
    const TrayActivityIcon::Look look{Qt::black, false};
    struct Case {
        const char *what;
        // Each bar is a level, a colour of its own (none here) and whether its target is in error.
        // The inner lists are views, the outer list is the item.
        QList<TrayActivityIcon::Group> groups;
        int side;
        // The heights run from left to right. On the 16-pixel track 0.25, 0.5 and 0.75 give 4, 8
        // and 12, and 1.5 is cut off at 16; on the 46-pixel track 0.5 gives 23.
        QList<int> heights; // expected, in pixels of the 16-pixel track at 22 (or of the side's)
    } cases[] = {
        {"one bandwidth view: idle upload, full download", {{{0.0, {}, false}, {1.0, {}, false}}}, 22, {0, 16}},
        {"a trickle shows one pixel", {{{0.001, {}, false}, {0.5, {}, false}}}, 22, {1, 8}},
        {"three views: usage, bandwidth, latency",
         {{{0.25, {}, false}}, {{0.5, {}, false}, {0.75, {}, false}}, {{1.5, {}, false}}},
         22,
         {4, 8, 12, 16}},
        {"drawn larger for a larger panel", {{{0.5, {}, false}, {1.0, {}, false}}}, 64, {23, 46}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage picture = TrayActivityIcon::paint(c.groups, c.side, look);
        ASSERT_EQ(picture.size(), QSize(c.side, c.side));
        const QList<MeasuredBar> bars = measureBars(picture);
        // This has to stop the test on a mismatch, since the loop uses the index of a measured bar
        // to look up the expected height.
        ASSERT_EQ(bars.size(), c.heights.size());
        for (qsizetype i = 0; i < bars.size(); ++i) {
            EXPECT_NEAR(bars[i].height, c.heights[i], 1) << "bar " << i;
            EXPECT_GE(bars[i].width, 2) << "bar " << i << " wide enough to see";
        }
        // Only the row with three views has both kinds of gap: bar 0 is the usage view's, and bars
        // 1 and 2 are the two of the bandwidth view. A gap runs from the right edge of one bar to
        // the left edge of the next.
        if (c.groups.size() == 3) {
            const int inGroup = bars[2].left - (bars[1].left + bars[1].width);
            const int betweenGroups = bars[1].left - (bars[0].left + bars[0].width);
            EXPECT_GT(betweenGroups, inGroup) << "views stand apart";
        }
    }
    // Idle, the item is still there to see and click: its frame.
    const QImage idle = TrayActivityIcon::paint({}, 22, look);
    // The middle of the top row lies outside the margin of 3, where no bar reaches, so what shows
    // there is the frame.
    EXPECT_GT(qAlpha(idle.pixel(11, 0)), 60);
}

TEST(TrayPictureTest, RatesScaleLogarithmicallyUpToTheTargetsMaximum)
{
    // Zero and negative rates have to be caught apart, because a logarithm gives no usable level
    // for them.
    EXPECT_EQ(TrayActivityIcon::rateLevel(0, 1e6), 0.0);
    EXPECT_EQ(TrayActivityIcon::rateLevel(-1, 1e6), 0.0) << "an error sample";
    EXPECT_DOUBLE_EQ(TrayActivityIcon::rateLevel(1e6, 1e6), 1.0);
    EXPECT_DOUBLE_EQ(TrayActivityIcon::rateLevel(5e6, 1e6), 1.0) << "capped at the top";
    EXPECT_DOUBLE_EQ(TrayActivityIcon::rateLevel(10240, 0), 1.0) << "no maximum yet: 10 KB/s is the top";
    // The expected levels fit a scale that counts doublings of 1 + rate/1024. The maximum of 1 GiB
    // is 20 doublings, 1 KiB is one of them (1/20 = 0.05) and 1 MiB is ten (10/20 = 0.5).
    const double kilo = TrayActivityIcon::rateLevel(1024, 1024.0 * 1024 * 1024);
    const double mega = TrayActivityIcon::rateLevel(1024.0 * 1024, 1024.0 * 1024 * 1024);
    EXPECT_GT(kilo, 0.0);
    EXPECT_NEAR(kilo, 0.05, 0.01) << "a kilobyte a second shows";
    EXPECT_NEAR(mega, 0.5, 0.01) << "a megabyte a second on a gigabyte-a-second link fills half the bar";
}

TEST(TrayPictureTest, ColoursFollowThePanelAndMonochromeUsesTheForegroundOnly)
{
    const QColor red(200, 30, 30);
    // One view with a coloured bar and one without a colour, then a second view whose coloured bar
    // is in error.
    const QList<TrayActivityIcon::Group> groups{{{1.0, red, false}, {1.0, {}, false}}, {{1.0, red, true}}};
    // A light and a dark foreground are both tried, so a colour fixed in the painting code would
    // fail for one of them.
    for (const QColor foreground : {QColor(0xf0, 0xf0, 0xf0), QColor(0x24, 0x24, 0x24)}) {
        SCOPED_TRACE(foreground.name().toStdString());
        const QList<MeasuredBar> colour = measureBars(TrayActivityIcon::paint(groups, 22, {foreground, false}));
        ASSERT_EQ(colour.size(), 3);
        EXPECT_EQ(colour[0].fill, red);
        EXPECT_EQ(colour[1].fill, foreground) << "a bar without a colour of its own";
        // The dimmed fill still has to be above the alpha of 90 that measureBars asks for.
        // Otherwise the bar would count as empty, and its invalid colour, with an alpha of 255,
        // would fail here.
        EXPECT_LT(colour[2].fill.alpha(), 160) << "a target in error is dimmed";
        // The faint frame is drawn in the panel's colour too, at every side.
        for (int side : TrayStatusItem::iconSides()) {
            const QImage picture = TrayActivityIcon::paint(groups, side, {foreground, false});
            const QColor edge = QColor::fromRgba(picture.convertToFormat(QImage::Format_ARGB32).pixel(side / 2, 0));
            EXPECT_NEAR(edge.alphaF(), 0.45, 0.02) << side;
            EXPECT_NEAR(edge.red(), foreground.red(), 3) << side;
        }

        const QImage mono = TrayActivityIcon::paint(groups, 22, {foreground, true}).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x) {
                // Only fully opaque pixels are compared; the frame, the track and the dimmed bar
                // are translucent and pass unchecked.
                const QColor p = QColor::fromRgba(mono.pixel(x, y));
                if (p.alpha() == 255)
                    ASSERT_EQ(p, foreground) << x << "," << y;
            }
    }
}

TEST(TrayPictureTest, TheViewsFeedTheirTargetsLatestFiguresToTheBars)
{
    TrayStatusItem item({});
    StatusItemSuperview *row = item.statusItemSuperView();
    // Maxima of 100 Mbit/s each way (12.5 MB/s).
    const QVariantMap hundred{{QStringLiteral("label"), QStringLiteral("100 Mbps")}, {QStringLiteral("value"), qint64(100000000)}};
    const auto router = target(QStringLiteral("local"),
                               {{Keys::InboundBandwidthDropdown, hundred}, {Keys::OutboundBandwidthDropdown, hundred}});
    // The row is laid out after both views have been added. In the checks below bar 0 is the
    // router's upload and bar 1 its download.
    row->addStatusItemForMonitoredTarget(router);
    StatusItemUsageView *usage = row->addUsageMonitor();
    row->layoutStatusItemViews();

    feed(*router, 0, 0);
    item.redraw();
    QList<MeasuredBar> bars = measureBars(item.image());
    ASSERT_EQ(bars.size(), 3) << "upload, download, and the usage view's bar";
    EXPECT_EQ(bars[0].height, 0);
    EXPECT_EQ(bars[1].height, 0);

    // feed takes the inbound rate first while the upload bar stands first, so the 2 MiB a second
    // belong to bar 1 and the 20 KiB to bar 0.
    feed(*router, 2 * 1024 * 1024, 20 * 1024);
    item.redraw();
    bars = measureBars(item.image());
    ASSERT_EQ(bars.size(), 3);
    EXPECT_GT(bars[1].height, 12) << "download at the target's highest rate";
    // This holds only on a logarithmic scale: linearly, 20 KiB beside 2 MiB would be less than one
    // of the 16 pixels.
    EXPECT_GT(bars[0].height, 2);
    EXPECT_LT(bars[0].height, bars[1].height);

    feed(*router, 64 * 1024, 20 * 1024);
    item.redraw();
    const QList<MeasuredBar> lower = measureBars(item.image());
    // bars still holds the measurement from before the slower feed, so this compares the two
    // redraws.
    EXPECT_LT(lower[1].height, bars[1].height) << "less traffic, a lower bar";
    EXPECT_GT(lower[1].height, 0);

    // The usage view had its bar before it had a target, so giving it one and marking it
    // initialised must not change the number of bars.
    usage->setMonitoredTarget(router);
    usage->setIsInitialised(true);
    item.redraw();
    EXPECT_EQ(measureBars(item.image()).size(), 3);
}

// The tray host fetches and decodes every size of the picture at each new
// one, so a redraw hands over only what changed: new pixels, new text.
TEST(TrayPictureTest, ARedrawHandsTheTrayOnlyAPictureOrToolTipThatChanged)
{
    TrayStatusItem item({});
    StatusItemSuperview *row = item.statusItemSuperView();
    const QVariantMap hundred{{QStringLiteral("label"), QStringLiteral("100 Mbps")}, {QStringLiteral("value"), qint64(100000000)}};
    // The target gets explicit colours so that the switch to monochrome further down has something
    // to change in the pixels.
    const auto router = target(QStringLiteral("local"),
                               {{Keys::InboundBandwidthDropdown, hundred},
                                {Keys::OutboundBandwidthDropdown, hundred},
                                {Keys::UploadColor, Configuration::defaultUpColor().archive()},
                                {Keys::DownloadColor, Configuration::defaultDownColor().archive()}});
    row->addStatusItemForMonitoredTarget(router);
    row->layoutStatusItemViews();
    feed(*router, 64 * 1024, 20 * 1024);
    // This first redraw sets the baseline; without it the step in which nothing changed would
    // still have a picture to hand over.
    item.redraw();
    StatusItemLink *link = router->statusItemView();
    ASSERT_NE(link, nullptr);

    struct Step {
        const char *what;
        std::function<void()> change;
        bool newPicture;
        bool newToolTip;
    };
    // The steps build on each other and have to run in this order. feed touches only the counters
    // while the text is set on the link, so a higher bar is expected to leave the tool tip alone.
    const Step steps[] = {
        {"nothing changed", [] {}, false, false},
        {"new text, same bars", [&] { link->setInRateText(QStringLiteral("512 Kb/s")); }, false, true},
        // The level moves by a hair: the bars are drawn again but their pixels are the same.
        {"a level that moves no pixel", [&] { feed(*router, 64 * 1024 + 1, 20 * 1024); }, false, false},
        {"a higher bar", [&] { feed(*router, 2 * 1024 * 1024, 20 * 1024); }, true, false},
        {"the same figures again", [] {}, false, false},
        {"the monochrome look", [] { Configuration::set(Keys::BlackAndWhiteMenuBarColors, true); }, true, false},
    };
    for (const Step &step : steps) {
        // The hand-off counts are running totals, so they are read before the change and compared
        // by difference.
        const quint64 icons = item.iconHandOffs();
        const quint64 tips = item.toolTipHandOffs();
        const QImage before = item.image();
        step.change();
        item.redraw();
        EXPECT_EQ(item.iconHandOffs() - icons, step.newPicture ? 1u : 0u) << step.what;
        EXPECT_EQ(item.toolTipHandOffs() - tips, step.newToolTip ? 1u : 0u) << step.what;
        EXPECT_EQ(item.image() != before, step.newPicture) << step.what;
        // What the tray holds is what the figures draw now.
        EXPECT_EQ(item.image(), TrayStatusItem::pictureOfRow(*row, 22, item.appearance()->look())) << step.what;
    }
    // The setting outlives this item, so it is put back before other tests draw in colour.
    Configuration::set(Keys::BlackAndWhiteMenuBarColors, false);

    // Views that tell their changes on separate turns of the event loop, as
    // the polls of one tick end, give one redraw; so does a press of the item.
    const quint64 drawn = item.redrawCount();
    // Processing events in each round puts the three changes on separate turns of the event loop.
    // Without it they could be merged merely by falling into the same turn.
    for (int i = 0; i < 3; ++i) {
        link->setOutRateText(QStringLiteral("%1 Kb/s").arg(i));
        link->markForDisplay();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return item.redrawCount() > drawn; }, 2000)) << "figures drawn";
    // Waiting for two more coalescing periods gives a surplus redraw time to happen before the
    // exact count is checked.
    TestSupport::spin(2 * TrayStatusItem::CoalesceMs);
    EXPECT_EQ(item.redrawCount(), drawn + 1) << "one redraw for the tick";
    // The last of the three texts has to be the one shown, so the single redraw came after all the
    // changes.
    EXPECT_TRUE(item.toolTip().contains(QStringLiteral("2 Kb/s")));
    row->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return item.redrawCount() > drawn + 1; }, 2000)) << "the press drawn";
}

TEST(TrayPictureTest, TheForegroundFollowsThePortalsColourSchemeElseTheDesktopsPalette)
{
    {
        // The block ends this monitor's life before the fake portal appears on the bus.
        AppearanceMonitor monitor;
        monitor.start();
        TestSupport::spin(200);
        EXPECT_EQ(TrayAppearance(&monitor).look().foreground, QGuiApplication::palette().color(QPalette::WindowText))
            << "no portal on the test's bus: the desktop's palette";
    }
    EXPECT_EQ(TrayAppearance().look().foreground, QGuiApplication::palette().color(QPalette::WindowText));

    // A named connection of its own makes the portal a separate client of the bus, apart from the
    // shared session connection.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus for a portal (run the tests through run-isolated.sh)";
    FakeSettingsPortal portal;
    // The object is registered before the service name, so a client that sees the name appear can
    // already call Read.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    {
        AppearanceMonitor monitor;
        int changes = 0;
        // Connected before the start so that the first change is counted too.
        QObject::connect(&monitor, &AppearanceMonitor::appearanceChanged, [&] { ++changes; });
        monitor.start();
        const TrayAppearance appearance(&monitor);
        // The portal object lives in this same thread, so its answer can come only while the wait
        // lets the event loop run.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return changes > 0; }, 5000)) << "the portal's answer";
        EXPECT_GT(appearance.look().foreground.lightness(), 200) << "light figures on a dark panel";

        // The desktop switches to light: the portal says so and the picture follows.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The value is wrapped in a QDBusVariant so that it is sent as a variant, as the signal's
        // signature has it, and not as a bare number.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(uint(2)));
        // The portal's own scheme stays at 1, so asking Read again would still give dark; the
        // switch has to come from the value in the signal.
        ASSERT_TRUE(bus.send(signal));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return changes > 1; }, 5000));
        EXPECT_LT(appearance.look().foreground.lightness(), 60) << "dark figures on a light panel";

        // Monochrome keeps the panel's colour for every bar.
        Configuration::set(Keys::BlackAndWhiteMenuBarColors, true);
        // The same appearance object is asked again, so look() has to take in the changed setting
        // without being rebuilt.
        EXPECT_TRUE(appearance.look().monochrome);
        Configuration::set(Keys::BlackAndWhiteMenuBarColors, false);
        EXPECT_FALSE(appearance.look().monochrome);
    }

    // The name is given up before the object, the reverse of the registration, so the name never
    // stands for a missing object.
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

#include "TrayPictureTest.moc"
