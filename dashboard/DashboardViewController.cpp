/*
 * Builds the dashboard strip, from this computer over the router and the provider to three
 * Internet endpoints, and keeps its figures current. populateMonitoredTargets looks up the targets
 * by stored uuid and wraps them in hops; refresh updates hops, graphs and gauges and then
 * announces property names; bindViews ties the change signals of those properties to the widgets
 * that show them. A second path runs the network-quality tool on the pool and brings the result
 * back to the main queue. The first call of view() does the loading, and the order of its steps
 * matters.
 */
#include "DashboardViewController.h"

#include "BandwidthFormatter.h"
#include "ColorAdditions.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "DashboardBackgroundView.h"
#include "DashboardEndpoints.h"
#include "DashboardHopLink.h"
#include "DashboardNetworkQualityTester.h"
#include "DashboardTarget.h"
#include "DefaultInternetEndpoints.h"
#include "DispatchQueue.h"
#include "DividerView.h"
#include "FormattedTextLabel.h"
#include "GraphDataArray.h"
#include "ImageAdditions.h"
#include "KTFuelGauge.h"
#include "KTSparkGraph.h"
#include "LookFollower.h"
#include "MainWindowServices.h"
#include "MediumDate.h"
#include "MaterialBackgroundView.h"
#include "MonitoredTarget.h"
#include "NetworkInfo.h"
#include "NetworkInformation.h"
#include "QualityKeys.h"
#include "ShimmeringView.h"
#include "ShippedSymbols.h"
#include "SystemInformation.h"
#include "TargetKeys.h"
#include "TargetViewLink.h"
#include "ThisComputerImageTransformer.h"
#include "SystemLog.h"
#include "Utility.h"
#include "ViewPalette.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QLocale>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The conversion may yield no colour; the fallback, black unless the caller names another, keeps
// the result usable for painting.
QColor toQColor(const KTColor &colour, const QColor &fallback = QColor(Qt::black))
{
    return ColorAdditions::bcCGColor(colour).value_or(fallback);
}

// The way back from toQColor, needed because the bandwidth formatter takes KTColor while the
// colour properties are QColor.
KTColor toKTColor(const QColor &colour)
{
    return ColorAdditions::bcColorWithCGColor(colour).value_or(Configuration::controlTextColor());
}

// The text colour: what a target without a stored colour shows.
KTColor textColor() { return Configuration::getColor(QVariant()).value_or(Configuration::systemTextColor()); }

// The colour stored under key in the target's record; the fallback when it does not decode.
QColor speedColor(const std::shared_ptr<MonitoredTarget> &target, const QString &key, const KTColor &absent,
                  const KTColor &undecodable)
{
    // No target gives the absent colour. With a target, the stored value is decoded, and a missing
    // configuration record is treated as an invalid value; undecodable is used only when getColor
    // returns nothing for it.
    if (!target)
        return toQColor(absent);
    const ConfigurationTargetRef configuration = target->configuration();
    const QVariant stored = configuration ? configuration->value(key) : QVariant();
    return toQColor(Configuration::getColor(stored).value_or(undecodable));
}

QImage statusImageOf(const DashboardTarget &hop)
{
    // Unknown symbols give no image.
    const QColor colour = ViewPalette::legibleOn(toQColor(hop.color()), ViewPalette::windowBackgroundColor(),
                                                 ViewPalette::MinimumGraphicContrast);
    return ImageAdditions::templateImage(hop.statusGlyph(), colour, QSize(16, 16), 2.0);
}

// The panel's texts: a narrow face where the desktop has one (the panel is
// dense), sizes as given.
QFont panelFont(const QFont &base, double pointSize = 0, bool bold = false)
{
    QFont f = base;
    // A size of 0 keeps the size of the base font.
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setStretch(QFont::Condensed);
    return f;
}

// Names and figures of any length: cut with "…" and the whole text as tip when too long.
ElidingLabel *plainLabel(QWidget *parent, double pointSize = 0, bool bold = false)
{
    auto *label = new ElidingLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(panelFont(label->font(), pointSize, bold));
    return label;
}

QLabel *imageLabel(QWidget *parent, int side)
{
    auto *label = new QLabel(parent);
    // The label is a fixed square and does not stretch its contents; setImage fits the picture to
    // it instead.
    label->setFixedSize(side, side);
    label->setAlignment(Qt::AlignCenter);
    label->setScaledContents(false);
    return label;
}

void setImage(QLabel *label, const QImage &image)
{
    if (!label)
        return;
    if (image.isNull()) {
        label->clear();
        return;
    }
    QImage scaled = image;
    // The box is counted in device pixels: a label of 16 x 16 with an image of ratio 2 has room
    // for 32 x 32. An image of that size is used as it is, a larger one is shrunk with its
    // proportions kept, and a smaller one is not enlarged.
    const QSize box = label->size() * image.devicePixelRatio();
    if (scaled.width() > box.width() || scaled.height() > box.height())
        scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The ratio has to be on the final image, so that 32 device pixels at ratio 2 are drawn as 16
    // logical ones and not at double size.
    scaled.setDevicePixelRatio(image.devicePixelRatio());
    label->setPixmap(QPixmap::fromImage(scaled));
}

} // namespace

// ------------------------------------------------------------------ targets

QHash<QString, QString> DashboardViewController::defaultInternetEndpoints()
{
    // A copy for lookup by display name; the order of the table is lost in it.
    QHash<QString, QString> table;
    for (const DefaultInternetEndpoints::Endpoint &endpoint : DefaultInternetEndpoints::table())
        table.insert(endpoint.name, endpoint.hostName);
    return table;
}

QString DashboardViewController::localizedHostName()
{
    const QString name = QHostInfo::localHostName().trimmed();
    // A host name that is empty or only white space is replaced, so the node's label and the
    // target's description are never blank.
    return name.isEmpty() ? QStringLiteral("This computer") : name;
}

ConfigurationTargetRef DashboardViewController::createLocalInterfaceMonitor()
{
    // The record starts from the defaults of its type, and the values below override them. A null
    // record from the factory is handed on, so callers have to test the result.
    ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeLocal);
    if (!target)
        return nullptr;
    target->setValue(Keys::LocalInterfaceAuto, qint64(1));
    target->setValue(Keys::TargetDescription, QStringLiteral("This computer ('%1')").arg(localizedHostName()));
    target->setValue(Keys::ViewMode, qint64(0));
    return target;
}

ConfigurationTargetRef DashboardViewController::createLocalNetworkLatencyMonitor()
{
    ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeConnectionQuality);
    if (!target)
        return nullptr;
    // This record sets only the first pair of measuring keys and leaves the mode to the defaults.
    // The provider and Internet records below set the mode and a second pair as well.
    target->setValue(QualityKeys::ConnectionQualityMonitorWhat, qint64(0));
    target->setValue(QualityKeys::ConnectionQualityNthHop, qint64(0));
    target->setValue(Keys::TargetDescription, QStringLiteral("This computer to Router"));
    target->setValue(Keys::ViewMode, qint64(0));
    return target;
}

ConfigurationTargetRef DashboardViewController::createIspLatencyMonitor()
{
    ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeConnectionQuality);
    if (!target)
        return nullptr;
    // The first pair, what 0 with hop 0, equals the pair of the local network record. The second,
    // what 1 with hop 2, equals the first pair createInternetLatencyMonitor sets. The links
    // therefore join end to end, and a change to one of these pairs has to be made in the
    // neighbouring record too.
    target->setValue(QualityKeys::ConnectionQualityMonitorMode, qint64(1));
    target->setValue(QualityKeys::ConnectionQualityMonitorWhat, qint64(0));
    target->setValue(QualityKeys::ConnectionQualityMonitorWhat2, qint64(1));
    target->setValue(QualityKeys::ConnectionQualityNthHop, qint64(0));
    target->setValue(QualityKeys::ConnectionQualityNthHop2, qint64(2));
    target->setValue(Keys::TargetDescription, QStringLiteral("Router to ISP"));
    target->setValue(Keys::ViewMode, qint64(0));
    return target;
}

ConfigurationTargetRef DashboardViewController::createInternetLatencyMonitor(const QString &name)
{
    // The name becomes a monitor address: only a host name or an address.
    const QString address = DashboardEndpoints::addressForName(name);
    // Null stands for two cases, a name that cannot be measured and a missing record from the
    // factory. The address is checked first, so a rejected name creates no record.
    if (address.isEmpty())
        return nullptr;
    ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeConnectionQuality);
    if (!target)
        return nullptr;
    target->setValue(QualityKeys::ConnectionQualityMonitorMode, qint64(1));
    target->setValue(QualityKeys::ConnectionQualityMonitorWhat, qint64(1));
    target->setValue(QualityKeys::ConnectionQualityNthHop, qint64(2));
    target->setValue(QualityKeys::ConnectionQualityNthHop2, qint64(0));
    target->setValue(QualityKeys::ConnectionQualityMonitorWhat2, qint64(2));
    // The record measures to the resolved address, while the description keeps the name as it was
    // given. For a default endpoint the two differ: the display name is shown and the host from
    // the table is measured.
    target->setValue(QualityKeys::ConnectionQualityMonitorAddress2, address);
    target->setValue(Keys::TargetDescription, QStringLiteral("ISP to ") + name);
    target->setValue(Keys::ViewMode, qint64(0));
    return target;
}

// Points an existing record at another endpoint. The result tells only whether the address
// changed: replacing a default endpoint's display name by its own host name changes the
// description and still returns false.
bool DashboardViewController::updateInternetLatencyMonitor(const ConfigurationTargetRef &target, const QString &name)
{
    if (!target)
        return false;
    const QString address = DashboardEndpoints::addressForName(name);
    // A name that cannot be measured changes nothing.
    if (address.isEmpty())
        return false;
    bool changed = false;
    // A record that lacks the address key does not get one here, and it does not count as changed.
    if (target->contains(QualityKeys::ConnectionQualityMonitorAddress2)
        && target->stringValue(QualityKeys::ConnectionQualityMonitorAddress2) != address) {
        target->setValue(QualityKeys::ConnectionQualityMonitorAddress2, address);
        changed = true;
    }
    target->setValue(Keys::TargetDescription, QStringLiteral("ISP to ") + name);
    // The minimum latency of a running target was measured against the old address and says
    // nothing about the new one, so it is reset. If no target with this uuid is running, the
    // changed record is all there is to update.
    if (changed)
        if (const std::shared_ptr<MonitoredTarget> running =
                MonitoredTarget::getMonitoredTargetForUuid(target->stringValue(Keys::TargetUuid)))
            running->resetMinimumLatency();
    return changed;
}

void DashboardViewController::install()
{
    // Only the factory is registered. The controller comes into being when the main window
    // services call it, so installing creates no widgets.
    MainWindowServices::setDashboardMaker([] { return std::make_unique<DashboardViewController>(); });
}

// ---------------------------------------------------------------- key lists

const QStringList &DashboardViewController::initialKeys()
{
    // The strings have to match the property names, because announce looks each property up by its
    // name. A misspelt key would still send the two key signals but would update no view. These
    // keys are announced once per population, as their values depend on which targets are in
    // place.
    static const QStringList keys{
        QStringLiteral("thisMacImage"),       QStringLiteral("thisMacInColor"),     QStringLiteral("thisMacOutColor"),
        QStringLiteral("routerName"),         QStringLiteral("routerInColor"),      QStringLiteral("routerOutColor"),
        QStringLiteral("routerAddress"),      QStringLiteral("primaryIfName"),      QStringLiteral("primaryIfImage"),
        QStringLiteral("ispAddress"),         QStringLiteral("internet1ShortName"), QStringLiteral("internet2ShortName"),
        QStringLiteral("internet3ShortName")};
    return keys;
}

const QStringList &DashboardViewController::refreshKeys()
{
    // Announced at each refresh. The line images are in the list although the picture hardly
    // changes: their getters also start the shimmer, so announcing them is what keeps the links
    // moving.
    static const QStringList keys{
        QStringLiteral("thisMacInSpeed"),
        QStringLiteral("thisMacOutSpeed"),
        QStringLiteral("routerInSpeed"),
        QStringLiteral("routerOutSpeed"),
        QStringLiteral("localNetworkLatency"),
        QStringLiteral("localNetworkColor"),
        QStringLiteral("localNetworkStatusImage"),
        QStringLiteral("localNetworkStatus"),
        QStringLiteral("localNetworkDetailedDescription"),
        QStringLiteral("localNetworkLineImage"),
        QStringLiteral("ispLatency"),
        QStringLiteral("ispColor"),
        QStringLiteral("ispStatusImage"),
        QStringLiteral("ispStatus"),
        QStringLiteral("ispDetailedDescription"),
        QStringLiteral("ispLineImage"),
        QStringLiteral("internet1Latency"),
        QStringLiteral("internet1Color"),
        QStringLiteral("internet1StatusImage"),
        QStringLiteral("internet2Latency"),
        QStringLiteral("internet2Color"),
        QStringLiteral("internet2StatusImage"),
        QStringLiteral("internet3Latency"),
        QStringLiteral("internet3Color"),
        QStringLiteral("internet3StatusImage"),
        QStringLiteral("internetLatency"),
        QStringLiteral("internetColor"),
        QStringLiteral("internetStatusImage"),
        QStringLiteral("internetStatus"),
        QStringLiteral("internetDetailedDescription"),
        QStringLiteral("internetLineImage")};
    return keys;
}

// For each key the order is valueWillChange, the property's own notify signal, then
// valueDidChange. The notify signal is invoked directly, so the widgets bound to it are already
// set when listeners of valueDidChange run.
void DashboardViewController::announce(const QStringList &keys)
{
    const QMetaObject *meta = metaObject();
    for (const QString &key : keys) {
        emit valueWillChange(key);
        const int index = meta->indexOfProperty(key.toLatin1().constData());
        // indexOfProperty gives a negative index for an unknown name; such a key gets only the two
        // generic signals.
        if (index >= 0) {
            // A notification nobody listens to is not sent (invoking it costs even so).
            const QMetaMethod notify = meta->property(index).notifySignal();
            if (notify.isValid() && isSignalConnected(notify))
                notify.invoke(this, Qt::DirectConnection);
        }
        emit valueDidChange(key);
    }
}

// ---------------------------------------------------------------- life cycle

DashboardViewController::DashboardViewController(QObject *parent)
    : QObject(parent),
      localNetworkTarget_(std::make_shared<DashboardTarget>(QList<DashboardTarget::TargetRef>())),
      ispTarget_(std::make_shared<DashboardTarget>(QList<DashboardTarget::TargetRef>())),
      internetTargets_(std::make_shared<DashboardTarget>(QList<DashboardTarget::TargetRef>())),
      internet1Target_(std::make_shared<DashboardTarget>(QList<DashboardTarget::TargetRef>())),
      internet2Target_(std::make_shared<DashboardTarget>(QList<DashboardTarget::TargetRef>())),
      internet3Target_(std::make_shared<DashboardTarget>(QList<DashboardTarget::TargetRef>())),
      networkQualityTester_(std::make_shared<DashboardNetworkQualityTester>()),
      systemInformation_(std::make_unique<SystemInformation>())
{
    // The speed texts' arrows and the status symbols are shipped images.
    ShippedSymbols::registerAll();
}

DashboardViewController::~DashboardViewController()
{
    // Once the view has been placed in a parent widget, that parent deletes it, and a second
    // delete here would be wrong. Only a view that still stands alone is deleted by the
    // controller. The pointer is empty if the view is gone already.
    if (materialBackgroundView_ && !materialBackgroundView_->parentWidget())
        delete materialBackgroundView_.data();
}

QWidget *DashboardViewController::view() const
{
    if (!viewLoaded_) {
        auto *self = const_cast<DashboardViewController *>(this);
        // The flag is set before loading because viewDidLoad starts the quality test, which calls
        // view() again. With the flag still false that inner call would load a second time, and so
        // on without end.
        self->viewLoaded_ = true;
        self->loadView();
        self->viewDidLoad();
    }
    return materialBackgroundView_;
}

void DashboardViewController::setCollectionViewController(KTCollectionViewController *controller)
{
    collectionViewController_ = controller;
}

void DashboardViewController::setSystemInformation(std::unique_ptr<SystemInformation> sampler)
{
    // A null sampler is accepted; refresh then treats the processor load as unknown and shows no
    // accuracy warning.
    systemInformation_ = std::move(sampler);
}

void DashboardViewController::disconnectSparkGraph(KTSparkGraph *graph)
{
    // The slots are visited by address, so the member that holds this graph is itself set to null.
    // refresh, setSharedYmax and populateMonitoredTargets test these members and pass over an
    // empty one.
    for (KTSparkGraph **slot : {&sparkLocalNetwork_, &sparkIsp_, &sparkInternet_[0], &sparkInternet_[1],
                                &sparkInternet_[2], &sparkInternets_})
        if (*slot == graph)
            *slot = nullptr;
}

void DashboardViewController::viewDidLoad()
{
    // Targets come first, because the hover areas registered at the end are built from them. The
    // view flag is already set at this point, so population may register the areas as well;
    // registering replaces them and leaves no duplicates.
    populateMonitoredTargets();
    topDividerView_->setColor(toQColor(Configuration::quaternaryLabelColor()));
    // The images and colours drawn for the look, now and at each change of look.
    LookFollower::follow(materialBackgroundView_, [this] {
        const QColor background = toQColor(Configuration::windowBackgroundColor());
        for (KTFuelGauge *gauge : {gaugeRouterOutSpeed_, gaugeRouterInSpeed_, gaugeMacOutSpeed_, gaugeMacInSpeed_})
            gauge->setBackgroundColor(background);
        // Runs the setters gathered by bindViews, so images and colours that depend on the look
        // are drawn again although none of their sources changed.
        for (const std::function<void()> &apply : lookAppliers_)
            apply();
    });
    // Each shimmer is paired with the line it moves over. With no fades and no pause the effect is
    // a plain sweep. The speed set here is a starting value, which lineImage replaces with the
    // hop's own speed when it starts the effect.
    const QList<QPair<ShimmeringView *, QLabel *>> lines{{shimmerMacToRouter_, lineMacToRouter_},
                                                        {shimmerRouterToIsp_, lineRouterToIsp_},
                                                        {shimmerIspToInternet_, lineIspToInternet_}};
    for (const auto &[shimmer, line] : lines) {
        shimmer->setContentView(line);
        shimmer->setShimmersContinuously(false);
        shimmer->setShimmeringBeginFadeDuration(0);
        shimmer->setShimmeringEndFadeDuration(0);
        shimmer->setShimmeringPauseDuration(0);
        shimmer->setShimmeringSpeed(ConnectionLineShimmerSpeed);
    }
    // The warning picture becomes the content of its shimmer, so refresh can show, hide and
    // animate both through the shimmer alone.
    shimmerAccuracyWarning_->setContentView(accuracyWarning_);
    runNetworkQualityTests();
    registerHoverAreas();
}

void DashboardViewController::registerHoverAreas()
{
    if (!dashboardBackgroundView_)
        return;
    // Areas follow the current targets: replaced at every population.
    dashboardBackgroundView_->removeAllTrackingAreas();
    using List = DashboardBackgroundView::TargetList;
    // An area is registered only when its target exists. After removeAllTrackingAreas a vanished
    // target therefore leaves no area behind.
    if (const std::shared_ptr<MonitoredTarget> mac = macMonitoredTarget())
        dashboardBackgroundView_->addTrackingArea({imageThisMac_, textThisMacName_, textThisMacInSpeed_, textThisMacOutSpeed_},
                                                  HoverAreaIdThisMac, List{mac});
    if (sparkLocalNetwork_ && localNetworkTarget_->monitoredTarget())
        dashboardBackgroundView_->addTrackingArea(
            {lineMacToRouter_, shimmerMacToRouter_, sparkLocalNetwork_, textMacToRouterLatency_, imageMacToRouterStatus_},
            HoverAreaIdMacToRouter, List{localNetworkTarget_->monitoredTarget()});
    if (const std::shared_ptr<MonitoredTarget> router = routerMonitoredTarget())
        dashboardBackgroundView_->addTrackingArea({imageRouter_, textRouterName_, textRouterInSpeed_, textRouterOutSpeed_},
                                                  HoverAreaIdRouter, List{router});
    if (sparkIsp_ && ispTarget_->monitoredTarget())
        dashboardBackgroundView_->addTrackingArea(
            {lineRouterToIsp_, shimmerRouterToIsp_, sparkIsp_, textRouterToIspLatency_, imageRouterToIspStatus_},
            HoverAreaIdRouterToIsp, List{ispTarget_->monitoredTarget()});
    const DashboardTarget::TargetRef e1 = internet1Target_->monitoredTarget();
    const DashboardTarget::TargetRef e2 = internet2Target_->monitoredTarget();
    const DashboardTarget::TargetRef e3 = internet3Target_->monitoredTarget();
    // The joint area needs all three members, since it highlights them together. With one of them
    // missing, only the areas of the remaining endpoints are registered below.
    if (sparkInternets_ && e1 && e2 && e3)
        dashboardBackgroundView_->addTrackingArea(
            {lineIspToInternet_, shimmerIspToInternet_, sparkInternets_, textIspToInternetLatency_, imageIspToInternetStatus_},
            HoverAreaIdInternet, List{e1, e2, e3});
    const QString ids[3] = {HoverAreaIdInternet1, HoverAreaIdInternet2, HoverAreaIdInternet3};
    const DashboardTarget::TargetRef members[3] = {e1, e2, e3};
    // The pointer over one endpoint's name, graph or status picture highlights that endpoint's
    // tile alone, whereas the link before it highlights all three.
    for (int i = 0; i < 3; ++i)
        if (members[i] && sparkInternet_[i])
            dashboardBackgroundView_->addTrackingArea(
                {textInternetEndpointName_[i], sparkInternet_[i], imageInternetStatus_[i]}, ids[i], List{members[i]});
}

std::shared_ptr<DashboardTarget> DashboardViewController::hopFor(const QString &uuidKey) const
{
    // The hop returned is never null, so callers may dereference it. An unknown uuid, or one that
    // belongs to another kind of target, gives a hop whose list holds a single null member; code
    // that uses the member has to test it.
    const std::shared_ptr<MonitoredTarget> found =
        MonitoredTarget::getMonitoredTargetForUuid(Configuration::getString(uuidKey));
    // Only a connection-quality target can be a hop's member.
    DashboardTarget::TargetRef member = std::dynamic_pointer_cast<ConnectionQualityMonitoredTarget>(found);
    return std::make_shared<DashboardTarget>(QList<DashboardTarget::TargetRef>{member});
}

void DashboardViewController::populateMonitoredTargets()
{
    // Everything is looked up anew, so calling this after a reload replaces targets that no longer
    // exist.
    macMonitoredTarget_ = MonitoredTarget::getMacLocalInterface();
    routerMonitoredTarget_ = MonitoredTarget::getInternetGateway();
    localNetworkTarget_ = hopFor(Keys::DashboardLocalNetworkCTUuid);
    ispTarget_ = hopFor(Keys::DashboardISPCTUuid);
    internet1Target_ = hopFor(Keys::DashboardInternet1CTUuid);
    internet2Target_ = hopFor(Keys::DashboardInternet2CTUuid);
    internet3Target_ = hopFor(Keys::DashboardInternet3CTUuid);
    // The combined hop takes its members from the three endpoint hops and so has to be built after
    // them.
    internetTargets_ = std::make_shared<DashboardTarget>(QList<DashboardTarget::TargetRef>{
        internet1Target_->monitoredTarget(), internet2Target_->monitoredTarget(), internet3Target_->monitoredTarget()});

    sparkLinks_.clear();
    const QList<QPair<KTSparkGraph *, DashboardTarget *>> graphs{
        {sparkLocalNetwork_, localNetworkTarget_.get()}, {sparkIsp_, ispTarget_.get()},
        {sparkInternet_[0], internet1Target_.get()},     {sparkInternet_[1], internet2Target_.get()},
        {sparkInternet_[2], internet3Target_.get()}};
    for (const auto &[graph, hop] : graphs) {
        if (!graph)
            continue;
        std::shared_ptr<TargetViewLink> link;
        // A hop without a member gives a null link, and that is passed to the graph too. The graph
        // would otherwise go on referring to the target of the previous population.
        if (const DashboardTarget::TargetRef member = hop->monitoredTarget())
            link = std::make_shared<TargetViewLink>(member);
        sparkLinks_.append(link);
        graph->setMonitoredTarget(link);
    }
    // A DashboardHopLink reads the hop's member only when it is constructed, so each new combined
    // hop needs a new link.
    internetsLink_ = std::make_shared<DashboardHopLink>(internetTargets_);
    if (sparkInternets_)
        sparkInternets_->setDashboardTarget(internetsLink_);
    // The graphs share one vertical scale, worked out in setSharedYmax, so the same height means
    // the same latency on each link.
    for (KTSparkGraph *graph : {sparkLocalNetwork_, sparkIsp_, sparkInternet_[0], sparkInternet_[1], sparkInternet_[2],
                                sparkInternets_})
        if (graph)
            graph->setSharedYmax(true);

    if (viewLoaded_ && dashboardBackgroundView_)
        registerHoverAreas();
    // Announced only after the targets, hops and links are in place, because the bound widgets
    // call the getters during the announcement. The refresh at the end then brings the figures
    // that change with time.
    announce(initialKeys());
    // The computer's name and details are read again after each population.
    emit thisMacNameChanged();
    emit thisMacInfoChanged();
    refresh();
}

// The order of the steps matters. Hops are updated first, as graphs and getters read from them;
// then the common scale, the gauges and the announcements follow. Announcing earlier would put the
// previous figures into the labels.
void DashboardViewController::refresh()
{
    const QList<QPair<DashboardTarget *, KTSparkGraph *>> hops{
        {localNetworkTarget_.get(), sparkLocalNetwork_}, {ispTarget_.get(), sparkIsp_},
        {internet1Target_.get(), sparkInternet_[0]},     {internet2Target_.get(), sparkInternet_[1]},
        {internet3Target_.get(), sparkInternet_[2]},     {internetTargets_.get(), sparkInternets_}};
    for (const auto &[hop, graph] : hops) {
        // A hop with all its members disabled is passed over together with its graph, so neither
        // is updated.
        if (hop->isAllDisabled())
            continue;
        hop->update();
        if (graph)
            graph->update();
    }
    // Has to follow the loop, since the common scale is taken from the graphs.
    setSharedYmax();
    // The gauges take their values from the targets' own series and not from a hop, so they are
    // set here with the colours of the matching speed texts.
    updateFuelGuage(routerMonitoredTarget(), gaugeRouterInSpeed_, gaugeRouterOutSpeed_, routerInColor(),
                    routerOutColor());
    updateFuelGuage(macMonitoredTarget(), gaugeMacInSpeed_, gaugeMacOutSpeed_, thisMacInColor(), thisMacOutColor());
    announce(refreshKeys());
    if (textThisMacInSpeed_)
        textThisMacInSpeed_->setFormattedText(thisMacInSpeed());
    if (textThisMacOutSpeed_)
        textThisMacOutSpeed_->setFormattedText(thisMacOutSpeed());
    if (textRouterInSpeed_)
        textRouterInSpeed_->setFormattedText(routerInSpeed());
    if (textRouterOutSpeed_)
        textRouterOutSpeed_->setFormattedText(routerOutSpeed());
    if (Configuration::getBool(FiguresLogKey))
        logFigures();
    if (shimmerAccuracyWarning_) {
        // A missing sampler is turned into NaN. Any comparison with NaN by less-than is false, so
        // the warning stays hidden instead of appearing for lack of data.
        const double idle = systemInformation_ ? systemInformation_->cpuUsage().idle : std::nan("");
        // No reading (not a number) is no load.
        if (idle < AccuracyWarningIdleMinimum) {
            shimmerAccuracyWarning_->setVisible(true);
            shimmerAccuracyWarning_->setShimmering(true);
        } else {
            shimmerAccuracyWarning_->setVisible(false);
            shimmerAccuracyWarning_->setShimmering(false);
        }
    }
}

void DashboardViewController::logFigures() const
{
    // Per hop: the shown latency, the newest figure and the lost share of the member's recent samples.
    const auto hop = [](const QString &name, const DashboardTarget &target) {
        qint64 lost = 0;
        qint64 count = 0;
        if (const std::shared_ptr<GraphDataArray> series = target.dataArray()) {
            // A negative sample marks a lost one: 1200, -1 and 900 are logged as lost 1/3. The
            // unsmoothed series is read, since smoothing would blend the markers into their
            // neighbours.
            for (const double v : series->latestUnsmoothedDataInRange(0, 10)) {
                ++count;
                lost += v < 0 ? 1 : 0;
            }
        }
        // The shown text is filled in last, so a percent sign in it cannot be taken for a
        // placeholder by a later arg call.
        return QStringLiteral("%1=%2us,lost %3/%4,\"%5\"")
            .arg(name)
            .arg(target.latestLatencyMicroseconds())
            .arg(lost)
            .arg(count)
            .arg(target.latencyText());
    };
    const auto rates = [](const QString &name, const std::shared_ptr<MonitoredTarget> &target) {
        // -1 stands for a missing series, which keeps it apart from a measured rate of 0.
        const auto newest = [](const std::shared_ptr<GraphDataArray> &series) {
            if (!series)
                return qint64(-1);
            return series->latestAsNumber().toLongLong();
        };
        if (!target)
            return name + QStringLiteral("=none");
        return QStringLiteral("%1=%2/%3B/s").arg(name).arg(newest(target->inDataArray())).arg(newest(target->outDataArray()));
    };
    SystemLog::log(QStringLiteral("Dashboard figures: ")
                   + QStringList{hop(QStringLiteral("localNetwork"), *localNetworkTarget_), hop(QStringLiteral("isp"), *ispTarget_),
                                 hop(QStringLiteral("internet1"), *internet1Target_),
                                 hop(QStringLiteral("internet2"), *internet2Target_),
                                 hop(QStringLiteral("internet3"), *internet3Target_),
                                 hop(QStringLiteral("internet"), *internetTargets_),
                                 rates(QStringLiteral("mac"), macMonitoredTarget()),
                                 rates(QStringLiteral("router"), routerMonitoredTarget())}
                         .join(QStringLiteral("; ")));
}

// Only the combined hop is updated; graphs, gauges and labels wait for the next refresh.
void DashboardViewController::backgroundRefresh() { internetTargets_->update(); }

// Asks for a quality test on a slower rhythm than refresh; the call has no effect while one is
// still running.
void DashboardViewController::occasionalRefresh() { runNetworkQualityTests(); }

void DashboardViewController::setSharedYmax()
{
    const KTSparkGraph *graphs[] = {sparkLocalNetwork_, sparkIsp_, sparkInternet_[0], sparkInternet_[1],
                                    sparkInternet_[2], sparkInternets_};
    // The largest automatic scale becomes the limit of each graph: 12000, 30000 and 8000 give
    // 30000 for all. A missing graph counts as 0 and cannot raise the limit.
    qint64 largest = 0;
    for (const KTSparkGraph *graph : graphs)
        largest = std::max(largest, graph ? graph->automaticYmax() : 0);
    for (KTSparkGraph *graph : {sparkLocalNetwork_, sparkIsp_, sparkInternet_[0], sparkInternet_[1], sparkInternet_[2],
                                sparkInternets_})
        if (graph)
            graph->setMaximumMicroseconds(largest);
}

void DashboardViewController::updateFuelGuage(const std::shared_ptr<MonitoredTarget> &target, KTFuelGauge *inGauge,
                                              KTFuelGauge *outGauge, const QColor &inColor, const QColor &outColor)
{
    // Both fractions stay 0 without a target, without a series, without traffic or without a known
    // maximum. The gauges are set in these cases too, so they fall back to empty and do not keep
    // an old reading.
    double inFraction = 0;
    double outFraction = 0;
    if (target) {
        const std::shared_ptr<GraphDataArray> in = target->inDataArray();
        const std::shared_ptr<GraphDataArray> out = target->outDataArray();
        const qint64 inMax = target->inboundMaxBandwidth();
        const qint64 outMax = target->outboundMaxBandwidth();
        const double outLatest = out ? out->latestAsNumber().toDouble() : 0;
        const double inLatest = in ? in->latestAsNumber().toDouble() : 0;
        // The test for a positive maximum prevents a division by zero. A rate of 2500000 against a
        // maximum of 10000000 gives 0.25: setPercentage is handed a fraction, not a number out of
        // 100.
        if (inLatest > 0 && inMax > 0)
            inFraction = inLatest / double(inMax);
        if (outLatest > 0 && outMax > 0)
            outFraction = outLatest / double(outMax);
    }
    if (inGauge) {
        inGauge->setColor(inColor);
        inGauge->setPercentage(inFraction);
    }
    if (outGauge) {
        outGauge->setColor(outColor);
        outGauge->setPercentage(outFraction);
    }
}

// ------------------------------------------------------------ display values

FormattedText DashboardViewController::formattedSpeedText(const std::shared_ptr<MonitoredTarget> &monitoredTarget,
                                                          const std::shared_ptr<GraphDataArray> &dataArray,
                                                          const KTColor &textColor,
                                                          const std::optional<QString> &prefixGlyph)
{
    // There are three results: empty text for a target that is absent, hidden or not ready, "-.-"
    // for a ready target whose series has no figure yet, and otherwise the formatted figure with
    // its arrow.
    if (!monitoredTarget || !monitoredTarget->isVisible() || !monitoredTarget->isReady())
        return FormattedText();
    const QString text = dataArray ? dataArray->latestAsFormattedString() : QString();
    if (text.isEmpty()) {
        FormattedText plain;
        plain.append({QStringLiteral("-.-"), 0.0, false, KTColor(), QString()});
        return plain;
    }
    // The number takes the direction's colour and the size for figures, while the unit is set
    // smaller in the secondary label colour.
    return BandwidthFormatter::attributedString(text, textColor, SpeedTextSize, SpeedSuffixSize, std::nullopt,
                                                prefixGlyph, QString(), Configuration::secondaryLabelColor(),
                                                SpeedTextSize, QStringLiteral("center"));
}

FormattedText DashboardViewController::thisMacInSpeed() const
{
    // The target is fetched once and held, so the readiness test and the series belong to the same
    // object, and a null target is passed on with a null series.
    const std::shared_ptr<MonitoredTarget> target = macMonitoredTarget();
    return formattedSpeedText(target, target ? target->inDataArray() : nullptr, toKTColor(thisMacInColor()),
                              QStringLiteral("arrow.down"));
}

FormattedText DashboardViewController::thisMacOutSpeed() const
{
    const std::shared_ptr<MonitoredTarget> target = macMonitoredTarget();
    return formattedSpeedText(target, target ? target->outDataArray() : nullptr, toKTColor(thisMacOutColor()),
                              QStringLiteral("arrow.up"));
}

FormattedText DashboardViewController::routerInSpeed() const
{
    const std::shared_ptr<MonitoredTarget> target = routerMonitoredTarget();
    return formattedSpeedText(target, target ? target->inDataArray() : nullptr, toKTColor(routerInColor()),
                              QStringLiteral("arrow.down"));
}

FormattedText DashboardViewController::routerOutSpeed() const
{
    const std::shared_ptr<MonitoredTarget> target = routerMonitoredTarget();
    return formattedSpeedText(target, target ? target->outDataArray() : nullptr, toKTColor(routerOutColor()),
                              QStringLiteral("arrow.up"));
}

QColor DashboardViewController::thisMacInColor() const
{
    // Without a target this computer's figures use the text colour, while the router's getters
    // below use the default direction colours. A stored colour that does not decode gives the
    // default direction colour for both nodes.
    return speedColor(macMonitoredTarget(), TargetKeys::DownloadColor, textColor(),
                      Configuration::defaultDownColor());
}

QColor DashboardViewController::thisMacOutColor() const
{
    return speedColor(macMonitoredTarget(), TargetKeys::UploadColor, textColor(),
                      Configuration::defaultUpColor());
}

QColor DashboardViewController::routerInColor() const
{
    return speedColor(routerMonitoredTarget(), TargetKeys::DownloadColor, Configuration::defaultDownColor(),
                      Configuration::defaultDownColor());
}

QColor DashboardViewController::routerOutColor() const
{
    return speedColor(routerMonitoredTarget(), TargetKeys::UploadColor, Configuration::defaultUpColor(),
                      Configuration::defaultUpColor());
}

QImage DashboardViewController::thisMacImage() const { return ThisComputerImageTransformer::transformedValue(); }

QString DashboardViewController::thisMacName() const { return localizedHostName(); }

QString DashboardViewController::thisMacInfo() const
{
    // Either part may be missing. With neither a model nor an address the text is empty, and
    // plainToolTip then produces no tip at all.
    QString text;
    if (const std::optional<QString> model = ThisComputerImageTransformer::modelIdentifier())
        text += QStringLiteral("Model: ") + *model + QLatin1Char('\n');
    const NetworkInformation::ActiveInterfaceInfo info = NetworkInformation::getActiveNetworkInterfaceInfo();
    if (info.ipAddress && !info.ipAddress->isEmpty())
        text += QStringLiteral("IP address: ") + *info.ipAddress;
    return text;
}

QString DashboardViewController::primaryIfName() const { return NetworkInfo::getActiveNetworkInterfaceFriendlyName(); }

namespace {
// Holds a replacement for the interface type query, shared by all controllers of the process. It
// is empty at first, and while it is empty primaryIfImage asks NetworkInfo.
std::function<QString()> &activeInterfaceTypeSource()
{
    static std::function<QString()> source;
    return source;
}
} // namespace

void DashboardViewController::setActiveInterfaceTypeSource(std::function<QString()> source)
{
    // Setting an empty function goes back to NetworkInfo. No signal is sent here, so the picture
    // follows when primaryIfImage is next announced by a population or redrawn for a new look.
    activeInterfaceTypeSource() = std::move(source);
}

QImage DashboardViewController::primaryIfImage() const
{
    const QColor colour = toQColor(Configuration::controlTextColor());
    const std::function<QString()> &source = activeInterfaceTypeSource();
    const QString type = source ? source() : NetworkInfo::getActiveNetworkInterfaceType();
    // The type is compared exactly; anything else, an empty type included, shows the ethernet
    // symbol.
    if (type == QLatin1String("IEEE80211"))
        return ImageAdditions::templateImage(QStringLiteral("wifi"), colour, QSize(16, 16), 2.0);
    return ImageAdditions::templateImage(QStringLiteral("icon_dashboard_ethernet"), colour, QSize(16, 16), 2.0);
}

QString DashboardViewController::routerName() const
{
    // The tests run from the most specific reason to the least: an unreachable router says so even
    // when it is also hidden or not ready. A null router passes the first two tests and ends at
    // "(not ready)", so the last line has a router to ask.
    const std::shared_ptr<MonitoredTarget> router = routerMonitoredTarget();
    if (router && router->isUnreachable())
        return QStringLiteral("(not reachable)");
    if (router && !router->isVisible())
        return QStringLiteral("(not visible)");
    if (!router || !router->isReady())
        return QStringLiteral("(not ready)");
    return router->description();
}

QString DashboardViewController::routerAddress() const
{
    // The address comes from the near end of the hop's measurement, not from the router's own
    // target, so it can be known while routerName still shows a reason in brackets.
    const QString address = localNetworkTarget_->firstMonitorAddress();
    return address.isEmpty() ? QStringLiteral("(unknown IP address)") : QStringLiteral("IP address: ") + address;
}

QString DashboardViewController::ispAddress() const
{
    // The provider is the far end of its hop, hence the second address here and the first one in
    // routerAddress.
    const QString address = ispTarget_->secondMonitorAddress();
    return address.isEmpty() ? QStringLiteral("(unknown IP address)") : QStringLiteral("IP address: ") + address;
}

// One use defines three getters: the prefix isp with ispTarget_ gives ispLatency, ispColor and
// ispStatusImage. The hop is dereferenced without a test, which holds because the constructor
// fills the six hop members with empty hops and population replaces them with new ones, never with
// null.
#define DASHBOARD_HOP_VALUES(prefix, hop)                                                                              \
    QString DashboardViewController::prefix##Latency() const { return hop->latencyText(); }                           \
    QColor DashboardViewController::prefix##Color() const { return toQColor(hop->color()); }                          \
    QImage DashboardViewController::prefix##StatusImage() const { return statusImageOf(*hop); }

DASHBOARD_HOP_VALUES(localNetwork, localNetworkTarget_)
DASHBOARD_HOP_VALUES(isp, ispTarget_)
DASHBOARD_HOP_VALUES(internet, internetTargets_)
DASHBOARD_HOP_VALUES(internet1, internet1Target_)
DASHBOARD_HOP_VALUES(internet2, internet2Target_)
DASHBOARD_HOP_VALUES(internet3, internet3Target_)
#undef DASHBOARD_HOP_VALUES

QString DashboardViewController::localNetworkStatus() const { return localNetworkTarget_->status(); }
QString DashboardViewController::ispStatus() const { return ispTarget_->status(); }
QString DashboardViewController::internetStatus() const { return internetTargets_->status(); }
QString DashboardViewController::localNetworkDetailedDescription() const
{
    return localNetworkTarget_->detailedDescription();
}
QString DashboardViewController::ispDetailedDescription() const { return ispTarget_->detailedDescription(); }
QString DashboardViewController::internetDetailedDescription() const { return internetTargets_->detailedDescription(); }
// A hop without a short name gives an empty label.
QString DashboardViewController::internet1ShortName() const { return internet1Target_->shortName().value_or(QString()); }
QString DashboardViewController::internet2ShortName() const { return internet2Target_->shortName().value_or(QString()); }
QString DashboardViewController::internet3ShortName() const { return internet3Target_->shortName().value_or(QString()); }

namespace {
bool linkHealthy(const DashboardTarget &hop)
{
    // A hop without a member counts as healthy, so a missing target alone does not keep its link
    // from shimmering.
    const DashboardTarget::TargetRef member = hop.monitoredTarget();
    return !member || (!member->isUnreachable() && !member->hasError());
}

QImage lineImage(ShimmeringView *shimmer, const DashboardTarget &speedFrom, bool healthy)
{
    // Asking for the line's image has a side effect: for a healthy link, with the effect switched
    // on in the settings, it takes the speed from the hop and starts the shimmer. As refresh
    // announces the line images each time, the effect is started again with a current speed.
    if (shimmer && healthy && Configuration::getBool(Keys::DashboardShimmerEffect)) {
        shimmer->setShimmeringSpeed(speedFrom.shimmerSpeed());
        shimmer->setShimmering(true);
    }
    // The image is the same whether or not the link is healthy; trouble shows in the missing
    // movement.
    return ImageAdditions::templateImage(DashboardViewController::IconImages::connectionLine,
                                         ViewPalette::secondaryLabelColor(), QSize(64, 4), 2.0);
}
} // namespace

QImage DashboardViewController::localNetworkLineImage()
{
    return lineImage(shimmerMacToRouter_, *localNetworkTarget_, linkHealthy(*localNetworkTarget_));
}

QImage DashboardViewController::ispLineImage() { return lineImage(shimmerRouterToIsp_, *ispTarget_, linkHealthy(*ispTarget_)); }

QImage DashboardViewController::internetLineImage()
{
    // One reachable member and one member without an error are enough to move the line, so a
    // single failing endpoint does not stop it. Without any member both flags stay false and the
    // line rests, unlike a single hop in linkHealthy.
    bool reachable = false;
    bool working = false;
    for (const DashboardTarget *hop : {internet1Target_.get(), internet2Target_.get(), internet3Target_.get()})
        if (const DashboardTarget::TargetRef member = hop->monitoredTarget()) {
            reachable = reachable || !member->isUnreachable();
            working = working || !member->hasError();
        }
    return lineImage(shimmerIspToInternet_, *internetTargets_, reachable && working);
}

QImage DashboardViewController::accuracyWarningImage() const
{
    // The red is adapted to the window background for contrast, so its result depends on the look
    // and has to be worked out again when that changes.
    const QColor red = ViewPalette::legibleOn(QColor(255, 59, 48), ViewPalette::windowBackgroundColor(),
                                              ViewPalette::MinimumGraphicContrast);
    return ImageAdditions::templateImage(IconGlyphs::accuracyWarning, red, QSize(16, 16), 2.0);
}

void DashboardViewController::setShowTopDivider(bool show)
{
    showTopDivider_ = show;
    // Hiding is done by colour: a transparent divider still takes up its one-pixel row, so the
    // content below does not move.
    if (topDividerView_)
        topDividerView_->setColor(show ? toQColor(Configuration::quaternaryLabelColor()) : QColor(Qt::transparent));
}

void DashboardViewController::setMouseCanMoveWindow(bool canMove)
{
    if (materialBackgroundView_)
        materialBackgroundView_->setMouseCanMoveWindow(canMove);
}

void DashboardViewController::setInternetDetailsHidden(bool hidden)
{
    // Setting the same value again sends no signal, so a listener that writes the value back does
    // not start a loop.
    if (internetDetailsHidden_ == hidden)
        return;
    internetDetailsHidden_ = hidden;
    emit internetDetailsHiddenChanged();
}

void DashboardViewController::setIsNetworkQualityTestRunning(bool running)
{
    // Besides driving the signal, this flag is what runNetworkQualityTests checks to allow one run
    // at a time.
    if (isNetworkQualityTestRunning_ == running)
        return;
    isNetworkQualityTestRunning_ = running;
    emit isNetworkQualityTestRunningChanged();
}

// ------------------------------------------------------ network-quality test

FormattedText DashboardViewController::networkQualitySpeedText(double bitsPerSecond, const QColor &color,
                                                               const QString &glyph)
{
    // The measured throughput is in bits per second and the formatter expects bytes: 80000000 bits
    // become 10000000 bytes. The stored unit choice then decides how that is shown, as for the
    // other speeds.
    const double bytesPerSecond = bitsPerSecond / 8;
    const BandwidthFormatter::BandwidthUnits units =
        BandwidthFormatter::bandwidthUnitsForStoredChoice(Configuration::getInteger(Keys::GraphUnits));
    const QString number =
        BandwidthFormatter::numberAsFormattedString(bytesPerSecond, BandwidthFormatter::NumberFormats::Rate1024, units);
    return BandwidthFormatter::attributedString(number, toKTColor(color), SpeedTextSize, SpeedSuffixSize, std::nullopt,
                                                glyph, QStringLiteral(" Max"), Configuration::secondaryLabelColor(),
                                                SpeedTextSize, QStringLiteral("center"));
}

QString DashboardViewController::networkQualityResultText() const
{
    // The text is taken from the labels, so it says exactly what the panel shows. The arrow sits
    // in a label's text as a placeholder character, which is removed to leave plain words.
    const auto plain = [](const FormattedTextLabel *label) {
        QString text = label ? label->text() : QString();
        text.remove(QChar(FormattedText::GlyphCharacter));
        return text.trimmed();
    };
    const QString up = plain(textIspMaxUpload_);
    const QString down = plain(textIspMaxDownload_);
    // An empty download label means that the upload label holds a message such as "Error" or "Not
    // set up", or nothing. That text is then returned alone, without the download and upload
    // wording.
    return down.isEmpty() ? up : QStringLiteral("Download %1, upload %2").arg(down, up);
}

void DashboardViewController::runNetworkQualityTests()
{
    // Each accepted call ends in one of three ways: the test is disabled, it is not set up, or a
    // result arrives. In each of them the flag is cleared and networkQualityTestFinished is sent;
    // a path that left the flag set would block later tests.
    if (isNetworkQualityTestRunning_)
        return;
    // Raised before view() is called. If the view is not loaded yet, loading it calls this method
    // from viewDidLoad, and the guard above sends that inner call back. Otherwise two tests would
    // start.
    setIsNetworkQualityTestRunning(true);
    (void)view();
    if (!Configuration::getBool(Keys::DashboardPeriodicNetworkQualityEnabled)) {
        // Queued although there is nothing to wait for: labels, flag and the finished signal
        // change after this call has returned, just as they do after a real measurement.
        QMetaObject::invokeMethod(
            this,
            [this] {
                textIspNetworkQualityLabel_->setText(QString());
                textIspMaxUpload_->setText(QString());
                textIspMaxDownload_->setText(QString());
                updateNetworkQualityLastRunTimeTooltips();
                progressIspCalculatingNetworkQuality_->setVisible(false);
                Configuration::set(Keys::DashboardPeriodicNetworkQualityResult, QVariant());
                // With 0 as the last run, the due test further down succeeds as soon as the
                // setting is switched on again, so old results do not delay a new measurement.
                Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, 0.0);
                setIsNetworkQualityTestRunning(false);
                emit networkQualityTestFinished();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!DashboardNetworkQualityTester::isConfigured()) {
        // Nothing to measure against: say so instead of running a tool that can only fail.
        QMetaObject::invokeMethod(
            this,
            [this] {
                textIspNetworkQualityLabel_->setText(QStringLiteral("Internet Speed"));
                textIspMaxUpload_->setText(QStringLiteral("Not set up"));
                textIspMaxDownload_->setText(QString());
                progressIspCalculatingNetworkQuality_->setVisible(false);
                const QString hint = DashboardNetworkQualityTester::notConfiguredHint();
                // The element type is spelled out because the labels are of different classes, and
                // an initializer list needs one common type.
                for (QWidget *w : std::initializer_list<QWidget *>{textIspNetworkQualityLabel_, textIspMaxUpload_,
                                                                    textIspMaxDownload_})
                    w->setToolTip(hint);
                setIsNetworkQualityTestRunning(false);
                emit networkQualityTestFinished();
            },
            Qt::QueuedConnection);
        return;
    }
    textIspNetworkQualityLabel_->setText(QStringLiteral("Internet Speed"));
    // Times are seconds since the epoch and the frequency is in minutes: with 60 minutes and a
    // last run at 10000, a measurement is due after 13600.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const double lastRun = Configuration::getDouble(Keys::DashboardPeriodicNetworkQualityLastRunTime);
    // This decides only what is shown. The tester is run below in either case, and when no
    // measurement is due the previous figures stay on view without a progress bar.
    if (now > lastRun + double(DashboardNetworkQualityTester::frequencyMinutes() * 60)) {
        progressIspCalculatingNetworkQuality_->setVisible(true);
        textIspMaxUpload_->setText(QString());
        textIspMaxDownload_->setText(QStringLiteral("Calculating ..."));
    }
    // The tool may take minutes: it runs on the pool, the result comes back here.
    const std::shared_ptr<DashboardNetworkQualityTester> tester = networkQualityTester_;
    const QPointer<DashboardViewController> self(this);
    // The lambda shares ownership of the tester, so deleting the controller during a run does not
    // pull the tester away. The controller is only watched through a QPointer and may be gone when
    // the run ends.
    DispatchQueue::globalAsync([tester, self] {
        bool success = false;
        bool hasError = false;
        {
            const DispatchQueue::BlockingScope waiting;
            // The callback writes to local variables by reference, so it has to be called before
            // run returns. The two flags are read right after this block.
            tester->run([&](bool ok, const std::optional<NetworkQualityTesterError> &error) {
                success = ok;
                hasError = error.has_value();
            });
        }
        // The figures are copied out here as plain values, so the main queue gets its own copies
        // and does not have to read the tester.
        std::optional<double> upload;
        std::optional<double> download;
        if (const std::optional<NetworkQualityResult> result = tester->networkQualityResult()) {
            upload = result->ul_throughput;
            download = result->dl_throughput;
        }
        // The pointer is tested inside the main queue's block, on the thread where widgets live.
        // Tested on the pool, the controller could still be deleted between the test and the call.
        DispatchQueue::mainAsync([self, success, hasError, upload, download] {
            if (self)
                self->showNetworkQualityResult(success, hasError, upload, download);
        });
    });
}

void DashboardViewController::showNetworkQualityResult(bool success, bool hasError, const std::optional<double> &upload,
                                                       const std::optional<double> &download)
{
    progressIspCalculatingNetworkQuality_->setVisible(false);
    updateNetworkQualityLastRunTimeTooltips();
    // A reported error wins even when success is also set. The message goes into the upload label
    // and the download label is emptied, which is the form networkQualityResultText recognises.
    if (hasError || !success) {
        textIspMaxUpload_->setText(QStringLiteral("Error"));
        textIspMaxDownload_->setText(QString());
    } else if (upload && download) {
        // The provider has no direction colours of its own, so its maxima use those of the router
        // node beside it.
        textIspMaxUpload_->setFormattedText(networkQualitySpeedText(*upload, routerOutColor(), QStringLiteral("arrow.up")));
        textIspMaxDownload_->setFormattedText(
            networkQualitySpeedText(*download, routerInColor(), QStringLiteral("arrow.down")));
    }
    // The flag is cleared before the signal goes out, so a listener may start the next test
    // straight from its handler.
    setIsNetworkQualityTestRunning(false);
    emit networkQualityTestFinished();
}

void DashboardViewController::updateNetworkQualityLastRunTimeTooltips()
{
    const double lastRun = Configuration::getDouble(Keys::DashboardPeriodicNetworkQualityLastRunTime);
    QString tip = QStringLiteral("Last Run: never");
    // A last run of 0 stands for never, which is also the value written when the periodic test is
    // switched off. Other values are seconds with a fraction: 1.5 becomes 1500 milliseconds.
    if (lastRun != 0) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(lastRun * 1000.0));
        const QLocale locale;
        tip = QStringLiteral("Last Run: ") + MediumDate::toString(when.date(), locale) + QLatin1Char(' ')
              + locale.toString(when.time(), QLocale::ShortFormat);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{textIspNetworkQualityLabel_, textIspMaxUpload_, textIspMaxDownload_})
        w->setToolTip(tip);
}

// ----------------------------------------------------------------- the view

namespace {
// Tool tips show plain text: texts from devices are never read as markup.
QString plainToolTip(const QString &text)
{
    // An empty text has to stay empty, because Qt shows no tip for it, whereas an empty paragraph
    // would still count as a text.
    if (text.isEmpty())
        return QString();
    // The text is escaped first and the line breaks are put in afterwards; the other way round the
    // breaks would be escaped too and appear as characters. The style keeps long lines from
    // wrapping.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
           + QStringLiteral("</p>");
}

void setTextColour(QWidget *w, const QColor &colour)
{
    // Starts from the widget's own palette, so only the text colour differs. The colour is made
    // legible against the window background first, as a hop's colour may be too close to it.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, ViewPalette::legibleOn(colour, ViewPalette::windowBackgroundColor()));
    w->setPalette(p);
}

// The narrowest a node column is, whatever its texts.
constexpr int NodeWidth = 84;
// The width of each endpoint's own latency graph.
constexpr int EndpointGraphWidth = 28;

KTSparkGraph *sparkGraph(QWidget *parent, int width, int height)
{
    auto *graph = new KTSparkGraph(parent);
    // The width is only a minimum, so a link's graph grows with its column, while the height is
    // fixed. The endpoint graphs get their fixed width in loadView.
    graph->setMinimumSize(width, height);
    graph->setFixedHeight(height);
    return graph;
}

KTFuelGauge *fuelGauge(QWidget *parent)
{
    auto *gauge = new KTFuelGauge(parent);
    gauge->setFixedHeight(3);
    return gauge;
}

QImage nodeImage(const QString &name)
{
    // The picture is drawn in the current control text colour and does not follow a later change
    // by itself; bindViews keeps a setter that draws it again.
    return ImageAdditions::templateImage(name, toQColor(Configuration::controlTextColor()), QSize(32, 32), 2.0);
}
} // namespace

void DashboardViewController::loadView()
{
    // The root has no parent here. Whoever places it in a window takes over its deletion; until
    // then the destructor of the controller is responsible.
    auto *root = new MaterialBackgroundView();
    root->setObjectName(QStringLiteral("DashboardView"));
    materialBackgroundView_ = root;
    root->setFixedHeight(132);
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    topDividerView_ = new DividerView(root);
    topDividerView_->setFixedHeight(1);
    rootLayout->addWidget(topDividerView_);
    dashboardBackgroundView_ = new DashboardBackgroundView(root);
    rootLayout->addWidget(dashboardBackgroundView_, 1);
    QWidget *panel = dashboardBackgroundView_;

    // Tight margins and gaps: the links between the nodes get the room.
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(1);

    // The nodes are as wide as their figures need at the panel's fonts: a
    // speed up to "999.9" of the widest unit, and the provider's network
    // quality maxima and title. Names longer than that are cut (see plainLabel).
    const auto speedWidth = [&](const QString &suffix) {
        // The width is measured on a sample label that never appears, with the same font, sizes
        // and arrow as the real figures. The widest of the four units decides, so a node does not
        // change its width when the unit changes.
        FormattedTextLabel sample;
        sample.setFont(panelFont(sample.font()));
        int widest = 0;
        for (const char *unit : {"999.9 MB/s", "999.9 Mb/s", "999.9 KB/s", "999.9 Kb/s"}) {
            sample.setFormattedText(BandwidthFormatter::attributedString(
                QString::fromLatin1(unit), KTColor(), SpeedTextSize, SpeedSuffixSize, std::nullopt,
                QStringLiteral("arrow.down"), suffix, KTColor(), SpeedTextSize, QStringLiteral("center")));
            widest = std::max(widest, sample.sizeHint().width());
        }
        return widest;
    };
    // NodeWidth is the lower limit: a measured width of 97 is used as it is, one of 70 becomes 84.
    const int speedNodeWidth = std::max(NodeWidth, speedWidth(QString()));
    const int ispNodeWidth = std::max(
        {NodeWidth, speedWidth(QStringLiteral(" Max")),
         QFontMetrics(panelFont(panel->font(), 9, true)).horizontalAdvance(QStringLiteral("Internet Speed")) + 2});

    // Creates the node's picture, stores it in the caller's pointer and returns the column for
    // further rows. The holder's fixed width keeps a long name from widening the node. Nodes and
    // links join the row in the order of the calls, so the calls below give the order from left to
    // right.
    const auto nodeColumn = [&](QLabel *&image, int width) {
        auto *column = new QVBoxLayout();
        column->setSpacing(1);
        image = imageLabel(panel, 30);
        column->addWidget(image, 0, Qt::AlignHCenter);
        auto *holder = new QWidget(panel);
        holder->setFixedWidth(width);
        holder->setLayout(column);
        column->setContentsMargins(0, 0, 0, 0);
        row->addWidget(holder);
        return column;
    };
    // Download stands above upload, each with its gauge directly below. The pointers are passed by
    // reference, so one helper fills the members of both this computer and the router.
    const auto speedRows = [&](QVBoxLayout *column, FormattedTextLabel *&in, KTFuelGauge *&inGauge,
                               FormattedTextLabel *&out, KTFuelGauge *&outGauge) {
        in = new FormattedTextLabel(panel);
        in->setFont(panelFont(in->font()));
        inGauge = fuelGauge(panel);
        out = new FormattedTextLabel(panel);
        out->setFont(panelFont(out->font()));
        outGauge = fuelGauge(panel);
        column->addWidget(in);
        column->addWidget(inGauge);
        column->addWidget(out);
        column->addWidget(outGauge);
    };
    const auto linkColumn = [&](ElidingLabel *&latency, ShimmeringView *&shimmer, QLabel *&line, KTSparkGraph *&spark,
                                QLabel *&statusImage, ElidingLabel *&status) {
        auto *column = new QVBoxLayout();
        column->setSpacing(2);
        // The stretches at the top and the bottom keep the link's parts together in the middle of
        // the strip's height.
        column->addStretch(1);
        latency = plainLabel(panel, 9, true);
        column->addWidget(latency);
        shimmer = new ShimmeringView(panel);
        shimmer->setFixedHeight(6);
        // The line is a child of its shimmer, and viewDidLoad later makes it the shimmer's
        // content. Scaled contents let the small line image fill whatever width the link gets.
        line = new QLabel(shimmer);
        line->setScaledContents(true);
        column->addWidget(shimmer);
        spark = sparkGraph(panel, 40, 22);
        column->addWidget(spark);
        auto *statusRow = new QHBoxLayout();
        statusRow->setSpacing(2);
        statusImage = imageLabel(panel, 14);
        statusRow->addWidget(statusImage);
        status = plainLabel(panel, 9);
        status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        statusRow->addWidget(status, 1);
        column->addLayout(statusRow);
        column->addStretch(1);
        // The links share what the nodes leave of the window's width: their
        // texts never widen the panel past it (they are cut instead).
        for (QLabel *text : {static_cast<QLabel *>(latency), static_cast<QLabel *>(status)})
            text->setSizePolicy(QSizePolicy::Ignored, text->sizePolicy().verticalPolicy());
        // Only the links have a stretch factor in this row, so spare width goes to them in equal
        // parts and the nodes keep their fixed width.
        row->addLayout(column, 1);
        return column;
    };

    // This computer.
    QVBoxLayout *mac = nodeColumn(imageThisMac_, speedNodeWidth);
    textThisMacName_ = plainLabel(panel, 10, true);
    mac->addWidget(textThisMacName_);
    speedRows(mac, textThisMacInSpeed_, gaugeMacInSpeed_, textThisMacOutSpeed_, gaugeMacOutSpeed_);
    mac->addStretch(1);

    // This computer to the router, with the interface it goes through.
    QVBoxLayout *link1 = linkColumn(textMacToRouterLatency_, shimmerMacToRouter_, lineMacToRouter_, sparkLocalNetwork_,
                                    imageMacToRouterStatus_, textMacToRouterStatus_);
    auto *ifRow = new QHBoxLayout();
    ifRow->setSpacing(1);
    ifRow->addStretch(1);
    imagePrimaryIf_ = imageLabel(panel, 12);
    ifRow->addWidget(imagePrimaryIf_);
    textPrimaryIfName_ = plainLabel(panel, 9);
    // Preferred allows the name to become narrower than its full text when the link is short,
    // while the stretches on both sides keep picture and name centred.
    textPrimaryIfName_->setSizePolicy(QSizePolicy::Preferred, textPrimaryIfName_->sizePolicy().verticalPolicy());
    ifRow->addWidget(textPrimaryIfName_);
    ifRow->addStretch(1);
    // Index 0 of the link's column is the leading stretch, so index 1 puts the interface row
    // directly above the latency.
    link1->insertLayout(1, ifRow);

    // The router.
    QVBoxLayout *router = nodeColumn(imageRouter_, speedNodeWidth);
    textRouterName_ = plainLabel(panel, 10, true);
    router->addWidget(textRouterName_);
    speedRows(router, textRouterInSpeed_, gaugeRouterInSpeed_, textRouterOutSpeed_, gaugeRouterOutSpeed_);
    router->addStretch(1);

    linkColumn(textRouterToIspLatency_, shimmerRouterToIsp_, lineRouterToIsp_, sparkIsp_, imageRouterToIspStatus_,
               textRouterToIspStatus_);

    // The provider, with the network-quality maxima.
    QVBoxLayout *isp = nodeColumn(imageIsp_, ispNodeWidth);
    textIspNetworkQualityLabel_ = plainLabel(panel, 9, true);
    isp->addWidget(textIspNetworkQualityLabel_);
    textIspMaxDownload_ = new FormattedTextLabel(panel);
    textIspMaxDownload_->setFont(panelFont(textIspMaxDownload_->font()));
    isp->addWidget(textIspMaxDownload_);
    textIspMaxUpload_ = new FormattedTextLabel(panel);
    textIspMaxUpload_->setFont(panelFont(textIspMaxUpload_->font()));
    isp->addWidget(textIspMaxUpload_);
    progressIspCalculatingNetworkQuality_ = new QProgressBar(panel);
    // An empty range from 0 to 0 makes Qt show a busy indicator, as the duration of a measurement
    // is not known in advance.
    progressIspCalculatingNetworkQuality_->setRange(0, 0);
    progressIspCalculatingNetworkQuality_->setTextVisible(false);
    progressIspCalculatingNetworkQuality_->setFixedHeight(4);
    progressIspCalculatingNetworkQuality_->setVisible(false);
    isp->addWidget(progressIspCalculatingNetworkQuality_);
    isp->addStretch(1);

    linkColumn(textIspToInternetLatency_, shimmerIspToInternet_, lineIspToInternet_, sparkInternets_,
               imageIspToInternetStatus_, textIspToInternetStatus_);

    // The three Internet endpoints and the accuracy warning.
    // Wide enough for the default endpoints' names and a latency up to
    // "999.9 ms" beside them; other names are cut.
    const QFontMetrics endpointName(panelFont(panel->font(), 9));
    const QFontMetrics endpointLatency(panelFont(panel->font(), 9, true));
    int nameWidth = 0;
    for (const DefaultInternetEndpoints::Endpoint &endpoint : DefaultInternetEndpoints::table())
        nameWidth = std::max(nameWidth, endpointName.horizontalAdvance(endpoint.name) + 1);
    const int latencyWidth = endpointLatency.horizontalAdvance(QStringLiteral("999.9 ms")) + 1;
    auto *endpointsHolder = new QWidget(panel);
    // The sum follows the parts of a row: status picture 14, gap 2, name, gap 2, latency, gap 2,
    // graph 28. A name of 60 and a latency of 50 give 158. A change to the row's spacing or
    // picture size has to be repeated here.
    endpointsHolder->setFixedWidth(14 + 2 + nameWidth + 2 + latencyWidth + 2 + EndpointGraphWidth);
    auto *endpoints = new QVBoxLayout(endpointsHolder);
    endpoints->setContentsMargins(0, 0, 0, 0);
    endpoints->setSpacing(2);
    auto *header = new QHBoxLayout();
    ElidingLabel *internet = plainLabel(endpointsHolder, 10, true);
    internet->setText(QStringLiteral("Internet"));
    internet->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(internet, 1);
    shimmerAccuracyWarning_ = new ShimmeringView(endpointsHolder);
    shimmerAccuracyWarning_->setFixedSize(16, 16);
    accuracyWarning_ = imageLabel(shimmerAccuracyWarning_, 16);
    accuracyWarning_->setToolTip(
        plainToolTip(QStringLiteral("The processor is busy: latency figures may be less accurate.")));
    // Hidden until refresh finds the processor idle below the limit.
    shimmerAccuracyWarning_->setVisible(false);
    header->addWidget(shimmerAccuracyWarning_);
    endpoints->addLayout(header);
    // The index ties the widgets together: entry i of each array belongs to the same endpoint hop,
    // which bindViews, refresh and registerHoverAreas rely on.
    for (int i = 0; i < 3; ++i) {
        auto *line = new QHBoxLayout();
        line->setSpacing(2);
        imageInternetStatus_[i] = imageLabel(endpointsHolder, 14);
        line->addWidget(imageInternetStatus_[i]);
        textInternetEndpointName_[i] = plainLabel(endpointsHolder, 9);
        textInternetEndpointName_[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The small minimum lets a long name give way, so the latency and the graph keep their
        // places.
        textInternetEndpointName_[i]->setMinimumWidth(10);
        line->addWidget(textInternetEndpointName_[i], 1);
        textInternetLatency_[i] = plainLabel(endpointsHolder, 9, true);
        textInternetLatency_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // As wide as its figure, up to "999.9 ms": a short figure leaves the name more room.
        textInternetLatency_[i]->setSizePolicy(QSizePolicy::Minimum, textInternetLatency_[i]->sizePolicy().verticalPolicy());
        textInternetLatency_[i]->setMaximumWidth(latencyWidth);
        line->addWidget(textInternetLatency_[i]);
        sparkInternet_[i] = sparkGraph(endpointsHolder, EndpointGraphWidth, 16);
        sparkInternet_[i]->setFixedWidth(EndpointGraphWidth);
        line->addWidget(sparkInternet_[i]);
        endpoints->addLayout(line);
    }
    endpoints->addStretch(1);
    row->addWidget(endpointsHolder);

    // Binding comes last because bind runs each setter at once, and the setters use the widgets
    // created above without testing them.
    bindViews();
    root->resize(600, root->height());
}

void DashboardViewController::bindViews()
{
    using C = DashboardViewController;
    // Each view is set now, when its source changes and when the look changes.
    lookAppliers_.clear();
    // Does three things with a setter: connects it to the signal, runs it once for the first
    // display and keeps it for changes of look. Sender and receiver are both the controller, so
    // the connections end with it.
    const auto bind = [this](auto signal, auto apply) {
        connect(this, signal, this, apply);
        apply();
        lookAppliers_.push_back(apply);
    };
    // The router and provider pictures have no property and so no change signal; the look is their
    // only reason to be redrawn.
    lookAppliers_.push_back([this] {
        setImage(imageRouter_, nodeImage(QStringLiteral("icon_dashboard_router")));
        setImage(imageIsp_, nodeImage(QStringLiteral("icon_dashboard_isp")));
    });
    // This entry did not go through bind, so its first run has to be made by hand.
    lookAppliers_.back()();
    bind(&C::thisMacImageChanged, [this] {
        const QImage image = thisMacImage();
        setImage(imageThisMac_, image);
        // The description stored in the image is passed on to assistive tools, which cannot read
        // the picture itself.
        imageThisMac_->setAccessibleDescription(image.text(QStringLiteral("Description")));
    });
    bind(&C::thisMacNameChanged, [this] { textThisMacName_->setText(thisMacName()); });
    bind(&C::thisMacInfoChanged, [this] {
        // Picture and name get the same tip, so it does not matter which of the two the pointer
        // rests on.
        const QString tip = plainToolTip(thisMacInfo());
        imageThisMac_->setToolTip(tip);
        textThisMacName_->setToolTip(tip);
    });
    bind(&C::primaryIfNameChanged, [this] { textPrimaryIfName_->setText(primaryIfName()); });
    bind(&C::primaryIfImageChanged, [this] { setImage(imagePrimaryIf_, primaryIfImage()); });
    bind(&C::routerNameChanged, [this] { textRouterName_->setText(routerName()); });
    // The addresses are the nodes' tool tips.
    bind(&C::routerAddressChanged, [this] {
        const QString tip = plainToolTip(routerAddress());
        imageRouter_->setToolTip(tip);
        textRouterName_->setToolTip(tip);
    });
    bind(&C::ispAddressChanged, [this] { imageIsp_->setToolTip(plainToolTip(ispAddress())); });

    // Pointers to members let one loop bind six hops that differ only in their names. Signals,
    // getters and labels in one row have to belong to the same hop, and the compiler cannot notice
    // a mix-up, as their types are equal.
    struct HopViews {
        void (C::*latencyChanged)();
        QString (C::*latency)() const;
        void (C::*colorChanged)();
        QColor (C::*color)() const;
        void (C::*statusImageChanged)();
        QImage (C::*statusImage)() const;
        ElidingLabel *latencyLabel;
        QLabel *statusImageLabel;
    };
    const HopViews hops[] = {
        {&C::localNetworkLatencyChanged, &C::localNetworkLatency, &C::localNetworkColorChanged, &C::localNetworkColor,
         &C::localNetworkStatusImageChanged, &C::localNetworkStatusImage, textMacToRouterLatency_, imageMacToRouterStatus_},
        {&C::ispLatencyChanged, &C::ispLatency, &C::ispColorChanged, &C::ispColor, &C::ispStatusImageChanged,
         &C::ispStatusImage, textRouterToIspLatency_, imageRouterToIspStatus_},
        {&C::internetLatencyChanged, &C::internetLatency, &C::internetColorChanged, &C::internetColor,
         &C::internetStatusImageChanged, &C::internetStatusImage, textIspToInternetLatency_, imageIspToInternetStatus_},
        {&C::internet1LatencyChanged, &C::internet1Latency, &C::internet1ColorChanged, &C::internet1Color,
         &C::internet1StatusImageChanged, &C::internet1StatusImage, textInternetLatency_[0], imageInternetStatus_[0]},
        {&C::internet2LatencyChanged, &C::internet2Latency, &C::internet2ColorChanged, &C::internet2Color,
         &C::internet2StatusImageChanged, &C::internet2StatusImage, textInternetLatency_[1], imageInternetStatus_[1]},
        {&C::internet3LatencyChanged, &C::internet3Latency, &C::internet3ColorChanged, &C::internet3Color,
         &C::internet3StatusImageChanged, &C::internet3StatusImage, textInternetLatency_[2], imageInternetStatus_[2]},
    };
    for (const HopViews &hop : hops) {
        // The labels are copied into local pointers and the getters into the lambdas. The lambdas
        // live on in the connections and in lookAppliers_, long after this array is gone, so they
        // must not refer to it.
        ElidingLabel *latency = hop.latencyLabel;
        QLabel *statusImage = hop.statusImageLabel;
        bind(hop.latencyChanged, [this, latency, getter = hop.latency] { latency->setText((this->*getter)()); });
        // Binding the colour also keeps it for changes of look, which is needed because
        // setTextColour adapts it to the background in force at that time.
        bind(hop.colorChanged, [this, latency, getter = hop.color] { setTextColour(latency, (this->*getter)()); });
        bind(hop.statusImageChanged, [this, statusImage, getter = hop.statusImage] { setImage(statusImage, (this->*getter)()); });
    }
    bind(&C::localNetworkStatusChanged, [this] { textMacToRouterStatus_->setText(localNetworkStatus()); });
    bind(&C::ispStatusChanged, [this] { textRouterToIspStatus_->setText(ispStatus()); });
    bind(&C::internetStatusChanged, [this] { textIspToInternetStatus_->setText(internetStatus()); });
    bind(&C::localNetworkDetailedDescriptionChanged, [this] {
        // The details appear over the latency figure and over the graph, the two places where a
        // reader looks for an explanation of the number.
        const QString tip = plainToolTip(localNetworkDetailedDescription());
        textMacToRouterLatency_->setToolTip(tip);
        sparkLocalNetwork_->setToolTip(tip);
    });
    bind(&C::ispDetailedDescriptionChanged, [this] {
        const QString tip = plainToolTip(ispDetailedDescription());
        textRouterToIspLatency_->setToolTip(tip);
        sparkIsp_->setToolTip(tip);
    });
    bind(&C::internetDetailedDescriptionChanged, [this] {
        const QString tip = plainToolTip(internetDetailedDescription());
        textIspToInternetLatency_->setToolTip(tip);
        sparkInternets_->setToolTip(tip);
    });
    // The getter behind each of these three bindings also starts the shimmer of its link, so they
    // drive the animation as well as the picture.
    bind(&C::localNetworkLineImageChanged, [this] { lineMacToRouter_->setPixmap(QPixmap::fromImage(localNetworkLineImage())); });
    bind(&C::ispLineImageChanged, [this] { lineRouterToIsp_->setPixmap(QPixmap::fromImage(ispLineImage())); });
    bind(&C::internetLineImageChanged, [this] { lineIspToInternet_->setPixmap(QPixmap::fromImage(internetLineImage())); });
    // Short names are announced with a population and not at each refresh, as they depend on the
    // members alone.
    bind(&C::internet1ShortNameChanged, [this] { textInternetEndpointName_[0]->setText(internet1ShortName()); });
    bind(&C::internet2ShortNameChanged, [this] { textInternetEndpointName_[1]->setText(internet2ShortName()); });
    bind(&C::internet3ShortNameChanged, [this] { textInternetEndpointName_[2]->setText(internet3ShortName()); });
    // This property is in neither key list, so no announcement reaches it from there. It is drawn
    // now and again when the look changes; whether it is visible is decided in refresh.
    bind(&C::accuracyWarningImageChanged, [this] { setImage(accuracyWarning_, accuracyWarningImage()); });
    // The speed colours show in the gauges at the next refresh; the speed texts are set by each refresh.
}
