#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;

// The small bubble that tells, for ten seconds under the tray item, whether a
// wizard left Corvane configured. It fades in over 0.5 s and out over 0.3 s;
// a click hides it early.
class ConfigStatePopup : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigStatePopup(bool success, QWidget *parent = nullptr);

    bool success() const { return success_; }
    QString message() const;
    // Shows it next to the anchor (screen coordinates), kept on the screen.
    void showAt(QPoint anchor);
    void fadeOutAndClose();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool success_;
    QLabel *title_;
    QLabel *detail_;
};
