#pragma once

#include "UsageMonitorPanel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class KTUsageMonitorBar;
#include "UsageMonitorBackgroundView.h"
class QAction;
class QLabel;
class QMenu;
class QToolButton;
class UsageAdjustWindowController;

// The usage monitor at the top of the main window: the plan usage of the
// usage-monitor target against one anytime quota (quota type 0) or a peak
// and an off-peak quota (type 1), the time left in the usage period, the
// remaining allowance, the menu-bar usage view and its excessive-usage
// highlight, and the corrections of the usage. Main thread only.
class KTUsageMonitorViewController : public QObject, public UsageMonitorPanel
{
    Q_OBJECT
public:
    explicit KTUsageMonitorViewController(int quotaType, QObject *parent = nullptr);
    ~KTUsageMonitorViewController() override;

    // ---- UsageMonitorPanel ----
    QWidget *view() const override;
    void setQuotaType(int quotaType) override { quotaType_ = quint64(quotaType == 1 ? 1 : 0); }
    void setCollectionViewController(KTCollectionViewController *controller) override;
    std::shared_ptr<MonitoredTarget> monitoredTarget() const override { return monitoredTarget_; }
    void setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target) override { monitoredTarget_ = target; }
    void refresh() override;
    void refreshUsage() override;
    void refreshStatusItem() override;
    void refreshTime() override;
    void setMouseCanMoveWindow(bool canMove) override;
    void setTopCornerRadius(double radius) override;
    void redrawAfterResize() override;
    bool usageFigures(UsageMonitorFigures &figures) const override;

    void refreshAdornments();
    QString calculateTimeLabel(bool includeHours, bool includeLeftSuffix) const;
    static QString timeLabel(float daysRemaining, bool includeHours, bool includeLeftSuffix);
    // A correction typed into a bar: bytes for the bar's period, then a full refresh.
    void setNewUsageValue(double bytes, KTUsageMonitorBar *caller);
    // The typed text (GiB); anything but a finite number of zero or more is
    // refused and the usage left as it was. False when refused.
    bool setNewUsageText(const QString &gigabytes, KTUsageMonitorBar *caller);
    // A usage figure typed in GiB (the C locale's or the user's notation):
    // nothing for text that is no number, is not finite or is below 0.
    static std::optional<double> usageGigabytesFromText(const QString &gigabytes);

    enum class MenuItem { Edit, Adjust, History, Reset };
    void menuClicked(MenuItem item);

    // ---- Figures of the last refresh ----
    quint64 quotaType() const { return quotaType_; }
    quint64 peakOffPeakPeriod() const { return peakOffPeakPeriod_; }
    float daysRemaining() const { return daysRemaining_; }
    void setDaysRemaining(float days) { daysRemaining_ = days; }
    float hoursRemaining() const { return hoursRemaining_; }
    void setHoursRemaining(float hours) { hoursRemaining_ = hours; }
    double maximumAnytimeQuotaBytes() const { return maximumAnytimeQuotaBytes_; }
    double maximumPeakQuotaBytes() const { return maximumPeakQuotaBytes_; }
    double maximumOffPeakQuotaBytes() const { return maximumOffPeakQuotaBytes_; }
    double currentAnytimeUsageDownloadBytes() const { return currentAnytimeUsageDownloadBytes_; }
    double currentAnytimeUsageUploadBytes() const { return currentAnytimeUsageUploadBytes_; }
    double currentPeakUsageDownloadBytes() const { return currentPeakUsageDownloadBytes_; }
    double currentPeakUsageUploadBytes() const { return currentPeakUsageUploadBytes_; }
    double currentOffPeakUsageDownloadBytes() const { return currentOffPeakUsageDownloadBytes_; }
    double currentOffPeakUsageUploadBytes() const { return currentOffPeakUsageUploadBytes_; }
    QString anytimeRemainingSummary() const { return anytimeRemainingSummary_; }
    QString peakRemainingSummary() const { return peakRemainingSummary_; }
    QString offPeakRemainingSummary() const { return offPeakRemainingSummary_; }

    // ---- Views ----
    KTUsageMonitorBar *topUsageMonitorBar() const { return topUsageMonitorBar_; }
    KTUsageMonitorBar *bottomUsageMonitorBar() const { return bottomUsageMonitorBar_; }
    UsageMonitorBackgroundView *backgroundView() const { return backgroundView_; }
    QLabel *textDescription() const { return textDescription_; }
    QLabel *textPrimaryQuotaMaximum() const { return textPrimaryQuotaMaximum_; }
    QLabel *textSecondaryQuotaMaximum() const { return textSecondaryQuotaMaximum_; }
    QLabel *textPeakLabel() const { return textPeakLabel_; }
    QLabel *textOffPeakLabel() const { return textOffPeakLabel_; }
    QLabel *textRemainingSummary() const { return textRemainingSummary_; }
    QMenu *menu() const { return menu_; }
    UsageAdjustWindowController *usageAdjustWindowController() const;
    // The menu-bar view's last state, as this controller set it.
    QString statusItemUsageText() const { return statusItemUsageText_; }
    bool statusItemUsageWarning() const { return statusItemUsageWarning_; }

private:
    void periodUsage(quint64 period, double &quota, double &download, double &upload) const;
    QString remainingSummary(double remaining) const;

    quint64 quotaType_ = 0;
    quint64 peakOffPeakPeriod_ = 0;
    std::shared_ptr<MonitoredTarget> monitoredTarget_;
    QPointer<KTCollectionViewController> collectionViewController_;
    float daysRemaining_ = -1;
    float hoursRemaining_ = 0;
    double maximumAnytimeQuotaBytes_ = 0, maximumPeakQuotaBytes_ = 0, maximumOffPeakQuotaBytes_ = 0;
    double currentAnytimeUsageDownloadBytes_ = 0, currentAnytimeUsageUploadBytes_ = 0;
    double currentPeakUsageDownloadBytes_ = 0, currentPeakUsageUploadBytes_ = 0;
    double currentOffPeakUsageDownloadBytes_ = 0, currentOffPeakUsageUploadBytes_ = 0;
    QString anytimeRemainingSummary_, peakRemainingSummary_, offPeakRemainingSummary_;
    QString statusItemUsageText_;
    bool statusItemUsageWarning_ = false;
    bool stayOpen_ = false;

    QPointer<UsageMonitorBackgroundView> backgroundView_;
    KTUsageMonitorBar *topUsageMonitorBar_ = nullptr;
    KTUsageMonitorBar *bottomUsageMonitorBar_ = nullptr;
    QLabel *textDescription_ = nullptr;
    QLabel *textPrimaryQuotaMaximum_ = nullptr;
    QLabel *textSecondaryQuotaMaximum_ = nullptr;
    QLabel *textPeakLabel_ = nullptr;
    QLabel *textOffPeakLabel_ = nullptr;
    QLabel *textRemainingSummary_ = nullptr;
    QToolButton *menuButton_ = nullptr;
    QMenu *menu_ = nullptr;
    QPointer<UsageAdjustWindowController> usageAdjustWindowController_;
};
