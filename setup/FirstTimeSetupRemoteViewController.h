#pragma once

#include <QWidget>

// A setup page named for a remote-access step; nothing leads to it.
class FirstTimeSetupRemoteViewController : public QWidget
{
    Q_OBJECT
public:
    explicit FirstTimeSetupRemoteViewController(QWidget *parent = nullptr);
};
