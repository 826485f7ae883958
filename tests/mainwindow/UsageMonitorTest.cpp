/*
 * These tests drive the usage monitor strip, its bars, the correction sheet and the strip's
 * background, and read the results back as texts, percentages, rectangles and pixels. Usage totals
 * live in one shared target and settings in the global Configuration, so a test writes both first,
 * builds a controller with monitor() and then calls refresh(), which carries the figures to the
 * bars, the labels and the menu-bar text kept by the host. Corrections run the other way, from a
 * typed number into the target. The background view is tested on its own, by rendering it to an
 * image and by sending it mouse events.
 */
#include "../usage/UsageFixture.h"
#include "KTCollectionViewController.h"
#include "KTTotals.h"
#include "KTUsageMonitorBar.h"
#include "KTUsageMonitorViewController.h"
#include "MainWindowHost.h"
#include "UsageAdjustWindowController.h"
#include "UsageMonitorBackgroundView.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace {
// Binary gigabyte. The labels divide by the same size but print "GB", so 4.0 * GiB reads "4.0 GB".
constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

// The application controller as the usage monitor sees it: a menu-bar usage
// view whose last state is kept.
class UsageHost : public MainWindowHost
{
public:
    MonitoredTarget::TargetList monitoredTargets() const override { return {}; }
    std::shared_ptr<MonitoredTarget> getInternetGatewayMonitoredTarget() const override { return nullptr; }
    void setApplicationIsClosing(bool) override {}
    void saveAllMonitoredTargets() override {}
    void terminate() override {}
    bool hasStatusItemUsageView() const override { return true; }
    // Each call overwrites the previous text and warning, so a test sees the state after the
    // latest refresh. The middle flag is ignored.
    void setStatusItemUsage(const QString &text, bool, bool warning) override
    {
        ++updates;
        usageText = text;
        usageWarning = warning;
    }
    int updates = 0;
    QString usageText;
    bool usageWarning = false;
};
} // namespace

// The usage monitor over real usage totals (a usage-monitor target whose
// metadata the test sets), in a time zone with daylight saving time and a
// fixed clock: 15 May 2024 12:00, usage period 1 May to 1 June.
class UsageMonitorTest : public UsageFixture
{
protected:
    void SetUp() override
    {
        UsageFixture::SetUp();
        // A skip in the base SetUp() returns from that function only, so it has to be checked here
        // before the rest of the set-up runs.
        if (IsSkipped())
            return;
        // Quotas are stored as text in GiB. The same key set to "0" means that there is no quota.
        Configuration::set(Keys::UsageMonitorAnytimeQuota, QStringLiteral("10.0"));
        Configuration::set(Keys::UsageMonitorAutoReset, true);
        Configuration::set(Keys::UsageMonitorUploadsCounted, true);
        Configuration::set(Keys::UsageMonitorMenuBarHighlightExcessiveUsage, true);
        target = makeUsageMonitor();
        main = std::make_unique<KTCollectionViewController>();
        main->setAppController(&host);
    }
    void TearDown() override
    {
        // The main controller goes first, while the fixture and the host it was given are still
        // there.
        main.reset();
        UsageFixture::TearDown();
    }
    // Builds a strip for the given quota type: 0 gives one bar, 1 gives a peak and an off-peak
    // bar. The type goes into the configuration as well as the constructor, so the two agree. The
    // strip gets a raw pointer to main and must be gone before TearDown(). Nothing is refreshed
    // here; the caller does that once its totals are set.
    std::unique_ptr<KTUsageMonitorViewController> monitor(int quotaType = 0)
    {
        Configuration::set(Keys::UsageMonitorQuotaType, quotaType);
        auto controller = std::make_unique<KTUsageMonitorViewController>(quotaType);
        controller->setCollectionViewController(main.get());
        controller->setMonitoredTarget(target);
        controller->view()->resize(420, controller->view()->height());
        return controller;
    }
    // Replaces both totals in the target. A strip that already exists is expected to show them
    // after its next refresh().
    void setAnytime(double downloadGiB, double uploadGiB)
    {
        totalsOf(*target)->setAnytimeInBytes(downloadGiB * GiB);
        totalsOf(*target)->setAnytimeOutBytes(uploadGiB * GiB);
    }

    std::shared_ptr<FakeCounterTarget> target;
    UsageHost host;
    std::unique_ptr<KTCollectionViewController> main;
};

TEST(UsageMonitorTimeLabel, DaysAndHoursLeftAreFlooredAndCounted)
{
    const struct {
        // The fraction of a day is multiplied by 24 and rounded down: 0.4 gives 9.6, so 9 hours,
        // and 2.04 gives 0.96, so 0 hours. The day part is left out below one day, while the hour
        // part stays even at zero. Exactly one takes the singular.
        float days;
        const char *text;
    } cases[] = {{0.4f, "9 hours left"},        {1.0f, "1 day, 0 hours left"},   {2.04f, "2 days, 0 hours left"},
                 {1.5f, "1 day, 12 hours left"}, {0.045f, "1 hour left"},         {0.01f, "0 hours left"},
                 {16.5f, "16 days, 12 hours left"}};
    for (const auto &c : cases)
        EXPECT_EQ(KTUsageMonitorViewController::timeLabel(c.days, true, true), QString::fromLatin1(c.text)) << c.days;
    // The first flag adds the hours and the second adds the word "left", so 3.5 days loses its 12
    // hours here but keeps them in the next check.
    EXPECT_EQ(KTUsageMonitorViewController::timeLabel(3.5f, false, true), QStringLiteral("3 days left"));
    EXPECT_EQ(KTUsageMonitorViewController::timeLabel(3.5f, true, false), QStringLiteral("3 days, 12 hours"));
}

TEST_F(UsageMonitorTest, AnAnytimeQuotaFillsTheGaugeLabelsAndRemainingAllowance)
{
    // 3 GiB down and 1 GiB up against a quota of 10 give gauges of 30 % and 10 %, 4 GiB used and 6
    // GiB remaining.
    setAnytime(3.0, 1.0);
    auto controller = monitor();
    controller->refresh();
    KTUsageMonitorBar *bar = controller->topUsageMonitorBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(controller->bottomUsageMonitorBar(), nullptr);
    EXPECT_FLOAT_EQ(bar->downloadGuagePercentage(), 30.0f);
    EXPECT_FLOAT_EQ(bar->uploadGuagePercentage(), 10.0f);
    EXPECT_EQ(bar->usageGuageLabel(), QStringLiteral("4.0 GB used"));
    EXPECT_EQ(controller->textPrimaryQuotaMaximum()->text(), QStringLiteral("10.0 GB"));
    // 16.5 days to 1 June 00:00.
    EXPECT_NEAR(controller->daysRemaining(), 16.5f, 0.01f);
    // These are the hours beyond the whole days: 16.5 days leave 12, not 396.
    EXPECT_NEAR(controller->hoursRemaining(), 12.0f, 0.2f);
    EXPECT_EQ(bar->timeGuageLabel(), QStringLiteral("16 days, 12 hours left"));
    // The time gauge shows the time passed, not the time left: 14.5 of 31 days is about 46.8 %.
    EXPECT_NEAR(bar->timeGuagePercentage(), 14.5 / 31.0 * 100.0, 0.2);
    // The expected rate uses the controller's own days remaining, so the text matches even if that
    // value is slightly off 16.5. It comes to roughly 0.36 GiB a day.
    const QString perDay = KTTotals::totalAsFormattedString(6.0 * GiB / controller->daysRemaining());
    EXPECT_EQ(controller->textRemainingSummary()->text(), QStringLiteral("%1/day remaining").arg(perDay));
    EXPECT_EQ(controller->textDescription()->toolTip(), target->description() + QStringLiteral(" Usage"));
    EXPECT_EQ(bar->toolTipText(), QStringLiteral("Uploaded: 1.0 GB\nDownloaded: 3.0 GB\n16 days, 12 hours left\n%1/day remaining")
                                      .arg(perDay));

    // Without an automatic reset: no time gauge, the remainder in all.
    Configuration::set(Keys::UsageMonitorAutoReset, false);
    controller->refresh();
    // -1 stands for "no time known" in the days, the time gauge and the figures alike. Zero could
    // not serve, as it is a real value at the end of a period.
    EXPECT_EQ(controller->daysRemaining(), -1.0f);
    EXPECT_EQ(bar->timeGuagePercentage(), -1.0f);
    EXPECT_TRUE(bar->timeGuageLabel().isEmpty());
    EXPECT_EQ(controller->textRemainingSummary()->text(), QStringLiteral("6.0 GB remaining"));
    UsageMonitorFigures figures;
    ASSERT_TRUE(controller->usageFigures(figures));
    EXPECT_EQ(figures.daysRemaining, -1.0f);
    EXPECT_DOUBLE_EQ(figures.currentAnytimeUsageDownloadBytes, 3.0 * GiB);
    EXPECT_DOUBLE_EQ(figures.maximumAnytimeQuotaBytes, 10.0 * GiB);

    // Usage above the quota: the gauge is not capped and the remainder reads zero.
    setAnytime(11.0, 1.0);
    controller->refresh();
    EXPECT_FLOAT_EQ(bar->downloadGuagePercentage(), 110.0f);
    EXPECT_EQ(controller->textRemainingSummary()->text(), QStringLiteral("0.0 KB remaining"));

    // Under one day left: per hour, divided by at least one hour.
    Configuration::set(Keys::UsageMonitorAutoReset, true);
    // Half an hour is left. Dividing 6 GiB by 0.5 would promise 12 GiB an hour, more than there
    // is, so the divisor is held at one hour and the text reads 6 GiB per hour.
    setNow(at(2024, 5, 31, 23, 30));
    setAnytime(3.0, 1.0);
    controller->refresh();
    EXPECT_LT(controller->daysRemaining(), 1.0f);
    EXPECT_EQ(controller->textRemainingSummary()->text(),
              QStringLiteral("%1/hour remaining").arg(KTTotals::totalAsFormattedString(6.0 * GiB)));
}

TEST_F(UsageMonitorTest, TheMenuBarIsHighlightedOnlyWhenMoreQuotaIsUsedThanTimeHasPassed)
{
    // 46.8 % of the period has passed.
    const struct {
        // A warning needs all of these at once: the setting on, an automatic reset, a quota above
        // zero, and a used share larger than the share of time passed. The last three rows each
        // take away one condition from the first.
        double usedGiB;
        bool highlight, autoReset;
        QString quota;
        bool warning;
    } cases[] = {
        {5.0, true, true, QStringLiteral("10.0"), true},   // 50 % used
        {4.5, true, true, QStringLiteral("10.0"), false},  // 45 % used
        {5.0, false, true, QStringLiteral("10.0"), false}, // the setting is off
        {5.0, true, false, QStringLiteral("10.0"), false}, // no automatic reset
        {5.0, true, true, QStringLiteral("0"), false},     // no quota
    };
    // The host is shared by all rows and keeps its last state, so the second row also shows that a
    // refresh clears the warning left by the first.
    for (const auto &c : cases) {
        Configuration::set(Keys::UsageMonitorMenuBarHighlightExcessiveUsage, c.highlight);
        Configuration::set(Keys::UsageMonitorAutoReset, c.autoReset);
        Configuration::set(Keys::UsageMonitorAnytimeQuota, c.quota);
        setAnytime(c.usedGiB, 0);
        auto controller = monitor();
        controller->refresh();
        EXPECT_EQ(host.usageWarning, c.warning) << c.usedGiB << " " << c.highlight << c.autoReset << c.quota.toStdString();
        // The usage text is reported whether or not there is a warning, and also when no quota is
        // set.
        EXPECT_EQ(host.usageText, KTTotals::totalAsFormattedString(c.usedGiB * GiB));
    }
}

TEST_F(UsageMonitorTest, PeakAndOffPeakShowTheCurrentPeriodsFigures)
{
    Configuration::set(Keys::UsageMonitorPeakQuota, QStringLiteral("20.0"));
    Configuration::set(Keys::UsageMonitorOffPeakQuota, QStringLiteral("40.0"));
    // The off-peak window runs across midnight, so its start is later than its end. 23:30 falls
    // inside it.
    Configuration::set(Keys::UsageMonitorOffPeakStartTime, QStringLiteral("23:00"));
    Configuration::set(Keys::UsageMonitorOffPeakEndTime, QStringLiteral("07:00"));
    setNow(at(2024, 5, 15, 23, 30)); // off-peak
    auto controller = monitor(1);
    totalsOf(*target)->setPeakInBytes(2.0 * GiB);
    totalsOf(*target)->setPeakOutBytes(0);
    totalsOf(*target)->setOffPeakInBytes(8.0 * GiB);
    totalsOf(*target)->setOffPeakOutBytes(2.0 * GiB);
    // Each bar is measured against its own quota: peak 2 of 20 is 10 %, off-peak 8 of 40 is 20 %
    // down and 2 of 40 is 5 % up.
    controller->refresh();
    ASSERT_TRUE(controller->bottomUsageMonitorBar());
    // Off-peak is period 2. It decides which label is bold and which remaining summary is shown.
    EXPECT_EQ(controller->peakOffPeakPeriod(), 2u);
    EXPECT_FLOAT_EQ(controller->topUsageMonitorBar()->downloadGuagePercentage(), 10.0f);
    EXPECT_FLOAT_EQ(controller->bottomUsageMonitorBar()->downloadGuagePercentage(), 20.0f);
    EXPECT_FLOAT_EQ(controller->bottomUsageMonitorBar()->uploadGuagePercentage(), 5.0f);
    EXPECT_EQ(controller->textPrimaryQuotaMaximum()->text(), QStringLiteral("20.0 GB"));
    EXPECT_EQ(controller->textSecondaryQuotaMaximum()->text(), QStringLiteral("40.0 GB"));
    EXPECT_TRUE(controller->textOffPeakLabel()->font().bold());
    EXPECT_FALSE(controller->textPeakLabel()->font().bold());
    EXPECT_EQ(controller->textRemainingSummary()->text(), controller->offPeakRemainingSummary());
    // The menu bar gets the current period only: 8 + 2 GiB off-peak, without the 2 GiB used at
    // peak.
    EXPECT_EQ(host.usageText, QStringLiteral("10.0 GB"));
    EXPECT_TRUE(controller->bottomUsageMonitorBar()->toolTipText().contains(QStringLiteral("Downloaded: 8.0 GB")));
    EXPECT_TRUE(controller->topUsageMonitorBar()->toolTipText().contains(QStringLiteral("Downloaded: 2.0 GB")));
}

TEST_F(UsageMonitorTest, TheBarsGeometryAndColoursFollowTheFigures)
{
    // The bar is used without a controller. After each change the test calls computeGeometry()
    // before it reads rectangles, radii or colours.
    KTUsageMonitorBar bar;
    bar.resize(300, KTUsageMonitorBar::BarHeight);
    bar.setTimeGuagePercentage(-1);
    bar.setUploadGuagePercentage(10);
    bar.setDownloadGuagePercentage(45);
    bar.computeGeometry();
    EXPECT_FALSE(bar.timeGuageCalculated());
    const QColor ownDownload = bar.drawnDownloadColor();
    EXPECT_NE(ownDownload, QColor::fromRgbF(1.0f, 0.134f, 0.0f)) << "no time gauge yet: own colours";

    bar.setTimeGuagePercentage(50);
    bar.computeGeometry();
    // At 300 points wide, one percent is 3 points, counted from x = 1.5. Upload takes 30 and
    // download 135 after it, so usage ends at 166.5. That is past the time gauge's end at 150.5,
    // which turns both segments to the warning colours.
    EXPECT_DOUBLE_EQ(bar.uploadGuageRect().x(), 1.5);
    EXPECT_DOUBLE_EQ(bar.downloadGuageRect().right(), 1.5 + 30 + 135);
    EXPECT_DOUBLE_EQ(bar.timeGuageRect().right(), 150.5);
    EXPECT_EQ(bar.drawnUploadColor(), QColor::fromRgbF(1.0f, 0.334f, 0.0f));
    EXPECT_EQ(bar.drawnDownloadColor(), QColor::fromRgbF(1.0f, 0.134f, 0.0f));
    // 105 points of download end before the time gauge does, so the bar returns to its own colour.
    bar.setDownloadGuagePercentage(35); // ends at 136.5
    bar.computeGeometry();
    EXPECT_EQ(bar.drawnDownloadColor(), ownDownload);

    bar.setUploadGuagePercentage(0.4f); // 1.2 points
    bar.computeGeometry();
    // With so narrow an upload segment the first radius is smaller than the 2.5 still found at
    // index 2. The comparison has a tolerance because 0.4f is not exactly 0.4.
    EXPECT_NEAR(bar.drawnCornerRadii().value(0), 1.8, 1e-6);
    EXPECT_DOUBLE_EQ(bar.drawnCornerRadii().value(2), 2.5);

    // The upload percentage is still set, but with uploads not counted its segment has no width
    // and download starts at the left edge in its place.
    Configuration::set(Keys::UsageMonitorUploadsCounted, false);
    bar.computeGeometry();
    EXPECT_DOUBLE_EQ(bar.uploadGuageRect().width(), 0.0);
    EXPECT_DOUBLE_EQ(bar.downloadGuageRect().x(), 1.5);

    // The label stays inside the bar at both ends.
    bar.setUsageGuageLabel(QStringLiteral("123.4 GB used"));
    // Half a percent is 1.5 points, too little to hold the label, so the label is pushed to x = 0.
    bar.setDownloadGuagePercentage(0.5f);
    bar.computeGeometry();
    EXPECT_DOUBLE_EQ(bar.usageLabelRect().x(), 0.0);
    bar.setDownloadGuagePercentage(190.0f); // well over the quota
    bar.computeGeometry();
    EXPECT_NEAR(bar.usageLabelRect().right(), 300.0, 1e-6);

    // Errors: grey bars; the tool tip says so.
    bar.setTimeGuagePercentage(90);
    bar.setDownloadGuagePercentage(20);
    bar.setHasError(true);
    bar.computeGeometry();
    EXPECT_EQ(bar.drawnDownloadColor(), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(bar.toolTipText().startsWith(QStringLiteral("(Unable to update - check target)\n")));

    // The drawing puts the download colour inside the usage gauge.
    bar.setHasError(false);
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    bar.render(&image);
    // With uploads not counted, the 20 % download segment covers x from 1.5 to 61.5, so x = 10
    // lies in it. White and grey have equal blue and red and would fail the strict comparison, as
    // would the red warning colour.
    const QColor pixel = image.pixelColor(10, KTUsageMonitorBar::BarHeight - 13 - 8);
    EXPECT_GT(pixel.blue(), pixel.red()) << "download bar drawn where the gauge is";
}

TEST_F(UsageMonitorTest, ACorrectionMustBeAFiniteNumberOfZeroOrMore)
{
    setAnytime(3.0, 1.0);
    auto controller = monitor();
    controller->refresh();
    KTUsageMonitorBar *bar = controller->topUsageMonitorBar();
    for (const char *typed : {"abc", "-1", "inf", "nan", "", "1e400"}) {
        EXPECT_FALSE(controller->setNewUsageText(QString::fromLatin1(typed), bar)) << typed;
        EXPECT_DOUBLE_EQ(target->currentAnytimeUsageBytes(), 4.0 * GiB) << typed;
    }
    // The typed number is the new total in GiB, download and upload together, not an amount to
    // add. The bar's label follows without a further refresh() from the test.
    EXPECT_TRUE(controller->setNewUsageText(QStringLiteral("2.5"), bar));
    EXPECT_NEAR(target->currentAnytimeUsageBytes(), 2.5 * GiB, 1.0);
    EXPECT_EQ(bar->usageGuageLabel(), QStringLiteral("2.5 GB used"));
    // A bar of another controller is no caller of this one.
    KTUsageMonitorBar stranger;
    controller->setNewUsageValue(1.0 * GiB, &stranger);
    EXPECT_NEAR(target->currentAnytimeUsageBytes(), 2.5 * GiB, 1.0);

    // The field opens with the usage in GiB and applies what is typed.
    bar->beginUsageEditing();
    ASSERT_TRUE(bar->editField());
    EXPECT_EQ(bar->editField()->text(), QStringLiteral("2.5"));
    bar->editField()->setText(QStringLiteral("7.0"));
    // Setting the text from code does not emit editingFinished, so the test emits it. The bar then
    // drops its field, and a pointer taken from editField() earlier must not be used again.
    emit bar->editField()->editingFinished();
    EXPECT_EQ(bar->editField(), nullptr);
    EXPECT_NEAR(target->currentAnytimeUsageBytes(), 7.0 * GiB, 1.0);
}

TEST_F(UsageMonitorTest, TheCorrectionSheetWritesOnOkOnlyAndSurvivesARebuildOfTheStrip)
{
    setAnytime(3.0, 1.0);
    {
        // Giving the sheet its target fills the fields. Each sheet lives in its own block, so the
        // next one is filled under the settings that hold by then.
        UsageAdjustWindowController sheet;
        sheet.setMonitoredTarget(target);
        // A field without a valid number yields an empty optional. The fallback of -1 makes that
        // fail the comparison.
        EXPECT_DOUBLE_EQ(sheet.anytimeDownload().value_or(-1), 3.0);
        EXPECT_DOUBLE_EQ(sheet.anytimeUpload().value_or(-1), 1.0);
        // The sheet is never shown here, so isVisible() would be false for every field.
        // isVisibleTo() tells whether this one would appear with the sheet.
        EXPECT_FALSE(sheet.field(1, false)->isVisibleTo(&sheet));
        int code = 0;
        QObject::connect(&sheet, &QDialog::finished, [&](int result) { code = result; });
        sheet.field(0, false)->setText(QStringLiteral("1.5"));
        sheet.cancelButton()->click();
        EXPECT_EQ(code, UsageAdjustWindowController::ReturnCodeAbort);
        EXPECT_DOUBLE_EQ(target->currentAnytimeUsageDownloadBytes(), 3.0 * GiB);
        // The same sheet is used again: the typed 1.5 outlasts the cancel, and only OK writes it
        // to the target.
        sheet.okButton()->click();
        EXPECT_EQ(code, UsageAdjustWindowController::ReturnCodeContinue);
        EXPECT_DOUBLE_EQ(target->currentAnytimeUsageDownloadBytes(), 1.5 * GiB);
        EXPECT_DOUBLE_EQ(target->currentAnytimeUsageUploadBytes(), 1.0 * GiB); // left as it was: exact
    }
    // Uploads not counted: the field shows 0, and OK leaves the stored upload usage alone.
    Configuration::set(Keys::UsageMonitorUploadsCounted, false);
    {
        // The field shows 0 while the target holds 1 GiB, so writing back what is shown would wipe
        // the stored upload usage.
        UsageAdjustWindowController sheet;
        sheet.setMonitoredTarget(target);
        EXPECT_DOUBLE_EQ(sheet.anytimeUpload().value_or(-1), 0.0);
        sheet.okButton()->click();
    }
    Configuration::set(Keys::UsageMonitorUploadsCounted, true);
    EXPECT_DOUBLE_EQ(target->currentAnytimeUsageUploadBytes(), 1.0 * GiB);

    // What the usage bar's field refuses, the sheet refuses: it stays open
    // on the field and stores nothing.
    for (const char *text : {"-1", "-", "", "abc", "inf"}) {
        SCOPED_TRACE(text);
        UsageAdjustWindowController sheet;
        sheet.setMonitoredTarget(target);
        // Stays 0 unless the dialog emits finished.
        int code = 0;
        QObject::connect(&sheet, &QDialog::finished, [&](int result) { code = result; });
        // A valid upload beside a bad download: nothing may be written in part, so the upload must
        // stay at 1 GiB rather than become 0.5.
        sheet.field(0, true)->setText(QStringLiteral("0.5"));
        sheet.field(0, false)->setText(QString::fromLatin1(text));
        sheet.okButton()->click();
        EXPECT_EQ(code, 0) << "not finished";
        EXPECT_FALSE(sheet.anytimeDownload());
        EXPECT_DOUBLE_EQ(target->currentAnytimeUsageDownloadBytes(), 1.5 * GiB);
        EXPECT_DOUBLE_EQ(target->currentAnytimeUsageUploadBytes(), 1.0 * GiB);
    }

    // From the menu: the strip is replaced while the sheet is open.
    QWidget window;
    auto controller = monitor();
    controller->view()->setParent(&window);
    controller->menuClicked(KTUsageMonitorViewController::MenuItem::Adjust);
    // A QPointer turns null when the sheet is deleted, so the later check can detect that without
    // touching a dangling pointer.
    QPointer<UsageAdjustWindowController> sheet = controller->usageAdjustWindowController();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return main->stayOpen(); }, 2000))
        << "the main window stays open while the sheet is up";
    controller.reset();
    // Running the event loop lets any deferred deletion happen first. Without it, a sheet merely
    // scheduled for deletion would still look alive.
    TestSupport::spin(20);
    ASSERT_TRUE(sheet) << "the sheet outlives the strip";
    sheet->field(0, false)->setText(QStringLiteral("2.0"));
    sheet->okButton()->click();
    // The strip is gone by now, so the result has to reach the target without it, and the main
    // window has to be released from staying open.
    TestSupport::spin(20);
    EXPECT_DOUBLE_EQ(target->currentAnytimeUsageDownloadBytes(), 2.0 * GiB);
    EXPECT_FALSE(main->stayOpen());
}

// The strip's background as drawn: rounded top corners clear, square bottom
// corners filled, a line along the bottom edge darker than the fill above
// it; with no radius (a pinned window) the top corners are filled too.
TEST(UsageMonitorBackground, DrawsRoundedTopCornersAndALineAlongTheBottomEdge)
{
    UsageMonitorBackgroundView view;
    view.resize(200, 40);
    EXPECT_DOUBLE_EQ(view.topCornerRadius(), 7.0);
    const auto render = [&view] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Passing only DrawChildren leaves out the widget's window background, which could
        // otherwise fill the corners that must be clear.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Back to unpremultiplied colours, so that channel values can be compared apart from their
        // alpha.
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage rounded = render();
    // The images are also saved for viewing, in a directory the environment can override. The
    // checks do not depend on the saving.
    const QString dir = qEnvironmentVariable("CORVANE_ARTEFACTS_DIR", QStringLiteral(CORVANE_ARTEFACT_DEFAULT));
    QDir().mkpath(dir);
    rounded.save(dir + QStringLiteral("/UsageMonitorBackground-rounded.png"));
    // The centre pixel is the reference for the fill. It may be translucent, so only a minimum
    // alpha is asked for.
    const QRgb fill = rounded.pixel(100, 20);
    EXPECT_GT(qAlpha(fill), 150);
    // For an arc of radius 7 centred at (7, 7), the nearest point of pixel (1, 1) is (2, 2), about
    // 7.07 away. The pixel lies wholly outside, so even antialiasing leaves it at zero alpha.
    for (const QPoint corner : {QPoint(0, 0), QPoint(1, 1), QPoint(199, 0), QPoint(198, 1)})
        EXPECT_EQ(qAlpha(rounded.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(rounded.pixel(7, 1), rounded.pixel(100, 1)) << "the top edge is filled between the arcs";
    EXPECT_EQ(rounded.pixel(0, 20), fill) << "the sides are straight below the arcs";
    EXPECT_EQ(rounded.pixel(0, 38), fill);
    EXPECT_EQ(rounded.pixel(199, 38), fill);
    // The bottom row carries the line across the whole width, over the fill.
    const auto luminance = [](QRgb p) { return qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114; };
    for (int x : {0, 100, 199}) {
        EXPECT_GT(qAlpha(rounded.pixel(x, 39)), 150) << x;
        EXPECT_NE(rounded.pixel(x, 39), fill) << x;
        EXPECT_LT(luminance(rounded.pixel(x, 39)), luminance(fill)) << x;
    }

    view.setTopCornerRadius(0);
    const QImage square = render();
    square.save(dir + QStringLiteral("/UsageMonitorBackground-square.png"));
    EXPECT_EQ(square.pixel(0, 0), fill);
    EXPECT_EQ(square.pixel(199, 0), fill);
}

// Dragging the strip moves its window only where allowed, and never lifts
// the window's top edge above the top of the screen.
TEST(UsageMonitorBackground, DraggingMovesTheWindowOnlyWhereAllowedAndNeverAboveTheScreensTop)
{
    QWidget window;
    auto *view = new UsageMonitorBackgroundView(&window);
    view->setGeometry(0, 0, 200, 40);
    window.resize(200, 100);
    window.move(300, 300);
    window.show();
    // Read back instead of assuming (300, 300), since the platform may place the window elsewhere.
    const QPoint start = window.frameGeometry().topLeft();
    // Sends a left press and one move straight to the view, so the pointer may end outside it. In
    // a move event the button is NoButton and the held one is listed in the buttons. No release
    // follows; the next drag starts with a new press. Returns whether both events were accepted.
    const auto drag = [&](QPointF from, QPointF to) {
        QMouseEvent press(QEvent::MouseButtonPress, view->mapFromGlobal(from), from, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QMouseEvent move(QEvent::MouseMove, view->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        return press.isAccepted() && move.isAccepted();
    };
    // Moving is off by default. The view still accepts the events, so they do not go on to its
    // parent, but the window stays put.
    EXPECT_FALSE(view->mouseCanMoveWindow());
    EXPECT_TRUE(drag(QPointF(start) + QPointF(10, 10), QPointF(start) + QPointF(60, 30))) << "not passed on";
    EXPECT_EQ(window.frameGeometry().topLeft(), start);

    view->setMouseCanMoveWindow(true);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const struct {
        QPoint by;
        QPoint expected; // relative to the start, or the screen's top
        // When set, the top edge is expected at the top of the screen and expected.y() is not
        // used. The row that drags up by 2000 still moves 30 sideways: only the vertical part is
        // limited.
        bool atTop;
    } cases[] = {{{50, 20}, {50, 20}, false}, {{-40, 90}, {-40, 90}, false}, {{30, -2000}, {30, 0}, true}};
    for (const auto &c : cases) {
        // Back to the start for each row, so that the offsets do not add up.
        window.move(start);
        const QPointF from = QPointF(start) + QPointF(10, 10);
        drag(from, from + QPointF(c.by));
        const QPoint at = window.frameGeometry().topLeft();
        EXPECT_EQ(at.x(), start.x() + c.expected.x()) << c.by.x() << "," << c.by.y();
        EXPECT_EQ(at.y(), c.atTop ? screen.top() : start.y() + c.expected.y()) << c.by.x() << "," << c.by.y();
    }
}
