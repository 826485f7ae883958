/*
 * Measures one network interface of this machine through a LocalInterface reader that is replaced
 * whenever the configuration is applied. Counter reads, link questions and error texts each take
 * their own shared copy of the reader under interfaceLock, so a replacement cannot pull it away in
 * the middle of a call. The first configuration also subscribes to network-path changes. Those hop
 * to the main thread and, if the target follows the primary interface and that one has moved,
 * apply the configuration again and reset the series.
 */
#include "LocalMonitoredTarget.h"

#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "InterfaceStatus.h"
#include "LocalInterface.h"
#include "MonitoredTargetFactory.h"
#include "NetworkInfo.h"
#include "SystemLog.h"

#include <QMutexLocker>

LocalMonitoredTarget::LocalMonitoredTarget()
{
    createBandwidthSeries(false);
    setLastReachabilityStatus(-1);
    setIsConfigurationAssistant(false);
    setHasPolledTargetSucccess(false);
}

LocalMonitoredTarget::~LocalMonitoredTarget()
{
    // A token of 0 means that no observer was registered.
    if (pathObserver)
        NotificationCenter::defaultCenter().removeObserver(pathObserver);
}

void LocalMonitoredTarget::registerKind()
{
    MonitoredTargetFactory::registerKind(QStringLiteral("local"),
                                         [] { return std::make_unique<LocalMonitoredTarget>(); });
}

std::shared_ptr<LocalInterface> LocalMonitoredTarget::localInterface() const
{
    // The returned copy keeps the reader alive after the lock is released, even if
    // configureSources() swaps in another one meanwhile.
    QMutexLocker locker(&interfaceLock);
    return localInterface_;
}

void LocalMonitoredTarget::configureSources(bool)
{
    const ConfigurationTargetRef config = configuration();
    // Built before the lock is taken, so that readers wait only for the pointer swap. Without a
    // configuration the pointer becomes null and linkState() answers 3.
    std::shared_ptr<LocalInterface> source = config ? std::make_shared<LocalInterface>(*config) : nullptr;
    {
        QMutexLocker locker(&interfaceLock);
        localInterface_ = std::move(source);
    }
    // This method runs on reconfiguration too, so the token guards against a second observer. The
    // constructor could not subscribe: weak_from_this() yields an empty pointer until a shared_ptr
    // owns the object.
    if (!pathObserver) {
        // The path monitor posts on its own queue; the work happens on the main
        // thread, and only while this target is alive.
        const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
        pathObserver = NotificationCenter::defaultCenter().addObserver(
            Keys::NetworkPathChangedNotification, nullptr, [weak](const Notification &) {
                DispatchQueue::mainAsync([weak] {
                    if (const auto self = std::static_pointer_cast<LocalMonitoredTarget>(weak.lock()))
                        self->handleNetworkPathChanged();
                });
            });
    }
}

void LocalMonitoredTarget::handleNetworkPathChanged()
{
    const std::shared_ptr<LocalInterface> source = localInterface();
    if (!source || !source->followsPrimaryInterface())
        return;
    const QString primary = NetworkInfo::getActiveNetworkInterfaceBsdName();
    // Two empty names count as unchanged. A move from wlan0 to eth0 goes on, and so does the loss
    // of the primary interface, where primary is empty.
    if (source->interfaceName().value_or(QString()) == primary)
        return;
    // A new reader fixes the new primary interface; the counters of the old
    // one must not meet the new one's in a rate, a total or a history bucket.
    setConfiguration(configuration());
    reset();
}

bool LocalMonitoredTarget::readCounters(CounterReading &reading)
{
    const std::shared_ptr<LocalInterface> source = localInterface();
    if (!source)
        return false;
    // The flags and counters below are taken from the reader after this query. The reading is
    // written only once both checks have passed, so a failed read leaves it as it came.
    source->queryInterfaceStatistics();
    if (source->hasError() || source->lastReadFailed())
        return false;
    // The kernel's counters are 64 bits wide; its interfaces' speeds say
    // little (a veth claims 10 Gbit/s and carries more), so the ceiling for
    // a jump is the fixed one.
    reading.inBytes = source->inBytes();
    reading.outBytes = source->outBytes();
    reading.inPackets = source->inPackets();
    reading.outPackets = source->outPackets();
    reading.width = CounterTrack::Width::Bits64;
    // A target that follows the primary interface reads another interface's
    // counters after a path change, or at start when the path moved while
    // the program was away.
    reading.source = source->interfaceName().value_or(QString());
    return true;
}

void LocalMonitoredTarget::updateSysInfo()
{
    MonitoredTarget::updateSysInfo();
    SystemLog::print(QStringLiteral("updateSysInfo()"));
}

quint64 LocalMonitoredTarget::linkState() const
{
    const std::shared_ptr<LocalInterface> source = localInterface();
    if (!source)
        return 3;
    return quint64(source->getInterfaceStatus());
}

// One code answers all four questions. A link that is down gives 1: ready, but in error and
// unreachable. Without a reader it is 3: initialising, and also in error and unreachable. Each
// call asks the interface anew, so two answers in a row may differ.
bool LocalMonitoredTarget::isReady() const { return linkState() != 3; }
bool LocalMonitoredTarget::isInitialising() const { return linkState() == 3; }
bool LocalMonitoredTarget::hasError() const { return linkState() != 0; }
bool LocalMonitoredTarget::isUnreachable() const { return linkState() != 0; }

quint64 LocalMonitoredTarget::status() const
{
    if (!isEnabled())
        return StatusDisabled;
    const std::shared_ptr<LocalInterface> source = localInterface();
    // This is the reader's own error flag, not linkState(), so the result can differ from what
    // hasError() says about the link.
    if (source && source->hasError())
        return StatusError;
    return StatusWorking;
}

QString LocalMonitoredTarget::errorMessage() const
{
    if (!isEnabled())
        return QStringLiteral("Disabled");
    const std::shared_ptr<LocalInterface> source = localInterface();
    if (!source)
        return QStringLiteral("Starting...");
    const std::optional<QString> text = source->errorString();
    return text && !text->isEmpty() ? *text : QStringLiteral("");
}

bool LocalMonitoredTarget::configurationFlag(const QString &key) const
{
    return ConfigurationTarget::numberFlag(configurationValue(key));
}

bool LocalMonitoredTarget::isVisible() const
{
    if (!isEnabled())
        return false;
    if (isInitialising())
        return false;
    // The flag is tested first, so the link is asked a second time only when the answer matters.
    if (configurationFlag(Keys::HideIfUnreachable) && isUnreachable())
        return false;
    if (configurationFlag(Keys::HideAlways))
        return false;
    return true;
}

QString LocalMonitoredTarget::description() const
{
    // A stored text wins, even an empty one; a value of another type, such as an unset one, falls
    // through to the generated text.
    const QVariant text = pollFields().targetDescription;
    if (text.typeId() == QMetaType::QString)
        return text.toString();
    return detailedDescription();
}

QString LocalMonitoredTarget::detailedDescription() const
{
    if (!configuration())
        return QStringLiteral("(unknown)");
    // The automatic choice outranks a stored interface name. The text names the interface that is
    // primary now, which may be ahead of the reader until the path change is handled.
    if (configurationFlag(Keys::LocalInterfaceAuto))
        return QStringLiteral("Local Interface: ") + NetworkInfo::getActiveNetworkInterfaceFriendlyName()
               + QStringLiteral(" (") + NetworkInfo::getActiveNetworkInterfaceBsdName() + QStringLiteral(")");
    const QVariant name = configurationValue(Keys::LocalInterfaceName);
    if (name.typeId() == QMetaType::QString)
        return QStringLiteral("Local Interface: ") + LocalInterface::getFriendlyNameForInterface(name.toString());
    return QStringLiteral("Local Interface: (unknown interface)");
}
