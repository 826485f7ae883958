/*
 * Shows quota usage as one bar (anytime) or two (peak and off-peak) and passes usage on to the
 * menu bar. refresh() runs its steps in an order that matters: refreshTime() stores the period and
 * days left, refreshUsage() copies the target's byte counts into fields and words the allowance
 * from those days, and refreshStatusItem() weighs usage against elapsed time with what both left
 * behind. Typed corrections become overrides in KTUsageTotals and come back through a full
 * refresh. The form is picked once, in the constructor, so the second bar and its labels can be
 * null.
 */
#include "KTUsageMonitorViewController.h"

#include "DispatchQueue.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTCollectionViewController.h"
#include "KTTotals.h"
#include "KTUsageMonitorBar.h"
#include "KTUsageTotals.h"
#include "MainWindowHost.h"
#include "MonitoredTarget.h"
#include "UsageAdjustWindowController.h"
#include "ViewPalette.h"
#include "ui_KTDualUsageMonitorViewController.h"
#include "ui_KTSingleUsageMonitorViewController.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

// Null without a target, so callers test the result once instead of testing the target as well.
std::shared_ptr<KTUsageTotals> usageTotals(const std::shared_ptr<MonitoredTarget> &target)
{
    return target ? KTUsageTotals::from(target->totals()) : nullptr;
}

QString formatted(double bytes) { return KTTotals::totalAsFormattedString(bytes); }
} // namespace

KTUsageMonitorViewController::KTUsageMonitorViewController(int quotaType, QObject *parent) : QObject(parent)
{
    // Must come before the form is chosen below; the setter turns any value but 1 into 0.
    setQuotaType(quotaType);
    // Created without a parent: whoever places the view may give it one, and the destructor
    // deletes it if it still exists.
    backgroundView_ = new UsageMonitorBackgroundView;
    auto *layout = new QVBoxLayout(backgroundView_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(backgroundView_);
    content->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(content);
    // The outlets both forms have; the dual form adds the second bar and its labels.
    auto adoptCommonOutlets = [this, content](auto &ui) {
        // The generic parameter lets one lambda serve both generated form classes, which are
        // separate types with equally named members.
        ui.setupUi(content);
        topUsageMonitorBar_ = ui.topUsageMonitorBar;
        textDescription_ = ui.textDescription;
        textPrimaryQuotaMaximum_ = ui.textPrimaryQuotaMaximum;
        textRemainingSummary_ = ui.textRemainingSummary;
        menuButton_ = ui.menuButton;
    };
    if (quotaType_ == 1) {
        // The form object may go out of scope here: it only holds pointers, and the widgets
        // themselves belong to content.
        Ui::KTDualUsageMonitorViewController ui;
        adoptCommonOutlets(ui);
        bottomUsageMonitorBar_ = ui.bottomUsageMonitorBar;
        textSecondaryQuotaMaximum_ = ui.textSecondaryQuotaMaximum;
        textPeakLabel_ = ui.textPeakLabel;
        textOffPeakLabel_ = ui.textOffPeakLabel;
    } else {
        Ui::KTSingleUsageMonitorViewController ui;
        adoptCommonOutlets(ui);
    }
    // The height is pinned to that of the form while the width stays free to follow the window.
    backgroundView_->resize(content->size());
    backgroundView_->setFixedHeight(content->height());
    backgroundView_->setObjectName(QStringLiteral("UsageMonitor"));

    // awakeFromNib
    for (KTUsageMonitorBar *bar : {topUsageMonitorBar_, bottomUsageMonitorBar_})
        if (bar)
            bar->setParentViewController(this);
    topUsageMonitorBar_->setDownloadGuagePercentage(0);
    topUsageMonitorBar_->setUploadGuagePercentage(0);

    menu_ = new QMenu(backgroundView_);
    const struct {
        QString text;
        MenuItem item;
    } items[] = {{QStringLiteral("Edit Usage Settings…"), MenuItem::Edit},
                 {QStringLiteral("Correct Usage…"), MenuItem::Adjust},
                 {QStringLiteral("Reset Usage…"), MenuItem::Reset}};
    for (const auto &entry : items) {
        QAction *action = menu_->addAction(entry.text);
        // Copied out of the table because the lambda runs long after this local array is gone.
        const MenuItem item = entry.item;
        connect(action, &QAction::triggered, this, [this, item] { menuClicked(item); });
    }
    menuButton_->setMenu(menu_);
    menuButton_->setToolTip(QStringLiteral("Usage monitor"));
}

// backgroundView_ is a QPointer, so it reads null if a parent widget has already destroyed the
// view and nothing is deleted twice. deleteLater() puts the deletion off until control is back in
// the event loop, so an event handler of the view that is still running can finish.
KTUsageMonitorViewController::~KTUsageMonitorViewController()
{
    // The view goes with its controller (the main window rebuilds both together).
    if (backgroundView_)
        backgroundView_->deleteLater();
}

QWidget *KTUsageMonitorViewController::view() const { return backgroundView_; }

void KTUsageMonitorViewController::setCollectionViewController(KTCollectionViewController *controller)
{
    collectionViewController_ = controller;
}

// Null before the first correction and again once the sheet has been deleted, since the field is a
// QPointer.
UsageAdjustWindowController *KTUsageMonitorViewController::usageAdjustWindowController() const
{
    return usageAdjustWindowController_.data();
}

// Time goes first because refreshUsage() divides the allowance by daysRemaining_ and picks the
// peak or off-peak summary from peakOffPeakPeriod_. The status item goes last because it reads the
// quotas that refreshUsage() stored.
void KTUsageMonitorViewController::refresh()
{
    // The setting can differ from the type the form was built for, so later code tests the second
    // bar and its labels for null. Values other than 1 count as 0.
    quotaType_ = quint64(Configuration::getInteger(Keys::UsageMonitorQuotaType)) == 1 ? 1 : 0;
    refreshTime();
    refreshUsage();
    refreshAdornments();
    refreshStatusItem();
}

// Stores the current period and the time left, then updates the time part of the bars. Without
// totals the period, days and hours all become 0, which with auto reset on gives the label "0
// hours left".
void KTUsageMonitorViewController::refreshTime()
{
    const std::shared_ptr<KTUsageTotals> totals = usageTotals(monitoredTarget_);
    peakOffPeakPeriod_ = totals ? totals->currentUsagePeriod() : 0;
    const auto [days, hours] = totals ? totals->usageTimeRemaining() : std::pair<float, float>{0.0f, 0.0f};
    daysRemaining_ = days;
    hoursRemaining_ = hours;
    const bool autoReset = Configuration::getBool(Keys::UsageMonitorAutoReset);
    for (KTUsageMonitorBar *bar : {topUsageMonitorBar_, bottomUsageMonitorBar_}) {
        if (!bar)
            continue;
        // A countdown only makes sense when the usage period ends by itself. Without auto reset
        // the label is emptied and the bar gets -1 in place of a percentage.
        if (autoReset) {
            bar->setTimeGuageLabel(calculateTimeLabel(true, true));
            bar->setTimeGuagePercentage(totals ? totals->usageElapsedTimeAsPercentage() : 0.0f);
        } else {
            bar->setTimeGuageLabel(QString());
            bar->setTimeGuagePercentage(-1);
        }
    }
    // -1 marks "no period end". It makes remainingSummary() drop the per-day and per-hour wording
    // and keeps refreshStatusItem() from warning. It is set after the loop, since
    // calculateTimeLabel() reads the field.
    if (!autoReset)
        daysRemaining_ = -1;
    if (quotaType_ == 1 && textPeakLabel_ && textOffPeakLabel_) {
        const QColor color = ViewPalette::toQColor(Configuration::labelColor());
        const bool peak = totals && totals->currentUsagePeriod() == 1;
        for (QLabel *label : {textPeakLabel_, textOffPeakLabel_}) {
            QFont font = label->font();
            font.setPointSizeF(11 * 0.85);
            // Bolds the label of the running period: with peak true the peak label matches, with
            // peak false the other one does. No totals counts as off-peak.
            font.setBold((label == textPeakLabel_) == peak);
            label->setFont(font);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, color);
            label->setPalette(palette);
        }
        textPeakLabel_->setText(QStringLiteral("Peak"));
        textOffPeakLabel_->setText(QStringLiteral("Off Peak"));
    }
    for (KTUsageMonitorBar *bar : {topUsageMonitorBar_, bottomUsageMonitorBar_})
        if (bar)
            bar->update();
}

// Reads one period's figures straight from the target: 1 is peak, 2 is off-peak and any other
// value is anytime. It dereferences monitoredTarget_ unchecked, so the caller must have made sure
// that there is one.
void KTUsageMonitorViewController::periodUsage(quint64 period, double &quota, double &download, double &upload) const
{
    const MonitoredTarget &t = *monitoredTarget_;
    switch (period) {
    case 1:
        quota = t.maximumPeakQuotaBytes();
        download = t.currentPeakUsageDownloadBytes();
        upload = t.currentPeakUsageUploadBytes();
        break;
    case 2:
        quota = t.maximumOffPeakQuotaBytes();
        download = t.currentOffPeakUsageDownloadBytes();
        upload = t.currentOffPeakUsageUploadBytes();
        break;
    default:
        quota = t.maximumAnytimeQuotaBytes();
        download = t.currentAnytimeUsageDownloadBytes();
        upload = t.currentAnytimeUsageUploadBytes();
        break;
    }
}

// Spreads the remaining bytes over the time left. With 50 GiB and 10 days left the rate is 5 GiB
// per day; with 6 GiB, less than a day and 3 hours left it is 2 GiB per hour. Hours are raised to
// at least 1, so the last hour neither divides by zero nor inflates the rate. The test for -1 has
// to come with the "less than 1" test, as -1 would pass that one too.
QString KTUsageMonitorViewController::remainingSummary(double remaining) const
{
    if (daysRemaining_ != -1 && daysRemaining_ < 1)
        return QStringLiteral("%1/hour remaining").arg(formatted(remaining / std::max(double(hoursRemaining_), 1.0)));
    if (daysRemaining_ != -1)
        return QStringLiteral("%1/day remaining").arg(formatted(remaining / double(daysRemaining_)));
    return QStringLiteral("%1 remaining").arg(formatted(remaining));
}

// Without a target it returns at once and leaves the fields, bars and texts as they were.
// Otherwise it relies on refreshTime() having set daysRemaining_ and peakOffPeakPeriod_ before it
// words the summaries.
void KTUsageMonitorViewController::refreshUsage()
{
    if (!monitoredTarget_)
        return;
    const bool error = monitoredTarget_->hasError();
    for (KTUsageMonitorBar *bar : {topUsageMonitorBar_, bottomUsageMonitorBar_})
        if (bar)
            bar->setHasError(error);

    struct Shown {
        quint64 period;
        KTUsageMonitorBar *bar;
    };
    // Only the periods of the current quota type are read; the fields of the other type keep their
    // earlier values.
    QList<Shown> shown;
    if (quotaType_ == 0)
        shown = {{0, topUsageMonitorBar_}};
    else
        shown = {{1, topUsageMonitorBar_}, {2, bottomUsageMonitorBar_}};
    for (const Shown &s : shown) {
        double quota = 0, download = 0, upload = 0;
        periodUsage(s.period, quota, download, upload);
        // Points at the three fields that belong to this period, so one set of assignments below
        // serves all three cases.
        double *fields[3] = {};
        switch (s.period) {
        case 1: fields[0] = &maximumPeakQuotaBytes_; fields[1] = &currentPeakUsageDownloadBytes_; fields[2] = &currentPeakUsageUploadBytes_; break;
        case 2: fields[0] = &maximumOffPeakQuotaBytes_; fields[1] = &currentOffPeakUsageDownloadBytes_; fields[2] = &currentOffPeakUsageUploadBytes_; break;
        default: fields[0] = &maximumAnytimeQuotaBytes_; fields[1] = &currentAnytimeUsageDownloadBytes_; fields[2] = &currentAnytimeUsageUploadBytes_; break;
        }
        *fields[0] = quota;
        *fields[1] = download;
        *fields[2] = upload;
        // The figures are stored before this test, so the texts and usageFigures() have them even
        // when the form lacks this bar.
        if (!s.bar)
            continue;
        s.bar->setUsageGuageLabel(QStringLiteral("%1 used").arg(formatted(download + upload)));
        s.bar->setDownloadGuageValue(download);
        s.bar->setUploadGuageValue(upload);
        // Both shares are taken of the same quota: 20 GiB down and 5 GiB up of 100 GiB give 20 and
        // 5. A quota of 0 gives 0 instead of a division by zero.
        s.bar->setDownloadGuagePercentage(quota > 0 ? float(download / quota * 100.0) : 0.0f);
        s.bar->setUploadGuagePercentage(quota > 0 ? float(upload / quota * 100.0) : 0.0f);
        s.bar->update();
    }

    if (textPrimaryQuotaMaximum_)
        textPrimaryQuotaMaximum_->setText(formatted(quotaType_ == 0 ? maximumAnytimeQuotaBytes_ : maximumPeakQuotaBytes_));
    if (quotaType_ == 1 && textSecondaryQuotaMaximum_)
        textSecondaryQuotaMaximum_->setText(formatted(maximumOffPeakQuotaBytes_));

    if (quotaType_ == 0) {
        anytimeRemainingSummary_ =
            remainingSummary(maximumAnytimeQuotaBytes_ - currentAnytimeUsageDownloadBytes_ - currentAnytimeUsageUploadBytes_);
        textRemainingSummary_->setText(anytimeRemainingSummary_);
    } else {
        peakRemainingSummary_ =
            remainingSummary(maximumPeakQuotaBytes_ - currentPeakUsageDownloadBytes_ - currentPeakUsageUploadBytes_);
        offPeakRemainingSummary_ = remainingSummary(maximumOffPeakQuotaBytes_ - currentOffPeakUsageDownloadBytes_ -
                                                    currentOffPeakUsageUploadBytes_);
        // Both summaries are kept for the getters, but there is one label, so it shows the running
        // period; anything but 1 counts as off-peak.
        textRemainingSummary_->setText(peakOffPeakPeriod_ == 1 ? peakRemainingSummary_ : offPeakRemainingSummary_);
    }
}

// Works out the menu bar's text and highlight. When the host shows no usage view it returns early
// and the stored status text and warning stay unchanged. The usage bytes are read afresh from the
// target, but the peak and off-peak quotas are those of the last refreshUsage().
void KTUsageMonitorViewController::refreshStatusItem()
{
    MainWindowHost *host = collectionViewController_ ? collectionViewController_->appController() : nullptr;
    if (!host || !host->hasStatusItemUsageView())
        return;
    const std::shared_ptr<KTUsageTotals> totals = usageTotals(monitoredTarget_);
    const float elapsed = totals ? totals->usageElapsedTimeAsPercentage() : 0.0f;
    // -1 means that no share could be computed, because the quota is 0; the warning test below
    // rules it out explicitly.
    double share = -1;
    bool hasQuota = false;
    QString text;
    const MonitoredTarget *t = monitoredTarget_.get();
    // Reads one figure through a member function pointer and gives 0 when there is no target, so
    // the branches below need no null tests.
    auto value = [t](double (MonitoredTarget::*getter)() const) { return t ? (t->*getter)() : 0.0; };
    if (quotaType_ == 0) {
        const double quota = value(&MonitoredTarget::maximumAnytimeQuotaBytes);
        const double down = value(&MonitoredTarget::currentAnytimeUsageDownloadBytes);
        const double up = value(&MonitoredTarget::currentAnytimeUsageUploadBytes);
        maximumAnytimeQuotaBytes_ = quota;
        currentAnytimeUsageDownloadBytes_ = down;
        currentAnytimeUsageUploadBytes_ = up;
        if (quota > 0) {
            share = down / quota * 100.0 + up / quota * 100.0;
            hasQuota = true;
        }
        text = formatted(down + up);
    } else {
        currentPeakUsageDownloadBytes_ = value(&MonitoredTarget::currentPeakUsageDownloadBytes);
        currentPeakUsageUploadBytes_ = value(&MonitoredTarget::currentPeakUsageUploadBytes);
        currentOffPeakUsageDownloadBytes_ = value(&MonitoredTarget::currentOffPeakUsageDownloadBytes);
        currentOffPeakUsageUploadBytes_ = value(&MonitoredTarget::currentOffPeakUsageUploadBytes);
        const bool peak = totals && totals->currentUsagePeriod() == 1;
        const double quota = peak ? maximumPeakQuotaBytes_ : maximumOffPeakQuotaBytes_;
        const double down = peak ? currentPeakUsageDownloadBytes_ : currentOffPeakUsageDownloadBytes_;
        const double up = peak ? currentPeakUsageUploadBytes_ : currentOffPeakUsageUploadBytes_;
        if (quota > 0)
            share = down / quota * 100.0 + up / quota * 100.0;
        text = formatted(down + up);
        // True as soon as either period has a quota. If the running period has none, share is
        // still -1 and no warning follows.
        hasQuota = maximumPeakQuotaBytes_ + maximumOffPeakQuotaBytes_ > 0;
    }
    // More of the quota used than of the period passed (strictly).
    const bool warning = share > elapsed && share != -1 && daysRemaining_ != -1 && hasQuota &&
                         Configuration::getBool(Keys::UsageMonitorMenuBarHighlightExcessiveUsage);
    // With 60 GiB used of 100 GiB the share is 60: that warns when 50 percent of the period has
    // passed, but not at exactly 60. Text and warning are kept so the getters can report what was
    // last sent to the host.
    statusItemUsageText_ = text;
    statusItemUsageWarning_ = warning;
    host->setStatusItemUsage(text, true, warning);
}

void KTUsageMonitorViewController::refreshAdornments()
{
    if (!textDescription_)
        return;
    const QString description = monitoredTarget_ ? monitoredTarget_->description() : QString();
    // Plain text: the name comes from the target's settings or the device.
    textDescription_->setTextFormat(Qt::RichText);
    // Only the label's own bold tags may act as markup. Escaping makes a name such as "A<B" appear
    // literally instead of being parsed as a tag.
    textDescription_->setText(QStringLiteral("<b>%1</b> Usage").arg(description.toHtmlEscaped()));
    textDescription_->setToolTip(QStringLiteral("%1 Usage").arg(description));
    QPalette palette = textDescription_->palette();
    palette.setColor(QPalette::WindowText, ViewPalette::toQColor(Configuration::labelColor()));
    textDescription_->setPalette(palette);
}

// Splits fractional days into whole days and whole hours, both rounded down: 1.5 gives "1 day, 12
// hours left" and 0.05 gives "1 hour left", as 24 times 0.05 is 1.2. Below one day the hours
// appear even when includeHours is false, since the text would otherwise be "0 days".
QString KTUsageMonitorViewController::timeLabel(float daysRemaining, bool includeHours, bool includeLeftSuffix)
{
    const QString suffix = includeLeftSuffix ? QStringLiteral(" left") : QString();
    const double days = std::floor(double(daysRemaining));
    const double hours = std::floor(24.0 * (double(daysRemaining) - days));
    const QString hourWord = hours == 1 ? QStringLiteral("hour") : QStringLiteral("hours");
    const QString dayWord = days == 1 ? QStringLiteral("day") : QStringLiteral("days");
    if (days == 0)
        return QString::asprintf("%0.0f ", hours) + hourWord + suffix;
    if (includeHours)
        return QString::asprintf("%0.0f ", days) + dayWord + QString::asprintf(", %0.0f ", hours) + hourWord + suffix;
    return QString::asprintf("%0.0f ", days) + dayWord + suffix;
}

QString KTUsageMonitorViewController::calculateTimeLabel(bool includeHours, bool includeLeftSuffix) const
{
    return timeLabel(daysRemaining_, includeHours, includeLeftSuffix);
}

// The bar that was edited decides which override is set: in the dual type the top bar stands for
// peak and the bottom bar for off-peak, in the single type the top bar stands for anytime. An
// unknown caller or missing totals changes nothing and skips the refresh.
void KTUsageMonitorViewController::setNewUsageValue(double bytes, KTUsageMonitorBar *caller)
{
    const std::shared_ptr<KTUsageTotals> totals = usageTotals(monitoredTarget_);
    if (!totals)
        return;
    if (quotaType_ == 1) {
        if (caller == topUsageMonitorBar_)
            totals->setOverridePeakUsageValue(bytes);
        else if (caller == bottomUsageMonitorBar_)
            totals->setOverrideOffPeakUsageValue(bytes);
        else
            return;
    } else if (caller == topUsageMonitorBar_) {
        totals->setOverrideAnytimeUsageValue(bytes);
    } else {
        return;
    }
    refresh();
}

std::optional<double> KTUsageMonitorViewController::usageGigabytesFromText(const QString &gigabytes)
{
    bool ok = false;
    // The C locale is tried first, so "1.5" means one and a half whatever the user's settings; the
    // user's own notation is used only when that fails.
    const double value = QLocale::c().toDouble(gigabytes.trimmed(), &ok);
    const double localised = ok ? value : QLocale().toDouble(gigabytes.trimmed(), &ok);
    // The finite test is separate because a parse can succeed and still yield infinity or
    // not-a-number, which must not reach the overrides.
    if (!ok || !std::isfinite(localised) || localised < 0)
        return std::nullopt;
    return localised;
}

bool KTUsageMonitorViewController::setNewUsageText(const QString &gigabytes, KTUsageMonitorBar *caller)
{
    const std::optional<double> value = usageGigabytesFromText(gigabytes);
    if (!value)
        return false;
    // The override is in bytes: a typed 2 becomes 2147483648. True means the text was accepted,
    // not that an override was set, as setNewUsageValue() may still ignore the caller.
    setNewUsageValue(*value * GiB, caller);
    return true;
}

void KTUsageMonitorViewController::menuClicked(MenuItem item)
{
    KTCollectionViewController *main = collectionViewController_;
    switch (item) {
    case MenuItem::Adjust: {
        if (!main || !monitoredTarget_)
            return;
        // Closing an earlier sheet first runs its finished handler, which puts back the stay-open
        // state from before that sheet. Only then is the state read below, so the temporary "open"
        // is not mistaken for the user's setting.
        if (usageAdjustWindowController_)
            usageAdjustWindowController_->reject();
        // The sheet belongs to the main window, not to this strip: the strip
        // is rebuilt at every layout while the sheet may still be open.
        QWidget *window = backgroundView_ ? backgroundView_->window() : nullptr;
        auto *sheet = new UsageAdjustWindowController(window);
        usageAdjustWindowController_ = sheet;
        sheet->setMonitoredTarget(monitoredTarget_);
        // Open for this session only: pinning for good would reopen the
        // window, and the sheet with it. Changed once this call is over: the
        // layout that follows builds a new strip in place of this one.
        stayOpen_ = main->stayOpen();
        // A local copy for the handler below, which may run after this controller is gone and so
        // must not read the member.
        const bool stayOpen = stayOpen_;
        QPointer<KTCollectionViewController> mainGuard(main);
        DispatchQueue::mainAsync([mainGuard, sheet = QPointer<UsageAdjustWindowController>(sheet)] {
            if (mainGuard && sheet)
                mainGuard->setStayOpen(true, false);
        });
        QPointer<KTUsageMonitorViewController> self(this);
        // The context object is the sheet, not this controller: with this as context the
        // connection would vanish when the strip is rebuilt, and neither the stay-open state nor
        // the sheet would be dealt with.
        connect(sheet, &QDialog::finished, sheet, [mainGuard, self, stayOpen, sheet](int code) {
            if (mainGuard)
                mainGuard->setStayOpen(stayOpen, false);
            if (code == UsageAdjustWindowController::ReturnCodeContinue && mainGuard) {
                // The strip may have been replaced meanwhile: refresh whichever is current.
                if (UsageMonitorPanel *current = mainGuard->usageMonitorViewController())
                    current->refreshUsage();
            }
            Q_UNUSED(self);
            // Deletion is deferred because the sheet is still emitting the signal that runs this
            // handler.
            sheet->deleteLater();
        });
        sheet->open();
        break;
    }
    case MenuItem::Edit:
        if (main)
            main->showPreferencesPanel(nullptr, 3);
        break;
    case MenuItem::Reset:
        if (main)
            main->showPreferencesPanel(nullptr, 4);
        break;
    case MenuItem::History:
        break;
    }
}

void KTUsageMonitorViewController::setMouseCanMoveWindow(bool canMove)
{
    if (backgroundView_)
        backgroundView_->setMouseCanMoveWindow(canMove);
}

void KTUsageMonitorViewController::setTopCornerRadius(double radius)
{
    if (!backgroundView_)
        return;
    backgroundView_->setTopCornerRadius(radius);
}

// Repaints the bars from the values they already hold; no figures are read again.
void KTUsageMonitorViewController::redrawAfterResize()
{
    for (KTUsageMonitorBar *bar : {topUsageMonitorBar_, bottomUsageMonitorBar_})
        if (bar)
            bar->update();
}

// Hands out the figures stored by the last refresh, not fresh ones; only the description is read
// from the target now. On false, figures is left untouched.
bool KTUsageMonitorViewController::usageFigures(UsageMonitorFigures &figures) const
{
    if (!monitoredTarget_)
        return false;
    figures.targetDescription = monitoredTarget_->description();
    figures.daysRemaining = daysRemaining_;
    figures.hoursRemaining = hoursRemaining_;
    figures.maximumAnytimeQuotaBytes = maximumAnytimeQuotaBytes_;
    figures.maximumPeakQuotaBytes = maximumPeakQuotaBytes_;
    figures.maximumOffPeakQuotaBytes = maximumOffPeakQuotaBytes_;
    figures.currentAnytimeUsageDownloadBytes = currentAnytimeUsageDownloadBytes_;
    figures.currentAnytimeUsageUploadBytes = currentAnytimeUsageUploadBytes_;
    figures.currentPeakUsageDownloadBytes = currentPeakUsageDownloadBytes_;
    figures.currentPeakUsageUploadBytes = currentPeakUsageUploadBytes_;
    figures.currentOffPeakUsageDownloadBytes = currentOffPeakUsageDownloadBytes_;
    figures.currentOffPeakUsageUploadBytes = currentOffPeakUsageUploadBytes_;
    return true;
}
