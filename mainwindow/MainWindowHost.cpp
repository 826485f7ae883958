#include "MainWindowHost.h"

MainWindowHost::~MainWindowHost() = default;

bool MainWindowHost::hasStatusItemUsageView() const { return false; }
void MainWindowHost::updateStatusItemUsageView(const std::shared_ptr<MonitoredTarget> &, const QString &, bool) {}

void MainWindowHost::firstTimeSetup() {}

void MainWindowHost::pollTickDidFinish() {}
