#pragma once

#include <QWidget>

// The setup's first page: what the setup will do.
class FirstTimeSetupIntroductionViewController : public QWidget
{
    Q_OBJECT
public:
    explicit FirstTimeSetupIntroductionViewController(QWidget *parent = nullptr);
};
