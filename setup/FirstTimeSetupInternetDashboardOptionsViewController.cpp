/*
 * Builds a setup page with two check boxes, one for the Internet dashboard and one for the
 * periodic quality test, and binds each to a field of the window controller's choices. The second
 * box can be used only when a test server is configured and the first box is ticked. All the work
 * is done in the constructor; afterwards the signal connections keep boxes and choices in step.
 */
#include "FirstTimeSetupInternetDashboardOptionsViewController.h"

#include "DashboardNetworkQualityTester.h"
#include "FirstTimeSetupPageLayout.h"
#include "FirstTimeSetupWindowController.h"

#include <QCheckBox>
#include <QVBoxLayout>

FirstTimeSetupInternetDashboardOptionsViewController::FirstTimeSetupInternetDashboardOptionsViewController(
    FirstTimeSetupWindowController *windowController, QWidget *parent)
    : QWidget(parent), windowController_(windowController)
{
    QVBoxLayout *layout =
        FirstTimeSetupPageLayout::begin(this, QStringLiteral("internetDashboardOptions"), QStringLiteral("Internet Dashboard"));
    FirstTimeSetupPageLayout::paragraph(
        layout, QStringLiteral("The Internet dashboard measures the latency of each link between this computer "
                               "and the Internet: your local network, your provider and three Internet endpoints."));
    QCheckBox *dashboard = FirstTimeSetupPageLayout::checkBox(layout, QStringLiteral("enableInternetDashboard"),
                                                              QStringLiteral("&Enable the Internet dashboard"));
    QCheckBox *quality = FirstTimeSetupPageLayout::checkBox(
        layout, QStringLiteral("enablePeriodicNetworkQuality"), QStringLiteral("Test the network &quality periodically"));
    // Bind before the block below: bindChoice connects toggled to the stored choice, so a later
    // setChecked(false) also clears the choice behind the box.
    windowController->bindChoice(dashboard, &FirstTimeSetupChoices::enableInternetDashboard);
    windowController->bindChoice(quality, &FirstTimeSetupChoices::enablePeriodicNetworkQuality);
    // The periodic test belongs to the dashboard, and needs a server to measure against.
    if (DashboardNetworkQualityTester::isConfigured()) {
        connect(dashboard, &QCheckBox::toggled, quality, &QWidget::setEnabled);
        // The connection reports only later changes, so the starting state is set by hand.
        // Disabling the box leaves its tick, and so the stored choice, as it was.
        quality->setEnabled(dashboard->isChecked());
    } else {
        quality->setChecked(false);
        quality->setEnabled(false);
        quality->setToolTip(DashboardNetworkQualityTester::notConfiguredHint());
    }
    layout->addStretch(1);
}
