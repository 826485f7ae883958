#pragma once

#include <QTimer>
#include <QWidget>

// The small spinning indicator of a tile's status line.
class TileSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit TileSpinner(QWidget *parent = nullptr);

    bool isSpinning() const { return timer_.isActive(); }
    void startAnimation();
    void stopAnimation();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer timer_;
    int step_ = 0;
};
