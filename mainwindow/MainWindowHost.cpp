/*
 * Empty defaults for the optional hooks, so a host without a usage view needs none.
 */
#include "MainWindowHost.h"

MainWindowHost::~MainWindowHost() = default;

bool MainWindowHost::hasStatusItemUsageView() const { return false; }

void MainWindowHost::setStatusItemUsage(const QString &, bool, bool) {}

void MainWindowHost::firstTimeSetup() {}

void MainWindowHost::pollTickDidFinish() {}
