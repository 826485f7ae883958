/*
 * Keeps the dark-theme flag in a relaxed atomic, as no other data is published through it.
 */
#include "AppControllerLink.h"

#include <atomic>

namespace {
std::atomic<bool> cachedDarkMode{false};
}

bool AppControllerLink::uiIsDarkMode() { return cachedDarkMode.load(std::memory_order_relaxed); }

void AppControllerLink::setUiIsDarkMode(bool dark) { cachedDarkMode.store(dark, std::memory_order_relaxed); }
