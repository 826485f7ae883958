#pragma once

#include <QWidget>

// The plain white background behind the history window's controls.
class KTHistoryHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit KTHistoryHeaderView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
