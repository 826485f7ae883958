#pragma once

#include <QColor>
#include <QGradientStops>
#include <QWidget>

// A rounded, translucent grey gradient with a faint border behind a spark
// graph; its greys follow the dark or light appearance at each redraw.
class KTSparkGraphBackground : public QWidget
{
    Q_OBJECT
public:
    struct Constants {
        static constexpr double CornerRadius = 5.0;
    };
    struct Look {
        QGradientStops gradient; // from the bottom edge (0) to the top edge (1)
        QColor border;
    };

    explicit KTSparkGraphBackground(QWidget *parent = nullptr);

    // Dark: greys (0.6, 0.4) and (0.4, 0.2); light: (0.9, 0.4) and (0.7,
    // 0.2); then clear. The border is light grey at alpha 0.2 in both.
    static Look lookFor(bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;
};
