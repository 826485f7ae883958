/*
 * Keeps the process-wide controller pointer in an atomic, so it can be fetched without a lock, and
 * supplies empty defaults for the optional hooks.
 */
#include "AppControllerInterface.h"

#include <atomic>

namespace {
std::atomic<AppControllerInterface *> currentController{nullptr};
}

AppControllerInterface::~AppControllerInterface()
{
    AppControllerInterface *self = this;
    // Clears the slot only while it still holds this object, so a controller installed later
    // stays.
    currentController.compare_exchange_strong(self, nullptr);
}

QObject *AppControllerInterface::upnpController() const { return nullptr; }

void AppControllerInterface::setUpnpController(QObject *) {}

QVariantMap AppControllerInterface::enabledDevices() const { return {}; }

AppControllerInterface *AppControllerInterface::current() { return currentController.load(); }

void AppControllerInterface::setCurrent(AppControllerInterface *controller) { currentController.store(controller); }
