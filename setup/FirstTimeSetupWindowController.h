#pragma once

#include "FirstTimeSetupChoices.h"
#include "FirstTimeSetupFinisher.h"
#include "FirstTimeSetupSearchForRoutersViewController.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class FirstTimeSetupAdditionalStepsViewController;
class FirstTimeSetupBandwidthOptionsViewController;
class FirstTimeSetupFinishViewController;
class FirstTimeSetupIntroductionViewController;
class FirstTimeSetupInternetDashboardOptionsViewController;
class FirstTimeSetupRouterSource;
class QCheckBox;
class QPushButton;
class QStackedWidget;
class UPnPController;

// The first-run wizard: five pages shown one at a time (introduction,
// router search, bandwidth options, dashboard options, finish) with
// Previous, Next/Finish and Cancel. The pages' check boxes set the choices
// kept here; Finish writes them and posts "FirstTimeSetupDidFinish"; Cancel
// closes and writes nothing. One controller serves every opening of a run.
class FirstTimeSetupWindowController : public QWidget
{
    Q_OBJECT
public:
    enum class Pages { Intro = 1, SearchingForRouters, BandwidthOptions, InternetDashboardOptions, Finish };
    static QString simpleDescription(Pages page);
    static Pages pageForRawValue(int raw);

    struct Host {
        std::function<UPnPController *()> upnpController;
        std::function<bool(const QString &uuid)> monitoredTargetExists;
        std::function<void()> enableLaunchAtLogin;
        // Opens the "Monitor This Mac" sheet over the setup window; `ended` runs when it has ended.
        std::function<void(QWidget *parent, std::function<void()> ended)> openMonitorThisMac;
    };

    // Without a router source the program's UPnP controller (through the host) is searched.
    explicit FirstTimeSetupWindowController(Host host, std::shared_ptr<FirstTimeSetupRouterSource> source = nullptr,
                                            FirstTimeSetupSearchTiming timing = FirstTimeSetupSearchTiming());
    ~FirstTimeSetupWindowController() override;

    // Back to the first page, without animation.
    void resetPageIndex();
    // Shown in front, key and active.
    void showWindow();

    // ---- Pages and navigation ----
    const QList<int> &pages() const { return pages_; }
    int selectedIndex() const;
    QString identifierForObject(int raw) const { return simpleDescription(pageForRawValue(raw)); }
    QWidget *viewControllerForIdentifier(const QString &identifier) const;
    void pageNext();
    void pagePrevious();
    void animateToPage(int index);
    void finish();
    void cancel();
    void notifyPreferencesReload(bool soft);

    FirstTimeSetupIntroductionViewController *introViewController() const { return intro_; }
    FirstTimeSetupSearchForRoutersViewController *searchingForRoutersViewController() const { return search_; }
    FirstTimeSetupBandwidthOptionsViewController *bandwidthOptionsViewController() const { return bandwidth_; }
    FirstTimeSetupInternetDashboardOptionsViewController *internetDashboardOptionsViewController() const
    {
        return dashboard_;
    }
    FirstTimeSetupAdditionalStepsViewController *additionalStepsViewController() const { return additional_; }
    FirstTimeSetupFinishViewController *finishViewController() const { return finish_; }
    QPushButton *nextFinishButton() const { return nextFinishButton_; }
    QPushButton *previousButton() const { return previousButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

    // ---- Choices ----
    const FirstTimeSetupChoices &choices() const { return choices_; }
    FirstTimeSetupChoices &choices() { return choices_; }
    void setAddRouterMonitor(bool add) { choices_.addRouterMonitor = add; }
    // A check box that shows and sets one choice.
    void bindChoice(QCheckBox *box, bool FirstTimeSetupChoices::*choice);

signals:
    void pageChanged(int index);
    void finished();

protected:
    // However the window closes (Cancel, Finish, the title bar), the router search ends with it.
    void closeEvent(QCloseEvent *event) override;

private:
    void didTransition();
    void syncChoiceBoxes();

    Host host_;
    FirstTimeSetupChoices choices_;
    QList<int> pages_{1, 2, 3, 4, 5};
    QStackedWidget *pageController_ = nullptr;
    FirstTimeSetupIntroductionViewController *intro_ = nullptr;
    FirstTimeSetupSearchForRoutersViewController *search_ = nullptr;
    FirstTimeSetupBandwidthOptionsViewController *bandwidth_ = nullptr;
    FirstTimeSetupInternetDashboardOptionsViewController *dashboard_ = nullptr;
    FirstTimeSetupAdditionalStepsViewController *additional_ = nullptr;
    FirstTimeSetupFinishViewController *finish_ = nullptr;
    QPushButton *nextFinishButton_ = nullptr;
    QPushButton *previousButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    bool nextIsFinish_ = false;
    // The window closed while the router search still ran: the next opening searches again.
    bool searchCutShort_ = false;
    QList<std::pair<QPointer<QCheckBox>, bool FirstTimeSetupChoices::*>> choiceBoxes_;
};
