#pragma once

#include "StatusItemView.h"

#include <QColor>
#include <QRectF>

// The tray view of a connection-quality target: the latest latency in an
// 11 pt font with its unit in 9 pt, and optionally a spark graph to its right.
class StatusItemConnectionQualityView : public StatusItemView
{
    Q_OBJECT
public:
    StatusItemConnectionQualityView(const QRectF &frame, const std::shared_ptr<MonitoredTarget> &target);

    QString pingText() const { return pingText_; }
    void setPingText(const QString &text) override { pingText_ = text; }
    QFont suffixFont() const { return suffixFont_; }
    // Where the latency text goes (y upwards): {2, 4} and the size of "000.00 ms".
    QRectF pingTextRect() const { return pingTextRect_; }
    QColor textColor() const;

    void resizeMember() override;
    QString toolTipText() const override;
    // The latest latency against the heavy-congestion latency, in its congestion colour.
    TrayActivityIcon::Group activityBars() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString pingText_ = QStringLiteral("-.-");
    QFont suffixFont_;
    QRectF pingTextRect_;
};
