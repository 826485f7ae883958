#pragma once

#include <QPointer>
#include <QWidget>

class FirstTimeSetupWindowController;
class HyperlinkTextField;

// The setup's last page: launch at login and the privacy policy link.
class FirstTimeSetupFinishViewController : public QWidget
{
    Q_OBJECT
public:
    // The privacy policy's address (empty: the link opens nothing).
    static inline const QString PrivacyPolicyAddressKey = QStringLiteral("FirstTimeSetupPrivacyPolicyAddress");

    explicit FirstTimeSetupFinishViewController(FirstTimeSetupWindowController *windowController,
                                                QWidget *parent = nullptr);
    FirstTimeSetupWindowController *windowController() const { return windowController_; }
    HyperlinkTextField *hyperlinkPrivacyPolicy() const { return hyperlinkPrivacyPolicy_; }

private:
    QPointer<FirstTimeSetupWindowController> windowController_;
    HyperlinkTextField *hyperlinkPrivacyPolicy_;
};
