#pragma once

#include <QPointer>
#include <QWidget>

class FirstTimeSetupWindowController;

// The setup's fourth page: the Internet dashboard and the periodic network-quality test.
class FirstTimeSetupInternetDashboardOptionsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit FirstTimeSetupInternetDashboardOptionsViewController(FirstTimeSetupWindowController *windowController,
                                                                  QWidget *parent = nullptr);
    FirstTimeSetupWindowController *windowController() const { return windowController_; }

private:
    QPointer<FirstTimeSetupWindowController> windowController_;
};
