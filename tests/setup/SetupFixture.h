#pragma once

#include "Configuration.h"
#include "ConfigurationFixture.h"
#include "ConfigurationKeys.h"
#include "FirstTimeSetupRouterSource.h"
#include "UpnpDeviceDescription.h"
#include "UpnpThroughput.h"
#include "VQUPnPDevice.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <atomic>

// A gateway as the control point would list it, with a throughput record
// whose reported flags the test sets.
inline std::shared_ptr<VQUPnPDevice> fakeGateway(const QString &udn, const QString &name, bool reportsIn = false,
                                                 bool reportsOut = false)
{
    UpnpDeviceDescription::Identity identity;
    identity.deviceType = QStringLiteral("urn:schemas-upnp-org:device:InternetGatewayDevice:1");
    identity.udn = udn;
    identity.friendlyName = name;
    auto description = std::make_shared<UpnpDeviceDescription>(
        identity, QUrl(QStringLiteral("http://127.0.0.1:9/rootDesc.xml")), QList<std::shared_ptr<UpnpServiceDescription>>{},
        QList<std::shared_ptr<UpnpDeviceDescription>>{});
    auto device = std::make_shared<VQUPnPDevice>(description, nullptr);
    auto throughput = std::make_shared<UpnpThroughput>();
    // Two readings with growing counters set a direction's reported flag.
    throughput->addReading(100, 100, 1'000'000'000ull);
    throughput->addReading(reportsIn ? 5100 : 100, reportsOut ? 3100 : 100, 2'000'000'000ull);
    device->setThroughputData(throughput);
    return device;
}

// The gateway's next reading grows both counters.
inline void startReporting(const std::shared_ptr<VQUPnPDevice> &device)
{
    device->throughputData()->addReading(90000, 90000, 3'000'000'000ull);
}

// The UPnP side as the search page sees it; the test changes the list between ticks.
class FakeRouterSource : public FirstTimeSetupRouterSource
{
public:
    bool isAvailable() const override { return true; }
    void ssdpSearch() override
    {
        const Call call(*this);
        QMutexLocker lock(&mutex);
        ++searches;
    }
    void refreshThroughputForDevices() override
    {
        const Call call(*this);
        QMutexLocker lock(&mutex);
        ++refreshes;
    }
    QList<std::shared_ptr<VQUPnPDevice>> allWanDevices() const override
    {
        const Call call(*this);
        QMutexLocker lock(&mutex);
        return devices;
    }
    void setDevices(QList<std::shared_ptr<VQUPnPDevice>> list)
    {
        QMutexLocker lock(&mutex);
        devices = std::move(list);
    }
    int searchCount() const
    {
        QMutexLocker lock(&mutex);
        return searches;
    }

    mutable QMutex mutex;
    QList<std::shared_ptr<VQUPnPDevice>> devices;
    int searches = 0;
    int refreshes = 0;
    // How long each call takes, as a router's round trip would.
    int callMs = 0;
    // Set when a call began while another was still running.
    mutable std::atomic<bool> overlapped{false};

private:
    // One call on the source, outside the lock, so calls made at once do overlap.
    class Call
    {
    public:
        explicit Call(const FakeRouterSource &source) : source_(source)
        {
            if (source_.running_.fetch_add(1) > 0)
                source_.overlapped = true;
            if (source_.callMs > 0)
                QThread::msleep(source_.callMs);
        }
        ~Call() { source_.running_.fetch_sub(1); }

    private:
        const FakeRouterSource &source_;
    };
    mutable std::atomic<int> running_{0};
};
