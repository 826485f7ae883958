#pragma once

#include "ConfigurationTarget.h"
#include "CounterDeltas.h"
#include "CounterTrack.h"
#include "GraphViewLink.h"
#include "KTColor.h"
#include "StatusItemLink.h"
#include "TargetGraphColors.h"
#include "TargetCollectionLink.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AppControllerInterface;
class DispatchQueue;
class GraphDataArray;
class KTHistory;
class KTMetadataController;
class KTReachability;
class KTTotals;
class KTUsageTriggers;
class TargetTileLink;

// One configured target at run time: a router read over SNMP, a UPnP gateway,
// one of the machine's own interfaces or a connection-quality probe. The
// kinds derive from this class in their own libraries and register a
// constructor with MonitoredTargetFactory.
//
// Targets are shared (std::shared_ptr, made by the factory or adopt());
// everything queued for later holds a weak reference, so a target dropped by
// a configuration reload is never called afterwards. The last reference may
// go on any thread; the object itself is always destroyed on the main thread.
//
// Threads: configuration, views, maxima and lookups on the main thread; the
// poll on the target's own serial queue. Object fields (configuration,
// totals, history, watcher, ...) are read and replaced whole under a small
// lock, so a poll that overlaps a reconfiguration sees the old or the new
// object, never a torn one.
class MonitoredTarget : public std::enable_shared_from_this<MonitoredTarget>
{
public:
    // Four cumulative counters as the source reports them, with what the
    // counter rules need to know about them (a failed read is readCounters'
    // false, never a value).
    struct CounterReading {
        quint64 inBytes = 0;
        quint64 outBytes = 0;
        quint64 inPackets = 0;
        quint64 outPackets = 0;
        CounterTrack::Width width = CounterTrack::Width::Bits64;
        // The link's speed in each direction in bits per second; 0 when unknown.
        quint64 inLinkBitsPerSecond = 0;
        quint64 outLinkBitsPerSecond = 0;
        // The source says its counters restarted since its previous reading
        // (an agent restart, a counter discontinuity).
        bool discontinuity = false;
        // Which counters these are (an interface's name) when the kind can
        // tell; readings of other counters are never compared with these.
        QString source;
        // How long after readCounters began the source took its counters
        // (the middle of the request that read them), when the kind knows;
        // otherwise the middle of the whole read is taken. Negative for a
        // request sent ahead, before readCounters began.
        std::optional<qint64> takenAfterNs;
    };
    // The status code every kind reports (status()); 0 to 2 all mean working.
    enum StatusCode : quint64 {
        StatusWorking0 = 0,
        StatusWorking1 = 1,
        StatusWorking = 2,
        StatusStarting = 3,   // starting, or still looking for the device
        StatusWarning = 4,
        StatusError = 5,
        StatusUnreachable = 6,
        StatusDisabled = 7,
    };
    // How lists show a status code.
    enum class StatusLamp { Green, Yellow, Red, Grey };
    static StatusLamp statusLamp(quint64 status);
    enum class SeriesChange { WillChange, DidChange };
    using SeriesChangeObserver = std::function<void(SeriesChange change)>;
    using Clock = std::function<quint64()>;
    using SeriesMap = QMap<QString, std::shared_ptr<GraphDataArray>>;
    using TargetList = QList<std::shared_ptr<MonitoredTarget>>;

    MonitoredTarget();
    virtual ~MonitoredTarget();
    MonitoredTarget(const MonitoredTarget &) = delete;
    MonitoredTarget &operator=(const MonitoredTarget &) = delete;

    // Shares a new target; its destruction is moved to the main thread.
    static std::shared_ptr<MonitoredTarget> adopt(std::unique_ptr<MonitoredTarget> target);

    // ---- Configuration and wiring (main thread) ----
    void setConfiguration(const ConfigurationTargetRef &configuration);
    ConfigurationTargetRef configuration() const;
    // A connection-quality target sees the targets built before it (held weakly).
    virtual void setMonitoredTargets(const TargetList &earlierTargets);
    virtual void destroy();
    // Whether a target rebuilt from `after` measures what one built from
    // `before` measured: the same target, kind, source, interface or probe,
    // and direction. Display settings do not count.
    static bool measuresTheSame(const ConfigurationTarget &before, const ConfigurationTarget &after);
    // Takes over the live series of a target that measured the same (see
    // measuresTheSame), keeping this target's configured graph length.
    void adoptSeriesFrom(const MonitoredTarget &earlier);
    // The counters, the series and the history store forget their previous
    // readings; the pollers are rebuilt.
    void reset();
    virtual void resetSnmp();

    // ---- The poll ----
    // Queues one poll on updateQueue() and returns at once. While the
    // previous poll is still queued or running the tick is skipped and
    // counted (one poll in flight per target; the next poll's rate divides
    // by the time that really passed).
    virtual void update();
    // Ticks skipped because a poll was still in flight.
    quint64 skippedPolls() const { return skippedPolls_.load(std::memory_order_relaxed); }
    bool isPollInFlight() const { return pollInFlight_.load(std::memory_order_acquire); }
    // The counter poll on the calling thread (what poll() does unless a kind says otherwise).
    void runPoll();
    // The device-information probe of a target in error; nothing here.
    virtual void updateSysInfo();
    void logBandwidthStateChange(qint64 code);
    void logConnectionQualityStateChange(qint64 code);

    // ---- State and texts (any thread) ----
    virtual bool isReady() const;
    virtual bool isInitialising() const;
    virtual bool hasError() const;
    virtual bool isUnreachable() const;
    virtual bool isVisible() const;
    virtual quint64 status() const;
    virtual QString errorMessage() const;
    // A null QString means absent.
    virtual QString description() const;
    virtual QString detailedDescription() const;
    virtual QString detailedDescriptionPrefix() const;
    // The host the reachability watcher watches; nullopt means absent.
    virtual std::optional<QString> targetNetworkAddress() const;
    virtual qint64 minimumLatencyMicroseconds() const;
    virtual qint64 maximumLatencyMicroseconds() const;
    virtual void resetMinimumLatency();
    // The colours of the target's graph. Bandwidth targets: download colour,
    // upload line (both dimmed while in error) and a download-coloured
    // gradient; yMax and the minimum are not used. A latency kind answers its
    // congestion colours, with -1 as minimum meaning its own.
    virtual TargetGraphColors graphColors(qint64 yMax, qint64 minimumMicroseconds) const;
    // The colour of one value (a latency kind's congestion colour; the
    // secondary label colour for every other kind).
    virtual KTColor colorForValue(qint64 value, qint64 maximumMicroseconds, qint64 minimumMicroseconds) const;

    bool isEnabled() const;
    // The configuration values the poll and the status answers need, typed:
    // read once per setConfiguration (and again only when the record was
    // edited in place), never looked up by key at every poll.
    struct PollFields {
        bool enabled = false;
        bool swapUpDown = false;
        bool hideIfUnreachable = false;
        bool hideAlways = false;
        bool loggingEnabled = false;
        qint64 viewMode = 0;
        // A direction's maximum: dropdown choice, custom unit, custom number.
        struct MaximumSetting {
            qint64 dropdown = 0;
            qint64 units = 0;
            qint64 number = 0;
        };
        MaximumSetting inboundMaximum;
        MaximumSetting outboundMaximum;
        std::optional<KTColor> downloadColor;
        std::optional<KTColor> uploadColor;
        QString targetType;
        QVariant targetDescription; // as stored (a text, or anything else when not set by hand)
    };
    PollFields pollFields() const;
    QString snmpHostname() const;
    qint64 viewMode() const;
    qint64 numberFormat() const;
    bool isBandwidthMonitorTarget() const;
    bool isConnectionQualityTarget() const;
    bool isUpnp() const;
    bool isSnmp() const;
    bool isLocal() const;

    // ---- Series ----
    const SeriesMap &dataArrays() const { return dataArrays_; }
    std::shared_ptr<GraphDataArray> dataArray(const QString &key) const;
    std::shared_ptr<GraphDataArray> inDataArray() const;
    std::shared_ptr<GraphDataArray> outDataArray() const;
    std::shared_ptr<GraphDataArray> connectionQualityDataArray() const;
    // Told before and after the poll changes both bandwidth series (on updateQueue).
    void setSeriesChangeObserver(SeriesChangeObserver observer);

    // ---- Display link (main thread, but redrawGraph) ----
    void redrawGraph();
    void redraw(bool redraw, bool scrollGraphHome, bool forceLayout);
    TargetTileLink *collectionViewItem() const;
    void resizeGraphViewToGraphDataArray();
    void disableGraphRedraw();
    void enableGraphRedraw();
    void hideGraphToolbar();
    void redrawGraphTimeScaleLabels();
    void internetDashboardMouseIn();
    void internetDashboardMouseOut();

    // ---- Maxima (bytes per second) ----
    qint64 inboundMaxBandwidth() const;
    qint64 outboundMaxBandwidth() const;
    qint64 maxBandwidth() const;
    // The record's colours, or the defaults.
    KTColor downloadColor() const;
    KTColor uploadColor() const;
    qint64 maxBandwidthFor(const QString &dropdownKey, const QString &customUnitsKey, const QString &textfieldKey,
                           std::optional<double> autoMax) const;
    // The rule itself: dropdown value (0 automatic, 1 custom, else bits per
    // second), custom unit (0 kbit/s, 1 Mbit/s, 2 kB/s, 3 MB/s), custom number.
    static qint64 maxBandwidthFor(qint64 dropdownValue, qint64 customUnits, qint64 customNumber,
                                  std::optional<double> autoMax);
    void updateAutoBandwidthAutoMax();

    // ---- Plan figures (bytes) ----
    double maximumAnytimeQuotaBytes() const;
    double maximumPeakQuotaBytes() const;
    double maximumOffPeakQuotaBytes() const;
    double currentAnytimeUsageDownloadBytes() const;
    double currentAnytimeUsageUploadBytes() const;
    double currentAnytimeUsageBytes() const;
    double currentPeakUsageDownloadBytes() const;
    double currentPeakUsageUploadBytes() const;
    double currentPeakUsageBytes() const;
    double currentOffPeakUsageDownloadBytes() const;
    double currentOffPeakUsageUploadBytes() const;
    double currentOffPeakUsageBytes() const;

    // ---- Reachability (main thread) ----
    void createReachability();
    void recreateReachability();
    void destroyReachability();

    // ---- Lookups over the running application's targets ----
    static std::shared_ptr<MonitoredTarget> getMonitoredTargetForUuid(const QString &uuid);
    static std::shared_ptr<MonitoredTarget> getInternetGateway();
    static std::shared_ptr<MonitoredTarget> getMacLocalInterface();

    // ---- Fields ----
    DispatchQueue &updateQueue() const { return *updateQueue_; }
    quint64 previousUpdateAbsoluteTimeNano() const { return previousUpdateAbsoluteTimeNano_; }
    quint64 previousSysInfoAbsoluteTimeNano() const { return previousSysInfoAbsoluteTimeNano_; }
    void setPreviousSysInfoAbsoluteTimeNano(quint64 value) { previousSysInfoAbsoluteTimeNano_ = value; }
    bool isConfigurationAssistant() const { return isConfigurationAssistant_; }
    void setIsConfigurationAssistant(bool value) { isConfigurationAssistant_ = value; }
    bool hasPolledTargetSucccess() const { return hasPolledTargetSucccess_; }
    void setHasPolledTargetSucccess(bool value) { hasPolledTargetSucccess_ = value; }
    double scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(double value) { scaleFactor_ = value; }
    std::optional<double> inboundBandwidthAutoMax() const;
    std::optional<double> outboundBandwidthAutoMax() const;
    void setInboundBandwidthAutoMax(std::optional<double> value);
    void setOutboundBandwidthAutoMax(std::optional<double> value);
    std::optional<double> autoMinimumLatencyMicrosecond() const;
    void setAutoMinimumLatencyMicrosecond(std::optional<double> value);
    std::shared_ptr<KTTotals> totals() const;
    std::shared_ptr<KTUsageTriggers> usageTriggers() const;
    std::shared_ptr<KTHistory> history() const;
    std::shared_ptr<KTReachability> reachability() const;
    qint64 lastReachabilityStatus() const { return lastReachabilityStatus_; }
    void setLastReachabilityStatus(qint64 value) { lastReachabilityStatus_ = value; }
    TargetCollectionLink *parentCollectionView() const { return parentCollectionView_.data(); }
    void setParentCollectionView(TargetCollectionLink *view) { parentCollectionView_ = view; }
    StatusItemLink *statusItemView() const { return statusItemView_.data(); }
    void setStatusItemView(StatusItemLink *view) { statusItemView_ = view; }
    GraphViewLink *linkedKtGraphView() const { return linkedKtGraphView_.data(); }
    void setLinkedKtGraphView(GraphViewLink *view) { linkedKtGraphView_ = view; }
    AppControllerInterface *appController() const { return appController_; }
    void setAppController(AppControllerInterface *controller) { appController_ = controller; }
    quint64 sessionInBytes() const { return sessionInBytes_; }
    quint64 sessionOutBytes() const { return sessionOutBytes_; }

    // Monotonic nanoseconds used by the poll (the host clock unless replaced).
    void setClock(Clock clock);
    quint64 now() const;

protected:
    // What update() queues: one poll of the kind, on updateQueue.
    virtual void poll();
    // A kind that reads its counters with a request can send it ahead of
    // the poll, with the requests of the other polls of the tick (see
    // DispatchQueue::asyncInBatch): sendsReadingAhead() says so, and
    // sendReadingAhead() sends it, on updateQueue's turn, without waiting.
    // The poll then reads the answer, or makes the request itself.
    virtual bool sendsReadingAhead() const;
    virtual void sendReadingAhead();
    // A kind's counter read, on updateQueue. Returns false on a failed read
    // (the kind keeps its source's error for its status). Swapping in and
    // out is the poll's business, not the kind's.
    virtual bool readCounters(CounterReading &reading);
    // The kind's part of setConfiguration(), after the watcher is made and
    // before the redraw: pollers, interface readers, latency monitors.
    virtual void configureSources(bool reconfiguration);
    // Creates empty inbound and outbound bandwidth series (kinds call it in their constructor).
    void createBandwidthSeries(bool autoTrim);
    void setDataArray(const QString &key, std::shared_ptr<GraphDataArray> series);
    KTMetadataController *metadataController() const;
    QVariant configurationValue(const QString &key) const;
    // Tells the series observer before and after both bandwidth series change.
    void announceSeriesChange(SeriesChange change);

private:
    // The counter rules over one good reading taken at atNs; logs a discontinuity.
    CounterDeltas countReading(const CounterReading &reading, quint64 atNs);
    double metadataDouble(const QString &key) const;
    // The real-time graph of the target's tile, or null.
    GraphViewLink *tileGraphView() const;
    // Hands the latest rates, totals or latency to the tray view, if any.
    void refreshStatusItemView();
    // pollFields_, read again first when the record changed; under fieldsLock.
    const PollFields &pollFieldsLocked() const;
    // One field of pollFields(), without copying the others.
    template <typename Field>
    Field pollField(Field PollFields::*field) const
    {
        QMutexLocker locker(&fieldsLock);
        return pollFieldsLocked().*field;
    }

    SeriesMap dataArrays_;
    std::unique_ptr<DispatchQueue> updateQueue_;
    mutable QMutex fieldsLock;
    ConfigurationTargetRef configuration_;
    // pollFields() of configuration_ at revision pollFieldsRevision_ (under fieldsLock).
    mutable PollFields pollFields_;
    mutable quint64 pollFieldsRevision_ = 0;
    std::atomic<qint64> refreshIntervalMs_{1000};
    std::shared_ptr<KTTotals> totals_;
    std::shared_ptr<KTUsageTriggers> usageTriggers_;
    std::shared_ptr<KTHistory> history_;
    std::shared_ptr<KTReachability> reachability_;
    std::optional<double> inboundBandwidthAutoMax_;
    std::optional<double> outboundBandwidthAutoMax_;
    std::optional<double> autoMinimumLatencyMicrosecond_;
    SeriesChangeObserver seriesChangeObserver_;
    Clock clock_; // a stand-in for the monotonic clock, if any (setClock)
    std::atomic<bool> clockReplaced_{false}; // clock_ holds one: now() needs no lock otherwise
    // In and out bytes, in and out packets; only the poll touches them
    // (reset() asks for a fresh start through the flag).
    CounterTrack counters_[4];
    std::atomic<bool> countersReset_{false};
    // The last bandwidth state code reported to the data log (-1: none yet).
    std::atomic<qint64> lastBandwidthState_{-1};

    std::atomic<quint64> previousUpdateAbsoluteTimeNano_{0};
    std::atomic<quint64> previousSysInfoAbsoluteTimeNano_{0};
    std::atomic<bool> isConfigurationAssistant_{false};
    std::atomic<bool> hasPolledTargetSucccess_{false};
    std::atomic<double> scaleFactor_{1.0};
    // -1 until the first reachability report: that report only sets it.
    std::atomic<qint64> lastReachabilityStatus_{-1};
    std::atomic<quint64> sessionInBytes_{0};
    std::atomic<quint64> sessionOutBytes_{0};
    std::atomic<bool> pollInFlight_{false};
    std::atomic<quint64> skippedPolls_{0};

    QPointer<TargetCollectionLink> parentCollectionView_;
    QPointer<StatusItemLink> statusItemView_;
    QPointer<GraphViewLink> linkedKtGraphView_;
    AppControllerInterface *appController_ = nullptr;
};
