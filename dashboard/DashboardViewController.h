/*
 * Turns the latency, throughput and CPU readings of the monitored targets into the text, colours,
 * images and gauge levels of the dashboard panel. Data enters through the two weakly held targets,
 * the DashboardTarget hops and the CPU sampler; the display readers derive their values from
 * these, and announce() tells listeners which keys to read again. Spark graphs take a second path,
 * through link objects that this class keeps alive. Network-quality results take a third: the
 * tester's outcome goes to showNetworkQualityResult() and ends in networkQualityTestFinished().
 * QObject has to stay the first base class, because moc requires it when there are several.
 */
#pragma once

#include "ConfigurationTarget.h"
#include "DashboardPanel.h"
#include "ElidingLabel.h"
#include "FormattedText.h"
#include "KTColor.h"
#include "MaterialBackgroundView.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>
#include <memory>
#include <optional>

// Names are enough for these types because the header uses them just as pointers, references and
// smart pointer arguments. ElidingLabel and MaterialBackgroundView are included in full instead:
// inline accessors below convert an ElidingLabel pointer to QLabel and unwrap a QPointer, and both
// conversions need the complete class.
class DashboardBackgroundView;
class DashboardHopLink;
class DashboardNetworkQualityTester;
class DashboardTarget;
class DividerView;
class FormattedTextLabel;
class GraphDataArray;
class KTCollectionViewController;
class KTFuelGauge;
class KTSparkGraph;
class MonitoredTarget;
class QLabel;
class QProgressBar;
class QWidget;
class ShimmeringView;
class SystemInformation;
class TargetViewLink;

// The Internet dashboard at the top of the main window: the chain from this
// computer through the router and the provider to three Internet endpoints.
// It polls nothing: its six targets are ordinary targets of the target list,
// found through the "Dashboard...CTUuid" settings. On every poll tick the
// hops fold their members' newest latency samples into figures; the panel
// shows speeds, gauges, latencies, states, connection lines, a CPU-load
// warning and the provider's maximum speeds from the periodic
// network-quality test.
//
// Everything the panel shows is a read-only property computed when read
// (nothing cached); a change is announced through the properties' change
// signals in the fixed order of initialKeys() and refreshKeys(), each
// framed by valueWillChange/valueDidChange. Main thread only; the
// network-quality tool runs on the program's worker pool.
class DashboardViewController : public QObject, public DashboardPanel
{
    Q_OBJECT
    Q_PROPERTY(bool internetDetailsHidden READ internetDetailsHidden WRITE setInternetDetailsHidden NOTIFY internetDetailsHiddenChanged)
    Q_PROPERTY(bool isNetworkQualityTestRunning READ isNetworkQualityTestRunning WRITE setIsNetworkQualityTestRunning NOTIFY isNetworkQualityTestRunningChanged)
    Q_PROPERTY(bool showTopDivider READ showTopDivider WRITE setShowTopDivider)
    Q_PROPERTY(QImage thisMacImage READ thisMacImage NOTIFY thisMacImageChanged)
    Q_PROPERTY(QString thisMacName READ thisMacName NOTIFY thisMacNameChanged)
    Q_PROPERTY(QString thisMacInfo READ thisMacInfo NOTIFY thisMacInfoChanged)
    Q_PROPERTY(FormattedText thisMacInSpeed READ thisMacInSpeed NOTIFY thisMacInSpeedChanged)
    Q_PROPERTY(FormattedText thisMacOutSpeed READ thisMacOutSpeed NOTIFY thisMacOutSpeedChanged)
    Q_PROPERTY(QColor thisMacInColor READ thisMacInColor NOTIFY thisMacInColorChanged)
    Q_PROPERTY(QColor thisMacOutColor READ thisMacOutColor NOTIFY thisMacOutColorChanged)
    Q_PROPERTY(QString primaryIfName READ primaryIfName NOTIFY primaryIfNameChanged)
    Q_PROPERTY(QImage primaryIfImage READ primaryIfImage NOTIFY primaryIfImageChanged)
    Q_PROPERTY(QString routerName READ routerName NOTIFY routerNameChanged)
    Q_PROPERTY(QString routerAddress READ routerAddress NOTIFY routerAddressChanged)
    Q_PROPERTY(FormattedText routerInSpeed READ routerInSpeed NOTIFY routerInSpeedChanged)
    Q_PROPERTY(FormattedText routerOutSpeed READ routerOutSpeed NOTIFY routerOutSpeedChanged)
    Q_PROPERTY(QColor routerInColor READ routerInColor NOTIFY routerInColorChanged)
    Q_PROPERTY(QColor routerOutColor READ routerOutColor NOTIFY routerOutColorChanged)
    Q_PROPERTY(QString ispAddress READ ispAddress NOTIFY ispAddressChanged)
    Q_PROPERTY(QString localNetworkLatency READ localNetworkLatency NOTIFY localNetworkLatencyChanged)
    Q_PROPERTY(QColor localNetworkColor READ localNetworkColor NOTIFY localNetworkColorChanged)
    Q_PROPERTY(QImage localNetworkStatusImage READ localNetworkStatusImage NOTIFY localNetworkStatusImageChanged)
    Q_PROPERTY(QString localNetworkStatus READ localNetworkStatus NOTIFY localNetworkStatusChanged)
    Q_PROPERTY(QString localNetworkDetailedDescription READ localNetworkDetailedDescription NOTIFY localNetworkDetailedDescriptionChanged)
    Q_PROPERTY(QImage localNetworkLineImage READ localNetworkLineImage NOTIFY localNetworkLineImageChanged)
    Q_PROPERTY(QString ispLatency READ ispLatency NOTIFY ispLatencyChanged)
    Q_PROPERTY(QColor ispColor READ ispColor NOTIFY ispColorChanged)
    Q_PROPERTY(QImage ispStatusImage READ ispStatusImage NOTIFY ispStatusImageChanged)
    Q_PROPERTY(QString ispStatus READ ispStatus NOTIFY ispStatusChanged)
    Q_PROPERTY(QString ispDetailedDescription READ ispDetailedDescription NOTIFY ispDetailedDescriptionChanged)
    Q_PROPERTY(QImage ispLineImage READ ispLineImage NOTIFY ispLineImageChanged)
    Q_PROPERTY(QString internetLatency READ internetLatency NOTIFY internetLatencyChanged)
    Q_PROPERTY(QColor internetColor READ internetColor NOTIFY internetColorChanged)
    Q_PROPERTY(QImage internetStatusImage READ internetStatusImage NOTIFY internetStatusImageChanged)
    Q_PROPERTY(QString internetStatus READ internetStatus NOTIFY internetStatusChanged)
    Q_PROPERTY(QString internetDetailedDescription READ internetDetailedDescription NOTIFY internetDetailedDescriptionChanged)
    Q_PROPERTY(QImage internetLineImage READ internetLineImage NOTIFY internetLineImageChanged)
    Q_PROPERTY(QString internet1Latency READ internet1Latency NOTIFY internet1LatencyChanged)
    Q_PROPERTY(QColor internet1Color READ internet1Color NOTIFY internet1ColorChanged)
    Q_PROPERTY(QImage internet1StatusImage READ internet1StatusImage NOTIFY internet1StatusImageChanged)
    Q_PROPERTY(QString internet1ShortName READ internet1ShortName NOTIFY internet1ShortNameChanged)
    Q_PROPERTY(QString internet2Latency READ internet2Latency NOTIFY internet2LatencyChanged)
    Q_PROPERTY(QColor internet2Color READ internet2Color NOTIFY internet2ColorChanged)
    Q_PROPERTY(QImage internet2StatusImage READ internet2StatusImage NOTIFY internet2StatusImageChanged)
    Q_PROPERTY(QString internet2ShortName READ internet2ShortName NOTIFY internet2ShortNameChanged)
    Q_PROPERTY(QString internet3Latency READ internet3Latency NOTIFY internet3LatencyChanged)
    Q_PROPERTY(QColor internet3Color READ internet3Color NOTIFY internet3ColorChanged)
    Q_PROPERTY(QImage internet3StatusImage READ internet3StatusImage NOTIFY internet3StatusImageChanged)
    Q_PROPERTY(QString internet3ShortName READ internet3ShortName NOTIFY internet3ShortNameChanged)
    Q_PROPERTY(QImage accuracyWarningImage READ accuracyWarningImage NOTIFY accuracyWarningImageChanged)

public:
    static constexpr float SpeedTextSize = 11;
    static constexpr float SpeedSuffixSize = 9;
    static constexpr double ConnectionLineShimmerSpeed = 300;
    static constexpr double AccuracyWarningIdleMinimum = 50;
    // When set, every refresh logs the hops' figures and the two targets' rates (for diagnosis).
    static inline const QString FiguresLogKey = QStringLiteral("DashboardLogFigures");

    // QString has a non-trivial destructor and cannot be constexpr like the numbers above; static
    // inline const still gives one shared object per program without a definition in a source
    // file. Each id's text equals its constant's name, so a rename should change both to keep ids
    // recognisable.
    static inline const QString HoverAreaIdThisMac = QStringLiteral("HoverAreaIdThisMac");
    static inline const QString HoverAreaIdMacToRouter = QStringLiteral("HoverAreaIdMacToRouter");
    static inline const QString HoverAreaIdRouter = QStringLiteral("HoverAreaIdRouter");
    static inline const QString HoverAreaIdRouterToIsp = QStringLiteral("HoverAreaIdRouterToIsp");
    static inline const QString HoverAreaIdInternet = QStringLiteral("HoverAreaIdInternet");
    static inline const QString HoverAreaIdInternet1 = QStringLiteral("HoverAreaIdInternet1");
    static inline const QString HoverAreaIdInternet2 = QStringLiteral("HoverAreaIdInternet2");
    static inline const QString HoverAreaIdInternet3 = QStringLiteral("HoverAreaIdInternet3");

    // Holds static members only and serves as a named scope, so no instance is needed. These are
    // symbol names in dotted notation, whereas IconImages below holds the name of an image; the
    // two kinds are not interchangeable.
    struct IconGlyphs {
        static inline const QString startingStatus = QStringLiteral("ellipsis");
        static inline const QString okStatus = QStringLiteral("checkmark.circle");
        static inline const QString warningStatus = QStringLiteral("exclamationmark.triangle");
        static inline const QString errorStatus = QStringLiteral("exclamationmark.octagon");
        static inline const QString accuracyWarning = QStringLiteral("flame");
    };
    struct IconImages {
        static inline const QString connectionLine = QStringLiteral("icon_dashboard_connection");
    };

    // ---- The dashboard's targets (the preferences and the setup use these) ----
    // Display name → host of the three default endpoints.
    static QHash<QString, QString> defaultInternetEndpoints();
    // The factories are static and take no controller, so a target record can be created while no
    // dashboard exists. The first three take no argument; the endpoint factory needs a name and
    // can return nothing, so its result has to be checked.
    static ConfigurationTargetRef createLocalInterfaceMonitor();
    static ConfigurationTargetRef createLocalNetworkLatencyMonitor();
    static ConfigurationTargetRef createIspLatencyMonitor();
    // Nothing for a name that is no default endpoint and no host name or address.
    static ConfigurationTargetRef createInternetLatencyMonitor(const QString &name);
    // Re-points an endpoint's record; true when the measured address changed.
    static bool updateInternetLatencyMonitor(const ConfigurationTargetRef &target, const QString &name);
    // This computer's name as shown to users; "This Mac" when there is none.
    static QString localizedHostName();
    // Installs the dashboard into the main window.
    static void install();

    // Has to be defined where SystemInformation is a complete type: if construction fails halfway,
    // the members built so far are destroyed, and the unique_ptr needs the full class for that.
    explicit DashboardViewController(QObject *parent = nullptr);
    // Declared here and defined out of line on purpose. An inline or implicit destructor would
    // make every including file delete a SystemInformation that is only forward-declared here,
    // which does not compile with unique_ptr's default deleter.
    ~DashboardViewController() override;

    // Both lists are handed out by reference, so the list behind each must outlive the call;
    // returning a local list would leave callers with a dangling reference. The entries are keys
    // in the sense of announce(), so renaming a property means changing its key here too.
    static const QStringList &initialKeys();
    static const QStringList &refreshKeys();

    // ---- DashboardPanel ----
    QWidget *view() const override;
    // Stores a plain pointer and takes no ownership. The pointer does not clear itself when the
    // controller object is destroyed, so whoever passes it must keep that object alive as long as
    // it is used here or replace it in time.
    void setCollectionViewController(KTCollectionViewController *controller) override;
    void refresh() override;
    void backgroundRefresh() override;
    void occasionalRefresh() override;
    void populateMonitoredTargets() override;
    void setShowTopDivider(bool show) override;
    void setMouseCanMoveWindow(bool canMove) override;
    // The tool runs on the worker pool, so the return of this call does not mean that a result is
    // there. Wait for networkQualityTestFinished() instead, and remember that the same signal also
    // follows the clearing of a result; networkQualityResultText() tells which of the two is on
    // show.
    void runNetworkQualityTests() override;

    void setSharedYmax();
    void updateNetworkQualityLastRunTimeTooltips();
    // Static and driven entirely by its arguments, so one routine can fill the gauge pair of this
    // computer as well as that of the router. The order is in before out, for the gauges as for
    // the colours; swapping two arguments of the same type compiles without a warning.
    static void updateFuelGuage(const std::shared_ptr<MonitoredTarget> &target, KTFuelGauge *inGauge,
                                KTFuelGauge *outGauge, const QColor &inColor, const QColor &outColor);
    // Also static: target, samples and colour come from the caller. An absent prefixGlyph and an
    // empty string are different inputs, so pass std::nullopt when no glyph is meant.
    static FormattedText formattedSpeedText(const std::shared_ptr<MonitoredTarget> &monitoredTarget,
                                            const std::shared_ptr<GraphDataArray> &dataArray, const KTColor &textColor,
                                            const std::optional<QString> &prefixGlyph);
    // The styled maximum of a throughput in bits per second.
    static FormattedText networkQualitySpeedText(double bitsPerSecond, const QColor &color, const QString &glyph);

    // ---- Fields ----
    bool internetDetailsHidden() const { return internetDetailsHidden_; }
    // Also the WRITE accessor of the property, so a change made through Qt's property system and
    // one made from C++ take the same path.
    void setInternetDetailsHidden(bool hidden);
    bool isNetworkQualityTestRunning() const { return isNetworkQualityTestRunning_; }
    // The shown network-quality result as one line of plain text ("Download
    // …, upload …"), or what the tile says instead of a result.
    QString networkQualityResultText() const;
    void setIsNetworkQualityTestRunning(bool running);
    // The property has no NOTIFY signal, unlike its two writable neighbours. A listener is not
    // told when it changes and has to read it again itself.
    bool showTopDivider() const { return showTopDivider_; }
    // Null until setCollectionViewController() has supplied one, so callers check it first.
    KTCollectionViewController *collectionViewController() const { return collectionViewController_; }
    // lock() yields a strong pointer that keeps the target alive while the caller holds it, or
    // null once the target is gone or was never assigned. Fetch it once, test it and work with
    // that copy: a second call may already return null.
    std::shared_ptr<MonitoredTarget> macMonitoredTarget() const { return macMonitoredTarget_.lock(); }
    std::shared_ptr<MonitoredTarget> routerMonitoredTarget() const { return routerMonitoredTarget_.lock(); }
    // This accessor and those down to systemInformation() dereference their smart pointer without
    // a test, so the member must be set before the call. The reference shares no ownership and
    // must not be kept beyond the life of the object behind it.
    const DashboardTarget &localNetworkTarget() const { return *localNetworkTarget_; }
    const DashboardTarget &ispTarget() const { return *ispTarget_; }
    // One DashboardTarget in spite of the plural name, not a container. It stands beside the three
    // single endpoint hops, which have their own accessors.
    const DashboardTarget &internetTargets() const { return *internetTargets_; }
    const DashboardTarget &internet1Target() const { return *internet1Target_; }
    const DashboardTarget &internet2Target() const { return *internet2Target_; }
    const DashboardTarget &internet3Target() const { return *internet3Target_; }
    // Returns a modifiable object from a const method: const protects the pointer held here, not
    // the tester it points to. The same holds for systemInformation().
    DashboardNetworkQualityTester &networkQualityTester() const { return *networkQualityTester_; }
    // A reference obtained here dies when setSystemInformation() replaces the sampler, since the
    // unique_ptr is the sole owner. Fetch it again after each replacement.
    SystemInformation &systemInformation() const { return *systemInformation_; }
    // Replaces the CPU sampler (tests give one over a fixture file).
    void setSystemInformation(std::unique_ptr<SystemInformation> sampler);

    // ---- Display values ----
    QImage thisMacImage() const;
    QString thisMacName() const;
    QString thisMacInfo() const;
    // The speed readers return styled text rather than a plain string, so the matching views are
    // FormattedTextLabel objects and not QLabel ones.
    FormattedText thisMacInSpeed() const;
    FormattedText thisMacOutSpeed() const;
    QColor thisMacInColor() const;
    QColor thisMacOutColor() const;
    QString primaryIfName() const;
    // The interface type comes from the source given to setActiveInterfaceTypeSource(). That
    // setter is static, so the source applies to all controllers in the process; a test that
    // installs one must pass an empty function afterwards, or later tests will not get the
    // machine's own type back.
    QImage primaryIfImage() const;
    // Where primaryIfImage() learns the active interface's type ("IEEE80211"
    // for Wi-Fi); empty: the machine's (NetworkInfo). For machines the test
    // cannot give a wireless interface.
    static void setActiveInterfaceTypeSource(std::function<QString()> source);
    QString routerName() const;
    QString routerAddress() const;
    FormattedText routerInSpeed() const;
    FormattedText routerOutSpeed() const;
    QColor routerInColor() const;
    QColor routerOutColor() const;
    QString ispAddress() const;
    // Latency is delivered here as display text. Code that has to compare or compute should take
    // the figure from the hop, localNetworkTarget() in this case, instead of parsing the string.
    QString localNetworkLatency() const;
    QColor localNetworkColor() const;
    QImage localNetworkStatusImage() const;
    QString localNetworkStatus() const;
    QString localNetworkDetailedDescription() const;
    QString ispLatency() const;
    QColor ispColor() const;
    QImage ispStatusImage() const;
    QString ispStatus() const;
    QString ispDetailedDescription() const;
    QString internetLatency() const;
    QColor internetColor() const;
    QImage internetStatusImage() const;
    QString internetStatus() const;
    QString internetDetailedDescription() const;
    // The endpoints have separate readers because a Q_PROPERTY READ function takes no argument.
    // The views below do without this and take the endpoint number as a parameter, so a fourth
    // endpoint would need new properties, signals and keys as well as longer arrays.
    QString internet1Latency() const;
    QColor internet1Color() const;
    QImage internet1StatusImage() const;
    QString internet1ShortName() const;
    QString internet2Latency() const;
    QColor internet2Color() const;
    QImage internet2StatusImage() const;
    QString internet2ShortName() const;
    QString internet3Latency() const;
    QColor internet3Color() const;
    QImage internet3StatusImage() const;
    QString internet3ShortName() const;
    QImage accuracyWarningImage() const;
    // Asks the link's shimmering view for a pass when the link is healthy.
    QImage localNetworkLineImage();
    // Asks the link's shimmering view for a pass when the link is healthy.
    QImage ispLineImage();
    // Asks the link's shimmering view for a pass when the link is healthy.
    QImage internetLineImage();

    // ---- Views ----
    MaterialBackgroundView *materialBackgroundView() const { return materialBackgroundView_; }
    DashboardBackgroundView *dashboardBackgroundView() const { return dashboardBackgroundView_; }
    DividerView *topDividerView() const { return topDividerView_; }
    QLabel *imageThisMac() const { return imageThisMac_; }
    QLabel *imageRouter() const { return imageRouter_; }
    QLabel *imageIsp() const { return imageIsp_; }
    QLabel *imageMacToRouterStatus() const { return imageMacToRouterStatus_; }
    QLabel *imageRouterToIspStatus() const { return imageRouterToIspStatus_; }
    QLabel *imageIspToInternetStatus() const { return imageIspToInternetStatus_; }
    // Endpoints count from 1 while the array counts from 0: endpoint 1 reads element 0 and
    // endpoint 3 reads element 2. The number is not checked, so callers must stay within 1 to 3.
    QLabel *imageInternetStatus(int endpoint) const { return imageInternetStatus_[endpoint - 1]; }
    // Returned as QLabel although the field is an ElidingLabel. QLabel::setText() is not virtual,
    // so text set through this pointer would bypass a setText() of the derived class; use the
    // accessor for reading and the field for writing.
    QLabel *textThisMacName() const { return textThisMacName_; }
    FormattedTextLabel *textThisMacInSpeed() const { return textThisMacInSpeed_; }
    FormattedTextLabel *textThisMacOutSpeed() const { return textThisMacOutSpeed_; }
    QLabel *textMacToRouterLatency() const { return textMacToRouterLatency_; }
    QLabel *textMacToRouterStatus() const { return textMacToRouterStatus_; }
    QLabel *textRouterToIspLatency() const { return textRouterToIspLatency_; }
    QLabel *textRouterToIspStatus() const { return textRouterToIspStatus_; }
    QLabel *textIspToInternetLatency() const { return textIspToInternetLatency_; }
    QLabel *textIspToInternetStatus() const { return textIspToInternetStatus_; }
    QLabel *textRouterName() const { return textRouterName_; }
    FormattedTextLabel *textRouterInSpeed() const { return textRouterInSpeed_; }
    FormattedTextLabel *textRouterOutSpeed() const { return textRouterOutSpeed_; }
    // Uses the same numbering from 1 to 3 as imageInternetStatus(), as do textInternetLatency()
    // and sparkInternet().
    QLabel *textInternetEndpointName(int endpoint) const { return textInternetEndpointName_[endpoint - 1]; }
    QLabel *textInternetLatency(int endpoint) const { return textInternetLatency_[endpoint - 1]; }
    FormattedTextLabel *textIspMaxUpload() const { return textIspMaxUpload_; }
    FormattedTextLabel *textIspMaxDownload() const { return textIspMaxDownload_; }
    QLabel *textIspNetworkQualityLabel() const { return textIspNetworkQualityLabel_; }
    QProgressBar *progressIspCalculatingNetworkQuality() const { return progressIspCalculatingNetworkQuality_; }
    KTFuelGauge *gaugeMacInSpeed() const { return gaugeMacInSpeed_; }
    KTFuelGauge *gaugeMacOutSpeed() const { return gaugeMacOutSpeed_; }
    KTFuelGauge *gaugeRouterInSpeed() const { return gaugeRouterInSpeed_; }
    KTFuelGauge *gaugeRouterOutSpeed() const { return gaugeRouterOutSpeed_; }
    KTSparkGraph *sparkLocalNetwork() const { return sparkLocalNetwork_; }
    KTSparkGraph *sparkIsp() const { return sparkIsp_; }
    KTSparkGraph *sparkInternet(int endpoint) const { return sparkInternet_[endpoint - 1]; }
    KTSparkGraph *sparkInternets() const { return sparkInternets_; }
    QLabel *lineMacToRouter() const { return lineMacToRouter_; }
    QLabel *lineRouterToIsp() const { return lineRouterToIsp_; }
    QLabel *lineIspToInternet() const { return lineIspToInternet_; }
    QLabel *accuracyWarning() const { return accuracyWarning_; }
    ShimmeringView *shimmerMacToRouter() const { return shimmerMacToRouter_; }
    ShimmeringView *shimmerRouterToIsp() const { return shimmerRouterToIsp_; }
    ShimmeringView *shimmerIspToInternet() const { return shimmerIspToInternet_; }
    ShimmeringView *shimmerAccuracyWarning() const { return shimmerAccuracyWarning_; }
    // Test seam: forget a spark graph outlet (as an interface without it would).
    void disconnectSparkGraph(KTSparkGraph *graph);

signals:
    // Around each announced key, in list order.
    void valueWillChange(const QString &key);
    // Closes the frame opened by valueWillChange() with the same key. A listener that pairs the
    // two relies on both arriving, so nothing may leave announce() between them.
    void valueDidChange(const QString &key);
    // After a network-quality result (or its clearing) has been shown.
    void networkQualityTestFinished();
    // The signals from here on carry no value; a listener calls the getter. With a direct
    // connection it reads the state at the moment of the signal, with a queued one the state at
    // delivery, which may already be newer.
    void internetDetailsHiddenChanged();
    void isNetworkQualityTestRunningChanged();
    void thisMacImageChanged();
    void thisMacNameChanged();
    void thisMacInfoChanged();
    void thisMacInSpeedChanged();
    void thisMacOutSpeedChanged();
    void thisMacInColorChanged();
    void thisMacOutColorChanged();
    void primaryIfNameChanged();
    void primaryIfImageChanged();
    void routerNameChanged();
    void routerAddressChanged();
    void routerInSpeedChanged();
    void routerOutSpeedChanged();
    void routerInColorChanged();
    void routerOutColorChanged();
    void ispAddressChanged();
    void localNetworkLatencyChanged();
    void localNetworkColorChanged();
    void localNetworkStatusImageChanged();
    void localNetworkStatusChanged();
    void localNetworkDetailedDescriptionChanged();
    void localNetworkLineImageChanged();
    void ispLatencyChanged();
    void ispColorChanged();
    void ispStatusImageChanged();
    void ispStatusChanged();
    void ispDetailedDescriptionChanged();
    void ispLineImageChanged();
    void internetLatencyChanged();
    void internetColorChanged();
    void internetStatusImageChanged();
    void internetStatusChanged();
    void internetDetailedDescriptionChanged();
    void internetLineImageChanged();
    void internet1LatencyChanged();
    void internet1ColorChanged();
    void internet1StatusImageChanged();
    void internet1ShortNameChanged();
    void internet2LatencyChanged();
    void internet2ColorChanged();
    void internet2StatusImageChanged();
    void internet2ShortNameChanged();
    void internet3LatencyChanged();
    void internet3ColorChanged();
    void internet3StatusImageChanged();
    void internet3ShortNameChanged();
    void accuracyWarningImageChanged();

private:
    void loadView();
    void viewDidLoad();
    void registerHoverAreas();
    // Being const, it cannot call the three line-image readers, so switching on the log does not
    // set off shimmer passes.
    void logFigures() const;
    // Works through one key at a time. For the keys thisMacName and routerName the sequence is
    // valueWillChange("thisMacName"), thisMacNameChanged(), valueDidChange("thisMacName"), and
    // then the same three for routerName. A key therefore has to belong to a property with a
    // NOTIFY signal; showTopDivider has none.
    void announce(const QStringList &keys);
    // Success and error are separate flags, and each speed is optional on its own, so one
    // direction may be missing while the other is present. An absent speed is not the same as 0.0,
    // which is a measured value; test has_value() before reading.
    void showNetworkQualityResult(bool success, bool hasError, const std::optional<double> &upload,
                                  const std::optional<double> &download);
    void bindViews();
    // The callables take no arguments, so whatever they act on sits in their captures. A captured
    // raw pointer does not keep its widget alive; entries must not be run after the widgets they
    // refer to are gone.
    std::vector<std::function<void()>> lookAppliers_;
    // Takes the name of a setting, one of the "Dashboard...CTUuid" keys, and not the identifier
    // stored under it. The returned pointer shares ownership of the hop with the caller.
    std::shared_ptr<DashboardTarget> hopFor(const QString &uuidKey) const;
    // The unit is minutes, while Qt timers count milliseconds: 30 minutes correspond to 1,800,000
    // there. No value is distinct from 0, so callers must not fold the two together.
    std::optional<double> networkQualityFrequencyMinutes() const;

    // Assigning this field directly emits nothing. Changes belong in the setter so that listeners
    // of internetDetailsHiddenChanged() can follow; the running flag below works the same way.
    bool internetDetailsHidden_ = false;
    bool isNetworkQualityTestRunning_ = false;
    bool showTopDivider_ = false;
    KTCollectionViewController *collectionViewController_ = nullptr;
    // Weak on purpose: the targets belong to the target list, and a strong pointer here would keep
    // a removed target alive. Both start empty, so lock() gives null until they are assigned.
    std::weak_ptr<MonitoredTarget> macMonitoredTarget_;
    std::weak_ptr<MonitoredTarget> routerMonitoredTarget_;
    // Unlike the two monitored targets above, the hops are held strongly. This controller keeps
    // them alive, and hopFor() can hand out further owners.
    std::shared_ptr<DashboardTarget> localNetworkTarget_;
    std::shared_ptr<DashboardTarget> ispTarget_;
    std::shared_ptr<DashboardTarget> internetTargets_;
    std::shared_ptr<DashboardTarget> internet1Target_;
    std::shared_ptr<DashboardTarget> internet2Target_;
    std::shared_ptr<DashboardTarget> internet3Target_;
    // Shared ownership allows another holder, such as work still in progress, to keep the tester
    // alive after this controller has let go of it.
    std::shared_ptr<DashboardNetworkQualityTester> networkQualityTester_;
    std::unique_ptr<SystemInformation> systemInformation_;
    // What the spark graphs read (they hold these weakly).
    QList<std::shared_ptr<TargetViewLink>> sparkLinks_;
    // Releasing this link expires the weak pointer of the graph that reads it, which then has no
    // data source. Members are destroyed in reverse order of declaration, so the links go before
    // the hops and the sampler above; keep them declared after those.
    std::shared_ptr<DashboardHopLink> internetsLink_;

    // The QPointer becomes null by itself when the widget is destroyed. The plain view pointers
    // below do not, so they may be used only while the widgets they point to exist.
    QPointer<MaterialBackgroundView> materialBackgroundView_;
    DashboardBackgroundView *dashboardBackgroundView_ = nullptr;
    DividerView *topDividerView_ = nullptr;
    QLabel *imageThisMac_ = nullptr;
    QLabel *imageRouter_ = nullptr;
    QLabel *imageIsp_ = nullptr;
    QLabel *imageMacToRouterStatus_ = nullptr;
    QLabel *imageRouterToIspStatus_ = nullptr;
    QLabel *imageIspToInternetStatus_ = nullptr;
    // The empty braces set all three elements to null. Code inside the class indexes from 0,
    // whereas the public accessor counts from 1.
    QLabel *imageInternetStatus_[3] = {};
    // This image and textPrimaryIfName_ have no accessor, unlike the neighbouring views; outside
    // code checks their content through primaryIfImage() and primaryIfName().
    QLabel *imagePrimaryIf_ = nullptr;
    FormattedTextLabel *textThisMacOutSpeed_ = nullptr;
    FormattedTextLabel *textThisMacInSpeed_ = nullptr;
    ElidingLabel *textMacToRouterLatency_ = nullptr;
    ElidingLabel *textMacToRouterStatus_ = nullptr;
    ElidingLabel *textRouterToIspLatency_ = nullptr;
    ElidingLabel *textRouterToIspStatus_ = nullptr;
    ElidingLabel *textIspToInternetLatency_ = nullptr;
    ElidingLabel *textIspToInternetStatus_ = nullptr;
    ElidingLabel *textThisMacName_ = nullptr;
    ElidingLabel *textRouterName_ = nullptr;
    ElidingLabel *textPrimaryIfName_ = nullptr;
    FormattedTextLabel *textRouterOutSpeed_ = nullptr;
    FormattedTextLabel *textRouterInSpeed_ = nullptr;
    ElidingLabel *textInternetEndpointName_[3] = {};
    ElidingLabel *textInternetLatency_[3] = {};
    FormattedTextLabel *textIspMaxUpload_ = nullptr;
    FormattedTextLabel *textIspMaxDownload_ = nullptr;
    ElidingLabel *textIspNetworkQualityLabel_ = nullptr;
    QProgressBar *progressIspCalculatingNetworkQuality_ = nullptr;
    KTFuelGauge *gaugeMacOutSpeed_ = nullptr;
    KTFuelGauge *gaugeMacInSpeed_ = nullptr;
    KTFuelGauge *gaugeRouterOutSpeed_ = nullptr;
    KTFuelGauge *gaugeRouterInSpeed_ = nullptr;
    // Spark graph pointers can be null even after the view is loaded, because
    // disconnectSparkGraph() forgets one. Test each before use.
    KTSparkGraph *sparkLocalNetwork_ = nullptr;
    KTSparkGraph *sparkIsp_ = nullptr;
    KTSparkGraph *sparkInternet_[3] = {};
    KTSparkGraph *sparkInternets_ = nullptr;
    // Each of the three line labels has a matching shimmer view below. The line-image readers
    // address that view, so a line and its shimmer should be replaced together.
    QLabel *lineMacToRouter_ = nullptr;
    QLabel *lineRouterToIsp_ = nullptr;
    QLabel *lineIspToInternet_ = nullptr;
    QLabel *accuracyWarning_ = nullptr;
    ShimmeringView *shimmerMacToRouter_ = nullptr;
    ShimmeringView *shimmerRouterToIsp_ = nullptr;
    ShimmeringView *shimmerIspToInternet_ = nullptr;
    ShimmeringView *shimmerAccuracyWarning_ = nullptr;
    // Starts false, as the view pointers above start null; code that can run before the view
    // exists must not assume widgets.
    bool viewLoaded_ = false;
};
