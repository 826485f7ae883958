#pragma once

#include "KTColor.h"

#include <QPointer>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class MonitoredTargetLink;
class QPainter;

// A small round lamp that shows a target's state as a shaded disc or, in
// the activity state, the download and upload activity as two half discs
// in the target's colours, each dipping in opacity for one refresh interval
// whenever its owner reports activity. A click asks the tile to switch
// between its detailed and summary forms. Nothing runs by itself: the owner
// sets the state, the colour and the percentages.
//
// Pulses step on the shared animation clock (KTAnimationClock), start on
// its frame grid so that lamps pulsed by one poll run in step, and repaint
// only when a shown half's opacity changes by a visible step; a lamp whose
// halves are hidden, or whose pulse does not dip, takes no frames at all.
// With a backdrop painter the lamp paints what lies under it itself and is
// opaque: its frames repaint nothing beneath it.
class KTStatusLight : public QWidget
{
    Q_OBJECT
public:
    enum Status : quint64 { Activity = 0, ConnectionQualityActive = 1, Ok = 2, Inactive = 3, Warning = 4, Error = 5 };
    enum Side { DownloadSide = 0, UploadSide = 1 };

    explicit KTStatusLight(QWidget *parent = nullptr);

    quint64 status() const { return status_; }
    void setStatus(quint64 status);
    void setConnectionQualityActiveColor(const std::optional<KTColor> &color);
    void setDownloadPercentage(float fraction);
    void setUploadPercentage(float fraction);
    float downloadPercentage() const { return downloadPercentage_; }
    float uploadPercentage() const { return uploadPercentage_; }
    std::shared_ptr<MonitoredTargetLink> monitoredTarget() const { return monitoredTarget_.lock(); }
    void setMonitoredTarget(const std::shared_ptr<MonitoredTargetLink> &target) { monitoredTarget_ = target; }
    // The tile; it receives toggleDetailedSummaryMode() on a click.
    QObject *parentKtCollectionViewItem() const { return parentItem_; }
    void setParentKtCollectionViewItem(QObject *item) { parentItem_ = item; }
    bool activityHalvesShown() const { return halvesShown_; }

    // The disc's base colour and the brightness added at its top, per state.
    static KTColor baseColorForStatus(quint64 status, const std::optional<KTColor> &connectionQualityActiveColor);
    static double brightnessForStatus(quint64 status);
    // The opacity target of a pulse for a reported fraction.
    static float pulseOpacity(float fraction);

    // The pulse: a dip from 1.0 to the target opacity and back, each way
    // lasting half of "RefreshInterval". Opacity of a half at a time (ms).
    double halfOpacityAt(Side side, qint64 milliseconds) const;
    double pulseHalfDurationMs() const;
    // Milliseconds clock; replaceable for tests.
    void setClock(std::function<qint64()> clock);

    // Paints, in this widget's coordinates, what the lamp covers; with one
    // set the lamp is an opaque widget.
    using BackdropPainter = std::function<void(QPainter &painter)>;
    void setBackdropPainter(BackdropPainter painter);
    // The opacity a half is drawn with now: its pulse's, in visible steps.
    double shownHalfOpacity(Side side) const;
    bool isAnimating() const;
    int paintCount() const { return paintCount_; }

signals:
    void toggleDetailedSummaryModeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Pulse {
        qint64 start = -1;
        double target = 1.0;
        double halfDuration = 0;
    };
    void startPulse(Pulse &pulse, float fraction, float &stored);
    bool pulseShows(const Pulse &pulse, qint64 now) const;
    void followClock();
    void frame();
    // The halves' rendering at full opacity and the disc under them, drawn
    // again only when the size, the state or a colour changes.
    struct Sprites {
        QString key;
        QPixmap disc;
        QPixmap halves[2];
        QPixmap stroke;
    };
    void prepareSprites();
    void drawStateDisc(QPainter &painter);
    void drawActiveState(QPainter &painter, int side, double opacity);
    void drawCircleStroke(QPainter &painter);
    QRectF discRect() const;
    std::optional<QColor> targetColor(const QString &key) const;

    quint64 status_ = Activity;
    std::optional<KTColor> connectionQualityActiveColor_;
    float downloadPercentage_ = 0;
    float uploadPercentage_ = 0;
    std::weak_ptr<MonitoredTargetLink> monitoredTarget_;
    QPointer<QObject> parentItem_;
    bool halvesShown_ = true;
    Pulse downloadPulse_;
    Pulse uploadPulse_;
    std::function<qint64()> clock_;
    BackdropPainter backdrop_;
    Sprites sprites_;
    double paintedOpacity_[2] = {1.0, 1.0};
    int paintCount_ = 0;
};
