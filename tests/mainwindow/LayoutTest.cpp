/*
 * Checks which targets the main window lists and how tall it makes its two collections. Targets
 * built by the fixture's make() go either straight into the TargetArrangement filters or into the
 * fake host, from which the controller reads them when it computes heights. The layout tests steer
 * the controller through the global Configuration, so they write empty values back before they
 * end.
 */
#include "MainWindowFixture.h"
#include "PlainTargetTile.h"
#include "TargetArrangement.h"
#include "TargetCollection.h"

#include <QWidget>

using LayoutTest = MainWindowFixture;

// Each target differs from the defaults of make() in one or two keys, so each list shows which
// condition drops it. For example, disabled asks for the menu bar but is missing from menuBar, and
// hidden has the detailed view mode but is missing from detailed.
TEST_F(LayoutTest, ArrangementsFilterByViewModeVisibilityAndEnabledInDisplayOrder)
{
    auto detailed = make({{Keys::ViewMode, qint64(1)}});
    auto summary = make({{Keys::ViewMode, qint64(0)}, {Keys::ShowInMenubar, qint64(1)}});
    auto disabled = make({{Keys::TargetEnabled, false}, {Keys::ShowInMenubar, qint64(1)}});
    auto hidden = make({{Keys::HideAlways, true}});
    auto starting = make({{Keys::ViewMode, qint64(0)}});
    // Set after make(), because this state is a flag of the test target and not a configuration
    // value. It alone keeps this target out of the summary list, although its view mode is the
    // same as that of summary.
    starting->initialising = true;
    const MonitoredTarget::TargetList all{detailed, summary, disabled, hidden, starting};
    using L = MonitoredTarget::TargetList;
    EXPECT_EQ(TargetArrangement::detailed(all), (L{detailed}));
    EXPECT_EQ(TargetArrangement::summary(all), (L{summary}));
    EXPECT_EQ(TargetArrangement::visible(all), (L{detailed, summary}));
    EXPECT_EQ(TargetArrangement::notVisible(all), (L{disabled, hidden, starting}));
    EXPECT_EQ(TargetArrangement::disabled(all), (L{disabled}));
    EXPECT_EQ(TargetArrangement::menuBar(all), (L{summary}));
}

TEST_F(LayoutTest, PlaceholderIsTheStartingViewThenTheNoTargetsView)
{
    controller->loadView();
    EXPECT_EQ(controller->placeholderView(), controller->startingView());
    controller->updateSysInfo(); // the first device tick ends the starting phase
    // The placeholder changes with a rearrangement that may still be pending after the tick, so
    // the test waits for it before it compares views.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isRearrangePending(); }, 2000));
    EXPECT_EQ(controller->placeholderView(), controller->noTargetsView());
    // The content's real height: the placeholder, the header and the footer.
    EXPECT_EQ(controller->allViewsHeight(), controller->noTargetsView()->height()
                                                + KTCollectionViewController::HeaderHeight
                                                + KTCollectionViewController::FooterHeight);

    controller->setShowMonitors(false);
    EXPECT_EQ(controller->placeholderView(), nullptr) << "no placeholder while the monitors are hidden";
}

// Three detailed targets and one summary target are laid out at several window widths. The
// detailed height is rows times the tile height: with two tiles per row, three targets need two
// rows, and with one per row they need three.
TEST_F(LayoutTest, CollectionHeightsCountOneTileHeightPerRow)
{
    MonitoredTarget::TargetList targets;
    for (int i = 0; i < 3; ++i)
        targets.append(make({{Keys::ViewMode, qint64(1)}}));
    targets.append(make({{Keys::ViewMode, qint64(0)}}));
    host.setTargets(targets);
    Configuration::set(Keys::GraphLayout, qint64(1));

    QWidget window;
    controller->loadView();
    controller->view()->setParent(&window);
    struct Case {
        int windowWidth;
        qint64 gridWidth;
        quint64 perRow;
        int detailedRows;
    } cases[] = {
        {1500, 2, 2, 2}, // 1500 / 700: items 0 and 2
        {600, 1, 1, 3},
        {1300, 1, 2, 2},
        {300, 1, 0, 3}, // narrower than one column: every tile counts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowWidth);
        Configuration::set(Keys::GraphLayoutGridWidth, c.gridWidth);
        window.resize(c.windowWidth, 400);
        controller->calculateCollectionViewHeights();
        EXPECT_EQ(controller->previousDetailedCollectionViewsPerRow(), c.perRow);
        EXPECT_EQ(controller->detailedCollectionViewHeight(), c.detailedRows * PlainTargetTile::DetailedHeight);
        EXPECT_EQ(controller->summaryCollectionViewHeight(), PlainTargetTile::SummaryHeight);
    }
    Configuration::set(Keys::GraphLayout, qint64(0));
    controller->calculateCollectionViewHeights();
    EXPECT_EQ(controller->previousDetailedCollectionViewsPerRow(), 1u) << "list layout: one per row";
    Configuration::set(Keys::GraphLayout, QVariant());
    Configuration::set(Keys::GraphLayoutGridWidth, QVariant());
    // A QWidget deletes its children, and the local window dies before TearDown drops the
    // controller. Without this line the view would be deleted while the controller still exists.
    controller->view()->setParent(nullptr);
}

TEST_F(LayoutTest, TheTallerCollectionShrinksToFitTheScreen)
{
    MonitoredTarget::TargetList targets;
    for (int i = 0; i < 12; ++i)
        targets.append(make({{Keys::ViewMode, qint64(1)}}));
    targets.append(make({{Keys::ViewMode, qint64(0)}}));
    host.setTargets(targets);
    Configuration::set(Keys::GraphLayout, qint64(0));
    controller->loadView();
    controller->calculateCollectionViewHeights();
    const double maximum = controller->maximumWindowHeight();
    // These two conditions make the case meaningful: if twelve detailed rows fitted under the
    // maximum, nothing would have to shrink and the equalities below would not test the fitting.
    ASSERT_GT(maximum, 0);
    ASSERT_LT(maximum, 12 * PlainTargetTile::DetailedHeight);
    // What does not fit comes off the taller collection: the content is then
    // exactly the maximum (the split view's handle is a point of its own).
    const int header = KTCollectionViewController::HeaderHeight, footer = KTCollectionViewController::FooterHeight;
    EXPECT_DOUBLE_EQ(controller->detailedCollectionViewHeight(),
                     maximum - PlainTargetTile::SummaryHeight - controller->placeholderViewHeight() - header - footer - 1);
    // The summary collection has a single row and is the shorter one, so it keeps its full height.
    EXPECT_EQ(controller->summaryCollectionViewHeight(), PlainTargetTile::SummaryHeight);
    EXPECT_DOUBLE_EQ(controller->allViewsHeight(), maximum) << "the height follows what was shrunk";
    Configuration::set(Keys::GraphLayout, QVariant());
}
