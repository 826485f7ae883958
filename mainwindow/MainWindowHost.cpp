#include "MainWindowHost.h"

#include <QCoreApplication>
#include <QMessageBox>

MainWindowHost::~MainWindowHost() = default;

bool MainWindowHost::hasStatusItemUsageView() const { return false; }

void MainWindowHost::setStatusItemUsage(const QString &, bool, bool) {}

void MainWindowHost::firstTimeSetup() {}

void MainWindowHost::pollTickDidFinish() {}

bool MainWindowHost::setMonitoredTargetsOrder(const MonitoredTarget::TargetList &) { return false; }

void MainWindowHost::showAboutPanel()
{
    // Until the application's own About window is installed: a plain box.
    QMessageBox::about(nullptr, QStringLiteral("About Corvane"),
                       QStringLiteral("Corvane %1\nA network monitor for the desktop.")
                           .arg(QCoreApplication::applicationVersion()));
}

void MainWindowHost::unclickStatusItem() {}
