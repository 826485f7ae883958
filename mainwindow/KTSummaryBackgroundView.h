#pragma once

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <optional>

class MonitoredTarget;
class KTCollectionViewItem;

// The view behind a tile's summary strip: a thin divider along the edge that
// faces the graph, a status colour (a connection-quality tile's latency
// colour, cross-faded over half a poll interval) and, above it, a highlight
// that lights up while the pointer is over the dashboard element showing
// the same target.
class KTSummaryBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit KTSummaryBackgroundView(QWidget *parent = nullptr);

    // The background layer's colour as shown now and where its fade ends.
    QColor backgroundLayerColor() const { return backgroundLayerColor_; }
    void setBackgroundLayerColor(const QColor &color);
    QColor highlightLayerColor() const { return highlightLayerColor_; }
    QColor highlightTargetColor() const { return highlightTarget_; }

    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    std::optional<QColor> previousBackgroundColor() const { return previousBackgroundColor_; }
    QColor dashboardHoverColor() const { return dashboardHoverColor_; }

    std::shared_ptr<MonitoredTarget> monitoredTarget() const { return monitoredTarget_.lock(); }
    void setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target) { monitoredTarget_ = target; }
    KTCollectionViewItem *parentKtCollectionViewItem() const { return parentItem_; }
    void setParentKtCollectionViewItem(KTCollectionViewItem *item) { parentItem_ = item; }

    // Shows a status colour: clear at the first call, then a fade from the
    // last colour to this one, both at opacity 0.1.
    void animateBackgroundColor(const QColor &color);
    int lastStatusFadeMs() const { return lastStatusFadeMs_; }
    void internetDashboardMouseIn();
    void internetDashboardMouseOut();
    // The divider's y in widget coordinates: the bottom edge while the strip
    // sits below the graph, else the top edge.
    int dividerY() const;
    // Repaints when the divider's side changed since it was last drawn (the
    // setting is read at every refresh); otherwise nothing.
    void refreshDivider();

    // Paints the strip in its own coordinates: the tile's background, the
    // status and highlight layers and the divider (the status lamp above it
    // paints its own part with this).
    void paintBackdrop(QPainter &painter) const;

    static constexpr int HoverFadeInMs = 200;
    static constexpr int HoverFadeOutMs = 500;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fade(QVariantAnimation &animation, const QColor &from, const QColor &to, int ms);

    QColor backgroundLayerColor_ = Qt::transparent;
    QColor highlightLayerColor_ = Qt::transparent;
    QColor highlightTarget_ = Qt::transparent;
    std::optional<QColor> backgroundColor_;
    std::optional<QColor> previousBackgroundColor_;
    QColor dashboardHoverColor_;
    std::weak_ptr<MonitoredTarget> monitoredTarget_;
    QPointer<KTCollectionViewItem> parentItem_;
    QVariantAnimation statusFade_;
    QVariantAnimation hoverFade_;
    int lastStatusFadeMs_ = 0;
    int drawnDividerY_ = -1;
};
