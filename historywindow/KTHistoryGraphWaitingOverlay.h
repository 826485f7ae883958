#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QWidget>

class QProgressBar;

// The opaque cover with a spinner that hides the history graph while a
// fetch takes long: black in the dark appearance, white in the light one.
class KTHistoryGraphWaitingOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit KTHistoryGraphWaitingOverlay(QWidget *parent = nullptr);

    void show();
    void hide();
    QProgressBar *waitSpinner() const { return waitSpinner_; }
    void setWaitSpinner(QProgressBar *spinner) { waitSpinner_ = spinner; }
    bool isSpinning() const { return spinning_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QProgressBar> waitSpinner_;
    bool spinning_ = false;
};
