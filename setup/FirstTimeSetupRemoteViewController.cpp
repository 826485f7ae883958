/*
 * Builds an empty widget that carries only an object name.
 */
#include "FirstTimeSetupRemoteViewController.h"

FirstTimeSetupRemoteViewController::FirstTimeSetupRemoteViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("remote"));
}
