#pragma once

#include "KTHistoryWindowController.h"

// Installs the history window as the main window's maker of history
// windows; every window gets the host the function makes.
void registerHistoryWindowMaker(std::function<KTHistoryWindowController::Host()> makeHost);
