/*
 * Builds and drives one tile for one monitored target: a summary strip and, in a detailed tile, a
 * graph with its scale strip and toolbar. The constructor makes the widgets and the menu,
 * wireTarget hands them the target's data arrays and configuration, and refresh then copies the
 * newest figures into the strip each time it is called. Clicks come back through menuClicked,
 * buttonClicked and textfieldMouseDown, which change a flag of the tile, write a setting of the
 * target, or pass the request to the controller. The target is held weakly and locked per call, so
 * a tile can outlive it. The controller is set after construction and is tested before use.
 */
#include "KTCollectionViewItem.h"

#include "LookFollower.h"

#include "AtomicFileWrite.h"
#include "AttributedTextField.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "HoverButton.h"
#include "ImageAdditions.h"
#include "KTCollectionSummaryView.h"
#include "KTCollectionViewController.h"
#include "KTFuelGauge.h"
#include "KTGraphHorizScaleView.h"
#include "KTGraphToolbarView.h"
#include "KTGraphView.h"
#include "KTGraphViewLink.h"
#include "KTStatusLight.h"
#include "KTSummaryBackgroundView.h"
#include "KTTotals.h"
#include "LookFollower.h"
#include "MainWindowHost.h"
#include "MainWindowServices.h"
#include "MonitoredTarget.h"
#include "OverlayScrollView.h"
#include "SystemLog.h"
#include "TargetViewLink.h"
#include "TileSpinner.h"
#include "ViewAdditions.h"
#include "ViewAnimator.h"
#include "ViewPalette.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Starts from the application's font, so only size and weight differ from it. The weight is set
// for false too, so a bold application font does not carry over into plain text.
QFont systemFont(double size, bool bold = false)
{
    QFont font = QApplication::font();
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

QColor qcolor(const KTColor &color) { return ViewPalette::toQColor(color); }

// A colour setting of the target: absent gives the fallback, present but
// unreadable gives no colour at all (the default text colour is drawn).
std::optional<QColor> targetColor(const ConfigurationTargetRef &config, const QString &key, const KTColor &fallback)
{
    if (!config || !config->contains(key))
        return qcolor(fallback);
    if (const std::optional<KTColor> decoded = Configuration::getColor(config->value(key)))
        return qcolor(*decoded);
    // Each user of the result settles the missing colour itself: texts and arrows take the label
    // colour, the gauges get an invalid QColor.
    return std::nullopt;
}

// The text in the base font, its part from the first blank on in the unit font.
QList<AttributedTextField::Run> withUnit(const QString &text, const QFont &font, const QFont &unitFont,
                                         const QColor &color)
{
    // "12.5 MB/s" has its blank at 4 and becomes "12.5" and " MB/s". The blank stays with the
    // unit, so the runs joined together still give the original text. A text without a blank, such
    // as "-.-", is one run in the base font.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {{text, font, color}};
    return {{text.left(blank), font, color}, {text.mid(blank), unitFont, color}};
}

// The text with everything from position `from` on in a second colour.
QList<AttributedTextField::Run> dimmedFrom(const QString &text, qsizetype from, const QFont &font, const QColor &color,
                                           const QColor &dimmed)
{
    // Callers pass the result of indexOf or a prefix length, so -1, 0 and the full length all
    // occur and give one undimmed run. "router eth0" with from = 6 gives "router" and a dimmed "
    // eth0".
    if (from <= 0 || from >= text.size())
        return {{text, font, color}};
    return {{text.left(from), font, color}, {text.mid(from), font, dimmed}};
}

void setArrow(QLabel *label, const QString &name, const std::optional<QColor> &color)
{
    if (!label)
        return;
    const QColor tint = color.value_or(ViewPalette::labelColor());
    // The name and the tint, alpha included, identify the picture. The key is kept on the label
    // itself, so a refresh that changes neither returns before drawing the image again. The
    // default colour is resolved first, so a new label colour after a change of look also makes a
    // new key.
    const QString key = name + tint.name(QColor::HexArgb);
    if (label->property("corvaneArrow").toString() == key)
        return;
    label->setProperty("corvaneArrow", key);
    label->setPixmap(QPixmap::fromImage(ImageAdditions::templateImage(name, tint, QSize(12, 12))));
}

// Gives tool tips the same words as the field without its fonts and colours.
QString plainText(const QList<AttributedTextField::Run> &runs)
{
    QString text;
    for (const AttributedTextField::Run &run : runs)
        text += run.text;
    return text;
}

} // namespace

// Must agree with buildDetailedView, which stacks the strip and a graph area of fixed height
// GraphAreaHeight without spacing or margins. The tile's view is fixed to this height.
int KTCollectionViewItem::detailedHeight() { return KTCollectionSummaryView::StripHeight + GraphAreaHeight; }

int KTCollectionViewItem::summaryHeight() { return KTCollectionSummaryView::StripHeight; }

// The kind of tile is settled here: only a detailed tile gets graph_, toolbar_ and the scale
// strip, and the other methods tell the two kinds apart by testing graph_ or toolbar_. A null
// target gives a tile that is built but neither wired nor filled.
KTCollectionViewItem::KTCollectionViewItem(const std::shared_ptr<MonitoredTarget> &target, bool detailed)
    : target_(target), viewLink_(std::make_shared<TargetViewLink>(target))
{
    // Made without a parent. Whoever places the widget owns it, and through the setParent call
    // below also this object, so deleting the view deletes the tile.
    view_ = new QWidget;
    view_->setObjectName(detailed ? QStringLiteral("detailedTile") : QStringLiteral("summaryTile"));
    // An opaque tile: every repaint starts from the window's background.
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Window, ViewPalette::windowBackgroundColor());
    view_->setPalette(palette);
    view_->setAutoFillBackground(true);
    summaryView_ = new KTCollectionSummaryView;
    summaryView_->setParent(view_);
    if (detailed) {
        // The position of the strip is read once, at construction; a tile that already exists
        // keeps its arrangement when the setting changes.
        buildDetailedView(Configuration::getBool(Keys::TargetSummaryBarBelowGraph));
    } else {
        auto *layout = new QVBoxLayout(view_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(summaryView_);
    }
    // itemHeight looks at graph_, so this has to follow buildDetailedView.
    view_->setFixedHeight(itemHeight());
    setParent(view_); // the tile's view owns the tile
    // Has to come after the views, because it enables actions by graph_ and attaches the menu to
    // the strip's settings button, and before wireTarget, which sets the check marks of the
    // actions made here.
    buildMenu();
    connect(summaryView_, &KTCollectionSummaryView::dragStarted, this, [this] { emit dragRequested(this); });
    connect(summaryView_->hoverSettings(), &QToolButton::clicked, this,
            [this] { buttonClicked(summaryView_->hoverSettings()); });
    // These are the fields that react to a click: the first two swap description and host name,
    // the others swap rates and totals. The error and latency texts are not among them.
    for (AttributedTextField *field :
         {summaryView_->tfDescription(), summaryView_->tfHostnameInterface(), summaryView_->tfSumTotals(),
          summaryView_->tfSumParen(), summaryView_->tfSumSymbols(), summaryView_->tfUpTotal(),
          summaryView_->tfDownTotal(), summaryView_->tfUpRate(), summaryView_->tfDownRate()})
        connect(field, &MouseDownTextField::textfieldMouseDown, this,
                [this](QMouseEvent *event, MouseDownTextField *sender) { textfieldMouseDown(event, sender); });
    connect(summaryView_->statusLight(), &KTStatusLight::toggleDetailedSummaryModeRequested, this,
            &KTCollectionViewItem::toggleDetailedSummaryMode);
    wireTarget(target);
    refresh();
}

KTCollectionViewItem::~KTCollectionViewItem() = default;

// Puts the scroll view and the scale strip side by side in an area of fixed height, and stacks
// that area above or below the summary strip. Runs at most once, from the constructor, and is the
// only place that sets graph_, toolbar_ and scrollView_.
void KTCollectionViewItem::buildDetailedView(bool summaryBelow)
{
    auto *layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *graphArea = new QWidget(view_);
    graphArea->setObjectName(QStringLiteral("graphArea"));
    graphArea->setFixedHeight(GraphAreaHeight);
    auto *row = new QHBoxLayout(graphArea);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    scrollView_ = new OverlayScrollView(graphArea);
    scrollView_->setObjectName(QStringLiteral("scrollView"));
    scrollView_->setScrollerStyle(OverlayScrollView::OverlayScroller);
    graphScaleView_ = new KTGraphHorizScaleView(graphArea);
    graphScaleView_->setObjectName(QStringLiteral("graphScaleView"));
    graphScaleView_->setFixedWidth(ScaleStripWidth);
    // The stretch gives the scroll view all the width that the fixed scale strip leaves over. The
    // strip is its neighbour and not its content, so it stays in place while the graph scrolls.
    row->addWidget(scrollView_, 1);
    row->addWidget(graphScaleView_);
    graph_ = new KTGraphView;
    graph_->setObjectName(QStringLiteral("graphView"));
    graph_->resize(600, GraphAreaHeight);
    graph_->awakeFromNib(scrollView_);
    // It lies on the tile's plain background: it paints that itself.
    graph_->setOpaque(true);
    // The toolbar lies over the graph as the scroll view's overlay and takes no height of its own,
    // which is why detailedHeight does not count it.
    toolbar_ = new KTGraphToolbarView;
    toolbar_->setObjectName(QStringLiteral("toolbarView"));
    scrollView_->setOverlayView(toolbar_);
    toolbar_->awakeFromNib();
    scrollView_->repositionOverlayView();
    // The form in which graphView() hands the graph to callers. It stays null in a summary tile.
    graphLink_ = new KTGraphViewLink(graph_);
    if (summaryBelow) {
        layout->addWidget(graphArea);
        layout->addWidget(summaryView_);
    } else {
        layout->addWidget(summaryView_);
        layout->addWidget(graphArea);
    }
}

void KTCollectionViewItem::buildMenu()
{
    popupMenu_ = new QMenu(view_);
    popupMenu_->setObjectName(QStringLiteral("popupMenu"));
    // Takes the member pointer by reference and fills it, because menuClicked later finds out
    // which entry was chosen by comparing the action with these members.
    const auto add = [this](QAction *&slot, const QString &title, bool checkable) {
        slot = popupMenu_->addAction(title);
        slot->setCheckable(checkable);
    };
    add(popupMenuShowTotals, tr("Show Totals"), true);
    add(popupMenuResetTotals, tr("Reset Totals…"), false);
    popupMenu_->addSeparator();
    add(popupMenuItemShowGraph, tr("Show Graph"), true);
    add(popupMenuItemIncreaseZoom, tr("Zoom In"), false);
    add(popupMenuItemDecreaseZoom, tr("Zoom Out"), false);
    add(popupMenuItemScaleToView, tr("Lock Scale to View"), true);
    add(popupMenuItemAbsoluteTimescale, tr("Show Clock Times"), true);
    popupMenu_->addSeparator();
    add(popupMenuItemHistory, tr("History…"), false);
    popupMenu_->addSeparator();
    add(popupMenuItemShowInMenubar, tr("Show in Tray"), true);
    add(popupMenuItemShowMenuBarMiniGraph, tr("Tray Mini Graph"), true);
    add(popupMenuItemShowMenuBarTotals, tr("Tray Totals"), true);
    popupMenu_->addSeparator();
    add(popupMenuItemEnabled, tr("Enabled"), true);
    add(popupMenuItemAdd, tr("Add Target…"), false);
    add(popupMenuItemEdit, tr("Edit Target…"), false);
    add(popupMenuItemDelete, tr("Delete Target…"), false);
    // A summary tile has no graph to zoom, lock or label.
    for (QAction *graphAction : {popupMenuItemIncreaseZoom, popupMenuItemDecreaseZoom, popupMenuItemScaleToView,
                                 popupMenuItemAbsoluteTimescale})
        graphAction->setEnabled(graph_ != nullptr);
    // One connection serves the whole popup menu. A checkable action has already flipped its own
    // check mark when this signal arrives, so menuClicked sets the marks again from the stored
    // values.
    connect(popupMenu_, &QMenu::triggered, this, &KTCollectionViewItem::menuClicked);
    summaryView_->hoverSettings()->setPopupMenu(popupMenu_);

    shareMenu_ = new QMenu(view_);
    shareMenu_->setObjectName(QStringLiteral("shareMenu"));
    connect(shareMenu_->addAction(tr("Copy Image")), &QAction::triggered, this, &KTCollectionViewItem::copyImage);
    // Called without a path, saveImage asks the user for a file. Its result can be dropped here
    // because it reports a failed write itself.
    connect(shareMenu_->addAction(tr("Save Image…")), &QAction::triggered, this, [this] { saveImage(); });
}

// Connects the finished views to the target's live data. It is called once, from the constructor;
// a later change of the configuration record is picked up by refresh instead.
void KTCollectionViewItem::wireTarget(const std::shared_ptr<MonitoredTarget> &target)
{
    if (!target)
        return;
    const ConfigurationTargetRef config = target->configuration();
    if (graph_) {
        // A latency target has one series and needs colours that depend on the value, so it gets
        // graph type 1, a single array and the latency colours. A bandwidth target gets type 0
        // with the inbound and the outbound array.
        if (target->isConnectionQualityTarget()) {
            graph_->setGraphType(1);
            graph_->setDataArrays(target->connectionQualityDataArray());
            graph_->setLatencyColors(std::static_pointer_cast<LatencyColors>(viewLink_));
        } else {
            graph_->setGraphType(0);
            graph_->setDataArrays(target->inDataArray(), target->outDataArray());
        }
        graph_->setConfiguration(config);
        // viewLink_ is a single object that serves the graph, the scale strip and the status
        // light, each through its own interface.
        graph_->setTargetFigures(std::static_pointer_cast<GraphTargetFigures>(viewLink_));
        graph_->setAssociatedGraphHorizScaleView(graphScaleView_);
        graph_->setToolbarHintImage(nullptr);
        graphScaleView_->setAssociatedGraphView(graph_);
        graphScaleView_->setTargetFigures(std::static_pointer_cast<GraphTargetFigures>(viewLink_));
        graphScaleView_->setToolbarView(toolbar_);
        toolbar_->setConfiguration(config);
        toolbar_->setParentKtCollectionViewItem(view_);
        toolbar_->routeButtonsToGraph(graph_);
        toolbar_->setupHoverButtons();
        // Both settings can also be changed from the popup menu. After a click on the toolbar the
        // button looks and the menu's check marks are renewed together, so the two places agree;
        // menuClicked does the same in the other direction.
        for (HoverButton *button : {toolbar_->buttonLockScaleToView(), toolbar_->buttonShowAbsoluteTimes()})
            connect(button, &QToolButton::clicked, this, [this] {
                toolbar_->setupHoverButtons();
                updateMenuItemsState();
            });
        connect(toolbar_, &KTGraphToolbarView::showHistoryRequested, this,
                [this] { buttonClicked(toolbar_->buttonShowHistory()); });
        connect(toolbar_, &KTGraphToolbarView::shareRequested, this, [this] { buttonClicked(toolbar_->buttonShare()); });
        // Comes last in this block, when the graph already has its data arrays, its configuration,
        // the scale strip and the toolbar.
        graph_->loadConfiguration();
    }
    KTSummaryBackgroundView *background = summaryView_->summaryBackgroundView();
    background->setMonitoredTarget(target);
    background->setParentKtCollectionViewItem(this);
    summaryView_->statusLight()->setMonitoredTarget(std::static_pointer_cast<MonitoredTargetLink>(viewLink_));
    summaryView_->statusLight()->setParentKtCollectionViewItem(this);
    // The icons and gauges take the look's colours, now and at each change of look.
    QLabel *typeIcon = summaryView_->targetTypeIcon();
    const QString typeImage = target->isBandwidthMonitorTarget() ? QStringLiteral("arrow.up.and.down.circle")
                                                                 : QStringLiteral("arrow.left.and.right.circle");
    // The closure captures the label and the image name by value and nothing of the tile, so it
    // can run at a change of look without reaching for the tile or its target.
    LookFollower::follow(typeIcon, [typeIcon, typeImage] {
        typeIcon->setPixmap(QPixmap::fromImage(
            ImageAdditions::templateImage(typeImage, ViewPalette::secondaryLabelColor(), QSize(16, 16))));
    });
    for (auto *gauge : {summaryView_->gaugeUpload(), summaryView_->gaugeDownload()})
        LookFollower::follow(gauge, [gauge] { gauge->setBackgroundColor(qcolor(Configuration::windowBackgroundColor())); });
    QToolButton *triangle = summaryView_->disclosureTriangle();
    // The triangle points down when the graph is open and right when it is closed. A tile does not
    // change its kind, so the image name can be fixed here.
    const QString triangleImage = graph_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    LookFollower::follow(triangle, [triangle, triangleImage] {
        triangle->setIcon(QIcon(QPixmap::fromImage(
            ImageAdditions::templateImage(triangleImage, ViewPalette::secondaryLabelColor(), QSize(12, 12)))));
    });
    // Gives the paired fields their first opacity; until this runs, rates and totals would both be
    // visible.
    setTextFieldTransparencies();
    summaryView_->setCollectionViewItem(this);
    updateMenuItemsState();
}

// Until this is called the menu entries that need the controller do nothing. A null controller is
// allowed and also takes the scroll synchronizer away from the graph.
void KTCollectionViewItem::setCollectionViewController(KTCollectionViewController *controller)
{
    controller_ = controller;
    if (graph_) {
        QPointer<KTCollectionViewController> weak(controller);
        // The handler stays with the graph, which may live longer than the controller, so it holds
        // a QPointer and checks it, and the application controller behind it, at each call.
        graph_->setSaveAllTargetsHandler([weak] {
            if (weak && weak->appController())
                weak->appController()->saveAllMonitoredTargets();
        });
        graph_->setScrollSynchronizer(controller ? controller->scrollSynchronizer() : nullptr);
    }
}

QWidget *KTCollectionViewItem::widget() const { return view_.data(); }

int KTCollectionViewItem::itemHeight() const { return graph_ ? detailedHeight() : summaryHeight(); }

// Null once the target is gone, so callers have to test the result.
std::shared_ptr<MonitoredTarget> KTCollectionViewItem::monitoredTarget() const { return target_.lock(); }

GraphViewLink *KTCollectionViewItem::graphView() const { return graphLink_; }

KTSummaryBackgroundView *KTCollectionViewItem::summaryBackgroundView() const
{
    return summaryView_ ? summaryView_->summaryBackgroundView() : nullptr;
}

void KTCollectionViewItem::handleMouseover(bool) {}

void KTCollectionViewItem::internetDashboardMouseIn()
{
    if (KTSummaryBackgroundView *background = summaryBackgroundView())
        background->internetDashboardMouseIn();
}

void KTCollectionViewItem::internetDashboardMouseOut()
{
    if (KTSummaryBackgroundView *background = summaryBackgroundView())
        background->internetDashboardMouseOut();
}

// ---------------------------------------------------------------- refresh

void KTCollectionViewItem::refresh()
{
    // The locked pointer keeps the target alive for the whole refresh; the helpers below take it
    // by reference and rely on that.
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    if (!target || !summaryView_)
        return;
    summaryView_->summaryBackgroundView()->refreshDivider();
    // The tile's background follows a light or dark look chosen since it was made.
    if (view_ && view_->palette().color(QPalette::Window) != ViewPalette::windowBackgroundColor()) {
        QPalette palette = view_->palette();
        palette.setColor(QPalette::Window, ViewPalette::windowBackgroundColor());
        view_->setPalette(palette);
    }
    const ConfigurationTargetRef config = target->configuration();
    // A soft reload hands the target a new record: the graph draws with its colours.
    if (graph_ && graph_->configuration() != config) {
        graph_->setConfiguration(config);
        if (toolbar_)
            toolbar_->setConfiguration(config);
    }
    const QColor descriptionColor = qcolor(Configuration::controlTextColor());
    // Stays empty when the target has no description, which clears both the field and its tool
    // tip.
    QList<AttributedTextField::Run> description;
    if (config && config->contains(Keys::TargetDescription))
        description = {{config->stringValue(Keys::TargetDescription), systemFont(12), descriptionColor}};
    summaryView_->tfDescription()->setRuns(description);
    summaryView_->tfDescription()->setToolTip(plainText(description));
    refreshHostLine(*target);
    // The order matters for the tab in the details area. This call selects tab 2 while the target
    // starts or has an error; the details method after it selects tab 0 or 1, but only for a
    // target without an error.
    refreshStatusLine(*target);
    if (target->isConnectionQualityTarget())
        refreshConnectionQualityDetails(*target);
    else
        refreshBandwidthDetails(*target);
}

// Fills the host line by the kind of target, with the leading name in the text colour and the rest
// dimmed. "..." stands for a name that is not known yet, and a type that matches no branch leaves
// the line empty.
void KTCollectionViewItem::refreshHostLine(const MonitoredTarget &target)
{
    const ConfigurationTargetRef config = target.configuration();
    const QString type = config ? config->stringValue(Keys::TargetType) : QString();
    const QFont font = systemFont(12);
    const QColor color = qcolor(Configuration::controlTextColor());
    const QColor dimmed = qcolor(Configuration::secondaryLabelColor());
    const MainWindowServices::TileFacts facts = MainWindowServices::tileFacts(target);
    QList<AttributedTextField::Run> line;
    QString toolTip;
    if (type == QLatin1String("upnp")) {
        // The name the device reports now wins over the one stored in the configuration; the dots
        // remain only when there is neither.
        QString name = QStringLiteral("...");
        if (facts.upnpFriendlyName && !facts.upnpFriendlyName->isEmpty())
            name = *facts.upnpFriendlyName;
        else if (config && config->contains(Keys::UpnpDeviceFriendlyName))
            name = config->stringValue(Keys::UpnpDeviceFriendlyName);
        line = {{name, font, color}};
    } else if (type == QLatin1String("snmp")) {
        const QString host = config ? config->stringValue(Keys::SnmpHostname) : QString();
        // Host and interface are inserted by one arg call, so a percent sign in the host cannot be
        // taken for the second placeholder. Host "router" with interface "eth0" gives "router
        // eth0", dimmed from position 6. Without an interface the host alone has nothing after it
        // to dim and stays one run.
        const QString text = facts.snmpInterfaceName ? QStringLiteral("%1 %2").arg(host, *facts.snmpInterfaceName) : host;
        line = dimmedFrom(text, target.snmpHostname().size(), font, color, dimmed);
    } else if (type == QLatin1String("local")) {
        // The friendly name is used only when the interface name is known as well; otherwise the
        // dots stay. The text is dimmed from its first blank on, and a name without a blank gives
        // -1, which dimmedFrom shows in one colour.
        QString text = QStringLiteral("...");
        if (facts.localInterfaceName && !facts.localInterfaceName->isEmpty())
            text = facts.localFriendlyName && !facts.localFriendlyName->isEmpty() ? *facts.localFriendlyName
                                                                                  : *facts.localInterfaceName;
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        line = dimmedFrom(text, blank, font, color, dimmed);
    } else if (target.isConnectionQualityTarget()) {
        const QString text = target.detailedDescription();
        if (text.isEmpty()) {
            // Returns early to keep the tool tip empty; the common end of the method would repeat
            // the dots there.
            summaryView_->tfHostnameInterface()->setRuns({{QStringLiteral("..."), font, color}});
            summaryView_->tfHostnameInterface()->setToolTip(QString());
            return;
        }
        // The prefix is the part that keeps the full text colour. When it covers the whole
        // description there is nothing left to dim.
        const qsizetype prefix = target.detailedDescriptionPrefix().size();
        line = prefix < text.size() ? dimmedFrom(text, prefix, font, color, dimmed)
                                    : QList<AttributedTextField::Run>{{text, font, color}};
    }
    toolTip = plainText(line);
    summaryView_->tfHostnameInterface()->setRuns(line);
    summaryView_->tfHostnameInterface()->setToolTip(toolTip);
}

// Shows the error text and the spinner in three ways: starting gives a fixed text with the
// spinner, an error without a message gives the spinner alone, and an error with a message gives
// the message alone. Otherwise both are hidden.
void KTCollectionViewItem::refreshStatusLine(const MonitoredTarget &target)
{
    AttributedTextField *field = summaryView_->tfError();
    TileSpinner *spinner = summaryView_->piSpinner();
    QString text;
    if (!target.hasError() && !target.isInitialising()) {
        field->hide();
        spinner->hide();
        spinner->stopAnimation();
    } else {
        summaryView_->setDetailsTabIndex(2);
        const QString message = target.errorMessage();
        field->show();
        if (target.isInitialising()) {
            text = QStringLiteral("Starting ...");
            spinner->show();
            // A null message means there is nothing to tell yet, so only the spinner runs. An
            // empty string that is not null counts as a message and stops it.
            spinner->startAnimation();
        } else if (message.isNull()) {
            spinner->show();
            spinner->startAnimation();
        } else {
            text = message;
            spinner->hide();
            spinner->stopAnimation();
        }
    }
    const QList<AttributedTextField::Run> runs{{text, systemFont(12, true), qcolor(Configuration::secondaryLabelColor())}};
    // Without text the field gets no runs at all, which also removes a message left from an
    // earlier refresh.
    field->setRuns(text.isEmpty() ? QList<AttributedTextField::Run>() : runs);
    field->setToolTip(text);
}

// The fields that are visible while showTotals_ is false. The list serves two purposes:
// setTextFieldTransparencies fades it as a group, and textfieldMouseDown uses it to recognise a
// click.
QList<QWidget *> KTCollectionViewItem::rateSet() const
{
    const KTCollectionSummaryView *s = summaryView_;
    return {s->tfUpRate(), s->ivUpArrow(), s->tfDownRate(), s->ivDownArrow(), s->gaugeUpload(), s->gaugeDownload()};
}

// The counterpart of rateSet, visible while showTotals_ is true. A widget belongs in only one of
// the two lists, or the second fade in setTextFieldTransparencies would override the first.
QList<QWidget *> KTCollectionViewItem::totalSet() const
{
    const KTCollectionSummaryView *s = summaryView_;
    return {s->tfUpTotal(), s->ivUpTotalArrow(), s->tfDownTotal(), s->ivDownTotalArrow(),
            s->tfSumSymbols(), s->tfSumTotals(), s->tfSumParen()};
}

// Both sets without the gauges. This list is shown and hidden because of errors, while rateSet and
// totalSet are faded by opacity, so an error does not disturb the choice between rates and totals.
QList<QWidget *> KTCollectionViewItem::bandwidthFields() const
{
    const KTCollectionSummaryView *s = summaryView_;
    return {s->tfDownRate(), s->ivDownArrow(), s->tfUpRate(), s->ivUpArrow(), s->tfDownTotal(),
            s->ivDownTotalArrow(), s->tfUpTotal(), s->ivUpTotalArrow(), s->tfSumSymbols(), s->tfSumParen(),
            s->tfSumTotals()};
}

// Fills both the rates and the totals at every refresh, whichever of them is visible, so that a
// click can switch between them at once. Inbound data is shown as download and outbound as upload.
void KTCollectionViewItem::refreshBandwidthDetails(const MonitoredTarget &target)
{
    KTCollectionSummaryView *s = summaryView_;
    const ConfigurationTargetRef config = target.configuration();
    std::optional<QColor> upColor = targetColor(config, Keys::UploadColor, KTColor::rgb(0.2, 0.6, 0.7));
    std::optional<QColor> downColor = targetColor(config, Keys::DownloadColor, KTColor::rgb(0.2, 0.6, 0.2));
    QString upText;
    QString downText;
    // The size used when there is no sample. The rate is drawn 2 points larger, so "-.-" appears
    // at 11 points.
    double upSuffix = 9;
    double downSuffix = 9;
    QVariant upLatest;
    QVariant downLatest;
    const bool error = target.hasError();
    if (!error) {
        s->setDetailsTabIndex(0);
        const std::shared_ptr<GraphDataArray> liveIn = target.inDataArray();
        const std::shared_ptr<GraphDataArray> liveOut = target.outDataArray();
        // Copies of the newest sample: the latest value and its text come from the same one.
        const std::optional<GraphDataArray> in = GraphDataArray::snapshotOf(liveIn, 1);
        // Each snapshot is optional. When it is missing, the text stays empty and the latest value
        // invalid, which the gauge shows as 0.
        const std::optional<GraphDataArray> out = GraphDataArray::snapshotOf(liveOut, 1);
        if (out) {
            upText = out->latestAsFormattedString();
            upSuffix = out->latestSuffixRateFontSize();
            upLatest = out->latestAsNumber();
        }
        if (in) {
            downText = in->latestAsFormattedString();
            downSuffix = in->latestSuffixRateFontSize();
            downLatest = in->latestAsNumber();
        }
        for (QWidget *field : bandwidthFields())
            field->show();
    } else {
        upText = downText = QStringLiteral("-.-");
        // The fields give way when the status line has words to show: the starting text or an
        // error message. An error without a message leaves them alone, and the rates read "-.-".
        if (target.isInitialising() || !target.errorMessage().isNull())
            for (QWidget *field : bandwidthFields())
                field->hide();
        // Replaces the target's own colours during an error; the legibility step further down is
        // skipped then, so this grey is drawn as it is.
        upColor = downColor = ViewPalette::disabledControlTextColor();
    }

    // Totals.
    const MainWindowServices::TileFacts facts = MainWindowServices::tileFacts(target);
    const QString downTotal = KTTotals::totalAsFormattedString(facts.totalInBytes);
    const QString upTotal = KTTotals::totalAsFormattedString(facts.totalOutBytes);
    // The sum is formed from the byte counts and formatted afterwards. Adding the two formatted
    // figures would add up their rounding and could mix units.
    const QString sumTotal = KTTotals::totalAsFormattedString(facts.totalOutBytes + facts.totalInBytes);

    // Gauges: the latest rate as a fraction of the maximum (not clamped).
    const auto fraction = [](const QVariant &latest, double maximum) {
        // No sample, a zero rate or a maximum of 0 all give 0, which also avoids the division by
        // zero. A rate of 50 with a maximum of 200 gives 0.25; a rate of 300 gives 1.5 and is
        // passed on like that.
        const double value = latest.isValid() ? latest.toDouble() : 0.0;
        return value > 0 && maximum > 0 ? value / maximum : 0.0;
    };
    const double upFraction = fraction(upLatest, double(target.outboundMaxBandwidth()));
    const double downFraction = fraction(downLatest, double(target.inboundMaxBandwidth()));
    // The gauges take the target's colour as it was set. This has to stay above the legibleOn
    // calls, which change upColor and downColor for the texts and arrows.
    s->gaugeUpload()->setColor(upColor.value_or(QColor()));
    s->gaugeUpload()->setPercentage(upFraction);
    s->gaugeDownload()->setColor(downColor.value_or(QColor()));
    s->gaugeDownload()->setPercentage(downFraction);

    // Rates: the target's colours, made legible on the tile's background.
    const QColor defaultText = ViewPalette::labelColor();
    const QColor tileBackground = ViewPalette::windowBackgroundColor();
    if (upColor && !error)
        upColor = ViewPalette::legibleOn(*upColor, tileBackground);
    if (downColor && !error)
        downColor = ViewPalette::legibleOn(*downColor, tileBackground);
    const QFont unitFont = systemFont(9);
    s->tfUpRate()->setRuns(withUnit(upText, systemFont(upSuffix + 2, true), unitFont, upColor.value_or(defaultText)));
    s->tfDownRate()->setRuns(
        withUnit(downText, systemFont(downSuffix + 2, true), unitFont, downColor.value_or(defaultText)));
    setArrow(s->ivUpArrow(), QStringLiteral("arrow.up"), upColor);
    setArrow(s->ivDownArrow(), QStringLiteral("arrow.down"), downColor);
    // Centres each rate vertically in its parent once its text is set, since the height is
    // measured from that text. In a parent 40 high, a text 15 high goes to 20 - 7 = 13, by integer
    // division. Position and width across are kept.
    for (AttributedTextField *rate : {s->tfUpRate(), s->tfDownRate()}) {
        const int h = rate->textHeight();
        const int parentHeight = rate->parentWidget() ? rate->parentWidget()->height() : 0;
        const QRect frame = rate->geometry();
        rate->setGeometry(frame.x(), parentHeight / 2 - h / 2, frame.width(), h);
    }

    // Totals texts.
    const QColor sumColor = qcolor(Configuration::controlTextColor());
    s->tfUpTotal()->setRuns({{upTotal, systemFont(9, true), upColor.value_or(defaultText)}});
    s->tfDownTotal()->setRuns({{downTotal, systemFont(9, true), downColor.value_or(defaultText)}});
    // The sum sign stands in for the product's own symbol glyph.
    s->tfSumSymbols()->setRuns({{QStringLiteral("Σ"), systemFont(12, true), sumColor}});
    s->tfSumTotals()->setRuns({{sumTotal, systemFont(12, true), sumColor}});
    setArrow(s->ivUpTotalArrow(), QStringLiteral("arrow.up"), upColor);
    setArrow(s->ivDownTotalArrow(), QStringLiteral("arrow.down"), downColor);

    s->summaryBackgroundView()->setBackgroundLayerColor(Qt::transparent);
    // The download fraction comes first here, against the upload-first order in the rest of this
    // method; both are doubles, so a swap would compile.
    refreshStatusLight(target, downFraction, upFraction);
}

void KTCollectionViewItem::refreshConnectionQualityDetails(const MonitoredTarget &target)
{
    KTCollectionSummaryView *s = summaryView_;
    QString latestText;
    const std::shared_ptr<GraphDataArray> liveLatency = target.connectionQualityDataArray();
    // A detailed tile judges the latency against the top of its own graph, so text and graph use
    // the same scale. Without a graph, or while its maximum is still 0, the target's own maximum
    // applies.
    const qint64 maximum = graph_ && graph_->yMax() > 0 ? graph_->yMax() : target.maximumLatencyMicroseconds();
    qint64 value = 0;
    if (liveLatency) {
        const GraphDataArray latency = liveLatency->snapshotOfNewest(1); // value and text of the same sample
        const QVariant latest = latency.latestAsNumber();
        // Without a sample the colour is worked out for 0, while the text is left empty and later
        // becomes "-.- ms".
        value = latest.isValid() ? qint64(latest.toDouble()) : 0;
        // No sample yet: no text (shown as "-.- ms").
        if (latest.isValid())
            latestText = latency.latestAsFormattedString();
    }
    // Kept in a member because refreshStatusLight colours the lamp with it. That call therefore
    // has to come after this line and after the error case below, which may replace the colour.
    pingColor_ = qcolor(target.colorForValue(value, maximum, -1));
    QString text;
    if (!target.hasError()) {
        s->setDetailsTabIndex(1);
        text = latestText.isEmpty() ? QStringLiteral("-.- ms") : latestText;
        s->tfPing()->show();
        s->ivPingArrow()->show();
    } else {
        // During an error an existing sample is not shown, so an old latency cannot pass for a
        // current one.
        text = QStringLiteral("-.- ms");
        pingColor_ = ViewPalette::disabledControlTextColor();
    }
    // "-.- ms" and a measured value go through the same split, so the unit is small in both cases.
    s->tfPing()->setRuns(withUnit(text, systemFont(11, true), systemFont(9), pingColor_));
    setArrow(s->ivPingArrow(), QStringLiteral("arrow.left.and.right"), pingColor_);
    const ConfigurationTargetRef config = target.configuration();
    // With the setting on, the whole strip takes the latency colour, or the disabled grey during
    // an error. With it off, the background is set back at each refresh, so switching the setting
    // off takes effect at the next one.
    if (config && config->boolValue(Keys::ConnectionQualityStatusBackgroundColor))
        s->summaryBackgroundView()->animateBackgroundColor(pingColor_);
    else
        s->summaryBackgroundView()->setBackgroundLayerColor(qcolor(Configuration::windowBackgroundColor()));
    // The fractions are read only for bandwidth targets, so zeros do here.
    refreshStatusLight(target, 0, 0);
}

// The lamp shows the state: green working (a latency target: its latency
// colour), orange warning, red error or unreachable, grey starting or disabled.
void KTCollectionViewItem::refreshStatusLight(const MonitoredTarget &target, double downFraction, double upFraction)
{
    KTStatusLight *light = summaryView_->statusLight();
    const quint64 status = target.status();
    // Relies on the status values being ordered, with everything up to StatusWorking counting as
    // good. hasError overrules such a status: the target then falls through to the error lamp, or
    // to the inactive one while it is still starting. A warning is tested before the error flag
    // and so stays orange even when that flag is set.
    if (status <= MonitoredTarget::StatusWorking && !target.hasError()) {
        if (target.isConnectionQualityTarget()) {
            light->setConnectionQualityActiveColor(ViewPalette::fromQColor(pingColor_));
            light->setStatus(KTStatusLight::ConnectionQualityActive);
        } else {
            light->setStatus(KTStatusLight::Ok);
            light->setDownloadPercentage(float(downFraction));
            light->setUploadPercentage(float(upFraction));
        }
    } else if (status == MonitoredTarget::StatusWarning) {
        light->setStatus(KTStatusLight::Warning);
    } else if (status == MonitoredTarget::StatusError || status == MonitoredTarget::StatusUnreachable
               || (target.hasError() && !target.isInitialising())) {
        light->setStatus(KTStatusLight::Error);
    } else {
        light->setStatus(KTStatusLight::Inactive); // starting or disabled
    }
    // Set in every state, so the tool tip disappears together with the message.
    light->setToolTip(target.errorMessage());
}

// ---------------------------------------------------------------- menu state and transparencies

void KTCollectionViewItem::updateMenuItemsState()
{
    // Without a target or configuration the marks that come from settings are all cleared.
    // setChecked does not emit the menu's triggered signal, so this can be called from menuClicked
    // without starting it again.
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    // The same test as in toggleFlag: only the number 1 counts as on. Mark and toggle therefore
    // agree about a stored 2, which shows as off and is switched on by the next click.
    const auto isOne = [&config](const QString &key) { return config && config->integerValue(key) == 1; };
    const auto isTrue = [&config](const QString &key) { return config && config->boolValue(key); };
    popupMenuItemShowInMenubar->setChecked(isOne(Keys::ShowInMenubar));
    popupMenuItemShowGraph->setChecked(isOne(Keys::ViewMode));
    popupMenuItemShowMenuBarMiniGraph->setChecked(isOne(Keys::MenuBarMiniGraphEnabled));
    popupMenuItemEnabled->setChecked(isOne(Keys::TargetEnabled));
    popupMenuItemShowMenuBarTotals->setChecked(isOne(Keys::MenuBarTotalsEnabled));
    // The only mark that comes from the tile and not from the configuration; it is not stored and
    // starts afresh with a new tile.
    popupMenuShowTotals->setChecked(showTotals_);
    popupMenuItemScaleToView->setChecked(isTrue(Keys::GraphLockYScaleToView));
    popupMenuItemAbsoluteTimescale->setChecked(isTrue(Keys::GraphShowAbsoluteTimes));
}

void KTCollectionViewItem::setTextFieldTransparencies()
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    const bool described = config && !config->stringValue(Keys::TargetDescription).isEmpty();
    // A target without a description shows its host name whatever showHostname_ says, since the
    // line would otherwise be blank. With a description, the flag decides.
    const bool hostShown = !described || showHostname_;
    ViewAnimator::fadeTo(summaryView_->tfDescription(), hostShown ? 0.0 : 1.0);
    ViewAnimator::fadeTo(summaryView_->tfHostnameInterface(), hostShown ? 1.0 : 0.0);
    // The two groups get opposite opacities, so exactly one of them is meant to be seen. Only
    // opacity changes here; show and hide are left to the error handling in
    // refreshBandwidthDetails.
    for (QWidget *w : rateSet())
        ViewAnimator::fadeTo(w, showTotals_ ? 0.0 : 1.0);
    for (QWidget *w : totalSet())
        ViewAnimator::fadeTo(w, showTotals_ ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- actions

void KTCollectionViewItem::buttonClicked(QObject *sender)
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    if (!sender)
        return;
    if (sender == summaryView_->hoverSettings()) {
        // The settings may have changed elsewhere since the menu was last open, so the marks are
        // renewed just before it appears.
        updateMenuItemsState();
        QWidget *button = summaryView_->hoverSettings();
        // The point (0, height) is the lower left corner of the button, so the menu drops down
        // from it.
        popupMenu_->popup(button->mapToGlobal(QPoint(0, button->height())));
        return;
    }
    // A summary tile ends here: it has no toolbar whose buttons could be compared.
    if (!toolbar_)
        return;
    if (sender == toolbar_->buttonShare()) {
        QWidget *button = toolbar_->buttonShare();
        shareMenu_->popup(button->mapToGlobal(QPoint(0, button->height())));
    } else if (sender == toolbar_->buttonShowHistory()) {
        if (controller_ && target)
            controller_->showHistoryWindow(target);
    }
}

// Only writes the setting. The caller renews the menu marks and tells the controller, in that
// order, so that the controller already finds the new value.
void KTCollectionViewItem::toggleFlag(const QString &key)
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    if (!config)
        return;
    // A flag that does not read as 1 (an absent one included) becomes YES.
    config->setValue(key, config->integerValue(key) != 1);
}

void KTCollectionViewItem::menuClicked(QAction *sender)
{
    // Holds the target for the whole action. Once it is gone the menu has no effect.
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    if (!sender || !target)
        return;
    const ConfigurationTargetRef config = target->configuration();
    if (sender == popupMenuItemShowGraph) {
        toggleDetailedSummaryMode();
    } else if (sender == popupMenuItemShowInMenubar || sender == popupMenuItemShowMenuBarMiniGraph
               || sender == popupMenuItemShowMenuBarTotals) {
        toggleFlag(sender == popupMenuItemShowInMenubar        ? Keys::ShowInMenubar
                   : sender == popupMenuItemShowMenuBarMiniGraph ? Keys::MenuBarMiniGraphEnabled
                                                                 : Keys::MenuBarTotalsEnabled);
        // Sets the mark from the stored value, in case it differs from the flip that the action
        // made by itself on the click.
        updateMenuItemsState();
        if (controller_)
            controller_->showInMenubarStateChanged();
    } else if (sender == popupMenuShowTotals) {
        showTotals_ = !showTotals_;
        setTextFieldTransparencies();
        updateMenuItemsState();
    } else if (sender == popupMenuResetTotals) {
        showResetTotalsAlert();
    } else if (sender == popupMenuItemAdd) {
        // The second argument chooses what the panel opens with: 0 to add, 1 to edit, 2 to delete.
        // Adding needs no target, so it passes null.
        if (controller_)
            controller_->showPreferencesPanel(nullptr, 0);
    } else if (sender == popupMenuItemEdit) {
        if (controller_)
            controller_->showPreferencesPanel(target, 1);
    } else if (sender == popupMenuItemDelete) {
        if (controller_)
            controller_->showPreferencesPanel(target, 2);
    } else if (sender == popupMenuItemEnabled) {
        toggleFlag(Keys::TargetEnabled);
        updateMenuItemsState();
        if (controller_)
            controller_->enabledStateChanged();
    } else if (sender == popupMenuItemHistory) {
        if (controller_)
            controller_->showHistoryWindow(target);
    } else if (graph_ && sender == popupMenuItemIncreaseZoom) {
        graph_->increaseZoomLevel();
    } else if (graph_ && sender == popupMenuItemDecreaseZoom) {
        graph_->decreaseZoomLevel();
    } else if (graph_ && (sender == popupMenuItemAbsoluteTimescale || sender == popupMenuItemScaleToView)) {
        if (sender == popupMenuItemAbsoluteTimescale)
            graph_->toggleShowAbsoluteTimes();
        else
            graph_->toggleLockYScaleToView();
        // toolbar_ needs no test here, because buildDetailedView creates it together with graph_.
        toolbar_->setupHoverButtons();
        updateMenuItemsState();
    }
}

void KTCollectionViewItem::toggleDetailedSummaryMode()
{
    // Changing the mode means moving the target between the two collections, which only the
    // controller can do. Without it nothing is changed, the setting included.
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    if (!target || !controller_)
        return;
    const ConfigurationTargetRef config = target->configuration();
    if (!config)
        return;
    // Any other "ViewMode" than 0 or 1 leaves the tile where it is.
    const qint64 mode = config->integerValue(Keys::ViewMode);
    // 0 is the summary tile and 1 the one with the graph, in line with the "Show Graph" mark,
    // which is set for 1.
    if (mode == 0)
        controller_->setMonitoredTargetViewMode(target, 1);
    else if (mode == 1)
        controller_->setMonitoredTargetViewMode(target, 0);
}

void KTCollectionViewItem::textfieldMouseDown(QMouseEvent *, QObject *sender)
{
    KTCollectionSummaryView *s = summaryView_;
    // Either field of a pair flips the flag, because either may be the one in front. Without a
    // description the flip changes nothing visible, since the host name is shown anyway.
    if (sender == s->tfDescription() || sender == s->tfHostnameInterface()) {
        showHostname_ = !showHostname_;
    } else if (rateSet().contains(qobject_cast<QWidget *>(sender)) || totalSet().contains(qobject_cast<QWidget *>(sender))) {
        showTotals_ = !showTotals_;
    } else {
        return;
    }
    setTextFieldTransparencies();
}

// Asks before clearing the totals, without blocking: the method returns at once and the answer
// arrives in the finished handler. While resetTotalsAlert_ is set, a second request is ignored.
void KTCollectionViewItem::showResetTotalsAlert()
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    if (!target || resetTotalsAlert_)
        return;
    // The main window stays open while the question is up. For this session
    // only: pinning for good would reopen the window, and the sheet with it
    // (and a lost sheet would leave the pin stored).
    originalStayOpen_ = controller_ && controller_->stayOpen();
    if (controller_)
        controller_->setStayOpen(true, false);
    const ConfigurationTargetRef config = target->configuration();
    const QString description = config ? config->stringValue(Keys::TargetDescription) : QString();
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvane"),
                                  QStringLiteral("Are you sure you want to reset totals for '%1'?").arg(description),
                                  QMessageBox::NoButton, view_ ? view_->window() : nullptr);
    alert->setObjectName(QStringLiteral("resetTotalsAlert"));
    // The description is free text; as plain text, something like "<b>" in it is shown as typed
    // and not treated as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QStringLiteral("Clicking 'Yes' will reset totals for this target."));
    QPushButton *yes = alert->addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("No - Don't reset totals for this target."), QMessageBox::RejectRole);
    alert->setDefaultButton(yes);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    resetTotalsAlert_ = alert;
    // The question can stay open for a long time. A weak pointer lets the target be removed
    // meanwhile, and the handler then resets nothing.
    const std::weak_ptr<MonitoredTarget> weak = target;
    QPointer<KTCollectionViewItem> self(this);
    // Every way of closing the box ends here, but only a click on Yes resets the totals. In each
    // case the earlier pin state is put back, again for this session only, and the tile is redrawn
    // to show the new totals.
    connect(alert, &QMessageBox::finished, this, [self, alert, yes, weak] {
        if (!self)
            return;
        if (alert->clickedButton() == yes)
            if (const std::shared_ptr<MonitoredTarget> t = weak.lock())
                MainWindowServices::resetTotals(*t);
        if (self->controller_)
            self->controller_->setStayOpen(self->originalStayOpen_, false);
        self->refresh();
    });
    // The box is a child of the window and can be deleted with it during the 100 ms wait, so the
    // delayed call checks a QPointer. open() shows it modal to that window and returns
    // immediately.
    QPointer<QMessageBox> later(alert);
    DispatchQueue::mainAsyncAfter(100, [later] {
        if (later)
            later->open();
    });
}

void KTCollectionViewItem::copyImage()
{
    if (view_)
        QApplication::clipboard()->setImage(ViewAdditions::imageWithSubviews(view_));
}

// Returns true only when the file was written. With an empty path it asks for a file first;
// cancelling that dialog returns false without a message.
bool KTCollectionViewItem::saveImage(const QString &path)
{
    if (!view_)
        return false;
    QString file = path;
    if (file.isEmpty()) {
        const std::shared_ptr<MonitoredTarget> target = target_.lock();
        const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
        // The description is the user's or a device's text: no folders in a file name.
        QString name = (config ? config->stringValue(Keys::TargetDescription) : QString()).trimmed();
        // Affects only the suggested name: "Lab/Router 2" is offered as "Lab-Router 2.png". What
        // the user then types or picks is used unchanged.
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (folder.isEmpty())
            folder = QDir::homePath();
        // A description that is missing or only blanks falls back to a fixed name, so the
        // suggestion is never just ".png".
        const QString suggested =
            folder + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("Corvane") : name) + QStringLiteral(".png");
        file = QFileDialog::getSaveFileName(view_->window(), tr("Save Image"), suggested, tr("PNG image (*.png)"));
        if (file.isEmpty())
            return false;
    }
    // Written next to its place and moved there whole: a failed save leaves
    // any earlier file as it was.
    QString error;
    // Taken after the dialog has closed, so the picture shows the tile as it is at that moment and
    // not as it was when the menu was clicked.
    const QImage image = ViewAdditions::imageWithSubviews(view_);
    // The writer's result decides: when encoding the PNG fails, the callback returns false and the
    // write counts as failed. The reason is returned in error, which goes to both the log and the
    // alert below.
    if (AtomicFileWrite::write(file, [&image](QIODevice &out) { return image.save(&out, "PNG"); }, &error))
        return true;
    SystemLog::log(QStringLiteral("Save Image: %1 could not be written: %2").arg(file, error));
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Save Image"),
                                  tr("The image could not be saved to \"%1\".").arg(QDir::toNativeSeparators(file)),
                                  QMessageBox::Ok, view_->window());
    alert->setObjectName(QStringLiteral("SaveImageError"));
    alert->setInformativeText(error);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not wait, so the caller gets false while the alert is still on the screen; the
    // box deletes itself when it is closed.
    alert->open();
    return false;
}
