#pragma once

#include "StatusItemView.h"

#include <QColor>
#include <QRectF>

class QPainter;

// The tray view of a bandwidth target: the upload rate above the download
// rate with an up and a down arrow beside them, optionally a mini graph of
// both series and the two byte totals.
class StatusItemBandwidthView : public StatusItemView
{
    Q_OBJECT
public:
    StatusItemBandwidthView(const QRectF &frame, const std::shared_ptr<MonitoredTarget> &target);

    QString outRateText() const { return outRateText_; }
    QString inRateText() const { return inRateText_; }
    QString outTotalText() const { return outTotalText_; }
    QString inTotalText() const { return inTotalText_; }
    void setOutRateText(const QString &text) override { outRateText_ = text; }
    void setInRateText(const QString &text) override { inRateText_ = text; }
    void setOutTotalText(const QString &text) override { outTotalText_ = text; }
    void setInTotalText(const QString &text) override { inTotalText_ = text; }

    void resizeMember() override;
    QString toolTipText() const override;
    // Upload, then download: the latest rates against the target's maxima.
    TrayActivityIcon::Group activityBars() const override;

    // The parts of the drawing, in points with y upwards from the bottom edge.
    struct Layout {
        QRectF rateRect;
        QRectF arrowRect;
        QRectF miniGraphFrame; // empty without a mini graph
        QRectF totalsRect;     // empty without totals
    };
    Layout layout() const;
    // The colour of both lines and arrows for the view's state.
    QColor textColor() const;

    static void drawUpDownArrows(QPainter &painter, const QRectF &rect, const QColor &up, const QColor &down,
                                 double height);
    // orientation 1 points down, anything else up; rect in y-up points.
    static void drawArrow(QPainter &painter, const QRectF &rect, int orientation, const QColor &color, double height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawTwoLines(QPainter &painter, const QRectF &rect, const QString &upper, const QString &lower,
                      const QColor &color) const;

    QString outRateText_ = QStringLiteral("-.-");
    QString inRateText_ = QStringLiteral("-.-");
    QString outTotalText_;
    QString inTotalText_;
};
