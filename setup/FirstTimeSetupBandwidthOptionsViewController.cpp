/*
 * Lays out the usage checkbox, a device count label and a button that runs the configuration
 * assistant. The checkbox is bound to the window's choices, whereas the assistant reports back
 * through SetupAssistantRun::stateChanged. One lambda on that signal keeps the button and the
 * status text in step with the run.
 */
#include "FirstTimeSetupBandwidthOptionsViewController.h"

#include "FirstTimeSetupPageLayout.h"
#include "FirstTimeSetupWindowController.h"
#include "SetupAssistantRun.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FirstTimeSetupBandwidthOptionsViewController::FirstTimeSetupBandwidthOptionsViewController(
    FirstTimeSetupWindowController *windowController, QWidget *parent)
    : QWidget(parent),
      windowController_(windowController),
      reportingDevicesCountTextfield_(new QLabel(this)),
      startAddAdditionalDevices_(new QPushButton(QStringLiteral("Add Another Device…"), this)),
      run_(new SetupAssistantRun(this))
{
    QVBoxLayout *layout =
        FirstTimeSetupPageLayout::begin(this, QStringLiteral("bandwidthOptions"), QStringLiteral("Bandwidth and Usage"));
    FirstTimeSetupPageLayout::paragraph(
        layout, QStringLiteral("Corvane can count the traffic of your Internet router and tell you how much of your "
                               "monthly allowance you have used."));
    QCheckBox *usage = FirstTimeSetupPageLayout::checkBox(layout, QStringLiteral("enableUsageMonitor"),
                                                          QStringLiteral("&Track my Internet usage"));
    // The member pointer selects the field of the choices that the box is tied to. The window
    // controller is used during construction, so it must not be null.
    windowController->bindChoice(usage, &FirstTimeSetupChoices::enableUsageMonitor);
    reportingDevicesCountTextfield_->setObjectName(QStringLiteral("reportingDevicesCountTextfield"));
    reportingDevicesCountTextfield_->setTextFormat(Qt::PlainText);
    layout->addWidget(reportingDevicesCountTextfield_);
    FirstTimeSetupPageLayout::paragraph(
        layout, QStringLiteral("To monitor another router, an SNMP device or one of this computer's interfaces, add "
                               "it with the configuration assistant."));
    startAddAdditionalDevices_->setObjectName(QStringLiteral("startAddAdditionalDevices"));
    auto *row = new QHBoxLayout;
    row->addWidget(startAddAdditionalDevices_);
    auto *state = new QLabel(this);
    state->setObjectName(QStringLiteral("assistantState"));
    state->setTextFormat(Qt::PlainText);
    // Stretch 1 gives the status label the spare width, so the button keeps its place when the
    // text comes and goes.
    row->addWidget(state, 1);
    layout->addLayout(row);
    layout->addStretch(1);
    // The setup window, not this page, is handed over as the parent for the assistant's sheet.
    run_->setSheetParent(windowController);
    connect(startAddAdditionalDevices_, &QPushButton::clicked, this,
            &FirstTimeSetupBandwidthOptionsViewController::startAddAdditionalDevices);
    // While the assistant runs the button is disabled, which prevents a second start by click. The
    // message needs both a finished run and a configuration UUID: a run that finishes without one
    // enables the button again but leaves the text empty, which also clears the message of an
    // earlier run.
    connect(run_, &SetupAssistantRun::stateChanged, this, [this, state] {
        startAddAdditionalDevices_->setEnabled(!run_->isConfigurationAssistantRunning());
        state->setText(run_->isConfigurationAssistantFinished() && run_->additionalRouterConfigurationUuid()
                           ? QStringLiteral("Device added.")
                           : QString());
    });
}

void FirstTimeSetupBandwidthOptionsViewController::startAddAdditionalDevices() { run_->start(); }
