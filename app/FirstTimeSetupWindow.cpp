/*
 * Holds the interface's destructor and a page reset that does nothing unless overridden.
 */
#include "FirstTimeSetupWindow.h"

FirstTimeSetupWindow::~FirstTimeSetupWindow() = default;

void FirstTimeSetupWindow::resetPageIndex() {}
