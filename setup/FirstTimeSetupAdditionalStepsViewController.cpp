/*
 * Shows two buttons that start separate tasks and reports the progress of both through one
 * stateChanged signal. The SNMP task is tracked here with two flags, from startMonitorThisMac() to
 * snmpSheetDidEnd(); the device search is left to SetupAssistantRun, whose signal is passed on.
 * The opener has to be set before the delay runs out, or the SNMP task ends without a sheet.
 */
#include "FirstTimeSetupAdditionalStepsViewController.h"

#include "FirstTimeSetupPageLayout.h"
#include "FirstTimeSetupWindowController.h"
#include "SetupAssistantRun.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

FirstTimeSetupAdditionalStepsViewController::FirstTimeSetupAdditionalStepsViewController(
    FirstTimeSetupWindowController *windowController, QWidget *parent)
    : QWidget(parent),
      windowController_(windowController),
      startSearchForAdditionalDevices_(new QPushButton(QStringLiteral("Add More Devices…"), this)),
      run_(new SetupAssistantRun(this))
{
    QVBoxLayout *layout =
        FirstTimeSetupPageLayout::begin(this, QStringLiteral("additionalSteps"), QStringLiteral("Additional Steps"));
    FirstTimeSetupPageLayout::paragraph(layout, QStringLiteral("Monitor this computer through its own SNMP agent."));
    auto *monitor = new QPushButton(QStringLiteral("Monitor This Computer…"), this);
    monitor->setObjectName(QStringLiteral("startMonitorThisMac"));
    layout->addWidget(monitor);
    FirstTimeSetupPageLayout::paragraph(layout, QStringLiteral("Add further routers or SNMP devices."));
    startSearchForAdditionalDevices_->setObjectName(QStringLiteral("startSearchForAdditionalDevices"));
    layout->addWidget(startSearchForAdditionalDevices_);
    layout->addStretch(1);
    run_->setSheetParent(windowController);
    connect(monitor, &QPushButton::clicked, this, &FirstTimeSetupAdditionalStepsViewController::startMonitorThisMac);
    connect(startSearchForAdditionalDevices_, &QPushButton::clicked, this,
            &FirstTimeSetupAdditionalStepsViewController::startSearchForAdditionalDevices);
    connect(run_, &SetupAssistantRun::stateChanged, this, &FirstTimeSetupAdditionalStepsViewController::stateChanged);
}

void FirstTimeSetupAdditionalStepsViewController::setOpenDelayMs(int ms)
{
    // One setting serves both tasks: the SNMP timer reads this field and the assistant run is
    // given the same value.
    openDelayMs_ = ms;
    run_->setOpenDelayMs(ms);
}

void FirstTimeSetupAdditionalStepsViewController::startMonitorThisMac()
{
    // The flags change before the signal and before the delay, so listeners see the task as
    // running although no sheet is open yet.
    snmpRunning_ = true;
    snmpFinished_ = false;
    emit stateChanged();
    QPointer<FirstTimeSetupAdditionalStepsViewController> self(this);
    // With this as the context object, Qt drops the call if the page is destroyed first, so self
    // is valid on entry.
    QTimer::singleShot(openDelayMs_, this, [self] {
        // Without an opener the task is closed at once; otherwise isSnmpSetupRunning() would stay
        // true.
        if (!self->monitorThisMac_) {
            self->snmpSheetDidEnd();
            return;
        }
        self->monitorThisMac_(self->windowController_, [self] {
            // The callback may arrive after the page is gone; the QPointer is then null and
            // nothing happens.
            if (self)
                self->snmpSheetDidEnd();
        });
    });
}

void FirstTimeSetupAdditionalStepsViewController::startSearchForAdditionalDevices() { run_->start(); }

void FirstTimeSetupAdditionalStepsViewController::snmpSheetDidEnd()
{
    // Both flags are set before the signal, so no listener sees running and finished true
    // together.
    snmpFinished_ = true;
    snmpRunning_ = false;
    emit stateChanged();
}
