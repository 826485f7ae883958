/*
 * Drives the tiles of the main window and the summary strip in them from outside and compares what
 * they show with exact expectations. A typical test builds a fake target, gives it samples and
 * facts, constructs a tile for it or has the controller show one, calls refresh() and then reads
 * the strip's fields, lamp, gauges and graph. Two tests use a bare strip with no target at all.
 * Repaints are deferred and some dialogs run their own event loop, so many checks must first let
 * events run. Configuration, the interface registry and the dark mode switch are reached through
 * static calls, so what a test sets there reaches beyond the objects it creates.
 */
#include "TileFixture.h"

#include "AppControllerLink.h"
#include "HoverButton.h"
#include "KTAnimationClock.h"
#include "KTFuelGauge.h"
#include "KTSummaryBackgroundView.h"
#include "KTGraphView.h"
#include "MonotonicClock.h"
#include "LoadableNib.h"
#include "NotificationCenter.h"
#include "TextContrast.h"
#include "ViewPalette.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QHash>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>

using TileTest = TileFixture;

namespace {
QString textOf(const AttributedTextField *field) { return field->text(); }

// Counts the paint events of every widget below a root.
class PaintCounter : public QObject
{
public:
    // The filter sits on the application, not on each widget, so children created after the
    // counter are counted as well. The root is neither owned nor watched for deletion and has to
    // outlive the counter.
    explicit PaintCounter(QWidget *root) : root_(root) { qApp->installEventFilter(this); }
    // Counting ends with the object's scope, which is why the tests below open a block around a
    // counter and the refresh it measures.
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    // Keyed by object name, or by class name for a widget without one. Widgets that share a name
    // or a nameless class add up in one entry, so a count speaks for a single widget only where
    // its name is unique.
    QHash<QString, int> counts;
    int total() const
    {
        int sum = 0;
        for (const int n : counts)
            sum += n;
        return sum;
    }

protected:
    // Runs before the widget gets its event, so a count says that a paint was delivered, not what
    // it drew.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The application's filter sees events for every kind of QObject, so the widget test must
        // come before the cast. isAncestorOf stops at window borders: a dialog or menu opened from
        // the root is a window of its own and is not counted.
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (watched == root_ || root_->isAncestorOf(static_cast<QWidget *>(watched))))
            ++counts[watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                      : watched->objectName()];
        // Returning false passes the event on. Returning true would swallow the paint and change
        // the very thing being measured.
        return false;
    }

private:
    QWidget *root_;
};

// Finds an entry by its exact text, including a typographic ellipsis, and gives the first match.
// Submenus are not searched, and a missing entry gives nullptr, which callers have to check before
// triggering it.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}
} // namespace

// The strip fills itself from the interface registered under its class
// name: every outlet connected, the controls moved into the strip itself.
TEST(SummaryStrip, FillsItselfFromItsInterfaceAndConnectsItsOutlets)
{
    // Without a registered interface the strip stays empty and its outlets are null, so the rest
    // of the test would have nothing to look at.
    ASSERT_TRUE(LoadableNib::hasInterface(QStringLiteral("KTCollectionSummaryView")));
    KTCollectionSummaryView strip;
    ASSERT_NE(strip.contentView(), nullptr);
    // The controls were moved out into the strip, so the view that came with the interface is left
    // over as a hidden, empty shell.
    EXPECT_TRUE(strip.contentView()->isHidden());
    EXPECT_TRUE(strip.contentView()->children().isEmpty()) << "the content view stays empty";
    const QList<QWidget *> outlets = {
        strip.summaryBackgroundView(), strip.ivDragGrip(), strip.disclosureTriangle(), strip.statusLight(),
        strip.targetTypeIcon(), strip.tfDescription(), strip.tfHostnameInterface(), strip.tfError(),
        strip.piSpinner(), strip.tfUpRate(), strip.tfUpTotal(), strip.ivUpArrow(), strip.ivUpTotalArrow(),
        strip.tfDownRate(), strip.tfDownTotal(), strip.ivDownArrow(), strip.ivDownTotalArrow(),
        strip.tfSumSymbols(), strip.tfSumParen(), strip.tfSumTotals(), strip.gaugeUpload(),
        strip.gaugeDownload(), strip.tfPing(), strip.ivPingArrow(), strip.hoverSettings()};
    // Must be an ASSERT: the checks below dereference these pointers. The index in the message is
    // the position in the list above.
    for (int i = 0; i < outlets.size(); ++i)
        ASSERT_NE(outlets[i], nullptr) << "outlet " << i;
    // A set drops duplicates, so equal sizes prove that no two outlets were connected to the same
    // widget.
    EXPECT_EQ(QSet<QWidget *>(outlets.begin(), outlets.end()).size(), outlets.size());
    for (QWidget *identity : QWidgetList{strip.summaryBackgroundView(), strip.ivDragGrip(), strip.disclosureTriangle(),
                              strip.statusLight(), strip.hoverSettings()})
        EXPECT_EQ(identity->parentWidget(), &strip) << qPrintable(identity->objectName());
    // One field stands for each details page: rates on 0, ping on 1, the error text on 2. These
    // are the indices setDetailsTabIndex() takes.
    EXPECT_EQ(strip.tfUpRate()->parentWidget(), strip.detailsPage(0));
    EXPECT_EQ(strip.tfPing()->parentWidget(), strip.detailsPage(1));
    EXPECT_EQ(strip.tfError()->parentWidget(), strip.detailsPage(2));
    EXPECT_EQ(strip.tfSumParen()->text(), QStringLiteral("(↓ + ↑)"));

    // Shown, the controls show with it (only group 0 of the details) and sit where they did.
    strip.resize(500, KTCollectionSummaryView::StripHeight);
    // isVisible() is false for each child of a hidden parent, so the strip has to be shown before
    // the visibility checks mean anything.
    strip.show();
    EXPECT_EQ(strip.detailsTabIndex(), 0);
    for (QWidget *shown : QWidgetList{strip.ivDragGrip(), strip.disclosureTriangle(), strip.statusLight(),
                           strip.tfDescription(), strip.hoverSettings(), strip.tfUpRate(), strip.tfDownRate()})
        EXPECT_TRUE(shown->isVisible()) << qPrintable(shown->objectName());
    // Ping and error text sit on pages 1 and 2, hidden while page 0 is current. The spinner is not
    // visible either, as nothing has started it.
    EXPECT_FALSE(strip.tfPing()->isVisible());
    EXPECT_FALSE(strip.tfError()->isVisible());
    EXPECT_FALSE(strip.piSpinner()->isVisible());
    EXPECT_EQ(strip.summaryBackgroundView()->geometry(), QRect(0, 0, 500, 44));
    // Placed from the right edge: 476 + 20 = 496 leaves 4 pixels of the 500. Vertically 12 + 20 +
    // 12 = 44 centres it.
    EXPECT_EQ(strip.hoverSettings()->geometry(), QRect(476, 12, 20, 20));
    EXPECT_EQ(strip.tfDescription()->geometry(), QRect(72, 12, 200, 20));
    strip.setDetailsTabIndex(1);
    EXPECT_TRUE(strip.tfPing()->isVisible());
    EXPECT_FALSE(strip.tfUpRate()->isVisible());
    strip.disclosureTriangle()->click(); // no tile: nothing happens
}

// With no interface registered a strip is empty, but it can still be
// shown, laid out, switched and clicked.
TEST(SummaryStrip, StaysUsableAndEmptyWithoutItsInterface)
{
    // The registry is shared, so the interface must come back however the test ends. Declared
    // before the strip, the guard is destroyed after it, and the strip under test lives its whole
    // life without an interface.
    struct Reregister {
        ~Reregister() { KTCollectionSummaryView::registerInterface(); }
    } reregister;
    // Has to happen before the strip is constructed, because the strip fills itself in its
    // constructor.
    LoadableNib::unregisterInterface(QStringLiteral("KTCollectionSummaryView"));
    KTCollectionSummaryView strip;
    EXPECT_EQ(strip.contentView(), nullptr);
    EXPECT_TRUE(strip.children().isEmpty());
    EXPECT_EQ(strip.summaryBackgroundView(), nullptr);
    EXPECT_EQ(strip.disclosureTriangle(), nullptr);
    EXPECT_EQ(strip.tfUpRate(), nullptr);
    EXPECT_EQ(strip.hoverSettings(), nullptr);
    EXPECT_EQ(strip.detailsPage(0), nullptr);
    // The height does not depend on the interface, so an empty strip still takes its normal room
    // in a layout.
    EXPECT_EQ(strip.height(), KTCollectionSummaryView::StripHeight);
    strip.resize(400, KTCollectionSummaryView::StripHeight);
    strip.show();
    // There is no page to switch to, yet the index is still remembered and read back.
    strip.setDetailsTabIndex(2);
    EXPECT_EQ(strip.detailsTabIndex(), 2);
    strip.toggleDetailedSummaryMode();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent() delivers at once and does not take ownership, so an event on the stack is fine
    // here; a posted one would have to live on the heap.
    QApplication::sendEvent(&strip, &press);
    EXPECT_TRUE(strip.children().isEmpty());
}

// Every state a tile shows, with its exact texts.
TEST_F(TileTest, StatesShowTheirTextsGroupsAndLamp)
{
    // One row of the table: what goes into the target, then what its tile has to show. The rows
    // are filled by position, so a new field must be added at the same place in each row.
    struct Case {
        const char *name;
        QVariantMap values;
        bool latency;
        bool error;
        bool initialising;
        // No value means that the target has no message at all, which a tile shows differently
        // from a message with text: the spinner runs in place of words.
        std::optional<QString> message;
        quint64 status;
        bool withSample;
        // expected
        QString hostLine;
        QString statusText;
        bool statusShown;
        bool spinning;
        qint64 group;
        // Compared only for bandwidth targets and only when not empty, so an empty text here means
        // "not checked", not "the field is empty".
        QString downRate;
        // Compared for each latency case and ignored for the others.
        QString ping;
        quint64 lamp;
    };
    const QVariantMap described{{Keys::TargetDescription, QStringLiteral("Router")}};
    // Takes the map by value and returns the changed copy, so calls can be nested to add several
    // keys and the shared base map stays as it is.
    auto with = [](QVariantMap map, const QString &key, const QVariant &value) {
        map.insert(key, value);
        return map;
    };
    // Starting outranks an error for text, spinner and lamp, but the error still selects group 2
    // and turns the rates into "-.-". Among plain errors, one with a message shows the text
    // without the spinner; one without shows the spinner and an empty text.
    const Case cases[] = {
        {"working local", with(described, Keys::TargetType, QStringLiteral("local")), false, false, false, {}, 2, true,
         QStringLiteral("..."), QString(), false, false, 0, QStringLiteral("1.0 KB/s"), {}, KTStatusLight::Ok},
        {"starting", described, false, false, true, {}, 3, false, QStringLiteral("..."), QStringLiteral("Starting ..."),
         true, true, 0, QString(), {}, KTStatusLight::Inactive},
        {"starting with an error", described, false, true, true, QStringLiteral("No answer"), 3, false,
         QStringLiteral("..."), QStringLiteral("Starting ..."), true, true, 2, QStringLiteral("-.-"), {},
         KTStatusLight::Inactive},
        {"error without a message", described, false, true, false, {}, 5, false, QStringLiteral("..."), QString(),
         true, true, 2, QStringLiteral("-.-"), {}, KTStatusLight::Error},
        {"error with a message", described, false, true, false, QStringLiteral("Timeout talking to 10.0.0.1"), 5,
         false, QStringLiteral("..."), QStringLiteral("Timeout talking to 10.0.0.1"), true, false, 2,
         QStringLiteral("-.-"), {}, KTStatusLight::Error},
        {"gateway without a device or a stored name", with(described, Keys::TargetType, QStringLiteral("upnp")), false,
         false, false, {}, 2, false, QStringLiteral("..."), QString(), false, false, 0, QString(), {},
         KTStatusLight::Ok},
        {"gateway with its stored name",
         with(with(described, Keys::TargetType, QStringLiteral("upnp")), Keys::UpnpDeviceFriendlyName,
              QStringLiteral("Home Gateway")),
         false, false, false, {}, 2, false, QStringLiteral("Home Gateway"), QString(), false, false, 0, QString(), {},
         KTStatusLight::Ok},
        {"snmp without an interface name",
         with(with(described, Keys::TargetType, QStringLiteral("snmp")), Keys::SnmpHostname,
              QStringLiteral("192.0.2.7")),
         false, false, false, {}, 2, false, QStringLiteral("192.0.2.7"), QString(), false, false, 0, QString(), {},
         KTStatusLight::Ok},
        {"latency without samples", described, true, false, false, {}, 2, false, QStringLiteral("..."), QString(),
         false, false, 1, {}, QStringLiteral("-.- ms"), KTStatusLight::ConnectionQualityActive},
        {"latency with a sample", described, true, false, false, {}, 2, true, QStringLiteral("..."), QString(), false,
         false, 1, {}, QStringLiteral("12.3 ms"), KTStatusLight::ConnectionQualityActive},
        {"latency in error", described, true, true, false, QStringLiteral("Host unreachable"), 5, false,
         QStringLiteral("..."), QStringLiteral("Host unreachable"), true, false, 2, {}, QStringLiteral("-.- ms"),
         KTStatusLight::Error},
        {"disabled", with(described, Keys::TargetEnabled, false), false, false, false, {}, 7, false,
         QStringLiteral("..."), QString(), false, false, 0, QString(), {}, KTStatusLight::Inactive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a target and a tile of its own, so nothing shown for one case can carry
        // over into the next.
        std::shared_ptr<TileTarget> t = target(c.values, c.latency);
        t->error = c.error;
        t->initialising = c.initialising;
        t->message = c.message;
        t->code = c.status;
        if (c.withSample && c.latency)
            t->addSample(Keys::DataArrayConnectionQuality, 12300);
        // Each kind of target has its own series. A connection quality sample of 12300 reads "12.3
        // ms", so it is divided by 1000 for display; an inbound sample of 1024 reads "1.0 KB/s".
        if (c.withSample && !c.latency) {
            t->addSample(Keys::DataArrayInbound, 1024);
            t->addSample(Keys::DataArrayOutbound, 2048);
        }
        KTCollectionViewItem tile(t, true);
        tile.refresh();
        KTCollectionSummaryView *s = tile.summaryView();
        EXPECT_EQ(textOf(s->tfDescription()), QStringLiteral("Router"));
        EXPECT_EQ(textOf(s->tfHostnameInterface()), c.hostLine);
        EXPECT_EQ(textOf(s->tfError()), c.statusText);
        // The tile is never shown in this test, so isVisible() would be false throughout.
        // isHidden() reports the field's own flag, whatever its parents do.
        EXPECT_EQ(!s->tfError()->isHidden(), c.statusShown);
        EXPECT_EQ(s->piSpinner()->isSpinning(), c.spinning);
        EXPECT_EQ(s->detailsTabIndex(), c.group);
        // Skips the rows that leave the rate open; see the field's note in the struct.
        if (!c.latency && !c.downRate.isEmpty())
            EXPECT_EQ(textOf(s->tfDownRate()), c.downRate);
        if (c.latency)
            EXPECT_EQ(textOf(s->tfPing()), c.ping);
        EXPECT_EQ(s->statusLight()->status(), c.lamp);
        EXPECT_EQ(tile.graphView() != nullptr, true) << "a detailed tile has its graph";
    }
}

// Follows one summary tile through working, an unreadable colour setting, an error without a
// message and an error with one. The steps build on each other: the target stays in error once it
// is set, and the same strip is read after each refresh.
TEST_F(TileTest, BandwidthFiguresColoursGaugesAndTotals)
{
    std::shared_ptr<TileTarget> t = target({{Keys::TargetDescription, QStringLiteral("Link")}});
    t->addSample(Keys::DataArrayInbound, 1000);
    t->addSample(Keys::DataArrayOutbound, 0);
    // Facts are looked up by the target's address. 3 MB in and 1 MB out have to come out as 3.0
    // and 1.0 and as a sum of 4.0 MB.
    facts[t.get()].totalInBytes = 3.0 * 1024 * 1024;
    facts[t.get()].totalOutBytes = 1024 * 1024;
    KTCollectionViewItem tile(t, false);
    tile.refresh();
    KTCollectionSummaryView *s = tile.summaryView();
    EXPECT_EQ(textOf(s->tfDownTotal()), QStringLiteral("3.0 MB"));
    EXPECT_EQ(textOf(s->tfUpTotal()), QStringLiteral("1.0 MB"));
    EXPECT_EQ(textOf(s->tfSumTotals()), QStringLiteral("4.0 MB"));
    // The unit is set smaller than the figure; the default colours without settings.
    ASSERT_EQ(s->tfDownRate()->runs().size(), 2);
    // The first run is the figure, bold at 11 points, and the second its unit at 9. The size check
    // above has to be an ASSERT, since at(1) needs two runs.
    EXPECT_EQ(s->tfDownRate()->runs().at(0).font.pointSizeF(), 11.0);
    EXPECT_TRUE(s->tfDownRate()->runs().at(0).font.bold());
    EXPECT_EQ(s->tfDownRate()->runs().at(1).font.pointSizeF(), 9.0);
    // The default colours, made legible on the tile.
    EXPECT_EQ(s->tfDownRate()->runs().at(0).color,
              ViewPalette::legibleOn(QColor::fromRgbF(0.2f, 0.6f, 0.2f), ViewPalette::windowBackgroundColor()));
    EXPECT_EQ(s->tfUpRate()->runs().at(0).color,
              ViewPalette::legibleOn(QColor::fromRgbF(0.2f, 0.6f, 0.7f), ViewPalette::windowBackgroundColor()));
    // The outbound sample of 0 set above feeds this gauge.
    EXPECT_EQ(s->gaugeUpload()->percentage(), 0.0) << "a rate of 0 shows an empty gauge";
    EXPECT_EQ(tile.itemHeight(), KTCollectionViewItem::summaryHeight());
    EXPECT_EQ(tile.graphView(), nullptr) << "a summary tile has no graph";

    // A colour setting that cannot be read leaves the text in the default colour.
    t->configuration()->setValue(Keys::DownloadColor, QByteArray("not a colour"));
    tile.refresh();
    // Not the same fallback as for a missing setting: that gave the green checked above, while an
    // unreadable value gives the plain label colour.
    EXPECT_EQ(s->tfDownRate()->runs().at(0).color, ViewPalette::labelColor());

    // In error without a message: "-.-" in the disabled colour, fields keep their visibility.
    t->error = true;
    tile.refresh();
    EXPECT_EQ(textOf(s->tfUpRate()), QStringLiteral("-.-"));
    EXPECT_EQ(s->tfUpRate()->runs().at(0).color, ViewPalette::disabledControlTextColor());
    // With no message there is nothing to put in the figures' place, so they stay and only their
    // text and colour change.
    EXPECT_FALSE(s->tfUpRate()->isHidden());
    t->message = QStringLiteral("Down");
    tile.refresh();
    EXPECT_TRUE(s->tfUpRate()->isHidden()) << "an error with a message hides the figures";
}

// A refresh repaints what changed and nothing else: the same figures repaint
// nothing, new figures repaint their fields but not the strip under them,
// and a working tile's lamp (halves hidden) takes no frames for its pulse.
TEST_F(TileTest, ARefreshRepaintsOnlyWhatChanged)
{
    // A scrolling graph would repaint on its own and spoil the counts of zero below. It has to be
    // off before the tile is shown.
    Configuration::set(Keys::GraphSmoothScrolling, false); // no drift frames of the graph meanwhile
    std::shared_ptr<TileTarget> t = target({{Keys::TargetDescription, QStringLiteral("Link")}});
    t->addSample(Keys::DataArrayInbound, 1000);
    t->addSample(Keys::DataArrayOutbound, 500);
    facts[t.get()].totalInBytes = 1024 * 1024;
    show({t});
    KTCollectionViewItem *tile = tileOf(*t);
    ASSERT_NE(tile, nullptr);
    tile->refresh();
    // Lets the paints caused by showing and by the first refresh run out before a counter starts;
    // otherwise they would be charged to the second refresh.
    settle();
    KTCollectionSummaryView *s = tile->summaryView();
    // The attribute promises Qt that the widget fills its whole area, so Qt need not paint the
    // parent first. The zero counts for the tile beneath, further down, depend on it.
    EXPECT_TRUE(s->summaryBackgroundView()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(s->statusLight()->testAttribute(Qt::WA_OpaquePaintEvent));

    {
        PaintCounter paints(tile->widget());
        tile->refresh();
        // update() only queues a repaint, so the event loop has to run before the total is read.
        // Read straight after refresh() it would be 0 whatever had been marked for painting.
        TestSupport::spin(100);
        EXPECT_EQ(paints.total(), 0) << "the same figures again";
    }
    // A lamp that animated or stayed subscribed to the shared clock would go on asking for frames
    // even with nothing to show.
    EXPECT_FALSE(s->statusLight()->isAnimating()) << "a working tile shows no activity halves";
    EXPECT_FALSE(KTAnimationClock::shared().isSubscribed(s->statusLight()));

    // Changes a total and a rate but neither the name nor the state, so the rate field must
    // repaint while the lamp and the description must not.
    facts[t.get()].totalInBytes = 2 * 1024 * 1024;
    t->addSample(Keys::DataArrayInbound, 4000);
    {
        PaintCounter paints(tile->widget());
        tile->refresh();
        TestSupport::spin(100);
        // At least one, as Qt may split or repeat a paint. The zeros that follow are exact, and
        // value() also gives 0 for a widget that never turned up in the hash.
        EXPECT_GE(paints.counts.value(QStringLiteral("tfDownRate")), 1);
        EXPECT_EQ(paints.counts.value(QStringLiteral("statusLight")), 0);
        EXPECT_EQ(paints.counts.value(QStringLiteral("detailedTile")), 0)
            << "the opaque strip: nothing beneath it is repainted";
        EXPECT_EQ(paints.counts.value(QStringLiteral("tfDescription")), 0);
    }
    // Configuration is reached through static calls, so the false set at the top would otherwise
    // stay in place after this test.
    Configuration::set(Keys::GraphSmoothScrolling, QVariant());
}

// The graph's drift frames repaint the graph alone: nothing beneath it (it
// is opaque) and neither the faded-out toolbar nor the strip beside it.
TEST_F(TileTest, ADriftFrameRepaintsTheGraphAlone)
{
    std::shared_ptr<TileTarget> t = target({{Keys::TargetDescription, QStringLiteral("Link")}});
    // Inbound rises from 1000 to 2900 and outbound from 500 to 1450, which gives the graph curves
    // that visibly move as it scrolls.
    for (int i = 0; i < 20; ++i) {
        t->addSample(Keys::DataArrayInbound, 1000 + 100 * i);
        t->addSample(Keys::DataArrayOutbound, 500 + 50 * i);
    }
    show({t});
    KTCollectionViewItem *tile = tileOf(*t);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->ktGraphView(), nullptr);
    // The graph's clock runs on from the samples' last second.
    const quint64 started = MonotonicClock::nowNanoseconds();
    // Begins at 1.04e12 nanoseconds, which is 1040 seconds, and advances in real time: half a
    // second later it reads 1040.5 seconds. A clock that stood still would give the graph no
    // reason to drift. The start is captured by value because the graph keeps calling this later.
    tile->ktGraphView()->setClock(
        [started] { return 1.0e12 + 40e9 + double(MonotonicClock::nowNanoseconds() - started); });
    tile->refresh();
    settle();

    {
        // The first full paint covers the tile and its children, so it must be over before the
        // real count begins. This counter only serves to wait for it.
        PaintCounter first(tile->widget()); // the window's first full paint
        ASSERT_TRUE(TestSupport::waitUntil([&] { return first.counts.value(QStringLiteral("graphView")) >= 1; }, 10000))
            << "timed out waiting for the graph's first paint";
    }
    PaintCounter paints(tile->widget());
    // Waits for frames, not for a fixed time, so a slow machine takes longer but does not fail.
    // Three frames show that the graph really is running.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return paints.counts.value(QStringLiteral("graphView")) >= 3; }, 10000))
        << "timed out waiting for three drift frames of the graph";
    // A copy, so that the failure message can still give the total with the graph's paints
    // included.
    QHash<QString, int> others = paints.counts;
    others.remove(QStringLiteral("graphView"));
    EXPECT_TRUE(others.isEmpty()) << "besides the graph: " << others.keys().join(QStringLiteral(", ")).toStdString()
                                  << " (" << paints.total() << " paints)";
}

// Checks for each kind of target what the host line says and where the dimmed colour begins. None
// of the tiles is refreshed before its first check, so the facts have to be in place when the tile
// is constructed.
TEST_F(TileTest, HostLinesOfEveryKindDimTheirSecondPart)
{
    std::shared_ptr<TileTarget> snmp =
        target({{Keys::TargetType, QStringLiteral("snmp")}, {Keys::SnmpHostname, QStringLiteral("router.lan")}});
    facts[snmp.get()].snmpInterfaceName = QStringLiteral("eth0");
    KTCollectionViewItem snmpTile(snmp, false);
    AttributedTextField *line = snmpTile.summaryView()->tfHostnameInterface();
    EXPECT_EQ(line->text(), QStringLiteral("router.lan eth0"));
    EXPECT_EQ(line->colorAt(0), ViewPalette::toQColor(Configuration::controlTextColor()));
    // "router.lan" takes positions 0 to 9 and the space 10, so 11 is the first letter of "eth0".
    EXPECT_EQ(line->colorAt(11), ViewPalette::toQColor(Configuration::secondaryLabelColor()));
    EXPECT_EQ(snmpTile.summaryView()->tfHostnameInterface()->toolTip(), QStringLiteral("router.lan eth0"));
    // The field draws its runs itself; assistive tools read the text as its name.
    const auto accessibleName = [](QWidget *field) {
        // The query can give null, for instance when Qt is built without accessibility; the empty
        // text then fails the comparison in place of a crash.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(accessibleName(line), QStringLiteral("router.lan eth0"));

    std::shared_ptr<TileTarget> local = target({{Keys::TargetType, QStringLiteral("local")}});
    facts[local.get()].localInterfaceName = QStringLiteral("cv16a");
    facts[local.get()].localFriendlyName = QStringLiteral("Ethernet (cv16a)");
    KTCollectionViewItem localTile(local, false);
    EXPECT_EQ(localTile.summaryView()->tfHostnameInterface()->text(), QStringLiteral("Ethernet (cv16a)"));
    // "Ethernet" ends at position 7 and the space is 8, so 9 is the opening bracket: the bracketed
    // part is dimmed as a whole.
    EXPECT_EQ(localTile.summaryView()->tfHostnameInterface()->colorAt(9),
              ViewPalette::toQColor(Configuration::secondaryLabelColor()));

    std::shared_ptr<TileTarget> gateway = target({{Keys::TargetType, QStringLiteral("upnp")},
                                                  {Keys::UpnpDeviceFriendlyName, QStringLiteral("Stored")}});
    facts[gateway.get()].upnpFriendlyName = QStringLiteral("Found Gateway");
    KTCollectionViewItem gatewayTile(gateway, false);
    // The name found on the network wins over the one stored in the settings.
    EXPECT_EQ(gatewayTile.summaryView()->tfHostnameInterface()->text(), QStringLiteral("Found Gateway"));

    std::shared_ptr<TileTarget> quality = target({}, true);
    quality->detailed = QStringLiteral("Internet via 192.0.2.1");
    // The prefix says how much of the line stays in the normal colour. Its 8 letters cover
    // positions 0 to 7, so 2 is normal and 10, inside "via", is dimmed.
    quality->prefix = QStringLiteral("Internet");
    KTCollectionViewItem qualityTile(quality, false);
    AttributedTextField *q = qualityTile.summaryView()->tfHostnameInterface();
    EXPECT_EQ(q->text(), QStringLiteral("Internet via 192.0.2.1"));
    EXPECT_EQ(q->colorAt(2), ViewPalette::toQColor(Configuration::controlTextColor()));
    EXPECT_EQ(q->colorAt(10), ViewPalette::toQColor(Configuration::secondaryLabelColor()));
    // Device texts are plain text: markup is shown, not interpreted.
    quality->detailed = QStringLiteral("<b>bold</b>");
    qualityTile.refresh();
    // The prefix is still "Internet", which this text does not begin with; the text has to appear
    // whole all the same.
    EXPECT_EQ(q->text(), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(accessibleName(q), QStringLiteral("<b>bold</b>"));
}

// Calls the click handler directly with the field that was hit. The description and the host line
// take turns in one place, and so do the rates with their gauges and the totals. The event may be
// null here, as the field alone decides what is toggled.
TEST_F(TileTest, ClicksOnTheStripToggleHostLineAndTotals)
{
    std::shared_ptr<TileTarget> described = target({{Keys::TargetDescription, QStringLiteral("Office")}});
    KTCollectionViewItem tile(described, false);
    KTCollectionSummaryView *s = tile.summaryView();
    // targetAlpha() is the value a fade is heading for, so the checks need not wait for any
    // animation to finish.
    EXPECT_EQ(ViewAnimator::targetAlpha(s->tfDescription()), 1.0);
    EXPECT_EQ(ViewAnimator::targetAlpha(s->tfHostnameInterface()), 0.0);
    tile.textfieldMouseDown(nullptr, s->tfDescription());
    EXPECT_EQ(ViewAnimator::targetAlpha(s->tfDescription()), 0.0);
    EXPECT_EQ(ViewAnimator::targetAlpha(s->tfHostnameInterface()), 1.0);
    tile.textfieldMouseDown(nullptr, s->tfHostnameInterface());
    EXPECT_EQ(ViewAnimator::targetAlpha(s->tfDescription()), 1.0);

    tile.textfieldMouseDown(nullptr, s->tfDownRate());
    EXPECT_TRUE(tile.showTotals());
    for (QWidget *w : QList<QWidget *>{s->tfDownRate(), s->gaugeDownload(), s->gaugeUpload()})
        EXPECT_EQ(ViewAnimator::targetAlpha(w), 0.0);
    for (QWidget *w : QList<QWidget *>{s->tfDownTotal(), s->tfSumTotals(), s->tfSumParen()})
        EXPECT_EQ(ViewAnimator::targetAlpha(w), 1.0);
    // A click on a total leads back, just as a click on a rate led here: either side of the pair
    // toggles the same flag.
    tile.textfieldMouseDown(nullptr, s->tfSumTotals());
    EXPECT_FALSE(tile.showTotals());

    // Without a description the host line shows whatever showHostname says.
    std::shared_ptr<TileTarget> plain = target({});
    KTCollectionViewItem plainTile(plain, false);
    plainTile.textfieldMouseDown(nullptr, plainTile.summaryView()->tfHostnameInterface());
    EXPECT_TRUE(plainTile.showHostname());
    EXPECT_EQ(ViewAnimator::targetAlpha(plainTile.summaryView()->tfHostnameInterface()), 1.0);
    EXPECT_EQ(ViewAnimator::targetAlpha(plainTile.summaryView()->tfDescription()), 0.0);
}

// Walks tile A through its menu: a menu bar flag, the move to the summary list and back, and the
// enabled flag. Each step is checked in the target's configuration and, where it moves the tile,
// in the controller's two lists.
TEST_F(TileTest, MenuTogglesFlagsMovesTilesAndOpensWindows)
{
    std::shared_ptr<TileTarget> a = target({{Keys::TargetDescription, QStringLiteral("A")}});
    std::shared_ptr<TileTarget> b = target({{Keys::TargetDescription, QStringLiteral("B")}});
    show({a, b});
    KTCollectionViewItem *tile = tileOf(*a);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->popupMenuItemShowGraph->isChecked());
    EXPECT_TRUE(tile->popupMenuItemEnabled->isChecked());
    EXPECT_FALSE(tile->popupMenuItemShowMenuBarTotals->isChecked());

    int statusItemPosts = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(Keys::StatusItemChangedNotification, &observer,
                                                    [&](const Notification &) { ++statusItemPosts; });
    // Only an increase is checked later, because the number of saves per click is not what matters
    // here.
    const int savesBefore = host.saves;
    tile->menuClicked(tile->popupMenuItemShowMenuBarTotals);
    EXPECT_EQ(a->configuration()->value(Keys::MenuBarTotalsEnabled), QVariant(true)) << "an absent flag becomes YES";
    EXPECT_TRUE(tile->popupMenuItemShowMenuBarTotals->isChecked());
    EXPECT_GT(host.saves, savesBefore);
    EXPECT_EQ(statusItemPosts, 1);

    tile->menuClicked(tile->popupMenuItemShowGraph);
    // The tile moves to another list, so the views have to catch up before the two lists are
    // compared.
    settle();
    EXPECT_EQ(a->configuration()->integerValue(Keys::ViewMode), 0);
    EXPECT_EQ(controller->summaryCollectionView()->targets(), (MonitoredTarget::TargetList{a}));
    EXPECT_EQ(controller->detailedCollectionView()->targets(), (MonitoredTarget::TargetList{b}));
    // The tile is looked up again after each move, because A is now shown by another collection
    // and the earlier pointer belongs to the detailed one.
    KTCollectionViewItem *summaryTile = tileOf(*a);
    ASSERT_NE(summaryTile, nullptr);
    EXPECT_FALSE(summaryTile->isDetailed());
    summaryTile->summaryView()->toggleDetailedSummaryMode();
    settle();
    EXPECT_EQ(a->configuration()->integerValue(Keys::ViewMode), 1) << "the disclosure triangle moves it back";

    // A view mode other than 0 or 1 makes the triangle and the menu item do nothing.
    b->configuration()->setValue(Keys::ViewMode, qint64(5));
    controller->rearrangeArrayControllers();
    tileOf(*a)->toggleDetailedSummaryMode();
    EXPECT_EQ(b->configuration()->integerValue(Keys::ViewMode), 5);

    tile = tileOf(*a);
    tile->menuClicked(tile->popupMenuItemEnabled);
    EXPECT_EQ(a->configuration()->value(Keys::TargetEnabled), QVariant(false));
    // The changes of view mode in between have added no post; only settings that concern the
    // status item do.
    EXPECT_EQ(statusItemPosts, 2) << "menu-bar toggle, enabled toggle";
}

TEST_F(TileTest, ResetTotalsAsksPinsTheWindowAndResetsOnlyOnYes)
{
    std::shared_ptr<TileTarget> a = target({{Keys::TargetDescription, QStringLiteral("Uplink")}});
    show({a});
    controller->setStayOpen(false);
    // Kept open for the question only: the window is not reopened pinned
    // (which would take the sheet with it) and the user's choice stays.
    int reopens = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(KTCollectionViewController::ReopenAttachedWindowIfPinnedNotification,
                                                    &observer, [&](const Notification &) { ++reopens; });
    KTCollectionViewItem *tile = tileOf(*a);
    // No comes first and Yes second, and the reset counter runs on through both: 0 after the first
    // round proves that No resets nothing, 1 after the second that Yes does so once.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        // Returns while the question is still open, so the state during the question can be
        // checked right here. A blocking dialog would hang the test, as nobody would be there to
        // answer it.
        tile->menuClicked(tile->popupMenuResetTotals);
        EXPECT_TRUE(controller->stayOpen()) << "pinned while the question is up";
        EXPECT_EQ(reopens, 0);
        EXPECT_FALSE(Configuration::getBool(Keys::MainWindowIsPinned));
        // The alert appears only once events run. The pointer is tested first because it is null
        // until the alert exists.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tile->resetTotalsAlert() && tile->resetTotalsAlert()->isVisible(); }, 2000));
        QMessageBox *alert = tile->resetTotalsAlert();
        EXPECT_EQ(alert->text(), QStringLiteral("Are you sure you want to reset totals for 'Uplink'?"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Clicking 'Yes' will reset totals for this target."));
        ASSERT_EQ(alert->buttons().size(), 2);
        for (QAbstractButton *button : alert->buttons())
            if (button->text() == (confirm ? QStringLiteral("Yes") : QStringLiteral("No - Don't reset totals for this target.")))
                button->click();
        // The tile's pointer to the alert goes back to null after the answer. Waiting for that
        // also makes sure that the next round cannot pick up the old alert.
        TestSupport::waitUntil([&] { return !tile->resetTotalsAlert(); }, 2000);
        EXPECT_EQ(totalsResets, confirm ? 1 : 0);
        EXPECT_FALSE(controller->stayOpen()) << "the earlier state comes back";
        EXPECT_FALSE(Configuration::getBool(Keys::MainWindowIsPinned));
    }
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

// Uses background views without a tile. A fade lasts half the refresh interval, so it is done
// before the next status colour arrives: 1000 gives 500 ms, 2000 gives 1000 ms.
TEST_F(TileTest, BackgroundFadesStatusColoursAndLightsOnDashboardHover)
{
    KTSummaryBackgroundView view;
    view.resize(300, 44);
    view.show();
    Configuration::set(Keys::RefreshInterval, qint64(1000));
    view.animateBackgroundColor(Qt::red);
    // There is no earlier colour to fade from at this point. It is only remembered, and the second
    // colour starts the first fade.
    EXPECT_EQ(view.backgroundLayerColor().alpha(), 0) << "the first colour leaves the background clear";
    view.animateBackgroundColor(Qt::green);
    EXPECT_EQ(view.lastStatusFadeMs(), 500);
    // Read anew for each fade, so a changed interval takes effect with the next colour.
    Configuration::set(Keys::RefreshInterval, qint64(2000));
    view.animateBackgroundColor(Qt::blue);
    EXPECT_EQ(view.lastStatusFadeMs(), 1000);
    EXPECT_NEAR(view.previousBackgroundColor()->alphaF(), 0.1, 0.01);
    Configuration::set(Keys::RefreshInterval, qint64(1000));

    view.internetDashboardMouseIn();
    // The hover light takes the last status colour at 0.2 alpha, stronger than the 0.1 of the
    // resting background, so it stands out from it.
    EXPECT_EQ(view.highlightTargetColor().rgb(), QColor(Qt::blue).rgb());
    EXPECT_NEAR(view.highlightTargetColor().alphaF(), 0.2, 0.01);
    view.internetDashboardMouseOut();
    EXPECT_EQ(view.highlightTargetColor().alpha(), 0);

    // This view has never been given a status colour, so hovering falls back to the secondary
    // label colour at 0.1 alpha.
    KTSummaryBackgroundView bandwidth;
    bandwidth.internetDashboardMouseIn();
    EXPECT_EQ(bandwidth.dashboardHoverColor().rgb(), ViewPalette::secondaryLabelColor().rgb());
    EXPECT_NEAR(bandwidth.dashboardHoverColor().alphaF(), 0.1, 0.01);

    bandwidth.resize(100, 44);
    Configuration::set(Keys::TargetSummaryBarBelowGraph, true);
    // The divider is one row high: in a view of 44 rows it is on the last one, 43, or on the
    // first, 0, depending on the side the graph is on.
    EXPECT_EQ(bandwidth.dividerY(), 43);
    Configuration::set(Keys::TargetSummaryBarBelowGraph, false);
    EXPECT_EQ(bandwidth.dividerY(), 0);
    Configuration::set(Keys::TargetSummaryBarBelowGraph, QVariant());
}

TEST_F(TileTest, ATargetGoneFromAReloadIsNeverDrawnOrCalled)
{
    std::shared_ptr<TileTarget> t = target({{Keys::TargetDescription, QStringLiteral("Gone")}});
    t->addSample(Keys::DataArrayInbound, 500);
    auto tile = std::make_unique<KTCollectionViewItem>(t, true);
    // Kept from before, since the tile must go on showing its last texts once there is no target
    // to ask.
    const QString before = tile->summaryView()->tfDescription()->text();
    std::weak_ptr<TileTarget> weak = t;
    // The test's own reference was the last strong one: the tile and its graph hold the target
    // weakly, or the expiry check below would fail.
    t.reset();
    TestSupport::spin(20); // targets are destroyed on the main thread
    // If something still held the target, the calls below would run against a living object and
    // prove nothing.
    ASSERT_TRUE(weak.expired());
    // Refresh, a menu click and the triangle are the ways in that would reach for the target. Each
    // has to find it gone and do nothing.
    tile->refresh();
    tile->menuClicked(tile->popupMenuItemEnabled);
    tile->toggleDetailedSummaryMode();
    EXPECT_EQ(tile->summaryView()->tfDescription()->text(), before);
    EXPECT_FALSE(tile->ktGraphView()->firstDataArray()) << "the graph holds its series weakly";
    tile->ktGraphView()->displayIfNeeded();
}

TEST_F(TileTest, ASoftReloadsRecordReachesTheGraph)
{
    std::shared_ptr<TileTarget> t = target({{Keys::TargetDescription, QStringLiteral("Link")}});
    KTCollectionViewItem tile(t, true);
    KTGraphView *graph = tile.ktGraphView();
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->configuration(), t->configuration());

    // The reload hands the target a new record (with a new colour); the old one is gone.
    ConfigurationTargetRef reloaded = t->configuration()->copy();
    reloaded->setValue(Keys::DownloadColor, KTColor::rgb(1, 0, 0, 1).archive());
    t->setConfiguration(reloaded);
    // The target held the last strong reference to the old record, so the graph's weak one is
    // empty now. Until the next refresh the graph has no configuration and must cope with that.
    EXPECT_EQ(graph->configuration(), nullptr);
    // This is what passes the new record on to the graph; setConfiguration() alone does not.
    tile.refresh();
    EXPECT_EQ(graph->configuration(), reloaded) << "the graph draws with the reloaded record's colours";
}

// The share button's two choices work on an image of the tile as it shows:
// the clipboard gets it, the chosen file gets it as PNG, a file that cannot
// be written is reported.
TEST_F(TileTest, CopyImageAndSaveImageGiveTheTileAsItShows)
{
    // Has to exist before the failing save at the end, whose log line it is there to catch.
    LogCapture log;
    std::shared_ptr<TileTarget> a = target({{Keys::TargetDescription, QStringLiteral("Up/link")}});
    show({a});
    KTCollectionViewItem *tile = tileOf(*a);
    ASSERT_NE(tile, nullptr);
    QWidget *view = tile->widget();
    ASSERT_TRUE(tile->shareMenu());
    QAction *copy = actionNamed(tile->shareMenu(), QStringLiteral("Copy Image"));
    QAction *save = actionNamed(tile->shareMenu(), QStringLiteral("Save Image…"));
    ASSERT_TRUE(copy && save);
    // Grabbed before either action runs, as the picture that both the clipboard and the file are
    // compared with.
    const QImage shown = view->grab().toImage();

    // Emptied first, so an image left there earlier cannot pass for the copy.
    QApplication::clipboard()->clear();
    copy->trigger();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    // Sizes in device pixels: at a ratio of 2 a tile of 300 by 44 gives an image of 600 by 88.
    EXPECT_EQ(copied.size(), view->size() * view->devicePixelRatioF());
    // QImage compares formats too, and the way through the clipboard may change the format, so
    // both sides are brought to the same one.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_ARGB32), shown.convertToFormat(QImage::Format_ARGB32));

    // Through the save panel: its suggestion is the description made safe for a file name.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tile.png"));
    QString suggested;
    // The panel runs its own event loop inside trigger(), which does not return until it is
    // closed. The answer therefore has to be queued beforehand; the timer then fires inside that
    // loop and operates the panel.
    QTimer::singleShot(0, [&] {
        TestSupport::waitUntil([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }, 2000);
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel)
            return;
        // Read before selectFile() replaces it. value(0) gives an empty text if nothing is
        // selected, which fails the check below without a crash.
        suggested = panel->selectedFiles().value(0);
        panel->selectFile(path);
        // Called by name because accept() is protected in QFileDialog, while the meta-object
        // system can still reach it as a slot.
        QMetaObject::invokeMethod(panel, "accept");
    });
    save->trigger();
    // The slash of "Up/link" would be taken for a folder, so it is replaced by a hyphen:
    // "Up-link.png".
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/Up-link.png"))) << suggested.toStdString();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage saved = reader.read();
    ASSERT_FALSE(saved.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(saved.convertToFormat(QImage::Format_ARGB32), shown.convertToFormat(QImage::Format_ARGB32));

    // A cancelled panel writes nothing.
    QFile::remove(path);
    // Queued before the call for the same reason as above, this time to cancel.
    QTimer::singleShot(0, [] {
        TestSupport::waitUntil([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }, 2000);
        if (auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            panel->reject();
    });
    // Without a path saveImage() asks through the panel, and a cancelled panel counts as not
    // saved.
    EXPECT_FALSE(tile->saveImage());
    EXPECT_FALSE(QFile::exists(path));

    // A place that cannot be written: reported.
    const QString blocked = dir.filePath(QStringLiteral("no/such/folder/tile.png"));
    // With a path no panel is opened. The folders in it do not exist in the fresh temporary
    // directory, so the file cannot be created.
    EXPECT_FALSE(tile->saveImage(blocked));
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("Save Image: %1 could not be written").arg(blocked)));
    // The report hangs below the tile's window and is found by its object name. It does not block,
    // since the test gets here with it still open.
    QMessageBox *alert = view->window()->findChild<QMessageBox *>(QStringLiteral("SaveImageError"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(QStringLiteral("could not be saved")));
    alert->close();
}

// Text against its background, measured over the rendered pixels, in light and
// dark: every figure and name of a tile reaches 4.5:1, the target's colours too.
TEST_F(TileTest, TextContrastOnRenderedTilesInLightAndDark)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the target and the tile are made, so that the colours are chosen for this
        // mode from the start.
        AppControllerLink::setUiIsDarkMode(dark);
        std::shared_ptr<TileTarget> t = target({{Keys::TargetDescription, QStringLiteral("Contrast")}});
        // Dark blue and light yellow: one of them is unreadable on each background as chosen.
        t->configuration()->setValue(Keys::UploadColor, KTColor::rgb(0.1, 0.1, 0.5).archive());
        t->configuration()->setValue(Keys::DownloadColor, KTColor::rgb(0.95, 0.95, 0.6).archive());
        t->addSample(Keys::DataArrayInbound, 123456);
        t->addSample(Keys::DataArrayOutbound, 654321);
        facts[t.get()].totalInBytes = 5.0 * 1024 * 1024;
        KTCollectionViewItem tile(t, false);
        QWidget *widget = tile.widget();
        widget->resize(700, KTCollectionViewItem::summaryHeight());
        tile.refresh();
        widget->show();
        // Lets layout and pending paints run, so the grab shows the tile in its final state.
        QApplication::processEvents();
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Keeps the rendered tile for looking at by eye when a ratio falls short; no check depends
        // on it.
        image.save(TestSupport::tempPath(dark ? QStringLiteral("tile-contrast-dark.png") : QStringLiteral("tile-contrast-light.png")));
        KTCollectionSummaryView *s = tile.summaryView();
        for (QWidget *field : QList<QWidget *>{s->tfDescription(), s->tfDownRate(), s->tfUpRate(), s->tfDownTotal(),
                                                s->tfUpTotal(), s->tfSumTotals()}) {
            // A hidden field has no pixels in the image, and measuring its area would judge
            // whatever lies there instead.
            if (field->isHidden())
                continue;
            // Field coordinates are relative to the parent, so they are mapped to the tile first
            // and then clipped, which keeps the measurement from reading outside the image.
            const QRect area = QRect(field->mapTo(widget, QPoint(0, 0)), field->size()) & image.rect();
            // The background: the commonest pixel of the field; the text's own
            // colour: the pixel farthest in contrast from it.
            const double best = TextContrast::measure(image, area).value_or(TextContrast::Reading()).ratio;
            EXPECT_GE(best, ViewPalette::MinimumTextContrast) << field->objectName().toStdString();
        }
        widget->hide();
    }
    // The mode is not tied to this tile, so the light one is put back after the dark round.
    AppControllerLink::setUiIsDarkMode(false);
}
