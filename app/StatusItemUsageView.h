#pragma once

#include "StatusItemMemberView.h"

#include <QColor>
#include <QRectF>
#include <memory>

class MonitoredTarget;

// The tray view of the usage monitor: the plan usage ("12.3 GB", drawn
// without its space, the unit smaller) inside an outline that turns dark red
// on excessive usage and grey until real figures exist or while the
// target is in error. The usage monitor fills it in.
class StatusItemUsageView : public StatusItemMemberView
{
    Q_OBJECT
public:
    explicit StatusItemUsageView(const QRectF &frame);

    std::shared_ptr<MonitoredTarget> monitoredTarget() const { return monitoredTarget_; }
    void setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target) { monitoredTarget_ = target; }
    QString usageText() const { return usageText_; }
    void setUsageText(const QString &text) { usageText_ = text; }
    bool isInitialised() const { return isInitialised_; }
    void setIsInitialised(bool value) { isInitialised_ = value; }
    bool usageWarning() const { return usageWarning_; }
    void setUsageWarning(bool value) { usageWarning_ = value; }
    QRectF usageDrawRect() const { return usageDrawRect_; }
    QColor outlineColor() const;

    QString toolTipText() const override;
    // The share of the current period's quota used (none without a quota).
    TrayActivityIcon::Group activityBars() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<MonitoredTarget> monitoredTarget_;
    QString usageText_ = QStringLiteral("-.- GB");
    bool isInitialised_ = false;
    bool usageWarning_ = false;
    QFont usageFont_;
    QFont usageSuffixFont_;
    QRectF usageDrawRect_;
};
