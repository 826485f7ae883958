#pragma once

#include "CAInterface.h"
#include "ConfigurationTarget.h"
#include "InterfaceStatus.h"
#include "NetworkData.h"
#include "NetworkInterface.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <optional>

class QObject;

// The counter and link-state source of a local target: one of the machine's
// own interfaces, fixed at creation (the primary interface at that moment, or
// a named one). Counters come from the kernel's 64-bit link statistics, link
// state from the link's flags; both are asked afresh on every call.
//
// Threads: the poll calls queryInterfaceStatistics(), hasError() and the
// counter accessors on the target's queue; status questions come from any
// thread. The interface name and the status text are guarded.
class LocalInterface
{
public:
    // initWithConfiguration: "LocalInterfaceAuto" (a number, true) picks the
    // current primary interface; otherwise "LocalInterfaceName" (a text).
    explicit LocalInterface(const QVariantMap &configuration);
    explicit LocalInterface(const ConfigurationTarget &configuration);
    LocalInterface(const LocalInterface &) = delete;
    LocalInterface &operator=(const LocalInterface &) = delete;

    std::optional<QString> interfaceName() const;
    NetworkData networkData() const;
    std::optional<QString> errorString() const;

    // Reads the counters into networkData. Without an interface name nothing
    // happens. A read that finds no data is a failed read: every counter then
    // reads as -1 (as a signed 64-bit value) until the next successful read,
    // and the call returns false.
    bool queryInterfaceStatistics();
    bool lastReadFailed() const;

    // Link state; writes errorString ("OK", "Down or inactive", "Not configured").
    InterfaceStatus getInterfaceStatus();
    // A fresh status query: true unless the link is active.
    bool hasError();

    quint64 inBytes() const;
    quint64 outBytes() const;
    quint64 inPackets() const;
    quint64 outPackets() const;

    // Whether this source follows the primary interface ("LocalInterfaceAuto").
    bool followsPrimaryInterface() const;
    // For a source that follows the primary interface: looks the primary
    // interface up again and, when it is another one, measures that one from
    // now on. Returns true when the interface changed; the counters then start
    // again from 0, so the caller re-primes its series. A source with a fixed
    // interface never changes and returns false.
    bool refreshPrimaryInterface();

    // The interface's counters now, or none (no such interface, or the kernel
    // refused; a refusal writes "sysctl error: …" to standard output).
    static std::optional<NetworkData> getNetworkData(const QString &interfaceName);
    // The same from the dump of every link the current tick shares (LinkStatistics).
    static std::optional<NetworkData> getSharedNetworkData(const QString &interfaceName);
    // "Display name (bsd)" for interfaces of the system's list, else the name.
    static QString getFriendlyNameForInterface(const QString &interfaceName);

    // The interface chooser of the configuration assistant.
    static QList<NetworkInterface> enumerateNetworkInterfaces();
    static CAInterfaceList getLocalInterfaces(const QVariantMap &configurationTarget, QObject *viewController);
    static void refreshInterfaceXferSpeeds(const CAInterfaceList &interfaces);
    // One row's refresh with given counters and monotonic time (nanoseconds).
    static void refreshInterfaceRow(CAInterface &row, const NetworkData &counters, quint64 now);

    static const QString &LOCAL_GETINTERFACES_INTERFACEFULLNAME();
    static const QString &LOCAL_GETINTERFACES_INTERFACEBSDNAME();
    static const QString &LOCAL_GETINTERFACES_INTERFACEADDRESS();
    static const QString &LOCAL_GETINTERFACES_INTERFACETYPE();
    static const QString &LOCAL_GETINTERFACES_INTERFACEACTIVE();

private:
    void setErrorString(const QString &text);

    mutable QMutex mutex; // guards interfaceName_, errorString_, networkData_ and readFailed
    std::optional<QString> interfaceName_;
    NetworkData networkData_;
    bool readFailed = false;
    std::optional<QString> errorString_;
    bool followsPrimary = false;
};
