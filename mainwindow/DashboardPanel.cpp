/*
 * Gives the optional hooks empty bodies, so a dashboard overrides just those it needs; view()
 * alone has to be supplied.
 */
#include "DashboardPanel.h"

DashboardPanel::~DashboardPanel() = default;

void DashboardPanel::setCollectionViewController(KTCollectionViewController *) {}
void DashboardPanel::refresh() {}
void DashboardPanel::backgroundRefresh() {}
void DashboardPanel::occasionalRefresh() {}
void DashboardPanel::populateMonitoredTargets() {}
void DashboardPanel::setShowTopDivider(bool) {}
void DashboardPanel::setMouseCanMoveWindow(bool) {}
void DashboardPanel::runNetworkQualityTests() {}
