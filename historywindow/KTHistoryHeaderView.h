#pragma once

#include <QWidget>

// The plain background behind the history window's controls: white, or
// the dark text background in the dark look.
class KTHistoryHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit KTHistoryHeaderView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
