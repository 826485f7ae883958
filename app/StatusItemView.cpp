/*
 * Connects one monitored target with its tray view and, if configured, a small graph. The target
 * writes texts and redraw requests to the forwarder, which passes them to the view's virtual
 * setters, so each kind of view handles what it shows. The graphs take the other direction and
 * read the target through a link they share with the view.
 */
#include "StatusItemView.h"

#include "BandwidthMiniGraph.h"
#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "KTSparkGraph.h"
#include "MonitoredTarget.h"
#include "StatusItemLink.h"
#include "TargetViewLink.h"

namespace {
// What the target calls after each poll; forwards to the view that owns it.
class ViewForwarder : public StatusItemLink
{
public:
    explicit ViewForwarder(StatusItemView *view) : StatusItemLink(view), view_(view) {}
    void setInRateText(const QString &text) override { view_->setInRateText(text); }
    void setOutRateText(const QString &text) override { view_->setOutRateText(text); }
    void setInTotalText(const QString &text) override { view_->setInTotalText(text); }
    void setOutTotalText(const QString &text) override { view_->setOutTotalText(text); }
    void setPingText(const QString &text) override { view_->setPingText(text); }
    void markForDisplay() override { view_->setNeedsDisplay(); }
    void markMiniGraphForDisplay() override { view_->markMiniGraphForDisplay(); }

private:
    // A plain pointer that is never cleared: the forwarder may be called only while its view
    // lives.
    StatusItemView *view_;
};

// A missing configuration, a value that is not a number, or any number other than 1, such as 2,
// counts as off.
bool exactlyOne(const ConfigurationTarget *config, const QString &key)
{
    if (!config)
        return false;
    const QVariant value = config->value(key);
    return ConfigurationTarget::holdsNumber(value) && value.toDouble() == 1.0;
}
} // namespace

StatusItemView::StatusItemView(const QRectF &frame, const std::shared_ptr<MonitoredTarget> &target)
    : StatusItemMemberView(frame), monitoredTarget_(target), graphLink_(std::make_shared<TargetViewLink>(target)),
      link_(new ViewForwarder(this)), normalFont_(systemFont(9.0))
{
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    // A target without a configuration passes null here, which counts as graph off.
    if (!target || !miniGraphEnabled(config.get()))
        return;
    if (target->isBandwidthMonitorTarget()) {
        miniGraph_ = new BandwidthMiniGraph(this);
        // The bandwidth graph starts without any area and shows nothing until it is given a
        // geometry; the spark graph fills the frame at once.
        miniGraph_->setGeometry(0, 0, 0, 0);
        miniGraph_->setInDataArray(target->inDataArray());
        miniGraph_->setOutDataArray(target->outDataArray());
        miniGraph_->setFitDataArrayToSize(false);
        miniGraph_->setMonitoredTarget(graphLink_);
    } else if (target->isConnectionQualityTarget()) {
        sparkGraph_ = new KTSparkGraph(this);
        sparkGraph_->setGeometry(frame.toRect());
        sparkGraph_->setMonitoredTarget(graphLink_);
    }
}

// As children the graphs would be deleted by QWidget anyway, but only after this class's members,
// the target pointer and the link among them, are gone. Deleting a null graph does nothing.
StatusItemView::~StatusItemView()
{
    // The graphs go first: they read the target through the link.
    delete miniGraph_;
    delete sparkGraph_;
}

double StatusItemView::widthForTarget(const MonitoredTarget &target)
{
    const ConfigurationTargetRef config = target.configuration();
    // A bandwidth target with factor 2 and totals gets 70 + 40 + 50 = 160; a connection-quality
    // target with factor 1 gets 60 + 20 = 80.
    const double graph = miniGraphEnabled(config.get()) ? miniGraphWidthFactor(config.get()) * 20.0 : 0.0;
    if (target.isBandwidthMonitorTarget())
        return 70.0 + graph + (totalsEnabled(config.get()) ? 50.0 : 0.0);
    if (target.isConnectionQualityTarget())
        return 60.0 + graph;
    return 0.0;
}

bool StatusItemView::miniGraphEnabled(const ConfigurationTarget *config)
{
    return exactlyOne(config, Keys::MenuBarMiniGraphEnabled);
}

bool StatusItemView::totalsEnabled(const ConfigurationTarget *config)
{
    return exactlyOne(config, Keys::MenuBarTotalsEnabled);
}

double StatusItemView::miniGraphWidthFactor(const ConfigurationTarget *config)
{
    const float factor = config ? float(config->doubleValue(Keys::MenuBarMiniGraphWidth)) : 0.0f;
    // Only an exact 0 is replaced; a factor of 0.5 is kept and gives a graph of 10 points.
    return factor == 0.0f ? 1.0 : double(factor);
}

void StatusItemView::markMiniGraphForDisplay()
{
    if (miniGraph_)
        miniGraph_->update();
    if (sparkGraph_)
        sparkGraph_->update();
    // Updating the graph widgets does not reach the tray picture by itself; this signal makes the
    // row render again.
    setNeedsDisplay();
}

bool StatusItemView::targetHasError() const { return monitoredTarget_ && monitoredTarget_->hasError(); }

QString StatusItemView::targetDescription() const
{
    const QString description = monitoredTarget_ ? monitoredTarget_->description() : QString();
    return description.isEmpty() ? QStringLiteral("Corvane") : description;
}
