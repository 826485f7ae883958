/*
 * Gives the optional calls empty bodies, so a concrete panel must implement just isWindowVisible
 * and showWindow and overrides the rest as needed.
 */
#include "PreferencesPanel.h"

PreferencesPanel::~PreferencesPanel() = default;

void PreferencesPanel::setInitialSelectionIndex(int) {}
void PreferencesPanel::setSelectedConfigurationTargetIndex(int) {}
void PreferencesPanel::updateBandwidthTabUi() {}
void PreferencesPanel::updateConfigurationTargetsTableView() {}
void PreferencesPanel::updateTotalsTabUi() {}
void PreferencesPanel::refreshConfigurationTargetStatus() {}
void PreferencesPanel::startAction(int) {}
