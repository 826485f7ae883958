#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// A highlight band that sweeps across a content view: the dashboard's
// connection lines and its accuracy warning. With continuous shimmering off,
// each setShimmering(true) gives one pass; with it on, passes repeat (with
// the pause between them) until setShimmering(false). Only a shown view
// animates: hidden, it takes no frames.
class ShimmeringView : public QWidget
{
    Q_OBJECT
public:
    explicit ShimmeringView(QWidget *parent = nullptr);

    void setContentView(QWidget *content);
    QWidget *contentView() const { return content_; }
    // Points per second.
    void setShimmeringSpeed(double speed) { speed_ = speed; }
    double shimmeringSpeed() const { return speed_; }
    void setShimmersContinuously(bool continuous) { continuous_ = continuous; }
    bool shimmersContinuously() const { return continuous_; }
    void setShimmeringBeginFadeDuration(double seconds) { beginFade_ = seconds; }
    void setShimmeringEndFadeDuration(double seconds) { endFade_ = seconds; }
    void setShimmeringPauseDuration(double seconds) { pause_ = seconds; }
    double shimmeringPauseDuration() const { return pause_; }

    void setShimmering(bool shimmering);
    bool isShimmering() const { return shimmering_; }
    // Passes started since creation.
    int passCount() const { return passes_; }
    // Where the band's centre is (own coordinates), while a pass runs.
    double bandPosition() const { return band_; }
    bool passRunning() const { return animation_.state() == QAbstractAnimation::Running; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Overlay;
    void startPass();

    QPointer<QWidget> content_;
    Overlay *overlay_ = nullptr;
    QVariantAnimation animation_;
    double speed_ = 230;
    bool continuous_ = true;
    double beginFade_ = 0.1;
    double endFade_ = 0.3;
    double pause_ = 0.4;
    bool shimmering_ = false;
    int passes_ = 0;
    double band_ = -1;
};
