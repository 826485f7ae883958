#pragma once

#include <QImage>
#include <QWidget>

// A fine light checkerboard: a 4 × 4-point cell of four 2 × 2 squares at
// alpha 0.6, grey 0.9 at (0, 0) and (2, 2), white at (0, 2) and (2, 0).
class DragGripBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit DragGripBackgroundView(QWidget *parent = nullptr);

    // The pattern cell (model coordinates: row 0 of the image is the top, y = 2..4).
    static QImage patternCell(double devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;
};
