/*
 * Do-nothing bodies for the menu-bar view's operations, so a target can call them whether or not a
 * view overrides them.
 */
#include "StatusItemLink.h"

StatusItemLink::~StatusItemLink() = default;
void StatusItemLink::setInRateText(const QString &) {}
void StatusItemLink::setOutRateText(const QString &) {}
void StatusItemLink::setInTotalText(const QString &) {}
void StatusItemLink::setOutTotalText(const QString &) {}
void StatusItemLink::setPingText(const QString &) {}
void StatusItemLink::markForDisplay() {}
void StatusItemLink::markMiniGraphForDisplay() {}
