/*
 * Exercises a KTStatusLight through rendered pixels, its opacity queries and the shared frame
 * clock. A fixture gives the lamp a time source that reads a test variable, so a pulse advances
 * only when a test changes that variable. Setting a percentage starts a pulse on one side.
 * halfOpacityAt computes its opacity for any moment, while shownHalfOpacity follows only when
 * KTAnimationClock ticks. The pulse length comes from the refresh interval in Configuration, which
 * is shared by the tests and therefore cleared after each one.
 */
#include "ColorAdditions.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "FakeMonitoredTarget.h"
#include "KTAnimationClock.h"
#include "KTStatusLight.h"
#include "LogCapture.h"
#include "ViewPalette.h"
#include "WidgetRenderSupport.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
// Counts the calls it gets. Q_INVOKABLE enters the method in the meta-object, so it can be called
// by name through a plain QObject pointer.
class TileProbe : public QObject
{
    Q_OBJECT
public:
    int toggles = 0;
    Q_INVOKABLE void toggleDetailedSummaryMode() { ++toggles; }
};

class StatusLightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        light.resize(20, 20);
        // The lambda reads the member afresh on each call, so a test moves the lamp's time by
        // changing it.
        light.setClock([this] { return now; });
    }
    // Configuration outlives the fixture. An interval left behind would change the pulse length in
    // whichever test runs next.
    void TearDown() override { Configuration::set(Keys::RefreshInterval, QVariant()); }

    KTStatusLight light;
    // Milliseconds, the same unit as the refresh interval and the pulse offsets below.
    qint64 now = 10000;
};

KTColor grey(double v) { return KTColor::grey(v); }
} // namespace

TEST_F(StatusLightTest, EachStateHasItsColourAndBrightness)
{
    const KTColor green = KTColor::rgb(0, 0.35, 0.05);
    const KTColor custom = KTColor::rgb(0.2, 0.4, 0.9);
    struct Case {
        quint64 status;
        std::optional<KTColor> cqColor;
        KTColor base;
        double brightness;
        bool halves;
    };
    // States 0 and 3 share base and brightness and differ only in showing the halves. State 1 is
    // the one tried with a connection quality colour, which replaces its green. State 9 stands for
    // a number without a look of its own and falls back to the plain grey.
    const Case cases[] = {
        {0, std::nullopt, grey(0.6), 1.3, true},
        {1, std::nullopt, green, 0.5, false},
        {1, custom, custom, 0.5, false},
        {2, std::nullopt, green, 1.3, false},
        {3, std::nullopt, grey(0.6), 1.3, false},
        {4, std::nullopt, KTColor::rgb(1.0, 0.6, 0), 1.3, false},
        {5, std::nullopt, KTColor::rgb(1.0, 0.15, 0), 1.3, false},
        {9, std::nullopt, grey(0.6), 1.3, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KTStatusLight::baseColorForStatus(c.status, c.cqColor), c.base) << c.status;
        EXPECT_DOUBLE_EQ(KTStatusLight::brightnessForStatus(c.status), c.brightness) << c.status;
        light.setStatus(c.status);
        EXPECT_EQ(light.activityHalvesShown(), c.halves) << c.status;

        // The rendered disc: the brightened colour at the top, the base colour at the bottom.
        light.setConnectionQualityActiveColor(c.cqColor);
        const QImage image = WidgetRenderSupport::render(light);
        // On a 20 pixel image, y = 17 counted from the bottom is row 2, whose centre lies 2.5
        // points from the top. With the disc starting 1 point in, that is 1.5 points down the
        // gradient. y = 2 is row 17, at 16.5 points.
        const QColor top = WidgetRenderSupport::modelPixel(image, 10, 17);
        const QColor bottom = WidgetRenderSupport::modelPixel(image, 10, 2);
        const QColor expectedTop = ViewPalette::toQColor(ColorAdditions::colorByAdjustingBrightness(c.base, c.brightness));
        const QColor expectedBottom = ViewPalette::toQColor(c.base);
        // Within the disc the gradient runs over 18 points; pixel centres lie 1.5 points in.
        auto mix = [](const QColor &a, const QColor &b, double t) {
            return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                                    float(a.blueF() * (1 - t) + b.blueF() * t));
        };
        // At 1.5 / 18 the mix is about 92% brightened colour and 8% base; the bottom pixel is the
        // reverse. The tolerance of 6 per channel absorbs rounding in the painted gradient.
        EXPECT_TRUE(WidgetRenderSupport::near(top, mix(expectedTop, expectedBottom, 1.5 / 18), 6))
            << c.status << " top " << top.name().toStdString();
        EXPECT_TRUE(WidgetRenderSupport::near(bottom, mix(expectedTop, expectedBottom, 16.5 / 18), 6))
            << c.status << " bottom " << bottom.name().toStdString();
    }
    if (HasFailure())
        WidgetRenderSupport::saveArtefact(WidgetRenderSupport::render(light), QStringLiteral("status-light-failed"));
}

TEST_F(StatusLightTest, ActivityHalvesInTheTargetsColours)
{
    auto target = std::make_shared<FakeMonitoredTarget>(
        QVariantMap{{QStringLiteral("DownloadColor"), KTColor::rgb(0, 0.5, 0).archive()},
                    {QStringLiteral("UploadColor"), KTColor::rgb(0, 0, 0.6).archive()}},
        false);
    // The larger disc puts x = 12 and x = 28 well apart on either side of the middle, so each
    // sample belongs to one half.
    light.resize(40, 40);
    light.setMonitoredTarget(target);
    light.setStatus(0);
    QImage image = WidgetRenderSupport::render(light);
    WidgetRenderSupport::saveArtefact(image.scaled(image.size() * 4), QStringLiteral("status-light-activity"));
    const QColor left = WidgetRenderSupport::modelPixel(image, 12, 20);
    const QColor right = WidgetRenderSupport::modelPixel(image, 28, 20);
    // The download colour has no blue and the upload colour no green. A margin of 60 therefore
    // tells the sides apart without fixing the exact shade.
    EXPECT_GT(left.green(), left.blue() + 60);
    EXPECT_GT(right.blue(), right.green() + 60);
    // Leaving the activity state hides both halves at once: the grey disc.
    light.setStatus(3);
    image = WidgetRenderSupport::render(light);
    const QColor leftGrey = WidgetRenderSupport::modelPixel(image, 12, 20);
    // Equal channels mean that no tint of either half is left.
    EXPECT_EQ(leftGrey.red(), leftGrey.green());
    EXPECT_EQ(leftGrey.green(), leftGrey.blue());
    // State 0 with a target that stores no colours: just the grey disc.
    light.setMonitoredTarget(std::make_shared<FakeMonitoredTarget>(QVariantMap{}, false));
    light.setStatus(0);
    image = WidgetRenderSupport::render(light);
    // An exact match is possible because states 0 and 3 paint the same grey at the same
    // brightness; only the halves could make a difference.
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 12, 20), leftGrey);
    // A target that is gone: the same.
    target.reset();
    EXPECT_EQ(WidgetRenderSupport::modelPixel(WidgetRenderSupport::render(light), 28, 20), leftGrey);
}

TEST_F(StatusLightTest, PulsesDipAndReturnOverOneRefreshInterval)
{
    // The dip goes down to 1 - fraction, but not below 0.2: 0.5 gives 0.5, while 0.9 would give
    // 0.1 and is held at 0.2, as is a load of 3.0.
    struct Case {
        float fraction;
        float target;
    };
    for (const Case c : {Case{0, 1.0f}, Case{0.5f, 0.5f}, Case{0.9f, 0.2f}, Case{3.0f, 0.2f}})
        EXPECT_FLOAT_EQ(KTStatusLight::pulseOpacity(c.fraction), c.target) << c.fraction;

    Configuration::set(Keys::RefreshInterval, 1000);
    // Half the interval goes into the dip and half into the return.
    EXPECT_DOUBLE_EQ(light.pulseHalfDurationMs(), 500);
    light.setDownloadPercentage(0.5f);
    // The getter answers the opacity the pulse aims at, not the fraction passed in. Here both are
    // 0.5; the 3.0 further down reads back as 0.2.
    EXPECT_FLOAT_EQ(light.downloadPercentage(), 0.5f);
    struct Phase {
        qint64 offset;
        double opacity;
    };
    // The opacity moves in a straight line each way: 250 ms is half of the way down, so 1 - 0.5 *
    // 250 / 500 = 0.75. After 1000 ms the pulse is over and stays at 1.
    const Phase phases[] = {{0, 1.0}, {250, 0.75}, {500, 0.5}, {750, 0.75}, {1000, 1.0}, {1500, 1.0}};
    for (const Phase p : phases) {
        EXPECT_NEAR(light.halfOpacityAt(KTStatusLight::DownloadSide, now + p.offset), p.opacity, 1e-6) << p.offset;
        EXPECT_DOUBLE_EQ(light.halfOpacityAt(KTStatusLight::UploadSide, now + p.offset), 1.0);
    }
    // A newer pulse replaces a running one; the upload side pulses on its own.
    now += 400;
    // The first pulse is only 400 ms old and still dipping. The new one counts from the present
    // time, so its lowest point comes 500 ms from here.
    light.setDownloadPercentage(3.0f);
    light.setUploadPercentage(0.0f);
    EXPECT_FLOAT_EQ(light.downloadPercentage(), 0.2f);
    EXPECT_NEAR(light.halfOpacityAt(KTStatusLight::DownloadSide, now + 500), 0.2, 1e-6);
    EXPECT_DOUBLE_EQ(light.halfOpacityAt(KTStatusLight::UploadSide, now + 250), 1.0); // an idle link does not dip

    // A slower poll gives a slower pulse.
    Configuration::set(Keys::RefreshInterval, 3000);
    // The interval has to be set before the pulse it should stretch. 3000 ms gives a half of 1500
    // and a low of 0.4; at 2250 ms half of the return is done, 0.4 + 0.6 * 750 / 1500 = 0.7.
    light.setUploadPercentage(0.6f);
    EXPECT_NEAR(light.halfOpacityAt(KTStatusLight::UploadSide, now + 1500), 0.4, 1e-6);
    EXPECT_NEAR(light.halfOpacityAt(KTStatusLight::UploadSide, now + 2250), 0.7, 1e-6);
}

TEST_F(StatusLightTest, AClickAsksTheTileToSwitchItsForm)
{
    TileProbe tile;
    int requests = 0;
    // The click is reported in two ways, as a call on the tile and as a signal, and one press must
    // produce exactly one of each.
    QObject::connect(&light, &KTStatusLight::toggleDetailedSummaryModeRequested, [&] { ++requests; });
    light.setParentKtCollectionViewItem(&tile);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the counters can be read at once. The press alone
    // is enough; no release follows.
    QCoreApplication::sendEvent(&light, &press);
    EXPECT_EQ(tile.toggles, 1);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(light.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(StatusLightTest, PulsesShareOneClockStepInVisibleStepsAndStopTheClock)
{
    Configuration::set(Keys::RefreshInterval, 1000);
    KTAnimationClock &clock = KTAnimationClock::shared();
    // Graphs of earlier tests may have left the clock running until its next frame.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !clock.isRunning(); }, 2000))
        << "timed out waiting for the clock to stop before the test";
    auto target = std::make_shared<FakeMonitoredTarget>(
        QVariantMap{{QStringLiteral("DownloadColor"), KTColor::rgb(0, 0.5, 0).archive()},
                    {QStringLiteral("UploadColor"), KTColor::rgb(0, 0, 0.6).archive()}},
        false);
    KTStatusLight other;
    other.resize(20, 20);
    // If each lamp started its pulse at its own reading, the 25 ms would show: a dip of 0.8 over
    // 500 ms puts them 0.04 apart. The exact comparison below demands a common start.
    other.setClock([this] { return now + 25; }); // polled 25 ms later, within the same frame
    for (KTStatusLight *lamp : {&light, &other}) {
        lamp->setMonitoredTarget(target);
        lamp->setStatus(KTStatusLight::Activity);
        lamp->show();
    }
    // Lets the show and first paint events pass before anything is measured.
    QCoreApplication::processEvents();

    // Pulses that do not dip, and lamps whose halves are hidden, take no frames.
    light.setDownloadPercentage(0.0f);
    EXPECT_FALSE(light.isAnimating());
    other.setStatus(KTStatusLight::Ok);
    other.setDownloadPercentage(0.8f);
    EXPECT_FALSE(other.isAnimating());
    EXPECT_FALSE(clock.isRunning());

    // Two lamps pulsed by one poll: one clock, and the same opacity at every moment.
    other.setStatus(KTStatusLight::Activity);
    light.setDownloadPercentage(0.8f);
    other.setDownloadPercentage(0.8f);
    EXPECT_TRUE(light.isAnimating());
    EXPECT_TRUE(other.isAnimating());
    EXPECT_TRUE(clock.isRunning());
    // The first three moments lie in the dip and the return, with 760 on the way back up, so both
    // slopes are compared.
    for (const qint64 t : {40, 200, 480, 760})
        EXPECT_DOUBLE_EQ(light.halfOpacityAt(KTStatusLight::DownloadSide, now + t),
                         other.halfOpacityAt(KTStatusLight::DownloadSide, now + t)) << t;

    // A frame repaints a lamp only when its shown opacity moved by a visible step.
    QCoreApplication::processEvents();
    // The baseline is taken after pending paints are flushed; otherwise they would be counted as
    // repaints caused by the tick.
    const int painted = light.paintCount();
    clock.tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(light.paintCount(), painted) << "no time passed: nothing to repaint";
    // 100 ms into a dip to 0.2 the opacity is near 1 - 0.8 * 100 / 500 = 0.84, far more than one
    // visible step, so exactly one repaint is due.
    now += 100;
    clock.tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(light.paintCount(), painted + 1);
    // The shown value moves in steps and may trail the computed one, hence the tolerance of 1/64.
    EXPECT_NEAR(light.shownHalfOpacity(KTStatusLight::DownloadSide),
                light.halfOpacityAt(KTStatusLight::DownloadSide, now), 1.0 / 64);

    // Once both pulses are over the lamps go back to full opacity and the clock stops.
    now += 2000;
    clock.tick();
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(light.shownHalfOpacity(KTStatusLight::DownloadSide), 1.0);
    EXPECT_FALSE(light.isAnimating());
    EXPECT_FALSE(other.isAnimating());
    EXPECT_FALSE(clock.isRunning());

    // A hidden lamp leaves the clock at its next frame.
    light.setDownloadPercentage(0.8f);
    // Without a running clock the checks after hide() would pass without proving anything.
    ASSERT_TRUE(clock.isRunning());
    light.hide();
    clock.tick();
    EXPECT_FALSE(light.isAnimating());
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(StatusLightTest, WithABackdropTheLampIsOpaqueAndPaintsWhatLiesUnder)
{
    EXPECT_TRUE(light.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(light.testAttribute(Qt::WA_OpaquePaintEvent));
    const QColor under(20, 90, 160);
    light.setBackdropPainter([&](QPainter &painter) { painter.fillRect(QRect(0, 0, 20, 20), under); });
    // The two attributes must change together. With WA_OpaquePaintEvent Qt no longer clears the
    // area first, so the lamp itself has to cover every pixel, corners included.
    EXPECT_TRUE(light.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(light.testAttribute(Qt::WA_TranslucentBackground));
    light.setStatus(KTStatusLight::Ok);
    const QImage image = WidgetRenderSupport::render(light);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 0, 0), under) << "the corner outside the disc";
    const QColor centre = WidgetRenderSupport::modelPixel(image, 10, 10);
    // The backdrop has more blue than green (160 against 90), so green can lead only if the disc
    // was painted over it.
    EXPECT_GT(centre.green(), centre.blue()) << "the green disc on top";
}

#include "StatusLightTest.moc"
