#pragma once

#include "StatusItemMemberView.h"

#include <QFont>
#include <memory>

class BandwidthMiniGraph;
class ConfigurationTarget;
class KTSparkGraph;
class MonitoredTarget;
class StatusItemLink;
class TargetViewLink;

// The tray view of one monitored target: the base of the bandwidth and the
// connection-quality views. It holds its target (the target holds the view
// only weakly, through link()), and, when the target's "MenuBarMiniGraphEnabled"
// is 1, a small graph of the target's series.
class StatusItemView : public StatusItemMemberView
{
    Q_OBJECT
public:
    StatusItemView(const QRectF &frame, const std::shared_ptr<MonitoredTarget> &target);
    ~StatusItemView() override;

    // The width of a target's view: 70 (bandwidth) or 60 (connection
    // quality), plus 20 × the graph's width factor with the mini graph, plus
    // 50 with totals (bandwidth only). 0 for any other kind.
    static double widthForTarget(const MonitoredTarget &target);
    // "MenuBarMiniGraphEnabled" / "MenuBarTotalsEnabled" exactly 1.
    static bool miniGraphEnabled(const ConfigurationTarget *config);
    static bool totalsEnabled(const ConfigurationTarget *config);
    // "MenuBarMiniGraphWidth" as a float; 0 or missing counts as 1.
    static double miniGraphWidthFactor(const ConfigurationTarget *config);

    std::shared_ptr<MonitoredTarget> monitoredTarget() const { return monitoredTarget_; }
    // What the target is given to fill in the view's texts.
    StatusItemLink *link() const { return link_; }
    BandwidthMiniGraph *miniGraph() const { return miniGraph_; }
    KTSparkGraph *sparkGraph() const { return sparkGraph_; }
    QFont normalFont() const { return normalFont_; }

    // The texts the target fills in (what a kind does not show is ignored).
    virtual void setInRateText(const QString &) {}
    virtual void setOutRateText(const QString &) {}
    virtual void setInTotalText(const QString &) {}
    virtual void setOutTotalText(const QString &) {}
    virtual void setPingText(const QString &) {}
    virtual void markMiniGraphForDisplay();

protected:
    void setNormalFont(const QFont &font) { normalFont_ = font; }
    bool targetHasError() const;
    QString targetDescription() const;

private:
    std::shared_ptr<MonitoredTarget> monitoredTarget_;
    std::shared_ptr<TargetViewLink> graphLink_;
    StatusItemLink *link_ = nullptr;
    QFont normalFont_;
    BandwidthMiniGraph *miniGraph_ = nullptr;
    KTSparkGraph *sparkGraph_ = nullptr;
};
