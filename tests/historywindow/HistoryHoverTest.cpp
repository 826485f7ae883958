// Hover, drag selection and the detail panel of the history graph.

#include "HistoryDateText.h"
#include "HistoryWindowFixture.h"
#include "KTGraphDetailOverlayView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

namespace {
// Drives a graph that is never shown by sending it mouse events directly, then reads the marked
// range, the panel's texts and the frames the overlays move to. Steps go in through
// showBandwidth() or show() before the pointer moves, because positions are worked out from the
// current slot width.
class HistoryHoverTest : public HistoryWindowFixture
{
protected:
    void SetUp() override
    {
        HistoryWindowFixture::SetUp();
        graph = std::make_unique<KTHistoryGraph>();
        graph->resize(576, 430);
        // The resize event does not come before the widget is shown, so the plotting area is set
        // by hand; centre() relies on it.
        graph->updateGraphAreaRect();
        graph->setClock([] { return QDateTime(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc()); });
    }
    void TearDown() override
    {
        graph.reset();
        HistoryWindowFixture::TearDown();
    }

    // Widened before the multiplication. Seconds are elapsed time, and as the dates used fall in
    // June and early July, with no clock change, day steps keep starting at midnight.
    static QDateTime stepStart(int k, int stepSeconds) { return local(QStringLiteral("2024-06-03 00:00:00")).addSecs(qint64(stepSeconds) * k); }
    // Step k receives k + 1 KB and sends 0.5 KB, so a sum tells which steps were counted: steps 2
    // to 4 give 3 + 4 + 5 = 12 KB. An estimatedStep of -1 matches no step.
    void showBandwidth(int what, int count, int stepSeconds = 300, int estimatedStep = -1, int lod = 0)
    {
        KTHistoryGraph::Entries entries;
        for (int k = 0; k < count; ++k) {
            auto entry = std::make_shared<KTBandwidthHistoryEntry>();
            entry->setStartDate(stepStart(k, stepSeconds));
            entry->setEndDate(stepStart(k + 1, stepSeconds));
            entry->setSumBytesIn(quint64(k + 1) * 1024);
            entry->setSumBytesOut(512);
            entry->setHaveData(true);
            entry->setEstimated(k == estimatedStep);
            entries << entry;
        }
        show(makeTarget(), what, entries, stepSeconds, lod);
    }
    // The type is always stacked here; a test that needs split must set it afterwards and render
    // again.
    void show(const std::shared_ptr<MonitoredTarget> &target, int what, const KTHistoryGraph::Entries &entries,
              int stepSeconds, int lod)
    {
        graph->setMonitoredTarget(target);
        graph->setGraphWhat(what);
        graph->setGraphType(KTHistoryGraph::Stacked);
        graph->setGraphLoD(lod);
        graph->setStartDate(stepStart(0, stepSeconds));
        graph->setEndDate(stepStart(int(entries.size()), stepSeconds));
        graph->setGraphData(entries);
        graph->setGraphLayersNeedDisplay();
        graph->renderLayersNow();
    }
    // Taken from the graph's own geometry, so it is valid only after the steps have been set.
    double centre(int k) const
    {
        return graph->graphAreaRect().x() + graph->barGapWidth() * (k + 0.5);
    }
    // The height is fixed at 200, inside the plotting area, since these tests choose steps by x
    // alone. sendEvent() returns after the graph has handled the event, so results can be checked
    // on the next line.
    void send(QEvent::Type type, double x, Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons buttons = Qt::NoButton)
    {
        const QPointF position(x, 200);
        QMouseEvent event(type, position, graph->mapToGlobal(position), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(graph.get(), &event);
    }
    void moveTo(double x) { send(QEvent::MouseMove, x); }
    // Hovers over the first step, presses there and moves with the button held. The button stays
    // down, so the caller can look at the range before calling release().
    void drag(double from, double to)
    {
        moveTo(from);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    }
    // The left button caused the event but is no longer held, hence the empty set of buttons.
    void release(double x) { send(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton); }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(graph.get(), &event);
    }
    QString detailText() const { return graph->textOverlayDetail()->text(); }
    // Reads the frame the overlay is heading for, so no check has to wait for a slide to finish.
    QRect detailFrame() const { return ViewAnimator::targetGeometry(graph->detailOverlay()); }

    std::unique_ptr<KTHistoryGraph> graph;
};

TEST_F(HistoryHoverTest, OneStepThenADraggedRangeInEitherDirection)
{
    showBandwidth(KTHistoryGraph::UsageBars, 8);
    moveTo(centre(2));
    EXPECT_EQ(graph->cursor().shape(), Qt::PointingHandCursor);
    // A range is the first step and the number of steps, not a first and a last index.
    EXPECT_EQ(graph->hoverRange(), (KTHistoryGraph::Range{2, 1}));
    EXPECT_EQ(detailText(), QStringLiteral("↓3.0 KB ↑0.5 KB"));
    // One step: a mark and two trail lines.
    graph->renderLayersNow();
    EXPECT_FALSE(graph->downBezierPath().isEmpty());
    EXPECT_FALSE(graph->upBezierPath().isEmpty());
    const QImage hover = graph->grab().toImage();
    EXPECT_FALSE(hover.isNull());
    // The panel slid down into view and the header up out of it.
    EXPECT_EQ(detailFrame().y(), 0);
    // Header and panel change places: one goes to y = -40, just outside the widget, while the
    // other stands at 0.
    EXPECT_EQ(ViewAnimator::targetGeometry(graph->headerOverlay()).y(), -40);
    // The totals line: download part in the download colour, the rest in the upload colour.
    const HistoryTextField::Runs runs = graph->textOverlayDetail()->runs();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].text, QStringLiteral("↓3.0 KB "));
    EXPECT_EQ(runs[0].color, downColor);
    EXPECT_EQ(runs[1].color, upColor);

    drag(centre(2), centre(4));
    EXPECT_EQ(graph->hoverRange(), (KTHistoryGraph::Range{2, 3}));
    // Steps 2 to 4 add up to 3 + 4 + 5 KB down and three times 0.5 KB up. The sum signs appear
    // only when several steps are marked.
    EXPECT_EQ(detailText(), QStringLiteral("Σ↓12.0 KB Σ↑1.5 KB"));
    release(centre(4));
    // Letting go ends the selection, and the step under the pointer is marked alone.
    EXPECT_EQ(graph->hoverRange(), (KTHistoryGraph::Range{4, 1}));

    drag(centre(4), centre(2));
    // Dragging to the left gives the same range: it starts at the lower index whichever end was
    // pressed first.
    EXPECT_EQ(graph->hoverRange(), (KTHistoryGraph::Range{2, 3}));
    EXPECT_EQ(detailText(), QStringLiteral("Σ↓12.0 KB Σ↑1.5 KB"));
    release(centre(2));

    // Right of the last step: nothing marked, the panel stays as it was.
    const QString before = detailText();
    moveTo(graph->graphAreaRect().right() + 10);
    // A length of 0 is how the graph says that nothing is marked.
    EXPECT_EQ(graph->hoverRange().length, 0u);
    EXPECT_EQ(detailText(), before);
    EXPECT_EQ(detailFrame().y(), 0);

    leave();
    // Only leaving the widget puts the panel away and brings the header back.
    EXPECT_EQ(detailFrame().y(), -40);
    EXPECT_EQ(ViewAnimator::targetGeometry(graph->headerOverlay()).y(), 0);
}

TEST_F(HistoryHoverTest, EstimatedStepsSpeedAndLatencyTexts)
{
    // Step 3 is the estimated one and lies inside the drag below. A single estimated step is
    // enough to put the tilde before both sums.
    showBandwidth(KTHistoryGraph::UsageBars, 8, 300, 3);
    drag(centre(2), centre(4));
    EXPECT_EQ(detailText(), QStringLiteral("~Σ↓12.0 KB ~Σ↑1.5 KB"));
    release(centre(4));

    showBandwidth(KTHistoryGraph::AverageSpeeds, 8);
    // The pointer visits another step first, so that the next move is a change of step on the new
    // data.
    moveTo(centre(5));
    moveTo(centre(2));
    // 3072 / 300 = 10.24 is cut to 10. The upload's 512 / 300 = 1.7 is cut to 1 in the same way,
    // not rounded to 2.
    const quint64 rate = 3 * 1024 / 300; // whole bytes per second
    EXPECT_TRUE(detailText().startsWith(QStringLiteral("λ↓"))) << detailText().toStdString();
    EXPECT_EQ(detailText(), QStringLiteral("λ↓%1 λ↑%2")
                                .arg(GraphDataArray::numberAsFormattedString(qint64(rate), 8),
                                     GraphDataArray::numberAsFormattedString(1, 8)));

    KTHistoryGraph::Entries entries;
    for (int k = 0; k < 4; ++k) {
        auto entry = std::make_shared<KTConnectionQualityHistoryEntry>();
        entry->setStartDate(stepStart(k, 300));
        entry->setEndDate(stepStart(k + 1, 300));
        entry->setAverageResponseTime(12000 + 2000 * k);
        entry->setPacketLossPercentage(k == 1 ? 0.05f : 0.0f);
        entry->setHaveData(true);
        entries << entry;
    }
    show(makeTarget(true), KTHistoryGraph::ConnectionQuality, entries, 300, 0);
    // Ends the hover left over from the speed graph before the drag starts on the new steps.
    leave();
    drag(centre(0), centre(1));
    // Both figures are means over the two steps: (12000 + 14000) / 2 = 13000 microseconds, and (0
    // + 5%) / 2 = 2.5% loss.
    EXPECT_EQ(detailText(), QStringLiteral("μ%1 2.5% loss").arg(GraphDataArray::numberAsFormattedString(13000, 1)));
    release(centre(1));
    moveTo(centre(1));
    graph->renderLayersNow();
    // A latency step has one trail line.
    EXPECT_FALSE(graph->downBezierPath().isEmpty());
    // The upload path stays empty because latency is the one value traced back to the axis.
    EXPECT_TRUE(graph->upBezierPath().isEmpty());
}

// A step's two value badges never cover each other: stacked, the upload's
// sits above the download's; split, they part where the two halves meet.
TEST_F(HistoryHoverTest, TheTwoValueBadgesOfAStepKeepApart)
{
    struct Case {
        const char *name;
        int what, type;
        quint64 in, out;
    };
    // All eight steps are equal, so the marked one reaches the top of the scale. In a split graph
    // that brings the download's badge close to the mid line, where the small upload has its own.
    // Stacked speeds of equal size put both values at the same height.
    for (const Case &c : {Case{"split, download at the top of its half", KTHistoryGraph::UsageBars, KTHistoryGraph::Split,
                               4 << 20, 1024},
                          Case{"split speeds", KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Split, 4 << 20, 2048},
                          Case{"stacked, small upload on a large download", KTHistoryGraph::UsageBars,
                               KTHistoryGraph::Stacked, 4 << 20, 1024},
                          Case{"stacked, equal speeds", KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Stacked, 1 << 20,
                               1 << 20}}) {
        SCOPED_TRACE(c.name);
        KTHistoryGraph::Entries entries;
        for (int k = 0; k < 8; ++k) {
            auto entry = std::make_shared<KTBandwidthHistoryEntry>();
            entry->setStartDate(stepStart(k, 300));
            entry->setEndDate(stepStart(k + 1, 300));
            entry->setSumBytesIn(c.in);
            entry->setSumBytesOut(c.out);
            entry->setHaveData(true);
            entries << entry;
        }
        show(makeTarget(), c.what, entries, 300, 0);
        // show() has chosen stacked, so the type of the case goes in after it and the layers are
        // drawn anew.
        graph->setGraphType(c.type);
        graph->setGraphLayersNeedDisplay();
        graph->renderLayersNow();
        // Clears the hover of the previous case, so the move that follows starts from an unmarked
        // graph.
        leave();
        moveTo(centre(3));
        graph->renderLayersNow();
        const QList<QRectF> badges = graph->hoverBadges();
        // The order is fixed: the download's badge first, then the upload's. The indexes below
        // depend on it.
        ASSERT_EQ(badges.size(), 2);
        // Rectangles that merely touch at an edge do not intersect, so adjoining badges pass.
        EXPECT_FALSE(badges[0].intersects(badges[1])) << "download badge " << badges[0].y() << "+" << badges[0].height()
                                                      << ", upload badge " << badges[1].y() << "+" << badges[1].height();
        // The y axis of the badges grows downwards, so the upper badge has the smaller values. One
        // unit is allowed for edges that meet.
        EXPECT_LT(badges[1].bottom(), badges[0].top() + 1) << "the upload's badge is the upper one";
    }
}

TEST_F(HistoryHoverTest, PanelStaysInsideThePlottingArea)
{
    // Forty steps make slots of 12.5, so the centres of the first and last lie 6.25 from the
    // edges. A panel centred there would stick out and has to be pushed back inside.
    showBandwidth(KTHistoryGraph::UsageBars, 40);
    const QRectF area = graph->graphAreaRect();
    moveTo(centre(0));
    EXPECT_EQ(detailFrame().x(), int(area.x()));
    moveTo(centre(39));
    EXPECT_EQ(detailFrame().x() + detailFrame().width(), int(area.x() + area.width()));
    moveTo(centre(20));
    const double middle = centre(20);
    // The frame has whole coordinates while the step's centre is at 312.25, hence the tolerance.
    EXPECT_NEAR(detailFrame().x() + detailFrame().width() / 2.0, middle, 2.0);
    // The panel is as wide as its longest line plus 4.
    EXPECT_EQ(detailFrame().width(), std::max(graph->textOverlayDetail()->naturalSize().width(),
                                              graph->textOverlayPeriod()->naturalSize().width()) + 4);
}

TEST_F(HistoryHoverTest, DateLineByPeriodAndLevel)
{
    // A one-day graph of 5-minute steps: one step shows its two times.
    showBandwidth(KTHistoryGraph::UsageBars, 288);
    moveTo(centre(10));
    const QDateTime start = stepStart(10, 300), end = stepStart(11, 300);
    EXPECT_EQ(graph->textOverlayPeriod()->text(),
              QStringLiteral("%1 - %2").arg(HistoryDateText::shortTime(start), HistoryDateText::shortTime(end)));

    // Thirty days of day steps: one day shows its date alone, three days two dates.
    showBandwidth(KTHistoryGraph::UsageBars, 30, 86400, -1, 3);
    moveTo(centre(5));
    EXPECT_EQ(graph->textOverlayPeriod()->text(), HistoryDateText::shortDate(stepStart(5, 86400)));
    // The second date is the end of the last marked step, which is the start of step 8, not the
    // date of step 7.
    drag(centre(5), centre(7));
    EXPECT_EQ(graph->textOverlayPeriod()->text(),
              QStringLiteral("%1 - %2").arg(HistoryDateText::shortDate(stepStart(5, 86400)),
                                            HistoryDateText::shortDate(stepStart(8, 86400))));
    release(centre(7));

    // A day of the spring change has 23 hours and still counts as one day.
    const QDateTime day = local(QStringLiteral("2024-03-31 00:00:00"));
    // The first two dates are the marked range and the last two the graph's. This day has 82800
    // seconds, so a test for 86400 would not see it as one day; addDays() still lands on the next
    // midnight.
    EXPECT_EQ(graph->detailDateStringForDate(day, day.addDays(1), day.addDays(-10), day.addDays(10)),
              HistoryDateText::shortDate(day));
}

TEST_F(HistoryHoverTest, MouseEventsDuringAFetchOnlyRecordThePointer)
{
    showBandwidth(KTHistoryGraph::UsageBars, 8);
    graph->setIsUpdating(true);
    moveTo(centre(3));
    // The position is stored even while the graph is updating, but no step is marked from steps
    // that may be about to change.
    EXPECT_EQ(graph->currentMousePt().x(), centre(3));
    EXPECT_EQ(graph->hoverRange().length, 0u);
    graph->setIsUpdating(false);
    // With the flag cleared, the same position marks its step on the next mouse event.
    moveTo(centre(3));
    EXPECT_EQ(graph->hoverRange(), (KTHistoryGraph::Range{3, 1}));
}
} // namespace
