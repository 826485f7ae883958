#pragma once

class UpnpDeviceDatabase;

// Told by the device database, on the database's own thread, before and after
// each change of its root-device list.
class UpnpDeviceDatabaseObserver
{
public:
    virtual ~UpnpDeviceDatabaseObserver() = default;
    virtual void deviceDatabaseWillUpdate(UpnpDeviceDatabase &database) = 0;
    virtual void deviceDatabaseUpdated(UpnpDeviceDatabase &database) = 0;
};
