/*
 * Answers a target's queries from a configuration and an SNMP flag fixed at construction, and
 * stores whichever device is attached to it.
 */
#pragma once

#include "UpnpTargetAssociation.h"

#include <QMutex>

// A monitored target as the controller sees it, for tests.
class FakeUpnpTarget : public UpnpTargetAssociation
{
public:
    explicit FakeUpnpTarget(const QVariantMap &values, bool snmp = false)
        : configuration_(ConfigurationTarget::create(values)), snmp_(snmp)
    {
    }
    ConfigurationTargetRef configuration() const override { return configuration_; }
    bool isSnmp() const override { return snmp_; }
    std::shared_ptr<VQUPnPDevice> upnpDevice() const override
    {
        QMutexLocker l(&mutex_);
        return device_;
    }
    void setUpnpDevice(const std::shared_ptr<VQUPnPDevice> &device) override
    {
        QMutexLocker l(&mutex_);
        device_ = device;
    }

private:
    ConfigurationTargetRef configuration_;
    bool snmp_;
    // Guards device_ only; configuration_ and snmp_ are not written after construction, so they
    // are read without it.
    mutable QMutex mutex_;
    std::shared_ptr<VQUPnPDevice> device_;
};
